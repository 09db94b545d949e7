// The local server's game modes, one record of hooks each. Capture the
// intel: each team's intel lies near its side of the map and its base nearer
// the edge; a player takes the other team's intel by walking onto it, drops
// it where he dies, returns his own dropped intel by touching it, and
// captures by carrying the enemy intel to his base; the team that reaches
// the capture limit wins the round. Territory control: a row of territories
// across the map; players of one team standing near a territory of the
// other team raise a capture bar and take it; the team that holds them all
// wins. After a win the round starts over (scores and territories back to
// their start). The objects of both live in Server::modes.
#pragma once

#include "shared/protocol/packets.h"

#include <cstdint>

struct Server;

constexpr float SERVER_INTEL_REACH = 3.0f;      // horizontal blocks to take, return or capture
constexpr float SERVER_TERRITORY_REACH = 10.0f; // horizontal blocks that count for a territory
constexpr float SERVER_CAPTURE_SECONDS = 8.0f;  // one player alone takes a territory this fast

struct ServerModeHooks {
    // Places the mode's objects on the loaded map.
    void (*init)(Server* server);
    // One fixed step of dt seconds at time now: takes, returns, captures,
    // capture bars.
    void (*tick)(Server* server, double now, float dt);
    // A player died or left: what he carried falls where he was.
    void (*drop)(Server* server, int id);
    // Whether the player stands where his team restocks.
    bool (*at_base)(const Server* server, int id);
    // The mode's part of the state message a joining client gets.
    void (*fill_state)(const Server* server, PacketStateDataFull* state);
    // Where a bot of this slot heads for the mode's sake (wire x and y);
    // false leaves its walk as it is.
    bool (*bot_goal)(const Server* server, int id, float goal[2]);
};

// The hooks of the mode the options name.
const ServerModeHooks& server_mode(const Server* server);

// Places the objects of every mode (so that the record is whole whichever
// mode is played) on the loaded map.
void server_modes_init(Server* server);
// Territories the team holds.
int server_modes_team_territories(const Server* server, uint8_t team);
