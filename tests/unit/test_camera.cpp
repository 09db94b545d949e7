// Camera controllers over the real map layer: mouse look (sensitivity, aiming,
// inversion, pitch clamp, yaw wrap), the spectator stopping at the map edge
// on one axis only, the follow search, the follow distance before a wall, and
// the death flight handing over to the follow camera.
#include "core/config.h"
#include "game/cameractl.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "lifetimes.h"
#include "map/floating.h"
#include "map/map.h"
#include "render/camera.h"
#include "shared/protocol/packets.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class CameraControl : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { map_init_tables(); }
    void SetUp() override {
        settings_defaults(settings);
        map_replace(nullptr, 0); // the flat floor
        lifetimes_reset();
        camera_mouse_reset();
        camera_pointer_released = nullptr;
        player_input_blocked = nullptr;
        game_clock = [] { return 0.0f; };
    }
};

TEST_F(CameraControl, MouseLookScalesClampsWrapsAndInverts) {
    camera.mode = CAMERA_FIRST_PERSON;
    camera.yaw = 1.0f;
    camera.pitch = 1.5f;
    camera_mouse_move(100, 100); // the first position is only recorded
    EXPECT_FLOAT_EQ(camera.yaw, 1.0f);
    camera_mouse_move(110, 105); // sensitivity 5: 0.002 rad per pixel
    EXPECT_NEAR(camera.yaw, 1.0f - 0.02f, 1e-6);
    EXPECT_NEAR(camera.pitch, 1.5f + 0.01f, 1e-6);

    Player& p = player_local();
    p.held_item = TOOL_GUN;
    p.input_buttons = BUTTON_SECONDARY; // aiming halves the turn
    camera_mouse_move(120, 105);
    EXPECT_NEAR(camera.yaw, 1.0f - 0.02f - 0.01f, 1e-6);
    p.input_buttons = 0;

    settings.inverty = 1;
    camera_mouse_move(120, 115);
    EXPECT_NEAR(camera.pitch, 1.51f - 0.02f, 1e-5);
    settings.inverty = 0;

    camera_mouse_move(120, 100000); // far down: held just short of the pole
    EXPECT_FLOAT_EQ(camera.pitch, CAMERA_PITCH_MAX);
    camera_mouse_move(120, -100000);
    EXPECT_FLOAT_EQ(camera.pitch, CAMERA_PITCH_MIN);

    camera.yaw = 0.01f;
    camera_mouse_move(130, -100000); // 0.02 to the right: wraps below 0
    EXPECT_NEAR(camera.yaw, 6.283f - 0.01f, 1e-5);
    camera.yaw = 6.28f;
    camera_mouse_move(125, -100000); // 0.01 to the left: wraps above 6.283
    EXPECT_NEAR(camera.yaw, 6.29f - 6.283f, 1e-5);

    // While the pointer is free the view stays.
    camera_pointer_released = [] { return true; };
    float yaw = camera.yaw;
    camera_mouse_move(500, 500);
    EXPECT_EQ(camera.yaw, yaw);
}

TEST_F(CameraControl, SpectatorStopsAtTheMapEdgeOnThatAxisOnly) {
    camera.mode = CAMERA_SPECTATOR;
    camera.pos = glm::vec3(0.2f, 40.0f, 100.0f);
    camera.fly_velocity = glm::vec3(-1.5f, 0.0f, 1.5f); // above one block per step: no easing
    camera_update(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(camera.pos.x, 0.2f);
    EXPECT_FLOAT_EQ(camera.pos.z, 101.5f);
    EXPECT_EQ(camera.fly_velocity.x, 0.0f);
}

TEST_F(CameraControl, FollowSearchKeepsToTheTeamAndWrapsWhenAlone) {
    Player& local = player_local();
    local.connected = 1;
    local.team = TEAM_1;
    players[5].connected = 1;
    players[5].team = TEAM_2;
    EXPECT_EQ(camera_follow_search(1, 1), 1); // nobody else on the team: ends where it began
    players[9].connected = 1;
    players[9].team = TEAM_1;
    EXPECT_EQ(camera_follow_search(1, 1), 9);
    EXPECT_EQ(camera_follow_search(8, -1), 9); // backwards, round past 0 and 255
    players[200].connected = 1;
    players[200].team = TEAM_1;
    camera.follow_id = 9;
    camera_cycle_follow(1);
    EXPECT_EQ(camera.follow_id, 200);
    camera_cycle_follow(1);
    EXPECT_EQ(camera.follow_id, 9); // wrapped round past 255
    local.team = TEAM_SPECTATOR;
    EXPECT_EQ(camera_follow_search(1, 1), 5); // a spectator follows anyone
}

TEST_F(CameraControl, FollowCameraStopsShortOfAWallBehindThePlayer) {
    // A wall two blocks behind the followed player (the camera looks along
    // +x, so "behind" is -x).
    for (int y = 1; y < 20; y++) {
        for (int z = 90; z < 110; z++) {
            map_set_block(98, y, z, 0x808080);
        }
    }
    players[3].connected = players[3].alive = 1;
    players[3].team = TEAM_SPECTATOR;
    players[3].pos = glm::vec3(100.5f, 5.0f, 100.5f);
    local_player_id = 3;
    camera.mode = CAMERA_FOLLOW;
    camera.follow_id = 3;
    camera.pitch = static_cast<float>(M_PI) / 2;
    camera.yaw = static_cast<float>(M_PI) / 2; // direction (1, 0, 0)
    for (int i = 0; i < 120; i++) {
        camera_update(1.0f / 60.0f);
    }
    // The back box (half-size 0.4) first touches the wall's face at x = 99
    // when its centre is 1.1 behind: r = 1.15, limit r - 0.1.
    EXPECT_NEAR(camera.follow_distance, 1.05f, 0.051f);
    EXPECT_GT(camera.pos.x, 99.4f);
    EXPECT_LT(camera.pos.x, 100.5f);
}

TEST_F(CameraControl, DeathFlightBouncesToRestAndHandsOverToFollow) {
    Player& local = player_local();
    local.connected = 1;
    local.team = TEAM_1;
    local.orientation = glm::vec3(1, 0, 0);
    camera.mode = CAMERA_DEATH;
    camera.pos = glm::vec3(100.5f, 6.0f, 100.5f);
    camera.death_velocity = glm::vec3(3.0f, 0.0f, 0.0f);
    int steps = 0;
    while (camera.mode == CAMERA_DEATH && steps < 60 * 30) {
        camera_update(1.0f / 60.0f);
        steps++;
        ASSERT_GT(camera.pos.y, 1.0f + 0.39f); // never into the floor (one cell, its top at y = 1)
    }
    EXPECT_EQ(camera.mode, CAMERA_FOLLOW);
    EXPECT_GT(camera.pos.x, 100.5f); // flew on along its push first
    EXPECT_LT(steps, 60 * 10);
}

} // namespace
