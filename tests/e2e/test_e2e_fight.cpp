// A short match of the real client against the local server with a bot: the
// player joins, digs a block out of a wall with the spade and builds one with
// the block tool, throws a grenade that blows a hole, shoots the bot until the
// kill line appears, and carries the enemy intel home to end a
// capture-the-intel round with the win notice. The player is moved between
// the scenes by the server's script; everything he does is real input.
#include "e2e.h"
#include "e2e_match.h"

#include "support_files.h"

#include <gtest/gtest.h>
#include <lodepng.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "shared/vxl.h"

namespace {

// The server with the scripted peer and the message log.
const std::string TESTPEER = QB_RUN_DIR "/quarrybound-testpeer";

void sleep_for(double seconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
}

// Holds a mouse button for a while (a click inside one frame could go unseen).
void hold_button(const std::string& window, int button, double seconds) {
    e2e_run("xdotool windowfocus --sync " + window + " 2>/dev/null; xdotool mousedown " +
            std::to_string(button));
    sleep_for(seconds);
    e2e_run("xdotool mouseup " + std::to_string(button));
}

// Turns the view by mouse motion, in steps the pointer can make.
void turn(const std::string& window, int dx, int dy) {
    const int steps = 10;
    for (int i = 0; i < steps; i++) {
        e2e_run("xdotool windowfocus --sync " + window + " 2>/dev/null; xdotool mousemove_relative -- " +
                std::to_string(dx / steps) + " " + std::to_string(dy / steps));
        sleep_for(0.05);
    }
    sleep_for(0.5);
}

// Two walls, three blocks high, in front of the second team's spawn point of
// player 1 (391.5, 245.5), who looks along -x: one at x 389 within the
// spade's reach, one at x 387 to build against through the hole. Then the
// scenes' places.
std::string script_text() {
    std::string s;
    // A floor two blocks thick around the spawn point first (the map's own
    // floor, its bottom layer, cannot be blown up), so the player spawns on it.
    for (int x = 380; x <= 400; x++) {
        for (int z = 61; z <= 62; z++) {
            s += "0.1 block_line 0 " + std::to_string(x) + " 238 " + std::to_string(z) + " " +
                 std::to_string(x) + " 252 " + std::to_string(z) + "\n";
        }
    }
    for (int z = 58; z <= 60; z++) {
        s += "2.0 block_line 0 389 242 " + std::to_string(z) + " 389 248 " + std::to_string(z) + "\n";
        s += "2.0 block_line 0 387 242 " + std::to_string(z) + " 387 248 " + std::to_string(z) + "\n";
    }
    // Ten blocks east of the bot, who stands at (80.5, 232.5).
    s += "24.0 position 90.5 232.5 60.6\n";
    // The first team's intel, then the own base.
    s += "36.0 position 64.5 256.5 61.0\n";
    s += "39.0 position 480.5 256.5 61.0\n";
    return s;
}

// Marker-coloured pixels (white, or the head's red) on the four diagonals at
// 9 to 11 pixels from the centre of an 800 x 600 picture: where the hit
// marker's ticks are and the crosshair has no pixels.
int marker_pixels(const std::string& path) {
    std::vector<unsigned char> rgba;
    unsigned w = 0, h = 0;
    if (lodepng::decode(rgba, w, h, path) != 0 || w < 100 || h < 100) {
        return 0;
    }
    int n = 0;
    int cx = static_cast<int>(w / 2), cy = static_cast<int>(h / 2);
    for (int sxn : {-1, 1}) {
        for (int syn : {-1, 1}) {
            for (int d = 7; d <= 8; d++) {
                for (int t = -1; t <= 1; t++) {
                    int x = cx + sxn * d + t, y = cy + syn * d;
                    const unsigned char* c = &rgba[(static_cast<size_t>(y) * w + static_cast<size_t>(x)) * 4];
                    bool white = c[0] > 220 && c[1] > 220 && c[2] > 220;
                    bool red = c[0] > 220 && c[1] < 90 && c[2] < 90;
                    n += white || red;
                }
            }
        }
    }
    return n;
}

bool solid(const VxlMap& map, int x, int y, int z) {
    return vxl_is_solid(&map, x, y, z);
}

} // namespace

