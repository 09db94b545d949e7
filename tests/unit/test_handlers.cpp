// Game-state handlers through the dispatcher, with the real map layer: state
// data, fog, chat lines and notices, players leaving, block edits and lines,
// and the answers to challenge, version and extension requests.
#include "game/combat.h"
#include "game/handlers.h"
#include "game/playermsg.h"
#include "game/weapon.h"
#include "net_fixture.h"
#include "render/camera.h"
#include "render/world.h"

#include <functional>
#include <limits>
#include <regex>
#include <sstream>
#include <string>

struct Played {
    std::string file;
    bool positional;
    glm::vec3 at;
};
static std::vector<Played> sounds;
struct Burst {
    uint32_t color;
    glm::vec3 at;
};
static std::vector<Burst> bursts;

class Handlers : public NetWorld {
  protected:
    void SetUp() override {
        NetWorld::SetUp();
        sounds.clear();
        bursts.clear();
        game_hooks.play_sound = [](const char* file, const glm::vec3* at) {
            sounds.push_back({file, at != nullptr, at ? *at : glm::vec3(0.0f)});
        };
        game_hooks.particle_burst = [](uint32_t color, glm::vec3 at, float, float) {
            bursts.push_back({color, at});
        };
        queue_clear(floating_check_queue);
    }
    void TearDown() override {
        game_hooks = {};
        NetWorld::TearDown();
    }
    static Bytes edit(uint8_t player, uint8_t action, int x, int y, int z) {
        PacketBlockEdit e = {player, action, x, y, z};
        return Bytes((uint8_t*)&e, (uint8_t*)&e + sizeof(e));
    }
    static Bytes line(uint8_t player, int sx, int sy, int sz, int ex, int ey, int ez) {
        PacketBlockLine l = {player, sx, sy, sz, ex, ey, ez};
        return Bytes((uint8_t*)&l, (uint8_t*)&l + sizeof(l));
    }
    static Bytes chat_message(uint8_t sender, uint8_t type, const std::string& text) {
        Bytes b(2 + text.size() + 1, 0);
        b[0] = sender;
        b[1] = type;
        memcpy(b.data() + 2, text.data(), text.size());
        return b;
    }
};

