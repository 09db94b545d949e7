// The game's state by lifetime, as the program resets it: the records of the
// modules that own per-connection and per-map state, and one call that starts
// a fresh connection and a fresh map through their hooks, the way a real
// connection attempt and PacketMapStart do. Fixtures start from here instead
// of clearing globals by hand.
#pragma once

#include "core/modules.h"
#include "game/cameractl.h"
#include "game/combat.h"
#include "game/gamestate.h"
#include "game/hudstate.h"
#include "game/player.h"
#include "game/sync.h"
#include "game/weapon_action.h"
#include "net/maptransfer.h"
#include "net/network.h"

// Adds the records (a record already in the table is skipped with a warning).
inline void lifetimes_register() {
    for (const Module* m :
         {&network_module, &map_transfer_module, &players_module, &game_state_module, &combat_module,
          &hud_state_module, &sync_module, &weapons_module, &camera_module}) {
        modules_register(m);
    }
}

// A new connection and its first map: every registered module's state of
// both lifetimes back at its start.
inline void lifetimes_fresh() {
    modules_connection_start();
    modules_map_start();
}

// For a fixture of its own: a table of just these records, freshly started.
inline void lifetimes_reset() {
    modules_clear();
    lifetimes_register();
    lifetimes_fresh();
}
