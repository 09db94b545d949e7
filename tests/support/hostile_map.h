// A hostile map for the support search: over the whole 512 x 512 map a slab
// from game height 3 up to 62, with air at heights 1 and 2 under it, so that
// nothing holds it up (only the one-cell floor at height 0 is ground). As VXL
// it is 20 bytes a column, about 5 MiB that deflate to some 15 KB; one edit
// next to the slab once made a search walk its 15.7 million cells.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Column by column in store order (y across rows, x within a row), each two
// spans: the slab (store z 1 down to 60, colours at its top and bottom) and
// the floor (store z 63). Store z = 63 - game height.
inline std::vector<uint8_t> hostile_slab_vxl(int slab_top = 62) {
    const uint8_t top = uint8_t(63 - slab_top), bottom = 60, floor = 63;
    const uint8_t colour[4] = {0x80, 0x80, 0x80, 0x7F};
    std::vector<uint8_t> out;
    out.reserve(size_t(512) * 512 * 20);
    for (int column = 0; column < 512 * 512; column++) {
        // Span 1: length 3 words (header, one top colour, one bottom colour),
        // top colour run from `top` to `top`.
        const uint8_t span_1[4] = {3, top, top, 0};
        out.insert(out.end(), span_1, span_1 + 4);
        out.insert(out.end(), colour, colour + 4); // the slab's top cell
        out.insert(out.end(), colour, colour + 4); // its bottom cell, just above the air
        // Span 2, the last: the floor; air starts below the slab's bottom.
        const uint8_t span_2[4] = {0, floor, floor, uint8_t(bottom + 1)};
        out.insert(out.end(), span_2, span_2 + 4);
        out.insert(out.end(), colour, colour + 4);
    }
    return out;
}
