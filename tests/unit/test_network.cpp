// The connection against a real ENet peer on loopback: address forms, the
// retry with protocol 4, disconnect reasons, the periodic-send thresholds and
// the length check of the dispatcher.
#include "core/modules.h"
#include "game/cameractl.h"
#include "game/effects.h"
#include "game/gamestate.h"
#include "game/handlers.h"
#include "game/player.h"
#include "game/sync.h"
#include "game/weapon_action.h"
#include "lifetimes.h"
#include "map/floating.h"
#include "net/network.h"
#include "net/record.h"
#include "net_peer.h"
#include "render/camera.h"
#include "render/chunk.h"
#include "shared/protocol/packets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

// Real time plus an offset the tests can move forward; frozen, only the offset
// moves it, so that thresholds do not depend on how fast the machine is.
static float clock_offset = 0.0f;
static bool clock_frozen = false;
static float clock_frozen_at = 0.0f;
static float test_clock() {
    using clock = std::chrono::steady_clock;
    static const clock::time_point start = clock::now();
    if (clock_frozen) {
        return clock_frozen_at + clock_offset;
    }
    return 100.0f + clock_offset + std::chrono::duration<float>(clock::now() - start).count();
}
static void clock_freeze(bool on) {
    if (on && !clock_frozen) {
        clock_frozen_at = test_clock() - clock_offset;
    }
    clock_frozen = on;
}

