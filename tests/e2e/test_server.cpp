// The local game server, driven by real ENet clients written here: the map
// stream and its CRC-32, the state data, the join and spawn, the relay and the
// checks on block edits, the scripted and load modes, the discovery answers
// and the shutdown. Each test starts the real executable on a free loopback
// port with a bounded run time.
#include "headless_client.h"
#include "server_process.h"
#include "support_files.h"
#include "support_maps.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <csignal>
#include <cstring>
#include <deque>
#include <enet/enet.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <libdeflate.h>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Runs two cases, each against its own server process on the same map file. The received stream is
// checked from the outside in: length, CRC-32, bytes, then cells. After that come the state data,
// the join with its spawn point, and the logged farewell.
TEST(Server, SendsTheMapInPiecesWithItsCrcThenTheStateAndSpawnsTheJoiningPlayer) {
    TempDir tmp;
    std::string dir = tmp.path;
    std::string map_path = support_write_bumpy_map(dir);
    struct Case {
        std::vector<std::string> args;
        uint8_t mode;
        const char* team_1;
        const char* team_2;
        uint8_t fog_red, fog_green, fog_blue;
    };
    // The first case gives no mode, names or fog, so its expected values are the server's
    // defaults. The second overrides all of them; the fog text 102030 is read as red 10, green 20
    // and blue 30 in hexadecimal.
    const Case cases[] = {
        {{"--map", map_path}, GAME_MODE_CTF, "Blue", "Green", 0x80, 0xE8, 0xFF},
        // A ten-character name fills its field without a terminator.
        {{"--map", map_path, "--mode", "tc", "--team1", "Excavators", "--team2", "Miners", "--fog", "102030"},
         GAME_MODE_TC,
         "Excavators",
         "Miners",
         0x10,
         0x20,
         0x30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.team_1);
        ServerProcess server;
        ASSERT_TRUE(server.start(c.args)) << server.log();
        HeadlessClient client;
        ASSERT_TRUE(client.connect(server.port));
        HeadlessClient::Transfer t;
        ASSERT_TRUE(client.receive_map(&t)) << server.log();
        EXPECT_TRUE(t.start.long_form);
        EXPECT_STREQ(t.start.map_name, "bumpy");
        // More than three pieces shows that the map really was split. A map small enough for one
        // message would leave the joining of pieces untested.
        EXPECT_GT(t.chunks, 3);
        ASSERT_EQ(t.compressed.size(), t.start.map_size);
        std::vector<uint8_t> raw = support_inflate(t.compressed);
        ASSERT_FALSE(raw.empty());
        // The announced CRC covers the inflated map, not the compressed stream, so it has to be
        // computed after inflating.
        EXPECT_EQ(libdeflate_crc32(0, raw.data(), raw.size()), t.start.crc32);
        VxlMap map;
        ASSERT_TRUE(support_map_from(raw, &map));
        std::string bytes = support_read_text(map_path);
        // Unedited, the stream is the file itself, so a cached copy of the
        // file is found under the announced CRC.
        EXPECT_TRUE(raw.size() == bytes.size() && memcmp(raw.data(), bytes.data(), raw.size()) == 0);
        VxlMap original{};
        ASSERT_TRUE(vxl_create(&original, 512, 512, 64, reinterpret_cast<const uint8_t*>(bytes.data()),
                               bytes.size()));
        // Decoding both maps and comparing cells tests the map reader as well as the bytes. Probe
        // 100, for example, looks at x = 3700 % 512 = 116, y = 9100 % 512 = 396 and z = 35 + 16 =
        // 51. The pattern first repeats after 3584 probes, so the 2000 cells are all different,
        // and z stays within 35 to 62, above the bottom layer.
        for (int probe = 0; probe < 2000; probe++) {
            int x = probe * 37 % 512, y = probe * 91 % 512, z = 35 + probe % 28;
            ASSERT_EQ(vxl_is_solid(&map, x, y, z), vxl_is_solid(&original, x, y, z))
                << x << " " << y << " " << z;
            // The mask keeps the 24 colour bits and leaves the top byte out of the comparison.
            ASSERT_EQ(vxl_get_color(&map, x, y, z) & 0xFFFFFF, vxl_get_color(&original, x, y, z) & 0xFFFFFF);
        }
        vxl_free(&map);
        vxl_free(&original);
        printf("map of %zu bytes (%zu compressed, %d pieces) received in %.1f ms on loopback\n", raw.size(),
               t.compressed.size(), t.chunks, t.seconds * 1000);

        EXPECT_EQ(t.state.head.gamemode, c.mode);
        // strnlen stops at ten characters. "Excavators" uses all ten, so reading the field as an
        // ordinary C string would run on past its end.
        EXPECT_EQ(std::string(t.state.head.team_1_name, strnlen(t.state.head.team_1_name, 10)), c.team_1);
        EXPECT_EQ(std::string(t.state.head.team_2_name, strnlen(t.state.head.team_2_name, 10)), c.team_2);
        EXPECT_EQ(t.state.head.fog_red, c.fog_red);
        EXPECT_EQ(t.state.head.fog_green, c.fog_green);
        EXPECT_EQ(t.state.head.fog_blue, c.fog_blue);
        if (c.mode == GAME_MODE_TC) {
            EXPECT_GT(t.state.tc.territory_count, 0);
            EXPECT_LE(t.state.tc.territory_count, TC_MAX_TERRITORIES);
        }
        PacketSpawnPlayer spawn;
        ASSERT_TRUE(client.join(TEAM_2, "Tester", &spawn));
        EXPECT_STREQ(spawn.name, "Tester");
        EXPECT_EQ(+spawn.head.team, TEAM_2);
        // The spawn point stands on the ground: solid below the feet, air at the head.
        EXPECT_GE(+spawn.head.x, 0);
        EXPECT_LT(+spawn.head.x, 512);
        // z grows downwards and 63 is the bottom layer, so a spawn point must lie strictly above
        // that layer and well below the top of the map.
        EXPECT_GT(+spawn.head.z, 30);
        EXPECT_LT(+spawn.head.z, 63);
        client.leave();
        // Each case has a fresh server, so the client is player 0 both times. The log line is
        // awaited rather than read at once, because the server handles the departure in its own
        // process.
        EXPECT_TRUE(server.wait_log("player 0 (Tester) disconnected gracefully", 5)) << server.log();
    }
}

