// The local server's referee without a network: damage by weapon and body
// part, the fire delay and the magazine, block counts and reach, restocks,
// grenades, and both game modes to their end. Players here have no peer, so
// what the server would send goes nowhere; the tests read its state.
#include "server_bots.h"
#include "server_combat.h"
#include "server_link.h"
#include "server_modes.h"
#include "server_relay.h"
#include "server_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

class Referee : public ::testing::Test {
  protected:
    std::unique_ptr<Server> server = std::make_unique<Server>();
    void SetUp() override {
        ASSERT_TRUE(server_map_load(&server->map, "flat"));
        server->start_time = 0;
        server->start_time = server_now(server.get());
        server_modes_init(server.get());
    }
    void TearDown() override { server_map_free(&server->map); }
    // Moves the server's clock forward.
    void wait(double seconds) {
        server->start_time -= seconds;
        server_rules_step(server.get(), server_now(server.get()));
    }
    ServerPlayer& join(int id, uint8_t team, uint8_t weapon, float x, float y) {
        ServerPlayer& p = server->players[id];
        p = {};
        p.stage = STAGE_IN_GAME;
        p.team = team;
        p.weapon = weapon;
        p.tool = TOOL_GUN;
        snprintf(p.name, sizeof p.name, "P%d", id);
        p.position[0] = x;
        p.position[1] = y;
        p.position[2] = 60.0f;
        server_fighter_spawn(server.get(), id);
        return p;
    }
    bool hit(int id, int victim, uint8_t part) { return server_combat_hit(server.get(), id, victim, part); }
};

TEST_F(Referee, DamageByWeaponAndBodyPart) {
    struct Case {
        uint8_t weapon, part;
        int health_left; // 0: killed by one hit
    } cases[] = {
        {WEAPON_RIFLE, HIT_TORSO, 51},   {WEAPON_RIFLE, HIT_HEAD, 0},    {WEAPON_RIFLE, HIT_LEGS, 67},
        {WEAPON_SMG, HIT_TORSO, 71},     {WEAPON_SMG, HIT_HEAD, 25},     {WEAPON_SMG, HIT_ARMS, 82},
        {WEAPON_SHOTGUN, HIT_TORSO, 73}, {WEAPON_SHOTGUN, HIT_HEAD, 63},
    };
    for (const Case& c : cases) {
        join(0, TEAM_1, c.weapon, 100, 100);
        ServerPlayer& v = join(1, TEAM_2, WEAPON_RIFLE, 110, 100);
        ASSERT_TRUE(hit(0, 1, c.part));
        EXPECT_EQ(v.fight.health > 0 ? v.fight.health : 0, c.health_left)
            << int(c.weapon) << " " << int(c.part);
        EXPECT_EQ(v.fight.alive, c.health_left > 0);
    }
    // A headshot kill counts for the killer; the victim comes back later.
    EXPECT_EQ(server->players[0].kills, 0u); // the last case left the victim alive
    join(0, TEAM_1, WEAPON_RIFLE, 100, 100);
    ServerPlayer& v = join(1, TEAM_2, WEAPON_RIFLE, 110, 100);
    ASSERT_TRUE(hit(0, 1, HIT_HEAD));
    EXPECT_EQ(server->players[0].kills, 1u);
    EXPECT_GT(v.respawn_at, server_now(server.get()));
    EXPECT_FALSE(hit(0, 1, HIT_TORSO)) << "the dead are not hit";
    // The spade: within reach only, 80 a strike.
    ServerPlayer& digger = join(2, TEAM_2, WEAPON_RIFLE, 100, 104);
    digger.tool = TOOL_SPADE;
    EXPECT_TRUE(hit(2, 0, HIT_MELEE));
    EXPECT_EQ(server->players[0].fight.health, 20);
    digger.position[1] = 120;
    wait(0.5);
    EXPECT_FALSE(hit(2, 0, HIT_MELEE));
    // Team mates are not hurt.
    join(3, TEAM_1, WEAPON_RIFLE, 101, 100);
    wait(1.0);
    EXPECT_FALSE(hit(3, 0, HIT_HEAD));
    EXPECT_EQ(server->players[0].fight.health, 20);
}

