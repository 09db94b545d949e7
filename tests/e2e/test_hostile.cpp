// The local server under hostile clients: truncated and odd-length messages
// of every id before and after joining, floods of refused edits and of chat,
// coordinates outside the map, edits in other players' names, an oversized
// name, and thousands of connections that come and go. Meanwhile a
// well-behaved player must keep being served, the server's memory must stay
// flat, each kind of bad message must be logged once per client, and the map
// the server saves at the end must be, byte for byte, the starting map with
// only the edits the rules allow.
#include "headless_client.h"
#include "server_process.h"
#include "support_files.h"
#include "support_maps.h"

#include "server_map.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <thread>

namespace {

// Resident memory of a process in KiB, or -1.
long resident_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        n++;
    }
    return n;
}

// Garbage of every message id: each length up to a few bytes past the
// longest record a client sends, and a few long ones. Edits, lines and
// grenades get coordinates outside the map and hits name nobody wherever the
// bytes would reach them, so that no garbage is a valid edit or a kill.
std::vector<std::vector<uint8_t>> garbage_messages(std::mt19937& random) {
    std::vector<std::vector<uint8_t>> out;
    const size_t lengths[] = {0, 1, 2, 3, 4, 5, 7, 9, 11, 12, 13, 14, 15, 24, 25, 26, 29, 30, 64, 300, 1000};
    for (int id = 0; id < 256; id++) {
        for (size_t length : lengths) {
            std::vector<uint8_t> m(1 + length);
            m[0] = static_cast<uint8_t>(id);
            for (size_t i = 1; i < m.size(); i++) {
                m[i] = static_cast<uint8_t>(random());
            }
            if (id == PACKET_HIT && length >= sizeof(PacketHit)) {
                m[1] = 250; // nobody: garbage may not shoot the good player
            } else if (id == PACKET_GRENADE && length >= sizeof(PacketGrenade)) {
                PacketGrenade g{0, 1.0f, 1e6f, 0, 0, 0, 0, 0}; // far outside: no hole in the map
                memcpy(m.data() + 1, &g, sizeof g);
            } else if (id == PACKET_BLOCK_EDIT && length >= sizeof(PacketBlockEdit)) {
                PacketBlockEdit e{0, static_cast<uint8_t>(random() % 4),
                                  1000 + static_cast<int32_t>(random() % 9), 5, 5};
                memcpy(m.data() + 1, &e, sizeof e);
            } else if (id == PACKET_BLOCK_LINE && length >= sizeof(PacketBlockLine)) {
                PacketBlockLine l{0, -7, 5, 5, 9, 5, 5};
                memcpy(m.data() + 1, &l, sizeof l);
            }
            out.push_back(std::move(m));
        }
    }
    return out;
}

void send_raw(HeadlessClient* c, const std::vector<uint8_t>& m) {
    if (m.empty()) {
        return;
    }
    ENetPacket* p = enet_packet_create(m.data(), m.size(), ENET_PACKET_FLAG_RELIABLE);
    enet_peer_send(c->peer, 0, p);
}

// Ten connections at once from one host: most leave properly or drop the
// connection at once, some speak the wrong protocol; when `vanish`, three
// vanish without a word (the server offers them the map, sends it when they
// do not answer, and drops them when they time out).
bool connection_cycle(uint16_t port, int batch, bool vanish) {
    constexpr int N = 10;
    ENetHost* host = enet_host_create(nullptr, N, 1, 0, 0);
    if (host == nullptr) {
        return false;
    }
    enet_host_compress_with_range_coder(host);
    ENetAddress a{};
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = port;
    ENetPeer* peers[N];
    for (int k = 0; k < N; k++) {
        peers[k] = enet_host_connect(host, &a, 1, (batch + k) % 7 == 3 ? 99 : 3);
    }
    // Services the host until every peer satisfies `done`, or `seconds` pass.
    auto serve_until = [&](auto done, double seconds) {
        auto until = Clock::now() + std::chrono::duration<double>(seconds);
        ENetEvent e;
        for (;;) {
            bool all = true;
            for (ENetPeer* p : peers) {
                all = all && done(p);
            }
            if (all || Clock::now() >= until) {
                return all;
            }
            while (enet_host_service(host, &e, 2) > 0) {
                if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                    enet_packet_destroy(e.packet);
                }
            }
        }
    };
    // Connected, or already sent away (the wrong protocol).
    bool connected = serve_until(
        [](ENetPeer* p) {
            return p->state == ENET_PEER_STATE_CONNECTED || p->state == ENET_PEER_STATE_DISCONNECTED;
        },
        5);
    serve_until([](ENetPeer*) { return false; }, 0.005); // the handshake's last acknowledgements
    for (int k = 0; k < N; k++) {
        if (peers[k]->state != ENET_PEER_STATE_CONNECTED || (vanish && k < 3)) {
            continue;
        }
        if (k % 2 == 0) {
            enet_peer_disconnect_now(peers[k], 0);
        } else {
            enet_peer_disconnect(peers[k], 0);
        }
    }
    if (!vanish) {
        serve_until([](ENetPeer* p) { return p->state == ENET_PEER_STATE_DISCONNECTED; }, 3);
    }
    enet_host_destroy(host);
    return connected;
}