class Network : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        game_clock = test_clock;
        ASSERT_TRUE(network_init());
        // The game's modules as the program has them: messages, state sends,
        // and the owners of what every connection and every map start reset.
        static const Module* const setup[] = {&network_module, &players_module, &camera_module,
                                              &handlers_module};
        lifetimes_use(setup);
        modules_init();
    }
    void TearDown() override {
        network_disconnect();
        network_connected = false;
    }
    static std::string address(int port) { return "ulo://127.0.0.1:" + std::to_string(port); }
    // Services the client until the peer has seen `count` messages with this id.
    static bool pump_until(NetPeer& peer, uint8_t id, int count = 1) {
        for (int i = 0; i < 1500; i++) {
            network_update();
            enet_host_flush(network_host);
            int n = 0;
            for (auto& m : peer.messages()) {
                n += m.bytes[0] == id;
            }
            if (n >= count) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
};

TEST(NetworkAddress, Forms) {
    struct {
        const char* text;
        bool ok;
        const char* host;
        int port;
    } cases[] = {
        {"ulo://1.2.3.4", true, "1.2.3.4", 32887},
        {"ulo://16909060:32887", true, "4.3.2.1", 32887},
        {"xulo://1.2.3.4:100", true, "1.2.3.4", 100},
        {"-ulo://127.0.0.1:32887", true, "127.0.0.1", 32887},
        {"ulo://127.0.0.1:45x", false, "", 0},
        {"ulo://2130706433", true, "1.0.0.127", 32887},
        {"ulo://local.host:7", true, "local.host", 7},
        {"1.2.3.4:32887", true, "1.2.3.4", 32887},
        {"quarry", false, "", 0},
        {"", false, "", 0},
        {"ulo://a.very.long.host.name.that.does.not.fit:1", false, "", 0},
        {"ulo://127.0.0.1:70000", false, "", 0}, // would be cut to port 4464
        {"ulo://127.0.0.1:", false, "", 0},
    };
    for (auto& c : cases) {
        char host[NETWORK_HOST_MAX + 1] = "";
        int port = 0;
        EXPECT_EQ(network_parse_address(c.text, host, &port), c.ok) << c.text;
        if (c.ok) {
            EXPECT_STREQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
}

TEST_F(Network, RetriesWithVersion4AfterWrongProtocol) {
    NetPeer peer({PROTOCOL_VERSION_SECOND}, DISCONNECT_WRONG_PROTOCOL);
    ASSERT_TRUE(network_connect(address(peer.port()).c_str()));
    EXPECT_TRUE(network_connected);
    EXPECT_EQ(peer.attempts(), (std::vector<uint32_t>{3, 4}));
    // The rejection of version 3 was reported while the retry went on.
    EXPECT_STREQ(big_notice.text, "Wrong protocol");
    // Statistics were cleared by the second attempt.
    EXPECT_EQ(network_stats[1].in, 0);
}

TEST_F(Network, AcceptedFirstVersionNeedsNoRetry) {
    NetPeer peer({PROTOCOL_VERSION_FIRST});
    ASSERT_TRUE(network_connect(address(peer.port()).c_str()));
    EXPECT_EQ(peer.attempts(), (std::vector<uint32_t>{3}));
    network_disconnect();
    EXPECT_FALSE(network_connected);
    for (int i = 0; i < 200 && peer.graceful_disconnects() == 0; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(peer.graceful_disconnects(), 1);
}

// Leaving a server that has died: the frame does not wait for the goodbye's
// acknowledgement (up to 3 s before); the old host waits for it on its own
// thread, which ends by itself. A live server still hears a graceful goodbye
// (the test above).
TEST_F(Network, LeavingADeadServerNeverBlocksTheFrame) {
    {
        NetPeer peer({PROTOCOL_VERSION_FIRST});
        ASSERT_TRUE(network_connect(address(peer.port()).c_str()));
    } // the server is gone, without a word
    auto start = std::chrono::steady_clock::now();
    network_disconnect();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 0.2) << "the disconnect waited for a dead server";
    EXPECT_FALSE(network_connected);
    ASSERT_NE(network_host, nullptr) << "a fresh host for the next connection";
    EXPECT_TRUE(network_disconnect_wait(NETWORK_DISCONNECT_WAIT_MS / 1000.0 + 2.0));
}

// The server comes up only after the first connect request went out: the
// request is resent inside the wait and the first attempt succeeds.
TEST_F(Network, ConnectsToAServerThatStartsLate) {
    ENetSocket probe = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    ENetAddress a = {};
    enet_address_set_host_ip(&a, "127.0.0.1");
    enet_socket_bind(probe, &a);
    enet_socket_get_address(probe, &a);
    enet_socket_destroy(probe);
    std::unique_ptr<NetPeer> peer;
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        peer = std::make_unique<NetPeer>(std::vector<uint32_t>{PROTOCOL_VERSION_FIRST}, 3, a.port);
    });
    bool ok = network_connect(address(a.port).c_str());
    late.join();
    ASSERT_TRUE(ok);
    EXPECT_EQ(peer->attempts(), (std::vector<uint32_t>{3}));
    network_disconnect();
}

// A full server refuses version 3 with "Server full"; asking again with
// version 4 would only earn "Wrong protocol" and hide the real reason.
TEST_F(Network, OnlyARefusalOfTheVersionIsRetriedAndTheServersReasonStands) {
    struct Case {
        uint32_t code;
        size_t attempts;
        const char* shown;
    } cases[] = {
        {DISCONNECT_WRONG_PROTOCOL, 2, "Wrong protocol"},
        {DISCONNECT_SERVER_FULL, 1, "Server full"},
        {DISCONNECT_BANNED, 1, "Banned"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        NetPeer peer({}, c.code);
        EXPECT_FALSE(network_connect(address(peer.port()).c_str()));
        EXPECT_FALSE(network_connected);
        EXPECT_EQ(peer.attempts().size(), c.attempts);
        EXPECT_STREQ(big_notice.text, c.shown);
    }
    EXPECT_FALSE(network_connect("quarry")) << "a search text is no address";
}

TEST_F(Network, DisconnectReasonTexts) {
    struct {
        uint32_t code;
        const char* server_text; // sent as system chat from sender 255 first
        const char* shown;
    } cases[] = {
        {DISCONNECT_KICKED, nullptr, "Kicked"},
        {6, nullptr, "Unknown"},
        {21, nullptr, "Unknown"},
        {DISCONNECT_KICKED, "Too many edits, really", "Too many edits, "},
    };
    for (auto& c : cases) {
        NetPeer peer({PROTOCOL_VERSION_FIRST});
        int disconnects = 0;
        network_on_server_disconnect = [] {};
        ASSERT_TRUE(network_connect(address(peer.port()).c_str()));
        if (c.server_text) {
            std::vector<uint8_t> chat = {PACKET_CHAT, PACKET_SERVER_SENDER, CHAT_SYSTEM};
            chat.insert(chat.end(), c.server_text, c.server_text + strlen(c.server_text) + 1);
            peer.send(chat);
        }
        peer.disconnect(c.code);
        for (int i = 0; i < 1500 && network_connected; i++) {
            if (!network_update()) {
                disconnects++;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(disconnects, 1) << c.code;
        EXPECT_STREQ(big_notice.text, c.shown) << c.code;
        EXPECT_FALSE(network_in_game);
        EXPECT_EQ(chat[0][1].text[0] == 0 || strstr(chat[0][1].text, "Too many") == nullptr, true)
            << "the reason text is not shown as chat";
    }
    network_on_server_disconnect = nullptr;
}

// The periodic sends against their thresholds, with the clock moved by hand.
TEST_F(Network, PeriodicSendThresholds) {
    NetPeer peer({PROTOCOL_VERSION_FIRST});
    ASSERT_TRUE(network_connect(address(peer.port()).c_str()));
    local_player_id = 3;
    Player& me = player_local();
    me = {};
    me.alive = 1;
    me.connected = 1;
    me.team = TEAM_1;
    me.held_item = TOOL_GUN;
    me.pos = glm::vec3(100.0f, 30.0f, 100.0f);
    me.orientation = glm::vec3(1.0f, 0.0f, 0.0f);
    network_in_game = true;
    clock_freeze(true);

    // A marker after each step: everything sent before it has arrived with it.
    int markers = 0;
    auto step = [&] {
        network_update();
        uint8_t m[3] = {0, 0, 0};
        network_send(PACKET_CHAT, m, 3);
        ASSERT_TRUE(pump_until(peer, PACKET_CHAT, ++markers));
    };
    auto count = [&](uint8_t id) {
        int n = 0;
        for (auto& m : peer.messages()) {
            n += m.bytes[0] == id;
        }
        return n;
    };

    step();
    EXPECT_EQ(count(PACKET_SET_TOOL), 1) << "the first tool is always sent";
    EXPECT_EQ(count(PACKET_POSITION), 1) << "first position (far from the origin)";
    EXPECT_EQ(count(PACKET_ORIENTATION), 1);
    auto positions = [&] {
        std::vector<PacketPosition> out;
        for (auto& m : peer.messages()) {
            if (m.bytes[0] == PACKET_POSITION) {
                PacketPosition p;
                memcpy(&p, m.bytes.data() + 1, sizeof(p));
                out.push_back(p);
            }
        }
        return out;
    };
    EXPECT_FLOAT_EQ(positions()[0].z, 33.0f) << "sent in wire coordinates";

    // 0.05 blocks: never sent, however long we wait.
    for (int i = 0; i < 3; i++) {
        clock_offset += 2.0f;
        me.pos.x += 0.05f / 3;
        step();
    }
    EXPECT_EQ(count(PACKET_POSITION), 1);

    // 0.2 blocks: sent, but a second move inside the same second is not.
    clock_offset += 2.0f;
    me.pos.x += 0.2f;
    step();
    EXPECT_EQ(count(PACKET_POSITION), 2);
    me.pos.x += 0.2f;
    clock_offset += 0.5f;
    step();
    EXPECT_EQ(count(PACKET_POSITION), 2);
    clock_offset += 0.6f;
    step();
    EXPECT_EQ(count(PACKET_POSITION), 3);

    // A button change while sprinting waits for the sprint to end.
    me.input_keys = INPUT_SPRINT | INPUT_FORWARD;
    me.input_buttons = BUTTON_PRIMARY;
    step();
    EXPECT_EQ(count(PACKET_INPUT_KEYS), 1);
    EXPECT_EQ(count(PACKET_WEAPON_BUTTONS), 0);
    me.input_keys = INPUT_FORWARD;
    step();
    EXPECT_EQ(count(PACKET_INPUT_KEYS), 2);
    EXPECT_EQ(count(PACKET_WEAPON_BUTTONS), 1);
    step();
    EXPECT_EQ(count(PACKET_WEAPON_BUTTONS), 1) << "sent once";

    // Orientation: a quarter degree is not sent, a full degree is.
    clock_offset += 0.1f;
    me.orientation = glm::vec3(std::cos(0.0044f), 0.0f, std::sin(0.0044f));
    step();
    EXPECT_EQ(count(PACKET_ORIENTATION), 1);
    clock_offset += 0.1f;
    me.orientation = glm::vec3(std::cos(0.02f), 0.0f, std::sin(0.02f));
    step();
    EXPECT_EQ(count(PACKET_ORIENTATION), 2);

    // Spectators and the dead send nothing periodic.
    me.alive = 0;
    me.held_item = TOOL_SPADE;
    step();
    EXPECT_EQ(count(PACKET_SET_TOOL), 1);
    network_in_game = false;
    clock_freeze(false);
}

// A shot reports the buttons it was fired with through the same last-sent
// record as the periodic sends: the change goes out once, not once from each.
TEST_F(Network, AShotAndThePeriodicSendsShareOneButtonRecord) {
    chunk_init_tables();
    map_init_tables();
    effects_init();
    NetPeer peer({PROTOCOL_VERSION_FIRST});
    ASSERT_TRUE(network_connect(address(peer.port()).c_str()));
    local_player_id = 3;
    Player& me = player_local();
    me = {};
    me.alive = me.connected = 1;
    me.team = TEAM_1;
    me.held_item = TOOL_GUN;
    me.pos = me.eye = glm::vec3(100.0f, 50.0f, 100.0f);
    me.orientation = glm::vec3(1.0f, 0.0f, 0.0f);
    camera.mode = CAMERA_FIRST_PERSON;
    camera.pos = me.pos;
    network_in_game = true;
    clock_freeze(true);
    int markers = 0;
    auto step = [&] {
        network_update();
        uint8_t m[3] = {0, 0, 0};
        network_send(PACKET_CHAT, m, 3);
        ASSERT_TRUE(pump_until(peer, PACKET_CHAT, ++markers));
    };
    auto buttons_sent = [&] {
        int n = 0;
        for (auto& m : peer.messages()) {
            n += m.bytes[0] == PACKET_WEAPON_BUTTONS;
        }
        return n;
    };
    step();
    me.input_buttons = BUTTON_PRIMARY;
    weapon_shoot(game_clock());
    step();
    step();
    EXPECT_EQ(buttons_sent(), 1) << "the trigger went out with the shot only";
    me.input_buttons = 0;
    step();
    EXPECT_EQ(buttons_sent(), 2) << "and its release once by the periodic sends";
    weapon_shoot(game_clock());
    step();
    EXPECT_EQ(buttons_sent(), 2) << "a shot with unchanged buttons reports none";
    network_in_game = false;
    clock_freeze(false);
}

TEST_F(Network, StatisticsCountBytesPerSecond) {
    NetPeer peer({PROTOCOL_VERSION_FIRST});
    ASSERT_TRUE(network_connect(address(peer.port()).c_str()));
    network_in_game = false;
    clock_offset += 1.5f;
    network_update(); // a fresh second starts
    uint8_t chat_line[6] = {0, 0, 'a', 'b', 'c', 0};
    network_send(PACKET_CHAT, chat_line, sizeof(chat_line));
    peer.send({PACKET_FOG_COLOR, 0, 1, 2, 3});
    for (int i = 0; i < 500 && network_stats[0].in == 0; i++) {
        network_update();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(network_stats[0].out, 7) << "id byte counted";
    EXPECT_EQ(network_stats[0].in, 5);
    clock_offset += 1.5f;
    network_update();
    EXPECT_EQ(network_stats[1].out, 7);
    EXPECT_EQ(network_stats[1].in, 5);
    EXPECT_EQ(network_stats[0].out, 0);
    EXPECT_EQ(network_stats[0].in, 0);
    EXPECT_GE(network_stats[0].ping, 0);
    network_disconnect();
    // Nothing is sent while not connected.
    network_send(PACKET_CHAT, chat_line, sizeof(chat_line));
    EXPECT_EQ(network_stats[0].out, 0);
}

TEST_F(Network, DispatcherDropsShortAndUnknownMessages) {
    static int calls = 0;
    static size_t seen = 0;
    PacketHandler installed = network_handlers[PACKET_KILL];
    PacketHandler counter = [](const uint8_t*, size_t length) {
        calls++;
        seen = length;
    };
    // The minimum comes from the message table: a kill has four bytes.
    network_set_handler(PACKET_KILL, counter);
    // An id no server sends takes no handler.
    network_set_handler(200, counter);
    uint8_t shorter[] = {PACKET_KILL, 1, 2, 3};
    uint8_t enough[] = {PACKET_KILL, 1, 2, 3, 4, 5, 6};
    uint8_t unknown[] = {200, 1, 2, 3, 4, 5};
    network_dispatch(shorter, sizeof(shorter));
    network_dispatch(unknown, sizeof(unknown));
    network_dispatch(enough, 0);
    EXPECT_EQ(calls, 0);
    network_dispatch(enough, sizeof(enough));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, 6u);
    network_set_handler(PACKET_KILL, installed);
}

// Two recordings started within the same second: each claims a name of its own
// (the first plain, the next with _2, _3), and a name already on the disk
// (from any earlier run) is never opened for writing again.
TEST(DemoNames, RecordingsInTheSameSecondGetNamesOfTheirOwn) {
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("qb_demo_names_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder / "demos");
    std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    time_t now = time(nullptr);
    char first[128], second[128], third[128];
    ASSERT_TRUE(record_claim_demo_name(now, first, sizeof first));
    {
        FILE* f = fopen(first, "wb");
        ASSERT_NE(f, nullptr);
        fputs("first demo", f);
        fclose(f);
    }
    ASSERT_TRUE(record_claim_demo_name(now, second, sizeof second));
    ASSERT_TRUE(record_claim_demo_name(now, third, sizeof third));
    std::string a = first, b = second, c = third;
    EXPECT_EQ(a.substr(0, 6), "demos/");
    EXPECT_EQ(b, a.substr(0, a.size() - 5) + "_2.demo");
    EXPECT_EQ(c, a.substr(0, a.size() - 5) + "_3.demo");
    EXPECT_EQ(std::filesystem::file_size(first), 10u) << "the first demo is kept";
    EXPECT_TRUE(std::filesystem::exists(second));
    std::filesystem::current_path(before);
    std::filesystem::remove_all(folder);
}
