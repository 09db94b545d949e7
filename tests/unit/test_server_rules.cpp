// The local server's pure rules: which block edits it accepts and what they
// do to its map, the cells of a block line, the command line and the script
// parser.
#include "server_command_line.h"
#include "server_map.h"
#include "server_options.h"
#include "testpeer_options.h"
#include "testpeer_script.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <vector>

namespace {

// Runs the server's rules on small maps built in memory, then its option and script parsers on
// tables of good and bad input. The map tests share this fixture: it loads the flat map, raises
// pillars on it, and frees it when the test or the case ends, so edits don't carry over. Heights
// run downwards, with z 0 at the top and 63 the bottom layer, so a pillar's top has the smaller
// number. Edits go through the server's functions and the cells are then read back, which also
// shows what fell as a result.
struct FlatMap {
    ServerMap map{};
    // EXPECT and not ASSERT, because a fatal assertion returns from the function, which a
    // constructor does not allow.
    FlatMap() { EXPECT_TRUE(server_map_load(&map, "flat")); }
    ~FlatMap() { server_map_free(&map); }
    // A solid pillar from z down to the floor.
    void pillar(int x, int y, int top) {
        // Stops at 62, as the bottom layer is already there: a top of 50 sets 13 cells, 50 to 62.
        // The cells are written straight into the map, past the rules for edits that the tests are
        // about.
        for (int z = top; z < 63; z++) {
            vxl_set(&map.vxl, x, y, z, 0x123456);
        }
    }
    bool solid(int x, int y, int z) const { return server_map_is_solid(&map, x, y, z); }
};

TEST(ServerRules, CubeLineCells) {
    struct Case {
        int32_t start[3], end[3];
        std::vector<std::vector<int32_t>> cells; // empty: only the count is checked
        int count;
    };
    // A line moves along one axis at a time, so an uncut one has the sum of the three distances
    // plus one cells: from 0,0,0 to 3,1,0 that is 3 + 1 + 0 + 1 = 5. The line to x 200 would have
    // 201 and is cut.
    const Case cases[] = {
        {{0, 0, 0}, {3, 1, 0}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 0}}, 5},
        {{5, 5, 5}, {5, 5, 5}, {{5, 5, 5}}, 1},
        {{10, 10, 40},
         {10, 10, 44},
         {{10, 10, 40}, {10, 10, 41}, {10, 10, 42}, {10, 10, 43}, {10, 10, 44}},
         5},
        {{0, 0, 0}, {200, 0, 0}, {}, 64}, // longer lines stop at 64 cells
        {{509, 7, 7}, {600, 7, 7}, {{509, 7, 7}, {510, 7, 7}, {511, 7, 7}}, 3}, // stops at the map's edge
        {{3, 3, 1}, {3, 3, -5}, {{3, 3, 1}, {3, 3, 0}}, 2},
    };
    for (const Case& c : cases) {
        int32_t cells[SERVER_LINE_MAX][3];
        int count = server_cube_line(c.start, c.end, cells);
        // Fatal on a mismatch, since the array is not initialised and the cells past the returned
        // count hold nothing to compare.
        ASSERT_EQ(count, c.count) << c.start[0] << "," << c.start[1] << "," << c.start[2];
        // Without an array the function still returns the same count.
        EXPECT_EQ(server_cube_line(c.start, c.end, nullptr), count);
        for (size_t i = 0; i < c.cells.size(); i++) {
            EXPECT_EQ(std::vector<int32_t>(cells[i], cells[i] + 3), c.cells[i]) << "cell " << i;
        }
    }
}

