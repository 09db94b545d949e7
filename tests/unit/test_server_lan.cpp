// The LAN responder's port: each server on one machine takes the first free
// port of the probe range, so ten servers are all found and an eleventh is
// told it is not.
#include "server_lanport.h"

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
