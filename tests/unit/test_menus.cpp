// The menu screens driven through the toolkit without a window: the browser's
// orders, filter, colours, favourites and deferred join; the settings rows by
// kind, the preset rule and Apply; rebinding and Reset on the controls screen;
// key names for the keys the layout leaves unnamed.
#include "core/config.h"
#include "core/input.h"
#include "core/keyname.h"
#include "core/keys.h"
#include "discovery/discovery.h"
#include "discovery/ping.h"
#include "game/gamestate.h"
#include "microui/microui.h"
#include "net/connect.h"
#include "net/network.h"
#include "shared/protocol/demo.h"
#include "ui/browser.h"
#include "ui/controls.h"
#include "ui/favourites.h"
#include "ui/menu.h"
#include "ui/screen.h"
#include "ui/settings.h"

#include "support_files.h"

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Stands in for a font: each character is 8 pixels wide, so the layout is the same on every
// machine. A negative length means the text runs to its terminator.
int text_width(UiFont, const char* text, int len) {
    return 8 * (len < 0 ? static_cast<int>(strlen(text)) : len);
}
int text_height(UiFont) {
    return 10;
}

// The exact bytes of a saved entry: the key padded to 31 columns, then "= ", the value and a CR
// LF. "vol" is therefore followed by 28 spaces. Searching for the whole line also catches a change
// in the file's layout.
std::string ini_line(const char* key, const char* value) {
    char buffer[128];
    snprintf(buffer, sizeof buffer, "%-31s= %s\r\n", key, value);
    return buffer;
}

// Fields not given are zero or empty, and snprintf cuts a text that is too long for its field and
// still terminates it.
ServerEntry row(const char* name, int players, int max, int ping, const char* country = "",
                const char* map = "", const char* mode = "", const char* identifier = "") {
    ServerEntry e = {};
    e.players_current = players;
    e.players_max = max;
    e.ping = ping;
    snprintf(e.name, sizeof e.name, "%s", name);
    snprintf(e.country, sizeof e.country, "%s", country);
    snprintf(e.map, sizeof e.map, "%s", map);
    snprintf(e.game_mode, sizeof e.game_mode, "%s", mode);
    snprintf(e.identifier, sizeof e.identifier, "%s", identifier);
    return e;
}

std::vector<std::string> names(const std::vector<ServerEntry>& rows) {
    std::vector<std::string> out;
    for (const ServerEntry& r : rows) {
        out.push_back(r.name);
    }
    return out;
}

// Puts rows into the shared list as the master list would.
void set_rows(const std::vector<ServerEntry>& rows) {
    // The list is shared with other threads, so the swap of pointer and count happens under the
    // lock. The old array is freed here, which is why the new one must come from malloc too.
    std::lock_guard<std::mutex> guard(server_list_lock);
    free(server_list);
    // One spare entry keeps the allocation from being of size zero when there are no rows.
    server_list = static_cast<ServerEntry*>(malloc(sizeof(ServerEntry) * (rows.size() + 1)));
    if (!rows.empty()) {
        memcpy(server_list, rows.data(), sizeof(ServerEntry) * rows.size());
    }
    server_count = static_cast<int>(rows.size());
}

// One drawn text with its position and colour, copied out of the toolkit's command list so that it
// outlives the frame.
struct Text {
    std::string text;
    UiVec2 pos;
    UiColor color;
};

// A toolkit context driven frame by frame, as the frame pass does.
class Menu : public testing::Test {
  protected:
    void SetUp() override {
        settings_defaults(settings);
        config_load_text("");
        settings.yres = 1600; // every row of the screens fits
        // Saves go to a file in the temporary folder. It is deleted first, so that a test which
        // expects nothing to be written reads an empty text.
        config_file = testing::TempDir() + "qb_menus_test.ini";
        config_path = config_file.c_str();
        remove(config_file.c_str());
        ui = static_cast<UiContext*>(calloc(1, sizeof(UiContext)));
        ui_init(ui);
        // The measuring callbacks are set after ui_init, which starts the context afresh. Another
        // ui_init needs them set again.
        ui->text_width = text_width;
        ui->text_height = text_height;
        // Pins are global, so those of the previous test go before the favourites are read from
        // the empty configuration.
        discovery_pins_clear();
        favourites_load();
        browser_address[0] = 0;
        browser_init();
        settings_screen_init();
        controls_screen_init();
    }
    void TearDown() override {
        // An attempt that a failed test left waiting would otherwise go on into the next one.
        connect_cancel();
        // config_file ends with the fixture, so the global pointer goes back to a literal.
        config_path = "config.ini";
        free(ui);
        set_rows({});
    }

    // Draws one frame in the game's order. What a click asks for, such as a join or another
    // screen, is carried out in screen_frame_end, after the drawing. The two hooks run just before
    // and just after that call and let a test look at both sides of it. draw must be set first.
    void frame() {
        ui_begin(ui);
        draw(ui, 1.0f, 1.0f);
        ui_end(ui);
        if (before_frame_end) {
            before_frame_end();
        }
        screen_frame_end();
        if (after_frame_end) {
            after_frame_end();
        }
    }

    // Walks the commands of the last frame from the start. Nothing is consumed, so it can be
    // called repeatedly until the next frame replaces them.
    std::vector<Text> texts() {
        std::vector<Text> out;
        int pos = 0;
        UiCommand c;
        while (ui_next_command(ui, &pos, &c)) {
            if (c.type == UI_COMMAND_TEXT) {
                out.push_back({c.text, c.pos, c.color});
            }
        }
        return out;
    }

    // Finds the first text that matches exactly, or null if it was not drawn. The result points to
    // one static copy that the next successful search overwrites, so take what you need from it
    // before searching again.
    const Text* find(const std::string& text) {
        static Text found;
        for (const Text& t : texts()) {
            if (t.text == text) {
                found = t;
                return &found;
            }
        }
        return nullptr;
    }

