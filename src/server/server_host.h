// The ENet host's life on top of the link's core: start, step and stop.
#pragma once

#include "server_link.h"

#include <cstdint>

// Binds the host (and the LAN probe sockets) and loads the map, with the
// hooks of the layers above. Returns false after logging why.
bool server_link_start(Server* server, const ServerOptions& options, const ServerHooks& hooks);
// One pass of the main loop: services ENet for up to `wait_ms` (every
// message to the message hook), runs the join stages' timeouts, the tick
// hook and the discovery answers.
void server_step(Server* server, uint32_t wait_ms);
// Disconnects every peer with the shutdown reason, flushes and frees.
void server_stop(Server* server);
// Disconnects every client with this reason code (after what is queued for
// it has gone out).
void server_disconnect_all(Server* server, uint32_t reason);
