// The HUD as a player sees it, with the real client under the virtual X
// server: the loading bar halfway through a download (a test server that
// sends half of the announced map and waits), then with the local server the
// team menu, play with health, ammunition and the palette, a chat line from
// the server, the typed chat line, the scoreboard, the big map and the exit
// prompt. Each picture is kept in the test's folder; the checks look for the
// item's colours where it is drawn.
#include "e2e.h"
#include "e2e_match.h"
#include "net_peer.h"
#include "shared/protocol/packets.h"

#include <gtest/gtest.h>
#include <lodepng.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string SERVER = QB_RUN_DIR "/quarrybound-server";
// The server with the scripted peer and the message log.
const std::string TESTPEER = QB_RUN_DIR "/quarrybound-testpeer";

struct Picture {
    unsigned w = 0, h = 0;
    std::vector<unsigned char> rgba; // top row first
    const unsigned char* at(unsigned x, unsigned y) const {
        return &rgba[4 * (static_cast<size_t>(y) * w + x)];
    }
    // Pixels in the box (x0, y0 inclusive, top-left origin) that pass the test.
    int count(unsigned x0, unsigned y0, unsigned x1, unsigned y1,
              const std::function<bool(const unsigned char*)>& test) const {
        int n = 0;
        for (unsigned y = y0; y < y1 && y < h; y++) {
            for (unsigned x = x0; x < x1 && x < w; x++) {
                n += test(at(x, y));
            }
        }
        return n;
    }
};

Picture shot(const std::string& window, const std::string& path) {
    Picture p;
    if (e2e_screenshot(window, path)) {
        lodepng::decode(p.rgba, p.w, p.h, path);
    }
    return p;
}

bool red(const unsigned char* p) {
    return p[0] > 200 && p[1] < 60 && p[2] < 60;
}
bool yellow(const unsigned char* p) {
    return p[0] > 200 && p[1] > 200 && p[2] < 90;
}
bool white(const unsigned char* p) {
    return p[0] > 220 && p[1] > 220 && p[2] > 220;
}

TEST(HudEndToEnd, LoadingBarShowsTheShareOfTheMapReceived) {
    std::string dir = e2e_workdir("hud_loading");
    NetPeer server({3, 4});
    // Declared after the peer: the client stops first.
    E2eMatch match;
    e2e_match_at(&match, dir, server.port());
    ASSERT_TRUE(e2e_match_connect(&match)) << e2e_read(match.client.output);
    // 200000 bytes announced, 100000 sent.
    PacketMapStart start = {};
    start.map_size = 200000;
    start.crc32 = 0x5EED5EED;
    snprintf(start.map_name, sizeof start.map_name, "halfway");
    start.long_form = true;
    std::vector<uint8_t> message(1 + 72);
    message[0] = PACKET_MAP_START;
    message.resize(1 + packet_map_start_encode(start, message.data() + 1));
    server.send(message);
    for (int i = 0; i < 10; i++) {
        std::vector<uint8_t> chunk(1 + 10000, static_cast<uint8_t>(i));
        chunk[0] = PACKET_MAP_CHUNK;
        server.send(chunk);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    Picture p = shot(match.window, dir + "/loading.png");
    ASSERT_EQ(p.w, 800u);
    ASSERT_EQ(p.h, 600u);
    // The bar: 440 x 20 at a quarter of the height (rows 450..469 from the
    // top), centred; the filled part is (255, 255, 50), the rest (68, 68, 68).
    int filled = p.count(180, 460, 620, 461, yellow);
    int empty = p.count(180, 460, 620, 461, [](const unsigned char* c) { return c[0] == 68 && c[1] == 68; });
    EXPECT_NEAR(filled, 220, 4) << "the bar is filled in proportion to the bytes received";
    EXPECT_NEAR(empty, 220, 4);
    // The splash picture above it, the "Loading Map 97KB/195KB" text in grey.
    EXPECT_GT(p.count(0, 0, 800, 450, [](const unsigned char* c) { return c[0] + c[1] + c[2] > 150; }),
              50000);
}

TEST(HudEndToEnd, MenuPlayChatScoreboardMapAndExitPrompt) {
    std::string dir = e2e_workdir("hud_play");
    std::ofstream(dir + "/script.txt") << "1.0 chat 255 0 Welcome to the quarry, digger!\n";
    E2eMatch match;
    ASSERT_TRUE(
        e2e_match_open(&match, dir, TESTPEER, {"--script", dir + "/script.txt", "--max-seconds", "90"}));
    const std::string& window = match.window;
    ASSERT_TRUE(e2e_wait_for_text(match.client.output, "Welcome to the quarry", 30));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));

    // The team menu's three red lines 61 units from the bottom, over the
    // controls help (yellow heading and keys).
    Picture menu = shot(window, dir + "/team_menu.png");
    EXPECT_GT(menu.count(0, 520, 800, 560, red), 400) << "Press 1 to join ...";
    EXPECT_GT(menu.count(160, 240, 640, 480, yellow), 400) << "the controls table";

    // Join the first team with the rifle: first person, health and rounds.
    ASSERT_TRUE(e2e_match_join(&match, "1", "1")) << e2e_read(match.server.output);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    Picture play = shot(window, dir + "/play.png");
    EXPECT_GT(play.count(340, 550, 460, 600, red), 100) << "the health cross";
    EXPECT_GT(play.count(360, 550, 460, 600, white), 100) << "the health number";
    EXPECT_GT(play.count(600, 550, 800, 600, yellow), 100) << "magazine and reserve";
    EXPECT_GT(play.count(0, 440, 260, 520, white), 50) << "the server's chat line";
    EXPECT_GT(play.count(650, 10, 790, 150, [](const unsigned char* c) { return c[1] > c[2] + 20; }), 500)
        << "the minimap's green ground";

    // The block tool: the palette's 64 colours at the bottom right.
    e2e_key(window, "2");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    Picture palette = shot(window, dir + "/palette.png");
    std::set<uint32_t> colours;
    for (unsigned y = 515; y < 595; y++) {
        for (unsigned x = 715; x < 795; x++) {
            const unsigned char* c = palette.at(x, y);
            colours.insert(c[0] | c[1] << 8 | c[2] << 16);
        }
    }
    EXPECT_GT(colours.size(), 50u) << "the 8 x 8 palette";

    // Typing: "Global:" and the line with its cursor.
    e2e_key(window, "t");
    e2e_run("xdotool type --delay 20 'hi all'");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Picture typing = shot(window, dir + "/chat_typing.png");
    EXPECT_GT(typing.count(0, 505, 120, 540, white), 30);
    e2e_key(window, "Return");
    EXPECT_TRUE(e2e_wait_for_text(match.server.output, "hi all", 10))
        << "the chat message reached the server";

    // The scoreboard while Tab is held: the red ping line and the team scores.
    e2e_run("xdotool keydown Tab");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    Picture score = shot(window, dir + "/scoreboard.png");
    e2e_run("xdotool keyup Tab");
    EXPECT_GT(score.count(300, 30, 500, 60, red), 50) << "PING: ...ms";
    EXPECT_GT(score.count(100, 50, 300, 110, [](const unsigned char* c) { return c[2] > 180 && c[0] < 120; }),
              300)
        << "the first team's score in its colour";

    // The big map: the minimap picture 512 units square in the middle.
    e2e_key(window, "m");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    Picture map = shot(window, dir + "/big_map.png");
    e2e_key(window, "m");
    EXPECT_GT(map.count(150, 50, 650, 550, [](const unsigned char* c) { return c[1] > c[2] + 20; }), 40000)
        << "the map's ground over most of the screen";

    // The exit prompt, then N takes it away again.
    e2e_key(window, "Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    Picture exit_prompt = shot(window, dir + "/exit_prompt.png");
    EXPECT_GT(exit_prompt.count(150, 240, 650, 300, red), 1500) << "EXIT GAME? Y/N";
    EXPECT_GT(exit_prompt.count(500, 0, 800, 40, white), 100) << "Playing for ...";
    e2e_key(window, "n");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    Picture back = shot(window, dir + "/after_no.png");
    EXPECT_LT(back.count(150, 240, 650, 300, red), 100);

    kill(match.client.pid, SIGTERM);
    EXPECT_EQ(e2e_wait(match.client, 30), 0) << e2e_read(match.client.output);
    printf("pictures in %s\n", dir.c_str());
}

} // namespace