// Passing true to receive_map answers the map offer with "already cached". The server must then
// skip the pieces and go straight to the state data, which still has to arrive because it carries
// the player's id.
TEST(Server, AMapFoundInTheClientsCacheIsNotSent) {
    ServerProcess server;
    ASSERT_TRUE(server.start({"--map", "flat"}));
    HeadlessClient client;
    ASSERT_TRUE(client.connect(server.port));
    HeadlessClient::Transfer t;
    ASSERT_TRUE(client.receive_map(&t, true));
    EXPECT_EQ(t.chunks, 0);
    EXPECT_EQ(t.state.head.player_id, 0);
}

// The client here never answers the map start. State data arriving within two seconds therefore
// proves that the server went ahead by itself.
TEST(Server, TheShortMapStartSendsTheMapWithoutWaitingForACacheAnswer) {
    ServerProcess server;
    ASSERT_TRUE(server.start({"--map", "flat", "--short-map-start"}));
    HeadlessClient client;
    ASSERT_TRUE(client.connect(server.port));
    Message m;
    ASSERT_TRUE(client.wait_for(PACKET_MAP_START, &m));
    // The short form of the record is four bytes long, with no room for the CRC and map name that
    // the long form carries.
    EXPECT_EQ(m.payload.size(), 4u);
    std::vector<Message> before;
    // Messages passed over while waiting for the state data are gathered in `before`; the map
    // pieces are among them.
    ASSERT_TRUE(client.wait_for(PACKET_STATE_DATA, &m, 2, &before)) << "the server waited for an answer";
    std::vector<uint8_t> stream;
    // The pieces are parts of one compressed stream, so they are joined in arrival order and
    // inflated once as a whole. A single piece cannot be inflated by itself.
    for (const Message& o : before) {
        if (o.id == PACKET_MAP_CHUNK) {
            stream.insert(stream.end(), o.payload.begin(), o.payload.end());
        }
    }
    VxlMap map;
    ASSERT_TRUE(support_map_from(support_inflate(stream), &map));
    // On the flat map the floor is the layer z = 63 and the cell above it, z = 62, is air. Other
    // tests rely on this when they build at 62.
    EXPECT_TRUE(vxl_is_solid(&map, 7, 7, 63));
    EXPECT_FALSE(vxl_is_solid(&map, 7, 7, 62));
    vxl_free(&map);
}

// Connecting succeeds even with the wrong protocol. The refusal follows as a disconnect whose
// reason code says why, so connect() returning true does not mean that the client was accepted.
TEST(Server, OnlyV4RefusesProtocol3WithWrongProtocolAndAcceptsProtocol4) {
    ServerProcess server;
    ASSERT_TRUE(server.start({"--map", "flat", "--only-v4"}));
    HeadlessClient v3;
    ASSERT_TRUE(v3.connect(server.port, 3));
    ASSERT_TRUE(v3.wait_disconnect(3));
    EXPECT_EQ(v3.disconnect_reason, DISCONNECT_WRONG_PROTOCOL);
    EXPECT_STREQ(packet_disconnect_reason(v3.disconnect_reason), "Wrong protocol");
    HeadlessClient v4;
    ASSERT_TRUE(v4.connect(server.port, 4));
    Message m;
    EXPECT_TRUE(v4.wait_for(PACKET_MAP_START, &m));

    // And the default server refuses 4 the same way.
    ServerProcess plain;
    ASSERT_TRUE(plain.start({"--map", "flat"}));
    HeadlessClient wrong;
    ASSERT_TRUE(wrong.connect(plain.port, 4));
    ASSERT_TRUE(wrong.wait_disconnect(3));
    EXPECT_EQ(wrong.disconnect_reason, DISCONNECT_WRONG_PROTOCOL);
}

