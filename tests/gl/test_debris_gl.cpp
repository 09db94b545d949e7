// Falling debris as a player sees it (Xvfb, Mesa): a red cube held by an arm is
// cut loose, leaves the chunk meshes, falls as a translucent piece and bursts
// once it has stopped bouncing.
#include "core/config.h"
#include "gfx/matrix.h"
#include "map/debris.h"
#include "map/floating.h"
#include "map/map.h"
#include "mapview.h"
#include "render/camera.h"
#include "render/chunk.h"

#include <glm/ext/matrix_projection.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace {

constexpr int W = 640, H = 480;
constexpr uint32_t RED = 0x000000E0; // game colour 0x00BBGGRR

// The cube: game x, z in [250, 256), y in [20, 26), held out by an arm at
// y = 23, x = 245..249 from a pillar at x = 244 (z = 252).
void build_scene(VxlMap& map) {
    ASSERT_TRUE(vxl_create(&map, 512, 512, 64, nullptr, 0));
    for (int y = 1; y <= 23; y++) {
        vxl_set(&map, 244, 252, map_store_z(y), map_color_to_store(0x00808080));
    }
    for (int x = 245; x < 250; x++) {
        vxl_set(&map, x, 252, map_store_z(23), map_color_to_store(0x00808080));
    }
    for (int x = 250; x < 256; x++) {
        for (int z = 250; z < 256; z++) {
            for (int y = 20; y < 26; y++) {
                vxl_set(&map, x, z, map_store_z(y), map_color_to_store(RED));
            }
        }
    }
}

glm::ivec2 screen_of(glm::vec3 world) {
    glm::vec3 w = glm::project(world, matrix_view, matrix_projection, glm::vec4(0, 0, W, H));
    return {static_cast<int>(w.x), H - 1 - static_cast<int>(w.y)};
}

bool reddish(const MapviewImage& image, glm::ivec2 at) {
    if (at.x < 0 || at.y < 0 || at.x >= image.width || at.y >= image.height) {
        return false;
    }
    const uint8_t* p = image.rgba.data() + 4 * (static_cast<size_t>(at.y) * image.width + at.x);
    return p[0] > 90 && p[0] > p[1] + 40 && p[0] > p[2] + 40;
}

int reddish_pixels(const MapviewImage& image) {
    int n = 0;
    for (int y = 0; y < image.height; y++) {
        for (int x = 0; x < image.width; x++) {
            n += reddish(image, {x, y});
        }
    }
    return n;
}

MapviewImage shoot(const char* name) {
    mapview_render();
    MapviewImage image = mapview_read_pixels();
    std::string dir = std::string(QB_BINARY_DIR) + "/screenshots";
    mkdir(dir.c_str(), 0755);
    mapview_save_png(image, (dir + "/" + name).c_str());
    return image;
}

// Meshes what the edits marked, the way a frame takes the results.
void remesh_marked() {
    int jobs = chunk_drain_updates();
    int seen = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (seen < jobs && std::chrono::steady_clock::now() < deadline) {
        seen += chunk_collect_results();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(seen, jobs);
}

TEST(DebrisGl, CutLoosePieceFallsAndBursts) {
    settings_defaults(settings);
    settings.smooth_fog = 0;
    ASSERT_TRUE(mapview_open(W, H)) << "no GL window (is DISPLAY set?)";
    map_init_tables();
    VxlMap map{};
    build_scene(map);
    mapview_load_map(&map);
    int particles = 0;
    static int* particle_count = &particles;
    debris_hooks.add_cube_particle = [](const float*, const float*, float, uint32_t colour) {
        // Hidden cells keep no colour in the map and come out in the default one.
        EXPECT_TRUE(colour == RED || colour == map_color_from_store(VXL_DEFAULT_COLOR)) << colour;
        ++*particle_count;
    };

    camera.mode = CAMERA_SPECTATOR;
    camera.pos = glm::vec3(253.0f, 24.0f, 232.0f);
    camera.yaw = 0.0f;    // looking along +z
    camera.pitch = 1.75f; // a little down
    const glm::vec3 centre(253.0f, 23.0f, 253.0f);

    MapviewImage standing = shoot("debris_0_standing.png");
    glm::ivec2 at = screen_of(centre);
    EXPECT_TRUE(reddish(standing, at)) << at.x << "," << at.y;

    // Cut the arm next to the cube: the cube no longer reaches the ground.
    map_set_block(249, 23, 252, MAP_REMOVE);
    map_queue_floating_check(249, 23, 252);
    int made = 0;
    while (queue_count(floating_check_queue) > 0) {
        FloatingCheck cell;
        queue_pop(floating_check_queue, &cell);
        made += map_floating_check(cell);
    }
    ASSERT_EQ(made, 1);
    remesh_marked();
    debris_collect();
    ASSERT_EQ(debris_list.count, 1);
    EXPECT_EQ(debris_list.items[0].block_count, 216);
    EXPECT_FALSE(map_is_solid(253, 23, 253));
    EXPECT_TRUE(map_is_solid(248, 23, 252)); // the arm's rest still hangs on the pillar

    // Drawn now as debris, where the cube stood.
    MapviewImage cut = shoot("debris_1_cut.png");
    EXPECT_TRUE(reddish(cut, at));

    // Half a second of falling: about four blocks lower.
    for (int i = 0; i < 30; i++) {
        debris_step(1.0f / 60.0f);
    }
    ASSERT_EQ(debris_list.count, 1);
    float fallen = debris_list.items[0].origin[1] - debris_list.items[0].position[1];
    EXPECT_GT(fallen, 3.0f);
    EXPECT_LT(fallen, 5.0f);
    MapviewImage falling = shoot("debris_2_falling.png");
    glm::ivec2 lower = screen_of(centre - glm::vec3(0, fallen, 0));
    EXPECT_GT(lower.y, at.y + 10);
    EXPECT_TRUE(reddish(falling, lower));

    // Bounces on the floor, then bursts into two particles per block.
    for (int i = 0; i < 3000 && debris_list.count > 0; i++) {
        debris_step(1.0f / 60.0f);
    }
    EXPECT_EQ(debris_list.count, 0);
    EXPECT_EQ(particles, 2 * 216);
    MapviewImage gone = shoot("debris_3_burst.png");
    EXPECT_LT(reddish_pixels(gone), 20);
    EXPECT_GT(reddish_pixels(cut), 2000);
    debris_hooks = DebrisHooks{};
    mapview_close();
}

} // namespace
