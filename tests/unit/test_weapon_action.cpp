// The grenade in hand through real input events: a release throws only after
// a pin pull the game accepted, and a grenade that went off in the hand is
// not thrown a second time.
#include "core/config.h"
#include "core/input.h"
#include "core/loop.h"
#include "game/effects.h"
#include "game/effects_draw.h"
#include "game/player.h"
#include "game/weapon.h"
#include "game/weapon_action.h"
#include "lifetimes.h"
#include "map/floating.h"
#include "map/map.h"
#include "net/network.h"
#include "render/camera.h"
#include "render/chunk.h"

#include <gtest/gtest.h>

namespace {

float clock_now = 100.0f;

class GrenadeInHand : public ::testing::Test {
  protected:
    void SetUp() override {
        settings_defaults(settings);
        chunk_init_tables();
        map_init_tables();
        effects_init();
        game_clock = [] { return clock_now; };
        clock_now = 100.0f;
        lifetimes_reset();
        local_player_id = 3;
        Player& p = players[3];
        p.connected = p.alive = 1;
        p.team = TEAM_1;
        p.held_item = TOOL_GRENADE;
        p.eye = p.pos = glm::vec3(100, 20, 100);
        p.orientation = p.orientation_smooth = glm::vec3(1, 0, 0);
        p.item_disabled = 0.0f;
        p.sprint_end = 0.0f;
        network_in_game = true;
        camera.mode = CAMERA_FIRST_PERSON;
    }
    void TearDown() override { network_in_game = false; }
    static void button(InputPress press) {
        InputEvent e = {};
        e.kind = INPUT_MOUSE_BUTTON;
        e.source = INPUT_FROM_MOUSE;
        e.press = press;
        e.button = 0;
        weapons_input(e);
        Player& p = player_local();
        p.input_buttons = press == INPUT_RELEASE ? 0 : BUTTON_PRIMARY;
    }
};

TEST_F(GrenadeInHand, AThrowNeedsAnAcceptedPinPull) {
    button(INPUT_PRESS);
    clock_now += 1.0f;
    button(INPUT_RELEASE);
    ASSERT_EQ(grenades.count, 1u);
    EXPECT_NEAR(grenades.items[0].fuse, 2.0f, 1e-4f) << "cooked for a second";
    EXPECT_EQ(local_grenades, 2);
    // A press too soon after the throw pulls no pin: its release throws nothing.
    clock_now += 0.1f;
    button(INPUT_PRESS);
    clock_now += 0.2f;
    button(INPUT_RELEASE);
    EXPECT_EQ(grenades.count, 1u);
    EXPECT_EQ(local_grenades, 2);
}

TEST_F(GrenadeInHand, AGrenadeThatWentOffInTheHandIsNotThrownAgain) {
    button(INPUT_PRESS);
    for (int i = 0; i < 4 * 60; i++) {
        clock_now += 1 / 60.0f;
        weapons_update(clock_now);
    }
    ASSERT_EQ(grenades.count, 1u) << "it went off in the hand";
    EXPECT_EQ(grenades.items[0].fuse, 0.0f);
    EXPECT_EQ(grenades.items[0].velocity, glm::vec3(0.0f));
    button(INPUT_RELEASE);
    EXPECT_EQ(grenades.count, 1u) << "the release after it throws nothing";
    EXPECT_EQ(local_grenades, 2);
}

} // namespace

