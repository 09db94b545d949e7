// The top layer of the local game server: the relay. It fills the link's
// hooks, so every message a client sends comes here. One gate checks each
// message's length; the greeting's answers go back to the join stages, the
// join request and everything a spawned player does to the rules, and what
// the others should see is relayed to them. It also sends the periodic
// world update (positions and orientations of everyone).
#pragma once

#include "server_link.h"

#include <cstddef>
#include <cstdint>

// The hooks the relay fills the link with.
ServerHooks server_relay_hooks();

// Starts the server (server_link_start with the relay's hooks) and adds the
// options' bots. Returns false after logging why.
bool server_start(Server* server, const ServerOptions& options);

// One message (id byte first) from the client in slot `id`: answers to the
// greeting, the join request, and once spawned everything a player does.
// Messages shorter than their layout are dropped.
void server_handle_message(Server* server, int id, const uint8_t* data, size_t length);
