// The demo reader and its playback on arbitrary bytes, copied into a buffer of
// exactly their length so that any read past the end is caught. Every
// dispatched message must lie inside the input, and a replay must end.
#include "fuzz_log.h"
#include "shared/protocol/demo.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
const uint8_t* input_begin;
const uint8_t* input_end;
size_t dispatched_bytes;

void check_message(const uint8_t* message, size_t length) {
    if (message < input_begin || length == 0 || length > size_t(input_end - message)) {
        abort();
    }
    dispatched_bytes += length;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    static const bool quiet = fuzz_log_quiet();
    (void)quiet;
    auto* data = static_cast<uint8_t*>(malloc(size ? size : 1));
    if (size) {
        memcpy(data, input, size);
    }
    input_begin = data;
    input_end = data + size;
    dispatched_bytes = 0;
    DemoPlayback playback;
    if (demo_playback_start_memory(&playback, data, size, check_message)) {
        // A few frames at changing speeds, then a seek past any time a file can hold.
        for (int frame = 0; frame < 8 && !playback.finished; frame++) {
            demo_playback_set_speed(&playback, float(1 << frame) / 4.0f);
            demo_playback_update(&playback, 0.5f);
        }
        while (!playback.finished) {
            demo_playback_seek(&playback, 1e30f);
        }
        if (dispatched_bytes > size) {
            abort();
        }
    }
    free(data);
    return 0;
}
