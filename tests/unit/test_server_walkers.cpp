// The server's walking bots on its flat map: they join both teams, walk
// toward their goals through the shallow water, climb a one-block step and get round a
// wall they cannot climb.
#include "server_bots.h"
#include "server_link.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

struct BotServer {
    std::unique_ptr<Server> server = std::make_unique<Server>();
    explicit BotServer(int bots) {
        Server* s = server.get();
        s->options.bots = bots;
        s->start_time = server_now(s);
        EXPECT_TRUE(server_map_load(&s->map, "flat"));
        server_bots_start(s);
    }
    ~BotServer() { server_map_free(&server->map); }
    // Runs `seconds` of fixed steps for every bot.
    void run(float seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 60); i++) {
            time += static_cast<float>(SERVER_BOT_STEP);
            for (int id = 0; id < SERVER_PLAYER_SLOTS; id++) {
                if (server->bots[id].active) {
                    server_bot_walk_step(server.get(), id, time);
                }
            }
        }
    }
    float time = 0;
};

float ground_feet(const ServerPlayer& p) {
    return p.position[2] + 2.25f; // wire z of the feet (z down)
}

TEST(ServerWalkers, BotsJoinBothTeamsAndWadeTowardTheirGoals) {
    BotServer b(4);
    int teams[2] = {0, 0};
    for (int id = 0; id < 4; id++) {
        const ServerPlayer& p = b.server->players[id];
        ASSERT_TRUE(b.server->bots[id].active);
        EXPECT_EQ(p.stage, STAGE_IN_GAME);
        teams[p.team]++;
    }
    EXPECT_EQ(teams[0], 2);
    EXPECT_EQ(teams[1], 2);
    float start[4][2];
    float goal_distance[4];
    for (int id = 0; id < 4; id++) {
        const ServerPlayer& p = b.server->players[id];
        const ServerBot& w = b.server->bots[id];
        start[id][0] = p.position[0];
        start[id][1] = p.position[1];
        goal_distance[id] = std::hypot(w.goal[0] - p.position[0], w.goal[1] - p.position[1]);
    }
    b.run(8.0f);
    for (int id = 0; id < 4; id++) {
        SCOPED_TRACE(id);
        const ServerPlayer& p = b.server->players[id];
        const ServerBot& w = b.server->bots[id];
        float walked = std::hypot(p.position[0] - start[id][0], p.position[1] - start[id][1]);
        // Walking speed is 8 blocks per second; turning costs a little.
        EXPECT_GT(walked, std::fmin(40.0f, goal_distance[id] - SERVER_BOT_ARRIVED - 2.0f));
        // The flat map is the bottom layer only, water: they wade in it.
        EXPECT_NEAR(ground_feet(p), 64.0f, 0.1f);
        EXPECT_TRUE(w.body.wade);
        EXPECT_FALSE(w.body.airborne);
        EXPECT_EQ(p.keys & INPUT_FORWARD, INPUT_FORWARD);
    }
}

TEST(ServerWalkers, ClimbsAStepAndGetsRoundAHighWall) {
    BotServer b(1);
    Server* s = b.server.get();
    ServerPlayer& p = s->players[0];
    ServerBot& w = s->bots[0];
    // Walk east from x = 100 toward a goal at x = 140, over a one-block step
    // at x = 110 and against a wall four blocks high at x = 125 that stops
    // ten rows short of the bot's row.
    p.position[0] = 100.5f;
    p.position[1] = 256.5f;
    w.body.pos = glm::vec3(100.5f, 63.0f - (62.0f - 2.3f), 256.5f);
    w.body.orientation = glm::vec3(1, 0, 0);
    w.goal[0] = 140.0f;
    w.goal[1] = 256.5f;
    for (int y = 200; y < 312; y++) {
        for (int x = 0; x < 512; x++) {
            vxl_set(&s->map.vxl, x, y, 62, 0x808080); // dry ground
            if (x >= 110) {
                vxl_set(&s->map.vxl, x, y, 61, 0x808080);
            }
        }
    }
    for (int y = 246; y < 267; y++) {
        for (int z = 57; z < 61; z++) {
            vxl_set(&s->map.vxl, 125, y, z, 0x808080);
        }
    }
    b.run(3.0f);
    EXPECT_GT(p.position[0], 111.0f);
    EXPECT_NEAR(ground_feet(p), 61.0f, 0.1f); // up on the step
    b.run(20.0f);
    // Stopped by the wall, it jumped, gave up and took another goal; it never
    // went through the wall.
    EXPECT_FALSE(std::fabs(p.position[1] - 256.5f) < 10.0f && p.position[0] > 125.0f);
    EXPECT_TRUE(std::isfinite(p.position[0]) && std::isfinite(p.position[1]));
}

} // namespace
