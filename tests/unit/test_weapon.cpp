// Weapon rules: the gun table and its fallback, fire timing, reloads (whole
// magazine and shell by shell), the spread generator, recoil, item cycling,
// block reach, the palette and the block damage tally.
#include "game/weapon.h"
#include "render/world.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>

// Checks the weapon rules by calling them directly, with the time, counters and random seed passed
// in as arguments, so the cases need no window, connection or running game loop. Gun tests build a
// GunState by hand, step it through chosen times and read back its ammo, reserve and reload flag.
// The cycling, reach, palette and recoil tests compare results with worked values. The block tally
// is the exception: it lives in the global block_damage map, so its test empties that map before
// and after use.
TEST(Weapon, TableAndFallbackForUnknownCodes) {
    EXPECT_STREQ(weapon_info(0).name, "Rifle");
    EXPECT_STREQ(weapon_info(1).name, "SMG");
    EXPECT_STREQ(weapon_info(2).name, "Shotgun");
    EXPECT_EQ(weapon_info(2).pellets, 8);
    EXPECT_EQ(weapon_info(1).magazine, 30);
    EXPECT_EQ(weapon_info(0).block_damage, 50);
    // Codes 0 to 2 are guns, so 3 is the first code past them and 255 the largest a uint8_t holds.
    // They must yield a usable entry whose zeros disable firing and spread.
    for (uint8_t code : {3, 7, 255}) {
        const WeaponInfo& w = weapon_info(code);
        // The cast makes a failure print the number; a streamed uint8_t would come out as a
        // character.
        ASSERT_NE(w.name, nullptr) << int(code);
        EXPECT_EQ(w.pellets, 0);
        EXPECT_EQ(w.fire_delay, 0.0f);
        EXPECT_EQ(w.shoot_sound, nullptr);
        EXPECT_EQ(w.spread, 0.0f);
    }
}

// Held fire at 60 frames per second for a span: the shots the rules allow.
static int shots_in(uint8_t weapon, float seconds, int ammo) {
    // A last shot at -FLT_MAX puts the previous shot infinitely far back in practice, so frame 0
    // may fire at once.
    GunState gun = {ammo, 0, false, 0.0f, -FLT_MAX};
    int shots = 0;
    // The last frame is included: 0.99 s gives frames 0 to 59. The rifle then fires at frames 0
    // and 30, and its third shot, due at frame 60, stays outside.
    for (int frame = 0; frame <= int(seconds * 60); frame++) {
        float now = 10.0f + frame / 60.0f;
        if (weapon_can_fire(weapon, gun, now, -FLT_MAX)) {
            gun.ammo--;
            gun.last_shot = now;
            shots++;
        }
    }
    return shots;
}

TEST(Weapon, FireDelayBoundsTheRate) {
    EXPECT_EQ(shots_in(0, 0.99f, 100), 2); // the rifle: twice a second at most
    EXPECT_EQ(shots_in(1, 2.95f, 30), 30); // the SMG empties 30 rounds in 3 s
    EXPECT_EQ(shots_in(1, 10.0f, 30), 30); // and not one more
    // Six shells are loaded, so it is the delay and not the ammo that stops the count at three.
    EXPECT_EQ(shots_in(2, 2.5f, 6), 3);
    EXPECT_EQ(shots_in(3, 1.0f, 10), 0); // no gun data: nothing fires
}

TEST(Weapon, SprintingLocksTheTriggerForHalfASecond) {
    GunState gun = {10, 50, false, 0.0f, -FLT_MAX};
    EXPECT_FALSE(weapon_can_fire(0, gun, 10.4f, 10.0f));
    // The lock ends exactly at the half second: 10.5 - 10.0 already allows the shot, while 0.4 s
    // after the sprint did not.
    EXPECT_TRUE(weapon_can_fire(0, gun, 10.5f, 10.0f));
    gun.ammo = 0;
    EXPECT_FALSE(weapon_can_fire(0, gun, 20.0f, 0.0f));
}

