// The map stream's inflate on arbitrary bytes. Its buffer starts small and
// grows in steps, so its answer is checked against a one-shot inflate into a
// buffer of the full bound: the same bytes when that succeeds, and nothing
// when the stream is corrupt or inflates past the bound.
#include "fuzz_log.h"
#include "net/maptransfer.h"
#include "shared/log.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libdeflate.h>
#include <vector>

namespace {

// Four growth steps, so that the retries and the cap are both reached.
constexpr size_t BOUND = 4 * MAP_BUFFER_STEP + MAP_BUFFER_STEP / 2;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static libdeflate_decompressor* reference = [] {
        fuzz_log_quiet();
        return libdeflate_alloc_decompressor();
    }();
    static std::vector<uint8_t> expected(BOUND);
    size_t expected_size = 0;
    bool fits = libdeflate_zlib_decompress(reference, data, size, expected.data(), BOUND, &expected_size) ==
                LIBDEFLATE_SUCCESS;

    size_t out_size = 0;
    int attempts = 0;
    uint8_t* out = map_inflate(data, size, BOUND, &out_size, &attempts);
    if ((out != nullptr) != fits) {
        fprintf(stderr, "map_inflate %s where a one-shot inflate %s\n", out ? "succeeded" : "failed",
                fits ? "succeeded" : "failed");
        abort();
    }
    if (out && (out_size != expected_size || memcmp(out, expected.data(), out_size) != 0)) {
        fprintf(stderr, "map_inflate gave %zu bytes, expected %zu\n", out_size, expected_size);
        abort();
    }
    if (attempts < 1 || attempts > 6) {
        abort();
    }
    free(out);
    return 0;
}