namespace {

// A local map opened from the browser: no connection at all. The tools work
// on the player's own counters and effects, and nothing goes out.
class OfflineTools : public ::testing::Test {
  protected:
    void SetUp() override {
        settings_defaults(settings);
        chunk_init_tables();
        map_init_tables();
        effects_init();
        game_clock = [] { return clock_now; };
        clock_now = 100.0f;
        lifetimes_reset();
        network_connected = false;
        network_in_game = false;
        Player& p = player_local();
        p.connected = p.alive = 1; // as the first-person camera leaves it
        p.eye = p.pos = glm::vec3(100, 20, 100);
        p.orientation = p.orientation_smooth = glm::vec3(1, 0, 0);
        camera.mode = CAMERA_FIRST_PERSON;
        camera.pos = glm::vec3(100.5f, 21.5f, 100.5f);
        camera.yaw = 1.5707964f; // looking along +x
        camera.pitch = 1.5707964f;
        // A wall three blocks ahead.
        for (int y = 18; y <= 24; y++) {
            map_set_block(103, y, 100, 0x808080);
        }
    }
    void TearDown() override {
        for (int y = 18; y <= 24; y++) {
            map_set_block(103, y, 100, MAP_REMOVE);
        }
    }
    // Holds the primary button for a second of sub-steps.
    static void hold_primary(uint8_t item) {
        Player& p = player_local();
        p.held_item = item;
        p.item_disabled = p.sprint_end = 0.0f;
        p.input_buttons = BUTTON_PRIMARY;
        for (int i = 0; i < 60; i++) {
            clock_now += 1 / 60.0f;
            weapons_update(clock_now);
        }
        p.input_buttons = 0;
        weapons_update(clock_now);
    }
};

TEST_F(OfflineTools, DigBuildAndShootWorkWithNothingSent) {
    hold_primary(TOOL_SPADE);
    EXPECT_GT(block_damage_of(103, 21, 100), 0) << "the spade strikes the wall";
    hold_primary(TOOL_BLOCK);
    EXPECT_EQ(local_blocks, 48) << "a block every half second";
    local_ammo = 10;
    local_ammo_reserved = 50;
    hold_primary(TOOL_GUN);
    EXPECT_EQ(local_ammo, 8) << "the rifle fires twice a second";
    EXPECT_GT(tracers.count, 0u);
    EXPECT_EQ(network_stats[0].out, 0) << "nothing was sent";
}

// A replay shows the recorded player through his eyes (his spawn set
// network_in_game), but the viewer's buttons act in nobody's game: the
// recorded map and counters stay as the demo has them.
TEST_F(OfflineTools, NothingActsWhileAReplayIsWatched) {
    network_in_game = true;
    network_connection.replaying = true;
    local_ammo = 10;
    local_ammo_reserved = 50;
    int damage = block_damage_of(103, 21, 100); // what an earlier test left
    hold_primary(TOOL_SPADE);
    hold_primary(TOOL_BLOCK);
    hold_primary(TOOL_GUN);
    EXPECT_EQ(block_damage_of(103, 21, 100), damage) << "the spade left the wall alone";
    EXPECT_EQ(local_blocks, 50);
    EXPECT_EQ(local_ammo, 10);
    EXPECT_EQ(tracers.count, 0u);
    network_connection.replaying = false;
    hold_primary(TOOL_GUN);
    EXPECT_EQ(local_ammo, 8) << "the same hold fires once the replay is over";
}

// The outline of the cell a block would go into: the local player's in
// first person, and the followed player's from his own smoothed view while
// the camera rides in his eyes, with 50 blocks taken to be in his hand.
using BlockOutline = OfflineTools;

TEST_F(BlockOutline, ShowsTheTargetOfWhoeverTheCameraLooksOutOf) {
    MapCell cells[MAP_CUBE_LINE_MAX];
    bool affordable = false;
    Player& me = player_local();
    me.held_item = TOOL_BLOCK;
    ASSERT_EQ(block_outline_cells(cells, &affordable), 1);
    EXPECT_EQ(cells[0].x, 102) << "the free cell before the wall";
    EXPECT_EQ(cells[0].y, 21);
    EXPECT_TRUE(affordable);
    me.input_keys = INPUT_SPRINT;
    EXPECT_EQ(block_outline_cells(cells, &affordable), 0) << "not while sprinting";
    me.input_keys = 0;

    // Riding in the eyes of player 5, who looks at the wall from one block
    // further back and one higher; the local camera direction plays no part.
    Player& other = players[5];
    other = {};
    other.connected = other.alive = 1;
    other.team = TEAM_1;
    other.held_item = TOOL_BLOCK;
    other.eye = other.pos = glm::vec3(99.5f, 21.4f, 100.5f);
    other.orientation = glm::vec3(0, 0, 1);        // his last sent view
    other.orientation_smooth = glm::vec3(3, 0, 0); // his model's (unnormalised) view
    camera.mode = CAMERA_FOLLOW;
    camera.follow_id = 5;
    camera.follow_first_person = true;
    camera.pos = glm::vec3(99.5f, 22.5f, 100.5f);
    camera.yaw = 0.0f; // the spectator's own direction: along +z
    local_blocks = 0;
    ASSERT_EQ(block_outline_cells(cells, &affordable), 1);
    EXPECT_EQ(cells[0].x, 102);
    EXPECT_EQ(cells[0].y, 22);
    EXPECT_TRUE(affordable) << "a followed player's count is compared with 50";
    camera.follow_first_person = false;
    EXPECT_EQ(block_outline_cells(cells, &affordable), 0) << "not seen from behind him";
    camera.follow_first_person = true;
    other.held_item = TOOL_GUN;
    EXPECT_EQ(block_outline_cells(cells, &affordable), 0) << "only with the block tool";
}

} // namespace
