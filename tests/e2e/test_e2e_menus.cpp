// The menus of the real client under the virtual X server, driven by real
// mouse and key events: the server browser fed by a loopback master list and
// news server, the local server answering pings and the LAN probe; sorting on
// a header click, filtering on typed text, joining by typed address and by a
// row click; a settings change applied resizing the window and landing in
// config.ini; a key rebound on the controls screen working in the game.
#include "e2e.h"
#include "e2e_match.h"

#include <gtest/gtest.h>
#include <lodepng.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string CLIENT = QB_RUN_DIR "/quarrybound";
const std::string SERVER = QB_RUN_DIR "/quarrybound-server";
const std::string HTTP_PEER = QB_SOURCE_DIR "/tests/unit/test_http_peer.py";

// The browser's rows at 800 x 600: the first one's middle and the step.
constexpr int ROW_Y = 91;
constexpr int ROW_STEP = 24;

// The screens keep their rows' heights and scale their columns with the
// window's width: an x measured at 800 pixels, at the current width.
int window_width = 800;
unsigned sx(int x) {
    return static_cast<unsigned>(x * window_width / 800);
}

void pause(double seconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
}

// A press must land on the control hovered a frame earlier: move, wait, click.
void click(const std::string& window, int x, int y) {
    e2e_run("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y));
    pause(0.3);
    e2e_run("xdotool click 1");
    pause(0.3);
}

void type(const std::string& window, const std::string& text) {
    e2e_run("xdotool windowfocus --sync " + window + " 2>/dev/null; xdotool type --delay 30 '" + text + "'");
    pause(0.3);
}

struct Picture {
    std::vector<unsigned char> rgba;
    unsigned w = 0, h = 0;
    const unsigned char* at(unsigned x, unsigned y) const {
        return &rgba[(static_cast<size_t>(y) * w + x) * 4];
    }
};

Picture shoot(const std::string& window, const std::string& path) {
    Picture p;
    if (e2e_screenshot(window, path)) {
        lodepng::decode(p.rgba, p.w, p.h, path);
    }
    return p;
}

// The flag cell of a row, pixel by pixel: which row is where.
std::vector<unsigned char> flag_of(const Picture& p, int row) {
    std::vector<unsigned char> out;
    int y0 = ROW_Y + row * ROW_STEP - 6;
    for (unsigned y = static_cast<unsigned>(y0); y < static_cast<unsigned>(y0 + 12) && y < p.h; y++) {
        for (unsigned x = 186; x < 204 && x < p.w; x++) {
            out.insert(out.end(), p.at(x, y), p.at(x, y) + 3);
        }
    }
    return out;
}

// Bright text pixels in the name column of a row.
int name_pixels(const Picture& p, int row) {
    int n = 0;
    int y0 = ROW_Y + row * ROW_STEP - 7;
    for (unsigned y = static_cast<unsigned>(y0); y < static_cast<unsigned>(y0 + 14) && y < p.h; y++) {
        for (unsigned x = sx(237); x < sx(425) && x < p.w; x++) {
            const unsigned char* c = p.at(x, y);
            n += c[0] > 90 && c[1] > 90 && c[2] > 90;
        }
    }
    return n;
}

// Rows are drawn from the top without gaps; a dialog further down is no row.
int rows_shown(const Picture& p) {
    int rows = 0;
    while (rows < 20 && name_pixels(p, rows) > 10) {
        rows++;
    }
    return rows;
}

// Green pixels in the ping column of a row (a measured ping below 110 ms).
int green_ping_pixels(const Picture& p, int row) {
    int n = 0;
    int y0 = ROW_Y + row * ROW_STEP - 7;
    for (unsigned y = static_cast<unsigned>(y0); y < static_cast<unsigned>(y0 + 14) && y < p.h; y++) {
        for (unsigned x = sx(640); x < sx(692) && x < p.w; x++) {
            const unsigned char* c = p.at(x, y);
            n += c[1] > 120 && c[0] < 80 && c[2] < 80;
        }
    }
    return n;
}

int differing_pixels(const Picture& a, const Picture& b) {
    if (a.rgba.size() != b.rgba.size()) {
        return -1;
    }
    int n = 0;
    for (size_t i = 0; i + 3 < a.rgba.size(); i += 4) {
        n += std::abs(a.rgba[i] - b.rgba[i]) + std::abs(a.rgba[i + 1] - b.rgba[i + 1]) > 40;
    }
    return n;
}

class MenusEndToEnd : public testing::Test {
  protected:
    void SetUp() override {
        dir = e2e_workdir(std::string("menus_") +
                          testing::UnitTest::GetInstance()->current_test_info()->name());
        std::string http = dir + "/http";
        std::system(("mkdir -p " + http).c_str());
        ASSERT_TRUE(e2e_match_serve(&match, dir, SERVER, {"--name", "Local quarry", "--max-seconds", "150"}))
            << e2e_read(match.server.output);
        port = match.port;
        // Default order below the LAN row: Bravo (5), Delta (3), Zz (1), Alpha (0), Echo (-5).
        std::ofstream(http + "/_serverlist.json")
            << R"([{"name":"Delta Quarry","identifier":")" << match.address
            << R"(","map":"quarry","game_mode":"ctf","players_current":3,"players_max":12,"country":"DE"},)"
            << R"({"name":"Bravo Far","identifier":"ulo://127.0.0.1:9","map":"hills","game_mode":"tc",)"
            << R"("players_current":5,"players_max":12,"country":"US"},)"
            << R"({"name":"Alpha Empty","identifier":"ulo://127.0.0.1:7","map":"canyon","game_mode":"ctf",)"
            << R"("players_current":0,"players_max":12,"country":"JP"},)"
            << R"({"name":"Echo Bad","identifier":"/etc","map":"x","game_mode":"arena","players_current":-5,)"
            << R"("players_max":-1,"country":"ZZZZ"},)"
            << R"({"name":"Zz a very long server name that goes on and on","identifier":"maps","map":)"
            << R"("a map name longer than the field","game_mode":"babel mode","players_current":1,)"
            << R"("players_max":2147483647,"country":"GB"}])";
        std::ofstream(http + "/_qb_version_") << "v0.1.5";
        std::ofstream(http + "/_qb_news_") << "[]";
        peer = e2e_spawn({"/usr/bin/python3", HTTP_PEER, http}, http);
        for (int i = 0; i < 100 && e2e_read(http + "/port").empty(); i++) {
            pause(0.05);
        }
        std::string http_port = e2e_read(http + "/port");
        ASSERT_FALSE(http_port.empty());
        // The LAN probe goes to the game port only, where the server answers.
        std::ofstream(dir + "/config.ini", std::ios::app)
            << "\n[deployment]\nmaster_host = 127.0.0.1:" << http_port
            << "\nupdate_host = 127.0.0.1:" << http_port << "\nlan_port_first = " << port
            << "\nlan_port_last = " << port << "\n";
    }
    // The client and the server are the match's, stopped with it.
    void TearDown() override { e2e_stop(peer); }

    // Starts the client on the browser and waits until the list and the pings are in.
    std::string start_client() {
        match.client = e2e_spawn({CLIENT}, dir);
        match.window = e2e_find_window("Quarrybound v0.1.5", 30, &match.client);
        EXPECT_FALSE(match.window.empty()) << e2e_read(client.output);
        return match.window;
    }

    std::string dir;
    int port = 0;
    E2eMatch match;
    const E2eProcess& server = match.server;
    E2eProcess& client = match.client;
    E2eProcess peer;
};

} // namespace

