// State by lifetime through the program's own module table: one map start
// clears the round and keeps the connection; one connection start clears the
// connection. The state is set in several owners at once, so that an owner
// whose record is missing from the table, or whose hook resets the wrong
// group, fails here.
#include "app/modules.h"
#include "core/modules.h"
#include "game/combat.h"
#include "game/effects.h"
#include "game/gamestate.h"
#include "game/hudstate.h"
#include "game/player.h"
#include "game/sync.h"
#include "game/weapon.h"
#include "net/maptransfer.h"
#include "net/network.h"
#include "render/camera.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

float clock_now = 50.0f;

class Lifetimes : public ::testing::Test {
  protected:
    void SetUp() override {
        game_clock = [] { return clock_now; };
        effects_init();
        modules_use(client_module_table());
        modules_connection_start();
        modules_map_start();
        play_a_round();
    }
    void TearDown() override { modules_clear(); }

    // A connection with a round under way.
    static void play_a_round() {
        strcpy(game_state.teams[0].name, "Blue");
        game_state.mode = GAME_MODE_CTF;
        chat_add(0, COLOR_WHITE, "Digger (Green): hello");
        chat_add(1, COLOR_WHITE, "Digger killed Miner");
        big_notice_set("No response", COLOR_RED, 100.0f);
        local_player_id = 5;
        Player& p = players[5];
        strcpy(p.name, "Digger");
        p.team = TEAM_2;
        p.connected = p.alive = 1;
        p.score = 7;
        p.held_item = TOOL_SPADE;
        local_health = 20;
        network_in_game = true;
        network_stats[3].in = 99;
        strcpy(network_disconnect_reason, "Banned");
        network_disconnect_code = DISCONNECT_BANNED;
        map_transfer_active = true; // the next map is on its way
        sync_last_sent.held_item = TOOL_SPADE;
        weapon_local.reloading = true;
        camera.mode = CAMERA_FIRST_PERSON;
        camera.follow_id = 9;
        particle_blood(glm::vec3(10, 10, 10));
        respawn_countdown = {clock_now, 5, 3};
        damage_time = clock_now;
        menu_mode = MENU_WEAPON;
        menu_team = TEAM_2;
    }
};

TEST_F(Lifetimes, MapStartClearsTheRoundAndKeepsTheConnection) {
    ASSERT_GT(particles.count, 0u);
    modules_map_start();

    // The round is over.
    EXPECT_FALSE(players[5].connected || players[5].alive);
    EXPECT_EQ(players[5].score, 0);
    EXPECT_EQ(players[5].held_item, TOOL_GUN);
    EXPECT_FALSE(network_in_game);
    EXPECT_EQ(camera.mode, CAMERA_OVERVIEW);
    EXPECT_EQ(particles.count, 0u);
    EXPECT_EQ(respawn_countdown_left(clock_now), 0);
    EXPECT_EQ(damage_time, 0.0f);
    EXPECT_EQ(menu_mode, MENU_NONE);

    // The connection goes on: names, teams, messages, statistics, what was sent.
    EXPECT_STREQ(players[5].name, "Digger");
    EXPECT_EQ(players[5].team, TEAM_2);
    EXPECT_EQ(local_player_id, 5);
    EXPECT_STREQ(game_state.teams[0].name, "Blue");
    EXPECT_STREQ(chat[0][1].text, "Digger (Green): hello");
    EXPECT_STREQ(chat[1][1].text, "Digger killed Miner");
    EXPECT_EQ(network_stats[3].in, 99);
    EXPECT_STREQ(network_disconnect_reason, "Banned");
    EXPECT_EQ(network_disconnect_code, DISCONNECT_BANNED);
    EXPECT_EQ(sync_last_sent.held_item, TOOL_SPADE);
    EXPECT_TRUE(weapon_local.reloading);
    EXPECT_EQ(camera.follow_id, 9);
    EXPECT_EQ(menu_team, TEAM_2);
    // PacketMapStart opens the transfer before the round starts: no map-start
    // hook may drop it.
    EXPECT_TRUE(map_transfer_active);
}

TEST_F(Lifetimes, ConnectionStartClearsTheConnection) {
    modules_connection_start();

    EXPECT_STREQ(players[5].name, "");
    EXPECT_EQ(players[5].team, 0);
    EXPECT_EQ(players[5].held_item, TOOL_GUN) << "records start as players_reset leaves them";
    EXPECT_EQ(local_player_id, 0);
    EXPECT_EQ(local_health, 100);
    EXPECT_STREQ(game_state.teams[0].name, "");
    EXPECT_EQ(game_state.mode, 0);
    EXPECT_STREQ(chat[0][1].text, "");
    EXPECT_STREQ(chat[1][1].text, "");
    EXPECT_FALSE(network_in_game);
    EXPECT_EQ(network_stats[3].in, 0);
    EXPECT_STREQ(network_disconnect_reason, "");
    EXPECT_EQ(network_disconnect_code, 0u);
    EXPECT_EQ(sync_last_sent.held_item, 255) << "the first tool always goes out";
    EXPECT_FALSE(weapon_local.reloading);
    EXPECT_FALSE(map_transfer_active);
    EXPECT_EQ(camera.follow_id, 0);
    EXPECT_EQ(menu_team, 0);
    // Kept on purpose: the notice may say why the last attempt failed (the
    // browser shows it while the next version is tried).
    EXPECT_TRUE(big_notice_visible());
    EXPECT_STREQ(big_notice.text, "No response");
}

} // namespace
