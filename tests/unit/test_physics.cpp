// PlayerBody movement physics against figures worked out from its constants, on
// small hand-built maps (map frame: z down, z = 63 the bottom layer).
#include "shared/physics.h"
#include "shared/protocol/packets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Cells form one flat array with z outermost, then y, then x, and a nonzero byte means solid. The
// accessors check no bounds, so callers must stay within 0..511 for x and y and 0..63 for z.
struct GridMap {
    std::vector<uint8_t> cells = std::vector<uint8_t>(512 * 512 * 64, 0);
    uint8_t& at(int x, int y, int z) { return cells[(static_cast<size_t>(z) * 512 + y) * 512 + x]; }
    // Every column solid from depth `top` down to the bottom.
    void floor(int top) {
        for (int z = top; z < 64; z++) {
            // One memset covers a whole layer only because z is the outermost index, which makes
            // the 512 * 512 cells of a depth contiguous.
            memset(&cells[static_cast<size_t>(z) * 512 * 512], 1, 512 * 512);
        }
    }
    // Both ends of each range are inclusive, so z0 = z1 = 61 fills a slab exactly one block thick.
    void box(int x0, int x1, int y0, int y1, int z0, int z1, uint8_t v) {
        for (int z = z0; z <= z1; z++) {
            for (int y = y0; y <= y1; y++) {
                for (int x = x0; x <= x1; x++) {
                    at(x, y, z) = v;
                }
            }
        }
    }
    // The result holds a raw pointer to this map rather than a copy. The map must outlive each
    // PhysicsMap made from it, and cells changed later are seen by the next lookup.
    PhysicsMap query() const {
        return {[](const void* user, int32_t x, int32_t y, int32_t z) {
                    const auto* m = static_cast<const GridMap*>(user);
                    return m->cells[(static_cast<size_t>(z) * 512 + y) * 512 + x] != 0;
                },
                this};
    }
};

// A player standing with its feet on map depth `feet` (a hair above it, as a
// body comes to rest), at map (x, y), looking along map +x.
PlayerBody standing_at(float x, float y, float feet) {
    PlayerBody p = {};
    // Render y points up while map depth points down, and map y becomes render z. For feet = 62
    // the position is 2.25 above the feet: depth 62 - 0.004 - 2.25 = 59.746, so render y = 3.254.
    p.pos = glm::vec3(x, 63.0f - (feet - 0.004f - 2.25f), y);
    p.eye = p.pos;
    p.orientation = glm::vec3(1, 0, 0);
    p.held_item = TOOL_SPADE;
    // The tests' clocks start at 0 or later, so a time far before that leaves no recent climb on
    // record.
    p.lastclimb = -100.0f;
    return p;
}

float map_x(const PlayerBody& p) {
    return p.pos.x;
}
float map_z(const PlayerBody& p) {
    return 63.0f - p.pos.y;
}

// Sums up a run: `last` holds only the final step's events, the two counters and `climbed` gather
// over all steps, and `landing` and `step` keep the latest sound that was not NONE.
struct StepRun {
    PlayerBody player;
    PhysicsEvents last = {};
    int landings = 0;
    PhysicsSound landing = PHYSICS_SOUND_NONE;
    int footsteps = 0;
    PhysicsSound step = PHYSICS_SOUND_NONE;
    bool climbed = false;
};

// The body is taken by value, so the caller's copy keeps its starting state and several runs can
// begin from the same body. The moved body comes back in `player`. Time advances 1/60 s per step
// from `start`.
StepRun run_steps(PlayerBody p, const GridMap& map, int steps, float start = 0.0f) {
    StepRun r;
    PhysicsMap q = map.query();
    for (int i = 0; i < steps; i++) {
        r.last = physics_move_player(p, q, start + i / 60.0f, i);
        if (r.last.landing != PHYSICS_SOUND_NONE) {
            r.landings++;
            r.landing = r.last.landing;
        }
        if (r.last.step != PHYSICS_SOUND_NONE) {
            r.footsteps++;
            r.step = r.last.step;
        }
        // Kept once set, since a climb is reported by a single step and later steps would
        // otherwise erase it.
        r.climbed = r.climbed || r.last.climbed;
    }
    r.player = p;
    return r;
}

float horizontal_speed(const PlayerBody& p) {
    // In the render frame x and z are the horizontal axes; y is the vertical speed and stays out.
    return std::hypot(p.velocity.x, p.velocity.z);
}

class Physics : public ::testing::Test {
  protected:
    GridMap map;
    void SetUp() override {
        map.floor(62); // ground top at depth 62, feet stand at 62.0
    }
};