// A slot is taken as soon as a client is connected, before it has the map or has joined.
TEST(Server, AClientBeyondTheLastSlotHearsServerFull) {
    ServerProcess server;
    ASSERT_TRUE(server.start({"--map", "flat", "--max-players", "1"}));
    HeadlessClient first, second;
    ASSERT_TRUE(first.connect(server.port));
    Message m;
    // The map start proves that the first client holds the only slot. Without this wait the two
    // connections could race and the wrong one might be refused.
    ASSERT_TRUE(first.wait_for(PACKET_MAP_START, &m));
    ASSERT_TRUE(second.connect(server.port));
    ASSERT_TRUE(second.wait_disconnect(3));
    EXPECT_EQ(second.disconnect_reason, DISCONNECT_SERVER_FULL);
}

// Follows the greeting in order: version request, extensions, challenge, and the map start after
// the challenge has been answered. One client echoes the challenge correctly and is let in, the
// other returns it altered and is kicked.
TEST(Server, GreetsWithVersionRequestChallengeAndExtensionsAndChecksTheChallenge) {
    ServerProcess server;
    ASSERT_TRUE(server.start({"--map", "flat", "--version-request", "--challenge", "--extensions"}));
    HeadlessClient good;
    ASSERT_TRUE(good.connect(server.port));
    Message m;
    ASSERT_TRUE(good.wait_for(PACKET_VERSION_REQUEST, &m));
    ASSERT_TRUE(good.wait_for(PACKET_EXTENSION_INFO, &m));
    PacketExtensionInfo ext;
    ASSERT_TRUE(packet_extension_info_decode(m.payload, &ext));
    EXPECT_GT(ext.count, 0);
    ASSERT_TRUE(good.wait_for(PACKET_CHALLENGE, &m));
    EXPECT_FALSE(m.payload.empty());
    uint8_t reply[64];
    size_t length = packet_version_reply_encode("Quarrybound (Linux) 0000000", reply);
    good.send(PACKET_VERSION_REPLY, reply, length);
    // The right answer to a challenge is its own payload, sent back unchanged.
    good.send(PACKET_CHALLENGE_REPLY, m.payload.data(), m.payload.size());
    ASSERT_TRUE(good.wait_for(PACKET_MAP_START, &m)) << server.log();
    EXPECT_TRUE(server.wait_log("runs client 0x51 v0.1.5 on Quarrybound (Linux) 0000000", 3)) << server.log();

    HeadlessClient bad;
    ASSERT_TRUE(bad.connect(server.port));
    ASSERT_TRUE(bad.wait_for(PACKET_CHALLENGE, &m));
    // Flipping all eight bits of the first byte guarantees a different value whatever the server
    // chose, for example 0x12 becomes 0xED, while the length stays right. The refusal is thus due
    // to the content alone.
    m.payload[0] ^= 0xFF;
    bad.send(PACKET_CHALLENGE_REPLY, m.payload.data(), m.payload.size());
    ASSERT_TRUE(bad.wait_disconnect(3));
    EXPECT_EQ(bad.disconnect_reason, DISCONNECT_KICKED);
    EXPECT_TRUE(bad.inbox.empty() || bad.inbox.front().id != PACKET_MAP_START);
}

// Two players in the game; returns false when either could not join. The
// server takes positions only as far as movement allows, so a player acts
// around its spawn point (a_spawn).
bool two_players(uint16_t port, HeadlessClient* a, HeadlessClient* b, PacketSpawnPlayer* a_spawn = nullptr) {
    // The chain stops at the first step that fails. Alpha is fully in the game before Bravo
    // connects, so on a fresh server he is player 0. Both claim to have the map cached, which
    // saves the transfer.
    HeadlessClient::Transfer ta, tb;
    return a->connect(port) && a->receive_map(&ta, true) && a->join(TEAM_1, "Alpha", a_spawn) &&
           b->connect(port) && b->receive_map(&tb, true) && b->join(TEAM_2, "Bravo");
}

