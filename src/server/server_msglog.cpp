// The message log's describer (see server_msglog.h): the client-to-server
// message table renders each message.
#include "server_msglog.h"

#include "server_link.h"

#include "shared/protocol/messages.h"

void server_log_message(Server* server, int player, const uint8_t* data, size_t length) {
    if (server->message_log == nullptr || length == 0) {
        return;
    }
    char line[MESSAGE_DESCRIBE_MAX];
    message_describe(MESSAGE_TO_SERVER, data, length, line, sizeof line);
    server_message_log(server, "player %d %s", player, line);
}
