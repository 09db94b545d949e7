// What a hosted game adds on top of the referee, in the relay's layer:
// administration from the chat and the console, the flood limits, distinct
// names and the greeting on joining, and the map rotation with the round's
// end. The relay calls in at a few points (a join, each message of a spawned
// player, each step) and the rules through the round_won hook; the state is
// in the Server record (server_hosting_state.h), where the link reads the
// ban list at each connection.
#pragma once

#include "server_hosting_state.h"

#include <cstddef>
#include <cstdint>
#include <enet/enet.h>

struct Server;

// Loads the ban list, starts the rotation and (with `console_fd` >= 0) the
// console. `maps_folder` is where rotation entries without a folder are
// looked up. Returns false when the ban list exists and cannot be read.
bool server_hosting_start(Server* server, const char* maps_folder, int console_fd);

// The player in slot `id` joins: his name is made distinct from the others'
// (before his spawn is announced).
void server_hosting_name(Server* server, int id);
// ... and is spawned: he gets the greeting.
void server_hosting_joined(Server* server, int id);

// One message of a spawned player, before the relay acts on it. Returns
// false when it is consumed here: dropped by the flood limits (the sender
// may be kicked), or a chat line that is a command.
bool server_hosting_message(Server* server, int id, uint8_t type, const uint8_t* payload, size_t length);

// Whether a message (id byte first) is a chat line with a login, whose text
// must not reach any log.
bool server_hosting_is_login(const uint8_t* data, size_t length);

// Runs a command line for the player `id` (-1: the console). Replies go to
// the one who asked.
void server_hosting_command(Server* server, int id, const char* line);

// Once per step: the console's lines, and a map change that is due.
void server_hosting_tick(Server* server, double now);

// A team won the round (0 or 1): the winner is announced and the next map of
// the rotation starts after the intermission (the rules' round_won hook).
void server_hosting_round_won(Server* server, int team);

// Sends one system line to one player (-1: the console, which logs it).
void server_hosting_tell(Server* server, int id, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// ... and to everyone who has the map.
void server_hosting_announce(Server* server, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Moves every client to the rotation's entry `index`: the map is loaded and
// prepared once, then each client gets a new map start (and downloads the
// map or takes it from his cache). False when the map cannot be loaded (the
// game goes on on the old one).
bool server_hosting_change_map(Server* server, int index);