// Alpha sends accepted and refused edits in a known order, and both players must see the accepted
// ones alone, in that order. A third client then downloads the map, which shows that the edits
// were stored and not merely relayed.
TEST(Server, RelaysCheckedBlockEditsAndLinesToEveryoneAndKeepsThemInItsMap) {
    ServerProcess server;
    ASSERT_TRUE(server.start({"--map", "flat"}));
    HeadlessClient a, b;
    PacketSpawnPlayer spawn;
    ASSERT_TRUE(two_players(server.port, &a, &b, &spawn)) << server.log();
    // Cells around the spawn point: the build at (x, y), the line four rows on.
    const int32_t x = std::clamp(int32_t(spawn.head.x), 3, 500),
                  y = std::clamp(int32_t(spawn.head.y), 0, 500);
    // The half puts the player in the middle of the cell instead of on its edge.
    const float fx = float(x) + 0.5f, fy = float(y) + 0.5f;
    // A fair server wants the tool in hand and the cell within reach.
    a.send(PACKET_SET_TOOL, PacketSetTool{0, TOOL_BLOCK});
    // Tool and position go out before the edit, since the server judges an edit by what it knows
    // of the player when the edit arrives.
    a.send(PACKET_POSITION, PacketPosition{fx, fy, 60.0f});
    // A claims to be someone else: the server names the real sender.
    a.send(PACKET_BLOCK_EDIT, PacketBlockEdit{77, BLOCK_ACTION_BUILD, x, y, 62});
    // Refused: outside the map, the bottom layer, an unknown action.
    a.send(PACKET_BLOCK_EDIT, PacketBlockEdit{0, BLOCK_ACTION_BUILD, 600, 100, 40});
    a.send(PACKET_BLOCK_EDIT, PacketBlockEdit{0, BLOCK_ACTION_DESTROY, 100, 100, 63});
    // A negative coordinate is tried as well as one that is too large, so both ends of the range
    // are covered.
    a.send(PACKET_BLOCK_EDIT, PacketBlockEdit{0, BLOCK_ACTION_BUILD, 100, -1, 40});
    // This cell lies inside the map, so its coordinates give no ground for the expected reason,
    // the unknown action.
    a.send(PACKET_BLOCK_EDIT, PacketBlockEdit{0, 9, 100, 100, 40});
    // The start of this line is inside the map and its end at z = 64 is one layer below the
    // bottom, so the check must look at both ends.
    a.send(PACKET_BLOCK_LINE, PacketBlockLine{0, 10, 10, 62, 10, 10, 64});
    // Accepted: a line, then a destroy that marks the end of the sequence.
    a.send(PACKET_POSITION, PacketPosition{fx, fy + 4.0f, 60.0f});
    // The clamping of x to 3..500 and y to 0..500 keeps the whole line on the map: x = 3 gives
    // cells 1 to 5, and y = 500 gives row 504.
    a.send(PACKET_BLOCK_LINE, PacketBlockLine{0, x - 2, y + 4, 62, x + 2, y + 4, 62});
    a.send(PACKET_SET_TOOL, PacketSetTool{0, TOOL_SPADE});
    // Removes the middle block of the line and leaves its ends, so the map check below can tell
    // the line and the destroy apart.
    a.send(PACKET_BLOCK_EDIT, PacketBlockEdit{0, BLOCK_ACTION_DESTROY, x, y + 4, 62});

    // The sender is checked like the other player: Alpha too learns from the relayed message that
    // his edit was accepted.
    for (HeadlessClient* c : {&a, &b}) {
        Message m;
        PacketBlockEdit edit;
        ASSERT_TRUE(c->wait_for(PACKET_BLOCK_EDIT, &m));
        ASSERT_TRUE(packet_decode<PacketBlockEdit>(m.payload, &edit));
        EXPECT_EQ(+edit.player_id, a.player_id);
        EXPECT_EQ(+edit.x, x);
        EXPECT_EQ(+edit.z, 62);
        std::vector<Message> between;
        // All the refused edits were sent between the first build and this line. Since messages
        // keep their order, one wrongly relayed would turn up in `between`.
        ASSERT_TRUE(c->wait_for(PACKET_BLOCK_LINE, &m, 5, &between));
        for (const Message& o : between) {
            EXPECT_NE(o.id, PACKET_BLOCK_EDIT) << "a refused edit was relayed";
        }
        PacketBlockLine line;
        ASSERT_TRUE(packet_decode<PacketBlockLine>(m.payload, &line));
        EXPECT_EQ(+line.sx, x - 2);
        EXPECT_EQ(+line.ex, x + 2);
        ASSERT_TRUE(c->wait_for(PACKET_BLOCK_EDIT, &m));
        ASSERT_TRUE(packet_decode<PacketBlockEdit>(m.payload, &edit));
        EXPECT_EQ(+edit.action, BLOCK_ACTION_DESTROY);
        EXPECT_EQ(+edit.x, x);
        EXPECT_EQ(+edit.y, y + 4);
    }
    for (const char* why : {"outside the map", "the bottom layer cannot be destroyed", "unknown action"}) {
        EXPECT_NE(server.log().find(why), std::string::npos) << why;
    }

    // A newcomer gets the edited map.
    HeadlessClient late;
    ASSERT_TRUE(late.connect(server.port));
    HeadlessClient::Transfer t;
    // No cached copy is claimed here, so the server has to send the map as it now stands.
    ASSERT_TRUE(late.receive_map(&t));
    VxlMap map;
    ASSERT_TRUE(support_map_from(support_inflate(t.compressed), &map));
    EXPECT_TRUE(vxl_is_solid(&map, x, y, 62));
    // 200 is 0xC8, and red takes the highest of the three colour bytes, hence 0xC80000.
    EXPECT_EQ(vxl_get_color(&map, x, y, 62) & 0xFFFFFF, 0xC80000u) << "Alpha's block colour (red 200)";
    EXPECT_TRUE(vxl_is_solid(&map, x - 2, y + 4, 62));
    EXPECT_TRUE(vxl_is_solid(&map, x + 2, y + 4, 62));
    EXPECT_FALSE(vxl_is_solid(&map, x, y + 4, 62));
    EXPECT_TRUE(vxl_is_solid(&map, x, y, 63));
    EXPECT_FALSE(vxl_is_solid(&map, x, y, 40));
    vxl_free(&map);
}