TEST(FightEndToEnd, DigBuildGrenadeKillAndWinARound) {
    std::string dir = e2e_workdir("fight");
    std::ofstream(dir + "/script.txt") << script_text();
    E2eMatch match;
    ASSERT_TRUE(e2e_match_serve(&match, dir, TESTPEER,
                                {"--map", "flat", "--bots", "1", "--bots-passive", "--capture-limit", "1",
                                 "--respawn-time", "2", "--script", dir + "/script.txt", "--export-map",
                                 dir + "/server.vxl", "--log", dir + "/received.log", "--max-seconds", "80"}))
        << e2e_read(match.server.output);
    ASSERT_TRUE(e2e_match_connect(&match)) << e2e_read(match.client.output);
    E2eProcess& server = match.server;
    E2eProcess& client = match.client;
    const std::string& window = match.window;

    // The team menu: the second team, then the rifle.
    ASSERT_TRUE(e2e_wait_for_text(client.output, "map", 30));
    sleep_for(1.0);
    ASSERT_TRUE(e2e_match_join(&match, "2", "1")) << e2e_read(server.output);
    ASSERT_TRUE(e2e_wait_for_text(server.output, "script: 2.000 block_line", 20)) << e2e_read(server.output);
    ASSERT_NE(e2e_read(server.output).find("at (391.5, 245.5, 58.6)"), std::string::npos)
        << "the player spawned on the raised floor: " << e2e_read(server.output);
    sleep_for(1.0);

    // Dig: the spade, two strikes on the wall at eye height. Each new item
    // needs 0.8 s in hand before it acts.
    e2e_key(window, "1");
    sleep_for(1.2);
    hold_button(window, 1, 1.0);
    sleep_for(0.5);
    // Build: the block tool, one click on the wall behind, through the hole.
    e2e_key(window, "2");
    sleep_for(1.2);
    hold_button(window, 1, 0.15);
    sleep_for(1.0);
    EXPECT_TRUE(e2e_screenshot(window, dir + "/dig_build.png"));

    // A grenade held a moment, thrown at the walls' feet.
    e2e_key(window, "4");
    sleep_for(1.2);
    hold_button(window, 1, 0.5);
    EXPECT_TRUE(e2e_wait_for_text(dir + "/received.log", "explosion", 6)) << e2e_read(server.output);
    sleep_for(3.5); // the thrower was close: he comes back after the respawn time
    // Turn round and look down at the hole behind the spawn point, then back.
    turn(window, 1570, 420);
    EXPECT_TRUE(e2e_screenshot(window, dir + "/grenade.png"));
    turn(window, -1570, -420);

    // The bot: the rifle, shots until the server reports the kill.
    ASSERT_TRUE(e2e_wait_for_text(server.output, "script: 24.000 position", 30)) << e2e_read(server.output);
    sleep_for(1.5);
    e2e_key(window, "3");
    sleep_for(1.2);
    bool killed = false;
    int marked = 0; // shots after which the hit marker stood at the crosshair
    for (int shot = 0; shot < 10 && !killed; shot++) {
        hold_button(window, 1, 0.1);
        std::string picture = dir + "/shot" + std::to_string(shot) + ".png";
        if (e2e_screenshot(window, picture) && marker_pixels(picture) > 8) {
            marked++;
        }
        // Each shot kicks the view up by 0.05 (25 pixels of mouse): aim down
        // again, as a player would.
        turn(window, 0, 25);
        killed = e2e_read(server.output).find("(Bot1) killed by 1") != std::string::npos;
    }
    EXPECT_TRUE(killed) << e2e_read(server.output);
    EXPECT_GT(marked, 0) << "no hit marker seen after a hit; pictures in " << dir;
    sleep_for(0.3);
    EXPECT_TRUE(e2e_screenshot(window, dir + "/kill.png"));
    EXPECT_LE(marker_pixels(dir + "/kill.png"), 8) << "the marker is gone after its time";

    // The round: the intel taken at the enemy's side, carried to the own base.
    EXPECT_TRUE(e2e_wait_for_text(server.output, "took the intel of team 0", 20)) << e2e_read(server.output);
    EXPECT_TRUE(e2e_wait_for_text(server.output, "and wins", 20)) << e2e_read(server.output);
    sleep_for(0.5);
    EXPECT_TRUE(e2e_screenshot(window, dir + "/win.png"));

    e2e_stop(client);
    e2e_stop(server);
    std::string received = e2e_read(dir + "/received.log");
    EXPECT_EQ(received.find("refused"), std::string::npos) << "the player played fair";
    // The server's map: the hole dug at eye height, the block built behind it,
    // and the grenade's hole in the feet of the walls.
    VxlMap map = {};
    std::vector<uint8_t> bytes = support_read_bytes(dir + "/server.vxl");
    ASSERT_FALSE(bytes.empty()) << e2e_read(server.output);
    ASSERT_TRUE(vxl_create(&map, 512, 512, 64, bytes.data(), bytes.size()));
    // The player stands on the raised floor (his position 2.25 above its top,
    // z 61) and looks level from 1.1 higher: into the walls' top row, z 58.
    EXPECT_FALSE(solid(map, 389, 245, 58)) << "dug";
    EXPECT_TRUE(solid(map, 389, 245, 59)) << "the row below stands";
    EXPECT_TRUE(solid(map, 388, 245, 58)) << "built";
    int holes = 0;
    for (int x = 380; x <= 400; x++) {
        for (int y = 238; y <= 252; y++) {
            holes += !solid(map, x, y, 61);
        }
    }
    EXPECT_GT(holes, 0) << "the grenade blew a hole into the raised floor";
    vxl_free(&map);
    printf("pictures in %s\n", dir.c_str());
}

