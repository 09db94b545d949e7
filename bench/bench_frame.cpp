// One whole frame of the standard scene, part by part (run under an X
// display, Release): the reference map (quarry.vxl) meshed, the local player
// in first person with his rifle, 31 players in view between 8 and 40 blocks
// ahead, and the full HUD of a busy game (scoreboard, chat, kill feed,
// minimap with its markers). Each part reports the calling thread's CPU time
// per frame (CLOCK_THREAD_CPUTIME_ID; Mesa's llvmpipe runs the vertex work on
// the calling thread, its rasterizer threads are not counted), the draw calls
// and the vertices it handed to GL:
//   world    the terrain pass (chunks, damage overlay)
//   players  the 31 players' models
//   view     the first-person model (it may add at most 0.2 ms to the frame:
//            compare total_ms with it and without it)
//   hud      the 2D overlay and its text
// and share = (players + view + hud) / world (target at most 0.5).
// BM_ViewModelPose is the first-person model's pose without GL.
// BM_ViewModelAdds is what the first-person model adds to the frame: the
// model passes (first-person item and players) drawn with it and without it
// in turns, frame after frame, so that the switch from the terrain's GL
// state to the models', which one of them pays either way, and the drift of
// a loaded machine both fall out of the difference.
// BM_StandardFrame/1/x puts the 31 players behind the camera instead: what
// players out of view cost now that they are culled.
#include "core/config.h"
#include "game/effects.h"
#include "game/playerdraw.h"
#include "game/viewmodel.h"
#include "gfx/font.h"
#include "gfx/matrix.h"
#include "gfx/model.h"
#include "gfx/tesselator.h"
#include "gfx/texture.h"
#include "hud_fixture.h"
#include "map/map.h"
#include "mapview.h"
#include "render/camera.h"
#include "render/world.h"
#include "ui/hud.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <unistd.h>
#include <vector>

