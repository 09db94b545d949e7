// Joining and moving with the real client against the local server (loopback,
// virtual X server, xdotool input): the team and weapon keys send the join,
// the spawn shows the world in first person at eye height, holding the
// forward key walks the player east (the way the first team faces) and the
// server hears the positions, moving the mouse turns the view and the
// orientation messages follow, and the server's walking bot is drawn in its
// team's colour.
#include "e2e.h"
#include "e2e_match.h"

#include <gtest/gtest.h>
#include <lodepng.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The server with the scripted peer and the message log.
const std::string TESTPEER = QB_RUN_DIR "/quarrybound-testpeer";

struct Picture {
    std::vector<unsigned char> rgba;
    unsigned width = 0, height = 0;
    const unsigned char* at(unsigned x, unsigned y) const { return &rgba[4 * (size_t(y) * width + x)]; }
};

Picture load(const std::string& png) {
    Picture p;
    lodepng::decode(p.rgba, p.width, p.height, png);
    return p;
}

// Pixels of the first team's colour (44, 117, 255 by default, lit and shaded
// on the model: about 50, 105, 160), told from the sky (128, 232, 255) by blue
// well above green; outside the HUD's minimap and bottom line.
int team_blue_pixels(const Picture& p) {
    int n = 0;
    for (unsigned y = 0; y + 70 < p.height; y++) {
        for (unsigned x = 0; x < p.width; x++) {
            if (x > p.width - 170 && y < 180) {
                continue; // minimap and its sector name
            }
            const unsigned char* c = p.at(x, y);
            n += c[2] > 80 && c[2] > 1.35 * c[1] && c[0] < 0.45 * c[2];
        }
    }
    return n;
}

// The mean brightness of a horizontal band (rows y0 .. y1).
double band_brightness(const Picture& p, unsigned y0, unsigned y1) {
    double sum = 0;
    for (unsigned y = y0; y < y1; y++) {
        for (unsigned x = 0; x < p.width; x++) {
            const unsigned char* c = p.at(x, y);
            sum += c[0] + c[1] + c[2];
        }
    }
    return sum / (3.0 * p.width * (y1 - y0));
}

struct Vec {
    float x, y, z;
};

// The values of "player N <kind> x=… y=… z=…" lines of the server's message log.
std::vector<Vec> logged(const std::string& log, int player, const std::string& kind) {
    std::vector<Vec> out;
    std::istringstream in(log);
    std::string line;
    std::string key = "player " + std::to_string(player) + " " + kind + " ";
    while (std::getline(in, line)) {
        size_t at = line.find(key);
        Vec v;
        if (at != std::string::npos &&
            sscanf(line.c_str() + at + key.size(), "x=%f y=%f z=%f", &v.x, &v.y, &v.z) == 3) {
            out.push_back(v);
        }
    }
    return out;
}

void pause_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

TEST(PlayEndToEnd, JoinSpawnWalkTurnAndSeeABot) {
    std::string dir = e2e_workdir("play_join");
    E2eMatch match;
    // The flat map: open ground, so the bot is in plain view.
    ASSERT_TRUE(e2e_match_serve(
        &match, dir, TESTPEER,
        {"--map", "flat", "--bots", "1", "--log", dir + "/received.log", "--max-seconds", "120"}))
        << e2e_read(match.server.output);
    ASSERT_TRUE(e2e_match_connect(&match)) << e2e_read(match.client.output);
    const std::string& window = match.window;
    pause_ms(1000);
    ASSERT_TRUE(e2e_screenshot(window, dir + "/menu.png"));

    // Team 1 (the first team), then weapon 2 (the SMG).
    ASSERT_TRUE(e2e_match_join(&match, "1", "2")) << e2e_read(match.server.output);
    std::string joined = e2e_read(match.server.output);
    EXPECT_NE(joined.find("on team 0 with weapon 1"), std::string::npos) << joined;
    ASSERT_TRUE(e2e_wait_for_text(match.client.output, "joined the Blue team", 10));
    pause_ms(1500);
    std::string spawn_png = dir + "/first_person.png";
    ASSERT_TRUE(e2e_screenshot(window, spawn_png));
    Picture spawn = load(spawn_png);
    ASSERT_GT(spawn.width, 0u);
    // Level at eye height: bright sky above the middle, darker ground below.
    double sky = band_brightness(spawn, 20, spawn.height / 2 - 40);
    double ground = band_brightness(spawn, spawn.height / 2 + 40, spawn.height - 80);
    EXPECT_GT(sky, ground + 40) << "sky " << sky << ", ground " << ground;

    // Hold forward for a second: positions along +x (the first team faces east).
    e2e_run("xdotool windowfocus --sync " + window +
            " 2>/dev/null; xdotool keydown w; sleep 1; xdotool keyup w");
    pause_ms(1500);
    std::string log = e2e_read(dir + "/received.log");
    int me = -1;
    for (int id = 0; id < 4 && me < 0; id++) {
        if (!logged(log, id, "PacketPosition").empty()) {
            me = id;
        }
    }
    ASSERT_GE(me, 0) << log;
    std::vector<Vec> positions = logged(log, me, "PacketPosition");
    ASSERT_GE(positions.size(), 2u) << log;
    Vec first = positions.front(), last = positions.back();
    EXPECT_GT(last.x - first.x, 2.0f) << "walked east";
    EXPECT_LT(std::fabs(last.y - first.y), 1.0f) << "and not sideways";

    // Turn left with the mouse: the view changes and the orientation
    // messages swing from east toward north (wire y decreasing).
    size_t before = logged(log, me, "PacketOrientation").size();
    for (int i = 0; i < 5; i++) {
        e2e_run("xdotool mousemove_relative -- -80 0");
        pause_ms(60);
    }
    pause_ms(800);
    ASSERT_TRUE(e2e_screenshot(window, dir + "/turned.png"));
    std::vector<Vec> turns = logged(e2e_read(dir + "/received.log"), me, "PacketOrientation");
    ASSERT_GT(turns.size(), before);
    EXPECT_LT(turns.back().y, -0.5f) << "facing north after 0.8 rad to the left";
    EXPECT_GT(turns.back().x, 0.3f);

    // The bot walks around the bases; look all the way round for it.
    int best = 0;
    for (int step = 0; step < 16 && best < 30; step++) {
        std::string png = dir + "/around" + std::to_string(step) + ".png";
        if (e2e_screenshot(window, png)) {
            best = std::max(best, team_blue_pixels(load(png)));
        }
        e2e_run("xdotool mousemove_relative -- 393 0"); // 45 degrees
        pause_ms(400);
    }
    EXPECT_GE(best, 30) << "the bot in the first team's colour; pictures in " << dir;

    printf("sky %.0f ground %.0f, walked %.1f blocks, bot pixels %d; pictures in %s\n", sky, ground,
           last.x - first.x, best, dir.c_str());
}
