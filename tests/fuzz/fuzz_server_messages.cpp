// Arbitrary client messages through the local server's message handling:
// the greeting answers, the join request and everything a spawned player may
// send (edits with any coordinates included), decoded into the message log
// as well, and through the client-to-server table's describers and checks. Input: a stage byte for the
// sending slot, then messages as [length byte][id, payload...].
#include "server_relay.h"

#include "fuzz_log.h"
#include "shared/log.h"
#include "shared/protocol/messages.h"

#include <cstdio>

static Server* fuzz_server() {
    static Server* server = nullptr;
    if (server == nullptr) {
        fuzz_log_quiet();
        server = new Server();
        if (!server_map_load(&server->map, "flat")) {
            abort();
        }
        server->map.dirty = false;
        server->hooks = server_relay_hooks();
        server->message_log = fopen("/dev/null", "w");
        server->first_game_time = -1;
    }
    return server;
}

// What the message log writes of the message, and its value check when it is
// long enough to have one.
static void message_read(const uint8_t* data, size_t length) {
    if (length == 0) {
        return;
    }
    char line[MESSAGE_DESCRIBE_MAX];
    message_describe(MESSAGE_TO_SERVER, data, length, line, sizeof line);
    const MessageSpec* spec = message_find(MESSAGE_TO_SERVER, data[0]);
    if (spec != nullptr && length - 1 >= spec->min_length) {
        message_check(*spec, {data + 1, length - 1}, line, sizeof line);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Server* server = fuzz_server();
    if (size < 1) {
        return 0;
    }
    // Map offers would recompress the map after every edit: too slow for a
    // fuzz loop, and the offer's answer is one byte.
    static const ServerPlayerStage stages[] = {STAGE_CHALLENGED, STAGE_JOINING, STAGE_IN_GAME};
    for (int i = 0; i < 2; i++) {
        ServerPlayer* p = &server->players[i];
        *p = ServerPlayer{};
        p->stage = i == 0 ? stages[data[0] % 3] : STAGE_IN_GAME;
    }
    size_t at = 1;
    while (at < size) {
        size_t length = data[at++];
        if (length > size - at) {
            length = size - at;
        }
        server_handle_message(server, 0, data + at, length);
        message_read(data + at, length);
        at += length;
        if (server->players[0].stage == STAGE_FREE) {
            server->players[0].stage = STAGE_IN_GAME;
        }
    }
    return 0;
}
