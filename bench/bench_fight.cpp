// Fight figures: the combined ray test against the reference map and 32
// players (one ray, a shotgun blast of eight), the effects at their caps (256
// particles, 256 tracers, 32 grenades: one frame's update and the CPU side of
// the particle batch), and the local server's tick with 32 fighting bots.
#include "core/config.h"
#include "game/effects.h"
#include "game/hitbox.h"
#include "game/weapon.h"
#include "gfx/tesselator.h"
#include "map/floating.h"
#include "map/map.h"
#include "render/chunk.h"
#include "server_bots.h"
#include "server_game.h"
#include "server_link.h"
#include "server_modes.h"
#include "server_rules.h"

#include "support_files.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Shared by the benchmarks that call setup_world, so the map is loaded and the players placed once
// per process.
bool world_ready = false;

// The reference map and 32 players standing in a ring around (256, 256).
void setup_world() {
    if (world_ready) {
        return;
    }
    settings_defaults(settings);
    chunk_init_tables();
    map_init_tables();
    std::vector<uint8_t> bytes = support_read_bytes(QB_RUN_DIR "/maps/quarry.vxl");
    // An empty read is passed on as a null pointer with size 0.
    map_replace(bytes.empty() ? nullptr : bytes.data(), bytes.size());
    for (int i = 0; i < 32; i++) {
        Player& p = players[i];
        p = {};
        float a = i * 0.19634954f; // 2 pi / 32
        // The casts drop the fraction toward zero, so the ring is only roughly round. Player 0, at
        // angle 0, stands in column (276, 256).
        int x = 256 + static_cast<int>(20 * std::cos(a)), z = 256 + static_cast<int>(20 * std::sin(a));
        int y = 63;
        // Walks down from the top to the first solid cell and stops at 0 even if that cell is
        // open, so y stays a valid height.
        while (y > 0 && !map_is_solid(x, y, z)) {
            y--;
        }
        // The half block centres the player in his column; the height counts from the bottom of
        // the solid cell, so ground at y = 30 gives 32.4.
        p.eye = p.pos = glm::vec3(x + 0.5f, y + 2.4f, z + 0.5f);
        // Everyone faces the middle of the ring. Player 0 therefore looks along -x towards player
        // 16, which puts targets in the path of the rays he fires below.
        p.orientation = p.orientation_smooth = glm::vec3(-std::cos(a), 0, -std::sin(a));
        p.connected = p.alive = 1;
        // Neighbours are on opposite teams, and the held item cycles through 0 to 3.
        p.team = i % 2;
        p.held_item = i % 4;
    }
    effects_init();
    world_ready = true;
}

void BM_RayHit(benchmark::State& state) {
    setup_world();
    const Player& shooter = players[0];
    // Kept outside the loop and passed by address, so the spread carries on from ray to ray
    // instead of starting over. The fixed start keeps runs comparable.
    uint32_t seed = 1;
    int hits = 0;
    for (auto _ : state) {
        // Tilts the aim slightly below the horizontal before the spread is applied.
        glm::vec3 dir =
            weapon_spread_dir(shooter.orientation + glm::vec3(0, -0.05f, 0), 2, false, false, &seed);
        RayHit hit;
        ray_hit(&hit, 0, shooter.eye + glm::vec3(0, 1.1f, 0), dir, 128.0f, 1.0f);
        // The comparison adds 1 for a ray that met anything and 0 otherwise, so hit_share lies
        // between 0 and 1.
        hits += hit.kind != RAY_HIT_NOTHING;
        benchmark::DoNotOptimize(hit);
    }
    state.SetLabel("quarry.vxl, 32 players; per ray");
    state.counters["hit_share"] = benchmark::Counter(static_cast<double>(hits) / state.iterations());
}
BENCHMARK(BM_RayHit)->Unit(benchmark::kMicrosecond);

void BM_ShotgunBlast(benchmark::State& state) {
    setup_world();
    const Player& shooter = players[0];
    uint32_t seed = 1;
    for (auto _ : state) {
        // One iteration is the whole blast; divide its time by eight to compare it with BM_RayHit.
        // The aim here is level, without that benchmark's downward tilt.
        for (int pellet = 0; pellet < 8; pellet++) {
            glm::vec3 dir = weapon_spread_dir(shooter.orientation, 2, false, false, &seed);
            RayHit hit;
            ray_hit(&hit, 0, shooter.eye + glm::vec3(0, 1.1f, 0), dir, 128.0f, 1.0f);
            benchmark::DoNotOptimize(hit);
        }
    }
    state.SetLabel("8 pellets");
}
BENCHMARK(BM_ShotgunBlast)->Unit(benchmark::kMicrosecond);

