// Discovery answers of the local server: "HELLO" gets "HI" on the game port,
// and "HELLOLAN" gets the JSON description of the server, from the game
// socket so that the client learns the address to connect to. The game port
// hears both through ENet's intercept hook; of the LAN probe ports the server
// takes the first free one (server_lanport.h), bound to the address the game
// port is bound to.
#include "server_discovery.h"
#include "server_lanport.h"
#include "server_link.h"

#include "shared/log.h"

#include <cstring>
#include <nlohmann/json.hpp>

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
    // A probe is answered once; a flood of them (a reply is far larger than a
    // probe, and a forged sender would receive it) gets a bounded number of
    // replies a second.
    double now = server_now(server);
    if (now - server->discovery_window > 1.0) {
        server->discovery_window = now;
        server->discovery_replies = 0;
    }
    if (server->discovery_replies >= SERVER_DISCOVERY_REPLIES_PER_SECOND) {
        return true;
    }
    server->discovery_replies++;
    if (reply_length > 0) {
        ENetBuffer buffer;
        buffer.data = reply;
        buffer.dataLength = reply_length;
        enet_socket_send(server->host->socket, from, &buffer, 1);
    }
    return true;
}

static int ENET_CALLBACK intercept(ENetHost* host, ENetEvent*) {
    Server* server = server_of_host(host);
    if (server == nullptr) {
        return 0;
    }
    return answer(server, &host->receivedAddress, host->receivedData, host->receivedDataLength) ? 1 : 0;
}

void server_discovery_start(Server* server) {
    server->host->intercept = intercept;
    server->lan_socket_count = 0;
    server->discovery_window = 0;
    server->discovery_replies = 0;
    const ServerOptions& o = server->options;
    if (o.lan_first > o.lan_last) {
        return;
    }
    ENetSocket socket = ENET_SOCKET_NULL;
    uint16_t port = server_lan_port_bind(o.bind, o.port, o.lan_first, o.lan_last, &socket);
    if (socket != ENET_SOCKET_NULL) {
        server->lan_sockets[server->lan_socket_count++] = socket;
    }
    if (port == 0) {
        log_warn("every LAN probe port of %u-%u is taken: this server is not found by the LAN search",
                 o.lan_first, o.lan_last);
    } else {
        log_info("answering LAN probes on port %u (of %u-%u)", port, o.lan_first, o.lan_last);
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
}
