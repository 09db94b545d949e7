// Arbitrary server messages through the client's dispatcher and handlers, with
// the real map layer, and through the server-to-client table's describers and
// checks. The input is a sequence of messages, each a one-byte
// length followed by that many bytes (id byte first).
#include "fuzz_log.h"
#include "game/handlers.h"
#include "game/player.h"
#include "game/playermsg.h"
#include "map/floating.h"
#include "map/map.h"
#include "net/maptransfer.h"
#include "net/network.h"
#include "render/chunk.h"
#include "shared/log.h"
#include "shared/protocol/messages.h"

#include <cstdint>
#include <cstdlib>

// What a message log would write of the message, and its value check when
// it is long enough to have one.
static void message_read(const uint8_t* data, size_t length) {
    if (length == 0) {
        return;
    }
    char line[MESSAGE_DESCRIBE_MAX];
    message_describe(MESSAGE_TO_CLIENT, data, length, line, sizeof line);
    const MessageSpec* spec = message_find(MESSAGE_TO_CLIENT, data[0]);
    if (spec != nullptr && length - 1 >= spec->min_length) {
        message_check(*spec, {data + 1, length - 1}, line, sizeof line);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        fuzz_log_quiet();
        // A folder that does not exist: a map the fuzzer streams with its
        // announced CRC-32 right is never written into the working folder.
        map_cache_folder = "/nonexistent-qb-fuzz-cache";
        map_init_tables();
        chunk_init_tables();
        bool ok = network_init();
        handlers_register();
        player_register_handlers();
        return ok;
    }();
    if (!ready) {
        abort();
    }
    size_t at = 0;
    while (at < size) {
        size_t length = data[at++];
        if (length > size - at) {
            length = size - at;
        }
        network_dispatch(data + at, length);
        message_read(data + at, length);
        at += length;
        // Keep the job queue from growing across inputs; no workers run here.
        queue_clear(chunk_job_queue);
    }
    chunk_drain_updates();
    queue_clear(chunk_job_queue);
    queue_clear(floating_check_queue);
    map_transfer_finish();
    return 0;
}