TEST_F(Referee, NoShotFasterThanTheFireDelayAndNoneFromAnEmptyMagazine) {
    join(0, TEAM_1, WEAPON_RIFLE, 100, 100);
    ServerPlayer& v = join(1, TEAM_2, WEAPON_RIFLE, 110, 100);
    EXPECT_TRUE(hit(0, 1, HIT_LEGS));
    EXPECT_FALSE(hit(0, 1, HIT_LEGS)) << "a second hit at once";
    wait(0.3);
    EXPECT_FALSE(hit(0, 1, HIT_LEGS));
    wait(0.2);
    EXPECT_TRUE(hit(0, 1, HIT_LEGS));
    EXPECT_EQ(v.fight.health, 34);
    // The shotgun: eight pellets make one blast, a ninth is another shot.
    join(2, TEAM_1, WEAPON_SHOTGUN, 100, 100);
    int accepted = 0;
    for (int i = 0; i < 9; i++) {
        join(3, TEAM_2, WEAPON_RIFLE, 105, 100);
        accepted += hit(2, 3, HIT_ARMS);
    }
    EXPECT_EQ(accepted, 8);
    // Ten rounds in the rifle's magazine, then nothing until a reload.
    ServerPlayer& shooter = join(4, TEAM_1, WEAPON_RIFLE, 100, 100);
    int shots = 0;
    for (int i = 0; i < 15; i++) {
        join(5, TEAM_2, WEAPON_RIFLE, 110, 100);
        shots += hit(4, 5, HIT_LEGS);
        wait(0.5);
    }
    EXPECT_EQ(shots, 10);
    // The client's lower count wins; the reload takes its time.
    EXPECT_TRUE(server_combat_reload(server.get(), 4, 0, 200));
    EXPECT_EQ(shooter.fight.reserve, 50);
    wait(1.0);
    EXPECT_EQ(shooter.fight.ammo, 0);
    wait(1.5);
    EXPECT_EQ(shooter.fight.ammo, 10);
    EXPECT_EQ(shooter.fight.reserve, 40);
}

// A client that claims to stand next to a victim 312 blocks away: the claim
// goes through the message handler as any position does, is refused, and the
// hit, a block edit and a grenade next to the victim are all judged from
// where the player really is. What movement allows is taken: steps within the
// movement budget, a fall, and the far place walked to at a runner's pace.
TEST_F(Referee, AClaimedFarPositionIsRefusedAndEverythingIsJudgedFromTheLastAcceptedOne) {
    auto claim = [&](int id, float x, float y, float z) {
        uint8_t message[13] = {PACKET_POSITION};
        const float v[3] = {x, y, z};
        memcpy(message + 1, v, sizeof v);
        server_handle_message(server.get(), id, message, sizeof message);
    };
    ServerPlayer& shooter = join(0, TEAM_1, WEAPON_RIFLE, 10, 10);
    join(1, TEAM_2, WEAPON_RIFLE, 322, 10);
    claim(0, 320, 10, 60);
    EXPECT_EQ(shooter.position[0], 10.0f) << "the far claim is refused";
    EXPECT_FALSE(hit(0, 1, HIT_HEAD)) << "out of reach from where the shooter stands";
    EXPECT_TRUE(server->players[1].fight.alive);
    shooter.tool = TOOL_BLOCK;
    EXPECT_FALSE(server_combat_block_edit(server.get(), 0, BLOCK_ACTION_BUILD, 321, 10, 62));
    shooter.tool = TOOL_GRENADE;
    const float at[3] = {321, 10, 59}, still[3] = {0, 0, 0};
    EXPECT_FALSE(server_combat_grenade(server.get(), 0, 3.0f, at, still));

    // A burst of steps, all sent at once: the movement budget (40 blocks)
    // takes four steps of 10 and refuses the fifth; falling costs nothing.
    shooter.position[2] = 20; // high up, for the fall
    int taken = 0;
    for (int i = 1; i <= 5; i++) {
        claim(0, 10.0f + 10 * i, 10, 20);
        taken += shooter.position[0] == 10.0f + 10 * i;
    }
    EXPECT_EQ(taken, 4);
    claim(0, 50, 10, 60);
    EXPECT_EQ(shooter.position[2], 60.0f) << "a fall of 40 blocks";
    claim(0, 50, 10, 45);
    EXPECT_EQ(shooter.position[2], 60.0f) << "15 blocks up at once";
    // Waiting does not store up a jump across the map...
    wait(30);
    claim(0, 320, 10, 60);
    EXPECT_EQ(shooter.position[0], 50.0f);
    // ...but walking there at 20 blocks a second is taken step by step.
    for (float x = 60; x <= 320; x += 10) {
        wait(0.5);
        claim(0, x, 10, 60);
        ASSERT_EQ(shooter.position[0], x);
    }
    shooter.tool = TOOL_GUN;
    EXPECT_TRUE(hit(0, 1, HIT_HEAD)) << "from an accepted position next to the victim";
}

