// The real executable under the virtual X server: start-up, folders, the daily
// log, the command line, and real key events reaching the binding layer.
#include "e2e.h"

#include <gtest/gtest.h>
#include <lodepng.h>

#include <filesystem>
#include <regex>

namespace fs = std::filesystem;

namespace {

const std::string CLIENT = QB_RUN_DIR "/quarrybound";

} // namespace

// A newcomer asks the program what it is before anything else, often from a
// shell with no display: the answer comes on standard output and leaves no
// folders behind.
TEST(Startup, HelpAndVersionAnswerWithoutADisplay) {
    struct Case {
        const char* argument;
        const char* expected;
    } cases[] = {
        {"--help", "Usage: quarrybound                              [server browser]"},
        {"--help", "quarrybound ulo://<ip>:<port>"},
        {"--version", "Quarrybound v0.1.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        std::string dir = e2e_workdir(std::string("info") + (c.argument + 2));
        E2eProcess p = e2e_spawn({"/usr/bin/env", "-u", "DISPLAY", CLIENT, c.argument}, dir);
        ASSERT_EQ(e2e_wait(p, 30), 0);
        std::string out = e2e_read(p.output);
        EXPECT_NE(out.find(c.expected), std::string::npos) << out;
        EXPECT_EQ(out.find("FATAL"), std::string::npos) << out;
        EXPECT_FALSE(fs::exists(dir + "/logs"));
    }
}

TEST(Startup, WithoutADisplayOneLineSaysSoAfterTheFoldersAndTheLog) {
    std::string dir = e2e_workdir("nodisplay");
    E2eProcess p = e2e_spawn({"/usr/bin/env", "-u", "DISPLAY", CLIENT}, dir);
    ASSERT_EQ(e2e_wait(p, 30), 1);
    std::string out = e2e_read(p.output);
    EXPECT_NE(out.find("Quarrybound needs a graphical display to run"), std::string::npos) << out;
    EXPECT_EQ(out.find("FATAL"), std::string::npos) << out;
    EXPECT_EQ(out.find("GLFW3 init failed"), std::string::npos) << out;
    for (const char* folder : {"logs", "cache", "screenshots", "vxl"}) {
        EXPECT_TRUE(fs::is_directory(dir + "/" + folder)) << folder;
    }
    std::string log = e2e_read(dir + "/" + e2e_daily_log_name());
    std::regex started(R"((^|\n)\d{4}-\d\d-\d\d \d\d:\d\d:\d\d INFO  main\.cpp:\d+: Game started!\n)");
    EXPECT_TRUE(std::regex_search(log, started)) << log;
    // The console line: time, coloured level padded to line up, location.
    std::regex console(R"(\d\d:\d\d:\d\d \x1b\[92mINFO  \x1b\[90mmain\.cpp:\d+: \x1b\[0mGame started!)");
    EXPECT_TRUE(std::regex_search(out, console)) << out;
}

TEST(Startup, MissingConfigIsFatal) {
    std::string dir = e2e_workdir("noconfig", false);
    E2eProcess p = e2e_spawn({CLIENT}, dir);
    EXPECT_EQ(e2e_wait(p, 30), 1);
    EXPECT_NE(e2e_read(p.output).find("ERROR: failed to open 'config.ini', exiting"), std::string::npos);
}

TEST(Startup, FailedCommandLineConnectionExitsWithStatusOne) {
    std::string dir = e2e_workdir("badconnect");
    int port = e2e_free_udp_port(); // nothing listens there
    E2eProcess p = e2e_spawn({CLIENT, "-ulo://127.0.0.1:" + std::to_string(port)}, dir);
    EXPECT_EQ(e2e_wait(p, 30), 1);
    EXPECT_NE(e2e_read(p.output).find("Error: Connection failed (use --help for instructions)"),
              std::string::npos);
}

TEST(Startup, WindowOpensOnTheBrowserAndF11TogglesFullScreen) {
    std::string dir = e2e_workdir("window");
    std::string config_before = e2e_read(dir + "/config.ini");
    E2eProcess p = e2e_spawn({CLIENT}, dir);
    std::string window = e2e_find_window("Quarrybound v0.1.5", 30, &p);
    ASSERT_FALSE(window.empty()) << e2e_read(p.output);
    EXPECT_EQ(e2e_window_size(window), "800x600");

    // The window is shown before start-up finishes: wait for the first frames.
    std::string shot = dir + "/browser.png";
    std::vector<unsigned char> pixels;
    unsigned w = 0, h = 0;
    size_t centre = 0;
    for (int i = 0; i < 100; i++) {
        pixels.clear();
        ASSERT_TRUE(e2e_screenshot(window, shot));
        ASSERT_EQ(lodepng::decode(pixels, w, h, shot), 0u);
        ASSERT_EQ(w, 800u);
        centre = (static_cast<size_t>(h / 2) * w + w / 2) * 4;
        if (pixels[centre + 2] != 0) {
            break;
        }
        usleep(50000);
    }
    // The browser covers the sky: its dark server panel in the middle, the
    // background picture tinted to half brightness at the edges.
    size_t edge = (static_cast<size_t>(h / 2) * w + 20) * 4;
    for (int c = 0; c < 3; c++) {
        EXPECT_LT(pixels[centre + c], 60) << "panel, channel " << c;
        EXPECT_LT(pixels[edge + c], 128) << "background, channel " << c;
    }
    EXPECT_FALSE(pixels[edge] == 127 && pixels[edge + 1] == 232) << "not the sky";

    e2e_key(window, "F11");
    bool full = false;
    for (int i = 0; i < 100 && !full; i++) {
        full = e2e_window_size(window) == "1280x800";
        usleep(50000);
    }
    EXPECT_TRUE(full) << e2e_window_size(window);
    e2e_key(window, "F11");
    bool windowed = false;
    for (int i = 0; i < 100 && !windowed; i++) {
        windowed = e2e_window_size(window) == "800x600";
        usleep(50000);
    }
    EXPECT_TRUE(windowed) << e2e_window_size(window);

    e2e_stop(p);
    EXPECT_EQ(p.pid, -1);
    // The resize lives in memory only: config.ini is untouched.
    EXPECT_EQ(e2e_read(dir + "/config.ini"), config_before);
    EXPECT_NE(e2e_read(p.output).find("Vendor: "), std::string::npos);
}