TEST(ServerRules, BlockEditsKeepTheBottomLayersAndStayInsideTheMap) {
    struct Case {
        const char* what;
        int action, x, y, z;
        ServerEditResult result;
        std::vector<std::vector<int>> air, solid; // cells after the edit
    };
    // Action 0 builds, 1 takes one cell, 2 takes three in a column and 3 a cube of three a side. A
    // dig at 61 would reach 60 to 62 but leaves 62, though a single destroy may take that cell.
    // The build at 20,20,50 has nothing under it and still stays.
    const Case cases[] = {
        {"destroy", 1, 10, 10, 55, SERVER_EDIT_OK, {{10, 10, 55}}, {{10, 10, 54}, {10, 10, 56}}},
        {"destroy just above the bottom", 1, 10, 10, 62, SERVER_EDIT_OK, {{10, 10, 62}}, {{10, 10, 63}}},
        {"destroy the bottom layer", 1, 10, 10, 63, SERVER_EDIT_BOTTOM_LAYER, {}, {{10, 10, 63}}},
        {"dig takes three",
         2,
         10,
         10,
         55,
         SERVER_EDIT_OK,
         {{10, 10, 54}, {10, 10, 55}, {10, 10, 56}},
         {{10, 10, 53}}},
        {"dig spares the two bottom layers",
         2,
         10,
         10,
         61,
         SERVER_EDIT_OK,
         {{10, 10, 60}, {10, 10, 61}},
         {{10, 10, 62}, {10, 10, 63}}},
        {"grenade cube",
         3,
         10,
         10,
         55,
         SERVER_EDIT_OK,
         {{9, 9, 54}, {11, 11, 56}, {10, 10, 55}},
         {{10, 10, 57}}},
        {"grenade at the edge does not wrap",
         3,
         0,
         0,
         55,
         SERVER_EDIT_OK,
         {{0, 0, 55}, {1, 1, 56}},
         {{511, 0, 55}, {0, 511, 55}, {511, 511, 55}}},
        {"build", 0, 20, 20, 50, SERVER_EDIT_OK, {}, {{20, 20, 50}}},
        {"build outside", 0, 512, 20, 50, SERVER_EDIT_OUTSIDE, {}, {}},
        {"build above the sky", 0, 20, 20, -1, SERVER_EDIT_OUTSIDE, {}, {}},
        {"destroy at a negative column", 1, -1, 10, 55, SERVER_EDIT_OUTSIDE, {}, {{511, 10, 55}}},
        {"unknown action", 4, 10, 10, 55, SERVER_EDIT_BAD_ACTION, {}, {{10, 10, 55}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FlatMap m;
        // Gives 36 pillars. Those at 9 to 11 touch and hold one another up, so the cell above a
        // single destroyed one stays. Those at 511 would lose cells if a grenade at 0,0 wrapped
        // round the edge.
        for (int x : {0, 1, 9, 10, 11, 511}) {
            for (int y : {0, 1, 9, 10, 11, 511}) {
                m.pillar(x, y, 50);
            }
        }
        // Cleared after the setup, so that the flag seen below comes from the edit alone; a
        // refused edit must leave it clear.
        m.map.dirty = false;
        EXPECT_EQ(server_map_block_edit(&m.map, c.action, c.x, c.y, c.z, 0x0000FF), c.result);
        EXPECT_EQ(m.map.dirty, c.result == SERVER_EDIT_OK);
        for (const auto& cell : c.air) {
            EXPECT_FALSE(m.solid(cell[0], cell[1], cell[2])) << cell[0] << "," << cell[1] << "," << cell[2];
        }
        for (const auto& cell : c.solid) {
            EXPECT_TRUE(m.solid(cell[0], cell[1], cell[2])) << cell[0] << "," << cell[1] << "," << cell[2];
        }
    }
}

// Block physics as the clients run it: a piece that an edit cuts off from the
// two bottom layers leaves the server's map too; a piece still joined to the
// ground through a neighbour stays.
TEST(ServerRules, PiecesCutOffFromTheGroundLeaveTheMap) {
    FlatMap m;
    m.pillar(100, 100, 40);
    m.pillar(200, 200, 40);
    m.pillar(201, 200, 40);
    for (int x = 299; x <= 301; x++) {
        for (int y = 299; y <= 301; y++) {
            m.pillar(x, y, 40);
        }
    }
    // Taking z 50 leaves 40 to 49 with no way down to the ground, so they must go as well, while
    // 51 and below still stand on the bottom.
    ASSERT_EQ(server_map_block_edit(&m.map, 1, 100, 100, 50, 0), SERVER_EDIT_OK);
    for (int z = 40; z <= 50; z++) {
        EXPECT_FALSE(m.solid(100, 100, z)) << "cut-off part of the pillar, z " << z;
    }
    for (int z = 51; z <= 63; z++) {
        EXPECT_TRUE(m.solid(100, 100, z)) << "standing part, z " << z;
    }
    // The same cut, but the cells above it touch the pillar at x 201, which still reaches the
    // ground.
    ASSERT_EQ(server_map_block_edit(&m.map, 1, 200, 200, 50, 0), SERVER_EDIT_OK);
    EXPECT_TRUE(m.solid(200, 200, 45)) << "held by the pillar beside it";
    // A grenade through a block of pillars cuts its whole top off.
    ASSERT_EQ(server_map_block_edit(&m.map, 3, 300, 300, 50, 0), SERVER_EDIT_OK);
    for (int x = 299; x <= 301; x++) {
        EXPECT_FALSE(m.solid(x, 300, 45)) << "top of the block, x " << x;
        EXPECT_TRUE(m.solid(x, 300, 52)) << "foot of the block, x " << x;
    }
    // A dig one cell above the bottom layers takes nothing more: the floor holds.
    ASSERT_EQ(server_map_block_edit(&m.map, 2, 201, 200, 61, 0), SERVER_EDIT_OK);
    EXPECT_TRUE(m.solid(201, 200, 45)) << "held by the pillar beside it";
}

TEST(ServerRules, BuildAndLineStoreTheColourInTheMapsByteOrder) {
    FlatMap m;
    // Covers z 60 to 62, so the line drawn below at z 61 from x 28 to 32 runs through it at x 30.
    m.pillar(30, 30, 60);
    // Red 0x11, green 0x22, blue 0x33 packed red-low; the store keeps blue low.
    const uint32_t packed = 0x332211;
    ASSERT_EQ(server_map_block_edit(&m.map, 0, 40, 40, 50, packed), SERVER_EDIT_OK);
    // The mask keeps the three colour bytes and leaves the top byte out of the comparison.
    EXPECT_EQ(vxl_get_color(&m.map.vxl, 40, 40, 50) & 0xFFFFFF, 0x112233u);

    // The line skips what is already solid.
    const int32_t start[3] = {28, 30, 61}, end[3] = {32, 30, 61};
    ASSERT_EQ(server_map_block_line(&m.map, start, end, packed), SERVER_EDIT_OK);
    EXPECT_EQ(vxl_get_color(&m.map.vxl, 28, 30, 61) & 0xFFFFFF, 0x112233u);
    EXPECT_EQ(vxl_get_color(&m.map.vxl, 32, 30, 61) & 0xFFFFFF, 0x112233u);
    EXPECT_EQ(vxl_get_color(&m.map.vxl, 30, 30, 61) & 0xFFFFFF, 0x123456u)
        << "the pillar keeps its own colour";
    // z 64 is one past the bottom layer. An end outside the map refuses the line, even though its
    // start is inside, whereas the cell walk above just stops at the edge.
    const int32_t outside[3] = {32, 30, 64};
    EXPECT_EQ(server_map_block_line(&m.map, start, outside, packed), SERVER_EDIT_OUTSIDE);
}

TEST(ServerRules, MapStreamIsRebuiltOnlyAfterAnEdit) {
    FlatMap m;
    ASSERT_TRUE(server_map_prepare(&m.map));
    uint32_t crc = m.map.crc32;
    // Each column takes 8 bytes, 4 for the span's header and 4 for its colour, which makes 2097152
    // in all.
    EXPECT_EQ(m.map.raw_size, 512u * 512u * 8u); // one span with one colour per column
    ASSERT_TRUE(server_map_prepare(&m.map));
    EXPECT_EQ(m.map.crc32, crc);
    // A successful edit marks the map dirty, and the changed checksum shows that the next prepare
    // took the new block into the stream.
    ASSERT_EQ(server_map_block_edit(&m.map, 0, 1, 2, 40, 0xFFFFFF), SERVER_EDIT_OK);
    ASSERT_TRUE(server_map_prepare(&m.map));
    EXPECT_NE(m.map.crc32, crc);
}

TEST(ServerRules, MapFilesThatAreNotWholeMapsAreRefused) {
    ServerMap map{};
    EXPECT_FALSE(server_map_load(&map, "/nonexistent/map.vxl"));
    char path[] = "/tmp/qb_server_short_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The column is well formed by itself, so the refusal has to come from the 262143 that are
    // absent.
    const uint8_t column[] = {0, 62, 62, 0, 1, 2, 3, 4}; // one column of 262144
    ASSERT_EQ(write(fd, column, sizeof column), (ssize_t)sizeof column);
    close(fd);
    EXPECT_FALSE(server_map_load(&map, path));
    unlink(path);
}

// The arguments are taken by value because the program's name is put in front of them, which
// leaves the caller's table as it was. The options are reset so that one case can't affect the
// next.
bool parse(std::vector<const char*> args, ServerOptions* options) {
    args.insert(args.begin(), "quarrybound-server");
    *options = ServerOptions{};
    return server_command_line_parse(options, static_cast<int>(args.size()), args.data());
}

TEST(ServerRules, CommandLine) {
    struct Case {
        std::vector<const char*> args;
        bool ok;
    };
    // No arguments at all is valid, as the defaults suffice. Team names may have ten characters
    // but not eleven or none. The nan case matters because comparisons with it are false, so a
    // plain check for a negative number would let it through.
    const Case cases[] = {
        {{}, true},
        {{"--bind", "127.0.0.2", "--port", "40000"}, true},
        {{"--bind", "0.0.0.0"}, true}, // every interface, for a host serving his LAN
        {{"--bind", "localhost"}, false},
        {{"--bind", "127.0.0.256"}, false},
        {{"--maps", "flat,,quarry"}, false},
        {{"--port", "0"}, false},
        {{"--port", "70000"}, false},
        {{"--port"}, false},
        {{"--mode", "dm"}, false},
        {{"--team1", "TenLetters"}, true},
        {{"--team1", "ElevenChars"}, false},
        {{"--team2", ""}, false},
        {{"--fog", "12345G"}, false},
        {{"--fog", "ABCDEF"}, true},
        {{"--max-seconds", "-1"}, false},
        {{"--max-seconds", "nan"}, false},
        {{"--lan-ports", "40000-39000"}, false},
        {{"--frobnicate"}, false},
    };
    for (const Case& c : cases) {
        ServerOptions options;
        std::string joined;
        for (const char* a : c.args) {
            joined += std::string(a) + " ";
        }
        EXPECT_EQ(parse(c.args, &options), c.ok) << joined;
    }
    ServerOptions options;
    ASSERT_TRUE(
        parse({"--team1", "TenLetters", "--fog", "ABCDEF", "--mode", "tc", "--lan-ports", "none"}, &options));
    EXPECT_STREQ(options.team_names[0], "TenLetters");
    // The colour is stored in the order it is written, two hex digits to a byte: AB first, EF
    // last.
    EXPECT_EQ(options.fog[0], 0xAB);
    EXPECT_EQ(options.fog[2], 0xEF);
    EXPECT_EQ(options.mode, 1);
    // none is stored as a range whose first port is above its last, which the port search treats
    // as empty. A reversed range typed by hand is refused.
    EXPECT_GT(options.lan_first, options.lan_last);
}

// The test peer takes its own options off the command line and checks them
// against the server's.
TEST(ServerRules, TestPeerCommandLine) {
    struct Case {
        std::vector<const char*> args;
        bool ok;
    };
    // Load peers and bots share the 32 slots: 20 of each passes either limit alone but makes 40
    // together.
    const Case cases[] = {
        {{"--load", "4"}, false}, // a load run is always bounded in time
        {{"--load", "4", "--duration", "3"}, true},
        {{"--load", "40", "--duration", "3"}, false}, // more than the 32 slots
        {{"--load", "20", "--bots", "20", "--duration", "3"}, false},
        {{"--load", "0", "--duration", "3"}, false},
        {{"--duration", "nan"}, false},
        {{"--script"}, false},
        {{"--log", "x.log", "--map", "flat", "--script", "s.txt"}, true},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv = {const_cast<char*>("quarrybound-testpeer")};
        std::string joined;
        for (const char* a : c.args) {
            argv.push_back(const_cast<char*>(a));
            joined += std::string(a) + " ";
        }
        TestpeerOptions peer;
        ServerOptions options;
        std::vector<char*> rest;
        // The order matters: the peer removes its own options first, since the server's parser
        // refuses flags it doesn't know, and the final check needs both sets filled in. A failure
        // at one step skips those after it.
        bool ok = testpeer_options_take(&peer, static_cast<int>(argv.size()), argv.data(), &rest) &&
                  server_command_line_parse(&options, static_cast<int>(rest.size()), rest.data()) &&
                  testpeer_options_check(peer, options);
        EXPECT_EQ(ok, c.ok) << joined;
    }
    TestpeerOptions peer;
    std::vector<char*> rest;
    char* argv[] = {const_cast<char*>("quarrybound-testpeer"), const_cast<char*>("--log"),
                    const_cast<char*>("x.log"), const_cast<char*>("--map"), const_cast<char*>("flat")};
    ASSERT_TRUE(testpeer_options_take(&peer, 5, argv, &rest));
    EXPECT_STREQ(peer.log_path, "x.log");
    // Of the five arguments --log and its value are taken out, which leaves the program's name,
    // --map and flat. The name has to stay at index 0 for the next parser.
    ASSERT_EQ(rest.size(), 3u) << "the server's own options stay for its parser";
    EXPECT_STREQ(rest[1], "--map");
}

TEST(ServerRules, ScriptParsing) {
    Script script;
    // The lines are out of order on purpose: the actions come out sorted by time, so the first
    // line, at 2.0, ends up at index 4. Comments and blank lines yield no action, and the carriage
    // return must not stay in the arguments.
    ASSERT_TRUE(testpeer_script_parse(&script,
                                      "# comment\n\n2.0 block_line 1 0 0 40 4 0 40\r\n"
                                      "0.5 block_edit 1 0 100 100 40\n"
                                      "1.0 chat 255 2 hello there\n"
                                      "1.5 raw 13 00 01\n"
                                      "1.6 position 256.5 256.5 20\n"
                                      "3 disconnect\n",
                                      "test"));
    ASSERT_EQ(script.actions.size(), 6u);
    EXPECT_STREQ(script.actions[0].kind, "block_edit");
    EXPECT_STREQ(script.actions[1].kind, "chat");
    // Arguments are kept as one text, so the spaces inside a chat message survive.
    EXPECT_STREQ(script.actions[1].args, "255 2 hello there");
    EXPECT_STREQ(script.actions[4].kind, "block_line");
    EXPECT_STREQ(script.actions[4].args, "1 0 0 40 4 0 40");
    // The cases cover a time that is no number or is negative, an unknown action, too few or too
    // many arguments, 300 as a first argument, incomplete or invalid hex digits, and nan as a
    // coordinate.
    for (const char* bad : {"soon chat 1 0 hi", "1.0 teleport 1 2 3", "1.0 block_edit 1 0 100 100",
                            "1.0 block_edit 1 0 100 100 40 7", "1.0 block_edit 300 0 1 1 1", "1.0 raw 1",
                            "1.0 raw zz", "1.0 fog 12345", "1.0 position 1 2", "1.0 orientation 1 2 nan",
                            "1.0 stop now", "-1 stop", "1.0 chat 1"}) {
        EXPECT_FALSE(testpeer_script_parse(&script, bad, "test")) << bad;
    }
}

} // namespace
