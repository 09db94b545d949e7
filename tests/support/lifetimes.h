// The game's state by lifetime, as the program resets it: the owners of
// per-connection and per-map state are the lifetimes list of the program's
// own module table, and one call starts a fresh connection and a fresh map
// through their hooks, the way a real connection attempt and PacketMapStart
// do. Fixtures start from here instead of clearing globals by hand.
#pragma once

#include "app/modules.h"
#include "core/modules.h"
// The owners, whose state the fixtures that reset it go on to read.
#include "game/cameractl.h"
#include "game/combat.h"
#include "game/gamestate.h"
#include "game/hudstate.h"
#include "game/player.h"
#include "game/sync.h"
#include "game/weapon_action.h"
#include "net/maptransfer.h"
#include "net/network.h"

// A table of the program's lifetime owners, plus the records whose inits a
// fixture wants modules_init() to run (in that order).
inline void lifetimes_use(ModuleList setup = {}) {
    ModuleTable table = {};
    table.setup = setup;
    table.lifetimes = client_module_table().lifetimes;
    modules_use(table);
}

// A new connection and its first map: every owner's state of both lifetimes
// back at its start.
inline void lifetimes_fresh() {
    modules_connection_start();
    modules_map_start();
}

// For a fixture of its own: a table of just the owners, freshly started.
inline void lifetimes_reset() {
    lifetimes_use();
    lifetimes_fresh();
}