    // Moves to the text, then presses and releases, one frame per step.
    void click(const std::string& label) {
        // A fresh frame first, so that the position belongs to the current state and not to a
        // screen drawn earlier.
        frame();
        const Text* t = find(label);
        // A missing label fails the test, but the assertion returns from this helper only; the
        // calling test runs on.
        ASSERT_NE(t, nullptr) << label;
        click_at(t->pos.x + 1, t->pos.y + 1);
    }

    void click_at(int x, int y) {
        ui_input_mousemove(ui, x, y);
        // The toolkit settles what lies under the pointer one frame late, so it gets two frames
        // before the press.
        frame();
        frame();
        ui_input_mousedown(ui, x, y, UI_MOUSE_LEFT);
        frame();
        // Press and release fall in different frames, so that the toolkit sees both changes of the
        // button.
        ui_input_mouseup(ui, x, y, UI_MOUSE_LEFT);
        frame();
    }

    UiContext* ui = nullptr;
    void (*draw)(UiContext*, float, float) = nullptr;
    std::function<void()> before_frame_end;
    std::function<void()> after_frame_end;
    std::string config_file;
};

} // namespace

// ---- browser rows ------------------------------------------------------------

TEST(BrowserOrder, EveryHeaderOrderAndTheDefaultTies) {
    const std::vector<ServerEntry> rows = {
        row("delta", 5, 8, 200, "US", "m2", "tc"),    row("alpha", 0, 8, -1, "DE", "m3", "ctf"),
        row("Bravo", 5, 8, 90, "LAN", "m1", "babel"), row("charlie", 5, 8, 90, "GB", "m1", "ctf"),
        row("echo", 7, 8, 40, "LAN", "m0", "tc"),
    };
    struct Case {
        int order;
        std::vector<std::string> expected;
    };
    // In the header orders equal rows keep their list order: the three rows with 5 players stay
    // delta, Bravo, charlie, and the two with a ping of 90 stay Bravo, charlie.
    const Case cases[] = {
        // LAN rows first in their list order; then players, lower ping (unmeasured first), name.
        {BROWSER_ORDER_DEFAULT, {"Bravo", "echo", "charlie", "delta", "alpha"}},
        {BROWSER_ORDER_PLAYERS, {"echo", "delta", "Bravo", "charlie", "alpha"}},
        {BROWSER_ORDER_NAME, {"Bravo", "alpha", "charlie", "delta", "echo"}}, // byte-wise: capitals first
        {BROWSER_ORDER_MAP, {"echo", "Bravo", "charlie", "delta", "alpha"}},
        {BROWSER_ORDER_MODE, {"Bravo", "alpha", "charlie", "delta", "echo"}},
        {BROWSER_ORDER_PING, {"alpha", "echo", "Bravo", "charlie", "delta"}},
    };
    for (const Case& c : cases) {
        // Sorting works in place, so each order starts from a new copy; sorting the previous
        // result would change how the ties come out.
        std::vector<ServerEntry> sorted = rows;
        browser_sort(sorted.data(), static_cast<int>(sorted.size()), c.order);
        EXPECT_EQ(names(sorted), c.expected) << "order " << c.order;
    }
    // Ties in the default order down to the name, and unmeasured before measured.
    std::vector<ServerEntry> ties = {row("b", 3, 8, 50), row("a", 3, 8, 50), row("c", 3, 8, -1)};
    // All three have 3 players. "c" has no ping yet and goes first, then "a" and "b" share 50 and
    // are decided by name.
    browser_sort(ties.data(), 3, BROWSER_ORDER_DEFAULT);
    EXPECT_EQ(names(ties), (std::vector<std::string>{"c", "a", "b"}));
}

TEST(BrowserRows, FilterDimAndPingColours) {
    ServerEntry r = row("Quarry Fun", 5, 12, 50, "DE", "hills", "ctf", "ulo://127.0.0.81:32887");
    struct Filter {
        const char* text;
        bool match;
    };
    // The matches cover the name, the identifier ("0.0.81"), the map ("hil") and the mode ("ct").
    // "fun" fails against "Quarry Fun" because case counts.
    for (const Filter& f :
         {Filter{"", true}, Filter{"Fun", true}, Filter{"fun", false}, Filter{"0.0.81", true},
          Filter{"hil", true}, Filter{"ct", true}, Filter{"tdm", false}}) {
        EXPECT_EQ(browser_row_matches(r, f.text), f.match) << f.text;
    }
    // The result is a divisor for the row's colours: 2 for a full or an empty server, where a
    // player has no one to join or no place, and 1 otherwise.
    EXPECT_EQ(browser_dim(row("", 12, 12, 0)), 2);
    EXPECT_EQ(browser_dim(row("", 0, 12, 0)), 2);
    EXPECT_EQ(browser_dim(row("", 5, 12, 0)), 1);
    EXPECT_EQ(browser_dim(row("", 3, -4, 0)), 2); // a negative maximum counts as 0
    struct Ping {
        int ms, dim, r, g, b;
    };
    // The steps lie at 110 and 200 ms: 109 is still green, 110 to 199 yellow, 200 and more red. A
    // divisor of 2 turns 255 into 127 by whole-number division.
    for (const Ping& p : {Ping{109, 1, 0, 255, 0}, Ping{110, 1, 255, 255, 0}, Ping{199, 1, 255, 255, 0},
                          Ping{200, 1, 255, 0, 0}, Ping{0, 2, 0, 127, 0}, Ping{250, 2, 127, 0, 0}}) {
        UiColor c = browser_ping_color(p.ms, p.dim);
        EXPECT_EQ((std::vector<int>{c.r, c.g, c.b, c.a}), (std::vector<int>{p.r, p.g, p.b, 255})) << p.ms;
    }
}

