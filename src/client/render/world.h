// The world pass: distance fog in both styles, the chunk meshes repeated around
// the map edges (selected by distance and frustum, drawn nearest first), the
// light level for models, the block-damage overlay and debris drawing.
// Main thread only.
#pragma once

#include "core/hashmap.h"
#include "map/debris.h"
#include "render/chunk.h"

#include <cstdint>

// The fog colour (red, green, blue, alpha stays 1), which the server's state
// and fog messages set; it is also the clear colour. Whole run: the last fog
// stays until the next server's arrives.
extern float fog_color[4];

// The client-side tally of block damage, keyed x << 8 | y | z << 20 in game
// coordinates. The tool logic writes it; the world pass draws and prunes it.
struct BlockDamage {
    int damage;              // 0 .. 100
    float last_hit;          // seconds
    float last_destroy_sent; // seconds; starts at minus the largest float
};
extern HashMap<uint32_t, BlockDamage> block_damage;

constexpr uint32_t block_damage_key(int x, int y, int z) {
    return static_cast<uint32_t>(x) << 8 | static_cast<uint32_t>(y) | static_cast<uint32_t>(z) << 20;
}

// One drawn copy of a chunk: the chunk and the shift of the copy (-512, 0 or
// +512 on each horizontal axis).
struct ChunkCopy {
    RenderChunk* chunk;
    float shift_x, shift_z;
    int order; // sort key: truncated squared distance to the in-map chunk centre
};

// Room for every copy in the visited square ((32 + 2 c)^2 for c = 9).
constexpr int WORLD_MAX_COPIES = 2704;

// Start-up, after the GL context and texture_init_world: the damage map and
// the per-frame damage tesselator.
void world_init();
// The module record: its init is world_init.
struct Module;
extern const Module world_module;
// The 3D pass set-up: perspective (vertical fov in radians) with far plane
// render_distance + 64, the camera's view, model identity, GL_LIGHT0 as a
// directional light from (0, -1, 1), and the frustum planes.
void world_begin_3d(float fov, float aspect);
void fog_begin();
void fog_end();
// The terrain and what is drawn with it; now is the clock in seconds (for the
// damage overlay's expiry).
void world_draw(float now);
// Chunk copies kept for a camera at (cam_x, cam_z) with view distance R, nearest
// first; uses the current frustum planes. Returns the count written to out.
int world_select_chunks(float cam_x, float cam_z, float render_distance, ChunkCopy* out);
void world_draw_chunks();
// The light level for a model standing in game cell (x, y, z): 0.5 darkened by
// the same sun shade as the chunk meshes (map_sun_shade).
float model_light_level(int x, int y, int z);
// Sets GL_LIGHT0's ambient and diffuse to model_light_level.
void model_light_at(int x, int y, int z);
// Fills the damage tesselator with the live damage entries and removes those
// whose last hit is more than 10 s old or whose block is gone.
void world_damage_build(float now, Tesselator* t);
// Draws one falling piece (caller holds debris_lock, blending on); uploads its
// mesh on the first draw. Returns whether it should be dropped (never).
bool debris_render(DebrisGroup* group);
// debris_render for every live piece, with blending on and debris_lock held.
void world_draw_debris();
// Whether the camera stands inside a solid block (its cell, truncated).
bool world_camera_in_block();
// The world pass after world_begin_3d: fog_begin; the terrain and the damage
// overlay; the modules' 3D draws in table order (effects, block outline,
// first-person item, players); the debris, after everything it may hide,
// with blending; with the camera inside a solid block, a clear of the colour
// buffer (nothing is seen through the walls); fog_end.
void world_pass(float now);
