// Player movement physics: one fixed 1/60 s step of a living player, the
// motion of a dead body, and crouching and standing up. Pure code over a map
// query interface, so that the client (over its locked world map) and the
// local server (over its own map, for its bots) move players the same way.
//
// The record holds render-frame values (x, y up, z); the step works in the map
// frame (x, y horizontal, z down, z = 63 the bottom layer) and converts at its
// edges. Nothing here allocates, logs or plays sounds: the step reports the
// sounds it wants through PhysicsEvents and the caller plays them.
#pragma once

#include "shared/player_body.h"

#include <cstdint>

// Solid test of one map cell in the map frame. Callers only ask for cells with
// x and y in [0, 512) and z in [0, 64).
struct PhysicsMap {
    bool (*solid)(const void* user, int32_t x, int32_t y, int32_t z);
    const void* user;
};

// Accelerations per step by movement state (blocks per 1/32 s per step).
constexpr float PHYSICS_ACCEL_AIR = 0.1f / 60.0f;
constexpr float PHYSICS_ACCEL_CROUCH = 0.3f / 60.0f;
constexpr float PHYSICS_ACCEL_SNEAK = 0.5f / 60.0f;
constexpr float PHYSICS_ACCEL_SPRINT = 1.3f / 60.0f;
constexpr float PHYSICS_ACCEL_WALK = 1.0f / 60.0f;
constexpr float PHYSICS_DIAGONAL = 0.70710678f; // sqrt(1/2)
constexpr float PHYSICS_JUMP_SPEED = -0.36f;    // map-frame vz at take-off
constexpr float PHYSICS_BOX_HALF = 0.45f;       // half-width of the body
constexpr float PHYSICS_LAND_SPEED = 0.24f;     // falls faster than this are landings
constexpr float PHYSICS_HURT_SPEED = 0.58f;     // and faster than this hurt
constexpr float PHYSICS_CROUCH_DROP = 0.9f;     // eye height lost by crouching
constexpr float PHYSICS_EYE_LAG = 0.25f;        // seconds the eye trails a step-up
constexpr float PHYSICS_STEP_PERIOD_WALK = 0.5f;
constexpr float PHYSICS_STEP_PERIOD_SPRINT = 1.0f / 2.6f;
// The view point above the physics eye, standing and crouched.
constexpr float PLAYER_VIEW_HEIGHT = 1.1f;
constexpr float PLAYER_VIEW_HEIGHT_CROUCHED = 1.05f;

enum PhysicsSound : uint8_t {
    PHYSICS_SOUND_NONE = 0,
    PHYSICS_SOUND_JUMP,
    PHYSICS_SOUND_WATERJUMP,
    PHYSICS_SOUND_LAND,
    PHYSICS_SOUND_WATERLAND,
    PHYSICS_SOUND_FALLHURT,
    PHYSICS_SOUND_FOOTSTEP, // with PhysicsEvents::footstep 0..3
    PHYSICS_SOUND_WADE,     // likewise
};

// What one step did. At most one jump, one landing and one footstep happen.
struct PhysicsEvents {
    PhysicsSound jump;    // NONE, JUMP or WATERJUMP
    PhysicsSound landing; // NONE, LAND, WATERLAND or FALLHURT
    PhysicsSound step;    // NONE, FOOTSTEP or WADE
    uint8_t footstep;     // which of the four step sounds
    bool climbed;
    float fall_speed; // map-frame vertical speed after gravity, before the move
};

// The file of a sound event ("wav/jump.wav", "wav/footstep3.wav" …), or null.
const char* physics_sound_file(PhysicsSound sound, int index);

// The clip test of the box move at a map-frame point: outside the map
// horizontally is solid, above the map (z < 0) is free, the bottom layer
// (z in [63, 64)) answers like the layer above it, below the map is solid.
bool physics_clip(const PhysicsMap& map, float x, float y, float z);

// Whether any solid cell's unit cube touches the render-frame box; cells
// outside the map are not solid.
bool physics_box_collides(const PhysicsMap& map, float min_x, float min_y, float min_z, float max_x,
                          float max_y, float max_z);

// One step of a living player. `now` is the clock for climbs and footsteps;
// `random` (any non-negative number) chooses the footstep sound.
PhysicsEvents physics_move_player(PlayerBody& player, const PhysicsMap& map, float now, int random);

// One step of a dead body: it falls and bounces off what it touches.
void physics_move_corpse(PlayerBody& player, const PhysicsMap& map);

// The view point: eye raised by 1.1, or 1.05 while crouched.
glm::vec3 player_view_point(const PlayerBody& player);

// Crouch pressed: the body drops 0.9 unless airborne, and the crouch bit is
// set. Returns the drop (0 or 0.9) so the caller can lower what follows the eye.
float physics_crouch(PlayerBody& player);
// Crouch released: stands up when there is room (see the body's rules) and
// clears the crouch bit. Returns false when the player has to stay crouched;
// `*rise` gets the height gained (0 or 0.9).
bool physics_stand_up(PlayerBody& player, const PhysicsMap& map, float* rise);
