// Fight and objective messages through the dispatcher: health, kills and the
// kill feed, the death camera, reloads and restocks, intel and territories
// with their texts and the round's end, and hostile values in each.
#include "game/combat.h"
#include "game/effects.h"
#include "game/weapon.h"
#include "net_fixture.h"
#include "render/camera.h"

#include <cmath>
#include <string>

// Each test builds packet structs, sends their raw bytes through the dispatcher and then reads the
// global game state that the handlers changed, along with the chat lines and the log. Sounds are
// not played: a hook appends each file name to this vector, so a test can check the latest entry
// or compare sizes. Steps inside a test build on one another, since players, scores, camera and
// chat carry over from one packet to the next. Setup therefore starts every test from the same
// four players and an empty sound record.
static std::vector<std::string> sounds;

// Player 0 is the local player, so packets about id 0 exercise the local paths. Players 1 and 2
// stand on opposite teams, and player 3 is a spectator, who belongs to neither.
class Combat : public NetWorld {
  protected:
    void SetUp() override {
        NetWorld::SetUp();
        // The vector is static and outlives the fixture, so entries from an earlier test would
        // otherwise satisfy a check on the last sound.
        sounds.clear();
        game_hooks.play_sound = [](const char* file, const glm::vec3*) { sounds.emplace_back(file); };
        effects_init();
        strcpy(game_state.teams[0].name, "Blue");
        strcpy(game_state.teams[1].name, "Green");
        game_state.teams[0].color[2] = 0xC0; // blue
        game_state.teams[1].color[1] = 0xB0; // green
        name(0, "Me", TEAM_1);
        name(1, "Ally", TEAM_1);
        name(2, "Foe", TEAM_2);
        name(3, "Watcher", TEAM_SPECTATOR);
    }
    void TearDown() override {
        // Removes the recording hook, so nothing run after this test still writes to the vector.
        game_hooks = {};
        NetWorld::TearDown();
    }
    static void name(int id, const char* text, uint8_t team) {
        strcpy(players[id].name, text);
        players[id].team = team;
        players[id].connected = players[id].alive = 1;
    }
    template <typename T>
    static Bytes bytes(const T& record) {
        // Copies the struct exactly as it lies in memory, padding and host byte order included. It
        // therefore only gives a valid packet body for plain structs laid out as the dispatcher
        // reads them.
        return Bytes((const uint8_t*)&record, (const uint8_t*)&record + sizeof record);
    }
};

TEST_F(Combat, KillTextsOfEveryType) {
    players[2].weapon = WEAPON_SHOTGUN;
    struct Case {
        uint8_t type;
        const char* text;
    } cases[] = {
        {KILL_WEAPON, "Foe killed Ally (Shotgun)"},
        {KILL_HEADSHOT, "Foe killed Ally (Headshot)"},
        {KILL_MELEE, "Foe killed Ally (Spade)"},
        {KILL_GRENADE, "Foe killed Ally (Grenade)"},
        {KILL_FALL, "Ally fell too far"},
        {KILL_TEAM_CHANGE, "Ally changed teams"},
        {KILL_WEAPON_CHANGE, "Ally changed weapons"},
    };
    for (const Case& c : cases) {
        char text[256];
        // The killer comes before the victim here, while PacketKill lists the victim first. Falls
        // and changes of team or weapon name only the victim.
        ASSERT_TRUE(combat_kill_text(c.type, 2, 1, text, sizeof text));
        EXPECT_STREQ(text, c.text);
    }
    char text[256];
    EXPECT_FALSE(combat_kill_text(7, 2, 1, text, sizeof text));
    // A killer weapon outside the table still names something.
    players[2].weapon = 200;
    ASSERT_TRUE(combat_kill_text(KILL_WEAPON, 2, 1, text, sizeof text));
    EXPECT_STREQ(text, "Foe killed Ally (Unknown)");
}

