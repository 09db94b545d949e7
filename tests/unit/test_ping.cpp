// The ping and LAN threads against real UDP peers on loopback: who answers
// when, what the rows show afterwards, what is logged, and the stop jobs.
#include "discovery/discovery.h"
#include "discovery/ping.h"
#include "test_http_peer.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace {

// The probe the browser posts: the one the deployment settings give.
LanProbe settings_probe() {
    // Reads the settings at the moment of the call, so a test has to set the LAN ports before
    // calling this.
    LanProbe lan;
    discovery_lan_probe(&lan);
    return lan;
}

// A UDP peer on 127.0.0.1 that counts the datagrams it gets and answers the
// n-th one (0: never) with `reply`; answers every probe when n < 0.
struct UdpPeer {
    int fd = -1;
    int port = 0;
    int answer_on = 0;
    // All of them are sent, in order, for each probe that gets an answer.
    std::vector<std::string> replies;
    // Atomic because the peer's thread counts while the test thread reads; `done` goes the other
    // way, from the destructor to the thread.
    std::atomic<int> received{0};
    std::atomic<bool> done{false};
    std::thread thread;

    // With port 0 the system picks a free port, and getsockname then reads back which one. On a
    // failed bind the socket is closed and fd returns to -1, so the same object can be opened
    // again.
    bool open(int wanted_port) {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(wanted_port));
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            fd = -1;
            return false;
        }
        socklen_t size = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
        // The 50 ms receive timeout lets the loop in run() look at `done` regularly; a recvfrom
        // that blocked for good would hang the join in the destructor.
        timeval wait = {0, 50000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        return true;
    }

    // Meant for a peer whose thread has not been started, as when a neighbouring port turns out to
    // be taken. Doing nothing on a closed peer makes it fine to call after a failed open.
    void close_socket() {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }

    // Set `answer_on` and `replies` before this call, since the thread reads them without a lock.
    // `expected` is kept as a pointer and must outlive the thread, which string literals do.
    void run(const char* expected) {
        thread = std::thread([this, expected] {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!done && std::chrono::steady_clock::now() < deadline) {
                char data[600];
                sockaddr_in from = {};
                socklen_t size = sizeof from;
                ssize_t n = recvfrom(fd, data, sizeof data, 0, reinterpret_cast<sockaddr*>(&from), &size);
                // Timeouts and datagrams that differ from the expected probe in any byte or in
                // length are skipped without being counted, so `received` means exact probes only.
                if (n <= 0 || std::string(data, static_cast<size_t>(n)) != expected) {
                    continue;
                }
                int count = ++received;
                if (answer_on < 0 || count == answer_on) {
                    for (const std::string& reply : replies) {
                        sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), size);
                    }
                }
            }
        });
    }

    ~UdpPeer() {
        // The order matters: the flag ends the loop, the join waits for it, and only then is the
        // socket closed. Closing first would leave the thread reading a descriptor that may
        // already belong to another socket.
        done = true;
        if (thread.joinable()) {
            thread.join();
        }
        if (fd >= 0) {
            close(fd);
        }
    }
};

std::string identifier_of(const UdpPeer& peer) {
    return "ulo://127.0.0.1:" + std::to_string(peer.port);
}

// Polls every 20 ms and returns as soon as the condition holds. The condition is tested before the
// clock, so it gets at least one try. It runs on the calling thread, which must not already hold a
// lock the condition takes.
bool wait_for(const std::function<bool()>& condition, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class DiscoveryThreads : public ::testing::Test {
  protected:
    // Runs once for the whole suite, so its tests share the same threads, queues, settings and
    // server list, and state left by one test is visible to the next.
    static void SetUpTestSuite() {
        enet_initialize();
        discovery_settings_load(nullptr);
        ping_init();
    }
};

} // namespace

// The reply must be HI at the very end of the datagram or be followed by a zero byte, after which
// the rest is ignored. The explicit lengths 3 and 9 are needed because building a string from a
// plain literal would stop at that zero.
TEST(PingReply, AcceptsHiWithItsTerminatorOnly) {
    struct Case {
        std::string data;
        bool accepted;
    } cases[] = {
        {"HI", true},
        {std::string("HI\0", 3), true},
        {std::string("HI\0 extra", 9), true},
        {"HIYA", false},
        {"HO", false},
        {"H", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ping_reply_matches(c.data.data(), c.data.size()), c.accepted) << c.data;
    }
}