// Connections that vanished (on purpose, or because their last datagram was
// dropped by a full socket buffer) hold a queued map each until their peers
// time out. Waits until no peer has timed out for longer than the server
// waits for a map answer, the players kept alive meanwhile.
void settle(ServerProcess* server, HeadlessClient* good, HeadlessClient* bad) {
    auto until = Clock::now() + std::chrono::seconds(60);
    size_t seen = count_of(server->log(), "timed out");
    auto last_change = Clock::now();
    while (Clock::now() < until && Clock::now() - last_change < std::chrono::seconds(7)) {
        good->pump(20);
        bad->pump(0);
        good->inbox.clear();
        bad->inbox.clear();
        size_t now = count_of(server->log(), "timed out");
        if (now != seen) {
            seen = now;
            last_change = Clock::now();
        }
    }
}

// A legitimate edit, as the player sends it and as the rules apply it.
struct Edit {
    uint8_t action;
    int32_t x, y, z;
};

// Whether the well-behaved player still gets its own chat line back, i.e. the
// server still reads and relays for it.
// The hostile client's host is serviced meanwhile, so that its floods go out.
bool still_served(HeadlessClient* good, HeadlessClient* bad, ServerProcess* server, int round) {
    PacketChat chat{};
    chat.head.chat_type = CHAT_ALL;
    snprintf(chat.text, sizeof chat.text, "still here %d", round);
    uint8_t buffer[PACKET_CHAT_MAX + 8];
    good->send(PACKET_CHAT, buffer, packet_chat_encode(chat, buffer));
    auto until = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < until && server->running()) {
        bad->pump(0);
        bad->inbox.clear();
        Message m;
        if (!good->wait_for(PACKET_CHAT, &m, 0.2)) {
            continue;
        }
        PacketChat got;
        if (packet_chat_decode(m.payload, &got) && strcmp(got.text, chat.text) == 0) {
            return true;
        }
    }
    return false;
}

