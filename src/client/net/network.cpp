// The client's connection to a game server and its course: connect, the
// per-frame update, disconnect (see network.h).
#include "net/network.h"

#include "core/loop.h"
#include "core/modules.h"
#include "net/handshake.h"
#include "net/maptransfer.h"
#include "net/record.h"
#include "shared/address.h"
#include "shared/log.h"
#include "shared/protocol/packets.h"
#include "shared/text.h"

#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

void (*network_on_server_disconnect)() = nullptr;

// The connection's own messages; the modules above register theirs.
static void network_register_handlers() {
    network_set_handler(PACKET_MAP_START, read_PacketMapStart);
    network_set_handler(PACKET_MAP_CHUNK, read_PacketMapChunk);
    network_set_handler(PACKET_CHALLENGE, read_PacketChallenge);
    network_set_handler(PACKET_VERSION_REQUEST, read_PacketVersionRequest);
    network_set_handler(PACKET_EXTENSION_INFO, read_PacketExtensionInfo);
}

static void notice(const char* text, float seconds) {
    if (network_events.notice) {
        network_events.notice(text, seconds);
    }
}

// The client's host: one peer, one channel, range-coder compression.
static ENetHost* host_create() {
    ENetHost* host = enet_host_create(nullptr, 1, 1, 0, 0);
    if (host && enet_host_compress_with_range_coder(host) != 0) {
        log_warn("Range-coder compression is not available");
    }
    return host;
}

bool network_init() {
    if (network_host) {
        return true; // set up already
    }
    if (enet_initialize() != 0) {
        log_error("Could not initialise ENet");
        return false;
    }
    network_host = host_create();
    if (!network_host) {
        log_error("Could not create the network host");
        return false;
    }
    network_register_handlers();
    return true;
}

// Per connection: not in the game yet, no traffic counted, no reason given.
static void network_connection_start() {
    network_connection = {};
    network_round = {};
}

// A new map: the game is left until the local player spawns on it.
static void network_map_start() {
    network_round = {};
}

static void network_module_init() {
    if (!network_init()) {
        log_error("network set-up failed, servers cannot be joined");
    }
}

const Module network_module = {.name = "network",
                               .init = network_module_init,
                               .connection_start = network_connection_start,
                               .map_start = network_map_start};

bool network_parse_address(const char* address, char host[NETWORK_HOST_MAX + 1], int* port) {
    Address parsed;
    AddressError error = address_read(address, &parsed);
    if (error != ADDRESS_OK) {
        // Typed or passed by another program: cut and without control characters.
        char shown[80];
        text_copy(shown, sizeof shown, address);
        for (char* c = shown; *c; c++) {
            *c = static_cast<unsigned char>(*c) < 32 || *c == 127 ? '?' : *c;
        }
        log_warn("Server address \"%s\" refused: %s", shown, address_error_text(error));
        return false;
    }
    text_copy(host, NETWORK_HOST_MAX + 1, parsed.host);
    *port = int(parsed.port);
    return true;
}

// Services the host until an event arrives or `wait_ms` have passed. ENet only
// resends its commands (the connect request among them) between service
// calls, and one long call sleeps on the socket for its whole timeout; short
// slices let a connect whose first datagram was lost (a server still starting)
// or a disconnect still be resent inside the wait.
static int service_waiting(ENetEvent* event, uint32_t wait_ms) {
    constexpr uint32_t SLICE_MS = 20;
    uint32_t start = enet_time_get();
    for (;;) {
        uint32_t waited = enet_time_get() - start;
        if (waited >= wait_ms) {
            return 0;
        }
        int result = enet_host_service(network_host, event, std::min(SLICE_MS, wait_ms - waited));
        if (result != 0) {
            return result;
        }
    }
}

bool network_attempt_begin(const char* host, int port, uint32_t version) {
    ENetAddress address = {};
    if (enet_address_set_host(&address, host) != 0) {
        log_error("Could not resolve %s", host);
        return false;
    }
    address.port = uint16_t(port);
    return network_attempt_begin_at(address, version);
}

bool network_attempt_begin_at(ENetAddress address, uint32_t version) {
    // Every attempt starts from a fresh socket. The host has one peer slot,
    // which a new attempt takes over, and a connecting peer checks no session:
    // a late packet of the attempt before (the refusing server's repeated
    // verify or disconnect) would end the new attempt on the spot.
    if (ENetHost* fresh = host_create()) {
        enet_host_destroy(network_host);
        network_host = fresh;
    } else {
        log_warn("Could not renew the network host; the attempt uses the old one");
    }
    network_peer = enet_host_connect(network_host, &address, 1, version);
    // Every module's per-connection state, this one's among them (core/modules.h).
    modules_connection_start();
    if (!network_peer) {
        log_error("No peer slot for the connection");
        return false;
    }
    return true;
}

float network_attempt_connected(uint32_t version) {
    network_connected = true;
    record_on_connect(uint8_t(version));
    network_stats_time = game_clock();
    return network_stats_time;
}

