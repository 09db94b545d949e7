// The table of players: one record per server-given id, the local player's id
// and the local counters the server updates separately. This file holds the
// records and their reset; movement lives with the physics.
#pragma once

#include <cstdint>

#include <glm/vec3.hpp>

constexpr int PLAYERS_MAX = 256; // player ids are one byte

// Positions and directions are in the render frame (x, y up, z); times are
// seconds of the window clock.
struct Player {
    char name[17];                // at most 16 characters, always terminated
    glm::vec3 pos;                // eye level of the physics body
    glm::vec3 orientation;        // unit view direction
    glm::vec3 orientation_smooth; // remote players' smoothed view, normalised at use
    glm::vec3 gun_pos;            // breech of the held gun (casings appear here)
    glm::vec3 casing_dir;
    float last_hit_time;
    int32_t ammo;
    int32_t ammo_reserved;
    float action_anim_start;
    uint8_t action_anim_active;
    uint8_t action_anim_kind; // 1 spade strike (0.2 s), 2 spade dig (1 s)
    int32_t score;
    uint8_t team; // 0, 1, 255 spectator
    uint8_t weapon;
    uint8_t held_item; // 0 spade, 1 block, 2 gun, 3 grenade
    uint8_t alive;
    uint8_t connected;
    float item_disabled;
    float sprint_end;
    float item_showup;
    uint8_t item_showup_pending;
    uint8_t block_color[3]; // red, green, blue
    uint8_t input_keys;     // InputKeyBits
    uint8_t input_buttons;  // WeaponButtonBits
    float primary_start;
    float secondary_start;
    uint8_t jump_request;
    uint8_t airborne;
    uint8_t wade;
    float lastclimb;
    glm::vec3 velocity; // blocks per 1/32 s
    glm::vec3 eye;
    float footstep_time;
    float leg_anim_time;
    uint8_t leg_anim_phase;
};

extern Player players[PLAYERS_MAX];
extern uint8_t local_player_id;

extern int local_health;   // 0..100
extern int local_blocks;   // 0..50
extern int local_grenades; // 0..3
extern int local_ammo;
extern int local_ammo_reserved;
extern int previous_tool;
extern float local_eye_height;

inline Player& player_local() {
    return players[local_player_id];
}

// Frees every id: not connected, not alive, gun in hand, grey blocks, no score,
// no input, at rest (names and teams stay: the server sends them again). Runs
// at start-up and at every map start.
void players_reset();

// The fixed step: every connected player moves (alive: the movement physics
// over the world map; dead: the body falls). The local player's sounds play
// without position while the camera is in first person.
void player_physics_step(float dt);
// Remote players' view directions ease toward their last orientation
// (camera sub-step, dt <= 1/60).
void player_smooth_orientations(float dt);
// First-person camera sub-step: the action states become the local input
// bits, crouch and stand-up are handled, and the local orientation turns
// toward the camera direction `view`.
void player_update_local_input(float dt, glm::vec3 view);

// The movement physics' view of the world map (read-locked solid tests).
struct PhysicsMap;
const PhysicsMap& player_world_physics();

// True while keys type text instead of moving (the chat line is open); the
// program points it at the HUD. Null: never.
extern bool (*player_input_blocked)();
// Mouse buttons held in the game screen: 0 left, 1 middle, 2 right.
extern bool player_mouse_held[3];

// The block colour packed as red | green << 8 | blue << 16.
uint32_t player_block_color(const Player& player);

// Magazine size and reserve rounds per weapon (rifle, SMG, shotgun); 0 for
// weapon codes above 2.
int weapon_magazine_size(uint8_t weapon);
int weapon_reserve_size(uint8_t weapon);

// The module record: every connection attempt clears every record and the
// local counters, every map start frees every id (players_reset); the fixed
// step moves every player.
struct Module;
extern const Module players_module;
