// Discovery end to end on one machine: a master list from a real HTTP server
// process names the project's own local game server, which the ping thread
// then times and the LAN probe finds, all on loopback.
#include "discovery/discovery.h"
#include "discovery/ping.h"
#include "test_http_peer.h"

#include <arpa/inet.h>
#include <functional>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>

namespace {

// Binding to port 0 (the zeroed sin_port) makes the kernel pick an unused loopback port, which
// getsockname then reads back. The socket is closed before returning, so that the server process
// can bind the number itself.
int free_udp_port() {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

// Asks the server for "HI" until it answers (it needs a moment to start).
bool server_answers(int port) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    // The 100 ms receive timeout paces the retries: 100 attempts give the server at most about 10
    // seconds to come up.
    timeval wait = {0, 100000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    bool answered = false;
    for (int attempt = 0; attempt < 100 && !answered; attempt++) {
        sendto(fd, "HELLO", 5, 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
        char reply[16];
        // A timeout makes recv return -1, which fails the length check, so the next pass sends
        // HELLO again. Only a reply of exactly two bytes, "HI", counts.
        answered = recv(fd, reply, sizeof reply, 0) == 2 && memcmp(reply, "HI", 2) == 0;
    }
    close(fd);
    return answered;
}

// Ends the spawned server on every way out of the test, including the early return of a failed
// ASSERT. The pid > 0 check matters because kill with -1 would signal every process the user may
// signal. waitpid then reaps the child so no zombie stays behind.
struct ServerProcess {
    pid_t pid = -1;
    ~ServerProcess() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

} // namespace

TEST(DiscoveryWithLocalServer, ListedServerIsPingedAndFoundOnTheLan) {
    int game_port = free_udp_port();
    int probe_port = free_udp_port();
    // The first socket is already closed when the second port is asked for, so the kernel could
    // hand out the same number twice. The identifier check near the end needs two distinct numbers
    // to tell the game port from the probe port.
    ASSERT_NE(game_port, probe_port);

    ServerProcess server;
    std::string binary = std::string(QB_RUN_DIR) + "/quarrybound-server";
    std::string port_text = std::to_string(game_port);
    std::string lan_ports = std::to_string(probe_port) + "-" + std::to_string(probe_port);
    const char* argv[] = {binary.c_str(), "--port",      port_text.c_str(), "--map",         "flat", "--name",
                          "Local Test",   "--lan-ports", lan_ports.c_str(), "--max-seconds", "60",   nullptr};
    // posix_spawn returns an error number rather than setting errno, so 0 is the success value. It
    // writes the pid straight into the guard, which owns the process from here on.
    ASSERT_EQ(posix_spawn(&server.pid, binary.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ),
              0);
    ASSERT_TRUE(server_answers(game_port)) << "the local server did not come up";

    HttpPeer peer;
    peer.start();
    ASSERT_NE(peer.port, 0);
    std::string identifier = "ulo://127.0.0.1:" + port_text;
    peer.serve("/serverlist.json", "[{\"name\":\"Listed\",\"players_current\":0,\"players_max\":32,"
                                   "\"identifier\":\"" +
                                       identifier + "\",\"country\":\"DE\"}]");
    peer.serve("/qb/version/", "v0.1.5");
    peer.serve("/qb/news/", "[]");

    enet_initialize();
    // Loading comes before the assignments below, which overwrite the hosts and the LAN range. All
    // of it is in place before discovery_start, so requests go to the local peer and the probe
    // covers one port.
    discovery_settings_load(nullptr);
    snprintf(discovery_settings.master_host, sizeof discovery_settings.master_host, "%s",
             peer.host().c_str());
    snprintf(discovery_settings.update_host, sizeof discovery_settings.update_host, "%s",
             peer.host().c_str());
    discovery_settings.lan_port_first = probe_port;
    discovery_settings.lan_port_last = probe_port;
    ping_init();

    discovery_start();
    auto start = std::chrono::steady_clock::now();
    bool listed_pinged = false;
    bool lan_found = false;
    // The browser's frames: poll every 5 ms until both results are in (bounded).
    while (!(listed_pinged && lan_found) &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        discovery_poll();
        std::lock_guard<std::mutex> guard(server_list_lock);
        for (int i = 0; i < server_count; i++) {
            const ServerEntry& e = server_list[i];
            listed_pinged |= identifier == e.identifier && e.ping >= 0;
            lan_found |= strcmp(e.country, "LAN") == 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(listed_pinged);
    ASSERT_TRUE(lan_found);
    EXPECT_FALSE(version_outdated);

    {
        std::lock_guard<std::mutex> guard(server_list_lock);
        // Stops the test before either row is read if the count is off. The LAN row is expected
        // ahead of the listed one.
        ASSERT_EQ(server_count, 2);
        const ServerEntry& lan = server_list[0];
        EXPECT_STREQ(lan.country, "LAN");
        EXPECT_STREQ(lan.name, "Local Test");
        EXPECT_STREQ(lan.game_mode, "ctf");
        EXPECT_EQ(lan.players_max, 32);
        // The answer comes from the game socket: the row joins the game port.
        EXPECT_EQ(std::string(lan.identifier), "ulo://16777343:" + port_text);
        EXPECT_STREQ(server_list[1].name, "Listed");
        EXPECT_LT(server_list[1].ping, 500);
    }

    ping_stop();
    auto stopping = std::chrono::steady_clock::now();
    // The threads get LAN_WINDOW + 3 seconds to finish before discovery_shutdown. The check after
    // the loop is an EXPECT, so shutdown still runs if the wait times out.
    while (discovery_threads_running > 0 &&
           std::chrono::steady_clock::now() - stopping < std::chrono::duration<double>(LAN_WINDOW + 3)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(discovery_threads_running, 0);
    discovery_shutdown();
}