TEST_F(Menu, BrowserListsFavouritesFirstSortsOnHeadersAndFilters) {
    ASSERT_TRUE(network_host || network_init()); // so that a wrong join would show
    draw = browser_draw;
    current_screen = &screen_servers;
    // The list order differs from each order checked below, and the favourite is the row with the
    // fewest players, so it can't be on top through sorting alone.
    set_rows({row("Zulu", 1, 8, 30, "US", "m", "ctf", "ulo://127.0.0.1:1"),
              row("Alpha", 2, 8, 120, "XX", "m", "ctf", "ulo://127.0.0.1:2"),
              row("Mike", 3, 8, 250, "LAN", "m", "tc", "ulo://127.0.0.1:3")});
    ASSERT_TRUE(favourites_toggle("ulo://127.0.0.1:1", "Zulu"));
    frame();
    // A text that isn't drawn gives -1, which would count as above everything. That is why the
    // first heading is asserted to be present before positions are compared.
    auto y_of = [&](const char* text) {
        const Text* t = find(text);
        return t ? t->pos.y : -1;
    };
    ASSERT_GT(y_of("Favourites"), 0);
    EXPECT_LT(y_of("Favourites"), y_of("Zulu"));
    EXPECT_LT(y_of("Zulu"), y_of("All servers"));
    EXPECT_LT(y_of("All servers"), y_of("Mike"));
    // Players, pings and their colours as drawn.
    ASSERT_NE(find("3/8"), nullptr);
    EXPECT_EQ(find("250ms")->color.r, 255);
    EXPECT_EQ(find("250ms")->color.g, 0);
    EXPECT_EQ(find("30ms")->color.g, 255);

    click("Name");
    EXPECT_LT(y_of("Alpha"), y_of("Mike"));
    // Most players first: Mike's 3 come before Alpha's 2, although the sort by name just had them
    // the other way round.
    click("Players");
    EXPECT_LT(y_of("Mike"), y_of("Alpha"));
    click("Ping");
    EXPECT_LT(y_of("Alpha"), y_of("Mike"));
    EXPECT_LT(y_of("Zulu"), y_of("Alpha")) << "the favourite stays above the rest";

    // The star of a row makes it a favourite, kept in config.ini.
    frame();
    const Text* star = find("*");
    ASSERT_NE(star, nullptr);
    // Only the column is taken from the first star found, as the stars stand below each other; the
    // height comes from Mike's row. It is copied now because the next find overwrites the result.
    int star_x = star->pos.x + 1;
    click_at(star_x, find("Mike")->pos.y + 1);
    EXPECT_TRUE(discovery_pinned("ulo://127.0.0.1:3"));
    // Zulu is already server1, so the new favourite is written as server2.
    EXPECT_NE(support_read_text(config_file).find(ini_line("server2", "ulo://127.0.0.1:3")),
              std::string::npos);
    EXPECT_FALSE(connect_pending()) << "the star joins nothing";
    EXPECT_LT(y_of("Mike"), y_of("All servers"));

    // The address box is also the filter: "Mi" is part of Mike's name and of no other row's text.
    // Even the favourite Zulu is hidden by it.
    snprintf(browser_address, sizeof browser_address, "Mi");
    frame();
    EXPECT_EQ(find("Alpha"), nullptr);
    EXPECT_NE(find("Mike"), nullptr);
    EXPECT_EQ(find("Zulu"), nullptr);
    browser_address[0] = 0;
    frame();
    EXPECT_NE(find("Zulu"), nullptr);
}

TEST_F(Menu, BrowserWithoutRowsSaysItIsFetching) {
    draw = browser_draw;
    current_screen = &screen_servers;
    frame();
    EXPECT_NE(find("Fetching servers..."), nullptr);
    EXPECT_NE(find("No servers"), nullptr);
}

TEST_F(Menu, AClickedRowJoinsOnlyAfterTheFrameWithTheLockFree) {
    ASSERT_TRUE(network_host || network_init());
    draw = browser_draw;
    current_screen = &screen_servers;
    // A server that never answers keeps the attempt waiting.
    ENetSocket silent = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    // Port 0 lets the system choose a free port, and enet_socket_get_address then reads back which
    // one it was.
    ENetAddress bound = {};
    enet_address_set_host_ip(&bound, "127.0.0.1");
    ASSERT_EQ(enet_socket_bind(silent, &bound), 0);
    ASSERT_EQ(enet_socket_get_address(silent, &bound), 0);
    std::string identifier = "ulo://127.0.0.1:" + std::to_string(bound.port);
    set_rows({row("Target", 1, 8, 30, "US", "m", "ctf", identifier.c_str())});
    // The frame that sees the click must end before the attempt starts, and
    // then the row lock is free.
    bool started_inside = false;
    bool seen_after = false;
    bool lock_free = false;
    before_frame_end = [&] {
        // A pending attempt counts as started inside the drawing only if no frame end has been
        // seen with one before. The click goes on for further frames, in which a pending attempt
        // is expected.
        started_inside |= connect_pending() && !seen_after;
        lock_free = server_list_lock.try_lock();
        if (lock_free) {
            // Released at once, so that the frame end that follows can take the lock itself.
            server_list_lock.unlock();
        }
    };
    after_frame_end = [&] { seen_after |= connect_pending(); };
    click("Target");
    EXPECT_FALSE(started_inside) << "nothing connects inside the drawing";
    EXPECT_TRUE(seen_after);
    EXPECT_TRUE(lock_free);
    ASSERT_TRUE(connect_pending());
    EXPECT_EQ(connect_target(), "127.0.0.1:" + std::to_string(bound.port));
    EXPECT_EQ(connect_step(), CONNECT_PENDING); // no answer yet, and the step never waits
    // The dialog's Cancel ends the attempt at once.
    before_frame_end = nullptr;
    after_frame_end = nullptr;
    click("Cancel");
    EXPECT_FALSE(connect_pending());
    EXPECT_EQ(current_screen, &screen_servers);
    // Another tab, switched to after the frame, gives the attempt up too.
    click("Target");
    ASSERT_TRUE(connect_pending());
    click("Settings");
    EXPECT_EQ(current_screen, &screen_settings);
    EXPECT_FALSE(connect_pending());
    enet_socket_destroy(silent);
}

