// Demos end to end: the real client records its connection to the local
// server while the server builds block lines and tears them out again; the
// recording, played back with no server, rebuilds the same world (the same
// picture from the same camera), and its keys pause and seek.
#include "e2e.h"
#include "e2e_match.h"

#include <gtest/gtest.h>
#include <lodepng.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

const std::string CLIENT = QB_RUN_DIR "/quarrybound";
// The server with the scripted peer and the message log.
const std::string TESTPEER = QB_RUN_DIR "/quarrybound-testpeer";

struct Picture {
    std::vector<unsigned char> rgba;
    unsigned w = 0, h = 0;
};

Picture load(const std::string& png) {
    Picture p;
    lodepng::decode(p.rgba, p.w, p.h, png);
    return p;
}

// Grey (111, 111, 111) blocks of the script, in any shade.
int grey_pixels(const Picture& p) {
    int n = 0;
    for (size_t i = 0; i + 3 < p.rgba.size(); i += 4) {
        int r = p.rgba[i], g = p.rgba[i + 1], b = p.rgba[i + 2];
        n += r >= 70 && r <= 150 && std::abs(r - g) <= 6 && std::abs(g - b) <= 6;
    }
    return n;
}

// Share of the pixels in the picture's middle half (clear of the HUD's lines
// at the edges) that differ between two pictures of equal size.
double middle_difference(const Picture& a, const Picture& b) {
    if (a.w != b.w || a.h != b.h || a.w == 0) {
        return 1.0;
    }
    long differ = 0, total = 0;
    for (unsigned y = a.h / 4; y < a.h * 3 / 4; y++) {
        for (unsigned x = a.w / 4; x < a.w * 3 / 4; x++) {
            size_t i = (size_t(y) * a.w + x) * 4;
            differ += std::abs(a.rgba[i] - b.rgba[i]) + std::abs(a.rgba[i + 1] - b.rgba[i + 1]) +
                          std::abs(a.rgba[i + 2] - b.rgba[i + 2]) >
                      24;
            total++;
        }
    }
    return double(differ) / double(total);
}

// A slab of grey block lines in the air over the map's centre at 4 s, held up
// by a pillar from the ground; at 7 s grenade edits punch holes in it (it
// stays up: the strip over the pillar holds it together); the server ends the
// connection at 9 s.
std::string script_text() {
    std::string s;
    for (int y = 246; y <= 266; y++) {
        s += "4.0 block_line 200 236 " + std::to_string(y) + " 4 276 " + std::to_string(y) + " 4\n";
    }
    s += "4.0 block_line 200 240 246 5 240 246 62\n";
    for (int y = 246; y <= 266; y += 3) {
        for (int x = 237; x <= 276; x += 6) {
            s += "7.0 block_edit 200 3 " + std::to_string(x) + " " + std::to_string(y) + " 4\n";
        }
    }
    s += "9.0 disconnect\n";
    return s;
}

// Opens the live match on the scripted server (its arguments and the
// client's added); true once the server has run the slab's lines.
bool open_until_slab(E2eMatch* match, const std::string& dir, std::vector<std::string> server_args,
                     const std::vector<std::string>& client_args) {
    std::ofstream(dir + "/script.txt") << script_text();
    server_args.insert(server_args.end(), {"--script", dir + "/script.txt", "--max-seconds", "90"});
    return e2e_match_open(match, dir, TESTPEER, std::move(server_args), client_args) &&
           e2e_wait_for_text(match->server.output, "script: 4.000 block_line 200 240 246 5", 30);
}

