// Hit detection: the voxel ray walk, the posed body boxes of a player, and
// the combined ray test against blocks and players.
#include "core/config.h"
#include "game/hitbox.h"
#include "lifetimes.h"
#include "map/floating.h"
#include "map/map.h"
#include "render/chunk.h"
#include "shared/protocol/packets.h"
#include "shared/raywalk.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <set>
#include <tuple>

TEST(RayWalk, FindsTheFirstSolidCellAndTheFreeCellBeforeIt) {
    std::set<std::tuple<int, int, int>> solid = {{5, 0, 0}, {9, 0, 0}, {2, 3, 0}};
    auto test = [&](int x, int y, int z) { return solid.count({x, y, z}) > 0; };
    RayWalkResult r = ray_walk(glm::vec3(0.5f, 0.5f, 0.5f), glm::vec3(1, 0, 0), 100.0f, test);
    ASSERT_TRUE(r.hit);
    EXPECT_EQ(r.cell[0], 5);
    EXPECT_EQ(r.previous[0], 4);
    EXPECT_FLOAT_EQ(r.distance, 4.5f);
    // Out of range: the cell starts at 4.5 along the ray.
    EXPECT_FALSE(ray_walk(glm::vec3(0.5f, 0.5f, 0.5f), glm::vec3(1, 0, 0), 4.4f, test).hit);
    // Negative directions step down through the cells; the diagonal walk
    // passes through (2, 2) and then (2, 3), arriving from below.
    r = ray_walk(glm::vec3(9.5f, 0.5f, 0.5f), glm::vec3(-1, 0, 0), 100.0f, test);
    ASSERT_TRUE(r.hit);
    EXPECT_EQ(r.cell[0], 9); // the origin cell itself is solid
    EXPECT_EQ(r.previous[0], 9);
    EXPECT_EQ(r.distance, 0.0f);
    r = ray_walk(glm::vec3(0.2f, 0.5f, 0.5f), glm::vec3(0.6f, 0.8f, 0.0f), 100.0f, test);
    ASSERT_TRUE(r.hit);
    EXPECT_EQ(std::make_tuple(r.cell[0], r.cell[1]), std::make_tuple(2, 3));
    EXPECT_EQ(std::make_tuple(r.previous[0], r.previous[1]), std::make_tuple(2, 2));
    // Nothing to walk along: a zero or non-finite direction finds nothing.
    EXPECT_FALSE(ray_walk(glm::vec3(0.5f), glm::vec3(0.0f), 100.0f, test).hit);
    EXPECT_FALSE(ray_walk(glm::vec3(0.5f), glm::vec3(NAN, 0, 0), 100.0f, test).hit);
    EXPECT_FALSE(ray_walk(glm::vec3(INFINITY, 0, 0), glm::vec3(1, 0, 0), 100.0f, test).hit);
}

class HitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        settings_defaults(settings);
        chunk_init_tables();
        map_init_tables();
        lifetimes_reset();
    }
    // A standing player facing +x with its gun, eye at (100, 10, 100).
    static Player& place(int id, glm::vec3 eye) {
        Player& p = players[id];
        p = {};
        p.eye = p.pos = eye;
        p.orientation = p.orientation_smooth = glm::vec3(1, 0, 0);
        p.connected = p.alive = 1;
        p.team = 0;
        p.held_item = 2;
        return p;
    }
};

TEST_F(HitTest, EachPartOfTheStandingBodyAndAMiss) {
    Player& p = place(3, glm::vec3(100, 10, 100));
    struct Case {
        float dy, dz; // from the eye, the ray runs along +x from behind
        int part;     // -1: miss
    } cases[] = {
        {1.1f, 0.0f, PART_HEAD},   {0.4f, 0.0f, PART_TORSO}, {-0.6f, -0.25f, PART_LEGS},
        {-0.6f, 0.25f, PART_LEGS}, {0.3f, 0.45f, PART_ARMS}, {1.6f, 0.0f, -1},
        {0.4f, 0.9f, -1},          {-0.6f, 0.0f, -1}, // between the legs
    };
    for (const Case& c : cases) {
        RayHit hit;
        ray_hit(&hit, -1, p.eye + glm::vec3(-10.0f, c.dy, c.dz), glm::vec3(1, 0, 0), 128.0f, 0.25f);
        if (c.part < 0) {
            EXPECT_EQ(hit.kind, RAY_HIT_NOTHING) << c.dy << " " << c.dz;
            continue;
        }
        ASSERT_EQ(hit.kind, RAY_HIT_PLAYER) << c.dy << " " << c.dz;
        EXPECT_EQ(hit.player_id, 3);
        EXPECT_EQ(hit.part, c.part) << c.dy << " " << c.dz;
        EXPECT_GT(hit.distance, 9.0f);
        EXPECT_LT(hit.distance, 11.0f);
    }
    // Crouched, the head is lower: the old head height now misses.
    p.input_keys = INPUT_CROUCH;
    RayHit hit;
    ray_hit(&hit, -1, p.eye + glm::vec3(-10.0f, 1.4f, 0), glm::vec3(1, 0, 0), 128.0f, 0.25f);
    EXPECT_EQ(hit.kind, RAY_HIT_NOTHING);
}