TEST(LanReply, ReadsObjectsAndIgnoresEverythingElse) {
    ServerEntry entry;
    // The reply opens with a UTF-8 byte order mark, which the reader has to skip. It also carries
    // a field of the wrong type, which must read as 0, an unknown key, and a game mode too long
    // for its field, cut to seven characters.
    std::string reply = "\xEF\xBB\xBF{\"name\":\"Basement\",\"game_mode\":\"territory\",\"map\":\"m\","
                        "\"players_current\":4,\"players_max\":\"x\",\"extra\":[1]}";
    ASSERT_TRUE(lan_read_reply(reply.data(), reply.size(), &entry));
    EXPECT_STREQ(entry.name, "Basement");
    EXPECT_STREQ(entry.game_mode, "territo");
    EXPECT_STREQ(entry.map, "m");
    EXPECT_EQ(entry.players_current, 4);
    EXPECT_EQ(entry.players_max, 0);
    // Covers empty input, text that is not JSON, an object that breaks off, and valid JSON whose
    // top level is not an object.
    for (const char* bad : {"", "[]", "HI", "{\"name\":", "\"text\"", "12"}) {
        EXPECT_FALSE(lan_read_reply(bad, strlen(bad), &entry)) << bad;
    }
}

TEST_F(DiscoveryThreads, PingsListedServersAndFindsLanServers) {
    // Three game servers: one answers the first HELLO, one only the third, one never.
    UdpPeer first, third, silent;
    for (UdpPeer* peer : {&first, &third, &silent}) {
        ASSERT_TRUE(peer->open(0));
        peer->replies = {"HI"};
    }
    first.answer_on = 1;
    third.answer_on = 3;
    silent.answer_on = 0;
    third.replies = {"HIYA", std::string("HI\0", 3)}; // the first one does not count

    // Two LAN servers on neighbouring ports within the probe range.
    UdpPeer lan_a, lan_b;
    bool bound = false;
    // Starting from the process id keeps test programs running at the same time apart: id 1234
    // gives 41000 + 234 * 20 = 45680. If the second port is taken, the first is released before
    // the search moves on by 37.
    for (int base = 41000 + (getpid() % 500) * 20; base < 64000 && !bound; base += 37) {
        bound = lan_a.open(base) && lan_b.open(base + 1);
        if (!bound) {
            lan_a.close_socket();
        }
    }
    ASSERT_TRUE(bound);
    lan_a.answer_on = -1;
    lan_b.answer_on = -1;
    lan_a.replies = {"not json",
                     R"({"name":"Cellar","players_current":1,"players_max":4,"map":"m","game_mode":"ctf"})"};
    lan_b.replies = {"\xEF\xBB\xBF{\"name\":\"Attic\"}"};
    // The range covers exactly the two neighbouring ports, so each LAN peer should see one probe.
    discovery_settings.lan_port_first = lan_a.port;
    discovery_settings.lan_port_last = lan_b.port;

    for (UdpPeer* peer : {&first, &third, &silent}) {
        peer->run("HELLO");
    }
    lan_a.run("HELLOLAN");
    lan_b.run("HELLOLAN");

    // Four rows but three targets: the last has no identifier, so there is nothing to ping and its
    // row stays unmeasured.
    std::string list = "[{\"name\":\"First\",\"players_current\":2,\"identifier\":\"" + identifier_of(first) +
                       "\"},{\"name\":\"Third\",\"players_current\":2,\"identifier\":\"" +
                       identifier_of(third) +
                       "\"},{\"name\":\"Silent\",\"players_current\":2,\"identifier\":\"" +
                       identifier_of(silent) + "\"},{\"name\":\"Unlisted\",\"players_current\":9}]";
    LogCapture log;
    PingMap* map = discovery_read_master_list(list.data(), list.size());
    ASSERT_EQ(map->targets.count, 3);
    // Taken before posting, so the elapsed time cannot come out shorter than the windows
    // themselves.
    double posted = ping_now();
    ping_post(map, discovery_result, discovery_lan_result, settings_probe());

    std::string give_up = "Some servers did not reply to ping requests";
    ASSERT_TRUE(wait_for([&] { return log.text().find(give_up) != std::string::npos; }, 10.0));
    // Three windows of 2.5 s passed before the silent server was given up.
    EXPECT_GE(ping_now() - posted, 3 * PING_WINDOW - 0.1);
    // Also ends once the LAN window has passed, because success here means that the message does
    // not appear. The check that it was logged zero times comes at the end.
    ASSERT_TRUE(wait_for(
        [&] {
            return log.text().find("No local servers found") != std::string::npos ||
                   ping_now() - posted > LAN_WINDOW + 0.5;
        },
        10.0));

    // An answered server is not asked again, so the counts show at which request each one was
    // satisfied.
    EXPECT_EQ(first.received, 1);
    EXPECT_EQ(third.received, 3);
    EXPECT_EQ(silent.received, 4); // the first request and one after each window
    EXPECT_EQ(lan_a.received, 1);
    EXPECT_EQ(lan_b.received, 1);

    // Taken only after the waiting is over, as the rows are shared with the discovery threads and
    // holding the lock earlier could keep them from adding results.
    std::lock_guard<std::mutex> guard(server_list_lock);
    // Four rows from the master list and two from the LAN.
    ASSERT_EQ(server_count, 6);
    std::vector<std::string> names;
    for (int i = 0; i < server_count; i++) {
        names.push_back(server_list[i].name);
    }
    // LAN rows first (in the order they answered), then the default order:
    // more players, then unmeasured before measured pings.
    EXPECT_TRUE((names[0] == "Cellar" && names[1] == "Attic") ||
                (names[0] == "Attic" && names[1] == "Cellar"));
    EXPECT_EQ(names[2], "Unlisted");
    EXPECT_EQ(names[3], "Silent");
    EXPECT_TRUE((names[4] == "First" && names[5] == "Third") || (names[4] == "Third" && names[5] == "First"));
    // Either may be faster on loopback, so only the ascending order of the two pings is fixed.
    EXPECT_LE(server_list[4].ping, server_list[5].ping);
    for (int i = 0; i < server_count; i++) {
        const ServerEntry& e = server_list[i];
        std::string name = e.name;
        if (name == "Cellar" || name == "Attic") {
            UdpPeer& peer = name == "Cellar" ? lan_a : lan_b;
            EXPECT_STREQ(e.country, "LAN");
            EXPECT_EQ(std::string(e.identifier), "ulo://16777343:" + std::to_string(peer.port));
            EXPECT_GE(e.ping, 0);
            EXPECT_LT(e.ping, 2000);
        }
        if (name == "Cellar") {
            EXPECT_EQ(e.players_current, 1);
            EXPECT_EQ(e.players_max, 4);
            EXPECT_STREQ(e.game_mode, "ctf");
        }
        if (name == "First" || name == "Third") {
            // The third server's ping is timed from the third request, not the first.
            EXPECT_GE(e.ping, 0) << name;
            // The third request goes out after two windows, about 5 seconds in, so a ping timed
            // from the first request would be far above this limit.
            EXPECT_LT(e.ping, 1000) << name;
        }
        if (name == "Silent" || name == "Unlisted") {
            EXPECT_EQ(e.ping, -1) << name;
        }
    }

    // The number in the log runs one behind the repeats: the third server is asked twice more yet
    // logs (1) and not (2), while the silent one is asked three times more and reaches (2).
    std::string lines = log.text();
    std::string silent_id = identifier_of(silent);
    EXPECT_EQ(count_of(lines, "Ping timeout on " + silent_id + ", retrying (1)"), 1);
    EXPECT_EQ(count_of(lines, "Ping timeout on " + silent_id + ", retrying (2)"), 1);
    EXPECT_EQ(count_of(lines, "Ping timeout on " + identifier_of(third) + ", retrying (1)"), 1);
    EXPECT_EQ(count_of(lines, "Ping timeout on " + identifier_of(third) + ", retrying (2)"), 0);
    EXPECT_EQ(count_of(lines, "Ping timeout on " + identifier_of(first)), 0);
    EXPECT_EQ(count_of(lines, give_up), 1);
    EXPECT_EQ(count_of(lines, "No local servers found"), 0);
}

