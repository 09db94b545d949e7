// The LAN responder's port. A client's discovery probes every port of the
// LAN range; each server answers on one of them, the first that is free, so
// that up to as many servers as the range has ports share one machine and are
// all found, each answering a probe burst once.
#pragma once

#include <cstdint>
#include <enet/enet.h>

// Binds a datagram socket to the first free port of [first, last] on the
// address `bind` and stores it in *out (ENET_SOCKET_NULL when none). When the
// game port lies in the range the game socket answers there already: no
// other port is taken and the game port is returned. Returns the port
// answered on, 0 for none (every port taken, or first > last).
uint16_t server_lan_port_bind(const char* bind, uint16_t game_port, uint16_t first, uint16_t last,
                              ENetSocket* out);