TEST(Weapon, RifleReloadMovesTheMissingRoundsAfterTwoAndAHalfSeconds) {
    GunState gun = {3, 50, false, 0.0f, 0.0f};
    ASSERT_TRUE(weapon_reload_begin(0, &gun, 1.0f));
    EXPECT_FALSE(weapon_reload_begin(0, &gun, 1.1f)); // already reloading
    EXPECT_EQ(weapon_reload_step(0, &gun, 3.4f), RELOAD_NOTHING);
    // No rounds move until the reload completes; 2.4 s in, the magazine still holds its old three.
    EXPECT_EQ(gun.ammo, 3);
    EXPECT_EQ(weapon_reload_step(0, &gun, 3.5f), RELOAD_FINISHED);
    EXPECT_EQ(gun.ammo, 10);
    // Seven rounds were missing from the magazine of ten, so the reserve drops from 50 to 43.
    EXPECT_EQ(gun.reserve, 43);
    EXPECT_FALSE(gun.reloading);
    // A full magazine or an empty reserve has nothing to reload.
    EXPECT_FALSE(weapon_reload_begin(0, &gun, 5.0f));
    GunState dry = {2, 0, false, 0.0f, 0.0f};
    EXPECT_FALSE(weapon_reload_begin(1, &dry, 5.0f));
    // The reserve limits what moves.
    GunState low = {0, 4, false, 0.0f, 0.0f};
    // The SMG lacks 30 rounds but only four are left, so four move and the reserve stops at zero.
    ASSERT_TRUE(weapon_reload_begin(1, &low, 0.0f));
    weapon_reload_step(1, &low, 2.5f);
    EXPECT_EQ(low.ammo, 4);
    EXPECT_EQ(low.reserve, 0);
    EXPECT_FALSE(weapon_reload_begin(7, &low, 9.0f));
}

TEST(Weapon, ShotgunLoadsShellByShell) {
    GunState gun = {2, 48, false, 0.0f, 0.0f};
    ASSERT_TRUE(weapon_reload_begin(2, &gun, 0.0f));
    std::vector<ReloadEvent> events;
    // The frame limit of four seconds makes a reload that never ends fail the checks below instead
    // of hanging the test.
    for (int frame = 1; frame <= 240 && gun.reloading; frame++) {
        ReloadEvent e = weapon_reload_step(2, &gun, frame / 60.0f);
        if (e != RELOAD_NOTHING) {
            events.push_back(e);
        }
    }
    EXPECT_EQ(gun.ammo, 6);
    EXPECT_EQ(gun.reserve, 44);
    // Four shells take the gun from 2 to 6. The final one reports RELOAD_LAST in place of
    // RELOAD_SHELL, so there is one event per shell and no separate finish.
    EXPECT_EQ(events, (std::vector<ReloadEvent>{RELOAD_SHELL, RELOAD_SHELL, RELOAD_SHELL, RELOAD_LAST}));
    // With one shell in reserve the reload ends after it.
    GunState last = {0, 1, false, 0.0f, 0.0f};
    ASSERT_TRUE(weapon_reload_begin(2, &last, 0.0f));
    EXPECT_EQ(weapon_reload_step(2, &last, 0.5f), RELOAD_LAST);
    EXPECT_EQ(last.ammo, 1);
    EXPECT_FALSE(last.reloading);
}

TEST(Weapon, SpreadGeneratorSequenceAndScaling) {
    uint32_t seed = 1;
    const int first[6] = {41, 18467, 6334, 26500, 19169, 15724};
    for (int v : first) {
        EXPECT_EQ(spread_next(&seed), v);
    }
    // Restarting the seed makes the direction below use up the same six numbers just checked, two
    // per axis, first minus second.
    seed = 1;
    glm::vec3 d = weapon_spread_dir(glm::vec3(1, 0, 0), 0, false, false, &seed);
    EXPECT_FLOAT_EQ(d.x, 1.0f + 0.006f * (41 - 18467) / 16383.0f);
    EXPECT_FLOAT_EQ(d.y, 0.006f * (6334 - 26500) / 16383.0f);
    EXPECT_FLOAT_EQ(d.z, 0.006f * (19169 - 15724) / 16383.0f);
    // The seed was advanced by the first call, so the next pellet gets a different offset.
    glm::vec3 next = weapon_spread_dir(glm::vec3(1, 0, 0), 0, false, false, &seed);
    EXPECT_NE(next.y, d.y);
    // Aiming halves, crouching halves again except with the shotgun.
    uint32_t a = 1, b = 1, c = 1, e = 1;
    // A zero direction leaves only the offset in the result, and equal seeds give equal draws, so
    // the ratios below show the scaling alone.
    glm::vec3 plain = weapon_spread_dir(glm::vec3(0), 1, false, false, &a);
    glm::vec3 aimed_crouched = weapon_spread_dir(glm::vec3(0), 1, true, true, &b);
    EXPECT_FLOAT_EQ(aimed_crouched.y, plain.y / 4.0f);
    glm::vec3 shotgun = weapon_spread_dir(glm::vec3(0), 2, false, false, &c);
    glm::vec3 shotgun_crouched = weapon_spread_dir(glm::vec3(0), 2, false, true, &e);
    EXPECT_FLOAT_EQ(shotgun_crouched.y, shotgun.y);
    uint32_t f = 1;
    EXPECT_EQ(weapon_spread_dir(glm::vec3(0, 1, 0), 3, false, false, &f), glm::vec3(0, 1, 0));
}

