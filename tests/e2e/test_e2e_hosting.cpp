// A hosted game with the real client: the server listening on every
// interface (inside the test's loopback-only namespace), two players joining
// through 127.0.0.1, one kicked and the other banned from the server's
// console, and after a restart the banned player refused with the reason on
// his screen.
#include "e2e.h"
#include "e2e_match.h"

#include <gtest/gtest.h>
#include <lodepng.h>

#include <regex>
#include <string>
#include <thread>

namespace {

const std::string CLIENT = QB_RUN_DIR "/quarrybound";
const std::string SERVER = QB_RUN_DIR "/quarrybound-server";

void sleep_for(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Pixels of a screenshot of the window that are not black.
int lit_pixels(const std::string& window, const std::string& png) {
    std::vector<unsigned char> rgba;
    unsigned w = 0, h = 0;
    if (!e2e_screenshot(window, png) || lodepng::decode(rgba, w, h, png) != 0) {
        return 0;
    }
    int n = 0;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        n += rgba[i] + rgba[i + 1] + rgba[i + 2] > 30;
    }
    return n;
}

// Starts a client on the server and joins the first team with the rifle;
// true once the server counts him in the game.
bool join(const E2eMatch& match, E2eClient* client) {
    if (!e2e_match_connect_client(match, client)) {
        return false;
    }
    e2e_wait_for_text(client->process.output, "map data was", 30);
    // The team menu is drawn over the world: wait for the first frames.
    for (int i = 0; i < 60 && lit_pixels(client->window, client->dir + "/joining.png") < 1000; i++) {
        sleep_for(0.5);
    }
    sleep_for(0.5);
    bool joined = e2e_match_join_window(match, client->window, "1", "1");
    sleep_for(0.5); // the spawn closes the menus a frame or two later
    e2e_screenshot(client->window, client->dir + "/joined.png");
    return joined;
}

// The slot of the n-th player who joined, from the server's log.
int joined_id(const std::string& log, int n) {
    std::regex joined("player (\\d+) joined as");
    int seen = 0;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), joined); it != std::sregex_iterator(); ++it) {
        if (seen++ == n) {
            return std::stoi((*it)[1]);
        }
    }
    return -1;
}

// Types a console command that removes a player; true once his client says
// the reason. His window then comes to the top for a picture of the notice.
bool removed(const E2eMatch& match, const E2eClient& client, const std::string& command,
             const std::string& reason, const std::string& png) {
    if (!e2e_match_console(match, command) ||
        !e2e_wait_for_text(client.process.output, "server disconnected! reason: " + reason, 20)) {
        return false;
    }
    sleep_for(0.5);
    e2e_run("xdotool windowraise " + client.window);
    sleep_for(0.5);
    return e2e_screenshot(client.window, client.dir + "/" + png);
}

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        n++;
    }
    return n;
}

} // namespace

TEST(HostingEndToEnd, KickAndBanFromTheConsoleAndTheBanOutlivesARestart) {
    E2eMatch match;
    match.with_console = true;
    std::string dir = e2e_workdir("hosting_server", false);
    ASSERT_TRUE(e2e_match_serve(
        &match, dir, SERVER,
        {"--bind", "0.0.0.0", "--map", "flat", "--bans", dir + "/bans.txt", "--max-seconds", "150"}))
        << e2e_read(match.server.output);
    std::string started = e2e_read(match.server.output);
    EXPECT_NE(started.find("listening on 0.0.0.0:" + std::to_string(match.port)), std::string::npos)
        << started;

    E2eClient a, b;
    a.dir = e2e_workdir("hosting_a");
    b.dir = e2e_workdir("hosting_b");
    ASSERT_TRUE(join(match, &a)) << e2e_read(a.process.output) << e2e_read(match.server.output);
    // Without a window manager the second window opens over the first: the
    // first steps aside (to the left edge, the second opens in the middle).
    e2e_run("xdotool windowmove " + a.window + " 0 0");
    ASSERT_TRUE(join(match, &b)) << e2e_read(b.process.output) << e2e_read(match.server.output);
    ASSERT_EQ(e2e_match_players(match), 2);
    std::string log = e2e_read(match.server.output);
    ASSERT_EQ(count_of(log, "joined as"), 2) << log;
    EXPECT_NE(log.find("is taken; playing as"), std::string::npos)
        << "both have the name of config.ini: " << log;
    int id_a = joined_id(log, 0), id_b = joined_id(log, 1);

    ASSERT_TRUE(removed(match, a, "/kick " + std::to_string(id_a) + " rude", "Kicked: rude", "kicked.png"))
        << e2e_read(a.process.output) << e2e_read(match.server.output);
    ASSERT_TRUE(
        removed(match, b, "/ban " + std::to_string(id_b) + " 30 griefing", "Banned: griefing", "banned.png"))
        << e2e_read(b.process.output) << e2e_read(match.server.output);
    e2e_stop(a.process);
    e2e_stop(b.process);

    // A new server on the same port with the same list.
    ASSERT_TRUE(e2e_match_restart(&match)) << e2e_read(match.server.output);
    EXPECT_NE(e2e_read(match.server.output).find("1 ban from"), std::string::npos)
        << e2e_read(match.server.output);
    // Whatever protocol the client tries, the answer is the ban; it gives up.
    E2eClient c;
    c.process = e2e_spawn({CLIENT, "-" + match.address}, b.dir);
    ASSERT_TRUE(e2e_wait_for_text(c.process.output, "server disconnected! reason: Banned", 30))
        << e2e_read(c.process.output);
    EXPECT_TRUE(e2e_wait_for_text(match.server.output, "refused: Banned: griefing", 5))
        << e2e_read(match.server.output);
    e2e_wait(c.process, 30);
    std::string out = e2e_read(c.process.output);
    EXPECT_EQ(out.find("reason: Wrong protocol"), std::string::npos) << out;
    printf("screenshots: %s/kicked.png %s/banned.png\n", a.dir.c_str(), b.dir.c_str());
}
