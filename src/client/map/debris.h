// Falling pieces of the world. The floating-block worker (map.cpp) builds a
// DebrisGroup with its mesh and hands it over through debris_queue; the main
// thread collects it into debris_list, lets it fall and bounce, and bursts it
// into particles once it has come to rest. The renderer draws debris_list
// under debris_lock.
#pragma once

#include "core/hashmap.h"
#include "core/list.h"
#include "core/queue.h"
#include "shared/support.h"

#include <cstdint>
#include <mutex>

struct DebrisMesh;

struct DebrisGroup {
    // Block key (z << 20) | (x << 8) | y, game coordinates from before the
    // piece broke off -> game colour 0x00BBGGRR.
    HashMap<uint32_t, uint32_t> blocks;
    int32_t block_count;
    float velocity[3]; // game axes, blocks per 1/32 s
    float position[3]; // world position of the pivot
    float origin[3];   // the pivot when the piece broke off: mean block + 0.5
    float rotation_a;  // degrees about x
    float rotation_b;  // degrees about y
    uint8_t spin;      // bit 0: sign of rotation a's change, bit 1: rotation b's
    // The piece's mesh, built on the floating-block worker and drawn by the
    // renderer, which owns its type (null when no renderer installed its
    // hooks: tests and tools without a window).
    DebrisMesh* mesh;
};

// Below this vertical speed after a bounce a piece bursts.
constexpr float DEBRIS_REST_SPEED = 0.1f;

extern BlockingQueue<DebrisGroup> debris_queue; // worker -> main thread
extern List<DebrisGroup> debris_list;           // live pieces, guarded by debris_lock
extern std::mutex debris_lock;

// What debris hands to the sound and particle modules. They install their
// functions at start-up; a null hook is skipped (no sound device, no
// particles yet). add_cube_particle is called with debris_lock held and takes
// the particle list's own lock.
struct DebrisHooks {
    // file is "wav/debris.wav" (a piece broke off) or "wav/bounce.wav".
    void (*play_sound)(const char* file, const float position[3]);
    // A cube particle (type 255), velocity in blocks per second, born now.
    void (*add_cube_particle)(const float position[3], const float velocity[3], float size, uint32_t colour);
    // The renderer's mesh of a piece: built on the floating-block worker once
    // the piece is complete (CPU work only), released on the main thread when
    // the piece bursts or the list is reset.
    void (*build_mesh)(DebrisGroup* group);
    void (*free_mesh)(DebrisGroup* group);
};
extern DebrisHooks debris_hooks;

// Creates debris_queue and debris_list (map_init calls it).
void debris_init();

// Has the renderer build the group's mesh (debris_hooks.build_mesh).
void debris_build_mesh(DebrisGroup* group);

// Releases the block map and the mesh (main thread once the mesh is drawn).
void debris_free(DebrisGroup* group);

// Main thread, once per variable sub-step before debris_step: moves the
// finished pieces from debris_queue into debris_list.
void debris_collect();

// Main thread, every variable sub-step of dt seconds: gravity, the collision
// probe against the map, bounces and the burst.
void debris_step(float dt);

// The module record: the sub-step collects and moves the debris.
struct Module;
extern const Module debris_module;
