// The link to the server that the parts of the connection share (see link.h).
#include "net/link.h"

#include "shared/log.h"
#include "shared/protocol/messages.h"

#include <enet/enet.h>

#include <cstring>

ENetHost* network_host = nullptr;
ENetPeer* network_peer = nullptr;
bool network_connected = false;
PacketHandler network_handlers[256] = {};
float network_stats_time = 0.0f;
NetworkConnection network_connection;
NetworkRound network_round;
// These references are aliases, not copies: assigning a fresh NetworkRound or NetworkConnection to
// the structs also resets what is read through them.
bool& network_in_game = network_round.in_game;
NetworkStatsSample (&network_stats)[NETWORK_STATS_SAMPLES] = network_connection.stats;
char (&network_disconnect_reason)[17] = network_connection.disconnect_reason;
uint32_t& network_disconnect_code = network_connection.disconnect_code;
NetworkEvents network_events = {};

// Byte 0 the id, then the payload. ENet copies it, so one buffer serves all sends.
static uint8_t network_send_buffer[1 + 65536];

void network_set_handler(uint8_t id, PacketHandler handler) {
    // Null skips the table lookup, so removing a handler works for any id.
    if (handler != nullptr && message_find(MESSAGE_TO_CLIENT, id) == nullptr) {
        log_error("No server message has id %i: its handler is not installed", id);
        return;
    }
    network_handlers[id] = handler;
}

void network_dispatch(const uint8_t* data, size_t length) {
    if (length == 0) {
        log_error("Empty packet dropped");
        return;
    }
    // An 8-bit id cannot exceed 255, so it indexes the 256-entry table without a range check.
    uint8_t id = data[0];
    PacketHandler handler = network_handlers[id];
    if (!handler) {
        log_error("Invalid packet id %i, length: %i", id, int(length - 1));
        return;
    }
    // Every installed handler has an entry (network_set_handler checks).
    int minimum = message_find(MESSAGE_TO_CLIENT, id)->min_length;
    // The minimum leaves out the id byte: with a minimum of 4, a packet of 4 bytes holds 3 of
    // payload and is dropped.
    if (int(length - 1) < minimum) {
        log_warn("Packet id %i dropped: %i bytes, needs at least %i", id, int(length - 1), minimum);
        return;
    }
    log_debug("Packet id %i", id);
    handler(data + 1, length - 1);
}

void network_send(uint8_t id, const void* payload, size_t length) {
    if (!network_connected || !network_peer) {
        return;
    }
    // One byte of the buffer is kept for the id, so a payload of 65536 bytes still fits and 65537
    // is refused.
    if (length > sizeof(network_send_buffer) - 1) {
        log_error("Message %i of %zu bytes is too long to send", id, length);
        return;
    }
    network_send_buffer[0] = id;
    // An empty message may come with a null payload, which memcpy must not be given.
    if (length) {
        memcpy(network_send_buffer + 1, payload, length);
    }
    network_stats[0].out += int(length + 1);
    ENetPacket* packet = enet_packet_create(network_send_buffer, length + 1, ENET_PACKET_FLAG_RELIABLE);
    if (!packet) {
        FATAL_ALLOC("network_send");
    }
    // ENet takes over the packet only when queueing succeeds; after a failure it still belongs to
    // this function and would leak if not destroyed.
    if (enet_peer_send(network_peer, 0, packet) != 0) {
        enet_packet_destroy(packet);
    }
}
