// The item in the player's hands as he sees it, through real input on the real
// client against the local server on a flat map: the rifle standing and
// crouched, the spade at rest and mid-swing, the block, the grenade, then the
// SMG and the shotgun after changing weapon; and a second client watching the
// first one from inside his eyes while he aims a block at the floor, which
// shows his block and its outline. Every picture is saved (screenshots/) for
// a person to look at; the checks are what the pictures must show: the item
// in the lower right of the view, where the mirrored lower left shows only
// the ground.
#include "e2e.h"
#include "e2e_match.h"

#include <gtest/gtest.h>
#include <lodepng.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// The server with the scripted peer and the message log.
const std::string TESTPEER = QB_RUN_DIR "/quarrybound-testpeer";

void sleep_for(double seconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
}

struct Picture {
    unsigned width = 0, height = 0;
    std::vector<unsigned char> rgba;
    const unsigned char* at(unsigned x, unsigned y) const { return &rgba[4 * (y * width + x)]; }
};

std::string shot_dir() {
    std::string dir = std::string(QB_BINARY_DIR) + "/screenshots";
    mkdir(dir.c_str(), 0755);
    return dir;
}

Picture shoot(const std::string& window, const std::string& name) {
    Picture p;
    std::string path = shot_dir() + "/viewmodel_" + name + ".png";
    if (e2e_screenshot(window, path)) {
        lodepng::decode(p.rgba, p.width, p.height, path);
    }
    return p;
}

// Pixels of the band from 60 % to 72 % of the height (above the chat, the
// counters and the health) that differ between the right part (60 % to 95 %
// of the width) and its mirror image on the left: on a flat map seen level
// the two show the same ground and sky, unless something is held on the right.
int right_hand_pixels(const Picture& p) {
    int n = 0;
    for (unsigned y = p.height * 60 / 100; y < p.height * 72 / 100; y++) {
        for (unsigned x = p.width * 60 / 100; x < p.width * 95 / 100; x++) {
            const unsigned char *r = p.at(x, y), *l = p.at(p.width - 1 - x, y);
            n += std::abs(r[0] - l[0]) + std::abs(r[1] - l[1]) + std::abs(r[2] - l[2]) > 60;
        }
    }
    return n;
}

int differing_pixels(const Picture& a, const Picture& b) {
    if (a.width != b.width || a.height != b.height) {
        return -1;
    }
    int n = 0;
    for (unsigned y = 0; y < a.height; y++) {
        for (unsigned x = 0; x < a.width; x++) {
            const unsigned char *p = a.at(x, y), *q = b.at(x, y);
            n += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 60;
        }
    }
    return n;
}

// Near-white pixels of the outline in the middle of the view, away from the
// crosshair and the HUD.
int outline_pixels(const Picture& p) {
    int n = 0;
    for (unsigned y = p.height / 10; y < p.height * 85 / 100; y++) {
        for (unsigned x = p.width * 15 / 100; x < p.width * 80 / 100; x++) {
            bool crosshair = x + 16 > p.width / 2 && x < p.width / 2 + 16 && y + 16 > p.height / 2 &&
                             y < p.height / 2 + 16;
            const unsigned char* c = p.at(x, y);
            n += !crosshair && c[0] > 235 && c[1] > 235 && c[2] > 235;
        }
    }
    return n;
}

void mouse(const std::string& window, const std::string& what) {
    e2e_run("xdotool windowfocus --sync " + window + " 2>/dev/null; xdotool " + what);
}

// Two windows share the screen: the one to look at or type into goes on top.
void raise(const std::string& window) {
    e2e_run("xdotool windowraise " + window + " 2>/dev/null");
    sleep_for(0.3);
}

// A floor one block above the map's own (its top at game height 2, where
// blocks may be built on) of 65 x 65 columns around (256, 256), and the first
// player moved to its middle once he is in the game, and again later.
std::string script_text() {
    std::string s;
    for (int x = 224; x <= 288; x++) {
        s += "0.05 block_line 0 " + std::to_string(x) + " 224 61 " + std::to_string(x) + " 288 61\n";
    }
    // Again once the weapon changes have put him back at his team's spawn.
    s += "5.0 position 256.5 256.5 59.0\n";
    s += "32.0 position 256.5 256.5 59.0\n";
    return s;
}

} // namespace

