// Grenades, tracers and particles over the real map layer.
#include "core/config.h"
#include "game/effects.h"
#include "game/effects_draw.h"
#include "game/gamestate.h"
#include "gfx/model.h"
#include "lifetimes.h"
#include "map/floating.h"
#include "map/map.h"
#include "render/chunk.h"
#include "shared/grenade_physics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// File names in the order they were played. It lives at file scope because the hook in SetUp is a
// lambda without captures and can reach nothing local.
static std::vector<std::string> sounds;

// Sets settings, tables and effects up again before each test and empties the sound record, so the
// exact sound lists compared below hold only what that test played. TearDown removes the hook
// again.
class Effects : public ::testing::Test {
  protected:
    void SetUp() override {
        settings_defaults(settings);
        chunk_init_tables();
        map_init_tables();
        effects_init();
        sounds.clear();
        game_hooks.play_sound = [](const char* file, const glm::vec3*) { sounds.emplace_back(file); };
        lifetimes_reset();
    }
    void TearDown() override { game_hooks.play_sound = nullptr; }
    // Takes wire coordinates, where z grows downwards; grenade_add turns them into game
    // coordinates.
    static PacketGrenade thrown(float fuse, glm::vec3 wire_pos, glm::vec3 wire_velocity) {
        return {
            1, fuse, wire_pos.x, wire_pos.y, wire_pos.z, wire_velocity.x, wire_velocity.y, wire_velocity.z};
    }
};

TEST_F(Effects, AGrenadeWithFuseZeroExplodesOnItsFirstStep) {
    ASSERT_TRUE(grenade_add(thrown(0.0f, {100, 100, 50}, {0, 0, 0}), 0, 5.0f));
    // A copy is stepped, so the entry in the list stays as grenade_add left it.
    Grenade g = grenades.items[0];
    EXPECT_EQ(g.pos, glm::vec3(100, 13, 100)); // (x, 63 - z, y)
    EXPECT_TRUE(grenade_update(&g, 1 / 60.0f, 5.0f + 1 / 60.0f));
    EXPECT_EQ(sounds, std::vector<std::string>{"wav/explode.wav"});
    EXPECT_EQ(particles.count, 64u);
    EXPECT_EQ(particles.items[0].color, 0x505050u);
    // The first particle sits 1.5 above the grenade: 13 + 1.5 = 14.5.
    EXPECT_FLOAT_EQ(particles.items[0].pos.y, 14.5f);
}

TEST_F(Effects, ADiagonalFloorHitReversesOnlyTheFall) {
    // Just above a block (wire cell z 60), falling and moving sideways.
    map_set_block(20, 3, 20, 0x808080);
    // The height 3.05 is wire z 63 - 3.05 = 59.95, still in cell 59. The block at game y 3 fills
    // cell 60, so a small fall is enough to enter it.
    Grenade g = {0, 3.0f, 0.0f, glm::vec3(20.5f, 3.05f, 20.5f), glm::vec3(0.2f, -0.5f, 0.1f)};
    ASSERT_FALSE(grenade_update(&g, 1 / 60.0f, 0.1f));
    // In wire order: x, then game z, then the fall as a positive number. Gravity adds the step
    // time, so the fall is 0.5167 when it hits. Scaled by 0.36 it becomes a rise of 0.186, while
    // the sideways 0.2 becomes 0.072 and keeps its sign.
    glm::vec3 wire_v(0.2f, 0.1f, 0.5f + 1 / 60.0f); // after gravity
    EXPECT_NEAR(g.velocity.x, wire_v.x * 0.36f, 1e-5f);
    EXPECT_NEAR(g.velocity.z, wire_v.y * 0.36f, 1e-5f);
    EXPECT_NEAR(g.velocity.y, wire_v.z * 0.36f, 1e-5f); // now rising
    EXPECT_NEAR(g.pos.y, 3.05f, 1e-5f);                 // back where it was
    EXPECT_EQ(sounds, std::vector<std::string>{"wav/grenadebounce.wav"});
}

