// Player figures on the reference map (quarry.vxl): the fixed step for 32
// players (local physics plus every remote player moved and smoothed) on one
// core, loading all 21 KV6 models, and the main thread's cost of drawing 32
// players in the cube style (needs an X display; skipped without one).
#include "core/config.h"
#include "game/gamestate.h"
#include "game/hitbox.h"
#include "game/player.h"
#include "game/playerdraw.h"
#include "gfx/matrix.h"
#include "gfx/model.h"
#include "gfx/tesselator.h"
#include "gfx/texture.h"
#include "map/floating.h"
#include "map/map.h"
#include "render/chunk.h"
#include "shared/protocol/packets.h"

#include "support_files.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace {

float bench_time = 0;

bool load_map() {
    static bool loaded = [] {
        std::vector<uint8_t> bytes = support_read_bytes(QB_RUN_DIR "/maps/quarry.vxl");
        if (bytes.empty()) {
            return false;
        }
        map_init_tables();
        chunk_init_tables();
        bool ok = map_replace(bytes.data(), bytes.size());
        queue_clear(chunk_job_queue);
        return ok;
    }();
    return loaded;
}

// 32 players on the ground of the map's middle, walking in different
// directions (every other one sprinting, some crouched), local player id 0.
void place_players() {
    players_reset();
    local_player_id = 0;
    for (int id = 0; id < 32; id++) {
        Player& p = players[id];
        float x = 200.0f + (id % 8) * 14.0f, z = 200.0f + (id / 8) * 14.0f;
        int top = 0;
        while (top < 62 && !map_is_solid(static_cast<int>(x), 63 - top - 1, static_cast<int>(z))) {
            top++;
        }
        p.connected = p.alive = 1;
        p.team = static_cast<uint8_t>(id % 2);
        p.pos = p.eye = glm::vec3(x, 63.0f - top + 1.0f, z);
        float a = id * 0.7f;
        p.orientation = glm::vec3(std::cos(a), 0.0f, std::sin(a));
        p.orientation_smooth = -p.orientation;
        p.input_keys = INPUT_FORWARD | (id % 2 ? INPUT_SPRINT : 0) | (id % 5 == 0 ? INPUT_CROUCH : 0);
        p.lastclimb = -100.0f;
    }
}

void BM_FixedStep32Players(benchmark::State& state) {
    if (!load_map()) {
        state.SkipWithError("maps/quarry.vxl missing");
        return;
    }
    game_clock = [] { return bench_time; };
    place_players();
    for (auto _ : state) {
        bench_time += PHYSICS_STEP;
        player_physics_step(PHYSICS_STEP);
        player_smooth_orientations(PHYSICS_STEP);
        benchmark::ClobberMemory();
    }
    state.counters["players"] = 32;
}
BENCHMARK(BM_FixedStep32Players)->Unit(benchmark::kMicrosecond);

void BM_LoadAllModels(benchmark::State& state) {
    if (chdir(QB_RUN_DIR) != 0) {
        state.SkipWithError("no run folder");
        return;
    }
    for (auto _ : state) {
        model_load_all();
        benchmark::DoNotOptimize(models[MODEL_PLAYERDEAD].voxel_count);
    }
    uint32_t voxels = 0;
    for (const Kv6Model& m : models) {
        voxels += m.voxel_count;
    }
    state.counters["voxels"] = voxels;
}
BENCHMARK(BM_LoadAllModels)->Unit(benchmark::kMillisecond);

// The CPU side of drawing 31 players without the GL driver: every body's pose
// (the frames of its parts) as the draw builds it.
void BM_Pose31Players(benchmark::State& state) {
    if (!load_map()) {
        state.SkipWithError("maps/quarry.vxl missing");
        return;
    }
    place_players();
    for (auto _ : state) {
        bench_time += 1.0f / 60.0f;
        for (int id = 1; id < 32; id++) {
            PlayerPose pose;
            player_pose_build(players[id], bench_time, POSE_HEIGHT_STANDING, false, &pose);
            benchmark::DoNotOptimize(pose);
        }
    }
}
BENCHMARK(BM_Pose31Players)->Unit(benchmark::kMicrosecond);

// Drawing: a hidden window's context; the meshes are built before timing, so
// the figure is what a frame costs once the models are on the GPU.
void BM_Draw32PlayersCubes(benchmark::State& state) {
    static GLFWwindow* window = nullptr;
    if (window == nullptr) {
        if (getenv("DISPLAY") == nullptr || !glfwInit()) {
            state.SkipWithError("no X display");
            return;
        }
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        window = glfwCreateWindow(800, 600, "bench", nullptr, nullptr);
        if (window == nullptr) {
            state.SkipWithError("no window");
            return;
        }
        glfwMakeContextCurrent(window);
        glewExperimental = GL_TRUE;
        glewInit();
        settings_defaults(settings);
        if (chdir(QB_RUN_DIR) != 0) {
            state.SkipWithError("no run folder");
            return;
        }
        gpumesh_init();
        texture_init_world();
        player_draw_init();
    }
    if (!load_map()) {
        state.SkipWithError("maps/quarry.vxl missing");
        return;
    }
    settings.voxlap_models = 0;
    settings.greedy_meshing = static_cast<int>(state.range(0));
    model_release_all();
    gpumesh_set_use_buffers(state.range(1) != 0);
    place_players();
    players[0].connected = 0; // the local player is seen from inside
    game_clock = [] { return bench_time; };
    matrix_projection = glm::perspective(1.2f, 800.0f / 600.0f, 0.1f, 192.0f);
    matrix_view = glm::lookAt(glm::vec3(240, 40, 170), glm::vec3(250, 30, 230), glm::vec3(0, 1, 0));
    matrix_load_projection();
    player_draw_all(); // builds every mesh once
    glFinish();
    for (auto _ : state) {
        bench_time += 1.0f / 60.0f;
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        player_draw_all();
        state.PauseTiming();
        glFinish(); // the GPU's share is not the main thread's
        state.ResumeTiming();
    }
    state.counters["players"] = 31;
}
// Arguments: greedy meshing off (0) or on (1); display lists (0) or vertex
// buffers (1).
BENCHMARK(BM_Draw32PlayersCubes)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
