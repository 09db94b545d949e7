// The stepwise connect: an attempt per protocol version, each waiting for the
// server's answer and then settling, one non-blocking service per step.
#include "net/connect.h"

#include "core/loop.h"
#include "core/modules.h"
#include "net/maptransfer.h"
#include "net/network.h"
#include "shared/log.h"
#include "shared/protocol/packets.h"
#include "shared/text.h"

#include <enet/enet.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

int (*connect_resolver)(const char* host, ENetAddress* out) = [](const char* host, ENetAddress* out) {
    return enet_address_set_host(out, host);
};

namespace {

enum Phase { PHASE_IDLE, PHASE_RESOLVING, PHASE_WAITING, PHASE_SETTLING };

// A host name being looked up on a thread of its own: the lookup may take
// seconds (or a dead name server's time-out), which the frame must not wait
// for. The thread and the attempt share the record; a cancelled attempt just
// lets go of it, and the thread's end frees it.
struct Resolution {
    std::atomic<bool> done{false};
    bool ok = false;
    ENetAddress address = {};
};

struct Attempt {
    Phase phase;
    int version_index; // 0: PROTOCOL_VERSION_FIRST, 1: PROTOCOL_VERSION_SECOND
    char host[NETWORK_HOST_MAX + 1];
    int port;
    char target[NETWORK_HOST_MAX + 8];
    uint32_t wait_start; // enet_time_get() milliseconds
    float settle_start;  // game_clock() seconds
    void (*saved_disconnect_hook)();
    bool refused; // the server ended the connection while settling
    ENetAddress address;
    std::shared_ptr<Resolution> resolution; // while resolving
};

Attempt attempt = {};

// While settling, a disconnect belongs to the attempt, not to the screens.
void on_refused() {
    attempt.refused = true;
}

void hook_disconnect() {
    attempt.saved_disconnect_hook = network_on_server_disconnect;
    attempt.refused = false;
    network_on_server_disconnect = on_refused;
}

void restore_disconnect() {
    if (network_on_server_disconnect == on_refused) {
        network_on_server_disconnect = attempt.saved_disconnect_hook;
    }
}

void drop_peer() {
    if (network_peer) {
        enet_peer_reset(network_peer);
        network_peer = nullptr;
    }
}

uint32_t protocol_version(int index) {
    return index == 0 ? PROTOCOL_VERSION_FIRST : PROTOCOL_VERSION_SECOND;
}

bool start_attempt() {
    if (!network_attempt_begin_at(attempt.address, protocol_version(attempt.version_index))) {
        return false;
    }
    attempt.phase = PHASE_WAITING;
    attempt.wait_start = enet_time_get();
    return true;
}

// The current version failed: try the next one or give up. Only a first
// version that got no answer or was refused for its version is worth the
// second; the server's other reasons stand in the notice as they came.
int next_version() {
    restore_disconnect();
    drop_peer();
    network_connected = false;
    network_in_game = false;
    if (attempt.version_index == 0 && !network_retry_worthwhile(network_disconnect_code)) {
        attempt.phase = PHASE_IDLE;
        log_info("%s refused the connection: %s", attempt.target,
                 packet_disconnect_reason(network_disconnect_code));
        return CONNECT_FAILED;
    }
    while (attempt.version_index == 0) {
        attempt.version_index = 1;
        log_info("Retrying %s at port %i with protocol %u", attempt.host, attempt.port,
                 protocol_version(attempt.version_index));
        if (start_attempt()) {
            return CONNECT_PENDING;
        }
    }
    attempt.phase = PHASE_IDLE;
    return CONNECT_FAILED;
}

int step_waiting() {
    ENetEvent event = {};
    int result = enet_host_service(network_host, &event, 0);
    if (result > 0 && event.type == ENET_EVENT_TYPE_CONNECT) {
        attempt.settle_start = network_attempt_connected(protocol_version(attempt.version_index));
        attempt.phase = PHASE_SETTLING;
        hook_disconnect();
        return CONNECT_PENDING;
    }
    bool timed_out = enet_time_get() - attempt.wait_start >= NETWORK_CONNECT_WAIT_MS;
    if (result == 0 && !timed_out) {
        return CONNECT_PENDING;
    }
    // No answer in time, or anything but the answer: this version failed.
    if (result > 0 && event.type == ENET_EVENT_TYPE_RECEIVE) {
        enet_packet_destroy(event.packet);
    }
    bool refused = result > 0 && event.type == ENET_EVENT_TYPE_DISCONNECT && event.data != 0;
    if (refused) {
        network_disconnect_code = event.data;
    }
    if (network_events.notice) {
        network_events.notice(refused ? packet_disconnect_reason(event.data) : "No response",
                              refused ? 10.0f : 3.0f);
    }
    return next_version();
}

int step_resolving() {
    if (!attempt.resolution->done.load(std::memory_order_acquire)) {
        return CONNECT_PENDING;
    }
    std::shared_ptr<Resolution> done = std::move(attempt.resolution);
    if (!done->ok) {
        attempt.phase = PHASE_IDLE;
        log_error("Could not resolve %s", attempt.host);
        if (network_events.notice) {
            network_events.notice("Unknown host", 5.0f);
        }
        return CONNECT_FAILED;
    }
    attempt.address = done->address;
    attempt.address.port = uint16_t(attempt.port);
    if (!start_attempt()) {
        return next_version();
    }
    return CONNECT_PENDING;
}

int step_settling() {
    if (!attempt.refused && network_connected) {
        network_update();
    }
    if (attempt.refused || !network_connected) {
        return next_version();
    }
    if (game_clock() - attempt.settle_start < NETWORK_SETTLE_SECONDS) {
        return CONNECT_PENDING;
    }
    restore_disconnect();
    attempt.phase = PHASE_IDLE;
    log_info("Connection to %s successful", attempt.target);
    return CONNECT_DONE;
}

} // namespace