TEST_F(MenusEndToEnd, BrowserSortsFiltersAndJoinsByTypedAddress) {
    std::string window = start_client();
    ASSERT_FALSE(window.empty());
    // Six rows (five listed and the LAN answer), the live server's ping measured.
    Picture listed;
    for (int i = 0; i < 60; i++) {
        listed = shoot(window, dir + "/browser.png");
        if (rows_shown(listed) == 6 && green_ping_pixels(listed, 2) > 5 && green_ping_pixels(listed, 0) > 5) {
            break;
        }
        pause(0.25);
    }
    ASSERT_EQ(rows_shown(listed), 6) << dir << "/browser.png";
    EXPECT_GT(green_ping_pixels(listed, 0), 5) << "the LAN row's ping";
    EXPECT_GT(green_ping_pixels(listed, 2), 5) << "the live server's ping";
    EXPECT_EQ(green_ping_pixels(listed, 1), 0) << "no answer: \"?\"";
    // Distinct flags: the LAN icon, then US, DE, GB, JP and the unknown one.
    for (int a = 0; a < 6; a++) {
        for (int b = a + 1; b < 6; b++) {
            EXPECT_NE(flag_of(listed, a), flag_of(listed, b)) << "rows " << a << " and " << b;
        }
    }

    // Header clicks: the flag in the first row tells which server came first.
    struct Sort {
        int x;
        int first; // row of that server in the default order
        const char* name;
    } sorts[] = {{144, 1, "players"}, {306, 4, "name"}, {601, 5, "mode"}};
    for (const Sort& s : sorts) {
        click(window, s.x, 67);
        Picture sorted = shoot(window, dir + "/sorted_" + s.name + ".png");
        EXPECT_EQ(flag_of(sorted, 0), flag_of(listed, s.first)) << "sorted by " << s.name;
    }

    // Sorted by mode, the two rows whose identifiers name a folder on disk
    // ("/etc", "maps") come first: clicking them opens nothing and connects nowhere.
    click(window, 300, ROW_Y);
    click(window, 300, ROW_Y + ROW_STEP);
    pause(0.5);
    std::string log = e2e_read(client.output);
    EXPECT_EQ(log.find("Connecting to"), std::string::npos) << log;
    EXPECT_EQ(log.find("Opened the map"), std::string::npos) << log;
    EXPECT_NE(log.find("Not a server address: /etc"), std::string::npos) << log;
    EXPECT_NE(log.find("Not a server address: maps"), std::string::npos) << log;
    EXPECT_EQ(e2e_run("xdotool getwindowname " + window), "Quarrybound v0.1.5");

    // Typing into the address box filters the rows; clearing it shows all again.
    click(window, 300, 38);
    type(window, "Bravo");
    Picture filtered = shoot(window, dir + "/filtered.png");
    EXPECT_EQ(rows_shown(filtered), 1);
    EXPECT_EQ(flag_of(filtered, 0), flag_of(listed, 1));
    for (int i = 0; i < 5; i++) {
        e2e_key(window, "BackSpace");
    }
    pause(0.3);
    EXPECT_EQ(rows_shown(shoot(window, dir + "/unfiltered.png")), 6);

    // A typed address and Enter joins; the window draws "Connecting to" meanwhile.
    std::string address = "127.0.0.1:" + std::to_string(port);
    type(window, "ulo://" + address);
    e2e_key(window, "Return");
    shoot(window, dir + "/connecting.png");
    ASSERT_TRUE(e2e_wait_for_text(client.output, "Connection to " + address + " successful", 20))
        << e2e_read(client.output);
    EXPECT_TRUE(e2e_wait_for_text(server.output, "connected as player", 10)) << e2e_read(server.output);
}

