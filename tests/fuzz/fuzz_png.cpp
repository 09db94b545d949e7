// The picture loader on arbitrary bytes: every input is either refused with a
// code and a text or decoded to exactly width x height RGBA pixels within the
// size bound; the power-of-two resampling of what decodes stays in bounds.
#include "fuzz_log.h"
#include "gfx/texture.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = fuzz_log_quiet();
    (void)quiet;
    int w = 0, h = 0;
    unsigned code = 0;
    const char* text = nullptr;
    uint8_t* pixels = texture_decode_png(data, size, &w, &h, &code, &text);
    if (!pixels) {
        if (!text) {
            abort(); // a refusal always says why
        }
        return 0;
    }
    if (w <= 0 || h <= 0 || w > TEXTURE_MAX_SIDE || h > TEXTURE_MAX_SIDE) {
        abort();
    }
    // Touch every decoded byte (the sanitizers check the bounds).
    volatile uint8_t sum = 0;
    for (size_t i = 0; i < static_cast<size_t>(w) * h * 4; i++) {
        sum = static_cast<uint8_t>(sum + pixels[i]);
    }
    if (static_cast<size_t>(w) * h <= 256 * 256) {
        Texture t = {w, h, 0, pixels};
        texture_resize_to(&t, 4096, false);
        pixels = t.pixels;
    }
    free(pixels);
    return 0;
}