// A server that sends the fight's messages with values out of every range:
// the client logs each and keeps running.
TEST(FightEndToEnd, HostileFightMessagesAreLoggedAndSurvived) {
    struct Bad {
        const char* hex;
        const char* logged;
    } bad[] = {
        {"05fa010000c07f00004843", "above 100"},         // health 250
        {"05fa010000c07f00004843", "is not a position"}, // its source NaN
        {"0602000020400000c07f0000c8420000f0410000003f0000000000000000", "grenade of player 2 at (nan"},
        {"0602caf249710000c8420000c8420000f0410000003f0000000000000000", "clamped to 10 s"},
        {"06020000803f0000c8420000c8420000f0410000807f0000000000000000", "moving (inf"},
        {"0b09000000c8420000484300002042", "no object 9"},
        {"0b0100286b6e4e0000484300002042", "outside the map, ignored"},
        {"1001020905", "unknown kill type 9"},
        {"19000000c07f0000484300004842", "PacketIntelDropped: position"},
        {"1e02c8", "weapon 200, which does not exist"},
    };
    std::string dir = e2e_workdir("fight_hostile");
    {
        std::ofstream script(dir + "/script.txt");
        for (const Bad& b : bad) {
            script << "3.0 raw " << b.hex << "\n";
        }
    }
    E2eMatch match;
    ASSERT_TRUE(e2e_match_serve(&match, dir, TESTPEER,
                                {"--map", "flat", "--bots", "1", "--bots-passive", "--script",
                                 dir + "/script.txt", "--max-seconds", "40"}))
        << e2e_read(match.server.output);
    ASSERT_TRUE(e2e_match_connect(&match)) << e2e_read(match.client.output);
    E2eProcess& server = match.server;
    E2eProcess& client = match.client;
    const std::string& window = match.window;
    sleep_for(1.0);
    ASSERT_TRUE(e2e_match_join(&match, "2", "1")) << e2e_read(server.output);
    ASSERT_TRUE(e2e_wait_for_text(server.output, "script: 3.000 raw", 20)) << e2e_read(server.output);
    for (const Bad& b : bad) {
        EXPECT_TRUE(e2e_wait_for_text(client.output, b.logged, 5)) << b.logged;
    }
    sleep_for(1.0);
    EXPECT_TRUE(e2e_running(client)) << e2e_read(client.output);
    EXPECT_TRUE(e2e_screenshot(window, dir + "/after.png"));
    e2e_stop(client);
    e2e_stop(server);
}
