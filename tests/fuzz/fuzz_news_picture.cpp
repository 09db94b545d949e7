// The news picture decoder on arbitrary bytes, as they come out of the news
// document's Base64 field: either a picture within the size bound with all
// its pixels, or nothing.
#include "discovery/discovery.h"
#include "fuzz_log.h"
#include "shared/log.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = [] {
        fuzz_log_quiet();
        return true;
    }();
    (void)quiet;
    NewsPicture picture;
    news_picture_decode(&picture, data, size);
    if ((picture.pixels == nullptr) != (picture.width == 0) ||
        (picture.width == 0) != (picture.height == 0) || picture.width > 2048 || picture.height > 2048) {
        abort();
    }
    if (picture.pixels) {
        // Touch the last pixel: the buffer must hold width x height RGBA.
        volatile unsigned char last = picture.pixels[size_t(picture.width) * picture.height * 4 - 1];
        (void)last;
    }
    free(picture.pixels);
    return 0;
}