TEST(Weapon, RecoilSwingsWithTheMillisecondClock) {
    // Bit 9 set: the kick goes to one side, clear: to the other.
    Recoil right = weapon_recoil(0, 512 + 511, 0.0f, false, false, false);
    Recoil left = weapon_recoil(0, 511, 0.0f, false, false, false);
    // 255.5 is half of 511, the largest value the nine bits below bit 9 can hold, so these two
    // times give the widest swing to either side.
    EXPECT_FLOAT_EQ(right.yaw, 255.5f * 0.0001f);
    EXPECT_FLOAT_EQ(left.yaw, -255.5f * 0.0001f);
    EXPECT_FLOAT_EQ(right.pitch, 0.05f);
    // The first two flags together multiply the kick by four, from 0.05 to 0.2; the third alone
    // halves it.
    EXPECT_FLOAT_EQ(weapon_recoil(0, 0, 0.0f, true, true, false).pitch, 0.2f);
    EXPECT_FLOAT_EQ(weapon_recoil(0, 0, 0.0f, false, false, true).pitch, 0.025f);
    EXPECT_FLOAT_EQ(weapon_recoil(0, 1023, 1.0f, false, false, false).yaw, 0.0f); // straight up
    float yaw = 6.28f, pitch = 0.01f;
    weapon_apply_recoil({0.01f, 0.1f}, &yaw, &pitch);
    // The full turn is taken as 6.283: 6.28 + 0.01 - 6.283 = 0.007. Wrapping by a more exact two
    // pi would give about 0.0068 and miss the tolerance.
    EXPECT_NEAR(yaw, 0.007f, 1e-5f);
    // The kick lowers the pitch, and 0.01 - 0.1 would pass the end of its range, so it is held at
    // 0.005.
    EXPECT_FLOAT_EQ(pitch, 0.005f);
}

TEST(Weapon, ItemCyclingAndAutomaticChanges) {
    const ItemCounters full = {50, 3, 10, 50};
    const ItemCounters none = {0, 0, 0, 0};
    // Items run 0 spade, 1 block, 2 gun, 3 grenade and wrap at both ends. Empty items are skipped,
    // while the spade needs no counter; an unknown held code such as 9 cycles as if from the
    // spade.
    struct Case {
        uint8_t held;
        int direction;
        ItemCounters counters;
        uint8_t want;
    } cases[] = {
        {0, 1, full, 1},         {1, 1, full, 2},         {2, 1, full, 3},  {3, 1, full, 0},
        {0, 1, {0, 0, 5, 0}, 2}, {2, 1, {0, 0, 5, 0}, 0}, {0, 1, none, 0},  {0, -1, full, 3},
        {0, -1, none, 2}, // up from the spade without grenades: the gun, even empty
        {2, -1, full, 1},        {2, -1, none, 0},        {3, -1, full, 2}, {3, -1, {5, 1, 0, 0}, 1},
        {1, -1, full, 0},        {9, 1, full, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tool_cycle_target(c.held, c.direction, c.counters), c.want)
            << int(c.held) << " " << c.direction;
    }
    // An item that has run out gives way to the gun if it has ammo, then to blocks, then to the
    // spade.
    EXPECT_EQ(tool_auto_target(3, {50, 0, 10, 0}), 2);
    EXPECT_EQ(tool_auto_target(3, {50, 0, 0, 0}), 1);
    EXPECT_EQ(tool_auto_target(3, none), 0);
    // An item that still has its count stays in hand.
    EXPECT_EQ(tool_auto_target(2, full), 2);
    EXPECT_EQ(tool_auto_target(200, full), 0);
}