TEST_F(Referee, BlockCountsToolsAndReach) {
    ServerPlayer& p = join(0, TEAM_1, WEAPON_RIFLE, 100.5f, 100.5f);
    EXPECT_FALSE(server_combat_block_edit(server.get(), 0, BLOCK_ACTION_BUILD, 101, 100, 62))
        << "gun in hand";
    p.tool = TOOL_BLOCK;
    EXPECT_FALSE(server_combat_block_edit(server.get(), 0, BLOCK_ACTION_BUILD, 130, 100, 62)) << "too far";
    int built = 0;
    for (int i = 0; i < 60; i++) {
        built += server_combat_block_edit(server.get(), 0, BLOCK_ACTION_BUILD, 101, 100, 62);
        wait(0.5);
    }
    EXPECT_EQ(built, 50);
    p.fight.blocks = 3;
    const int32_t a[3] = {99, 100, 62}, b[3] = {103, 100, 62};
    EXPECT_FALSE(server_combat_block_line(server.get(), 0, a, b, 5));
    p.fight.blocks = 5;
    EXPECT_TRUE(server_combat_block_line(server.get(), 0, a, b, 5));
    EXPECT_EQ(p.fight.blocks, 0);
    // The spade gains a block for each block it breaks, two strikes apart.
    p.tool = TOOL_SPADE;
    EXPECT_TRUE(server_combat_block_edit(server.get(), 0, BLOCK_ACTION_DESTROY, 101, 100, 62));
    EXPECT_FALSE(server_combat_block_edit(server.get(), 0, BLOCK_ACTION_DESTROY, 101, 101, 62));
    EXPECT_EQ(p.fight.blocks, 1);
    // Nobody but the server blows cubes.
    EXPECT_FALSE(server_combat_block_edit(server.get(), 0, BLOCK_ACTION_GRENADE, 101, 100, 62));
}

TEST_F(Referee, RestockAtTheOwnBaseAndGrenadesThatHurt) {
    ServerPlayer& p = join(0, TEAM_1, WEAPON_SMG, 200, 200);
    p.fight.health = 30;
    p.fight.grenades = 0;
    wait(2.0);
    EXPECT_EQ(p.fight.health, 30) << "no restock away from the base";
    memcpy(p.position, server->modes.base[0], sizeof p.position);
    wait(1.1);
    EXPECT_EQ(p.fight.health, 100);
    EXPECT_EQ(p.fight.grenades, 3);
    EXPECT_EQ(p.fight.reserve, 120);

    // A grenade with no fuse at a foe's feet: it hurts him and the ground.
    ServerPlayer& thrower = join(1, TEAM_1, WEAPON_RIFLE, 300, 300);
    ServerPlayer& foe = join(2, TEAM_2, WEAPON_RIFLE, 303, 300);
    vxl_set(&server->map.vxl, 303, 300, 61, 0x808080);
    const float at[3] = {303.5f, 300.5f, 61.5f}, still[3] = {0, 0, 0};
    EXPECT_TRUE(server_combat_grenade(server.get(), 1, 0.0f, at, still));
    EXPECT_EQ(thrower.fight.grenades, 2);
    wait(1 / 30.0);
    EXPECT_LT(foe.fight.health, 100);
    EXPECT_FALSE(server_map_is_solid(&server->map, 303, 300, 61));
    // Hostile values are refused.
    const float nowhere[3] = {NAN, 0, 0}, fast[3] = {0, 50, 0}, far[3] = {10, 10, 10};
    EXPECT_FALSE(server_combat_grenade(server.get(), 1, 1.0f, nowhere, still));
    EXPECT_FALSE(server_combat_grenade(server.get(), 1, 1.0f, at, fast));
    EXPECT_FALSE(server_combat_grenade(server.get(), 1, 1.0f, far, still));
    thrower.fight.grenades = 0;
    EXPECT_FALSE(server_combat_grenade(server.get(), 1, 1.0f, at, still));
}