// Alpha sends false ids, a chat type he may not use and a line break in his text. Bravo must
// receive the messages with Alpha's real id, as ordinary chat, and with the line break replaced.
TEST(Server, RelaysChatPositionsAndInputsAndAnnouncesPlayersLeaving) {
    ServerProcess server;
    ASSERT_TRUE(server.start({"--map", "flat"}));
    HeadlessClient a, b;
    PacketSpawnPlayer spawn;
    ASSERT_TRUE(two_players(server.port, &a, &b, &spawn)) << server.log();
    // A step from the spawn point (the server takes no jumps).
    const float to_x = spawn.head.x > 256 ? spawn.head.x - 5.0f : spawn.head.x + 5.0f, to_z = spawn.head.z;
    PacketChat chat{};
    chat.head.player_id = 200;
    chat.head.chat_type = CHAT_SYSTEM; // players cannot send system lines
    snprintf(chat.text, sizeof chat.text, "dig\nhere");
    uint8_t buffer[300];
    a.send(PACKET_CHAT, buffer, packet_chat_encode(chat, buffer));
    a.send(PACKET_INPUT_KEYS, PacketInputKeys{9, INPUT_FORWARD | INPUT_JUMP});
    a.send(PACKET_SET_COLOR, PacketSetColor{9, 1, 2, 3});
    // The step goes five cells towards the middle of the map, from x = 300 to 295 or from x = 10
    // to 15, so it cannot leave the map.
    a.send(PACKET_POSITION, PacketPosition{to_x, spawn.head.y, to_z});

    Message m;
    ASSERT_TRUE(b.wait_for(PACKET_CHAT, &m));
    PacketChat got;
    ASSERT_TRUE(packet_chat_decode(m.payload, &got));
    EXPECT_EQ(got.head.player_id, a.player_id);
    EXPECT_EQ(got.head.chat_type, CHAT_ALL);
    EXPECT_STREQ(got.text, "dig_here") << "control characters never reach other players";
    ASSERT_TRUE(b.wait_for(PACKET_INPUT_KEYS, &m));
    EXPECT_EQ(m.payload[0], a.player_id);
    EXPECT_EQ(m.payload[1], INPUT_FORWARD | INPUT_JUMP);
    ASSERT_TRUE(b.wait_for(PACKET_SET_COLOR, &m));
    EXPECT_EQ(m.payload[0], a.player_id);
    bool seen = false;
    // World updates sent before the server took in the new position still show the old one, so up
    // to twenty are examined before giving up.
    for (int i = 0; i < 20 && !seen; i++) {
        ASSERT_TRUE(b.wait_for(PACKET_PLAYER_UPDATES, &m));
        ASSERT_EQ(packet_player_updates_form(m.payload.size()), 25);
        // An update is a row of 25-byte records, one per player: 50 bytes hold records at offsets
        // 0 and 25. The loop condition keeps the last copy inside the payload.
        for (size_t at = 0; at + 25 <= m.payload.size(); at += 25) {
            PacketPlayerUpdateAddressed e;
            // The record is copied out because a position inside a byte vector need not be aligned
            // for its floats.
            memcpy(&e, m.payload.data() + at, sizeof e);
            // Exact comparison of floats is meant here: the server passes on an accepted position
            // unchanged, so the same bits must come back.
            seen = seen || (e.player_id == a.player_id && e.position[0] == to_x && e.position[2] == to_z);
        }
    }
    EXPECT_TRUE(seen) << "A's position never showed in a world update";

    a.leave();
    ASSERT_TRUE(b.wait_for(PACKET_PLAYER_LEFT, &m));
    EXPECT_EQ(m.payload[0], a.player_id);
}

// A weapon change in play is put off to the next spawn, while moves to and from the spectators
// take effect at once. Alpha sends the requests; what Bravo hears shows what the server made
// public.
TEST(Server, ATeamOrWeaponChangeWaitsForTheNextSpawnWithoutAKill) {
    ServerProcess server;
    ASSERT_TRUE(server.start({"--map", "flat"}));
    HeadlessClient a, b;
    ASSERT_TRUE(two_players(server.port, &a, &b)) << server.log();
    a.send(PACKET_CHANGE_WEAPON, PacketChangeWeapon{0, WEAPON_SHOTGUN});
    // Alpha plays on as he is: nobody hears of a kill or a spawn, and he is
    // told when the change comes.
    Message m;
    std::vector<Message> seen;
    ASSERT_TRUE(a.wait_for(PACKET_CHAT, &m, 3, &seen));
    PacketChat told;
    ASSERT_TRUE(packet_chat_decode(m.payload, &told));
    EXPECT_NE(strstr(told.text, "next spawn"), nullptr) << told.text;
    // Until here the list holds what Alpha received; the checks below are about Bravo's messages.
    seen.clear();
    // Expecting nothing means waiting out the full 1.5 seconds. Whatever else arrives in that time
    // is kept in `seen` for the loop below.
    EXPECT_FALSE(b.wait_for(PACKET_KILL, &m, 1.5, &seen));
    for (const Message& other : seen) {
        EXPECT_FALSE(other.id == PACKET_SPAWN_PLAYER && other.payload[0] == a.player_id);
        EXPECT_NE(other.id, PACKET_CHANGE_WEAPON) << "the others learn the weapon from the spawn";
    }
    // Becoming a spectator leaves the fight at once, a spectator joins a team
    // at once, and each spawn brings the weapon asked for before.
    for (uint8_t team : {uint8_t(TEAM_SPECTATOR), uint8_t(TEAM_2)}) {
        // The plus turns the uint8_t into an int, which is printed as a number and not as a
        // character.
        SCOPED_TRACE(+team);
        a.send(PACKET_CHANGE_TEAM, PacketChangeTeam{0, team});
        seen.clear();
        // Each team change must produce a spawn message without a kill before it. The shotgun
        // asked for earlier has to appear in both spawns, so the pending choice is not lost on the
        // way through the spectators.
        ASSERT_TRUE(b.wait_for(PACKET_SPAWN_PLAYER, &m, 3, &seen));
        for (const Message& other : seen) {
            EXPECT_NE(other.id, PACKET_KILL);
        }
        PacketSpawnPlayer spawn;
        ASSERT_TRUE(packet_spawn_player_decode(m.payload, &spawn));
        EXPECT_EQ(+spawn.head.player_id, a.player_id);
        EXPECT_EQ(+spawn.head.team, team);
        EXPECT_EQ(+spawn.head.weapon, WEAPON_SHOTGUN);
        EXPECT_STREQ(spawn.name, "Alpha");
    }
}