TEST_F(Effects, HostileGrenadesAreClampedBoundedOrRefused) {
    ASSERT_TRUE(grenade_add(thrown(1e30f, {10, 10, 10}, {0, 0, 0}), 0, 0.0f));
    EXPECT_EQ(grenades.items[0].fuse, GRENADE_FUSE_MAX);
    // NaN compares false with any bound, so a plain clamp could let it through; the expected
    // result is a fuse of 0. The grenade is still accepted, unlike those below with a bad position
    // or velocity.
    ASSERT_TRUE(grenade_add(thrown(NAN, {10, 10, 10}, {0, 0, 0}), 0, 0.0f));
    EXPECT_EQ(grenades.items[1].fuse, 0.0f);
    EXPECT_FALSE(grenade_add(thrown(1, {NAN, 10, 10}, {0, 0, 0}), 0, 0.0f));
    EXPECT_FALSE(grenade_add(thrown(1, {1e9f, 10, 10}, {0, 0, 0}), 0, 0.0f));
    EXPECT_FALSE(grenade_add(thrown(1, {10, 10, 10}, {0, INFINITY, 0}), 0, 0.0f));
    // Two grenades are already in the list, so 102 are offered in total. The return value is
    // ignored here because only the final count matters: it has to stop at the bound.
    for (int i = 0; i < 100; i++) {
        grenade_add(thrown(2, {10, 10, 10}, {0, 0, 0}), 0, 0.0f);
    }
    EXPECT_EQ(grenades.count, GRENADES_LIVE_MAX);
}

TEST_F(Effects, GrenadeSpinNeedsAHorizontalAxis) {
    float degrees;
    glm::vec3 axis;
    Grenade falling = {0, 3, 0, glm::vec3(5), glm::vec3(0, -1, 0)};
    EXPECT_FALSE(grenade_spin(falling, 1.0f, &degrees, &axis));
    // A sideways speed of 0.01 counts as lying still, so no axis is given.
    Grenade resting = {0, 3, 0, glm::vec3(5), glm::vec3(0.01f, 0, 0)};
    EXPECT_FALSE(grenade_spin(resting, 1.0f, &degrees, &axis));
    Grenade rolling = {0, 3, 0, glm::vec3(5), glm::vec3(0.5f, 0, 0)};
    ASSERT_TRUE(grenade_spin(rolling, 0.5f, &degrees, &axis));
    // The axis is horizontal and at right angles to the motion: rolling along x turns about z. It
    // keeps the length of the velocity, 0.5, and is not normalised.
    EXPECT_EQ(axis, glm::vec3(0, 0, 0.5f));
    EXPECT_FLOAT_EQ(degrees, -360.0f);
}

TEST_F(Effects, TracersFlyToTheirHitOrVanishInHalfASecond) {
    tracer_add(0, glm::vec3(100, 30, 100), glm::vec3(0, 0, 8), -1, 0.0f);
    ASSERT_EQ(tracers.count, 1u);
    Tracer t = tracers.items[0];
    // What the tracer will hit is already settled when tracer_add returns, before any update.
    EXPECT_EQ(t.hit.kind, RAY_HIT_NOTHING);
    int steps = 0;
    float now = 0.0f;
    // The step limit keeps the test from hanging if the tracer never ends.
    while (!tracer_update(&t, 1 / 60.0f, now) && steps < 100) {
        now += 1 / 60.0f;
        steps++;
    }
    EXPECT_EQ(steps, 30);
    // One step covers 8 * 32 / 60 = 4.27 blocks, so 30 steps make 128, and the 2 is a head start
    // from tracer_add. The call that ends the tracer moves it no further, or the distance would be
    // about 134.
    EXPECT_NEAR(t.pos.z - 100.0f, 2.0f + 30 * 8 * 32 / 60.0f, 0.05f); // about 128 blocks flown
    EXPECT_TRUE(sounds.empty());
    // Into a wall 10 blocks away: an impact there.
    map_set_block(100, 30, 110, 0x808080);
    // The wall has to be in the map before this call, since the hit is looked up here and not
    // during the flight.
    tracer_add(1, glm::vec3(100.5f, 30.5f, 100.5f), glm::vec3(0, 0, 8), -1, 0.0f);
    t = tracers.items[1];
    ASSERT_EQ(t.hit.kind, RAY_HIT_BLOCK);
    // The clock restarts because this tracer was also created at time 0.
    now = 0.0f;
    steps = 0;
    while (!tracer_update(&t, 1 / 60.0f, now) && steps < 100) {
        now += 1 / 60.0f;
        steps++;
    }
    EXPECT_LT(steps, 30);
    EXPECT_EQ(sounds, std::vector<std::string>{"wav/impact.wav"});
    // The shooter is never hit by his own tracer.
    players[2] = {};
    players[2].connected = players[2].alive = 1;
    players[2].eye = players[2].pos = glm::vec3(50, 10, 50);
    players[2].orientation = players[2].orientation_smooth = glm::vec3(1, 0, 0);
    // The fourth argument names the shooter: player 2 here, -1 for nobody above. The tracer starts
    // 1.1 above that player's eye position. Its index is 2 because the earlier updates ran on
    // copies and left both entries in the list.
    tracer_add(0, glm::vec3(50, 11.1f, 50), glm::vec3(1, 0, 0), 2, 0.0f);
    EXPECT_EQ(tracers.items[2].hit.kind, RAY_HIT_NOTHING);
}

