// A bound on what the server holds for each peer. Every packet sent to a
// peer is counted (its bytes) from the send until ENet frees it, that is
// until the peer acknowledged it or the peer was reset; a peer that reads
// slower than the game sends would otherwise make the server hold an ever
// longer queue for him. Past the bound the sender disconnects that peer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <enet/enet.h>

// Bytes a peer may have outstanding beyond the map being streamed to him.
constexpr size_t SERVER_QUEUE_ROOM = 2u << 20;
// Peers of one host counted at most (the host's slots and spares).
constexpr int SERVER_QUEUE_PEERS = 512;

struct ServerQueues {
    const ENetPeer* first; // the host's peer array
    size_t bytes[SERVER_QUEUE_PEERS];
};

// Starts counting for a host's peers.
void server_queues_start(ServerQueues* queues, const ENetHost* host);

// A reliable packet of `length` bytes (id first, then the payload) counted
// against `peer`; send it with enet_peer_send (or destroy it on failure,
// which uncounts it). Returns nullptr only when ENet cannot allocate.
ENetPacket* server_queue_packet(ServerQueues* queues, const ENetPeer* peer, uint8_t id, const void* payload,
                                size_t length);

// The bytes outstanding for a peer.
size_t server_queue_bytes(const ServerQueues* queues, const ENetPeer* peer);

// Whether a peer's outstanding bytes passed the bound, given the size of the
// map stream (which is queued whole at each map start).
bool server_queue_over(const ServerQueues* queues, const ENetPeer* peer, size_t map_bytes);