// Plays a script of timed messages to a joined client, checks each as it arrives up to the kick,
// and then reads the message log for both directions. Awaiting the messages in script order also
// checks their order.
TEST(Server, ScriptedModeSendsItsTimedMessagesAndLogsWhatTheClientSaid) {
    ServerProcess server(support_testpeer_program());
    TempDir tmp;
    std::string dir = tmp.path;
    std::string script = dir + "/script.txt";
    std::string log = dir + "/messages.log";
    // The stream is a temporary that ends with this statement, so the file is flushed and closed
    // before the server opens it.
    std::ofstream(script) << "# edits, then a reasoned kick\n"
                             "0.2 set_color 5 FF0000\n"
                             "0.3 block_edit 5 0 100 100 40\n"
                             "0.3 block_edit 5 1 100 100 63\n"
                             "0.5 chat 255 2 welcome\n"
                             "0.6 block_line 5 10 10 50 10 14 50\n"
                             "0.7 fog 102030\n"
                             "0.8 position 256.5 100.25 20\n"
                             "1.0 disconnect 10 Script says bye\n";
    ASSERT_TRUE(server.start({"--map", "flat", "--script", script, "--log", log}));
    HeadlessClient client;
    ASSERT_TRUE(client.connect(server.port));
    HeadlessClient::Transfer t;
    ASSERT_TRUE(client.receive_map(&t));
    auto start = Clock::now();
    ASSERT_TRUE(client.join(TEAM_1, "Scripted"));
    PacketChat said{};
    snprintf(said.text, sizeof said.text, "two\nlines \"quoted\"");
    uint8_t buffer[300];
    client.send(PACKET_CHAT, buffer, packet_chat_encode(said, buffer));
    Message m;
    ASSERT_TRUE(client.wait_for(PACKET_SET_COLOR, &m));
    // The script gives the colour as red, green, blue, but the message carries blue first: FF0000
    // becomes 00 00 FF after the player id.
    EXPECT_EQ(m.payload, (std::vector<uint8_t>{5, 0x00, 0x00, 0xFF}));
    ASSERT_TRUE(client.wait_for(PACKET_BLOCK_EDIT, &m));
    PacketBlockEdit edit;
    ASSERT_TRUE(packet_decode<PacketBlockEdit>(m.payload, &edit));
    EXPECT_EQ(+edit.player_id, 5);
    EXPECT_EQ(+edit.z, 40);
    std::vector<Message> between;
    // The script's second edit would destroy a block of the bottom layer. It is due before the
    // chat, so had it been sent it would be among these messages.
    ASSERT_TRUE(client.wait_for(PACKET_CHAT, &m, 5, &between));
    for (const Message& o : between) {
        EXPECT_NE(o.id, PACKET_BLOCK_EDIT) << "the bottom-layer edit was sent";
    }
    ASSERT_TRUE(client.wait_for(PACKET_BLOCK_LINE, &m));
    ASSERT_TRUE(client.wait_for(PACKET_FOG_COLOR, &m));
    // The fog message has one leading zero byte and then blue, green, red, so 102030 arrives as 30
    // 20 10.
    EXPECT_EQ(m.payload, (std::vector<uint8_t>{0, 0x30, 0x20, 0x10}));
    ASSERT_TRUE(client.wait_for(PACKET_POSITION, &m));
    PacketPosition moved;
    ASSERT_TRUE(packet_decode<PacketPosition>(m.payload, &moved));
    EXPECT_EQ(+moved.x, 256.5f);
    EXPECT_EQ(+moved.y, 100.25f);
    EXPECT_EQ(+moved.z, 20.0f);
    PacketChat reason;
    // The text of a scripted disconnect comes first, as a chat line from the server, because the
    // disconnect itself carries just a numeric reason.
    ASSERT_TRUE(client.wait_for(PACKET_CHAT, &m));
    ASSERT_TRUE(packet_chat_decode(m.payload, &reason));
    EXPECT_EQ(reason.head.player_id, PACKET_SERVER_SENDER);
    EXPECT_STREQ(reason.text, "Script says bye");
    ASSERT_TRUE(client.wait_disconnect(5));
    EXPECT_EQ(client.disconnect_reason, DISCONNECT_KICKED);
    double took = std::chrono::duration<double>(Clock::now() - start).count();
    // The kick is scheduled at 1.0 seconds. The lower bound leaves some slack but would still
    // catch a server that sends the whole script at once.
    EXPECT_GT(took, 0.7);
    EXPECT_LT(took, 5.0);

    std::string lines = support_read_text(log);
    for (const char* expected : {"player 0 PacketMapCached cached=0",
                                 "player 0 PacketPlayerInfo id=0 team=0 weapon=0 tool=2 color=C80000 "
                                 "name=\"Scripted\""}) {
        EXPECT_NE(lines.find(expected), std::string::npos) << expected << "\n" << lines;
    }
    EXPECT_NE(lines.find("refused block_edit player=5 action=1 x=100 y=100 z=63"), std::string::npos)
        << lines;
    // One message, one line: texts are quoted and escaped.
    EXPECT_NE(lines.find(R"(player 0 PacketChat id=0 type=0 text="two\x0Alines \"quoted\"")"),
              std::string::npos)
        << lines;
}

