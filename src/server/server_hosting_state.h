// The hosted game's state, plain data kept in the Server record: the ban
// list, the map rotation's course, the console, and per slot the
// administrator session and the flood record. The relay's hosting module
// (server_hosting.h) drives it; the link reads the bans at each connection
// and starts a slot's records over when the slot is taken or freed.
#pragma once

#include "server_admin.h"
#include "server_bans.h"
#include "server_console.h"
#include "server_flood.h"
#include "server_rotation.h"

constexpr int SERVER_HOSTING_SLOTS = 256;

struct ServerHosting {
    ServerBans bans;
    ServerRotation rotation;
    ServerConsole console;
    AdminSession sessions[SERVER_HOSTING_SLOTS];
    ServerFlood floods[SERVER_HOSTING_SLOTS];
    char maps_folder[512];
    bool started; // by server_hosting_start (a server a test assembles has none)
};

// A slot's records start over (it is taken or freed).
inline void server_hosting_slot_clear(ServerHosting* hosting, int id) {
    if (id >= 0 && id < SERVER_HOSTING_SLOTS) {
        hosting->sessions[id] = AdminSession{};
        server_flood_reset(&hosting->floods[id]);
    }
}
