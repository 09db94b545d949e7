// The real client against the local server, both on loopback under the
// virtual X server: joining from the command line, downloading the reference
// map and showing it from the overview camera, block lines and block edits the
// server sends appearing in the world, and a graceful quit.
#include "e2e.h"
#include "e2e_match.h"

#include <gtest/gtest.h>
#include <lodepng.h>

#include <csignal>
#include <fstream>
#include <string>
#include <thread>

namespace {

const std::string SERVER = QB_RUN_DIR "/quarrybound-server";
// The server with the scripted peer and the message log.
const std::string TESTPEER = QB_RUN_DIR "/quarrybound-testpeer";

// Pixels of the grey (111, 111, 111) blocks the script builds, in any shade.
int grey_pixels(const std::string& png) {
    std::vector<unsigned char> rgba;
    unsigned w = 0, h = 0;
    if (lodepng::decode(rgba, w, h, png) != 0) {
        return -1;
    }
    int n = 0;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        int r = rgba[i], g = rgba[i + 1], b = rgba[i + 2];
        n += r >= 70 && r <= 150 && std::abs(r - g) <= 6 && std::abs(g - b) <= 6;
    }
    return n;
}

// A slab of eleven grey block lines in the air over the map's centre (where
// the overview camera looks down), then grenade edits that tear most of it out.
std::string script_text() {
    std::string s = "# block lines at 4 s, grenade edits at 8 s\n";
    for (int y = 246; y <= 266; y += 2) {
        s += "4.0 block_line 200 236 " + std::to_string(y) + " 4 276 " + std::to_string(y) + " 4\n";
    }
    for (int y = 246; y <= 266; y += 3) {
        for (int x = 237; x <= 276; x += 3) {
            s += "8.0 block_edit 200 3 " + std::to_string(x) + " " + std::to_string(y) + " 4\n";
        }
    }
    return s;
}

// Takes pictures of the window until the grey count passes the test (or 10 s
// passed, for a slow machine); returns the last count.
template <class Test>
int grey_when(const std::string& window, const std::string& png, Test test) {
    int grey = -1;
    for (int i = 0; i < 40; i++) {
        if (e2e_screenshot(window, png) && test(grey = grey_pixels(png))) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return grey;
}

} // namespace

TEST(NetEndToEnd, JoinDownloadShowEditsAndQuit) {
    std::string dir = e2e_workdir("net_join");
    std::ofstream(dir + "/script.txt") << script_text();
    E2eMatch match;
    ASSERT_TRUE(e2e_match_serve(
        &match, dir, TESTPEER,
        {"--script", dir + "/script.txt", "--log", dir + "/received.log", "--max-seconds", "90"}))
        << e2e_read(match.server.output);
    ASSERT_TRUE(e2e_match_connect(&match)) << e2e_read(match.client.output);
    E2eProcess& server = match.server;
    E2eProcess& client = match.client;
    const std::string& window = match.window;
    std::string out = e2e_read(client.output);
    EXPECT_NE(out.find("map name: quarry"), std::string::npos) << out;
    EXPECT_NE(out.find("map data was"), std::string::npos) << out;
    EXPECT_EQ(out.find("map data is corrupt"), std::string::npos) << out;

    // The pixels counted are the world's: hide the HUD (its controls help
    // covers the overview) with the hide_hud key.
    e2e_key(window, "F6");
    // Give the workers a moment to mesh the whole map, then look.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::string map_shot = dir + "/map.png";
    ASSERT_TRUE(e2e_screenshot(window, map_shot));
    int grey_before = grey_pixels(map_shot);

    ASSERT_TRUE(e2e_wait_for_text(server.output, "script: 4.000 block_line 200 236 266 4 276 266 4", 30));
    int grey_lines = grey_when(window, dir + "/lines.png", [&](int n) { return n > grey_before + 40000; });
    EXPECT_GT(grey_lines, grey_before + 40000) << "the block lines cover a good part of the view";

    ASSERT_TRUE(e2e_wait_for_text(server.output, "script: 8.000 block_edit 200 3 276 264 4", 30));
    int grey_edits = grey_when(window, dir + "/edits.png", [&](int n) { return n < grey_lines / 3; });
    EXPECT_LT(grey_edits, grey_lines / 3) << "the grenade edits tore most of the slab out";

    kill(client.pid, SIGTERM);
    EXPECT_EQ(e2e_wait(client, 30), 0) << e2e_read(client.output);
    EXPECT_TRUE(e2e_wait_for_text(server.output, "disconnected gracefully", 10)) << e2e_read(server.output);
    e2e_stop(server);
    printf("grey pixels: map %d, lines %d, edits %d; pictures in %s\n", grey_before, grey_lines, grey_edits,
           dir.c_str());
}

TEST(NetEndToEnd, RetriesWithProtocol4) {
    std::string dir = e2e_workdir("net_v4");
    E2eMatch match;
    ASSERT_TRUE(e2e_match_serve(&match, dir, SERVER, {"--only-v4", "--max-seconds", "60"}))
        << e2e_read(match.server.output);
    ASSERT_TRUE(e2e_match_connect(&match)) << e2e_read(match.client.output);
    E2eProcess& server = match.server;
    E2eProcess& client = match.client;
    std::string out = e2e_read(client.output);
    EXPECT_NE(out.find("server disconnected! reason: Wrong protocol"), std::string::npos) << out;
    EXPECT_NE(out.find("with protocol 4"), std::string::npos) << out;
    kill(client.pid, SIGTERM);
    EXPECT_EQ(e2e_wait(client, 30), 0);
    EXPECT_TRUE(e2e_wait_for_text(server.output, "(protocol 4)", 5)) << e2e_read(server.output);
    e2e_stop(server);
}