// Raw scripted messages go to the connected clients only, never to the
// server's own bots (which have no connection).
TEST(Server, ScriptedRawMessagesReachTheClientWhileBotsPlay) {
    ServerProcess server(support_testpeer_program());
    TempDir tmp;
    std::string script = tmp.path + "/script.txt";
    // The digits are the whole message in hexadecimal: 06 is the id, then come 00 and 56 zeros,
    // which is 1 + 28 = 29 bytes, the size of a PacketGrenade.
    std::ofstream(script) << "0.2 raw 0600" << std::string(56, '0') << "\n1.0 fog 102030\n";
    ASSERT_TRUE(server.start({"--map", "flat", "--bots", "2", "--script", script}));
    HeadlessClient client;
    ASSERT_TRUE(client.connect(server.port));
    HeadlessClient::Transfer t;
    ASSERT_TRUE(client.receive_map(&t));
    ASSERT_TRUE(client.join(TEAM_1, "Scripted"));
    Message m;
    ASSERT_TRUE(client.wait_for(PACKET_GRENADE, &m));
    EXPECT_EQ(m.payload.size(), sizeof(PacketGrenade));
    // The server is still there after it.
    ASSERT_TRUE(client.wait_for(PACKET_FOG_COLOR, &m));
}

TEST(Server, ABadScriptStopsTheServerBeforeItStarts) {
    TempDir tmp;
    std::string dir = tmp.path;
    std::string script = dir + "/bad.txt";
    std::ofstream(script) << "0.5 chat 255 0 fine\nsoon block_edit 1 0 1 1 1\n";
    ServerProcess server(support_testpeer_program());
    EXPECT_FALSE(server.start({"--map", "flat", "--script", script}));
    ASSERT_TRUE(server.wait_exit(5));
    EXPECT_EQ(WEXITSTATUS(server.status), 2);
    EXPECT_NE(server.log().find("bad.txt:2"), std::string::npos) << server.log();
}

// Six simulated players act for 2.5 seconds while a spectator counts what is relayed. The
// 20-second limit is a backstop; the log line checked at the end proves that the load run itself
// ended the server.
TEST(Server, LoadModeMovesChatsAndDigsThenEndsByItself) {
    ServerProcess server(support_testpeer_program());
    ASSERT_TRUE(server.start({"--map", "flat", "--load", "6", "--duration", "2.5", "--max-seconds", "20"}));
    HeadlessClient watcher;
    ASSERT_TRUE(watcher.connect(server.port));
    HeadlessClient::Transfer t;
    ASSERT_TRUE(watcher.receive_map(&t, true));
    ASSERT_TRUE(watcher.join(TEAM_SPECTATOR, "Watcher"));
    int chats = 0, edits = 0, lines = 0, updates = 0;
    auto until = Clock::now() + std::chrono::seconds(6);
    // Normally ends when the server disconnects the watcher. The six-second limit keeps a server
    // that does not stop from hanging the test.
    while (!watcher.disconnected && Clock::now() < until) {
        watcher.pump(10);
        while (!watcher.inbox.empty()) {
            uint8_t id = watcher.inbox.front().id;
            // Each comparison adds 1 or 0 to its counter.
            chats += id == PACKET_CHAT;
            edits += id == PACKET_BLOCK_EDIT;
            lines += id == PACKET_BLOCK_LINE;
            updates += id == PACKET_PLAYER_UPDATES;
            watcher.inbox.pop_front();
        }
    }
    EXPECT_TRUE(watcher.disconnected) << "the load run did not end";
    EXPECT_EQ(watcher.disconnect_reason, DISCONNECT_SHUTDOWN);
    ASSERT_TRUE(server.wait_exit(5));
    EXPECT_EQ(WEXITSTATUS(server.status), 0);
    EXPECT_GE(chats, 6);
    EXPECT_GE(edits, 20);
    EXPECT_GE(lines, 1);
    EXPECT_GE(updates, 10);
    EXPECT_NE(server.log().find("stopping on the end of the load run"), std::string::npos) << server.log();
}