TEST(Hostile, TheServerKeepsServingItsMapStaysAsTheRulesAllowAndItsMemoryStaysFlat) {
    ServerProcess server;
    std::string map_path = support_write_bumpy_map(server.folder.path);
    std::string saved = server.folder.path + "/saved.vxl";
    ASSERT_TRUE(server.start({"--map", map_path, "--export-map", saved, "--max-seconds", "150"}));
    std::mt19937 random(2024);

    HeadlessClient good;
    HeadlessClient::Transfer t;
    PacketSpawnPlayer good_spawn{};
    ASSERT_TRUE(good.connect(server.port) && good.receive_map(&t, true) &&
                good.join(TEAM_1, "Good", &good_spawn))
        << server.log();

    // A hostile client that sends garbage before it has the map, then while
    // joining, then in the game.
    HeadlessClient bad;
    ASSERT_TRUE(bad.connect(server.port));
    std::vector<std::vector<uint8_t>> garbage = garbage_messages(random);
    for (const auto& m : garbage) {
        if (m[0] != PACKET_MAP_CACHED && m[0] != PACKET_PLAYER_INFO && m[0] != PACKET_CHALLENGE_REPLY) {
            send_raw(&bad, m);
        }
    }
    enet_host_flush(bad.host);
    HeadlessClient::Transfer bt;
    ASSERT_TRUE(bad.receive_map(&bt, true)) << server.log();
    // An oversized name with control characters.
    std::vector<uint8_t> join(1 + sizeof(PacketPlayerInfoHead) + 300, 'N');
    join[0] = PACKET_PLAYER_INFO;
    PacketPlayerInfoHead head{
        static_cast<uint8_t>(bad.player_id), TEAM_2, WEAPON_RIFLE, TOOL_GUN, 0, 1, 2, 3};
    memcpy(join.data() + 1, &head, sizeof head);
    join[20] = '\n';
    join.back() = 0;
    send_raw(&bad, join);
    enet_host_flush(bad.host);
    Message m;
    PacketSpawnPlayer spawn{};
    bool spawned = false;
    while (!spawned && good.wait_for(PACKET_SPAWN_PLAYER, &m, 10)) {
        spawned = packet_spawn_player_decode(m.payload, &spawn) && spawn.head.player_id == bad.player_id;
    }
    ASSERT_TRUE(spawned) << server.log();
    EXPECT_LE(strlen(spawn.name), 16u);
    EXPECT_EQ(strchr(spawn.name, '\n'), nullptr);
    EXPECT_TRUE(still_served(&good, &bad, &server, 0)) << server.log();

    // Legitimate edits first: the good player builds a row beside its spawn
    // point at the pace blocks are placed, then digs one out with the spade.
    std::vector<Edit> allowed;
    PacketPosition at{good_spawn.head.x, good_spawn.head.y, good_spawn.head.z};
    good.send(PACKET_POSITION, at);
    good.send(PACKET_SET_TOOL, PacketSetTool{static_cast<uint8_t>(good.player_id), TOOL_BLOCK});
    for (int i = 0; i < 5; i++) {
        allowed.push_back({BLOCK_ACTION_BUILD, static_cast<int32_t>(at.x) - 2 + i,
                           static_cast<int32_t>(at.y) + 3, static_cast<int32_t>(at.z)});
    }
    allowed.push_back({BLOCK_ACTION_DESTROY, allowed[2].x, allowed[2].y, allowed[2].z});
    for (const Edit& e : allowed) {
        if (e.action == BLOCK_ACTION_DESTROY) {
            good.send(PACKET_SET_TOOL, PacketSetTool{static_cast<uint8_t>(good.player_id), TOOL_SPADE});
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(550)); // the building and striking pace
        good.send(PACKET_BLOCK_EDIT,
                  PacketBlockEdit{static_cast<uint8_t>(good.player_id), e.action, e.x, e.y, e.z});
        PacketBlockEdit echo{};
        bool echoed = false;
        while (!echoed && good.wait_for(PACKET_BLOCK_EDIT, &m, 5)) {
            echoed =
                packet_decode<PacketBlockEdit>(m.payload, &echo) && echo.x == e.x && echo.action == e.action;
            bad.pump(0);
        }
        ASSERT_TRUE(echoed) << "edit at " << e.x << "\n" << server.log();
    }

    // Memory is judged after three rounds: the first ones raise the
    // allocator's high-water marks once (the recompressed map, the maps queued
    // for vanished connections).
    long rss_after_warmup = -1;
    std::string rss_rounds; // KiB after each round, for the failure message
    const int rounds = 6;
    for (int round = 0; round < rounds; round++) {
        for (const auto& g : garbage) {
            send_raw(&bad, g);
        }
        // Floods: refused edits (outside, the bottom layer, unknown actions,
        // overlong lines) and chat far past the line length.
        for (int i = 0; i < 500; i++) {
            bad.send(PACKET_BLOCK_EDIT, PacketBlockEdit{static_cast<uint8_t>(good.player_id),
                                                        BLOCK_ACTION_BUILD, -1 - i, 10, 10});
            bad.send(PACKET_BLOCK_EDIT, PacketBlockEdit{0, BLOCK_ACTION_DESTROY, 10 + i % 400, 10, 63});
            bad.send(PACKET_BLOCK_EDIT, PacketBlockEdit{0, static_cast<uint8_t>(4 + i % 250), 10, 10, 10});
            bad.send(PACKET_BLOCK_LINE, PacketBlockLine{0, 0, 0, 0, 0, 0, 1 << 30});
            std::vector<uint8_t> chat(1 + 2 + 2000, 'x');
            chat[0] = PACKET_CHAT;
            chat[1] = static_cast<uint8_t>(good.player_id);
            chat[2] = static_cast<uint8_t>(i);
            chat[50] = '\r';
            send_raw(&bad, chat);
        }
        // Edits in the good player's name at its row, from far away.
        bad.send(PACKET_POSITION, PacketPosition{500.5f, 500.5f, 20.0f});
        bad.send(PACKET_SET_TOOL, PacketSetTool{0, TOOL_BLOCK});
        for (const Edit& e : allowed) {
            bad.send(PACKET_BLOCK_EDIT, PacketBlockEdit{static_cast<uint8_t>(good.player_id),
                                                        BLOCK_ACTION_BUILD, e.x, e.y, e.z - 1});
        }
        enet_host_flush(bad.host);
        // Connections that come and go, ten at a time.
        for (int batch = 0; batch < 50; batch++) {
            ASSERT_TRUE(connection_cycle(server.port, batch, round == 0 && batch == 49))
                << "batch " << batch << "\n"
                << server.log();
            good.pump(0);
            bad.pump(0);
            good.inbox.clear();
            bad.inbox.clear();
        }
        ASSERT_TRUE(still_served(&good, &bad, &server, round + 1)) << "round " << round << "\n"
                                                                   << server.log();
        bad.pump(0);
        if (round == 2) {
            settle(&server, &good, &bad);
            rss_after_warmup = resident_kib(server.pid);
        }
        // Appended piece by piece: " " + std::to_string(...) trips GCC 12's
        // restrict warning at -O3.
        rss_rounds += ' ';
        rss_rounds += std::to_string(resident_kib(server.pid));
    }
    settle(&server, &good, &bad);
    long rss_end = resident_kib(server.pid);
    ASSERT_GT(rss_after_warmup, 0);
    // Three more rounds of everything may not grow the server by more than
    // a little allocator slack. Under AddressSanitizer freed memory waits in
    // its quarantine (up to 256 MiB) before it is reused, so there the
    // figure says nothing; the plain build's run of this test checks it.
#if defined(__SANITIZE_ADDRESS__)
    printf("resident KiB after each round (AddressSanitizer, not checked):%s, at the end %ld\n",
           rss_rounds.c_str(), rss_end);
#else
    EXPECT_LT(rss_end - rss_after_warmup, 1024) << "resident KiB after each round:" << rss_rounds;
#endif

    // Once per client per kind: a thousand refused edits of each reason gave
    // one line each, the short messages one line per id.
    std::string log = server.log();
    std::string who = "player " + std::to_string(bad.player_id);
    EXPECT_EQ(count_of(log, "block edit by " + who + " refused (outside the map)"), 1u);
    EXPECT_EQ(count_of(log, "block edit by " + who + " refused (the bottom layer cannot be destroyed)"), 1u);
    EXPECT_EQ(count_of(log, "block edit by " + who + " refused (unknown action)"), 1u);
    EXPECT_EQ(count_of(log, who + ": message 0 with "), 1u);
    EXPECT_EQ(count_of(log, who + ": message 13 with "), 1u);
    EXPECT_EQ(count_of(log, who + ": message id 200 is not one a client sends"), 1u);
    EXPECT_EQ(count_of(log, "block edit by player " + std::to_string(good.player_id) + " refused"), 0u);

    good.leave();
    bad.leave();
    kill(server.pid, SIGTERM);
    ASSERT_TRUE(server.wait_exit(20)) << server.log();
    ASSERT_TRUE(WIFEXITED(server.status) && WEXITSTATUS(server.status) == 0) << server.log();

    // The expected map: the starting map with the legitimate edits under the
    // server's own rules, in the senders' colours.
    ServerMap expected{};
    ASSERT_TRUE(server_map_load(&expected, map_path.c_str()));
    for (const Edit& e : allowed) {
        ASSERT_EQ(server_map_block_edit(&expected, e.action, e.x, e.y, e.z, packet_color_pack(0, 0, 200)),
                  SERVER_EDIT_OK);
    }
    std::string expected_path = server.folder.path + "/expected.vxl";
    ASSERT_GT(vxl_write_file(&expected.vxl, expected_path.c_str()), 0u);
    server_map_free(&expected);
    std::string got = support_read_text(saved), want = support_read_text(expected_path);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << "the saved map differs from the starting map with the allowed edits";
}

} // namespace
