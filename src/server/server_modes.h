// The local server's game modes. Capture the intel: each team's intel lies
// near its side of the map and its base nearer the edge; a player takes the
// other team's intel by walking onto it, drops it where he dies, returns his
// own dropped intel by touching it, and captures by carrying the enemy intel
// to his base; the team that reaches the capture limit wins the round.
// Territory control: a row of territories across the map; players of one
// team standing near a territory of the other team raise a capture bar and
// take it; the team that holds them all wins. After a win the round starts
// over (scores and territories back to their start).
#pragma once

#include "shared/protocol/packets.h"

#include <cstdint>

struct Server;

constexpr float SERVER_INTEL_REACH = 3.0f;      // horizontal blocks to take, return or capture
constexpr float SERVER_TERRITORY_REACH = 10.0f; // horizontal blocks that count for a territory
constexpr float SERVER_CAPTURE_SECONDS = 8.0f;  // one player alone takes a territory this fast

struct ServerTerritory {
    float pos[3];
    uint8_t team;     // owner, 255 for none
    uint8_t capturer; // the team raising the bar, 255 for none
    float progress;   // 0 .. 1
    int8_t rate;      // players counted in the last step, signed toward the capturer
};

struct ServerModes {
    // Capture the intel.
    uint8_t score[2];
    float intel_home[2][3];
    float intel_pos[2][3];
    float base[2][3];
    int carrier[2]; // slot carrying team t's intel, -1 none
    // Territory control.
    int territory_count;
    ServerTerritory territories[TC_MAX_TERRITORIES];
    uint8_t initial_team[TC_MAX_TERRITORIES];
    double last_progress_sent;
};

// Places the objects on the loaded map.
void server_modes_init(Server* server);
// The live mode data of the state message a joining client gets.
void server_modes_fill_state(const Server* server, PacketStateDataFull* state);
// One step of dt seconds: takes, returns, captures and the capture bars.
void server_modes_tick(Server* server, double now, float dt);
// A player died or left: the intel he carried falls where he was.
void server_modes_drop(Server* server, int id);
// Whether the player stands where his team restocks (own base, or a
// territory his team holds).
bool server_modes_at_home(const Server* server, int id);
// Territory grid label and other helpers for logs.
int server_modes_team_territories(const Server* server, uint8_t team);