// A host name is looked up off the main thread: with a name server that takes
// its time (a stand-in resolver here; the tests never ask a real one), the
// join returns at once, the dialog says what it waits for, every step returns
// without waiting, Cancel ends the attempt at once, and an unknown name ends
// it with a notice.
TEST_F(Menu, HostNamesAreLookedUpWithoutFreezingTheWindow) {
    ASSERT_TRUE(network_host || network_init());
    draw = browser_draw;
    current_screen = &screen_servers;
    ENetSocket silent = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    ENetAddress bound = {};
    enet_address_set_host_ip(&bound, "127.0.0.1");
    ASSERT_EQ(enet_socket_bind(silent, &bound), 0);
    ASSERT_EQ(enet_socket_get_address(silent, &bound), 0);
    auto saved = connect_resolver;
    // Static, because a lambda converted to a plain function pointer can't capture; atomic,
    // because the lookup runs on another thread.
    static std::atomic<int> lookups{0};
    connect_resolver = [](const char* host, ENetAddress* out) {
        lookups++;
        // Far longer than the 0.1 and 0.2 second limits below, so a call that waits for the lookup
        // can't pass by chance.
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        return strcmp(host, "slow.name") == 0 ? enet_address_set_host_ip(out, "127.0.0.1") : -1;
    };
    using clock = std::chrono::steady_clock;
    // Runs the call and returns how long it took, in seconds.
    auto longest = [](auto&& call) {
        auto start = clock::now();
        call();
        return std::chrono::duration<double>(clock::now() - start).count();
    };
    // The name resolves to loopback, and the port is that of the silent socket, so once the lookup
    // is done the attempt has an address that never answers.
    std::string target = "ulo://slow.name:" + std::to_string(bound.port);
    EXPECT_LT(longest([&] { browser_join(target.c_str(), nullptr, true); }), 0.2);
    ASSERT_TRUE(connect_pending());
    EXPECT_TRUE(connect_resolving());
    frame();
    EXPECT_NE(find(("Looking up slow.name:" + std::to_string(bound.port) + "...").c_str()), nullptr);
    double worst = 0;
    auto end = clock::now() + std::chrono::seconds(5);
    while (connect_resolving() && clock::now() < end) {
        // Keeps the slowest step, since a single one that waits would freeze one frame.
        worst = std::max(worst, longest([] { EXPECT_EQ(connect_step(), CONNECT_PENDING); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_LT(worst, 0.1) << "a step waited for the lookup";
    EXPECT_FALSE(connect_resolving());
    EXPECT_TRUE(connect_pending()) << "the looked-up address is being tried";
    frame();
    EXPECT_NE(find(("Connecting to slow.name:" + std::to_string(bound.port) + "...").c_str()), nullptr);
    connect_cancel();

    // Cancelled while looking up: at once, and the lookup's end changes nothing.
    EXPECT_LT(longest([&] { browser_join(target.c_str(), nullptr, true); }), 0.2);
    EXPECT_LT(longest([] { connect_cancel(); }), 0.1);
    EXPECT_FALSE(connect_pending());
    // Longer than the 800 ms lookup, so the cancelled lookup ends during this pause. Its late
    // result must not start the attempt again.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(connect_step(), CONNECT_IDLE);

    // An unknown name, with the connection's notices shown as the game shows them.
    auto saved_notice = network_events.notice;
    network_events.notice = [](const char* text, float seconds) { big_notice_set(text, COLOR_RED, seconds); };
    browser_join("ulo://no.such.name:1", nullptr, true);
    int result = CONNECT_PENDING;
    // At least three seconds in steps of 10 ms, well beyond the lookup; the loop leaves as soon as
    // the result is no longer pending.
    for (int i = 0; i < 300 && result == CONNECT_PENDING; i++) {
        result = connect_step();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(result, CONNECT_FAILED);
    EXPECT_STREQ(big_notice.text, "Unknown host");
    // One lookup for each join: two for slow.name and one for the unknown name. More would mean
    // that steps repeat a lookup already made.
    EXPECT_EQ(lookups.load(), 3);
    network_events.notice = saved_notice;
    connect_resolver = saved;
    enet_socket_destroy(silent);
}

TEST_F(Menu, AbsurdMasterRowsShowSafelyAndJoinNothingOnDisk) {
    ASSERT_TRUE(network_host || network_init());
    draw = browser_draw;
    current_screen = &screen_servers;
    std::string folder = testing::TempDir();
    // The file really exists, so a browser that took a row's identifier for a path would find
    // something to open.
    std::string file = folder + "qb_menus_row_file.vxl";
    { std::ofstream(file) << "not a map"; }
    std::vector<ServerEntry> rows = {row("Negative", -5, -1, -1, "LAN", "", "", "x"),
                                     row("Huge", INT_MAX, 5, INT_MAX, "QQ", "", "", "ulo://"),
                                     row("File", 1, 2, 10, "", "", "", "")};
    snprintf(rows[2].identifier, sizeof rows[2].identifier, "%s", file.substr(0, 31).c_str());
    // Fills all but the last byte, which row() left at zero, so the name is as long as the field
    // allows and still terminated.
    memset(rows[1].name, 'N', sizeof rows[1].name - 1); // longest name the row holds
    set_rows(rows);
    frame();
    EXPECT_NE(find("-"), nullptr);
    // The largest int is shown in full, for the player count here and the ping below.
    EXPECT_NE(find("2147483647/5"), nullptr);
    EXPECT_NE(find("2147483647ms"), nullptr);
    click("File");
    // A row's identifier is never a path: not opened, not connected.
    EXPECT_FALSE(connect_pending());
    EXPECT_EQ(current_screen, &screen_servers);
    click("Negative");
    EXPECT_FALSE(connect_pending());
    remove(file.c_str());
}

TEST_F(Menu, TypedPathsThatAreNoRegularFileAreRefusedWithoutWaiting) {
    std::string folder = testing::TempDir() + "qb_menus_folder";
    mkdir(folder.c_str(), 0755);
    std::string fifo = testing::TempDir() + "qb_menus_fifo";
    remove(fifo.c_str());
    // A FIFO with no writer: opening one plainly for reading waits until a writer turns up, which
    // would stop the whole game.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string big = testing::TempDir() + "qb_menus_big.vxl";
    { std::ofstream(big) << std::string(100, 'x'); }
    size_t size = 0;
    EXPECT_EQ(browser_read_map_file(folder.c_str(), 1000, &size), nullptr);
    EXPECT_EQ(browser_read_map_file(fifo.c_str(), 1000, &size), nullptr); // would block if opened plainly
    // The limit is inclusive: the file has 100 bytes, so 99 refuses it and 100 lets it through.
    EXPECT_EQ(browser_read_map_file(big.c_str(), 99, &size), nullptr);
    unsigned char* data = browser_read_map_file(big.c_str(), 100, &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 100u);
    // The contents belong to the caller.
    free(data);
    // Typed into the address box, a folder leaves the player in the browser.
    current_screen = &screen_servers;
    browser_join(folder.c_str(), nullptr, true);
    EXPECT_EQ(current_screen, &screen_servers);
    EXPECT_FALSE(connect_pending());

    // A FIFO typed into the address box: refused at once, not waited on by
    // the demo check, the demo reader or the map reader. Each call runs
    // with a watchdog that, should it hang, opens the writing end so the
    // test fails instead of freezing.
    struct Probe {
        const char* what;
        std::function<void()> call;
    };
    const Probe probes[] = {
        {"typed path", [&] { browser_join(fifo.c_str(), nullptr, true); }},
        {"demo check", [&] { EXPECT_FALSE(demo_file_is_demo(fifo.c_str())); }},
        {"demo reader",
         [&] {
             DemoReader reader;
             EXPECT_FALSE(demo_reader_load(&reader, fifo.c_str()));
             EXPECT_STREQ(reader.error, "is not a regular file");
             demo_reader_free(&reader);
         }},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.what);
        // The call runs on a thread of its own, so that this one can stop waiting after three
        // seconds.
        auto done = std::async(std::launch::async, p.call);
        if (done.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
            ADD_FAILURE() << "the call waits on the FIFO";
            // With O_NONBLOCK the open fails when nobody is reading, instead of waiting in turn.
            // If a reader is stuck, it succeeds and frees that reader, and the close gives it the
            // end of the file.
            int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) {
                close(writer);
            }
        }
        // The probe uses this test's locals, so it has to be finished before they go away.
        done.wait();
    }
    EXPECT_EQ(current_screen, &screen_servers);
    EXPECT_FALSE(connect_pending());
    remove(fifo.c_str());
    remove(big.c_str());
    rmdir(folder.c_str());
}

TEST_F(Menu, FavouritesSurviveASaveAndALoadNextToUnknownEntries) {
    // The [mods] section means nothing to the settings. It is here to show that saving favourites
    // carries unknown entries along.
    config_load_text("[client]\nname = Alice\n[mods]\nfoo = bar\n");
    favourites_load();
    ASSERT_TRUE(favourites_toggle("ulo://127.0.0.1:32887", "Home; base\r\n[client]"));
    ASSERT_TRUE(favourites_toggle("ulo://127.0.0.2:1", "Second"));
    // A name is cleaned, but an identifier with a line break is refused as a whole, and nothing is
    // added.
    EXPECT_FALSE(favourites_toggle("ulo://1.2.3.4:5\nname=x", "Bad"))
        << "an identifier that would break the file";
    std::string text = support_read_text(config_file);
    EXPECT_NE(text.find("\r\n[favourites]\r\n" + ini_line("server1", "ulo://127.0.0.1:32887") +
                        ini_line("server1_name", "Home? base??[client]") +
                        ini_line("server2", "ulo://127.0.0.2:1") + ini_line("server2_name", "Second")),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(ini_line("foo", "bar")), std::string::npos);

    // The next start reads them back, and they are pinged and listed.
    discovery_pins_clear();
    settings_defaults(settings);
    config_load_text(text.c_str());
    favourites_load();
    EXPECT_TRUE(favourites_has("ulo://127.0.0.1:32887"));
    EXPECT_TRUE(discovery_pinned("ulo://127.0.0.2:1"));
    EXPECT_STREQ(settings.name, "Alice");

    // Removing one rewrites the section without it.
    ASSERT_TRUE(favourites_toggle("ulo://127.0.0.1:32887", ""));
    text = support_read_text(config_file);
    EXPECT_EQ(text.find("127.0.0.1:32887"), std::string::npos);
    // The entries are numbered anew on each save: what was server2 moves up to server1, with no
    // gap.
    EXPECT_NE(text.find(ini_line("server1", "ulo://127.0.0.2:1")), std::string::npos);
    EXPECT_FALSE(discovery_pinned("ulo://127.0.0.1:32887"));
}

TEST_F(Menu, AFavouriteTheListLacksGetsARowOfItsOwn) {
    ASSERT_TRUE(favourites_toggle("ulo://127.0.0.1:5", "Remembered"));
    const char list[] = R"([{"name":"Listed","identifier":"ulo://127.0.0.1:6","players_current":1}])";
    // The length leaves out the array's terminating zero.
    PingMap* map = discovery_read_master_list(list, sizeof list - 1);
    ASSERT_NE(map, nullptr);
    {
        // The lock is held for the look at the rows and given back at the end of this block.
        std::lock_guard<std::mutex> guard(server_list_lock);
        ASSERT_EQ(server_count, 2);
        // The order of the two rows is not part of the rule, so the favourite is looked for by
        // name.
        int pinned = strcmp(server_list[0].name, "Remembered") == 0 ? 0 : 1;
        EXPECT_STREQ(server_list[pinned].name, "Remembered");
        // The list said nothing about this server, so its player count is unknown, written as -1;
        // 0 would claim that it is empty.
        EXPECT_EQ(server_list[pinned].players_current, -1);
    }
    EXPECT_EQ(map->targets.count, 2) << "the favourite is pinged with the listed server";
    ping_map_free(map);
}

TEST(BrowserLinks, OnlyWebAddressesGoToTheOpener) {
    struct Case {
        const char* url;
        bool web;
    };
    // The scheme has to stand at the very start and be complete: a leading space fails, and so
    // does "httpx", though it begins with "http".
    for (const Case& c : {Case{"http://127.0.0.1/news", true}, Case{"https://127.0.0.1/", true},
                          Case{"file:///etc/passwd", false}, Case{"javascript:alert(1)", false},
                          Case{" http://127.0.0.1/", false}, Case{"ulo://127.0.0.1:32887", false},
                          Case{"httpx://127.0.0.1/", false}, Case{"", false}}) {
        EXPECT_EQ(menu_url_is_web(c.url), c.web) << c.url;
    }
    // Refused before any program is started.
    EXPECT_FALSE(menu_open_url("file:///etc/passwd"));
    // A web scheme alone is not enough: a line break or another control character anywhere in the
    // address refuses it as well.
    EXPECT_FALSE(menu_open_url("http://127.0.0.1/\n--help"));
    EXPECT_FALSE(menu_open_url("http://127.0.0.1/\x01"));
}

TEST(Favourites, ArePingedWhenTheMasterListCannotBeReached) {
    ASSERT_EQ(enet_initialize(), 0);
    // Keeps ping_init to one call for each process, even when the test is repeated.
    static bool started = false;
    if (!started) {
        ping_init();
        started = true;
    }
    // A ping responder on loopback; the master list's port refuses at once.
    ENetSocket responder = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    ENetAddress bound = {};
    enet_address_set_host_ip(&bound, "127.0.0.1");
    ASSERT_EQ(enet_socket_bind(responder, &bound), 0);
    ASSERT_EQ(enet_socket_get_address(responder, &bound), 0);
    // The loop below asks for a packet on each pass and must go on at once when there is none.
    enet_socket_set_option(responder, ENET_SOCKOPT_NONBLOCK, 1);
    // Bound but never put into listening, so a connection to this port is refused while no other
    // program can take it over.
    ENetSocket closed = enet_socket_create(ENET_SOCKET_TYPE_STREAM);
    ENetAddress closed_address = bound;
    // The address was copied from the responder's; port 0 asks for another free one.
    closed_address.port = 0;
    ASSERT_EQ(enet_socket_bind(closed, &closed_address), 0);
    ASSERT_EQ(enet_socket_get_address(closed, &closed_address), 0); // bound, never listening
    discovery_settings_load(nullptr);
    snprintf(discovery_settings.master_host, sizeof discovery_settings.master_host, "127.0.0.1:%u",
             closed_address.port);
    snprintf(discovery_settings.update_host, sizeof discovery_settings.update_host, "127.0.0.1:%u",
             closed_address.port);
    std::string identifier = "ulo://127.0.0.1:" + std::to_string(bound.port);
    discovery_pins_clear();
    // Pinned directly, so the row and its name can only come from the pin.
    ASSERT_TRUE(discovery_pin(identifier.c_str(), "Home"));

    discovery_start();
    int ping = -1;
    std::string name;
    // This thread plays both sides: it polls as the game does, answers a ping with "HI" as a
    // server would, then looks whether the ping time has reached the row. 500 passes of 10 ms give
    // it about five seconds.
    for (int i = 0; i < 500 && ping < 0; i++) {
        discovery_poll();
        char data[64];
        ENetBuffer buffer = {data, sizeof data};
        ENetAddress from;
        if (enet_socket_receive(responder, &from, &buffer, 1) > 0) {
            ENetBuffer reply = {const_cast<char*>("HI"), 2};
            enet_socket_send(responder, &from, &reply, 1);
        }
        std::lock_guard<std::mutex> guard(server_list_lock);
        if (server_count == 1) {
            ping = server_list[0].ping;
            name = server_list[0].name;
        }
        usleep(10000);
    }
    EXPECT_EQ(name, "Home");
    EXPECT_GE(ping, 0) << "the favourite was pinged without a master list";
    // The discovery is stopped before the sockets it talks to are destroyed.
    discovery_shutdown();
    discovery_pins_clear();
    enet_socket_destroy(responder);
    enet_socket_destroy(closed);
}

// ---- settings ----------------------------------------------------------------

TEST(SettingsRows, EachRowGetsTheControlItsKindAndRangeCallFor) {
    settings_defaults(settings);
    config_load_text("");
    struct Row {
        const char* label;
        int control;
        bool help;
    };
    const Row expected[] = {
        {"Name", SETTING_CONTROL_TEXTBOX, true},
        {"Mouse sensitivity", SETTING_CONTROL_FLOAT_NUMBER, false},
        {"Camera FOV", SETTING_CONTROL_FLOAT_SLIDER, true},
        {"Volume", SETTING_CONTROL_INT_SLIDER, false},
        {"Game width", SETTING_CONTROL_PRESETS, true},
        {"Game height", SETTING_CONTROL_PRESETS, true},
        {"V-Sync", SETTING_CONTROL_PRESETS, true},
        {"Fullscreen", SETTING_CONTROL_CHECKBOX, false},
        {"Multisamples", SETTING_CONTROL_PRESETS, true},
    };
    // The table above covers the first nine rows; the other twelve all have to be checkboxes with
    // a help text. The order counts, as the rows are compared by index, so a new setting needs
    // this number and perhaps the table changed.
    ASSERT_EQ(config_descriptors.count, 21);
    for (int i = 0; i < config_descriptors.count; i++) {
        const SettingDescriptor& d = config_descriptors.items[i];
        if (i < 9) {
            EXPECT_STREQ(d.label, expected[i].label);
            EXPECT_EQ(settings_control_of(d), expected[i].control) << d.label;
            EXPECT_EQ(d.help[0] != 0, expected[i].help) << d.label;
        } else {
            EXPECT_EQ(settings_control_of(d), SETTING_CONTROL_CHECKBOX) << d.label;
            EXPECT_NE(d.help[0], 0) << d.label;
        }
    }
}

TEST(SettingsRows, PresetIndexAndRounding) {
    SettingDescriptor width = {};
    const int presets[] = {640, 800, 854, 1024, 1280, 1920, 3840};
    memcpy(width.presets, presets, sizeof presets);
    width.preset_count = 7;
    struct Case {
        int value, index;
    };
    // The index is that of the largest preset not above the value: 1366 gives 4, which is 1280. A
    // value below the first preset gives 0 and one above the last gives 6.
    for (const Case& c :
         {Case{1366, 4}, Case{1280, 4}, Case{500, 0}, Case{640, 0}, Case{801, 1}, Case{9999, 6}}) {
        EXPECT_EQ(settings_preset_index(width, c.value), c.index) << c.value;
    }
    // Halves go away from zero on both sides, and a value too large for an int stops at INT_MAX.
    EXPECT_EQ(settings_round(2.5f), 3);
    EXPECT_EQ(settings_round(2.49f), 2);
    EXPECT_EQ(settings_round(-2.5f), -3);
    EXPECT_EQ(settings_round(3e10f), INT_MAX);
}

TEST_F(Menu, SettingsShowPresetTextsAndOnlyApplyWritesTheFile) {
    draw = settings_draw;
    current_screen = &screen_settings;
    settings.xres = 1366; // between two presets
    settings_enter();
    frame();
    EXPECT_NE(find("1280px"), nullptr) << "the preset below the value is shown";
    EXPECT_NE(find("No MSAA"), nullptr);
    EXPECT_NE(find("disabled"), nullptr);
    EXPECT_NE(find("Apply changes"), nullptr);
    // Mouse sensitivity has no upper bound but stops at 0.
    settings_edit.mouse_sensitivity = -3.0f;
    frame();
    EXPECT_EQ(settings_edit.mouse_sensitivity, 0.0f);
    // Edits stay in the copy until applied.
    settings_edit.volume = 3;
    frame();
    EXPECT_EQ(settings.volume, 10);
    EXPECT_EQ(support_read_text(config_file), "");
    EXPECT_EQ(settings.xres, 1366) << "shown as a preset, not changed to one";
    click("Apply changes");
    EXPECT_EQ(settings.volume, 3);
    std::string text = support_read_text(config_file);
    EXPECT_NE(text.find(ini_line("vol", "3")), std::string::npos) << text;
    // The odd width is saved as it was, although the row showed 1280px.
    EXPECT_NE(text.find(ini_line("xres", "1366")), std::string::npos);
    // Entering again starts from the active settings.
    settings_edit.volume = 7;
    settings_enter();
    EXPECT_EQ(settings_edit.volume, 3);
}

// Leaving through a tab with changes not applied asks first: Stay keeps the
// screen and the edit, Discard leaves without them, Apply leaves with them.
TEST_F(Menu, LeavingWithUnappliedSettingsAsksWhetherToApplyThem) {
    draw = settings_draw;
    current_screen = &screen_settings;
    settings_enter();
    click("Servers");
    EXPECT_EQ(current_screen, &screen_servers) << "nothing changed: no question";

    // The answer that is clicked, the screen it should lead to and the active volume afterwards.
    // The volume is 10 before and 4 in the edit, so only Apply may end with 4.
    struct Case {
        const char* answer;
        Screen* after;
        int volume;
    } cases[] = {
        {"Stay", &screen_settings, 10}, {"Discard", &screen_servers, 10}, {"Apply", &screen_servers, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        current_screen = &screen_settings;
        // Set again for each answer; settings_enter then copies it, so the edit below is the only
        // difference.
        settings.volume = 10;
        settings_enter();
        settings_edit.volume = 4;
        click("Servers");
        EXPECT_EQ(current_screen, &screen_settings);
        // The question comes up in response to the tab click, so it is looked for in a frame drawn
        // after that click.
        frame();
        ASSERT_NE(find("Apply the changed settings?"), nullptr);
        click(c.answer);
        EXPECT_EQ(current_screen, c.after);
        EXPECT_EQ(settings.volume, c.volume);
        if (c.after == &screen_settings) {
            EXPECT_EQ(settings_edit.volume, 4) << "the edit is kept";
            // Once answered, the question must not appear again by itself while the player stays.
            frame();
            EXPECT_EQ(find("Apply the changed settings?"), nullptr);
        }
    }
    EXPECT_NE(support_read_text(config_file).find(ini_line("vol", "4")), std::string::npos);
}

// ---- controls ----------------------------------------------------------------

TEST_F(Menu, RebindOnTheNextKeyAndResetAreSavedExactly) {
    draw = controls_draw;
    current_screen = &screen_controls;
    controls_enter();
    KeyBinding* jump = bindings_find_config("jump");
    ASSERT_NE(jump, nullptr);
    frame();
    const Text* header = find("Movement");
    ASSERT_NE(header, nullptr);
    // The button shows the name of the bound key, so "Space" is the one for Jump.
    click("Space");
    ASSERT_GE(controls_rebind_target(), 0);
    // The target is an index into key_bindings, or -1 when no key is awaited.
    EXPECT_EQ(&key_bindings.items[controls_rebind_target()], jump);
    frame();
    EXPECT_EQ(find("Space")->color.g, 0) << "the waiting key is red";
    controls_key(0, 1, 0, 71); // G
    EXPECT_EQ(jump->key, 71);
    EXPECT_EQ(controls_rebind_target(), -1);
    // A new key is saved at once, as its code; this screen has no Apply.
    EXPECT_NE(support_read_text(config_file).find(ini_line("jump", "71")), std::string::npos);

    // W is Forward's: both rows say so at once.
    frame();
    EXPECT_EQ(find("Jump (also Forward)"), nullptr);
    // Written straight into the binding to cause a clash with 87, which is W. The note is worked
    // out while drawing, so the next frame has to show it on both rows.
    jump->key = 87;
    frame();
    EXPECT_NE(find("Jump (also Forward)"), nullptr);
    EXPECT_NE(find("Forward (also Jump)"), nullptr);
    // Back to G, which isn't the default of 32, so Reset is still on offer below.
    jump->key = 71;

    // A changed binding offers Reset, which restores the default and saves.
    frame();
    ASSERT_NE(find("Reset"), nullptr);
    click("Reset");
    EXPECT_EQ(jump->key, 32);
    EXPECT_NE(support_read_text(config_file).find(ini_line("jump", "32")), std::string::npos);
    frame();
    EXPECT_EQ(find("Reset"), nullptr);

    // A second click on the waiting key cancels the wait.
    click("Space");
    ASSERT_GE(controls_rebind_target(), 0);
    // The second click is on the same button, which keeps its label while it waits.
    click("Space");
    EXPECT_EQ(controls_rebind_target(), -1);
}

TEST_F(Menu, HelpButtonsOpenTheirRowsPopup) {
    draw = settings_draw;
    current_screen = &screen_settings;
    settings_enter();
    frame();
    EXPECT_EQ(find("Ingame player name"), nullptr);
    // All help buttons have the same label, and find returns the first one drawn.
    click("?"); // the first row's: "Name"
    frame();    // a popup fits its text from the frame after it opened
    frame();
    EXPECT_NE(find("Ingame player name"), nullptr);
    EXPECT_EQ(find("Field of View in degrees"), nullptr) << "one popup per row";
    click("Camera FOV"); // a press outside closes it
    EXPECT_EQ(find("Ingame player name"), nullptr);

    draw = controls_draw;
    current_screen = &screen_controls;
    controls_enter();
    // Drops what the toolkit remembers of the settings screen, such as open popups, before another
    // screen uses the same context. The measuring callbacks have to be set again afterwards.
    ui_init(ui);
    ui->text_width = text_width;
    ui->text_height = text_height;
    frame();
    click("?"); // the first binding's: "Color down"
    frame();
    frame();
    // The popup shows the binding's name in config.ini, here for the first row.
    EXPECT_NE(find("cube_color_down"), nullptr);
}

TEST_F(Menu, CollapsedCategoriesHideTheirRows) {
    draw = controls_draw;
    current_screen = &screen_controls;
    controls_enter();
    frame();
    ASSERT_NE(find("Jump"), nullptr);
    click("Movement");
    EXPECT_EQ(find("Jump"), nullptr);
    EXPECT_NE(find("Movement"), nullptr);
    // A row of another category is still there, so only the one that was clicked has closed.
    EXPECT_NE(find("Reload"), nullptr);
}

// ---- key names ---------------------------------------------------------------

// A text box takes one line: a pasted line break or tab, or a typed character
// whose low byte is a control character, is not typed (a name with a line
// break would split its config.ini line in two).
TEST(ScreenText, ControlCharactersAreNotTyped) {
    static UiContext ui;
    ui_init(&ui);
    // The line feeds, the carriage return, the tab and the final 0x7F are dropped and the letters
    // between them close up, which leaves "abcdef".
    static const char* clipboard = "ab\ncd\r\n\tef\x7f";
    screen_clipboard_hook = [] { return clipboard; };
    InputEvent paste{};
    paste.kind = INPUT_KEY;
    paste.action = ACTION_PASTE;
    paste.press = INPUT_PRESS;
    paste.ctrl = 1;
    screen_feed_toolkit(&ui, paste);
    InputEvent typed{};
    typed.kind = INPUT_CHAR;
    // 0x67 is g and 0x68 is h. 0x10A between them is an ordinary letter, but its low byte is 0x0A,
    // a line feed, so it must be dropped too. The result is the pasted text followed by "gh".
    for (unsigned int codepoint : {0x67u, 0x10Au, 0x68u}) {
        typed.codepoint = codepoint;
        screen_feed_toolkit(&ui, typed);
    }
    EXPECT_STREQ(ui.input_text, "abcdefgh");
    // The hook is global and would otherwise hand this text to later tests.
    screen_clipboard_hook = nullptr;
}

TEST(KeyNames, EveryKeyHasANameEvenWithoutTheLayout) {
    // With no hook the built-in names alone must do. A code without a name still gets a text, so
    // 999 becomes "Key 999" and -1, which stands for no key, becomes "None".
    key_layout_name_hook = nullptr;
    struct Case {
        int key;
        const char* name;
    };
    for (const Case& c :
         {Case{32, "Space"}, Case{65, "A"}, Case{49, "1"}, Case{256, "Escape"}, Case{257, "Enter"},
          Case{262, "Right"}, Case{265, "Up"}, Case{290, "F1"}, Case{301, "F12"}, Case{314, "F25"},
          Case{320, "Keypad 0"}, Case{329, "Keypad 9"}, Case{335, "Keypad Enter"}, Case{340, "Left Shift"},
          Case{345, "Right Ctrl"}, Case{348, "Menu"}, Case{-1, "None"}, Case{999, "Key 999"}}) {
        EXPECT_STREQ(key_display_name(c.key), c.name) << c.key;
    }
    // The layout names printable keys only.
    key_layout_name_hook = [](int key) -> const char* { return key == 90 ? "y" : nullptr; };
    EXPECT_STREQ(key_display_name(90), "Y");
    EXPECT_STREQ(key_display_name(32), "Space");
    key_layout_name_hook = nullptr;
}