// Presses P and returns the replay time the client logged for it. The window
// is looked up afresh for each try: a key sent to a window the client has
// since replaced is lost, and is sent again.
double toggle_pause(std::string& window, const E2eProcess& client, const char* what) {
    size_t before = e2e_read(client.output).size();
    std::string needle = std::string("Replay ") + what + " at ";
    for (int attempt = 0; attempt < 3; attempt++) {
        window = e2e_find_window("Quarrybound.*", 30, &client);
        e2e_key(window, "p");
        for (int i = 0; i < 30; i++) {
            std::string out = e2e_read(client.output);
            size_t at = out.find(needle, before);
            if (at != std::string::npos) {
                return atof(out.c_str() + at + needle.size());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    return -1.0;
}

std::string shot_when_settled(std::string& window, const E2eProcess& owner, const std::string& png) {
    // The chunk workers finish the last edits within a few frames; take the
    // picture once two in a row agree. A window that went away (the client
    // may make a new one) is looked up again.
    Picture last;
    for (int i = 0; i < 40; i++) {
        if (e2e_screenshot(window, png)) {
            Picture now = load(png);
            if (!last.rgba.empty() && middle_difference(last, now) == 0.0) {
                break;
            }
            last = now;
        } else {
            fprintf(stderr, "no picture of window %s (size %s); looking it up again\n", window.c_str(),
                    e2e_window_size(window).c_str());
            std::string again = e2e_find_window("Quarrybound.*", 2, &owner);
            if (!again.empty()) {
                window = again;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return png;
}

// Starts the client replaying `demo` in `replay->dir` with no server (the
// client record stops it when the test ends early); true once it has opened
// the demo and its window is up.
bool play_demo(E2eClient* replay, const std::string& demo) {
    replay->process = e2e_spawn({CLIENT, "--play", demo}, replay->dir);
    if (!e2e_wait_for_text(replay->process.output, "Playing demo " + demo, 30)) {
        return false;
    }
    replay->window = e2e_find_window("Quarrybound.*", 30, &replay->process);
    return !replay->window.empty();
}

// Stops a replay and checks its log: the map came out of the demo, and
// nothing went wrong on the way.
void expect_clean_replay(E2eProcess& replay) {
    e2e_stop(replay);
    std::string out = e2e_read(replay.output);
    EXPECT_NE(out.find("map data was"), std::string::npos) << out;
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
}

} // namespace

TEST(DemoEndToEnd, ARecordingReplaysTheSameWorldWithNoServer) {
    std::string dir = e2e_workdir("demo");
    E2eMatch match;
    // Live: the map is downloaded although it is in the cache.
    ASSERT_TRUE(open_until_slab(&match, dir, {"--record", "server.demo"}, {"--record", "match.demo"}))
        << e2e_read(match.server.output);
    E2eProcess& live = match.client;
    std::string window = match.window;
    // In the game now: the HUD (the team menu first of all) is hidden, so that
    // the world shows. The window is looked up again: the first one found may
    // have been replaced while the client started.
    window = e2e_find_window("Quarrybound.*", 30, &live);
    e2e_key(window, "F6");
    Picture live_slab = load(shot_when_settled(window, live, dir + "/live.png"));
    ASSERT_TRUE(e2e_wait_for_text(live.output, "server disconnected", 30)) << e2e_read(live.output);
    kill(live.pid, SIGTERM);
    EXPECT_EQ(e2e_wait(live, 30), 0) << e2e_read(live.output);
    e2e_stop(match.server);
    EXPECT_NE(e2e_read(live.output).find("the map is downloaded, not taken from the cache"),
              std::string::npos);
    EXPECT_NE(e2e_read(live.output).find("Demo recording ended"), std::string::npos) << e2e_read(live.output);

    // Replay with no server and an empty cache: the demo carries its map.
    e2e_run("rm -f '" + dir + "'/cache/*.vxl");
    E2eClient replay_client;
    replay_client.dir = dir;
    ASSERT_TRUE(play_demo(&replay_client, "match.demo")) << e2e_read(replay_client.process.output);
    E2eProcess& replay = replay_client.process;
    std::string replay_window = replay_client.window;
    // Paused at once: the map, no slab yet; then the HUD hidden.
    double paused_at = toggle_pause(replay_window, replay, "paused");
    ASSERT_GE(paused_at, 0.0) << e2e_read(replay.output);
    ASSERT_LT(paused_at, 4.0) << "the replay was paused too late to see the world before the slab";
    replay_window = e2e_find_window("Quarrybound.*", 30, &replay);
    e2e_key(replay_window, "F6");
    Picture before = load(shot_when_settled(replay_window, replay, dir + "/before.png"));
    // Going on, and pausing again between the slab (4 s) and the edits (7 s).
    double resumed_at = toggle_pause(replay_window, replay, "goes on");
    EXPECT_NEAR(resumed_at, paused_at, 0.05) << "time stood still while paused";
    std::this_thread::sleep_for(std::chrono::milliseconds(int((5.5 - resumed_at) * 1000)));
    double slab_at = toggle_pause(replay_window, replay, "paused");
    ASSERT_GT(slab_at, 4.0);
    ASSERT_LT(slab_at, 7.0);
    Picture replay_slab = load(shot_when_settled(replay_window, replay, dir + "/replay.png"));
    // Seeking 10 s forward plays the rest at once.
    toggle_pause(replay_window, replay, "goes on");
    e2e_key(replay_window, "Right");
    ASSERT_TRUE(e2e_wait_for_text(replay.output, "Demo replay finished", 30)) << e2e_read(replay.output);
    Picture client_end = load(shot_when_settled(replay_window, replay, dir + "/client_end.png"));
    expect_clean_replay(replay);

    // The server's own recording of the match, watched to its end, leaves the
    // same world as the client's.
    E2eClient watch_client;
    watch_client.dir = dir;
    ASSERT_TRUE(play_demo(&watch_client, "server.demo")) << e2e_read(watch_client.process.output);
    E2eProcess& watch = watch_client.process;
    std::string watch_window = watch_client.window;
    e2e_key(watch_window, "Page_Down");
    ASSERT_TRUE(e2e_wait_for_text(watch.output, "Demo replay finished", 30)) << e2e_read(watch.output);
    watch_window = e2e_find_window("Quarrybound.*", 30, &watch);
    e2e_key(watch_window, "F6");
    Picture server_end = load(shot_when_settled(watch_window, watch, dir + "/server_end.png"));
    expect_clean_replay(watch);
    int grey_end = grey_pixels(client_end);
    EXPECT_GT(grey_end, grey_pixels(live_slab) / 4) << "the holed slab is still up at the end";
    EXPECT_LT(grey_end, grey_pixels(live_slab) * 9 / 10) << "the edits punched holes in the slab";
    EXPECT_LT(middle_difference(client_end, server_end), 0.01) << "the server's demo ends in the same world";

    int grey_live = grey_pixels(live_slab), grey_before = grey_pixels(before),
        grey_replay = grey_pixels(replay_slab);
    EXPECT_GT(grey_live, 40000) << "the slab covers a good part of the live view";
    EXPECT_LT(grey_before, grey_live / 10) << "no slab before 4 s of the replay";
    EXPECT_LT(middle_difference(live_slab, replay_slab), 0.01) << "the replay shows the live world";
    printf("grey pixels: live %d, replay before the slab %d, replay %d (paused at %.1f s and %.1f s); "
           "pictures in "
           "%s\n",
           grey_live, grey_before, grey_replay, paused_at, slab_at, dir.c_str());
}

// The record key in the middle of a game: the demo opens with the world as it
// stands (the slab already built), so its replay shows the slab from the start.
TEST(DemoEndToEnd, TheRecordKeyStartsADemoFromTheGameAsItStands) {
    std::string dir = e2e_workdir("demo_key");
    E2eMatch match;
    ASSERT_TRUE(open_until_slab(&match, dir, {}, {})) << e2e_read(match.server.output);
    E2eProcess& live = match.client;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string window = e2e_find_window("Quarrybound.*", 30, &live);
    e2e_key(window, "F7");
    ASSERT_TRUE(e2e_wait_for_text(live.output, "Recording a demo to demos/", 10)) << e2e_read(live.output);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    window = e2e_find_window("Quarrybound.*", 30, &live);
    e2e_key(window, "F7");
    ASSERT_TRUE(e2e_wait_for_text(live.output, "Demo recording ended", 10)) << e2e_read(live.output);
    e2e_stop(live);
    e2e_stop(match.server);
    std::string demo = e2e_run("ls '" + dir + "'/demos/*.demo | head -n 1");
    ASSERT_FALSE(demo.empty()) << "no demo in demos/";

    e2e_run("rm -f '" + dir + "'/cache/*.vxl");
    E2eClient replay_client;
    replay_client.dir = dir;
    ASSERT_TRUE(play_demo(&replay_client, demo)) << e2e_read(replay_client.process.output);
    E2eProcess& replay = replay_client.process;
    std::string replay_window = replay_client.window;
    double paused_at = toggle_pause(replay_window, replay, "paused");
    ASSERT_GE(paused_at, 0.0) << e2e_read(replay.output);
    replay_window = e2e_find_window("Quarrybound.*", 30, &replay);
    e2e_key(replay_window, "F6");
    Picture start = load(shot_when_settled(replay_window, replay, dir + "/start.png"));
    expect_clean_replay(replay);
    EXPECT_GT(grey_pixels(start), 40000)
        << "the demo opens with the slab that stood when the key was pressed";
    printf("grey pixels at the demo's start %d (paused at %.1f s); pictures in %s\n", grey_pixels(start),
           paused_at, dir.c_str());
}
