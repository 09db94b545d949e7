// What keeps a hosted game fair and running: the flood limits, distinct
// names, the console reader and the map rotation's course.
#include "server_console.h"
#include "server_flood.h"
#include "server_names.h"
#include "server_rotation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

TEST(ServerFlood, AChatFloodIsDroppedWithAWarningThenKicked) {
    ServerFlood flood;
    server_flood_reset(&flood);
    std::vector<ServerFloodVerdict> verdicts;
    // A hundred lines in one second.
    for (int i = 0; i < 100; i++) {
        verdicts.push_back(server_flood_check(&flood, true, 10.0 + i * 0.01));
    }
    int passed = 0;
    while (passed < 100 && verdicts[passed] == FLOOD_PASS) {
        passed++;
    }
    EXPECT_EQ(passed, 5); // the burst; the second adds less than one line on the way
    EXPECT_EQ(verdicts[passed], FLOOD_DROP_WARN);
    EXPECT_EQ(verdicts[passed + 1], FLOOD_DROP);
    int kick = 0;
    while (kick < 100 && verdicts[kick] != FLOOD_KICK) {
        kick++;
    }
    EXPECT_LT(kick, 100) << "a flood that goes on is kicked";
    // The burst, then the drops up to the limit, with the one line the
    // refill let through half a second in.
    EXPECT_EQ(kick, 5 + SERVER_FLOOD_KICK_DROPS);
}

TEST(ServerFlood, APlayerWithinTheLimitsIsNeverHeldBack) {
    ServerFlood flood;
    server_flood_reset(&flood);
    // A minute of what the game's client sends at most: 120 orientations, 10
    // shots with their hits and orientations a second, and a chat line a
    // second with four more typed at once every ten seconds.
    double now = 0;
    for (int tick = 0; tick < 60 * 120; tick++, now += 1.0 / 120) {
        ASSERT_EQ(server_flood_check(&flood, false, now), FLOOD_PASS) << now;
        if (tick % 12 == 0) {
            ASSERT_EQ(server_flood_check(&flood, false, now), FLOOD_PASS);
            ASSERT_EQ(server_flood_check(&flood, false, now), FLOOD_PASS);
        }
        if (tick % 120 == 0 && tick % 1200 != 0) {
            ASSERT_EQ(server_flood_check(&flood, true, now), FLOOD_PASS) << now;
        }
        if (tick % 1200 == 0) {
            for (int line = 0; line < 4; line++) {
                ASSERT_EQ(server_flood_check(&flood, true, now), FLOOD_PASS) << now;
            }
        }
    }
    // Past the budget of other messages: dropped, and a flood kicked.
    ServerFloodVerdict last = FLOOD_PASS;
    int sent = 0;
    while (last != FLOOD_KICK && sent < 10000) {
        last = server_flood_check(&flood, false, now);
        sent++;
    }
    EXPECT_EQ(last, FLOOD_KICK);
    EXPECT_GT(sent, static_cast<int>(SERVER_RELAYED_BURST) / 2);
}

struct Names {
    std::set<std::string> taken;
    static bool has(const char* name, void* self) { return static_cast<Names*>(self)->taken.count(name) > 0; }
};

TEST(ServerNames, ADuplicateGetsTheLowestFreeNumber) {
    Names names{{"Deuce", "Deuce2", "SixteenCharacter", "SixteenCharacte2", "Digger9"}};
    struct Case {
        const char* name;
        const char* expected;
        bool changed;
    };
    const Case cases[] = {
        {"Deuce", "Deuce3", true},
        {"Fresh", "Fresh", false},
        {"SixteenCharacter", "SixteenCharacte3", true}, // cut to keep 16 characters
        {"Digger9", "Digger92", true},
    };
    for (const Case& c : cases) {
        char name[SERVER_NAME_ROOM];
        snprintf(name, sizeof name, "%s", c.name);
        EXPECT_EQ(server_name_unique(name, Names::has, &names), c.changed) << c.name;
        EXPECT_STREQ(name, c.expected);
    }
    // Every slot taken by one name still leaves a free one.
    Names crowd{{"A"}};
    for (int i = 2; i < 257; i++) {
        // Formatted in place: "A" + std::to_string(i) trips GCC 12's restrict
        // warning at -O3.
        char taken[8];
        snprintf(taken, sizeof taken, "A%d", i);
        crowd.taken.insert(taken);
    }
    char name[SERVER_NAME_ROOM] = "A";
    EXPECT_TRUE(server_name_unique(name, Names::has, &crowd));
    EXPECT_STREQ(name, "A257");
}

TEST(ServerConsole, LinesArriveWholeAndLongOnesAreDropped) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    ServerConsole console;
    server_console_open(&console, pipe_fds[0]);
    std::vector<std::string> lines;
    auto collect = [](void* context, const char* text) {
        static_cast<std::vector<std::string>*>(context)->push_back(text);
    };
    EXPECT_EQ(server_console_poll(&console, collect, &lines), 0); // nothing yet: no wait
    std::string input = "/players\n/kick 3 rude\r\n/sa";
    ASSERT_EQ(write(pipe_fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    EXPECT_EQ(server_console_poll(&console, collect, &lines), 2);
    std::string rest = "y hi\n" + std::string(300, 'x') + "\n/nextmap\n";
    ASSERT_EQ(write(pipe_fds[1], rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    while (server_console_poll(&console, collect, &lines) > 0) {
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"/players", "/kick 3 rude", "/say hi", "/nextmap"}));
    close(pipe_fds[1]);
    server_console_poll(&console, collect, &lines);
    EXPECT_LT(console.fd, 0) << "the end of the input closes the console";
    close(pipe_fds[0]);
}

TEST(ServerRotation, AWonRoundMovesOnAfterTheIntermission) {
    ServerRotation r;
    server_rotation_start(&r, 3);
    EXPECT_EQ(server_rotation_due(&r, 100), -1);
    server_rotation_round_won(&r, 100);
    server_rotation_round_won(&r, 101); // the same win told twice changes nothing
    EXPECT_EQ(server_rotation_due(&r, 100 + SERVER_INTERMISSION - 0.1), -1);
    EXPECT_EQ(server_rotation_due(&r, 100 + SERVER_INTERMISSION), 1);
    EXPECT_EQ(server_rotation_due(&r, 200), -1);
    server_rotation_request(&r, -1, 200); // /nextmap
    EXPECT_EQ(server_rotation_due(&r, 200), 2);
    server_rotation_round_won(&r, 300);
    EXPECT_EQ(server_rotation_due(&r, 300 + SERVER_INTERMISSION), 0) << "back to the first";
    server_rotation_request(&r, 2, 400); // /map
    EXPECT_EQ(server_rotation_due(&r, 400), 2);

    ServerRotation one;
    server_rotation_start(&one, 1);
    server_rotation_round_won(&one, 0);
    EXPECT_EQ(server_rotation_due(&one, SERVER_INTERMISSION), 0) << "one entry restarts it";

    ServerOptions options;
    snprintf(options.maps[0], sizeof options.maps[0], "quarry");
    snprintf(options.maps[1], sizeof options.maps[1], "/srv/maps/pit.vxl");
    options.map_count = 2;
    EXPECT_EQ(server_rotation_find(&options, "pit"), 1);
    EXPECT_EQ(server_rotation_find(&options, "quarry"), 0);
    EXPECT_EQ(server_rotation_find(&options, "/srv/maps/pit.vxl"), -1); // names, never paths
}

} // namespace
