// Discovery answers of the local server (see server_discovery.cpp).
#pragma once

#include <cstddef>

struct Server;

// Answers "HELLO" and "HELLOLAN" datagrams on the game socket (ENet's
// intercept hook) and on the probe sockets.
void server_discovery_start(Server* server);
void server_discovery_poll(Server* server);
void server_discovery_stop(Server* server);
// The LAN description: a JSON object with name, game_mode, map,
// players_current and players_max. Returns its length.
size_t server_lan_description(const Server* server, char* out, size_t room);