// The figures over the sky and over the bright ground, with the outline on
// (the default) and off (hud_outline = 0, the plain picture): the outline
// puts near-black pixels around the health and ammunition figures.
TEST(HudEndToEnd, TheOutlineKeepsTheFiguresReadableOverSkyAndGround) {
    int dark[2][2] = {}; // [outline off, on][sky, ground]
    for (int outline = 0; outline < 2; outline++) {
        std::string dir = e2e_workdir(std::string("hud_outline_") + (outline ? "on" : "off"));
        if (!outline) {
            std::ofstream(dir + "/config.ini", std::ios::app) << "\n[client]\nhud_outline = 0\n";
        }
        E2eMatch match;
        ASSERT_TRUE(e2e_match_open(&match, dir, SERVER, {"--map", "flat", "--max-seconds", "60"}));
        const std::string& window = match.window;
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ASSERT_TRUE(e2e_match_join(&match, "1", "1")) << e2e_read(match.server.output);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        auto near_black = [](const unsigned char* c) { return c[0] < 40 && c[1] < 40 && c[2] < 40; };
        const char* views[2] = {"sky", "ground"};
        int turns[2] = {-400, 800}; // up at the sky, then down at the ground
        for (int v = 0; v < 2; v++) {
            for (int i = 0; i < 10; i++) {
                e2e_run("xdotool windowfocus --sync " + window +
                        " 2>/dev/null; xdotool mousemove_relative -- 0 " + std::to_string(turns[v] / 10));
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            Picture p = shot(window, dir + "/" + views[v] + ".png");
            // The health figure and the magazine and reserve at the bottom.
            dark[outline][v] =
                p.count(360, 550, 460, 600, near_black) + p.count(600, 550, 800, 600, near_black);
        }
        printf("pictures in %s\n", dir.c_str());
    }
    for (int v = 0; v < 2; v++) {
        SCOPED_TRACE(v == 0 ? "sky" : "ground");
        EXPECT_GT(dark[1][v], dark[0][v] + 200) << "off " << dark[0][v] << ", on " << dark[1][v];
    }
}