TEST_F(MenusEndToEnd, SettingsApplyResizesAndARowClickJoinsWithTheReboundKey) {
    std::string window = start_client();
    ASSERT_FALSE(window.empty());
    pause(1.0);

    // Settings: a click in the middle of the "Game width" slider picks 1024.
    click(window, 249, 14);
    click(window, 570, 161);
    shoot(window, dir + "/settings.png");
    click(window, 570, 571); // Apply changes, under the last of the 21 rows
    bool resized = false;
    for (int i = 0; i < 40 && !resized; i++) {
        resized = e2e_window_size(window) == "1024x600";
        pause(0.1);
    }
    EXPECT_TRUE(resized) << e2e_window_size(window);
    std::string config = e2e_read(dir + "/config.ini");
    EXPECT_NE(config.find("xres                           = 1024\r\n"), std::string::npos) << config;

    // Controls at 1024 x 600: the main window spans x 128..896 (the tabs keep
    // their text widths), the key buttons sit at about 78 % of it. "Hide HUD"
    // is the fourth row of "Game".
    click(window, 128 + 255, 14);
    Picture controls = shoot(window, dir + "/controls.png");
    int key_x = 128 + (488 - 100 + 81) * 768 / 600;
    click(window, key_x, 283);
    shoot(window, dir + "/controls_waiting.png");
    e2e_key(window, "h");
    pause(0.3);
    shoot(window, dir + "/controls_rebound.png");
    config = e2e_read(dir + "/config.ini");
    EXPECT_NE(config.find("hide_hud                       = 72\r\n"), std::string::npos) << config;

    // A row click joins the live server (the third row in the default order,
    // once the LAN answer is in).
    click(window, 128 + 44, 14);
    window_width = 1024;
    for (int i = 0; i < 60; i++) {
        Picture p = shoot(window, dir + "/browser_wide.png");
        if (rows_shown(p) == 6 && green_ping_pixels(p, 0) > 5 && green_ping_pixels(p, 2) > 5) {
            break;
        }
        pause(0.25);
    }
    click(window, static_cast<int>(sx(300)), ROW_Y + 2 * ROW_STEP);
    std::string address = "127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(e2e_wait_for_text(client.output, "Connection to " + address + " successful", 20))
        << e2e_read(client.output);
    std::string game = e2e_find_window("Quarrybound v0.1.5 - Delta Quarry", 10, &client);
    EXPECT_FALSE(game.empty()) << "the title names the server";
    pause(3.0);
    Picture before = shoot(window, dir + "/game.png");
    e2e_key(window, "F6"); // the old key does nothing now
    pause(0.5);
    Picture old_key = shoot(window, dir + "/game_f6.png");
    e2e_key(window, "h");
    pause(0.5);
    Picture hidden = shoot(window, dir + "/game_hidden.png");
    EXPECT_LT(differing_pixels(before, old_key), 2000) << "F6 is no longer Hide HUD";
    EXPECT_GT(differing_pixels(old_key, hidden), 2000) << "H hides the HUD";
}