TEST(ViewModelEndToEnd, TheItemInHandAndAFollowedPlayersView) {
    std::string dir_a = e2e_workdir("viewmodel_a");
    std::ofstream(dir_a + "/script.txt") << script_text();
    E2eMatch match;
    ASSERT_TRUE(e2e_match_open(
        &match, dir_a, TESTPEER,
        {"--map", "flat", "--respawn-time", "1", "--script", dir_a + "/script.txt", "--max-seconds", "150"}));
    const E2eProcess& server = match.server;
    const E2eProcess& a = match.client;
    const std::string& wa = match.window;
    ASSERT_TRUE(e2e_wait_for_text(a.output, "map", 30));
    sleep_for(1.0);
    // The first team, the rifle.
    ASSERT_TRUE(e2e_match_join(&match, "1", "1")) << e2e_read(server.output);
    ASSERT_TRUE(e2e_wait_for_text(server.output, "script: 5.000 position", 30)) << e2e_read(server.output);
    sleep_for(2.0);

    Picture rifle = shoot(wa, "rifle");
    EXPECT_GT(right_hand_pixels(rifle), 2000) << "the rifle in the lower right";
    e2e_run("xdotool windowfocus --sync " + wa + " 2>/dev/null; xdotool keydown ctrl");
    sleep_for(0.8);
    Picture crouched = shoot(wa, "rifle_crouched");
    e2e_run("xdotool keyup ctrl");
    EXPECT_GT(right_hand_pixels(crouched), 2000) << "the rifle, crouched";
    EXPECT_GT(differing_pixels(rifle, crouched), 500) << "crouched, the view and the gun are lower";
    sleep_for(0.8);

    e2e_key(wa, "1");
    sleep_for(1.0);
    Picture spade = shoot(wa, "spade");
    EXPECT_GT(right_hand_pixels(spade), 1000) << "the spade in the lower right";
    // The strike starts every 0.2 s while the button is held: pictures taken
    // while it is held show the blade raised somewhere in its swing. A
    // picture can land where one strike ends and the next begins (or take
    // long on a loaded machine), so a few are taken and one must show it.
    mouse(wa, "mousedown 1");
    int swing_moved = 0;
    for (int i = 0; i < 6 && swing_moved <= 300; i++) {
        sleep_for(i == 0 ? 0.43 : 0.11);
        swing_moved = differing_pixels(spade, shoot(wa, "spade_swing"));
    }
    mouse(wa, "mouseup 1");
    EXPECT_GT(swing_moved, 300) << "mid-swing the spade is not where it rests";
    sleep_for(0.6);

    e2e_key(wa, "2");
    sleep_for(1.0);
    Picture block = shoot(wa, "block");
    EXPECT_GT(right_hand_pixels(block), 1000) << "the block in the lower right";
    e2e_key(wa, "4");
    sleep_for(1.0);
    Picture grenade = shoot(wa, "grenade");
    EXPECT_GT(right_hand_pixels(grenade), 500) << "the grenade in the lower right";

    // A weapon change is a new life with the new gun (respawn time 1 s).
    for (const char* weapon : {"2", "3"}) {
        e2e_key(wa, "period");
        sleep_for(0.4);
        e2e_key(wa, weapon);
        sleep_for(4.0);
        e2e_key(wa, "3"); // a new life holds the gun; this only makes sure
        sleep_for(1.0);
        Picture gun = shoot(wa, weapon[0] == '2' ? "smg" : "shotgun");
        EXPECT_GT(right_hand_pixels(gun), 1000) << "the gun of weapon " << weapon;
        EXPECT_GT(differing_pixels(rifle, gun), 500) << "not the rifle";
    }

    // The first player takes the block and looks down at the floor in front
    // of his feet; a second client spectates and rides in his eyes.
    ASSERT_TRUE(e2e_wait_for_text(server.output, "script: 32.000 position", 40)) << e2e_read(server.output);
    sleep_for(1.5);
    e2e_key(wa, "2");
    sleep_for(0.5);
    for (int i = 0; i < 9; i++) {
        mouse(wa, "mousemove_relative -- 0 40");
        sleep_for(0.05);
    }
    sleep_for(1.0);
    Picture aiming = shoot(wa, "block_aimed_at_floor");
    EXPECT_GT(outline_pixels(aiming), 20) << "the target cell outlined";

    E2eClient b;
    b.dir = e2e_workdir("viewmodel_b");
    ASSERT_TRUE(e2e_match_connect_client(match, &b)) << e2e_read(b.process.output);
    const std::string& wb = b.window;
    ASSERT_TRUE(e2e_wait_for_text(b.process.output, "map", 30));
    sleep_for(1.0);
    ASSERT_NE(wb, wa);
    raise(wb);
    EXPECT_TRUE(e2e_match_join_window(match, wb, "3", "")) << "spectating; " << wa << " " << wb;
    sleep_for(1.5);
    mouse(wb, "click 3"); // a right press follows the next player and rides in his eyes
    sleep_for(1.0);
    // What the first player holds and where he looks reach the second one
    // as they change: he takes the gun and the block again and looks a
    // little further down.
    raise(wa);
    e2e_key(wa, "3");
    sleep_for(0.6);
    e2e_key(wa, "2");
    // Taking the focus back may turn his view by the pointer's jump between
    // the windows: once that has come, he looks straight down (the pitch
    // stops there), then up by a known amount, to the floor at his feet.
    mouse(wa, "mousemove_relative -- 0 1");
    sleep_for(1.0);
    for (int i = 0; i < 25; i++) {
        mouse(wa, "mousemove_relative -- 0 60");
        sleep_for(0.03);
    }
    for (int i = 0; i < 4; i++) {
        mouse(wa, "mousemove_relative -- 0 -30");
        sleep_for(0.05);
    }
    sleep_for(2.0);
    Picture aimed_again = shoot(wa, "block_aimed_again");
    // The pointer's jump between two windows on one X display may still come
    // after the turns and leave him looking elsewhere; then there is no
    // outline for the rider to show either (his own was checked above).
    bool aimed = outline_pixels(aimed_again) > 20;
    raise(wb);
    Picture riding = shoot(wb, "followed_player_block_outline");
    EXPECT_GT(right_hand_pixels(riding), 500) << "his block in the lower right";
    if (aimed) {
        EXPECT_GT(outline_pixels(riding), 20) << "his target cell outlined";
    } else {
        printf("viewmodel: the first player's view turned away after the focus change; the rider's outline "
               "is not checked this time\n");
    }
}
