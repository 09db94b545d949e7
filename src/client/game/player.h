// The table of players: one record per server-given id (player_record.h), the
// local player's id and the local counters the server updates separately.
// This file holds the table and its reset; movement lives with the physics.
#pragma once

#include "game/player_record.h"
#include "shared/protocol/packets.h"

#include <cstdint>

#include <glm/vec3.hpp>

// What one connection holds of the players; every connection attempt starts
// it afresh, and the records then as players_reset leaves them.
struct PlayersConnection {
    Player players[PLAYERS_MAX] = {};
    uint8_t local_player_id = 0;
    int local_health = 100; // 0..100
    int local_blocks = 50;  // 0..50
    int local_grenades = 3; // 0..3
    int local_ammo = 0;
    int local_ammo_reserved = 0;
    int previous_tool = TOOL_GUN;
    float local_eye_height = 0.0f;
};
extern PlayersConnection players_connection;

// Its fields under the names the game reads.
extern Player (&players)[PLAYERS_MAX];
extern uint8_t& local_player_id;
extern int& local_health;
extern int& local_blocks;
extern int& local_grenades;
extern int& local_ammo;
extern int& local_ammo_reserved;
extern int& previous_tool;
extern float& local_eye_height;

// Whether the local record is the player's own: in a game once the server has
// created him, and offline (a local map opened from the browser) always.
bool player_local_present();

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