TEST_F(DiscoveryThreads, AProbeWithoutAnswersSaysSo) {
    discovery_settings.lan_port_first = 9;
    discovery_settings.lan_port_last = 9;
    LogCapture log;
    // The empty ping map leaves only the LAN probe to produce a result.
    ping_post(ping_map_create(), discovery_result, discovery_lan_result, settings_probe());
    EXPECT_TRUE(wait_for([&] { return log.text().find("No local servers found") != std::string::npos; },
                         LAN_WINDOW + 3));
}

// One server answering many times (once per probe port, or a flood) is one
// row, updated in place when its answer changes; many senders are capped.
TEST_F(DiscoveryThreads, LanRowsAreKeyedBySenderUpdatedInPlaceAndCapped) {
    {
        // Rows from earlier tests would be counted too, so the list is emptied first. The inner
        // block releases the lock before the job is posted.
        std::lock_guard<std::mutex> guard(server_list_lock);
        server_count = 0;
    }
    UdpPeer flood;
    ASSERT_TRUE(flood.open(0));
    // Together with the flooding peer this makes LAN_SENDERS_MAX + 7 senders, enough to pass the
    // cap. Each socket gets its own port on its first send and so counts as a different sender.
    constexpr int OTHERS = LAN_SENDERS_MAX + 6;
    std::vector<int> others;
    for (int i = 0; i < OTHERS; i++) {
        others.push_back(socket(AF_INET, SOCK_DGRAM, 0));
    }
    discovery_settings.lan_port_first = flood.port;
    discovery_settings.lan_port_last = flood.port;
    std::thread sender([&] {
        char data[64];
        sockaddr_in from = {};
        socklen_t size = sizeof from;
        // The LAN thread may still be finishing an earlier job's window.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        ssize_t n = -1;
        // HELLOLAN is 8 bytes long; a receive timeout gives -1 and the loop tries again. `size` is
        // reset each time because recvfrom overwrites it.
        while (n != 8 && std::chrono::steady_clock::now() < deadline) {
            size = sizeof from;
            n = recvfrom(flood.fd, data, sizeof data, 0, reinterpret_cast<sockaddr*>(&from), &size);
        }
        if (n != 8) {
            return;
        }
        auto send_from = [&](int fd, const std::string& text) {
            sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&from), size);
        };
        for (int i = 0; i < 300; i++) {
            send_from(flood.fd, R"({"name":"Flood","players_current":1})");
        }
        // UDP drops datagrams when the receive buffer is full, so the pause lets the flood drain
        // before the changed answer is sent. The next pause lets that answer arrive ahead of the
        // other senders.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        send_from(flood.fd, R"({"name":"Flood","players_current":3})");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (int fd : others) {
            send_from(fd, R"({"name":"Other"})");
        }
    });
    LogCapture log;
    ping_post(ping_map_create(), discovery_result, discovery_lan_result, settings_probe());
    // The thread uses `flood` and `others` by reference, so it has to finish before either is
    // closed or destroyed.
    sender.join();
    // Locks for each count instead of across the wait, so rows can still be added between polls.
    auto lan_rows = [] {
        std::lock_guard<std::mutex> guard(server_list_lock);
        int n = 0;
        for (int i = 0; i < server_count; i++) {
            n += strcmp(server_list[i].country, "LAN") == 0;
        }
        return n;
    };
    EXPECT_TRUE(wait_for([&] { return lan_rows() == LAN_SENDERS_MAX; }, 2 * LAN_WINDOW));
    // Reaching the cap is not enough: the extra time would let surplus senders push the count past
    // it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(lan_rows(), LAN_SENDERS_MAX);
    {
        std::lock_guard<std::mutex> guard(server_list_lock);
        int floods = 0;
        for (int i = 0; i < server_count; i++) {
            if (strcmp(server_list[i].name, "Flood") == 0) {
                floods++;
                // The value 3 comes from the later answer, so the single row was updated rather
                // than kept from the first one.
                EXPECT_EQ(server_list[i].players_current, 3);
                EXPECT_EQ(std::string(server_list[i].identifier),
                          "ulo://16777343:" + std::to_string(flood.port));
            }
        }
        EXPECT_EQ(floods, 1);
    }
    EXPECT_TRUE(wait_for([&] { return log.text().find("LAN servers answered") != std::string::npos; }, 2));
    for (int fd : others) {
        close(fd);
    }
}

// Nothing starts the threads again, so this has to stay the last test of the suite; GoogleTest
// runs a suite in definition order unless told to shuffle.
TEST_F(DiscoveryThreads, StopJobsEndBothThreads) {
    ASSERT_EQ(discovery_threads_running, 2);
    // A queued job that never started is dropped with its map.
    queue_push(ping_queue, DiscoveryJob{ping_map_create(), discovery_result, 0});
    ping_stop();
    // The LAN thread may still be inside a probe window when the stop is posted, so the wait
    // covers a full window and some slack.
    EXPECT_TRUE(wait_for([] { return discovery_threads_running == 0; }, LAN_WINDOW + 3));
}