TEST_F(Combat, KillFeedColoursScoresAndTheDeathCamera) {
    // Someone else's kill: the killer's team colour, the killer scores.
    dispatch(PACKET_KILL, bytes(PacketKill{1, 2, KILL_HEADSHOT, 5}));
    EXPECT_STREQ(chat[1][1].text, "Foe killed Ally (Headshot)");
    // The killer's team colour has only green set, to 0xB0, and green sits in the second byte:
    // 0xB0 << 8 is 0xB000.
    EXPECT_EQ(chat[1][1].color, 0xB000u);
    EXPECT_EQ(players[2].score, 1);
    EXPECT_EQ(players[1].alive, 0);
    // A spectator killer adds no line; an unknown type changes nothing.
    dispatch(PACKET_KILL, bytes(PacketKill{2, 3, KILL_WEAPON, 5}));
    EXPECT_STREQ(chat[1][1].text, "Foe killed Ally (Headshot)");
    // Makes sure player 2 is alive, so that the next packet would visibly clear the flag if its
    // unknown type 9 were applied.
    players[2].alive = 1;
    dispatch(PACKET_KILL, bytes(PacketKill{2, 1, 9, 5}));
    EXPECT_EQ(players[2].alive, 1);

    // The local player killed: red line, countdown, death camera away from
    // the killer at speed 3.
    camera.pos = glm::vec3(10, 20, 10);
    players[2].pos = glm::vec3(10, 20, 14);
    dispatch(PACKET_KILL, bytes(PacketKill{0, 2, KILL_WEAPON, 7}));
    EXPECT_EQ(chat[1][1].color, COLOR_RED);
    EXPECT_EQ(camera.mode, CAMERA_DEATH);
    EXPECT_EQ(respawn_countdown.seconds, 7);
    EXPECT_EQ(respawn_countdown.last_announced, 255);
    // The direction runs from the killer to the camera: (10,20,10) - (10,20,14) is (0,0,-4), which
    // scaled to length 3 gives z = -3.
    EXPECT_NEAR(camera.death_velocity.z, -3.0f, 1e-5f);
    // The second element holds the killer's z, not its height y, which is 20.
    EXPECT_EQ(damage_source[1], 14.0f);
    EXPECT_EQ(sounds.back(), "wav/death.wav");
    // Killed by itself: along the camera position vector.
    dispatch(PACKET_KILL, bytes(PacketKill{0, 0, KILL_FALL, 7}));
    EXPECT_NEAR(glm::length(camera.death_velocity), 3.0f, 1e-5f);
    // With no separate killer there is no direction between two points, so the camera position
    // (10,20,10) itself is scaled to length 3. Its y is twice its x, and scaling keeps that ratio.
    EXPECT_NEAR(camera.death_velocity.y / camera.death_velocity.x, 2.0f, 1e-4f);
    // A killer exactly at the camera: the velocity stays finite.
    players[2].pos = camera.pos;
    dispatch(PACKET_KILL, bytes(PacketKill{0, 2, KILL_WEAPON, 7}));
    // The difference between killer and camera is the zero vector here, and dividing it by its own
    // length would give NaN.
    EXPECT_TRUE(std::isfinite(camera.death_velocity.x) && std::isfinite(camera.death_velocity.y) &&
                std::isfinite(camera.death_velocity.z));
}