TEST(Weapon, BlockTargetsNeedHeightReachAndAFreeHead) {
    glm::vec3 camera(10.5f, 5.6f, 10.5f);
    EXPECT_TRUE(block_target_allowed(12, 5, 10, camera));
    EXPECT_FALSE(block_target_allowed(10, 5, 10, camera)); // the head cell
    EXPECT_FALSE(block_target_allowed(10, 4, 10, camera)); // the cell below it
    EXPECT_TRUE(block_target_allowed(10, 3, 10, camera));
    EXPECT_FALSE(block_target_allowed(12, 1, 10, glm::vec3(12.5f, 3.0f, 10.5f))); // height 1
    // Here and in the case above the target is two cells under the camera, a distance allowed at
    // height 3, so the height alone refuses it.
    EXPECT_FALSE(block_target_allowed(12, 0, 10, glm::vec3(12.5f, 2.0f, 10.5f)));
    EXPECT_FALSE(block_target_allowed(16, 5, 10, camera)); // 5.5 away
    EXPECT_TRUE(block_target_allowed(14, 5, 10, camera));
}

TEST(Weapon, PaletteColoursAndMoves) {
    EXPECT_EQ(palette_color(3, 0), PALETTE_DEFAULT_COLOR);
    EXPECT_EQ(palette_color(0, 1), 31u);                         // (31, 0, 0)
    EXPECT_EQ(palette_color(4, 1), 255u | 31u << 8 | 31u << 16); // min(255, ..) and 4 * 64 - 225
    EXPECT_EQ(palette_color(7, 6), 223u | 223u << 8 | 255u << 16);
    // Starting at -1 shows that a successful search writes both coordinates.
    int x = -1, y = -1;
    ASSERT_TRUE(palette_find(palette_color(5, 2), &x, &y));
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 2);
    EXPECT_FALSE(palette_find(0x123456, &x, &y));
    EXPECT_EQ(palette_move(palette_color(7, 2), 1, 0), palette_color(0, 2)); // wraps
    EXPECT_EQ(palette_move(palette_color(0, 0), 0, -1), palette_color(0, 7));
    // A colour outside the palette moves as if from the default at column 3, row 0, so one step
    // right lands on column 4.
    EXPECT_EQ(palette_move(0x123456, 1, 0), palette_color(4, 0)); // from the default
    EXPECT_EQ(color_darken_by_damage(0x646464, 100), 0x191919u);  // a quarter left
    EXPECT_EQ(color_darken_by_damage(0x646464, 0), 0x646464u);
}

TEST(Weapon, BlockTallySendsOneDestroyThenOnePerFiveSeconds) {
    // The tally outlives a test, and damage left at these cells would shift every total below.
    hashmap_destroy(block_damage);
    EXPECT_EQ(block_damage_add(5, 10, 5, 50, 1.0f), BLOCK_HIT_CHIPS);
    EXPECT_EQ(block_damage_of(5, 10, 5), 50);
    EXPECT_EQ(block_damage_add(5, 10, 5, 50, 1.1f), BLOCK_HIT_DESTROY);
    // The total is already at the limit, but a destroy was reported at 1.1 s, so this hit only
    // chips.
    EXPECT_EQ(block_damage_add(5, 10, 5, 50, 2.0f), BLOCK_HIT_CHIPS);
    EXPECT_EQ(block_damage_of(5, 10, 5), 100); // capped
    EXPECT_EQ(block_damage_add(5, 10, 5, 50, 6.0f), BLOCK_HIT_CHIPS);
    // The wait counts from the last destroy, not the last hit: 6.0 - 1.1 = 4.9 s is too early, 6.2
    // - 1.1 = 5.1 s is enough.
    EXPECT_EQ(block_damage_add(5, 10, 5, 50, 6.2f), BLOCK_HIT_DESTROY);
    // A block at height 1 is never destroyed by shots.
    EXPECT_EQ(block_damage_add(5, 1, 5, 100, 1.0f), BLOCK_HIT_CHIPS);
    // The spade's dig count: two strikes of 50 break a block.
    EXPECT_EQ(block_damage_add(8, 8, 8, SPADE_BLOCK_DAMAGE, 0.0f), BLOCK_HIT_CHIPS);
    EXPECT_EQ(block_damage_add(8, 8, 8, SPADE_BLOCK_DAMAGE, 0.3f), BLOCK_HIT_DESTROY);
    hashmap_destroy(block_damage);
}
