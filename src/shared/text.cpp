/*
 * Measures the whole source first, then copies what fits.
 */
#include "shared/text.h"

#include <cstring>

size_t text_copy(char* dst, size_t size, const char* src) {
    if (!src) {
        src = "";
    }
    size_t length = strlen(src);
    if (size == 0) {
        return length;
    }
    // Size 0 has already returned, so size - 1 cannot wrap.
    size_t n = length < size - 1 ? length : size - 1;
    memcpy(dst, src, n);
    dst[n] = 0;
    return length;
}