TEST_F(Combat, HealthReloadRestockStatsAndWeaponChanges) {
    dispatch(PACKET_HEALTH, bytes(PacketHealth{40, HEALTH_TYPE_WEAPON, 100.0f, 200.0f}));
    EXPECT_EQ(local_health, 40);
    EXPECT_EQ(damage_source[0], 100.0f);
    EXPECT_EQ(sounds.back(), "wav/hitplayer.wav");
    dispatch(PACKET_HEALTH, bytes(PacketHealth{250, 0, NAN, 1.0f}));
    // Health above the maximum is cut to 100. The bad position does not discard the packet: health
    // is still taken, and only the damage source keeps its earlier value.
    EXPECT_EQ(local_health, 100);
    EXPECT_EQ(damage_source[0], 100.0f);
    EXPECT_TRUE(net_log_has("is not a position"));

    players[0].weapon = WEAPON_SMG;
    weapon_local.reloading = true;
    // Starts from few blocks and a running reload, so that the restock has something to change in
    // both.
    local_blocks = 3;
    dispatch(PACKET_RESTOCK, {});
    EXPECT_EQ(local_blocks, 50);
    EXPECT_EQ(local_ammo_reserved, 120);
    EXPECT_FALSE(weapon_local.reloading);

    dispatch(PACKET_RELOAD, bytes(PacketReload{0, 9, 33}));
    EXPECT_EQ(local_ammo, 9);
    EXPECT_EQ(local_ammo_reserved, 33);
    players[2].weapon = WEAPON_RIFLE;
    dispatch(PACKET_RELOAD, bytes(PacketReload{2, 1, 1}));
    // For other players the counts in the packet (1 and 1) are not used; the ammo is set to the
    // rifle's full 10 and 50. Only the local player takes the packet's numbers.
    EXPECT_EQ(players[2].ammo, 10);
    EXPECT_EQ(players[2].ammo_reserved, 50);
    EXPECT_EQ(sounds.back(), "wav/semireload.wav");
    players[2].weapon = 9;
    // Compares the number of sounds, because the last entry is still the rifle's reload and would
    // not show whether another was added.
    size_t before = sounds.size();
    dispatch(PACKET_RELOAD, bytes(PacketReload{2, 1, 1}));
    EXPECT_EQ(sounds.size(), before); // no reload sound for a weapon that does not exist

    dispatch(PACKET_CHANGE_WEAPON, bytes(PacketChangeWeapon{2, WEAPON_SHOTGUN}));
    EXPECT_EQ(players[2].weapon, WEAPON_SHOTGUN);
    dispatch(PACKET_CHANGE_WEAPON, bytes(PacketChangeWeapon{2, 17}));
    EXPECT_EQ(players[2].weapon, WEAPON_SHOTGUN);
    dispatch(PACKET_CHANGE_WEAPON, bytes(PacketChangeWeapon{0, WEAPON_RIFLE}));
    EXPECT_TRUE(net_log_has("Unexpected ChangeWeaponPacket"));

    dispatch(PACKET_PLAYER_STATS, bytes(PacketPlayerStats{0, 0, 77, 200, 2, 5, 6, 1234}));
    EXPECT_EQ(local_health, 77);
    EXPECT_EQ(local_blocks, 50);
    EXPECT_EQ(players[0].score, 1234);
    // Sub-type 1 with every value set to 1: if the fields were read, health would drop from 77 to
    // 1.
    dispatch(PACKET_PLAYER_STATS, bytes(PacketPlayerStats{1, 0, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(local_health, 77); // other sub-types are not read
}

TEST_F(Combat, IntelTakenDroppedCapturedAndTheWin) {
    game_state.mode = GAME_MODE_CTF;
    dispatch(PACKET_INTEL_TAKEN, bytes(PacketIntelTaken{2}));
    EXPECT_EQ(game_state.data.ctf.intels, 1);
    // The packet names only the player. The intel follows from the team: a Green player takes
    // Blue's.
    EXPECT_EQ(game_state.data.ctf.team_1_intel.carrier, 2);
    EXPECT_STREQ(chat[0][1].text, "Foe has the Blue Intel");
    dispatch(PACKET_INTEL_DROPPED, bytes(PacketIntelDropped{2, 100, 200, 50}));
    EXPECT_EQ(game_state.data.ctf.intels, 0);
    EXPECT_STREQ(chat[0][1].text, "Foe has dropped the Blue Intel");
    float x;
    // Copying the bytes works whatever the field's alignment, whereas EXPECT_EQ would bind a
    // reference to it.
    memcpy(&x, &game_state.data.ctf.team_1_intel.position[0], sizeof x);
    EXPECT_EQ(x, 100.0f);
    dispatch(PACKET_INTEL_DROPPED, bytes(PacketIntelDropped{2, NAN, 200, 50}));
    EXPECT_TRUE(net_log_has("PacketIntelDropped: position"));

    dispatch(PACKET_INTEL_CAPTURED, bytes(PacketIntelCaptured{1, 0}));
    EXPECT_EQ(game_state.data.ctf.team_1_score, 1);
    // A capture is worth 10 points to the player but one to the team.
    EXPECT_EQ(players[1].score, 10);
    EXPECT_STREQ(chat[0][1].text, "Ally has captured the Green Intel");
    EXPECT_EQ(sounds.back(), "wav/pickup.wav");
    dispatch(PACKET_INTEL_CAPTURED, bytes(PacketIntelCaptured{1, 1}));
    EXPECT_STREQ(big_notice.text, "Blue Team Wins!");
    EXPECT_TRUE(big_notice_visible());
    // The winning capture resets the score for the next round, so it reads 0 and not 2.
    EXPECT_EQ(game_state.data.ctf.team_1_score, 0);
    EXPECT_EQ(sounds.back(), "wav/horn.wav");
    // A spectator changes nothing; neither does the other mode.
    dispatch(PACKET_INTEL_TAKEN, bytes(PacketIntelTaken{3}));
    EXPECT_EQ(game_state.data.ctf.intels, 0);
    game_state.mode = GAME_MODE_TC;
    dispatch(PACKET_INTEL_TAKEN, bytes(PacketIntelTaken{2}));
    EXPECT_EQ(game_state.data.ctf.intels, 0);

    game_state.mode = GAME_MODE_CTF;
    dispatch(PACKET_OBJECT_POSITION, bytes(PacketObjectPosition{CTF_TEAM_2_BASE, 0, 480, 256, 40}));
    memcpy(&x, &game_state.data.ctf.team_2_base[0], sizeof x);
    EXPECT_EQ(x, 480.0f);
    dispatch(PACKET_OBJECT_POSITION, bytes(PacketObjectPosition{9, 0, 1, 1, 1}));
    EXPECT_TRUE(net_log_has("no object 9"));
}

TEST_F(Combat, TerritoriesProgressCaptureAndWin) {
    game_state.mode = GAME_MODE_TC;
    // Valid territory indices are 0 to 2, which makes 3 the first one refused below.
    game_state.data.tc.territory_count = 3;
    game_state.data.tc.territories[1].x = 130;
    game_state.data.tc.territories[1].y = 200;
    char label[3];
    combat_grid_label(130, 200, label);
    // x picks the letter and y the digit, counted from 1. This fits cells of 64 units: 130 / 64 is
    // 2, the letter C, and 200 / 64 is 3, the digit 4.
    EXPECT_STREQ(label, "C4");
    combat_grid_label(-5, 1e9f, label);
    EXPECT_STREQ(label, "A8");
    // Coordinates far past an int's range stay on the grid (found by fuzzing).
    combat_grid_label(1e30f, -4e31f, label);
    EXPECT_STREQ(label, "H1");
    combat_grid_label(NAN, INFINITY, label);
    // Non-finite values fall back to the first cell, so infinity gives 1, while a huge finite y
    // such as 1e9 gives 8.
    EXPECT_STREQ(label, "A1");

    dispatch(PACKET_CAPTURE_PROGRESS, bytes(PacketCaptureProgress{1, 1, -3, 1.7f}));
    EXPECT_EQ(game_state.progress.territory, 1);
    // Progress is limited to the range 0 to 1, so 1.7 becomes 1, while the rate keeps its sign.
    // NaN below reads as 0.
    EXPECT_EQ(game_state.progress.value, 1.0f);
    EXPECT_EQ(game_state.progress.rate, -3.0f);
    dispatch(PACKET_CAPTURE_PROGRESS, bytes(PacketCaptureProgress{1, 1, 2, NAN}));
    EXPECT_EQ(game_state.progress.value, 0.0f);
    dispatch(PACKET_CAPTURE_PROGRESS, bytes(PacketCaptureProgress{3, 1, 2, 0.5f}));
    EXPECT_TRUE(net_log_has("PacketCaptureProgress: territory 3 of 3"));

    dispatch(PACKET_TERRITORY_CAPTURED, bytes(PacketTerritoryCaptured{1, 0, TEAM_2}));
    EXPECT_EQ(game_state.data.tc.territories[1].team, TEAM_2);
    EXPECT_STREQ(chat[0][1].text, "Green have captured C4");
    dispatch(PACKET_TERRITORY_CAPTURED, bytes(PacketTerritoryCaptured{1, 1, TEAM_1}));
    EXPECT_STREQ(big_notice.text, "Blue Team Wins!");
    dispatch(PACKET_TERRITORY_CAPTURED, bytes(PacketTerritoryCaptured{2, 0, 77}));
    // The unknown team is stored as sent; only the chat line is left out.
    EXPECT_EQ(game_state.data.tc.territories[2].team, 77);
    EXPECT_STREQ(chat[0][1].text, "Blue have captured C4"); // no line for a team that does not exist
    dispatch(PACKET_TERRITORY_CAPTURED, bytes(PacketTerritoryCaptured{200, 0, TEAM_1}));
    EXPECT_TRUE(net_log_has("PacketTerritoryCaptured: territory 200 of 3"));

    dispatch(PACKET_OBJECT_POSITION, bytes(PacketObjectPosition{2, TEAM_1, 300, 100, 30}));
    // In this mode the object id is a territory index, and the packet sets the owner as well as
    // the position.
    EXPECT_EQ(game_state.data.tc.territories[2].x, 300.0f);
    EXPECT_EQ(game_state.data.tc.territories[2].team, TEAM_1);
    dispatch(PACKET_OBJECT_POSITION, bytes(PacketObjectPosition{2, TEAM_1, INFINITY, 100, 30}));
    EXPECT_EQ(game_state.data.tc.territories[2].x, 300.0f);
}

TEST_F(Combat, GrenadesOfOthersFlyWithTheirTeam) {
    dispatch(PACKET_GRENADE, bytes(PacketGrenade{2, 2.5f, 100, 100, 30, 0.5f, 0, 0}));
    ASSERT_EQ(grenades.count, 1u);
    // The packet carries no team; it comes from the player who threw the grenade.
    EXPECT_EQ(grenades.items[0].team, TEAM_2);
    EXPECT_EQ(grenades.items[0].velocity.x, 0.5f);
    dispatch(PACKET_GRENADE, bytes(PacketGrenade{2, 2.5f, NAN, 100, 30, 0, 0, 0}));
    EXPECT_EQ(grenades.count, 1u);
    EXPECT_TRUE(net_log_has("grenade of player 2 at (nan"));
}