namespace {

std::string base64(const std::vector<unsigned char>& bytes) {
    static const char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        unsigned v = bytes[i] << 16;
        v |= i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0;
        v |= i + 2 < bytes.size() ? bytes[i + 2] : 0;
        out += DIGITS[(v >> 18) & 63];
        out += DIGITS[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? DIGITS[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? DIGITS[v & 63] : '=';
    }
    return out;
}

int magenta_pixels(const Picture& p) {
    int n = 0;
    for (size_t i = 0; i + 3 < p.rgba.size(); i += 4) {
        n += p.rgba[i] > 240 && p.rgba[i + 1] < 20 && p.rgba[i + 2] > 240;
    }
    return n;
}

} // namespace

TEST_F(MenusEndToEnd, NewsTileJoinsAndTheVersionNoticeCloses) {
    std::vector<unsigned char> pixels(32 * 16 * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = 255, pixels[i + 1] = 0, pixels[i + 2] = 255, pixels[i + 3] = 255;
    }
    std::vector<unsigned char> png;
    ASSERT_EQ(lodepng::encode(png, pixels, 32, 16), 0u);
    std::string live = "ulo://127.0.0.1:" + std::to_string(port);
    std::ofstream(dir + "/http/_qb_news_")
        << R"([{"caption":"Play here","url":")" << live << R"(","tilesize":2,"color":65535,"image":")"
        << base64(png) << R"("}])";
    std::ofstream(dir + "/http/_qb_version_") << "v0.0.9";
    std::string window = start_client();
    ASSERT_FALSE(window.empty());
    Picture shown;
    for (int i = 0; i < 40 && magenta_pixels(shown) == 0; i++) {
        pause(0.25);
        shown = shoot(window, dir + "/news.png");
    }
    // The tile is h x 2h with h = 0.3 x 600 - 4.125 x 16 = 114 pixels.
    EXPECT_GT(magenta_pixels(shown), 200 * 100) << dir << "/news.png";
    EXPECT_NE(e2e_read(client.output).find("newest game version: v0.0.9"), std::string::npos);
    // The notice's Close button; the dialog's place shows the list again.
    click(window, 537, 381);
    Picture closed = shoot(window, dir + "/news_closed.png");
    EXPECT_GT(differing_pixels(shown, closed), 5000) << "the version notice closed";
    // The news picture's link is a server: a click joins it.
    click(window, 220, 90);
    ASSERT_TRUE(e2e_wait_for_text(client.output,
                                  "Connection to 127.0.0.1:" + std::to_string(port) + " successful", 20))
        << e2e_read(client.output);
    EXPECT_FALSE(e2e_find_window("Quarrybound v0.1.5 - Play here", 10, &client).empty());
}

