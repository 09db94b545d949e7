// The test peer's message log (see testpeer_log.h).
#include "testpeer_log.h"

#include "server_hosting.h"
#include "server_link.h"
#include "server_relay.h"

#include "shared/log.h"
#include "shared/protocol/messages.h"

#include <cstdio>

namespace {

// The server's message hook with the log in front of the relay. A login's
// line says only that one came: the password reaches no log.
void logged_message(Server* server, int id, const uint8_t* data, size_t length) {
    if (server_hosting_is_login(data, length)) {
        server_message_log(server, "player %d PacketChat /login (the password is not logged)", id);
    } else {
        char line[MESSAGE_DESCRIBE_MAX];
        message_describe(MESSAGE_TO_SERVER, data, length, line, sizeof line);
        server_message_log(server, "player %d %s", id, line);
    }
    server_handle_message(server, id, data, length);
}

} // namespace

bool testpeer_log_open(Server* server, const char* path) {
    server->message_log = fopen(path, "w");
    if (server->message_log == nullptr) {
        log_error("cannot create the message log %s", path);
        return false;
    }
    server->hooks.message = logged_message;
    return true;
}
