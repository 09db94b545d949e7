// A hosted game with the real client: the server listening on every
// interface (inside the test's loopback-only namespace), two players joining
// through 127.0.0.1, one kicked and the other banned from the server's
// console, and after a restart the banned player refused with the reason on
// his screen.
#include "e2e.h"

#include <gtest/gtest.h>
#include <lodepng.h>

#include <fcntl.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const std::string CLIENT = QB_RUN_DIR "/quarrybound";
const std::string SERVER = QB_RUN_DIR "/quarrybound-server";

void sleep_for(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// The server reads its console from a FIFO that the test holds open, so the
// input never ends while the test types into it.
struct Console {
    std::string path;
    int fd = -1;
    explicit Console(const std::string& dir) : path(dir + "/console") {
        unlink(path.c_str());
        mkfifo(path.c_str(), 0600);
        fd = open(path.c_str(), O_RDWR);
    }
    ~Console() {
        if (fd >= 0) {
            close(fd);
        }
    }
    bool type(const std::string& line) {
        std::string text = line + "\n";
        return write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
};

E2eProcess start_server(const std::string& dir, int port, const Console& console) {
    std::string command = "exec '" + SERVER + "' --bind 0.0.0.0 --port " + std::to_string(port) +
                          " --lan-ports none --map flat --bans '" + dir + "/bans.txt' --max-seconds 150 < '" +
                          console.path + "'";
    return e2e_spawn({"/bin/sh", "-c", command}, dir);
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

// Starts a client on the server and joins the first team with the rifle.
std::string join(E2eProcess* client, const std::string& dir, int port) {
    std::string address = "ulo://127.0.0.1:" + std::to_string(port);
    *client = e2e_spawn({CLIENT, "-" + address}, dir);
    std::string window = e2e_find_window("Quarrybound.*", 30, client);
    if (window.empty() ||
        !e2e_wait_for_text(client->output, "Connection to " + address + " successful", 30)) {
        return "";
    }
    e2e_wait_for_text(client->output, "map data was", 30);
    // The team menu is drawn over the world: wait for the first frames.
    for (int i = 0; i < 60 && lit_pixels(window, dir + "/joining.png") < 1000; i++) {
        sleep_for(0.5);
    }
    sleep_for(0.5);
    e2e_key(window, "1");
    sleep_for(0.5);
    e2e_key(window, "1");
    sleep_for(0.5);
    e2e_screenshot(window, dir + "/joined.png");
    return window;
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

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        n++;
    }
    return n;
}

} // namespace

TEST(HostingEndToEnd, KickAndBanFromTheConsoleAndTheBanOutlivesARestart) {
    std::string dir = e2e_workdir("hosting_server", false);
    std::string dir_a = e2e_workdir("hosting_a");
    std::string dir_b = e2e_workdir("hosting_b");
    int port = e2e_free_udp_port();
    Console console(dir);
    ASSERT_GE(console.fd, 0);
    E2eProcess server = start_server(dir, port, console);
    ASSERT_TRUE(e2e_wait_for_text(server.output, "listening on 0.0.0.0:" + std::to_string(port), 30))
        << e2e_read(server.output);

    E2eProcess a, b;
    std::string window_a = join(&a, dir_a, port);
    ASSERT_FALSE(window_a.empty()) << e2e_read(a.output);
    ASSERT_TRUE(e2e_wait_for_text(server.output, "joined as", 20)) << e2e_read(server.output);
    // Without a window manager the second window opens over the first: the
    // first steps aside (to the left edge, the second opens in the middle).
    e2e_run("xdotool windowmove " + window_a + " 0 0");
    std::string window_b = join(&b, dir_b, port);
    ASSERT_FALSE(window_b.empty()) << e2e_read(b.output);
    for (int i = 0; i < 100 && count_of(e2e_read(server.output), "joined as") < 2; i++) {
        sleep_for(0.2);
    }
    std::string log = e2e_read(server.output);
    ASSERT_EQ(count_of(log, "joined as"), 2) << log;
    EXPECT_NE(log.find("is taken; playing as"), std::string::npos)
        << "both have the name of config.ini: " << log;
    int id_a = joined_id(log, 0), id_b = joined_id(log, 1);

    ASSERT_TRUE(console.type("/kick " + std::to_string(id_a) + " rude"));
    ASSERT_TRUE(e2e_wait_for_text(a.output, "server disconnected! reason: Kicked: rude", 20))
        << e2e_read(a.output) << e2e_read(server.output);
    sleep_for(0.5);
    e2e_run("xdotool windowraise " + window_a);
    sleep_for(0.5);
    EXPECT_TRUE(e2e_screenshot(window_a, dir_a + "/kicked.png"));

    ASSERT_TRUE(console.type("/ban " + std::to_string(id_b) + " 30 griefing"));
    ASSERT_TRUE(e2e_wait_for_text(b.output, "server disconnected! reason: Banned: griefing", 20))
        << e2e_read(b.output) << e2e_read(server.output);
    sleep_for(0.5);
    e2e_run("xdotool windowraise " + window_b);
    sleep_for(0.5);
    EXPECT_TRUE(e2e_screenshot(window_b, dir_b + "/banned.png"));
    e2e_stop(a);
    e2e_stop(b);

    // A new server on the same port with the same list.
    e2e_stop(server);
    E2eProcess again = start_server(dir, port, console);
    ASSERT_TRUE(e2e_wait_for_text(again.output, "1 ban from", 30)) << e2e_read(again.output);
    ASSERT_TRUE(e2e_wait_for_text(again.output, "listening on", 30)) << e2e_read(again.output);
    // Whatever protocol the client tries, the answer is the ban; it gives up.
    E2eProcess c;
    std::string address = "ulo://127.0.0.1:" + std::to_string(port);
    c = e2e_spawn({CLIENT, "-" + address}, dir_b);
    ASSERT_TRUE(e2e_wait_for_text(c.output, "server disconnected! reason: Banned", 30)) << e2e_read(c.output);
    EXPECT_TRUE(e2e_wait_for_text(again.output, "refused: Banned: griefing", 5)) << e2e_read(again.output);
    e2e_wait(c, 30);
    std::string out = e2e_read(c.output);
    EXPECT_EQ(out.find("reason: Wrong protocol"), std::string::npos) << out;
    printf("screenshots: %s/kicked.png %s/banned.png\n", dir_a.c_str(), dir_b.c_str());
    e2e_stop(c);
    e2e_stop(again);
}
