// The LAN responder's port (each server on one machine takes the first free
// port of the probe range, so ten servers are all found and an eleventh is
// told it is not) and the count of what each peer has not acknowledged.
#include "server_lanport.h"
#include "server_queue.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

struct Sockets {
    std::vector<ENetSocket> open;
    ~Sockets() {
        for (ENetSocket s : open) {
            enet_socket_destroy(s);
        }
    }
};

TEST(ServerLanPort, OneToElevenServersTakeTheFirstFreePorts) {
    ASSERT_EQ(enet_initialize(), 0);
    // A range of ten of its own, so that tests running at once do not meet.
    std::random_device seed;
    const uint16_t first = static_cast<uint16_t>(41000 + seed() % 2000 * 10);
    const uint16_t last = first + 9;
    const uint16_t game_port_outside = first - 1;
    Sockets sockets;
    for (int server = 0; server < 11; server++) {
        SCOPED_TRACE(server);
        ENetSocket socket;
        uint16_t port = server_lan_port_bind("127.0.0.1", game_port_outside, first, last, &socket);
        if (server < 10) {
            EXPECT_EQ(port, first + server);
            ASSERT_NE(socket, ENET_SOCKET_NULL);
            sockets.open.push_back(socket);
        } else {
            EXPECT_EQ(port, 0);
            EXPECT_EQ(socket, ENET_SOCKET_NULL);
        }
    }
    // A server whose game port is in the range answers there and takes
    // nothing more, even with every other port taken.
    ENetSocket socket;
    EXPECT_EQ(server_lan_port_bind("127.0.0.1", first + 4, first, last, &socket), first + 4);
    EXPECT_EQ(socket, ENET_SOCKET_NULL);
    EXPECT_EQ(server_lan_port_bind("127.0.0.1", first, last, first, &socket), 0); // an empty range
    enet_deinitialize();
}

TEST(ServerLanPort, APortFreedByAServerGoesToTheNext) {
    ASSERT_EQ(enet_initialize(), 0);
    std::random_device seed;
    const uint16_t first = static_cast<uint16_t>(21000 + seed() % 2000 * 10);
    ENetSocket a, b, c;
    ASSERT_EQ(server_lan_port_bind("127.0.0.1", 1, first, first + 2, &a), first);
    ASSERT_EQ(server_lan_port_bind("127.0.0.1", 1, first, first + 2, &b), first + 1);
    enet_socket_destroy(a);
    EXPECT_EQ(server_lan_port_bind("127.0.0.1", 1, first, first + 2, &c), first);
    enet_socket_destroy(b);
    enet_socket_destroy(c);
    enet_deinitialize();
}

} // namespace

// The per-peer queue count over a real loopback connection: a reader that
// does not acknowledge makes the server hold every byte, which the count
// sees, and the count falls back once he reads.
TEST(ServerQueue, CountsWhatAPeerHasNotAcknowledged) {
    ASSERT_EQ(enet_initialize(), 0);
    ENetAddress address{};
    enet_address_set_host_ip(&address, "127.0.0.1");
    ENetHost* server = enet_host_create(&address, 2, 1, 0, 0);
    ASSERT_NE(server, nullptr);
    ENetAddress bound{};
    enet_socket_get_address(server->socket, &bound);
    ENetHost* client = enet_host_create(nullptr, 1, 1, 0, 0);
    ASSERT_NE(client, nullptr);
    ENetPeer* to_server = enet_host_connect(client, &bound, 1, 0);
    ENetPeer* peer = nullptr;
    ENetEvent event;
    for (int i = 0; i < 200 && peer == nullptr; i++) {
        enet_host_service(client, &event, 5);
        if (enet_host_service(server, &event, 5) > 0 && event.type == ENET_EVENT_TYPE_CONNECT) {
            peer = event.peer;
        }
    }
    ASSERT_NE(peer, nullptr);
    static ServerQueues queues;
    server_queues_start(&queues, server);
    std::vector<uint8_t> payload(10000, 7);
    for (int i = 0; i < 300; i++) {
        ENetPacket* packet = server_queue_packet(&queues, peer, 1, payload.data(), payload.size());
        ASSERT_EQ(enet_peer_send(peer, 0, packet), 0);
    }
    for (int i = 0; i < 20; i++) {
        enet_host_service(server, &event, 1); // out they go; the client reads nothing
    }
    EXPECT_EQ(server_queue_bytes(&queues, peer), 300u * 10001u);
    EXPECT_TRUE(server_queue_over(&queues, peer, 0));
    EXPECT_FALSE(server_queue_over(&queues, peer, 2u << 20)); // a map stream is allowed for
    // The client reads and acknowledges everything.
    int received = 0;
    for (int i = 0; i < 3000 && server_queue_bytes(&queues, peer) > 0; i++) {
        while (enet_host_service(client, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                received++;
                enet_packet_destroy(event.packet);
            }
        }
        enet_host_service(server, &event, 1);
    }
    EXPECT_EQ(received, 300);
    EXPECT_EQ(server_queue_bytes(&queues, peer), 0u);
    // A reset peer's queue is let go of and uncounted at once.
    ENetPacket* packet = server_queue_packet(&queues, peer, 1, payload.data(), payload.size());
    ASSERT_EQ(enet_peer_send(peer, 0, packet), 0);
    EXPECT_GT(server_queue_bytes(&queues, peer), 0u);
    enet_peer_reset(peer);
    EXPECT_EQ(server_queue_bytes(&queues, peer), 0u);
    (void)to_server;
    enet_host_destroy(client);
    enet_host_destroy(server);
    enet_deinitialize();
}
