// The server's own players (--bots N): slots without a peer that join a team,
// spawn like everyone else and walk the map with the client's movement
// physics, heading for a point near one base and then near the other. They
// follow the terrain, climb single blocks by themselves and jump when a wall
// stops them; every change of their keys goes to the clients as the input
// message a real player would cause, and their positions travel in the world
// update.
#pragma once

#include "shared/player_body.h"

#include <cstdint>

struct Server;

struct ServerWalker {
    PlayerBody body;   // the physics record, render frame
    float goal[2];     // wire x and y of the point it walks to
    bool toward_enemy; // which base the next goal is near
    uint32_t spawns;   // the slot's spawn count the body was placed for
    float stuck_time;  // seconds it has pressed on without getting anywhere
    float walked_time; // seconds on the way to the current goal
    uint32_t random;   // its own random sequence
};

// The fixed step the bots move by, as the clients' physics.
constexpr double SERVER_WALKER_STEP = 1.0 / 60.0;
// A goal this close (blocks) is reached.
constexpr float SERVER_WALKER_ARRIVED = 3.0f;

// Fills free slots with options.bots bots ("Bot1" …), alternating the teams
// and the weapons, and spawns them.
void server_walkers_start(Server* server);
// Runs the fixed steps due since the last call (at most a few per call).
void server_walkers_step(Server* server);
// One step of one bot (exposed for tests): steering, physics, the position,
// orientation and keys of its slot.
void server_walker_step(Server* server, int id, float now);