// Fills every list to its cap: particles falling and resting, tracers flying
// across the map, grenades bouncing.
void fill_effects(float now) {
    // Clearing first lets this be called again in the middle of a benchmark without piling new
    // entries on old ones.
    effects_clear();
    for (unsigned i = 0; i < PARTICLES_MAX; i++) {
        float a = i * 0.1f;
        // One in eight is a casing: of 256 particles, 32 are casings and 224 are cubes. The cubes
        // start at ten different heights, 30 to 39, so they do not all land together.
        if (i % 8 == 0) {
            particle_casing(i % 3, glm::vec3(256 + 10 * std::cos(a), 40, 256 + 10 * std::sin(a)),
                            glm::vec3(1, 1, 0), glm::vec3(1, 0, 0), now);
        } else {
            particle_add_cube(glm::vec3(256 + 10 * std::cos(a), 30 + (i % 10), 256 + 10 * std::sin(a)),
                              glm::vec3(std::cos(a), 2, std::sin(a)), 0.3f, 0x808080);
        }
    }
    for (unsigned i = 0; i < TRACERS_MAX; i++) {
        float a = i * 0.05f;
        // All tracers leave one point and fan out sideways, dropping slightly; 256 steps of 0.05
        // radians go round about twice.
        tracer_add(i % 3, glm::vec3(256, 40, 256), glm::vec3(8 * std::cos(a), -0.2f, 8 * std::sin(a)), -1,
                   now);
    }
    for (unsigned i = 0; i < GRENADES_LIVE_MAX; i++) {
        float a = i * 0.2f;
        // Filled by position, so the order must follow the fields of PacketGrenade. The circle
        // lies in the first two coordinates here, while the vectors above have it in x and z.
        PacketGrenade g{0,
                        100.0f,
                        256 + 8 * std::cos(a),
                        256 + 8 * std::sin(a),
                        20,
                        0.3f * std::cos(a),
                        0.3f * std::sin(a),
                        0};
        grenade_add(g, 0, now);
    }
}

void BM_EffectsUpdate(benchmark::State& state) {
    setup_world();
    float now = 1.0f;
    fill_effects(now);
    int frames = 0;
    for (auto _ : state) {
        // Effects expire or settle as time passes, so the lists are refilled untimed every 20
        // frames. The clock goes back to 1.0 with them, which keeps it in step with the times
        // stored in the new entries; it never gets beyond about 1.33.
        if (++frames % 20 == 0) {
            state.PauseTiming();
            now = 1.0f;
            fill_effects(now); // keep the lists at their caps
            state.ResumeTiming();
        }
        now += 1 / 60.0f;
        grenades_update(1 / 60.0f, now);
        effects_update(1 / 60.0f, now);
    }
    state.SetLabel("256 particles, 256 tracers, 32 grenades; one 60 Hz frame");
}
BENCHMARK(BM_EffectsUpdate)->Unit(benchmark::kMillisecond);

void BM_ParticleBatch(benchmark::State& state) {
    setup_world();
    // Filled once and never updated, so each iteration builds the batch from the same particles, a
    // tenth of a second after their start.
    fill_effects(1.0f);
    Tesselator batch;
    tesselator_create_float(&batch, false);
    for (auto _ : state) {
        // Held while the batch is built from the shared particle list. Taking it inside the loop
        // makes its cost part of the figure.
        std::lock_guard<std::mutex> guard(particles.lock);
        particle_batch_build(&batch, 1.1f, glm::vec3(256, 40, 256), 128.0f);
        benchmark::DoNotOptimize(batch);
    }
    tesselator_free(&batch);
    state.SetLabel("the CPU side of drawing 256 particles");
}
BENCHMARK(BM_ParticleBatch)->Unit(benchmark::kMillisecond);

void BM_ServerTick32Bots(benchmark::State& state) {
    auto server = std::make_unique<Server>();
    if (!server_map_load(&server->map, QB_RUN_DIR "/maps/quarry.vxl")) {
        state.SkipWithError("no reference map");
        return;
    }
    server->options.bots = 32;
    server->options.max_players = 32;
    server->start_time = 0;
    // With start_time at 0 the first reading is the raw clock; storing it as the start makes the
    // match begin near time 0.
    server->start_time = server_now(server.get());
    server_modes_init(server.get());
    server_bots_start(server.get());
    // Ten seconds of play first, so that the bots are out and fighting.
    for (int i = 0; i < 600; i++) {
        // Moving the start back by a sixtieth of a second puts the server's time one tick ahead
        // without waiting, so the 600 warm-up ticks pass as fast as they can be computed.
        server->start_time -= 1 / 60.0;
        double now = server_now(server.get());
        for (int j = 0; j < 32; j++) {
            // A respawn_at of 0 means no respawn is pending, so such a player is left alone.
            if (server->players[j].respawn_at > 0 && now >= server->players[j].respawn_at) {
                server_spawn_player(server.get(), j);
            }
        }
        server_rules_step(server.get(), now);
        server_bots_walk(server.get());
    }
    // Carries on from the warmed-up match, so successive ticks do different work and the result is
    // an average over play.
    for (auto _ : state) {
        server->start_time -= 1 / 60.0;
        double now = server_now(server.get());
        for (int i = 0; i < 32; i++) {
            if (server->players[i].respawn_at > 0 && now >= server->players[i].respawn_at) {
                server_spawn_player(server.get(), i); // what the server loop does for the dead
            }
        }
        server_rules_step(server.get(), now);
        server_bots_walk(server.get());
    }
    // Includes the kills of the warm-up, and shows whether the bots really fought.
    int kills = 0;
    for (int i = 0; i < 32; i++) {
        kills += server->players[i].kills;
    }
    state.SetLabel("quarry.vxl, one 60 Hz tick");
    state.counters["kills"] = kills;
    server_map_free(&server->map);
}
BENCHMARK(BM_ServerTick32Bots)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