TEST_F(Handlers, StateDataTakesTeamsFogModeAndLocalPlayer) {
    PacketStateDataFull state = {};
    state.head.player_id = 9;
    state.head.fog_blue = 0x33;
    state.head.fog_green = 0x66;
    state.head.fog_red = 0x99;
    state.head.team_1_blue = 1;
    state.head.team_1_green = 2;
    state.head.team_1_red = 3;
    memcpy(state.head.team_1_name, "TenLetters", 10); // no terminator
    memcpy(state.head.team_2_name, "Red", 3);
    state.head.gamemode = GAME_MODE_TC;
    state.tc.territory_count = 40;
    state.tc.territories[15].team = 1;
    Bytes wire(31 + 209);
    packet_state_data_encode(state, wire.data());
    players[9].weapon = WEAPON_SMG;
    local_health = 3;
    big_notice_set("old", COLOR_RED, 100.0f);
    static int state_hook = 0;
    game_hooks.state_data = [] { state_hook++; };
    camera.mode = CAMERA_FIRST_PERSON;
    weapon_local.reloading = weapon_local.pin_pulled = true;
    dispatch(PACKET_STATE_DATA, wire);
    EXPECT_FALSE(weapon_local.reloading || weapon_local.pin_pulled) << "a new round starts empty-handed";
    EXPECT_EQ(camera.mode, CAMERA_OVERVIEW);

    EXPECT_STREQ(game_state.teams[0].name, "TenLetters");
    EXPECT_STREQ(game_state.teams[1].name, "Red");
    EXPECT_EQ(game_state.teams[0].color[0], 3) << "red first";
    EXPECT_EQ(game_state.mode, GAME_MODE_TC);
    EXPECT_EQ(gamestate_territory_count(), 16) << "a count above 16 is 16";
    EXPECT_EQ(game_state.data.tc.territories[15].team, 1);
    EXPECT_FLOAT_EQ(fog_color[0], 0x99 / 255.0f);
    EXPECT_FLOAT_EQ(fog_color[2], 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(fog_color[3], 1.0f);
    EXPECT_EQ(local_player_id, 9);
    EXPECT_EQ(local_health, 100);
    EXPECT_EQ(local_ammo, 30);
    EXPECT_EQ(local_ammo_reserved, 120);
    EXPECT_EQ(players[9].block_color[1], 111);
    EXPECT_EQ(state_hook, 1);
    EXPECT_FALSE(big_notice_visible());
    ASSERT_FALSE(sounds.empty());
    EXPECT_EQ(sounds[0].file, "wav/intro.wav");

    // An unknown mode: logged, the rest still taken over.
    wire[30] = 9;
    wire[0] = 4;
    dispatch(PACKET_STATE_DATA, wire);
    EXPECT_TRUE(net_log_has("Unknown gamemode!"));
    EXPECT_EQ(local_player_id, 4);
    EXPECT_EQ(game_state.mode, 9);

    dispatch(PACKET_FOG_COLOR, {0, 0, 0, 255});
    EXPECT_FLOAT_EQ(fog_color[0], 1.0f);
    EXPECT_FLOAT_EQ(fog_color[2], 0.0f);
}

// Positions in the mode data that are no place on the map (NaN, infinite, far
// away) reach the minimap and the objective models' float-to-int casts unless
// the state data refuses them: each is logged and put at the map's corner,
// while the sane ones are kept as sent.
TEST_F(Handlers, StateDataPositionsOutsideTheMapAreRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto read3 = [](const float* packed) {
        float v[3];
        memcpy(v, packed, sizeof v);
        return glm::vec3(v[0], v[1], v[2]);
    };
    PacketStateDataFull state = {};
    state.head.gamemode = GAME_MODE_CTF;
    const float base_1[3] = {nan, 10, 20}, base_2[3] = {100, 200, 30}, intel_1[3] = {1e30f, 0, 0},
                intel_2[3] = {5, -inf, 5};
    memcpy(state.ctf.team_1_base, base_1, sizeof base_1);
    memcpy(state.ctf.team_2_base, base_2, sizeof base_2);
    memcpy(state.ctf.team_1_intel.position, intel_1, sizeof intel_1);
    memcpy(state.ctf.team_2_intel.position, intel_2, sizeof intel_2);
    Bytes wire(31 + 52);
    packet_state_data_encode(state, wire.data());
    dispatch(PACKET_STATE_DATA, wire);
    const PacketCtfState& ctf = game_state.data.ctf;
    EXPECT_EQ(read3(ctf.team_1_base), glm::vec3(0));
    EXPECT_EQ(read3(ctf.team_2_base), glm::vec3(100, 200, 30));
    EXPECT_EQ(read3(ctf.team_1_intel.position), glm::vec3(0));
    EXPECT_EQ(read3(ctf.team_2_intel.position), glm::vec3(0));
    EXPECT_TRUE(net_log_has("the first team's base at (nan, 10, 20) is outside the map"));

    state = {};
    state.head.gamemode = GAME_MODE_TC;
    state.tc.territory_count = 3;
    state.tc.territories[0] = {nan, nan, nan, 1};
    state.tc.territories[1] = {300, 300, 40, 0};
    state.tc.territories[2] = {-1e9f, 3, 3, 0};
    wire.assign(31 + 209, 0);
    packet_state_data_encode(state, wire.data());
    dispatch(PACKET_STATE_DATA, wire);
    const PacketTcTerritory* t = game_state.data.tc.territories;
    EXPECT_EQ(glm::vec3(t[0].x, t[0].y, t[0].z), glm::vec3(0));
    EXPECT_EQ(t[0].team, 1) << "only the position is replaced";
    EXPECT_EQ(glm::vec3(t[1].x, t[1].y, t[1].z), glm::vec3(300, 300, 40));
    EXPECT_EQ(glm::vec3(t[2].x, t[2].y, t[2].z), glm::vec3(0));
}

TEST_F(Handlers, ChatLinesNoticesAndReasons) {
    strcpy(game_state.teams[0].name, "Blue");
    strcpy(game_state.teams[1].name, "Green");
    game_state.teams[0].color[0] = 0x10; // red byte of team 0
    game_state.teams[1].color[2] = 0x20; // blue byte of team 1
    strcpy(players[2].name, "Deuce");
    players[2].connected = 1;
    players[2].team = TEAM_2;
    strcpy(players[3].name, "Watcher");
    players[3].connected = 1;
    players[3].team = TEAM_SPECTATOR;
    players[0].team = TEAM_1;

    struct {
        uint8_t sender, type;
        const char* text;
        const char* line;
        uint32_t color;
    } lines[] = {
        {2, CHAT_ALL, "hello", "Deuce (Green): hello", COLOR_WHITE},
        {2, CHAT_TEAM, "push", "Deuce (Green): push", 0x200000},
        {3, CHAT_ALL, "hi", "Watcher (Spectator): hi", COLOR_WHITE},
        {50, CHAT_TEAM, "ghost", ": ghost", 0x000010}, // not connected: local team's colour
        {2, CHAT_SYSTEM, "server says", "server says", COLOR_RED},
        {2, 9, "odd type", "odd type", COLOR_WHITE},
    };
    for (auto& l : lines) {
        dispatch(PACKET_CHAT, chat_message(l.sender, l.type, l.text));
        EXPECT_STREQ(chat[0][1].text, l.line) << l.text;
        EXPECT_EQ(chat[0][1].color, l.color) << l.text;
    }
    EXPECT_STREQ(chat[0][6].text, "Deuce (Green): hello") << "older lines move down";

    // A long text is cut so that the whole line fits 255 characters.
    dispatch(PACKET_CHAT, chat_message(2, CHAT_ALL, std::string(400, 'x')));
    EXPECT_EQ(strlen(chat[0][1].text), 255u);

    struct {
        uint8_t type;
        uint32_t color;
        const char* sound;
    } notices[] = {{CHAT_BIG, COLOR_RED, nullptr},
                   {CHAT_INFO, COLOR_WHITE, nullptr},
                   {CHAT_WARNING, COLOR_YELLOW, "wav/beep1.wav"},
                   {CHAT_ERROR, COLOR_RED, "wav/beep2.wav"}};
    for (auto& n : notices) {
        sounds.clear();
        std::string before = chat[0][1].text;
        dispatch(PACKET_CHAT, chat_message(1, n.type, "notice"));
        EXPECT_STREQ(big_notice.text, "notice");
        EXPECT_EQ(big_notice.color, n.color);
        EXPECT_FLOAT_EQ(big_notice.duration, 5.0f);
        EXPECT_EQ(chat[0][1].text, before) << "nothing goes into the chat";
        EXPECT_EQ(sounds.size(), n.sound ? 1u : 0u);
    }

    std::string before = chat[0][1].text;
    dispatch(PACKET_CHAT, chat_message(255, CHAT_SYSTEM, "Custom kick reason text"));
    EXPECT_STREQ(network_disconnect_reason, "Custom kick reas");
    EXPECT_EQ(chat[0][1].text, before) << "shown only at the disconnect";

    // A text without terminator ends with the message.
    dispatch(PACKET_CHAT, {2, CHAT_SYSTEM, 'a', 'b'});
    EXPECT_STREQ(chat[0][1].text, "ab");

    dispatch(PACKET_PLAYER_LEFT, {2});
    EXPECT_STREQ(chat[0][1].text, "Deuce disconnected");
    EXPECT_EQ(chat[0][1].color, COLOR_RED);
    EXPECT_EQ(players[2].connected, 0);
}

// Every text a server sends that reaches the log (chat, the names in join and
// kill lines, the map name) carries a line break that would forge a log line
// and terminal sequences (a retitle, a clipboard write). The log gets one line
// per message with the bytes made visible; the HUD keeps the text as sent.
TEST_F(Handlers, ServerTextsCannotForgeLogLinesOrReachTheTerminal) {
    player_register_handlers();
    combat_register_handlers();
    const std::string forged = "a\n2026-01-01 00:00:00 FATAL forged\x1b]52;c;aGk=\x07\r\x1b]0;t\x07";
    auto spawn = [](uint8_t id, const char* name) {
        PacketSpawnPlayer m = {};
        m.head = {id, WEAPON_RIFLE, TEAM_1, 10.5f, 10.5f, 10.0f};
        snprintf(m.name, sizeof m.name, "%s", name);
        uint8_t buffer[64];
        size_t length = packet_spawn_player_encode(m, buffer);
        dispatch(PACKET_SPAWN_PLAYER, Bytes(buffer, buffer + length));
    };
    const char* name_two = "x\nFATAL\x1b]0;t\x07";
    const char* name_three = "y\r\x1b[2Jz\x7f";
    struct Case {
        const char* what;
        bool logged; // kill lines go to the kill feed only, not the log
        std::function<void()> send;
    };
    const Case cases[] = {
        {"join line", true, [&] { spawn(2, name_two); }},
        {"second join", true, [&] { spawn(3, name_three); }},
        {"chat", true, [&] { dispatch(PACKET_CHAT, chat_message(2, CHAT_ALL, forged)); }},
        {"system chat", true, [&] { dispatch(PACKET_CHAT, chat_message(2, CHAT_SYSTEM, forged)); }},
        {"kill line", false,
         [&] {
             dispatch(PACKET_KILL, {2, 3, KILL_HEADSHOT, 5});
         }},
        {"map name", true,
         [&] { dispatch(PACKET_MAP_START, map_start_long(1, 1, forged.substr(0, 60).c_str())); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t before = net_log_text().size();
        c.send();
        std::string added = net_log_text().substr(before);
        EXPECT_EQ(!added.empty(), c.logged);
        EXPECT_EQ(added.find_first_of("\x1b\x07\r\x7f"), std::string::npos) << added;
        // Every line is one of the logger's own: its stamp, a real level, the
        // source file; the forged "FATAL" never stands where a level does.
        std::regex own(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (INFO |WARN |ERROR) \w+\.cpp:\d+: )");
        std::istringstream lines(added);
        for (std::string one; std::getline(lines, one);) {
            EXPECT_TRUE(std::regex_search(one, own)) << one;
        }
    }
    EXPECT_NE(net_log_text().find("\\x0A2026-01-01 00:00:00 FATAL forged\\x1B]52"), std::string::npos);
    EXPECT_NE(strchr(players[2].name, '\x1b'), nullptr) << "the player's name is kept as sent";
}

TEST_F(Handlers, BlockEditActions) {
    const uint8_t red_blue[3] = {0xAA, 0x00, 0x11}; // red, green, blue
    memcpy(players[4].block_color, red_blue, 3);
    // Build in the air: placed with the builder's colour and the build sound.
    dispatch(PACKET_BLOCK_EDIT, edit(4, BLOCK_ACTION_BUILD, 10, 20, 63 - 5));
    EXPECT_TRUE(map_is_solid(10, 5, 20));
    EXPECT_EQ(map_get_colour(10, 5, 20), 0x1100AAu);
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0].at, glm::vec3(10.5f, 5.5f, 20.5f));
    // Building where a block is: no sound. Outside the map: nothing placed.
    dispatch(PACKET_BLOCK_EDIT, edit(4, BLOCK_ACTION_BUILD, 10, 20, 63 - 5));
    dispatch(PACKET_BLOCK_EDIT, edit(4, BLOCK_ACTION_BUILD, 600, 20, 10));
    dispatch(PACKET_BLOCK_EDIT, edit(4, BLOCK_ACTION_BUILD, 10, 20, -3));
    EXPECT_FALSE(map_is_solid(600 - 512, 63 - 10, 20));

    // Destroy: not the bottom layer; at z 62 the block goes with its colour.
    dispatch(PACKET_BLOCK_EDIT, edit(4, BLOCK_ACTION_DESTROY, 30, 30, 63));
    EXPECT_TRUE(map_is_solid(30, 0, 30));
    EXPECT_TRUE(bursts.empty());
    map_set_block(30, 1, 30, 0x00FF00);
    dispatch(PACKET_BLOCK_EDIT, edit(4, BLOCK_ACTION_DESTROY, 30, 30, 62));
    EXPECT_FALSE(map_is_solid(30, 1, 30));
    ASSERT_EQ(bursts.size(), 1u);
    EXPECT_EQ(bursts[0].color, 0x00FF00u);
    EXPECT_EQ(bursts[0].at, glm::vec3(30.5f, 1.5f, 30.5f));

    // Spade: the block and those directly above and below; never below game y 2.
    for (int y = 1; y <= 6; y++) {
        map_set_block(50, y, 50, 0x808080);
    }
    dispatch(PACKET_BLOCK_EDIT, edit(4, BLOCK_ACTION_SPADE, 50, 50, 63 - 4));
    for (int y = 1; y <= 6; y++) {
        EXPECT_EQ(map_is_solid(50, y, 50), y < 3 || y > 5) << y;
    }
    dispatch(PACKET_BLOCK_EDIT, edit(4, BLOCK_ACTION_SPADE, 50, 50, 63 - 2));
    EXPECT_TRUE(map_is_solid(50, 1, 50)) << "game y 1 is kept";
    EXPECT_FALSE(map_is_solid(50, 2, 50));
}

TEST_F(Handlers, GrenadeCubeAtTheEdgeQueuesOnlyInsideNeighbours) {
    for (int y = 1; y <= 5; y++) {
        for (int x = 0; x <= 3; x++) {
            for (int z = 0; z <= 3; z++) {
                map_set_block(x, y, z, 0x404040);
            }
        }
    }
    map_set_block(511, 2, 0, 0x404040);
    map_set_block(0, 2, 511, 0x404040);
    queue_clear(floating_check_queue);
    // Centre at the corner (0, 0), game y 2: the layer at game y 1 is skipped.
    dispatch(PACKET_BLOCK_EDIT, edit(1, BLOCK_ACTION_GRENADE, 0, 0, 63 - 2));
    EXPECT_FALSE(map_is_solid(0, 2, 0));
    EXPECT_FALSE(map_is_solid(1, 3, 1));
    EXPECT_TRUE(map_is_solid(1, 1, 1));
    EXPECT_TRUE(map_is_solid(2, 2, 2));
    EXPECT_TRUE(map_is_solid(511, 2, 0)) << "no wrap-around to the far edge";
    EXPECT_TRUE(map_is_solid(0, 2, 511));
    EXPECT_TRUE(sounds.empty());
    EXPECT_TRUE(bursts.empty());
    int queued = queue_count(floating_check_queue);
    EXPECT_GT(queued, 0);
    for (int i = 0; i < queued; i++) {
        FloatingCheck c;
        queue_pop(floating_check_queue, &c);
        EXPECT_TRUE(c.x >= 0 && c.x <= 511 && c.z >= 0 && c.z <= 511 && c.y >= 2 && c.y <= 63)
            << c.x << " " << c.y << " " << c.z;
    }
}

TEST_F(Handlers, BlockLines) {
    const uint8_t green[3] = {0x00, 0xEE, 0x00};
    memcpy(players[6].block_color, green, 3);
    // Equal ends: placed even where a block is.
    map_set_block(70, 5, 70, 0x000001);
    dispatch(PACKET_BLOCK_LINE, line(6, 70, 70, 63 - 5, 70, 70, 63 - 5));
    EXPECT_EQ(map_get_colour(70, 5, 70), 0x00EE00u);
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0].at, glm::vec3(70.5f, 5.5f, 70.5f));

    // Distinct ends: solid cells are left as they are, the others filled.
    map_set_block(82, 5, 80, 0x000001);
    dispatch(PACKET_BLOCK_LINE, line(6, 80, 80, 63 - 5, 84, 80, 63 - 5));
    for (int x = 80; x <= 84; x++) {
        EXPECT_EQ(map_get_colour(x, 5, 80), x == 82 ? 0x000001u : 0x00EE00u) << x;
    }
    EXPECT_EQ(sounds.size(), 2u);
    EXPECT_EQ(sounds[1].at, glm::vec3(82.5f, 5.5f, 80.5f));
}

