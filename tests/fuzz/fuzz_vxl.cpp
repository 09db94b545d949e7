// vxl_create on arbitrary bytes. The first three bytes pick the map's sizes
// (up to 16 x 16 x 64), the rest is the VXL data, copied into a buffer of
// exactly its length so that any read past the end is caught. A map that was
// read (in full or in part) must also survive the writer, and what it writes
// must read back to the same cells and colours.
#include "shared/vxl.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Prints the failing input so that it can be replayed as a corpus file.
[[noreturn]] void fail(const char* what, const uint8_t* input, size_t size) {
    fprintf(stderr, "%s; input (%zu bytes):", what, size);
    for (size_t i = 0; i < size; i++) {
        fprintf(stderr, " %02x", input[i]);
    }
    fprintf(stderr, "\n");
    abort();
}

bool collect(const uint8_t* bytes, size_t length, void* user) {
    auto* out = static_cast<std::vector<uint8_t>*>(user);
    out->insert(out->end(), bytes, bytes + length);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 3) {
        return 0;
    }
    uint32_t sx = 1 + input[0] % 16, sy = 1 + input[1] % 16, sz = 1 + input[2] % 64;
    size_t length = size - 3;
    auto* data = static_cast<uint8_t*>(malloc(length ? length : 1));
    memcpy(data, input + 3, length);

    VxlMap map{};
    vxl_create(&map, sx, sy, sz, data, length);
    free(data);
    if (!map.solid) {
        vxl_free(&map);
        return 0;
    }
    std::vector<uint8_t> written;
    vxl_write(&map, collect, &written);
    VxlMap again{};
    if (!vxl_create(&again, sx, sy, sz, written.data(), written.size())) {
        fail("written map does not read back", input, size);
    }
    for (int32_t y = 0; y < static_cast<int32_t>(sy); y++) {
        for (int32_t x = 0; x < static_cast<int32_t>(sx); x++) {
            for (int32_t z = 0; z < static_cast<int32_t>(sz); z++) {
                if (vxl_is_solid(&map, x, y, z) != vxl_is_solid(&again, x, y, z) ||
                    (vxl_get_color(&map, x, y, z) & 0xFFFFFF) !=
                        (vxl_get_color(&again, x, y, z) & 0xFFFFFF)) {
                    fprintf(stderr, "cell %d,%d,%d: ", x, y, z);
                    fail("differs after writing", input, size);
                }
            }
        }
    }
    VxlChunkSnapshot snapshot{};
    vxl_snapshot_region(&map, &snapshot, sx - 1, sy - 1, 1);
    vxl_snapshot_free(&snapshot);
    vxl_free(&again);
    vxl_free(&map);
    return 0;
}