TEST_F(Effects, AParticleAtRestStaysAndShrinksAwayInTwoSeconds) {
    // The cube is 0.1 wide and the floor's top is at y 1, so a centre at 1.05 rests exactly on it.
    // The position is later compared exactly: about 108 steps may not add any drift.
    Particle p = {glm::vec3(10.5f, 1.05f, 10.5f), glm::vec3(0), glm::vec3(0), PARTICLE_CUBE, 0.1f, 0.0f, 1};
    float now = 0.0f;
    int steps = 0;
    while (!particle_update(&p, 1 / 60.0f, now) && steps < 1000) {
        now += 1 / 60.0f;
        steps++;
    }
    EXPECT_EQ(p.pos, glm::vec3(10.5f, 1.05f, 10.5f));
    EXPECT_NEAR(now, 1.8f, 0.05f); // (1 - age / 2) * 0.1 < 0.01
    // A falling particle bounces off the floor and loses speed.
    Particle f = {
        glm::vec3(10.5f, 3.0f, 10.5f), glm::vec3(0, -1, 0), glm::vec3(0), PARTICLE_CUBE, 0.4f, 0.0f, 1};
    // One second of steps. At size 0.4 the particle has only shrunk to 0.2 by then, so it is still
    // alive and the return value can be ignored.
    for (int i = 0; i < 60; i++) {
        particle_update(&f, 1 / 60.0f, i / 60.0f);
    }
    EXPECT_GE(f.pos.y, 1.0f);
    EXPECT_LT(f.pos.y, 3.0f);
    // Bursts respect the list bound.
    for (int i = 0; i < 100; i++) {
        particle_burst(0xFF, glm::vec3(20, 20, 20), 2.5f, 0.25f);
    }
    EXPECT_EQ(particles.count, PARTICLES_MAX);
}

// The objects stand one cell above the wire height (64 - z); a base still at
// the corner (x and y both at most 0) is not drawn; a carried intel is not on
// the ground.
TEST_F(Effects, ObjectivesStandOnTheirCellAndUnplacedBasesAreSkipped) {
    game_state.mode = GAME_MODE_CTF;
    PacketCtfState& ctf = game_state.data.ctf;
    const float intel_1[3] = {10.5f, 20.5f, 60.0f}, intel_2[3] = {400.5f, 30.5f, 50.0f};
    memcpy(ctf.team_1_intel.position, intel_1, sizeof intel_1);
    memcpy(ctf.team_2_intel.position, intel_2, sizeof intel_2);
    const float base_1[3] = {0.0f, 0.0f, 61.0f}, base_2[3] = {-3.0f, 200.0f, 40.0f};
    memcpy(ctf.team_1_base, base_1, sizeof base_1);
    memcpy(ctf.team_2_base, base_2, sizeof base_2);
    // Bit 1 stands for the second team and bit 0 for the first, whose intel therefore still lies
    // on the ground.
    ctf.intels = 1 << 1; // the second team's intel is carried
    ObjectiveDraw list[OBJECTIVES_MAX];
    // Of four candidates two remain: the second intel is carried and the first base is at the
    // corner. The first intel, at wire (10.5, 20.5, 60), lands at game height 64 - 60 = 4.
    ASSERT_EQ(objectives_list(list), 2);
    EXPECT_EQ(list[0].model, MODEL_INTEL);
    EXPECT_EQ(list[0].team, 0);
    EXPECT_EQ(list[0].pos, glm::vec3(10.5f, 4.0f, 20.5f));
    EXPECT_EQ(list[1].model, MODEL_CP) << "only one coordinate at most 0: drawn";
    EXPECT_EQ(list[1].team, 1);
    EXPECT_EQ(list[1].pos, glm::vec3(-3.0f, 24.0f, 200.0f));

    game_state.mode = GAME_MODE_TC;
    game_state.data.tc.territory_count = 2;
    game_state.data.tc.territories[0] = {100.0f, 50.0f, 20.0f, 1};
    game_state.data.tc.territories[1] = {300.0f, 60.0f, 30.0f, 7};
    // The same array is filled again from the start, so the CTF entries are gone. The first
    // territory's wire height 20 gives 64 - 20 = 44.
    ASSERT_EQ(objectives_list(list), 2);
    EXPECT_EQ(list[0].pos, glm::vec3(100.0f, 44.0f, 50.0f));
    EXPECT_EQ(list[0].team, 1);
    EXPECT_EQ(list[1].team, 2) << "an owner above 2 is neutral";
}
