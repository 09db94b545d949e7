// The LAN responder's port choice.
#include "server_lanport.h"

// When the game port is in the range, `*out` stays ENET_SOCKET_NULL although the result is not 0,
// so the caller must not take a nonzero result as proof of a new socket.
uint16_t server_lan_port_bind(const char* bind, uint16_t game_port, uint16_t first, uint16_t last,
                              ENetSocket* out) {
    *out = ENET_SOCKET_NULL;
    if (first > last) {
        return 0;
    }
    if (game_port >= first && game_port <= last) {
        return game_port;
    }
    ENetAddress address{};
    if (enet_address_set_host_ip(&address, bind) != 0) {
        return 0;
    }
    // Wider than a port, so that the loop ends when `last` is 65535; a 16-bit counter would wrap
    // to 0.
    for (uint32_t port = first; port <= last; port++) {
        ENetSocket socket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
        if (socket == ENET_SOCKET_NULL) {
            return 0;
        }
        address.port = static_cast<uint16_t>(port);
        if (enet_socket_bind(socket, &address) == 0) {
            enet_socket_set_option(socket, ENET_SOCKOPT_NONBLOCK, 1);
            *out = socket;
            return static_cast<uint16_t>(port);
        }
        enet_socket_destroy(socket);
    }
    return 0;
}
