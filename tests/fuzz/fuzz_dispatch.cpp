// Arbitrary server messages through the client's dispatcher and handlers, with
// the real map layer. The input is a sequence of messages, each a one-byte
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

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        fuzz_log_quiet();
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
