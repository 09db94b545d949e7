// A hosted game against the real server process over real ENet on loopback:
// a won round moving everyone to the rotation's next map, the console's
// kick and ban (the ban outliving a restart), the chat commands behind the
// login, the chat flood limit, the greeting and distinct names.
#include "headless_client.h"
#include "server_process.h"
#include "support_files.h"
#include "support_maps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <thread>

namespace {

// A payload that does not decode yields an empty string, so wait_line passes over it like any line
// without the wanted text.
std::string chat_text(const Message& m) {
    PacketChat chat;
    return packet_chat_decode(m.payload, &chat) ? std::string(chat.text) : std::string();
}

// Waits for a system line holding `part`; the lines before it are kept in
// `lines` when given.
bool wait_line(HeadlessClient* c, const std::string& part, double seconds,
               std::vector<std::string>* lines = nullptr) {
    // The deadline is fixed once, so unrelated chat lines use up the same allowance: with 5
    // seconds given and a first line after 2, the next wait gets 3. The chat type is not looked
    // at, so a player's own line matches too; `part` has to be text that nobody in the test says.
    auto until = Clock::now() + std::chrono::duration<double>(seconds);
    Message m;
    while (Clock::now() < until) {
        double left = std::chrono::duration<double>(until - Clock::now()).count();
        if (!c->wait_for(PACKET_CHAT, &m, left)) {
            return false;
        }
        std::string text = chat_text(m);
        if (lines != nullptr) {
            lines->push_back(text);
        }
        if (text.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The struct starts zeroed, and snprintf cuts a text that is too long for the field and still
// terminates it. The sender's number comes from the client, so call this after enter has
// succeeded.
void say(HeadlessClient* c, const char* text) {
    PacketChat chat{};
    chat.head.player_id = static_cast<uint8_t>(c->player_id);
    chat.head.chat_type = CHAT_ALL;
    snprintf(chat.text, sizeof chat.text, "%s", text);
    uint8_t buffer[PACKET_CHAT_MAX + 8];
    c->send(PACKET_CHAT, buffer, packet_chat_encode(chat, buffer));
}

// The steps run in this order and stop at the first that fails: connect, receive the map, join. A
// caller who wants the map or the game state passes `t`; otherwise the transfer goes into a local
// one and is dropped. `from` is the client's own loopback address, and different ones let the
// server tell the clients apart by address, which the ban test relies on.
bool enter(HeadlessClient* c, uint16_t port, const char* from, uint8_t team, const char* name,
           HeadlessClient::Transfer* t = nullptr, PacketSpawnPlayer* spawn = nullptr) {
    HeadlessClient::Transfer own;
    return c->connect(port, 3, from) && c->receive_map(t ? t : &own, false) && c->join(team, name, spawn);
}

// Whether a map (VXL bytes) holds the same cells and colours as the file.
bool same_map(const std::vector<uint8_t>& raw, const std::string& path) {
    VxlMap got, expected;
    if (!support_map_from(raw, &got)) {
        return false;
    }
    std::string bytes = support_read_text(path);
    // `got` is already loaded here, so this early return has to free it as well.
    if (!vxl_create(&expected, 512, 512, 64, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) {
        vxl_free(&got);
        return false;
    }
    // `same` is part of all three loop conditions, so the first difference ends the whole scan of
    // 512 x 512 x 64 cells and control still reaches the two frees below.
    bool same = true;
    for (int x = 0; x < 512 && same; x++) {
        for (int y = 0; y < 512 && same; y++) {
            for (int z = 0; z < 64 && same; z++) {
                bool solid = vxl_is_solid(&got, x, y, z);
                // Colours are compared for solid cells alone, and without their top byte:
                // 0x7F102030 and 0x80102030 count as equal.
                same = solid == vxl_is_solid(&expected, x, y, z) &&
                       (!solid || (vxl_get_color(&got, x, y, z) & 0xFFFFFF) ==
                                      (vxl_get_color(&expected, x, y, z) & 0xFFFFFF));
            }
        }
    }
    vxl_free(&got);
    vxl_free(&expected);
    return same;
}

TEST(ServerHosting, AWonRoundMovesEveryoneToTheRotationsNextMap) {
    ServerProcess server;
    // The path serves twice: as the second entry of the rotation and as the file that the
    // downloaded and exported maps are compared with.
    std::string bumpy = support_write_bumpy_map(server.folder.path);
    ASSERT_TRUE(server.start({"--maps", "flat," + bumpy, "--capture-limit", "1", "--export-map",
                              server.folder.path + "/export.vxl", "--max-seconds", "120"}));
    HeadlessClient a, b;
    HeadlessClient::Transfer ta, tb;
    PacketSpawnPlayer spawn;
    ASSERT_TRUE(enter(&a, server.port, "127.0.0.2", TEAM_1, "Alpha", &ta, &spawn)) << server.log();
    ASSERT_TRUE(enter(&b, server.port, "127.0.0.3", TEAM_2, "Bravo", &tb)) << server.log();
    // Alpha takes the other team's intel and carries it to his base: the
    // capture limit of one wins the round.
    float intel[3], base[3]; // the record is packed: copied out, not referenced
    // Alpha is on team 1, so he needs team 2's intel and his own team's base; both positions come
    // from the game state received with the map.
    memcpy(intel, ta.state.ctf.team_2_intel.position, sizeof intel);
    memcpy(base, ta.state.ctf.team_1_base, sizeof base);
    // He walks there a little slower than the server lets anyone move
    // (the way is long: some forty seconds), and Bravo keeps answering.
    float at[3] = {spawn.head.x, spawn.head.y, spawn.head.z};
    // `at` is captured by reference, so the second walk goes on from where the first ended. Each
    // step sends one position and sleeps 100 ms. A goal 4.5 blocks away takes three steps: 1.8,
    // 1.8 and 0.9, the last landing on the target exactly. After 1000 steps the walk gives up
    // without a failure of its own; the wait that follows each walk reports it.
    auto walk_to = [&](const float goal[3]) {
        // Height z grows downwards, so one less puts him a block above the goal.
        const float target[3] = {goal[0], goal[1], goal[2] - 1};
        for (int step = 0; step < 1000; step++) {
            float d[3] = {target[0] - at[0], target[1] - at[1], target[2] - at[2]};
            float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            float move = std::min(length, 1.8f); // 18 blocks a second
            // With a length of zero the division is skipped; the position is still sent once and
            // the walk returns.
            for (int i = 0; i < 3 && length > 0; i++) {
                at[i] += d[i] / length * move;
            }
            a.send(PACKET_POSITION, PacketPosition{at[0], at[1], at[2]});
            a.pump(0);
            b.pump(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (move >= length) {
                return;
            }
        }
    };
    walk_to(intel);
    ASSERT_TRUE(server.wait_log("took the intel", 5)) << server.log();
    walk_to(base);
    for (HeadlessClient* c : {&a, &b}) {
        ASSERT_TRUE(wait_line(c, "wins the round", 5)) << server.log();
    }
    // Both get the new map start after the intermission and hold the next
    // map exactly.
    for (HeadlessClient* c : {&a, &b}) {
        // A fresh transfer for each client, so that nothing left from the first map can satisfy
        // the checks.
        HeadlessClient::Transfer t;
        ASSERT_TRUE(c->receive_map(&t, false, 10)) << server.log();
        EXPECT_GT(t.chunks, 1);
        EXPECT_TRUE(same_map(support_inflate(t.compressed), bumpy));
        EXPECT_EQ(t.state.ctf.team_1_score, 0) << "a new round";
    }
    // The new map puts both through joining again, on the connections they already have.
    EXPECT_TRUE(a.join(TEAM_1, "Alpha"));
    EXPECT_TRUE(b.join(TEAM_2, "Bravo"));
    std::string log = server.log();
    size_t prepared = 0;
    // This `at` is an offset into the log and hides the position array of the same name.
    for (size_t at = log.find("map stream ready"); at != std::string::npos;
         at = log.find("map stream ready", at + 1)) {
        prepared++;
    }
    // Two clients each downloaded two maps, four transfers in all, yet the log may hold just two
    // of these lines.
    EXPECT_EQ(prepared, 2u) << "each map is compressed once, whoever downloads it: " << log;
    // The server's own map is the one they hold.
    kill(server.pid, SIGTERM);
    // The export is read after the process has ended, so it cannot be caught half written.
    ASSERT_TRUE(server.wait_exit(10));
    std::string exported = support_read_text(server.folder.path + "/export.vxl");
    EXPECT_TRUE(same_map(std::vector<uint8_t>(exported.begin(), exported.end()), bumpy));
}

TEST(ServerHosting, TheConsoleKicksAndBansAndTheBanOutlivesARestart) {
    std::string bans;
    uint16_t port = 0;
    {
        // The first server lives in this inner block and is destroyed at its end, before the
        // second one starts with the same ban list.
        ServerProcess server;
        server.with_console = true;
        // The list lies outside the server's own folder because two servers use it in turn; the
        // process id keeps simultaneous runs apart.
        bans = "/tmp/qb_hosting_bans_" + std::to_string(getpid()) + ".txt";
        ASSERT_TRUE(server.start({"--map", "flat", "--bans", bans}));
        port = server.port;
        HeadlessClient a, b;
        ASSERT_TRUE(enter(&a, port, "127.0.0.2", TEAM_1, "Alpha")) << server.log();
        ASSERT_TRUE(enter(&b, port, "127.0.0.3", TEAM_2, "Bravo")) << server.log();
        ASSERT_TRUE(server.console("players"));
        // This confirms that Alpha has number 0, which the kick below names.
        ASSERT_TRUE(server.wait_log("console: 0 Alpha", 5)) << server.log();
        ASSERT_TRUE(server.wait_log("127.0.0.2", 1));

        ASSERT_TRUE(server.console("/kick 0 mind the language"));
        ASSERT_TRUE(a.wait_disconnect(5)) << server.log();
        EXPECT_EQ(a.disconnect_reason, DISCONNECT_KICKED);
        ASSERT_TRUE(wait_line(&b, "Alpha was kicked", 5));

        HeadlessClient again;
        ASSERT_TRUE(enter(&again, port, "127.0.0.2", TEAM_1, "Alpha"))
            << "a kick is no ban: " << server.log();
        // The number is taken from the client, since the returning Alpha need not get his old one.
        ASSERT_TRUE(server.console("/ban " + std::to_string(again.player_id) + " 30 griefing"));
        ASSERT_TRUE(again.wait_disconnect(5)) << server.log();
        EXPECT_EQ(again.disconnect_reason, DISCONNECT_BANNED);

        HeadlessClient refused;
        // The result of connect is ignored: the refusal is judged by the reason that comes with
        // the disconnect.
        refused.connect(port, 3, "127.0.0.2");
        ASSERT_TRUE(refused.wait_disconnect(5)) << server.log();
        EXPECT_EQ(refused.disconnect_reason, DISCONNECT_BANNED);
        EXPECT_FALSE(b.disconnected) << "another address plays on";
    }
    // A new server with the same list.
    ServerProcess server;
    server.with_console = true;
    ASSERT_TRUE(server.start({"--map", "flat", "--bans", bans}));
    HeadlessClient refused;
    refused.connect(server.port, 3, "127.0.0.2");
    ASSERT_TRUE(refused.wait_disconnect(5)) << server.log();
    EXPECT_EQ(refused.disconnect_reason, DISCONNECT_BANNED);
    // The reason was typed at the first server's console, so finding it here shows that it came
    // through the file.
    EXPECT_NE(server.log().find("refused: Banned: griefing (until"), std::string::npos) << server.log();
    ASSERT_TRUE(server.console("/unban 127.0.0.2"));
    ASSERT_TRUE(server.wait_log("console: Unbanned 127.0.0.2", 5));
    HeadlessClient welcome;
    EXPECT_TRUE(enter(&welcome, server.port, "127.0.0.2", TEAM_1, "Alpha")) << server.log();
    unlink(bans.c_str());
}

TEST(ServerHosting, TheConsoleSetsTheBotsSpeaksAndChangesTheMap) {
    ServerProcess server;
    server.with_console = true;
    std::string bumpy = support_write_bumpy_map(server.folder.path);
    ASSERT_TRUE(server.start({"--maps", "flat," + bumpy}));
    HeadlessClient a;
    ASSERT_TRUE(enter(&a, server.port, "127.0.0.2", TEAM_1, "Alpha")) << server.log();
    ASSERT_TRUE(server.console("/bots 3"));
    std::vector<std::string> bots;
    Message m;
    // The size is tested first, so no further packet is taken once three bots are in. A wait that
    // runs out ends the loop too, and the comparison below then shows which names are missing. It
    // also checks their order.
    while (bots.size() < 3 && a.wait_for(PACKET_SPAWN_PLAYER, &m, 5)) {
        PacketSpawnPlayer spawn;
        ASSERT_TRUE(packet_spawn_player_decode(m.payload, &spawn));
        bots.push_back(spawn.name);
    }
    EXPECT_EQ(bots, (std::vector<std::string>{"Bot1", "Bot2", "Bot3"}));
    ASSERT_TRUE(server.console("/bots 1"));
    // Going from three bots to one must announce two departures.
    for (int left = 0; left < 2; left++) {
        ASSERT_TRUE(a.wait_for(PACKET_PLAYER_LEFT, &m, 5)) << server.log();
    }
    ASSERT_TRUE(server.console("/bots 40"));
    ASSERT_TRUE(server.wait_log("console: Usage: /bots N", 5)) << server.log();

    ASSERT_TRUE(server.console("say Round two in a minute")); // the slash is optional here
    ASSERT_TRUE(wait_line(&a, "Round two in a minute", 5));
    ASSERT_TRUE(server.console("/login anything"));
    ASSERT_TRUE(server.wait_log("console: The console needs no login", 5));

    ASSERT_TRUE(server.console("/map cliffs"));
    ASSERT_TRUE(server.wait_log("console: No map cliffs in the rotation", 5)) << server.log();
    // The console takes the bare map name, although the rotation was given the file's path.
    ASSERT_TRUE(server.console("/map bumpy"));
    HeadlessClient::Transfer t;
    ASSERT_TRUE(a.receive_map(&t, false, 10)) << server.log();
    EXPECT_STREQ(t.start.map_name, "bumpy");
    EXPECT_TRUE(same_map(support_inflate(t.compressed), bumpy));
}

TEST(ServerHosting, ChatCommandsNeedTheLoginAndAWrongPasswordSlowsTheNextTry) {
    // This program is used because the test also reads the message log it writes to the `--log`
    // file.
    ServerProcess server(support_testpeer_program());
    std::string config = server.folder.path + "/server.ini";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // server starts. The password holds a space on purpose of the checks below: "sesame" alone
    // must fail, and /login has to take the rest of the line.
    std::ofstream(config) << "[server]\nmotd = Welcome to the quarry\n[admin]\npassword = open sesame\n";
    std::string received = server.folder.path + "/received.log";
    ASSERT_TRUE(server.start({"--map", "flat", "--config", config, "--log", received}));
    HeadlessClient a, b;
    ASSERT_TRUE(enter(&a, server.port, "127.0.0.2", TEAM_1, "Alpha")) << server.log();
    ASSERT_TRUE(wait_line(&a, "Welcome to the quarry", 3)) << "the greeting on joining";
    ASSERT_TRUE(enter(&b, server.port, "127.0.0.3", TEAM_2, "Alpha")) << server.log();
    ASSERT_TRUE(server.wait_log("playing as \"Alpha2\"", 3))
        << "a second Alpha gets a number: " << server.log();

    // Number 1 is the second client. He must survive this attempt, as the same command after the
    // login is what disconnects him.
    say(&a, "/kick 1");
    ASSERT_TRUE(wait_line(&a, "Log in first", 3));
    say(&a, "/login sesame");
    ASSERT_TRUE(wait_line(&a, "Wrong password", 3));
    say(&a, "/login open sesame");
    ASSERT_TRUE(wait_line(&a, "wait before trying again", 3))
        << "the right one too soon is not even compared";
    // The pause has to outlast the delay that the wrong password started; without it the right one
    // would be turned away again.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    say(&a, "/login open sesame");
    ASSERT_TRUE(wait_line(&a, "Logged in", 3));
    say(&a, "/kick 1 test over");
    ASSERT_TRUE(b.wait_disconnect(5)) << server.log();
    EXPECT_EQ(b.disconnect_reason, DISCONNECT_KICKED);
    ASSERT_TRUE(wait_line(&a, "Kicked Alpha2", 3));

    // Both logs are joined, so each search below covers the server's output and the message log at
    // once.
    std::string log = server.log() + support_read_text(received);
    EXPECT_NE(log.find("PacketChat /login"), std::string::npos) << "the message log has the login's place";
    EXPECT_EQ(log.find("open sesame"), std::string::npos) << "the password is never logged";
    EXPECT_EQ(log.find("6F70656E"), std::string::npos) << "not even in hexadecimal";
    EXPECT_EQ(log.find("/login sesame"), std::string::npos);
    EXPECT_NE(log.find("wrong administrator password from 127.0.0.2"), std::string::npos) << log;
}

TEST(ServerHosting, AChatFloodIsHeldBackThenKickedWhileTheOthersPlayOn) {
    ServerProcess server;
    ASSERT_TRUE(server.start({"--map", "flat"}));
    HeadlessClient a, b;
    ASSERT_TRUE(enter(&a, server.port, "127.0.0.2", TEAM_1, "Alpha")) << server.log();
    ASSERT_TRUE(enter(&b, server.port, "127.0.0.3", TEAM_2, "Bravo")) << server.log();
    // The lines go out without a pause, far faster than the limit refills, so most must be
    // dropped.
    for (int i = 0; i < 200; i++) {
        say(&a, "spam");
    }
    a.pump(0);
    ASSERT_TRUE(wait_line(&a, "Slow down", 5));
    ASSERT_TRUE(a.wait_disconnect(5)) << server.log();
    EXPECT_EQ(a.disconnect_reason, DISCONNECT_KICKED);
    int relayed = 0;
    Message m;
    // Reads until half a second passes without a chat packet. Other lines, such as server notices,
    // are taken too but add nothing to the count.
    while (b.wait_for(PACKET_CHAT, &m, 0.5)) {
        relayed += chat_text(m) == "spam";
    }
    EXPECT_GE(relayed, 5);
    EXPECT_LE(relayed, 7) << "a burst and what the limit refilled";
    EXPECT_FALSE(b.disconnected);
    std::string log = server.log();
    size_t logged = 0;
    // Each search resumes one character past the last find, so every occurrence is counted once.
    // The bound matches the highest number of lines that may be relayed.
    for (size_t at = log.find("chat Alpha: spam"); at != std::string::npos;
         at = log.find("chat Alpha: spam", at + 1)) {
        logged++;
    }
    EXPECT_LE(logged, 7u) << "the dropped lines are not logged one by one";
}

} // namespace