bool connect_begin(const char* address) {
    connect_cancel();
    char host[NETWORK_HOST_MAX + 1];
    int port;
    if (!network_parse_address(address, host, &port)) {
        log_warn("Not a server address: %.64s", address);
        return false;
    }
    if (!network_host) {
        log_error("No network host: cannot connect");
        return false;
    }
    if (network_connected) {
        network_disconnect();
    }
    text_copy(attempt.host, sizeof attempt.host, host);
    attempt.port = port;
    snprintf(attempt.target, sizeof attempt.target, "%s:%i", host, port);
    attempt.version_index = 0;
    log_info("Connecting to %s at port %i", host, port);
    attempt.address = {};
    attempt.address.port = uint16_t(port);
    if (enet_address_set_host_ip(&attempt.address, host) != 0) {
        // A name, not a number: looked up off the main thread.
        auto resolution = std::make_shared<Resolution>();
        attempt.resolution = resolution;
        attempt.phase = PHASE_RESOLVING;
        std::string name = host;
        int (*resolve)(const char*, ENetAddress*) = connect_resolver;
        std::thread([resolution, name, resolve] {
            resolution->ok = resolve(name.c_str(), &resolution->address) == 0;
            resolution->done.store(true, std::memory_order_release);
        }).detach();
        return true;
    }
    attempt.address.port = uint16_t(port);
    if (!start_attempt() && next_version() == CONNECT_FAILED) {
        return false;
    }
    return true;
}

int connect_step() {
    switch (attempt.phase) {
    case PHASE_RESOLVING:
        return step_resolving();
    case PHASE_WAITING:
        return step_waiting();
    case PHASE_SETTLING:
        return step_settling();
    default:
        return CONNECT_IDLE;
    }
}

void connect_cancel() {
    if (attempt.phase == PHASE_IDLE) {
        return;
    }
    attempt.resolution.reset(); // a lookup still running ends on its own
    restore_disconnect();
    if (network_peer) {
        // Tells the server at once and forgets the peer: no wait in the frame.
        enet_peer_disconnect_now(network_peer, 0);
        enet_host_flush(network_host);
        network_peer = nullptr;
    }
    if (network_connected) {
        map_transfer_abort();
    }
    network_connected = false;
    network_in_game = false;
    attempt.phase = PHASE_IDLE;
    log_info("Connecting to %s cancelled", attempt.target);
}

bool connect_pending() {
    return attempt.phase != PHASE_IDLE;
}

bool connect_resolving() {
    return attempt.phase == PHASE_RESOLVING;
}

const char* connect_target() {
    return attempt.target;
}