// Each case gives only its acceleration, and both expected speeds are derived from it. Walking has
// 1/60, so one step gives 0.016667 / 1.066667 = 0.015625 and the limit is 0.016667 / 0.066667 =
// 0.25. The diagonal expects the same total speed as walking, not a larger one for two keys.
TEST_F(Physics, FirstStepAndTopSpeedFollowAccelerationAndFriction) {
    // Ground friction divides by 1 + 4/60 each step, so the speed tends to
    // accel / (4/60); one step from rest gives accel / (1 + 4/60).
    struct Case {
        const char* name;
        uint8_t keys;
        uint8_t buttons;
        uint8_t item;
        float accel;
    };
    const Case cases[] = {
        {"walk", INPUT_FORWARD, 0, TOOL_SPADE, 1.0f / 60},
        {"sprint", INPUT_FORWARD | INPUT_SPRINT, 0, TOOL_SPADE, 1.3f / 60},
        {"crouch", INPUT_FORWARD | INPUT_CROUCH, 0, TOOL_SPADE, 0.3f / 60},
        {"sneak", INPUT_FORWARD | INPUT_SNEAK, 0, TOOL_SPADE, 0.5f / 60},
        {"aiming", INPUT_FORWARD, BUTTON_SECONDARY, TOOL_GUN, 0.5f / 60},
        {"secondary without gun", INPUT_FORWARD, BUTTON_SECONDARY, TOOL_SPADE, 1.0f / 60},
        {"diagonal", INPUT_FORWARD | INPUT_LEFT, 0, TOOL_SPADE, 1.0f / 60},
        {"forward beats backward", INPUT_FORWARD | INPUT_BACKWARD, 0, TOOL_SPADE, 1.0f / 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerBody p = standing_at(100.5f, 100.5f, 62.0f);
        if (c.keys & INPUT_CROUCH) {
            EXPECT_FLOAT_EQ(physics_crouch(p), 0.9f); // the crouched body is 0.9 lower
        }
        // This replaces the whole key byte, including anything physics_crouch stored there, so a
        // crouching case has to carry INPUT_CROUCH itself.
        p.input_keys = c.keys;
        p.input_buttons = c.buttons;
        p.held_item = c.item;
        StepRun one = run_steps(p, map, 1);
        EXPECT_NEAR(horizontal_speed(one.player), c.accel / (1.0f + 4.0f / 60), 1e-6);
        EXPECT_FALSE(one.player.airborne);
        // Starts again from the untouched `p`, not from the end of the single step. The gap to the
        // top speed shrinks by 1/1.0667 per step, so after 400 steps nothing measurable is left of
        // it.
        StepRun many = run_steps(p, map, 400);
        EXPECT_NEAR(horizontal_speed(many.player), c.accel / (4.0f / 60), 1e-4);
        // Forward moves along +x (and the diagonal also along the left side).
        EXPECT_GT(map_x(many.player), 100.5f + 10.0f);
        EXPECT_NEAR(map_z(many.player), map_z(p), 1e-4); // stays on the ground
    }
}

TEST_F(Physics, LeftIsTheLeftOfTheViewAndBackwardReverses) {
    PlayerBody p = standing_at(100.5f, 100.5f, 62.0f);
    p.input_keys = INPUT_LEFT; // looking along map +x, left is map -y
    StepRun r = run_steps(p, map, 60);
    EXPECT_LT(r.player.pos.z, 100.0f);
    EXPECT_NEAR(r.player.pos.x, 100.5f, 1e-4);
    p.input_keys = INPUT_BACKWARD;
    // Again from the original position, as the first run moved only its own copy. Both halves
    // therefore compare against 100.5.
    r = run_steps(p, map, 60);
    EXPECT_LT(r.player.pos.x, 100.0f);
}

TEST_F(Physics, JumpRisesToTheApexOfItsRecurrenceAndLandsOnce) {
    // vz starts at -0.36 and follows vz = (vz + 1/60) / (1 + 1/60); the body
    // rises by -vz * 32/60 per step while vz < 0.
    float vz = -0.36f, rise = 0.0f;
    // Works out the expected rise independently of the physics code. The first pass gives vz =
    // -0.3433 / 1.0167 = -0.3377 and adds 0.180; vz stays negative for 18 steps, and the sum comes
    // to about 1.60 blocks.
    while (true) {
        vz = (vz + 1.0f / 60) / (1.0f + 1.0f / 60);
        if (vz >= 0) {
            break;
        }
        rise += -vz * 32.0f / 60;
    }
    PlayerBody p = standing_at(100.5f, 100.5f, 62.0f);
    p.jump_request = 1;
    PhysicsMap q = map.query();
    float top = map_z(p);
    PhysicsEvents first = physics_move_player(p, q, 0.0f, 0);
    EXPECT_EQ(first.jump, PHYSICS_SOUND_JUMP);
    // The step that jumps must use up the request.
    EXPECT_FALSE(p.jump_request);
    // Depth grows downwards, so the highest point reached is the minimum of map_z.
    top = std::min(top, map_z(p));
    int landed_at = -1;
    int landings = 0;
    for (int i = 1; i < 120; i++) {
        PhysicsEvents e = physics_move_player(p, q, i / 60.0f, 0);
        top = std::min(top, map_z(p));
        landings += e.landing != PHYSICS_SOUND_NONE;
        // Only the first grounded step is recorded; without the check for a negative value each
        // later step on the ground would overwrite it.
        if (landed_at < 0 && !p.airborne) {
            landed_at = i;
        }
    }
    EXPECT_NEAR(map_z(standing_at(0, 0, 62.0f)) - top, rise, 0.02f);
    EXPECT_GT(rise, 1.0f); // high enough for a one-block ledge
    EXPECT_GT(landed_at, 30);
    EXPECT_EQ(landings, 1); // back on the ground at about 0.27: one "land"
    EXPECT_NEAR(map_z(p), 59.75f, 0.05f);
}

TEST_F(Physics, LandingSoundsFollowTheFallSpeed) {
    // The fall speed of the step is (v0 + 1/60) / (1 + 1/60); choose v0 for it.
    struct Case {
        float fall;
        PhysicsSound sound;
    };
    const Case cases[] = {
        {0.2f, PHYSICS_SOUND_NONE}, {0.3f, PHYSICS_SOUND_LAND}, {0.6f, PHYSICS_SOUND_FALLHURT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fall);
        // The feet start at 61.896, a gap of 0.104 above the ground. Even the slowest case moves
        // 0.2 * 32/60 = 0.107 in a step, so each case lands within the single step taken. A higher
        // start would need more steps and change the fall speed.
        PlayerBody p = standing_at(100.5f, 100.5f, 61.9f);
        p.airborne = 1;
        // Solves the step formula for v0: a fall speed of 0.3 needs 0.3 * 61/60 - 1/60 = 0.2883.
        // The sign is negative because render y points up.
        p.velocity = glm::vec3(0.2f, -(c.fall * (61.0f / 60) - 1.0f / 60), 0.0f);
        PhysicsMap q = map.query();
        PhysicsEvents e = physics_move_player(p, q, 0.0f, 0);
        EXPECT_NEAR(e.fall_speed, c.fall, 1e-5);
        EXPECT_EQ(e.landing, c.sound);
        EXPECT_FALSE(p.airborne);
        EXPECT_EQ(p.velocity.y, 0.0f);
        // A landing halves the horizontal speed (after air friction).
        float expected = 0.2f / (1.0f + 1.0f / 60) * (c.sound == PHYSICS_SOUND_NONE ? 1.0f : 0.5f);
        EXPECT_NEAR(p.velocity.x, expected, 1e-6);
    }
}

TEST_F(Physics, OneBlockLedgeIsClimbedOnlyWhenAllowed) {
    map.box(105, 511, 0, 511, 61, 61, 1); // a ledge one block high east of x = 105
    struct Case {
        const char* name;
        uint8_t keys;
        glm::vec3 orientation; // render frame
        bool climbs;
    };
    // With 0.6 vertical the level part is 0.8, which keeps the view vector at unit length. The
    // same amount is used with both signs, positive y being up.
    const float down = 0.6f, level = std::sqrt(1 - down * down);
    const Case cases[] = {
        {"walking", INPUT_FORWARD, {1, 0, 0}, true},
        {"looking up", INPUT_FORWARD, {level, down, 0}, true},
        {"sprinting", INPUT_FORWARD | INPUT_SPRINT, {1, 0, 0}, false},
        {"crouching", INPUT_FORWARD | INPUT_CROUCH, {1, 0, 0}, false},
        {"looking down", INPUT_FORWARD, {level, -down, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerBody p = standing_at(103.5f, 100.5f, 62.0f);
        p.orientation = c.orientation;
        if (c.keys & INPUT_CROUCH) {
            physics_crouch(p);
        }
        p.input_keys = c.keys;
        StepRun r = run_steps(p, map, 240);
        EXPECT_EQ(r.climbed, c.climbs);
        if (c.climbs) {
            EXPECT_GT(map_x(r.player), 106.0f);
            EXPECT_NEAR(map_z(r.player), 61.0f - 2.25f, 0.05f); // feet on the ledge
        } else {
            // A blocked body has to stop with its side at the ledge, so its centre stays short of
            // x = 104.56, and the blocked velocity component is exactly zero rather than merely
            // small.
            EXPECT_LT(map_x(r.player), 105.0f - 0.44f);
            EXPECT_EQ(r.player.velocity.x, 0.0f);
        }
    }
}

TEST_F(Physics, ClimbHalvesTheSpeedAndTheEyeTrailsForAQuarterSecond) {
    map.box(105, 511, 0, 511, 61, 61, 1);
    PlayerBody p = standing_at(103.5f, 100.5f, 62.0f);
    p.input_keys = INPUT_FORWARD;
    PhysicsMap q = map.query();
    for (int i = 0; i < 240; i++) {
        // Taken before the step because acceleration, friction and halving all happen within one
        // call. From 0.25, for example, the climbing step leaves (0.25 + 0.016667) / 1.066667 *
        // 0.5 = 0.125.
        float before = p.velocity.x;
        float now = i / 60.0f;
        PhysicsEvents e = physics_move_player(p, q, now, 0);
        if (e.climbed) {
            // Ground friction, then the climb's halving.
            EXPECT_NEAR(p.velocity.x, (before + 1.0f / 60) / (1 + 4.0f / 60) * 0.5f, 1e-6);
            EXPECT_EQ(p.lastclimb, now);
            EXPECT_NEAR(p.pos.y - p.eye.y, 1.0f, 1e-5); // eye still a block below
            // The checks apply to the first climbing step alone; running through all 240 steps
            // without one reaches FAIL below.
            return;
        }
    }
    FAIL() << "never climbed";
}

TEST_F(Physics, CrouchedBoxPassesUnderALowCeilingAndCannotStandThere) {
    // A tunnel two blocks high from x = 110: the ceiling at depth 59.
    map.box(110, 130, 90, 110, 50, 59, 1);
    PhysicsMap q = map.query();
    PlayerBody standing = standing_at(107.5f, 100.5f, 62.0f);
    standing.input_keys = INPUT_FORWARD;
    StepRun r = run_steps(standing, map, 240);
    EXPECT_LT(map_x(r.player), 110.0f);

    PlayerBody crouched = standing_at(107.5f, 100.5f, 62.0f);
    EXPECT_FLOAT_EQ(physics_crouch(crouched), 0.9f);
    EXPECT_NEAR(map_z(crouched), map_z(standing) + 0.9f, 1e-5);
    // Or-ing keeps the bits physics_crouch left in the key byte; a plain assignment would drop the
    // crouch flag.
    crouched.input_keys |= INPUT_FORWARD;
    r = run_steps(crouched, map, 240);
    EXPECT_GT(map_x(r.player), 115.0f);
    // Starts nonzero so that the check for 0 proves the refused call wrote it. The refusal also
    // depends on the body still being under the ceiling, which spans x = 110 to 130.
    float rise = 1.0f;
    EXPECT_FALSE(physics_stand_up(r.player, q, &rise));
    EXPECT_EQ(rise, 0.0f);
    EXPECT_TRUE(r.player.input_keys & INPUT_CROUCH);

    // Out in the open again it stands up, 0.9 higher.
    PlayerBody open = standing_at(100.5f, 100.5f, 62.0f);
    physics_crouch(open);
    float y = open.pos.y;
    EXPECT_TRUE(physics_stand_up(open, q, &rise));
    EXPECT_FLOAT_EQ(rise, 0.9f);
    EXPECT_FLOAT_EQ(open.pos.y, y + 0.9f);
    EXPECT_FALSE(open.input_keys & INPUT_CROUCH);
}

TEST_F(Physics, WaterLayerWadesWithWaterSoundsAndFriction) {
    GridMap water; // only the bottom layer: the player sinks into it
    // Only layer 63 is filled, yet the body comes to rest with its feet at depth 64, one block
    // further down than that layer's top. It starts airborne because nothing supports it at 62.
    water.floor(63);
    PlayerBody p = standing_at(200.5f, 200.5f, 62.0f);
    p.airborne = 1;
    StepRun settle = run_steps(p, water, 120);
    EXPECT_TRUE(settle.player.wade);
    EXPECT_FALSE(settle.player.airborne);
    EXPECT_NEAR(map_z(settle.player), 64.0f - 2.25f, 0.05f);

    PlayerBody w = settle.player;
    w.input_keys = INPUT_FORWARD;
    StepRun walk = run_steps(w, water, 300, 10.0f);
    EXPECT_EQ(walk.step, PHYSICS_SOUND_WADE);
    EXPECT_GE(walk.footsteps, 8); // one every half second
    // Friction 1.1 per step: top speed (1/60) / 0.1 * ... = a / (1.1 - 1) * 1.1 - a.
    float a = 1.0f / 60;
    // With a friction divisor of 1.1 the limit is 0.016667 / 0.1 = 0.167, against 0.25 on dry
    // ground.
    EXPECT_NEAR(horizontal_speed(walk.player), a / 0.1f, 1e-3);

    w.jump_request = 1;
    // `w` is still the settled body, since the walk moved a copy. Time 20 lies after the walk,
    // which ran from 10 to 15.
    PhysicsMap q = water.query();
    EXPECT_EQ(physics_move_player(w, q, 20.0f, 0).jump, PHYSICS_SOUND_WATERJUMP);
}

TEST_F(Physics, FootstepsOnlyWhenMovingOnFootAndNotSneaking) {
    struct Case {
        uint8_t keys;
        bool steps;
    };
    const Case cases[] = {{INPUT_FORWARD, true},
                          {INPUT_FORWARD | INPUT_SNEAK, false},
                          {INPUT_FORWARD | INPUT_CROUCH, false},
                          {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        PlayerBody p = standing_at(100.5f, 100.5f, 62.0f);
        if (c.keys & INPUT_CROUCH) {
            physics_crouch(p);
        }
        p.input_keys = c.keys;
        // 180 steps are 3 seconds, so one step each half second gives at most 6 sounds; the lower
        // bound of 4 leaves room for getting up to speed.
        StepRun r = run_steps(p, map, 180, 5.0f);
        EXPECT_EQ(r.footsteps > 0, c.steps);
        if (c.steps) {
            EXPECT_EQ(r.step, PHYSICS_SOUND_FOOTSTEP);
            EXPECT_GE(r.footsteps, 4);
            EXPECT_LE(r.footsteps, 6);
        }
    }
}

TEST_F(Physics, ClipTestAtTheMapEdgesAndTheBottomLayer) {
    // A separate empty map is used because the fixture's floor would make the bottom two layers
    // solid in each column.
    GridMap m;
    m.at(5, 5, 63) = 1; // bottom layer only
    m.at(6, 6, 62) = 1;
    PhysicsMap q = m.query();
    struct Case {
        float x, y, z;
        bool solid;
    };
    // Between depth 63 and 64 the layer above decides: (5, 5) is open although its bottom cell is
    // set, and (6, 6) is solid through its cell in layer 62. From 64 down everything is solid.
    // Above the map a column is open, but the side edges still block. NAN fails every ordered
    // comparison and must count as solid rather than reach a cell index.
    const Case cases[] = {
        {-0.01f, 5, 30, true},   {512.0f, 5, 30, true}, {5, -0.01f, 30, true}, {5, 512.0f, 30, true},
        {511.99f, 5, 30, false}, {5, 5, -3, false},     {-3, 5, -3, true},     {5, 5, 63.5f, false},
        {6, 6, 63.5f, true},     {5, 5, 64.0f, true},   {6, 6, 62.5f, true},   {NAN, 5, 30, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << ", " << c.z);
        EXPECT_EQ(physics_clip(q, c.x, c.y, c.z), c.solid);
    }
}

TEST_F(Physics, MapEdgeActsAsAWall) {
    PlayerBody p = standing_at(1.5f, 100.5f, 62.0f);
    p.orientation = glm::vec3(-1, 0, 0);
    p.input_keys = INPUT_FORWARD;
    StepRun r = run_steps(p, map, 240);
    // The centre stops short of x = 0 by the body's half width, so 0.45 is the lowest position
    // allowed.
    EXPECT_GE(map_x(r.player), 0.45f);
    EXPECT_LT(map_x(r.player), 1.0f);
    EXPECT_EQ(r.player.velocity.x, 0.0f);
}

TEST_F(Physics, CorpseFallsToTheGroundAndRestsThere) {
    PlayerBody p = standing_at(100.5f, 100.5f, 50.0f);
    // a dead body: physics_move_corpse is the whole of its motion
    p.velocity = glm::vec3(0.3f, 0.0f, 0.0f);
    PhysicsMap q = map.query();
    for (int i = 0; i < 600; i++) {
        physics_move_corpse(p, q);
        // Checked after each step, so a corpse that sinks into the ground at any moment ends the
        // test, even if it would come back up later. It starts at render y = 15.254.
        ASSERT_GT(p.pos.y, 2.0f); // the ground's top cell spans render y 1 to 2
    }
    EXPECT_LT(p.pos.y, 2.0f + 0.2f);
    EXPECT_LT(std::abs(p.velocity.x), 0.01f);
}

} // namespace