TEST_F(Handlers, AnswersChallengeVersionAndExtensions) {
    NetPeer peer({PROTOCOL_VERSION_FIRST});
    ASSERT_TRUE(network_connect(("ulo://127.0.0.1:" + std::to_string(peer.port())).c_str()));
    dispatch(PACKET_CHALLENGE, {1, 2, 3, 0, 250});
    dispatch(PACKET_VERSION_REQUEST, {});
    dispatch(PACKET_EXTENSION_INFO, {2, 0xC0, 1, 0x00, 1});
    dispatch(PACKET_EXTENSION_INFO, {0});
    dispatch(PACKET_EXTENSION_INFO, {3, 0xC0, 1}); // shorter than its count: no answer
    pump();
    std::vector<Bytes> got;
    for (auto& m : peer.messages()) {
        got.push_back(m.bytes);
    }
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], (Bytes{PACKET_CHALLENGE_REPLY, 1, 2, 3, 0, 250}));
    EXPECT_EQ(Bytes(got[1].begin(), got[1].begin() + 5), (Bytes{PACKET_VERSION_REPLY, 0x51, 0, 1, 5}));
    std::string platform(got[1].begin() + 5, got[1].end());
    EXPECT_EQ(platform.rfind("Quarrybound (", 0), 0u) << platform;
    EXPECT_EQ(platform.size(), std::string("Quarrybound (Linux) ").size() + 7) << platform;
    Bytes extensions = {PACKET_EXTENSION_INFO, 4, 0x00, 1, 0xC0, 1, 0xC1, 1, 0xC2, 1};
    EXPECT_EQ(got[2], extensions);
    EXPECT_EQ(got[3], extensions);
    EXPECT_TRUE(net_log_has("Extension 0xC0 of version 1"));
    EXPECT_TRUE(net_log_has("(which is packetless)"));
    EXPECT_TRUE(net_log_has("Server does not support extensions"));
    network_disconnect();
}
