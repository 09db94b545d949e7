// The per-peer byte count rides on ENet's packet free callback: the packet
// carries a pointer to its peer's counter, and the callback takes its bytes
// off again whenever ENet lets go of it.
#include "server_queue.h"

#include "shared/log.h"

#include <cstring>

// Keeps a running byte total for each peer: building a packet adds its length to the peer's slot,
// and ENet's free callback takes it off again. The callback knows the slot only by the pointer in
// userData, so the ServerQueues record must stay in place while its packets live.
static void ENET_CALLBACK uncount(ENetPacket* packet) {
    size_t* counter = static_cast<size_t*>(packet->userData);
    // The subtraction stops at 0 because the counter is unsigned and would wrap.
    if (counter != nullptr) {
        *counter -= packet->dataLength <= *counter ? packet->dataLength : *counter;
    }
}

void server_queues_start(ServerQueues* queues, const ENetHost* host) {
    memset(queues, 0, sizeof *queues);
    queues->first = host ? host->peers : nullptr;
}

static size_t* counter_of(ServerQueues* queues, const ENetPeer* peer) {
    if (queues->first == nullptr || peer < queues->first || peer - queues->first >= SERVER_QUEUE_PEERS) {
        return nullptr;
    }
    return &queues->bytes[peer - queues->first];
}

ENetPacket* server_queue_packet(ServerQueues* queues, const ENetPeer* peer, uint8_t id, const void* payload,
                                size_t length) {
    ENetPacket* packet = enet_packet_create(nullptr, length + 1, ENET_PACKET_FLAG_RELIABLE);
    if (packet == nullptr) {
        return nullptr;
    }
    packet->data[0] = id;
    if (length > 0) {
        memcpy(packet->data + 1, payload, length);
    }
    size_t* counter = counter_of(queues, peer);
    // A peer outside the counted range still gets his packet, only without a counter, and reads as
    // 0 bytes.
    if (counter != nullptr) {
        *counter += packet->dataLength;
        packet->userData = counter;
        packet->freeCallback = uncount;
    }
    return packet;
}

size_t server_queue_bytes(const ServerQueues* queues, const ENetPeer* peer) {
    return counter_of(const_cast<ServerQueues*>(queues), peer)
               ? *counter_of(const_cast<ServerQueues*>(queues), peer)
               : 0;
}

// With a 3 MiB map the bound is 5 MiB; exactly 5 MiB is not yet over.
bool server_queue_over(const ServerQueues* queues, const ENetPeer* peer, size_t map_bytes) {
    return server_queue_bytes(queues, peer) > SERVER_QUEUE_ROOM + map_bytes;
}
