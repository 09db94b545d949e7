// The two captures with the real client and the local server: F5 writes a PNG
// of what the window shows (top row first, opaque), twice in one second under
// two names; F9 writes the map in memory: the bytes of the map received with
// the edits the server sent since.
#include "e2e.h"
#include "e2e_match.h"

#include "shared/vxl.h"
#include "support_files.h"

#include <gtest/gtest.h>
#include <lodepng.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The server with the scripted peer and the message log.
const std::string TESTPEER = QB_RUN_DIR "/quarrybound-testpeer";
const std::string MAP = QB_RUN_DIR "/maps/quarry.vxl";

// The store z of the topmost solid cell of column (x, y).
int top_of(const VxlMap& map, int x, int y) {
    for (int z = 0; z < 64; z++) {
        if (vxl_is_solid(&map, x, y, z)) {
            return z;
        }
    }
    return 63;
}

bool append(const uint8_t* bytes, size_t length, void* user) {
    auto* out = static_cast<std::vector<uint8_t>*>(user);
    out->insert(out->end(), bytes, bytes + length);
    return true;
}

// All "Saved ..." chat lines the client logged, in order.
std::vector<std::string> saved_lines(const std::string& output, const std::string& prefix) {
    std::vector<std::string> lines;
    std::regex line(prefix + "([^\\s\\x1b]+)");
    for (auto it = std::sregex_iterator(output.begin(), output.end(), line); it != std::sregex_iterator();
         ++it) {
        lines.push_back((*it)[1]);
    }
    return lines;
}

TEST(CaptureEndToEnd, ScreenshotShowsTheWindowAndMapExportHoldsTheEdits) {
    std::string dir = e2e_workdir("capture");
    // Two surface blocks the server's script removes once the client plays.
    VxlMap expected = {};
    std::vector<uint8_t> original = support_read_bytes(MAP);
    ASSERT_TRUE(vxl_create(&expected, 512, 512, 64, original.data(), original.size()));
    const int cells[2][2] = {{300, 300}, {301, 300}};
    std::ofstream script(dir + "/script.txt");
    for (const auto& c : cells) {
        int z = top_of(expected, c[0], c[1]);
        script << "1.0 block_edit 200 1 " << c[0] << " " << c[1] << " " << z << "\n";
        vxl_set_air(&expected, c[0], c[1], z);
    }
    script.close();
    std::vector<uint8_t> expected_bytes;
    ASSERT_GT(vxl_write(&expected, append, &expected_bytes), 0u);
    vxl_free(&expected);

    E2eMatch match;
    ASSERT_TRUE(e2e_match_open(&match, dir, TESTPEER,
                               {"--map", MAP, "--script", dir + "/script.txt", "--max-seconds", "90"}));
    E2eProcess& client = match.client;
    const std::string& window = match.window;
    ASSERT_TRUE(e2e_wait_for_text(match.server.output, "script: 1.000 block_edit", 30))
        << e2e_read(match.server.output);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // edits applied, meshes settled

    // Map export: exactly the received map with the two blocks gone.
    e2e_key(window, "F9");
    ASSERT_TRUE(e2e_wait_for_text(client.output, "Saved map as vxl/", 10)) << e2e_read(client.output);
    std::vector<std::string> maps = saved_lines(e2e_read(client.output), "Saved map as ");
    ASSERT_EQ(maps.size(), 1u);
    std::vector<uint8_t> exported = support_read_bytes(dir + "/" + maps[0]);
    EXPECT_EQ(exported.size(), expected_bytes.size());
    EXPECT_TRUE(exported == expected_bytes) << maps[0] << " differs from the map with the edits";

    // Screenshot against the window's own pixels (the scene stands still).
    std::string reference = dir + "/window.png";
    ASSERT_TRUE(e2e_screenshot(window, reference));
    e2e_key(window, "F5");
    e2e_key(window, "F5");
    std::vector<std::string> shots;
    for (int i = 0; i < 100 && shots.size() < 2; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        shots = saved_lines(e2e_read(client.output), "Saved screenshot as ");
    }
    ASSERT_EQ(shots.size(), 2u) << e2e_read(client.output);
    EXPECT_NE(shots[0], shots[1]) << "a second screenshot in the same second keeps the first";

    std::vector<unsigned char> ref, shot;
    unsigned rw = 0, rh = 0, sw = 0, sh = 0;
    ASSERT_EQ(lodepng::decode(ref, rw, rh, reference), 0u);
    for (const std::string& name : shots) {
        ASSERT_TRUE(std::filesystem::exists(dir + "/" + name)) << name;
        // Decoded as stored: an opaque picture needs no alpha channel, and
        // any alpha that is stored must be 255.
        std::vector<unsigned char> raw;
        unsigned w = 0, h = 0;
        lodepng::State state;
        ASSERT_EQ(lodepng::decode(raw, w, h, state, support_read_bytes(dir + "/" + name)), 0u);
        if (state.info_png.color.colortype == LCT_RGBA) {
            ASSERT_EQ(lodepng::decode(shot, sw, sh, dir + "/" + name), 0u);
            for (size_t i = 3; i < shot.size(); i += 4) {
                ASSERT_EQ(shot[i], 255) << "pixel " << i / 4 << " is not opaque";
            }
        }
        ASSERT_EQ(lodepng::decode(shot, sw, sh, dir + "/" + name), 0u);
        ASSERT_EQ(sw, rw);
        ASSERT_EQ(sh, rh);
        // Same pixels as the window, top row first (a flipped picture would
        // differ nearly everywhere).
        size_t same = 0, total = static_cast<size_t>(rw) * rh;
        for (size_t i = 0; i < total; i++) {
            const unsigned char* a = &ref[4 * i];
            const unsigned char* b = &shot[4 * i];
            same += std::abs(a[0] - b[0]) <= 2 && std::abs(a[1] - b[1]) <= 2 && std::abs(a[2] - b[2]) <= 2;
        }
        EXPECT_GT(same, total * 99 / 100) << name << ": " << same << " of " << total << " pixels as shown";
    }

    // Folders that cannot take a file: both captures say they failed.
    std::filesystem::remove_all(dir + "/screenshots");
    std::filesystem::remove_all(dir + "/vxl");
    std::ofstream(dir + "/screenshots") << "not a folder";
    std::ofstream(dir + "/vxl") << "not a folder";
    e2e_key(window, "F5");
    e2e_key(window, "F9");
    EXPECT_TRUE(e2e_wait_for_text(client.output, "Could not save screenshot as screenshots/", 10));
    EXPECT_TRUE(e2e_wait_for_text(client.output, "Could not save map as vxl/", 10));
    EXPECT_EQ(saved_lines(e2e_read(client.output), "Saved screenshot as ").size(), 2u);

    kill(client.pid, SIGTERM);
    EXPECT_EQ(e2e_wait(client, 30), 0) << e2e_read(client.output);
}

} // namespace