TEST_F(Referee, IntelTakenCapturedAndTheRoundWon) {
    server->options.mode = GAME_MODE_CTF;
    server->options.capture_limit = 2;
    ServerPlayer& runner = join(0, TEAM_1, WEAPON_RIFLE, 200, 200);
    ServerModes& m = server->modes;
    for (int round = 0; round < 2; round++) {
        memcpy(runner.position, m.intel_home[1], sizeof runner.position);
        wait(0.05);
        ASSERT_EQ(m.carrier[1], 0) << round;
        memcpy(runner.position, m.base[0], sizeof runner.position);
        wait(0.05);
        EXPECT_EQ(m.carrier[1], -1);
    }
    // The second capture reached the limit: the round is over and starts anew.
    EXPECT_EQ(m.score[0], 0);
    EXPECT_EQ(runner.kills, 20u);
    // A carrier who dies drops the intel where he fell.
    memcpy(runner.position, m.intel_home[1], sizeof runner.position);
    wait(0.05);
    runner.position[0] += 30;
    server_combat_kill(server.get(), 0, 0, KILL_FALL);
    EXPECT_EQ(m.carrier[1], -1);
    EXPECT_FLOAT_EQ(m.intel_pos[1][0], m.intel_home[1][0] + 30);
    // Its own team returns it by touching it.
    join(1, TEAM_2, WEAPON_RIFLE, m.intel_pos[1][0], m.intel_pos[1][1]);
    wait(0.05);
    EXPECT_FLOAT_EQ(m.intel_pos[1][0], m.intel_home[1][0]);
}

TEST_F(Referee, TerritoriesFallToTheTeamStandingOnThem) {
    server->options.mode = GAME_MODE_TC;
    ServerModes& m = server->modes;
    ASSERT_EQ(m.territories[0].team, TEAM_1);
    ServerPlayer& raider = join(0, TEAM_2, WEAPON_RIFLE, m.territories[0].pos[0], m.territories[0].pos[1]);
    raider.position[2] = m.territories[0].pos[2];
    for (int i = 0; i < 4 * 60; i++) {
        wait(1 / 60.0);
    }
    EXPECT_EQ(m.territories[0].team, TEAM_1) << "not yet";
    EXPECT_GT(m.territories[0].progress, 0.4f);
    // A defender on the spot holds the bar.
    ServerPlayer& defender = join(1, TEAM_1, WEAPON_RIFLE, m.territories[0].pos[0], m.territories[0].pos[1]);
    float held = m.territories[0].progress;
    wait(1.0);
    EXPECT_FLOAT_EQ(m.territories[0].progress, held);
    defender.fight.alive = false;
    for (int i = 0; i < 5 * 60; i++) {
        wait(1 / 60.0);
    }
    EXPECT_EQ(m.territories[0].team, TEAM_2);
    EXPECT_EQ(server_modes_team_territories(server.get(), TEAM_2), 5);
}

TEST_F(Referee, BotsWaitTheirReactionThenShootAndDigThroughWalls) {
    EXPECT_GT(server_bot_reaction(0), server_bot_reaction(100));
    EXPECT_GT(server_bot_spread(0), server_bot_spread(100));
    server->options.bot_skill = 100;
    ServerPlayer& bot = join(0, TEAM_1, WEAPON_RIFLE, 100, 100);
    server->bots[0].active = true;
    ServerPlayer& foe = join(1, TEAM_2, WEAPON_RIFLE, 110, 100);
    double start = server_now(server.get());
    server_bot_think(server.get(), 0, start);
    EXPECT_EQ(server->bots[0].mind.target, 1);
    EXPECT_GT(bot.orientation[0], 0.99f) << "turned to the foe";
    EXPECT_EQ(foe.fight.health, 100) << "no shot before the reaction time";
    double first_hit = -1;
    for (int i = 1; i < 600 && foe.fight.alive; i++) {
        double now = start + i / 60.0;
        server->start_time = server->start_time - 1 / 60.0;
        server_bot_think(server.get(), 0, now);
        if (first_hit < 0 && foe.fight.health < 100) {
            first_hit = now - start;
        }
    }
    EXPECT_FALSE(foe.fight.alive) << "a sure shot at 10 blocks kills within 10 s";
    EXPECT_GE(first_hit, server_bot_reaction(100) - 0.02);
    // A wall between them hides the foe; a bot stuck at a wall digs into it.
    join(1, TEAM_2, WEAPON_RIFLE, 110, 100);
    for (int z = 50; z < 63; z++) {
        for (int y = 95; y < 106; y++) {
            vxl_set(&server->map.vxl, 105, y, z, 0x808080);
        }
    }
    server->bots[0].mind = {};
    server_bot_think(server.get(), 0, server_now(server.get()));
    EXPECT_EQ(server->bots[0].mind.target, -1);
    bot.position[0] = 104.5f; // against the wall
    bot.position[2] = 60.0f;
    bot.orientation[0] = 1;
    bot.orientation[1] = bot.orientation[2] = 0;
    server->bots[0].stuck_time = 2.0f;
    wait(1.0);
    server_bot_think(server.get(), 0, server_now(server.get()));
    EXPECT_FALSE(server_map_is_solid(&server->map, 105, 100, 60)) << "the wall in front is dug";
    EXPECT_TRUE(server_map_is_solid(&server->map, 105, 100, 61)) << "one block a time";
}

} // namespace
