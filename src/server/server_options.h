// Command-line options of the local game server: what it serves, how it
// greets clients, and the bounds of its scripted and load runs.
#pragma once

#include "shared/address.h"

#include <cstdint>

// The LAN probe ports a client's discovery sends "HELLOLAN" to.
constexpr uint16_t SERVER_LAN_PORT_FIRST = 32882;
constexpr uint16_t SERVER_LAN_PORT_LAST = 32891;
// Player ids are bytes, and 255 means "the server" in chat.
constexpr int SERVER_MAX_PLAYERS_LIMIT = 250;
// Most walking bots a server adds (--bots).
constexpr int SERVER_BOTS_MAX = 32;

struct ServerOptions {
    uint16_t port = ADDRESS_DEFAULT_PORT;
    char bind[64] = "127.0.0.1";
    char map_path[512] = ""; // empty: the reference map beside the executable
    uint8_t mode = 0;        // 0 capture the intel, 1 territory control
    char team_names[2][11] = {"Blue", "Green"};
    uint8_t team_colors[2][3] = {{44, 117, 255}, {68, 200, 68}}; // red, green, blue
    uint8_t fog[3] = {128, 232, 255};                            // red, green, blue
    char name[32] = "Quarrybound local server";
    int max_players = 32;
    bool only_v4 = false;
    bool challenge = false;
    bool version_request = false;
    bool extensions = false;
    bool short_map_start = false; // the 4-byte map start: no CRC, no cache answer
    char script_path[512] = "";
    char log_path[512] = "";
    char record_path[512] = ""; // the match's demo, empty for none
    int load_players = 0;
    int bots = 0; // players of the server's own that walk the map
    float load_duration = 0;
    float max_seconds = 0;      // 0: run until a signal
    int capture_limit = 10;     // captures that win a capture-the-intel round
    int respawn_seconds = 5;    // from a death to the next life
    bool bots_passive = false;  // bots stand still and never fight
    char export_path[512] = ""; // the map is written here when the server stops
    int bot_skill = 50;         // 0 .. 100: reaction time and aim of the bots
    // Probe ports answered with the LAN description; first > last disables them.
    uint16_t lan_first = SERVER_LAN_PORT_FIRST;
    uint16_t lan_last = SERVER_LAN_PORT_LAST;
    bool help = false;
};

// Fills the options from the command line. Returns false (after logging why)
// on an unknown option, a missing or malformed value, or a bind address
// outside loopback.
bool server_options_parse(ServerOptions* options, int argc, const char* const* argv);

// The --help text.
const char* server_options_usage();

// Whether a dotted IPv4 address text lies in 127.0.0.0/8.
bool server_address_is_loopback(const char* address);
