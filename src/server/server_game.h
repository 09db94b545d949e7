// What the rules do to a player and the map whoever asks: spawns, team and
// weapon changes, the game state a joining client gets, and block edits
// applied to the server's map and relayed. The relay calls these for
// players' messages, the bots for their own actions, the test peer for its
// script.
#pragma once

#include "shared/protocol/packets.h"

#include <cstdint>

struct Server;

// Puts the player at its team's spawn point and tells everyone.
void server_spawn_player(Server* server, int id);

// A team or weapon change takes effect at the next spawn: the player plays
// on as he is until he dies (or while he waits for a spawn, which then
// brings it), and is told so. A spectator has no life to wait for and joins
// at once; a player who becomes a spectator leaves the fight at once.
void server_change_loadout(Server* server, int id, uint8_t team, uint8_t weapon);

// The game state a client gets when it has the map (fog, teams, mode
// objects), for the player in slot id.
void server_fill_state(const Server* server, int id, PacketStateDataFull* state);

// Applies a block edit or line to the server's map and relays it to every
// spawned player (the sender included: clients apply their own edits only
// when the server echoes them). A refused edit is logged with `source` and
// goes nowhere; when it comes from a player (`reporter` >= 0) the warning is
// written once per client. The colour is that of the editing player's slot.
bool server_apply_block_edit(Server* server, const PacketBlockEdit& edit, const char* source,
                             int reporter = -1);
bool server_apply_block_line(Server* server, const PacketBlockLine& line, const char* source,
                             int reporter = -1);
