// The local server's referee: every player's health and counters, the rules
// a fair server checks (fire rate, pellets, reach, ammunition, block counts),
// damage by weapon and body part, kills of every kind, deaths and respawns,
// restocks, block destruction by guns and spades, and grenades that fly on
// the server's own map and blow holes and players apart. The game modes
// (capture the intel, territories) live in server_modes; the referee's state
// is the players' ServerFighter and Server::combat (server_state.h).
#pragma once

#include <cstdint>

struct Server;

// Damage of one hit by weapon (rifle, SMG, shotgun pellet) and body part
// (torso, head, arms, legs); the spade and grenades below.
extern const int SERVER_DAMAGE[3][4];
constexpr int SERVER_SPADE_DAMAGE = 80;
// A grenade hurts min(100, 4096 / d^2) within this distance in blocks.
constexpr float SERVER_GRENADE_RADIUS = 16.0f;
// Longest reach of the tools (eye to block centre, or eye to eye), with room
// for the client's lag behind the server's copy of its position.
constexpr float SERVER_SPADE_REACH = 6.0f;
constexpr float SERVER_BUILD_REACH = 8.0f;
constexpr float SERVER_GUN_REACH = 140.0f;
// The rules' fixed step, as the clients' physics.
constexpr float SERVER_STEP = 1.0f / 60.0f;
// How far a player may move: a budget of blocks that refills at this speed
// (across and upwards; falling is free) up to this much, so that positions
// held back by a lag spike still pass when they arrive together, but no burst
// of small steps carries a player across the map. A claim beyond the budget
// is refused, the client is put back where the server has it, and reach,
// hits, edits and grenades are judged from that last accepted position.
constexpr float SERVER_MOVE_SPEED = 20.0f;
constexpr float SERVER_MOVE_BURST = 40.0f;
// Hits and shots may arrive a little closer together than the fire delay
// because of network jitter; this share of the delay is required.
constexpr float SERVER_FIRE_DELAY_SHARE = 0.9f;

// A new life: full health, counters and magazine of the player's weapon.
void server_fighter_spawn(Server* server, int id);

// What a player does, from the game relay. Each returns whether the message
// is accepted (and relayed by the caller where it relays).
bool server_combat_hit(Server* server, int id, uint8_t victim, uint8_t hit_type);
// A position the client claims (wire coordinates, already finite and inside
// the world's bounds): taken when movement allows it since the last accepted
// one, else refused (logged once) and false.
bool server_combat_move(Server* server, int id, const float claimed[3]);
bool server_combat_grenade(Server* server, int id, float fuse, const float pos[3], const float vel[3]);
bool server_combat_reload(Server* server, int id, int client_ammo, int client_reserve);
// Block edits and lines: the counts, tools, reach and pace of the editing
// player. Action 3 (a grenade's cube) only the server itself makes.
bool server_combat_block_edit(Server* server, int id, uint8_t action, int32_t x, int32_t y, int32_t z);
bool server_combat_block_line(Server* server, int id, const int32_t start[3], const int32_t end[3],
                              int cells);

// Damage to a player from `attacker` (the victim itself for a fall), with the
// kill type a death gets. Sends the health message, and on death the kill.
void server_combat_damage(Server* server, int victim, int attacker, int amount, uint8_t kill_type,
                          const float source[3]);
// Kills at once (a team or weapon change, a fall): broadcasts the kill and
// schedules the respawn.
void server_combat_kill(Server* server, int victim, int killer, uint8_t kill_type);

// The referee's part of one fixed step at time t: grenades fly and explode.
void server_combat_step(Server* server, double t);
// Reloads that finish and restocks at the own base, at time now.
void server_combat_restock(Server* server, double now);