TEST_F(HitTest, TheNearestOfOverlappingPartsWins) {
    // From the front at chest height the forearm lies in front of the torso:
    // both are on the ray, the arm is nearer.
    Player& p = place(4, glm::vec3(100, 10, 100));
    float parts[4];
    glm::vec3 origin = p.eye + glm::vec3(10.0f, 0.6f, 0.0f);
    player_pose_hit(p, origin, glm::vec3(-1, 0, 0), 0.25f, parts);
    ASSERT_GE(parts[PART_TORSO], 0.0f);
    ASSERT_GE(parts[PART_ARMS], 0.0f);
    EXPECT_LT(parts[PART_ARMS], parts[PART_TORSO]);
    RayHit hit;
    ray_hit(&hit, -1, origin, glm::vec3(-1, 0, 0), 128.0f, 0.25f);
    EXPECT_EQ(hit.part, PART_ARMS);
}

TEST_F(HitTest, BlocksHideBodiesAndRulesFilterPlayers) {
    place(5, glm::vec3(100, 10, 100));
    glm::vec3 origin(90.0f, 10.4f, 100.0f);
    map_set_block(95, 10, 100, 0x808080);
    RayHit hit;
    ray_hit(&hit, -1, origin, glm::vec3(2, 0, 0), 128.0f, 0.25f); // dir need not be unit
    ASSERT_EQ(hit.kind, RAY_HIT_BLOCK);
    EXPECT_EQ(hit.x, 95.0f);
    EXPECT_EQ(hit.previous[0], 94);
    EXPECT_FLOAT_EQ(hit.distance, 5.0f);
    // The spade's range of 4 does not reach the block's corner 5 away.
    ray_hit(&hit, -1, origin, glm::vec3(1, 0, 0), 4.0f, 0.25f);
    EXPECT_EQ(hit.kind, RAY_HIT_NOTHING);
    map_set_block(95, 10, 100, MAP_REMOVE);
    ray_hit(&hit, -1, origin, glm::vec3(1, 0, 0), 128.0f, 0.25f);
    EXPECT_EQ(hit.kind, RAY_HIT_PLAYER);
    // Excluded, dead, spectating, or beyond the range: no player hit.
    ray_hit(&hit, 5, origin, glm::vec3(1, 0, 0), 128.0f, 0.25f);
    EXPECT_EQ(hit.kind, RAY_HIT_NOTHING);
    ray_hit(&hit, -1, origin, glm::vec3(1, 0, 0), 9.0f, 0.25f);
    EXPECT_EQ(hit.kind, RAY_HIT_NOTHING);
    players[5].team = TEAM_SPECTATOR;
    ray_hit(&hit, -1, origin, glm::vec3(1, 0, 0), 128.0f, 0.25f);
    EXPECT_EQ(hit.kind, RAY_HIT_NOTHING);
    players[5].team = 1;
    players[5].alive = 0;
    ray_hit(&hit, -1, origin, glm::vec3(1, 0, 0), 128.0f, 0.25f);
    EXPECT_EQ(hit.kind, RAY_HIT_NOTHING);
    // The floor (height 0) is hit by a ray straight down.
    ray_hit(&hit, -1, glm::vec3(10.5f, 5.5f, 10.5f), glm::vec3(0, -1, 0), 128.0f, 0.25f);
    ASSERT_EQ(hit.kind, RAY_HIT_BLOCK);
    EXPECT_EQ(hit.y, 0.0f);
    EXPECT_EQ(hit.previous[1], 1);
    // A zero direction hits nothing and leaves the distance at its start.
    ray_hit(&hit, -1, origin, glm::vec3(0.0f), 128.0f, 0.25f);
    EXPECT_EQ(hit.kind, RAY_HIT_NOTHING);
    EXPECT_EQ(hit.distance, FLT_MAX);
}

TEST_F(HitTest, PoseSurvivesDegenerateDirections) {
    Player& p = place(6, glm::vec3(50, 10, 50));
    p.orientation = glm::vec3(0.0f);
    p.orientation_smooth = glm::vec3(NAN, 0, 0);
    p.velocity = glm::vec3(0.0f, 0.0f, 1.0f);
    p.orientation = glm::vec3(0, 0, 0);
    RayHit hit;
    ray_hit(&hit, -1, p.eye + glm::vec3(-10.0f, 1.1f, 0), glm::vec3(1, 0, 0), 128.0f, 0.25f);
    EXPECT_EQ(hit.kind, RAY_HIT_PLAYER);
    EXPECT_EQ(hit.part, PART_HEAD);
}
