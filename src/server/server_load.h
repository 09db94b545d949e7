// The load mode: simulated players that connect to this server over real
// ENet on loopback, join a team, and then move, chat and dig until their
// time is up. They run on a thread of their own with their own ENet host.
#pragma once

#include "server_options.h"

// Starts `count` simulated players against the server at bind:port for
// `duration` seconds. Returns false when their host cannot be created.
bool server_load_start(const ServerOptions& options);
// Whether the run is over (all disconnected and the thread ended).
bool server_load_done();
// Waits for the thread (after asking it to finish early, if still running).
void server_load_stop();
