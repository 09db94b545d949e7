// The options of the local game server: what it serves, how it greets
// clients, and how long a run may last. The configuration file and then the
// command line fill them (server_config.h, server_command_line.h).
#pragma once

#include "shared/address.h"

#include <cstddef>
#include <cstdint>

// The LAN probe ports a client's discovery sends "HELLOLAN" to.
constexpr uint16_t SERVER_LAN_PORT_FIRST = 32882;
constexpr uint16_t SERVER_LAN_PORT_LAST = 32891;
// Player ids are bytes, and 255 means "the server" in chat.
constexpr int SERVER_MAX_PLAYERS_LIMIT = 250;
// Most walking bots a server adds (--bots).
constexpr int SERVER_BOTS_MAX = 32;
// Maps of one rotation, and the room of one entry.
constexpr int SERVER_ROTATION_MAX = 16;
constexpr size_t SERVER_ROTATION_ENTRY = 256;
// The greeting fits one chat line with room for the server's prefix.
constexpr size_t SERVER_MOTD_MAX = 200;
constexpr size_t SERVER_PASSWORD_MAX = 64;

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
    char record_path[512] = "";   // the match's demo, empty for none
    int bots = 0;                 // players of the server's own that walk the map
    float max_seconds = 0;        // 0: run until a signal
    int capture_limit = 10;       // captures that win a capture-the-intel round
    int respawn_seconds = 5;      // from a death to the next life
    bool bots_passive = false;    // bots stand still and never fight
    char export_path[512] = "";   // the map is written here when the server stops
    int bot_skill = 50;           // 0 .. 100: reaction time and aim of the bots
    // Probe ports answered with the LAN description; first > last disables them.
    uint16_t lan_first = SERVER_LAN_PORT_FIRST;
    uint16_t lan_last = SERVER_LAN_PORT_LAST;
    // The map rotation as written (a file path, a name looked up beside the
    // configuration and in maps/, or "flat"); map_path is the entry served.
    char maps[SERVER_ROTATION_MAX][SERVER_ROTATION_ENTRY] = {};
    int map_count = 0;
    char motd[SERVER_MOTD_MAX + 1] = ""; // sent to each player on joining; empty for none
    // Remote administration through "/login"; empty: only the console.
    char admin_password[SERVER_PASSWORD_MAX + 1] = "";
    char config_path[512] = ""; // the configuration read, empty for none
    char bans_path[512] = "";   // empty: bans.txt next to the configuration
    bool help = false;
};

// Whether a text is a dotted IPv4 address (0.0.0.0 included).
bool server_address_is_ipv4(const char* address);

// Whether a dotted IPv4 address text lies in 127.0.0.0/8.
bool server_address_is_loopback(const char* address);

// A whole decimal number from low to high (nothing before or after it); false
// leaves out as it was.
bool server_option_number(const char* text, long low, long high, long* out);
