// Maps for tests and benchmarks (see support_maps.h).
#include "support_maps.h"

#include "shared/world.h"

#include <libdeflate.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Supplies maps to tests: it writes a generated one, picks the file a caller should load, and
// turns stream or VXL bytes back into usable data. The generator uses a fixed seed, so repeated
// runs get the same map.
std::string support_write_bumpy_map(const std::string& dir) {
    VxlMap map{};
    vxl_create(&map, WORLD_SIZE_X, WORLD_SIZE_Y, WORLD_SIZE_Z, nullptr, 0);
    std::mt19937 random(7);
    for (int y = 0; y < WORLD_SIZE_Y; y += 2) {
        for (int x = 0; x < WORLD_SIZE_X; x += 2) {
            int top = 40 + static_cast<int>(random() % 20);
            // Pillars start at z 40 to 59 and stand on every second x and y, which leaves their
            // sides exposed and coloured.
            for (int z = top; z < WORLD_SIZE_Z - 1; z++) {
                vxl_set(&map, x, y, z, random() & 0xFFFFFF);
            }
        }
    }
    std::string path = dir + "/bumpy.vxl";
    vxl_write_file(&map, path.c_str());
    vxl_free(&map);
    return path;
}

std::string support_reference_or_bumpy_map() {
    std::string reference = QB_RUN_DIR "/maps/quarry.vxl";
    if (access(reference.c_str(), R_OK) == 0) {
        return reference;
    }
    // One folder per process, so that parallel runs do not write each other's.
    std::string dir = "/tmp/qb_bumpy_" + std::to_string(getpid());
    mkdir(dir.c_str(), 0755);
    return support_write_bumpy_map(dir);
}

std::vector<uint8_t> support_inflate(const std::vector<uint8_t>& in) {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    std::vector<uint8_t> out(1 << 20);
    size_t got = 0;
    for (;;) {
        libdeflate_result r =
            libdeflate_zlib_decompress(d, in.data(), in.size(), out.data(), out.size(), &got);
        // The buffer grows from 1 MiB in steps of 1 MiB. At 64 MiB the same result falls through
        // instead, and the output is emptied like that of a broken stream.
        if (r == LIBDEFLATE_INSUFFICIENT_SPACE && out.size() < (64u << 20)) {
            out.resize(out.size() + (1 << 20));
            continue;
        }
        out.resize(r == LIBDEFLATE_SUCCESS ? got : 0);
        break;
    }
    libdeflate_free_decompressor(d);
    return out;
}

bool support_map_from(const std::vector<uint8_t>& raw, VxlMap* map) {
    *map = {};
    return vxl_create(map, WORLD_SIZE_X, WORLD_SIZE_Y, WORLD_SIZE_Z, raw.data(), raw.size());
}
