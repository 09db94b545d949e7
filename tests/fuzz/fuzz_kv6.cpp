// kv6_parse on arbitrary bytes, copied into a buffer of exactly their length
// so that any read past the end is caught. A model that was read must hold
// voxels inside its own sizes, and both cube meshes must build from it.
#include "fuzz_log.h"
#include "gfx/model.h"
#include "shared/log.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = [] {
        fuzz_log_quiet();
        return true;
    }();
    (void)quiet;
    std::vector<uint8_t> bytes(data, data + size);
    Kv6Model model = {};
    if (kv6_parse(&model, bytes.data(), bytes.size(), 0.1f, "fuzz")) {
        for (uint32_t i = 0; i < model.voxel_count; i++) {
            const Kv6Voxel& v = model.voxels[i];
            if (v.x >= model.xsiz || v.y >= model.ysiz || v.up >= model.zsiz) {
                abort();
            }
        }
        for (bool greedy : {false, true}) {
            Tesselator body, team;
            tesselator_create(&body, true);
            tesselator_create(&team, true);
            model_build_cubes(&model, greedy, &body, &team);
            tesselator_free(&body);
            tesselator_free(&team);
        }
    } else if (model.voxel_count != 0 || model.voxels != nullptr) {
        abort();
    }
    kv6_free(&model);
    return 0;
}