// One connection attempt with protocol version `version`.
static bool network_attempt(const char* host, int port, uint32_t version) {
    if (!network_attempt_begin(host, port, version)) {
        return false;
    }
    ENetEvent event = {};
    if (service_waiting(&event, NETWORK_CONNECT_WAIT_MS) <= 0 || event.type != ENET_EVENT_TYPE_CONNECT) {
        if (event.type == ENET_EVENT_TYPE_RECEIVE) {
            enet_packet_destroy(event.packet);
        }
        if (event.type == ENET_EVENT_TYPE_DISCONNECT && event.data != 0) {
            network_disconnect_code = event.data;
            notice(packet_disconnect_reason(event.data), 10.0f);
        } else {
            notice("No response", 3.0f);
        }
        enet_peer_reset(network_peer);
        network_peer = nullptr;
        return false;
    }
    float connected_at = network_attempt_connected(version);
    while (game_clock() - connected_at < NETWORK_SETTLE_SECONDS) {
        if (!network_update()) {
            enet_peer_reset(network_peer);
            network_peer = nullptr;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool network_retry_worthwhile(uint32_t disconnect_code) {
    return disconnect_code == 0 || disconnect_code == DISCONNECT_WRONG_PROTOCOL;
}

bool network_connect(const char* address) {
    char host[NETWORK_HOST_MAX + 1];
    int port;
    if (!network_parse_address(address, host, &port)) {
        return false;
    }
    log_info("Connecting to %s at port %i", host, port);
    if (!network_host) {
        log_error("No network host: cannot connect");
        return false;
    }
    if (network_connected) {
        network_disconnect();
    }
    if (network_attempt(host, port, PROTOCOL_VERSION_FIRST)) {
        return true;
    }
    if (!network_retry_worthwhile(network_disconnect_code)) {
        // "Server full", "Banned": the second version would only be refused
        // as "Wrong protocol" and hide the server's own reason.
        network_connected = false;
        return false;
    }
    log_info("Retrying %s at port %i with protocol %u", host, port, PROTOCOL_VERSION_SECOND);
    if (network_attempt(host, port, PROTOCOL_VERSION_SECOND)) {
        return true;
    }
    network_connected = false;
    return false;
}

bool network_connect_argument(const char* argument) {
    // Every written form is read as it stands: "-ulo://...", a desktop link's
    // "ulo://...", "host:port" and "host" (the scheme is looked for, never
    // assumed after a dropped character).
    if (!network_connect(argument)) {
        log_error("Error: Connection failed (use --help for instructions)");
        return false;
    }
    // Named as written from its scheme on, as the usage line writes it.
    const char* scheme = strstr(argument, "ulo://");
    log_info("Connection to %s successful", scheme ? scheme : argument);
    return true;
}

static void stats_shift() {
    float now = game_clock();
    if (now - network_stats_time < 1.0f) {
        return;
    }
    memmove(&network_stats[1], &network_stats[0], sizeof(network_stats[0]) * (NETWORK_STATS_SAMPLES - 1));
    network_stats[0].out = 0;
    network_stats[0].in = 0;
    network_stats[0].ping = network_peer ? int(network_peer->roundTripTime) : 0;
    network_stats_time = now;
}

bool network_update() {
    if (network_connected) {
        stats_shift();
        ENetEvent event;
        while (network_connected && enet_host_service(network_host, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
                network_disconnect_code = event.data;
                const char* reason = network_disconnect_reason[0] ? network_disconnect_reason
                                                                  : packet_disconnect_reason(event.data);
                notice(reason, 10.0f);
                log_error("server disconnected! reason: %s", reason);
                network_connected = false;
                network_in_game = false;
                record_on_disconnect();
                map_transfer_abort();
                if (network_on_server_disconnect) {
                    network_on_server_disconnect();
                }
                return false;
            }
            if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                network_stats[0].in += int(event.packet->dataLength);
                record_on_message(event.packet->data, event.packet->dataLength);
                network_dispatch(event.packet->data, event.packet->dataLength);
                enet_packet_destroy(event.packet);
            }
        }
        if (network_connected && network_events.update) {
            network_events.update();
        }
    }
    return true;
}

// A host whose peer is saying goodbye, serviced on a thread of its own until
// the server acknowledges or NETWORK_DISCONNECT_WAIT_MS pass, then destroyed:
// the frame never waits for a server that may be dead.
static std::mutex linger_lock;
static std::condition_variable linger_changed;
static int lingering = 0; // guarded by linger_lock

static void linger(ENetHost* host) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(NETWORK_DISCONNECT_WAIT_MS);
    ENetEvent event;
    while (std::chrono::steady_clock::now() < end) {
        int result = enet_host_service(host, &event, 10);
        if (result < 0 || (result > 0 && event.type == ENET_EVENT_TYPE_DISCONNECT)) {
            break;
        }
        if (result > 0 && event.type == ENET_EVENT_TYPE_RECEIVE) {
            enet_packet_destroy(event.packet);
        }
    }
    enet_host_destroy(host);
    std::lock_guard guard(linger_lock);
    lingering--;
    linger_changed.notify_all();
}

void network_disconnect() {
    if (!network_connected) {
        return;
    }
    enet_peer_disconnect(network_peer, 0);
    record_stop();
    network_connected = false;
    network_in_game = false;
    map_transfer_abort();
    network_peer = nullptr;
    ENetHost* fresh = host_create();
    if (!fresh) {
        // No second socket: the goodbye goes out once, unacknowledged.
        enet_host_flush(network_host);
        log_warn("Could not renew the network host; the server is left without waiting");
        return;
    }
    ENetHost* leaving = network_host;
    network_host = fresh;
    enet_host_flush(leaving);
    {
        std::lock_guard guard(linger_lock);
        lingering++;
    }
    std::thread(linger, leaving).detach();
}

bool network_disconnect_wait(double seconds) {
    std::unique_lock guard(linger_lock);
    return linger_changed.wait_for(guard, std::chrono::duration<double>(seconds),
                                   [] { return lingering == 0; });
}
