// One row of the server browser: a server of the master list, a favourite or
// a server found on the local network, as the discovery threads fill it.
#pragma once

struct ServerEntry {
    int players_current;
    int players_max;
    char name[32];
    char map[21];
    char game_mode[8];
    int ping;            // milliseconds, -1 until measured
    char identifier[32]; // "ulo://host:port"
    char country[4];     // "LAN" for servers found on the local network
};
