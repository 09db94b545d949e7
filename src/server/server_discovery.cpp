// Discovery answers of the local server: "HELLO" gets "HI" on the game port,
// and "HELLOLAN" gets the JSON description of the server, from the game
// socket so that the client learns the address to connect to. The game port
// hears both through ENet's intercept hook; the other probe ports get sockets
// of their own, bound to the server's loopback address like the game port.
#include "server.h"

#include "shared/log.h"

#include <cstring>
#include <nlohmann/json.hpp>

static Server* intercept_server;

size_t server_lan_description(const Server* server, char* out, size_t room) {
    nlohmann::json description = {
        {"name", server->options.name},
        {"game_mode", server->options.mode == GAME_MODE_CTF ? "ctf" : "tc"},
        {"map", server->map.name},
        {"players_current", server_player_count(server)},
        {"players_max", server->options.max_players},
    };
    // Names come from the command line or a file name; replace anything that
    // is not valid text instead of failing.
    std::string text = description.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (text.size() >= room) {
        return 0;
    }
    memcpy(out, text.c_str(), text.size() + 1);
    return text.size();
}

// Answers one discovery datagram through the game socket. Returns whether it
// was one.
static bool answer(Server* server, const ENetAddress* from, const uint8_t* data, size_t length) {
    char reply[512];
    size_t reply_length = 0;
    if (length == 5 && memcmp(data, "HELLO", 5) == 0) {
        memcpy(reply, "HI", 2);
        reply_length = 2;
    } else if (length == 8 && memcmp(data, "HELLOLAN", 8) == 0) {
        reply_length = server_lan_description(server, reply, sizeof reply);
    } else {
        return false;
    }
    // Only loopback peers can reach a loopback-bound socket; the check keeps
    // it that way should the bind ever change.
    if ((ENET_NET_TO_HOST_32(from->host) >> 24) != 127) {
        log_warn("discovery datagram from outside loopback ignored");
        return true;
    }
    if (reply_length > 0) {
        ENetBuffer buffer;
        buffer.data = reply;
        buffer.dataLength = reply_length;
        enet_socket_send(server->host->socket, from, &buffer, 1);
    }
    return true;
}

static int ENET_CALLBACK intercept(ENetHost* host, ENetEvent*) {
    if (intercept_server == nullptr || intercept_server->host != host) {
        return 0;
    }
    return answer(intercept_server, &host->receivedAddress, host->receivedData, host->receivedDataLength) ? 1
                                                                                                          : 0;
}

void server_discovery_start(Server* server) {
    intercept_server = server;
    server->host->intercept = intercept;
    server->lan_socket_count = 0;
    const ServerOptions& o = server->options;
    for (uint32_t port = o.lan_first; port <= o.lan_last && server->lan_socket_count < 65; port++) {
        if (port == o.port) {
            continue; // the game socket answers there
        }
        ENetSocket socket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
        if (socket == ENET_SOCKET_NULL) {
            continue;
        }
        ENetAddress address{};
        enet_address_set_host_ip(&address, o.bind);
        address.port = static_cast<uint16_t>(port);
        if (enet_socket_bind(socket, &address) != 0) {
            log_info("LAN probe port %u is taken; not answering there", port);
            enet_socket_destroy(socket);
            continue;
        }
        enet_socket_set_option(socket, ENET_SOCKOPT_NONBLOCK, 1);
        server->lan_sockets[server->lan_socket_count++] = socket;
    }
    if (o.lan_first <= o.lan_last) {
        log_info("answering LAN probes on %d port%s of %u-%u", server->lan_socket_count,
                 server->lan_socket_count == 1 ? "" : "s", o.lan_first, o.lan_last);
    }
}

void server_discovery_poll(Server* server) {
    for (int i = 0; i < server->lan_socket_count; i++) {
        // A bounded number per poll, so a flood cannot stall the game loop.
        for (int n = 0; n < 16; n++) {
            uint8_t data[512];
            ENetBuffer buffer;
            buffer.data = data;
            buffer.dataLength = sizeof data;
            ENetAddress from{};
            int got = enet_socket_receive(server->lan_sockets[i], &from, &buffer, 1);
            if (got <= 0) {
                break;
            }
            answer(server, &from, data, static_cast<size_t>(got));
        }
    }
}

void server_discovery_stop(Server* server) {
    for (int i = 0; i < server->lan_socket_count; i++) {
        enet_socket_destroy(server->lan_sockets[i]);
    }
    server->lan_socket_count = 0;
    if (server->host != nullptr) {
        server->host->intercept = nullptr;
    }
    intercept_server = nullptr;
}