TEST_F(MenusEndToEnd, ATypedMapPathOpensTheMapAndAFolderIsRefused) {
    std::string window = start_client();
    ASSERT_FALSE(window.empty());
    pause(1.0);
    click(window, 300, 38);
    type(window, "maps");
    e2e_key(window, "Return");
    EXPECT_TRUE(e2e_wait_for_text(client.output, "maps is not a regular file", 5)) << e2e_read(client.output);
    EXPECT_FALSE(e2e_find_window("Quarrybound v0.1.5", 2, &client).empty()) << "still on the browser";
    click(window, 300, 38);
    type(window, "/quarry.vxl");
    e2e_key(window, "Return");
    EXPECT_TRUE(e2e_wait_for_text(client.output, "Opened the map maps/quarry.vxl", 10))
        << e2e_read(client.output);
    EXPECT_FALSE(e2e_find_window("Quarrybound v0.1.5 - maps/quarry.vxl", 10, &client).empty());
    pause(2.0);
    Picture view = shoot(window, dir + "/local_map.png");
    // The folder's refusal stays in the browser: no red notice over the map.
    int red = 0;
    for (unsigned y = 280; y < 320 && y < view.h; y++) {
        for (unsigned x = 200; x < 600 && x < view.w; x++) {
            const unsigned char* c = view.at(x, y);
            red += c[0] > 200 && c[1] < 40 && c[2] < 40;
        }
    }
    EXPECT_LT(red, 50) << dir << "/local_map.png";
    EXPECT_EQ(e2e_read(client.output).find("Connecting to"), std::string::npos) << "no network involved";
}

// A newcomer's machine: no master list can be reached. The browser says so
// with the reason instead of "Fetching servers..." for ever, lists the local
// server as a LAN row within seconds, joins it by a typed "host:port", and
// Escape then Y quits, in the game and on the browser alike.
TEST_F(MenusEndToEnd, WithoutAMasterListTheLocalServerIsListedJoinedAndQuitFrom) {
    e2e_stop(peer); // the list host refuses every connection now
    std::string window = start_client();
    ASSERT_FALSE(window.empty());
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(e2e_wait_for_text(client.output, "LAN server found: Local quarry", 5))
        << e2e_read(client.output);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    ASSERT_TRUE(e2e_wait_for_text(client.output, "Master list request failed (connection refused)", 5))
        << e2e_read(client.output);
    pause(0.5);
    // The status line above the rows, the LAN row below it.
    Picture shown = shoot(window, dir + "/no_master_list.png");
    EXPECT_GT(name_pixels(shown, 0), 10) << "the status line";
    EXPECT_GT(name_pixels(shown, 1), 10) << "the LAN row";
    EXPECT_LE(name_pixels(shown, 2), 10) << "nothing else";

    std::string address = "127.0.0.1:" + std::to_string(port);
    click(window, 300, 38);
    type(window, address);
    e2e_key(window, "Return");
    ASSERT_TRUE(e2e_wait_for_text(client.output, "Connection to " + address + " successful", 20))
        << e2e_read(client.output);
    EXPECT_TRUE(e2e_wait_for_text(server.output, "connected as player", 10)) << e2e_read(server.output);
    pause(2.0);

    // In the game: the first Escape closes the team menu, the second asks,
    // Y leaves for the browser.
    e2e_key(window, "Escape");
    pause(0.5);
    e2e_key(window, "Escape");
    pause(0.5);
    e2e_key(window, "y");
    ASSERT_TRUE(e2e_wait_for_text(server.output, "player 0 (", 10)) << e2e_read(server.output);
    pause(1.0);
    // On the browser: Escape asks the same question, Y quits with status 0.
    e2e_key(window, "Escape");
    pause(0.5);
    shoot(window, dir + "/quit_prompt.png");
    EXPECT_TRUE(e2e_running(client));
    e2e_key(window, "y");
    EXPECT_EQ(e2e_wait(client, 15), 0) << e2e_read(client.output);
    EXPECT_NE(e2e_read(client.output).find("Quit from the menus"), std::string::npos);
}