// Sends one datagram and returns the first reply (and its sender port).
std::string udp_exchange(uint16_t port, const char* text, uint16_t* reply_port) {
    // Every exchange uses a new socket, so a late answer to an earlier question cannot be taken
    // for this one. With no answer in two seconds the result is empty and *reply_port keeps its
    // value.
    ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    ENetAddress to{};
    enet_address_set_host_ip(&to, "127.0.0.1");
    to.port = port;
    ENetBuffer out;
    out.data = const_cast<char*>(text);
    out.dataLength = strlen(text);
    enet_socket_send(s, &to, &out, 1);
    uint32_t wait = ENET_SOCKET_WAIT_RECEIVE;
    std::string reply;
    // enet_socket_wait also returns 0 when the time runs out. Whether something arrived is told by
    // `wait`, which the call overwrites with the events that occurred.
    if (enet_socket_wait(s, &wait, 2000) == 0 && (wait & ENET_SOCKET_WAIT_RECEIVE)) {
        char data[512];
        ENetBuffer in;
        in.data = data;
        in.dataLength = sizeof data;
        ENetAddress from{};
        int got = enet_socket_receive(s, &from, &in, 1);
        if (got > 0) {
            // The length is passed because a datagram has no terminating zero.
            reply.assign(data, got);
            *reply_port = from.port;
        }
    }
    enet_socket_destroy(s);
    return reply;
}

// Asks over plain UDP on two ports, the game port and an extra one given by --lan-ports. Answers
// must come from the game port in both cases, and a normal game connection must still work
// afterwards.
TEST(Server, AnswersHelloWithHiAndHellolanWithItsDescriptionFromTheGamePort) {
    uint16_t probe = support_free_port();
    ServerProcess server;
    ASSERT_TRUE(server.start({"--map", "flat", "--name", "Test quarry", "--mode", "tc", "--max-players", "12",
                              "--lan-ports", std::to_string(probe)}));
    uint16_t from = 0;
    EXPECT_EQ(udp_exchange(server.port, "HELLO", &from), "HI");
    EXPECT_EQ(from, server.port);
    for (uint16_t port : {probe, server.port}) {
        // Cleared so that a port left over from the previous exchange cannot satisfy the check
        // below.
        from = 0;
        std::string reply = udp_exchange(port, "HELLOLAN", &from);
        // With false as the last argument, malformed or empty text gives a discarded value instead
        // of an exception, and the next line then fails showing the reply.
        nlohmann::json j = nlohmann::json::parse(reply, nullptr, false);
        ASSERT_TRUE(j.is_object()) << reply;
        EXPECT_EQ(j.value("name", ""), "Test quarry");
        EXPECT_EQ(j.value("game_mode", ""), "tc");
        EXPECT_EQ(j.value("map", ""), "flat");
        // The default of -1 makes a missing key fail; a default of 0 would look like an empty
        // server.
        EXPECT_EQ(j.value("players_current", -1), 0);
        EXPECT_EQ(j.value("players_max", -1), 12);
        // The reply leaves from the game port: that is the address to join.
        EXPECT_EQ(from, server.port);
    }
    // The game still works on the same socket.
    HeadlessClient client;
    ASSERT_TRUE(client.connect(server.port));
    Message m;
    EXPECT_TRUE(client.wait_for(PACKET_MAP_START, &m));
}

// The client has the map but has not joined, and still has to be counted and told of the shutdown.
// The server must then end by itself with status 0 rather than be ended by the signal.
TEST(Server, ShutsDownGracefullyOnSigtermDisconnectingItsClients) {
    ServerProcess server;
    ASSERT_TRUE(server.start({"--map", "flat"}));
    HeadlessClient client;
    ASSERT_TRUE(client.connect(server.port));
    HeadlessClient::Transfer t;
    ASSERT_TRUE(client.receive_map(&t, true));
    kill(server.pid, SIGTERM);
    ASSERT_TRUE(client.wait_disconnect(5));
    EXPECT_EQ(client.disconnect_reason, DISCONNECT_SHUTDOWN);
    ASSERT_TRUE(server.wait_exit(5));
    EXPECT_EQ(WEXITSTATUS(server.status), 0);
    std::string log = server.log();
    EXPECT_NE(log.find("stopping on SIGTERM"), std::string::npos) << log;
    EXPECT_NE(log.find("shutting down: disconnecting 1 client"), std::string::npos) << log;
}

TEST(Server, ListensOnEveryInterfaceAndRefusesAnAddressItCannotBind) {
    {
        // 0.0.0.0 takes loopback too: a client of the same machine joins
        // through 127.0.0.1.
        ServerProcess server;
        ASSERT_TRUE(server.start({"--map", "flat", "--bind", "0.0.0.0"}));
        HeadlessClient client;
        ASSERT_TRUE(client.connect(server.port));
        HeadlessClient::Transfer t;
        EXPECT_TRUE(client.receive_map(&t, true));
    }
    struct Case {
        const char* address;
        int status;
    };
    // An address of no interface here fails at the bind (binding sends
    // nothing); a text that is no address fails before.
    for (const Case& c : {Case{"203.0.113.10", 1}, Case{"not-an-address", 2}}) {
        ServerProcess server;
        // start() returns false in both cases, so the exit status tells them apart: 1 when the
        // address is well formed but cannot be bound, 2 when the option's text is unusable, the
        // same status as for a bad script.
        EXPECT_FALSE(server.start({"--map", "flat", "--bind", c.address}));
        ASSERT_TRUE(server.wait_exit(5));
        EXPECT_EQ(WEXITSTATUS(server.status), c.status) << c.address;
    }
}

} // namespace
