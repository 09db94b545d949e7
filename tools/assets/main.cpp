// The asset generator: writes every model, picture, sound and reference map
// the game ships into the run folder, and a contact sheet of the art.
//
//   qb_assets_gen <run folder> <contact sheet.png>
#include "contact_sheet.h"
#include "models.h"
#include "pictures.h"
#include "sounds.h"
#include "terrain.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace {

bool write_file(const std::string& path, const std::vector<uint8_t>& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "assets: cannot write %s\n", path.c_str());
        return false;
    }
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

struct MapJob {
    const char* file;
    MapStyle style;
    uint32_t seed;
    float camera[6]; // contact sheet view: position (x, y, highest z), target (x, y, depth below its ground)
    bool ok = false;
    Canvas view, perspective;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <run folder> <contact sheet.png>\n", argv[0]);
        return 2;
    }
    auto start = std::chrono::steady_clock::now();
    const std::string run = argv[1];
    std::error_code ec;
    for (const char* dir : {"kv6", "png/ui", "wav", "maps"}) {
        std::filesystem::create_directories(run + "/" + dir, ec);
        if (ec) {
            std::fprintf(stderr, "assets: cannot create %s/%s: %s\n", run.c_str(), dir, ec.message().c_str());
            return 1;
        }
    }
    // The maps take the longest; they run beside everything else.
    MapJob jobs[] = {{"maps/quarry.vxl", MAP_QUARRY, 0x51A7u, {285, 282, 40, 316, 273, -1}},
                     {"maps/hamlet.vxl", MAP_HAMLET, 0x4A31u, {128, 146, 40, 150, 198, 2}}};
    std::vector<std::thread> map_threads;
    for (MapJob& job : jobs) {
        map_threads.emplace_back([&run, &job] {
            Terrain t = terrain_generate(job.style, job.seed);
            job.ok = write_file(run + "/" + job.file, terrain_encode(t));
            job.view = contact_sheet_map_view(t);
            // The camera floats a little above the ground it stands on and
            // looks at the ground of its target column.
            auto top = [&t](float x, float y) {
                int z = 0;
                while (z < MAP_Z - 1 && terrain_get(t, int(x), int(y), z) == MAT_AIR) {
                    z++;
                }
                return float(z);
            };
            const float* c = job.camera;
            job.perspective = contact_sheet_map_perspective(
                t, c[0], c[1], std::min(c[2], top(c[0], c[1]) - 12), c[3], c[4], top(c[3], c[4]) + c[5]);
        });
    }
    bool ok = true;
    std::vector<VoxModel> models = models_build();
    for (const VoxModel& m : models) {
        ok = kv6_write(m, run + "/kv6/" + m.name + ".kv6") && ok;
    }
    std::vector<Picture> pictures = pictures_build();
    {
        std::vector<std::thread> writers;
        std::vector<char> written(pictures.size(), 0);
        for (size_t i = 0; i < pictures.size(); i++) {
            writers.emplace_back(
                [&, i] { written[i] = canvas_write_png(pictures[i].image, run + "/" + pictures[i].path); });
        }
        for (size_t i = 0; i < writers.size(); i++) {
            writers[i].join();
            ok = written[i] && ok;
        }
    }
    std::vector<SoundClip> sounds = sounds_build();
    for (const SoundClip& s : sounds) {
        ok = sound_write_wav(s, run + "/wav/" + s.name + ".wav") && ok;
    }
    for (auto& t : map_threads) {
        t.join();
    }
    std::vector<MapView> views;
    for (const MapJob& job : jobs) {
        ok = job.ok && ok;
        views.push_back({job.file, job.view, job.perspective});
    }
    ok = canvas_write_png(contact_sheet_build(models, pictures, views, sounds), argv[2]) && ok;
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("assets: %zu models, %zu pictures, 2 maps in %.2f s\n", models.size(), pictures.size(), secs);
    return ok ? 0 : 1;
}