namespace {

constexpr int W = 800, H = 600;
float bench_now = 100.0f;

double thread_seconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

bool ready = false;

bool open_scene() {
    if (ready) {
        return true;
    }
    if (getenv("DISPLAY") == nullptr || chdir(QB_RUN_DIR) != 0) {
        return false;
    }
    settings_defaults(settings);
    if (!mapview_open(W, H)) {
        return false;
    }
    if (mapview_load_file("maps/quarry.vxl") == MAPVIEW_UNREADABLE) {
        return false;
    }
    texture_init();
    font_init();
    player_draw_init();
    effects_init();
    game_clock = [] { return bench_now; };
    ready = true;
    return true;
}

// Game cell height of the ground at column (x, z): the first free cell above
// the top solid one.
float ground(int x, int z) {
    int y = 62;
    while (y > 0 && !map_is_solid(x, y, z)) {
        y--;
    }
    return static_cast<float>(y + 1);
}

// The local player at (256, ground, 180) looking along +z; the others in a
// fan ahead of him (or behind him).
void place(bool behind) {
    hud_fixture_full_game(bench_now, true);
    Player& me = player_local();
    me.eye = me.pos = glm::vec3(256.5f, ground(256, 180) + 1.5f, 180.5f);
    me.orientation = me.orientation_smooth = glm::vec3(0, 0, 1);
    for (int id = 1; id < 32; id++) {
        Player& p = players[id];
        p.alive = 1;
        float a = (static_cast<float>(id % 8) - 3.5f) * 0.12f, r = 8.0f + static_cast<float>(id / 8) * 9.0f;
        float x = 256.5f + r * std::sin(a), z = 180.5f + (behind ? -r : r) * std::cos(a);
        p.eye = p.pos = glm::vec3(x, ground(static_cast<int>(x), static_cast<int>(z)) + 1.5f, z);
        p.orientation = p.orientation_smooth =
            glm::normalize(glm::vec3(std::cos(a * 7.0f), 0, std::sin(a * 7.0f)));
        p.held_item = static_cast<uint8_t>(id % 4);
        p.weapon = static_cast<uint8_t>(id % 3);
        p.input_keys = id % 5 == 0 ? INPUT_CROUCH : 0;
    }
    camera.mode = CAMERA_FIRST_PERSON;
    camera.pos = me.eye + glm::vec3(0, 1.1f, 0);
    camera.yaw = 0.0f; // along +z
    camera.pitch = 1.5707964f;
    camera.look = glm::vec3(0);
    local_eye_height = me.eye.y;
    view_model_enabled = true;
    settings.hud_outline = 1;
}

struct Part {
    double seconds = 0;
    uint64_t draws = 0, vertices = 0;
};

// Runs fn and adds its CPU time and draws to the part. With finish, the GL
// work it queued is completed inside the measurement (what the calling
// thread spends on it at the flush counts too).
bool finish_parts = false;
template <typename Fn>
void measure(Part& part, Fn fn) {
    gfx_draw_stats = {};
    double t0 = thread_seconds();
    fn();
    if (finish_parts) {
        glFinish();
    }
    part.seconds += thread_seconds() - t0;
    part.draws += gfx_draw_stats.draw_calls;
    part.vertices += gfx_draw_stats.vertices;
}

void BM_StandardFrame(benchmark::State& state) {
    if (!open_scene()) {
        state.SkipWithError("no X display, run folder or reference map");
        return;
    }
    place(state.range(0) != 0);
    finish_parts = state.range(1) != 0;
    if (settings.greedy_meshing != state.range(2)) {
        settings.greedy_meshing = static_cast<int>(state.range(2));
        model_release_all(); // the models are meshed again, merged or not; the terrain stays
    }
    view_model_enabled = state.range(3) != 0;
    settings.hud_outline = state.range(4) != 0 ? 1 : 0;
    Part world, players_part, view, hud;
    // One frame first: every mesh and font is built before the figures.
    for (int warm = 0; warm < 2; warm++) {
        world_begin_3d(1.2217305f, static_cast<float>(W) / H);
        fog_begin();
        world_draw(bench_now);
        view_model_draw();
        player_draw_all();
        fog_end();
        matrix_begin_2d(W, H);
        hud_render_2d(nullptr, W / 800.0f, H / 600.0f);
        glFinish();
    }
    for (auto _ : state) {
        bench_now += 1.0f / 60.0f;
        glViewport(0, 0, W, H);
        glClearColor(fog_color[0], fog_color[1], fog_color[2], 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        world_begin_3d(1.2217305f, static_cast<float>(W) / H);
        fog_begin();
        measure(world, [] { world_draw(bench_now); });
        measure(view, [] { view_model_draw(); });
        measure(players_part, [] { player_draw_all(); });
        fog_end();
        glDisable(GL_DEPTH_TEST);
        matrix_begin_2d(W, H);
        measure(hud, [] { hud_render_2d(nullptr, W / 800.0f, H / 600.0f); });
        glFinish();
    }
    double frames = static_cast<double>(state.iterations());
    auto put = [&](const char* name, const Part& p) {
        state.counters[std::string(name) + "_ms"] = p.seconds / frames * 1e3;
        state.counters[std::string(name) + "_draws"] = static_cast<double>(p.draws) / frames;
        state.counters[std::string(name) + "_verts"] = static_cast<double>(p.vertices) / frames;
    };
    put("world", world);
    put("players", players_part);
    put("view", view);
    put("hud", hud);
    state.counters["share"] = (players_part.seconds + view.seconds + hud.seconds) / world.seconds;
    state.counters["total_ms"] =
        (world.seconds + players_part.seconds + view.seconds + hud.seconds) / frames * 1e3;
    view_model_enabled = true;
    settings.hud_outline = 1;
}
// First argument 0: the 31 players in view; 1: behind the camera. Second: 1
// finishes each part's GL work inside its measurement, 0 only issues it (the
// frame is finished once, outside the parts). Third: the models' faces
// merged (greedy meshing, 1) or one quad per voxel face (0, the default).
// Fourth: the first-person model drawn (1) or not (0); what it adds to the
// frame is the difference of total_ms (its own part also carries the GL
// state change from the terrain to the models, which the players' first
// model pays when it is not drawn). Fifth: the HUD's text outline (the
// hud_outline setting, on by default) on (1) or off (0).
BENCHMARK(BM_StandardFrame)
    ->Args({0, 0, 0, 1, 1})
    ->Args({0, 0, 0, 0, 1})
    ->Args({0, 1, 0, 1, 1})
    ->Args({1, 0, 0, 1, 1})
    ->Args({0, 0, 1, 1, 1})
    ->Args({0, 0, 0, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);

void BM_ViewModelAdds(benchmark::State& state) {
    if (!open_scene()) {
        state.SkipWithError("no X display, run folder or reference map");
        return;
    }
    place(false);
    finish_parts = false;
    view_model_enabled = true;
    Part with, without;
    std::vector<double> added; // per frame: with minus without, seconds
    int frame = 0;
    for (auto _ : state) {
        bench_now += 1.0f / 60.0f;
        frame++;
        Part pair[2]; // [0] without, [1] with
        for (int turn = 0; turn < 2; turn++) {
            glViewport(0, 0, W, H);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glEnable(GL_DEPTH_TEST);
            world_begin_3d(1.2217305f, static_cast<float>(W) / H);
            fog_begin();
            world_draw(bench_now);
            bool drawn = turn == (frame & 1); // which goes first changes every frame
            measure(pair[drawn ? 1 : 0], [drawn] {
                if (drawn) {
                    view_model_draw();
                }
                player_draw_all();
            });
            fog_end();
            glFinish();
        }
        with.seconds += pair[1].seconds;
        with.vertices += pair[1].vertices;
        without.seconds += pair[0].seconds;
        without.vertices += pair[0].vertices;
        added.push_back(pair[1].seconds - pair[0].seconds);
    }
    double frames = static_cast<double>(state.iterations());
    std::sort(added.begin(), added.end());
    state.counters["with_ms"] = with.seconds / frames * 1e3;
    state.counters["without_ms"] = without.seconds / frames * 1e3;
    state.counters["adds_ms"] = (with.seconds - without.seconds) / frames * 1e3;
    // The median of the frames' differences: a frame the machine stalled in
    // weighs no more than any other.
    state.counters["adds_median_ms"] = added.empty() ? 0.0 : added[added.size() / 2] * 1e3;
    state.counters["adds_verts"] = static_cast<double>(with.vertices - without.vertices) / frames;
}
BENCHMARK(BM_ViewModelAdds)->Unit(benchmark::kMillisecond)->MinTime(6.0);

// The first-person model's pose alone (no GL): the game's own share of its
// cost, for the rifle and for the spade mid-dig (two poses).
void BM_ViewModelPose(benchmark::State& state) {
    Player p{};
    p.connected = p.alive = 1;
    p.held_item = static_cast<uint8_t>(state.range(0));
    p.eye = glm::vec3(256, 30, 256);
    p.orientation = p.orientation_smooth = glm::vec3(0, 0, 1);
    p.action_anim_active = 1;
    p.action_anim_kind = 2;
    ViewModelMotion motion = {99.9f, false, 0.0f, false, true};
    float now = 100.0f;
    for (auto _ : state) {
        now += 1.0f / 60.0f;
        p.action_anim_start = now - 0.5f;
        ViewModelPose pose;
        view_model_pose(p, 30.0f, motion, now, &pose);
        benchmark::DoNotOptimize(pose);
    }
}
BENCHMARK(BM_ViewModelPose)->Arg(TOOL_GUN)->Arg(TOOL_SPADE)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
