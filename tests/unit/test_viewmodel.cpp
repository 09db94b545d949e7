// The first-person model: where the item sits for a player looking along +x
// (worked out from the pose's rules: the frames start h0 above the eye, the
// arms 0.2 lower, 0.1 crouched; +x forward, +y up, +z is the right hand), its
// motions at chosen times, whose eyes it is drawn from, and when the game
// screen asks for it.
#include "game/hudstate.h"
#include "game/viewmodel.h"
#include "game/weapon.h"
#include "gfx/model.h"
#include "lifetimes.h"
#include "net/link.h"
#include "render/camera.h"
#include "shared/protocol/packets.h"
#include "ui/hud.h"

#include <gtest/gtest.h>

#include <cmath>

#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>

namespace {

// Start times in these tests are given as NOW minus an age, such as 100 - 0.3 = 99.7. That keeps
// them well away from 0, which for last_shot means never fired.
constexpr float NOW = 100.0f;
// It differs from the eye's y of 30 on purpose: a pose built from the wrong height is off by 0.5,
// far beyond the 1e-4 tolerance.
constexpr float EYE_Y = 29.5f; // the trailing eye height, half a block under the body's eye

// Value-initialised, so start times and animation flags begin at zero and a test sets just what
// its motion needs. Both orientations are the same, so a test that turns the player has to change
// the two together.
Player standing(uint8_t item) {
    Player p{};
    p.connected = 1;
    p.alive = 1;
    p.team = TEAM_1;
    p.weapon = WEAPON_RIFLE;
    p.held_item = item;
    p.eye = glm::vec3(10.0f, 30.0f, 20.0f);
    p.pos = p.eye;
    p.orientation = glm::vec3(1, 0, 0);
    p.orientation_smooth = p.orientation;
    return p;
}

// With w = 1 the matrix's translation applies, so this is where the model's own zero point lands
// in the world.
glm::vec3 origin(const glm::mat4& m) {
    return glm::vec3(m * glm::vec4(0, 0, 0, 1));
}
// With w = 0 the translation drops out, and normalising removes any scale in the matrix. The
// model's +z is its pointing direction.
glm::vec3 forward(const glm::mat4& m) {
    return glm::normalize(glm::vec3(m * glm::vec4(0, 0, 1, 0)));
}
// The model's right side is its -x. For a player looking along +x that comes out as world +z.
glm::vec3 right(const glm::mat4& m) {
    return glm::normalize(glm::vec3(m * glm::vec4(-1, 0, 0, 0)));
}

// The trace puts the name of the check in the failure text, since the failing line itself is
// always one of the three below.
void expect_near(glm::vec3 got, glm::vec3 want, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_NEAR(got.x, want.x, 1e-4f);
    EXPECT_NEAR(got.y, want.y, 1e-4f);
    EXPECT_NEAR(got.z, want.z, 1e-4f);
}

// A direction in the vertical plane of +x, tipped up by `degrees`.
glm::vec3 pitched(float degrees) {
    // Ten degrees gives about (0.985, 0.174, 0). Negative degrees tip the direction down, which
    // the raise test uses.
    float r = glm::radians(degrees);
    return glm::vec3(std::cos(r), std::sin(r), 0.0f);
}

// The trailing height is passed apart from the player, so it is the same for crouched and standing
// poses here. Only the unfired check passes another clock.
ViewModelPose pose_of(const Player& p, ViewModelMotion m, float now = NOW) {
    ViewModelPose pose;
    view_model_pose(p, EYE_Y, m, now, &pose);
    return pose;
}

} // namespace

TEST(ViewModel, ThePoseStartsAtTheTrailingEyeHeightRaisedByH0) {
    struct Case {
        bool crouched;
        float h0, arms_drop;
    } cases[] = {{false, 1.1f, 0.2f}, {true, 1.05f, 0.1f}};
    // Standing arms end at 29.5 + 1.1 - 0.2 = 30.4 and crouched ones at 29.5 + 1.05 - 0.1 = 30.45.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.crouched ? "crouched" : "standing");
        Player p = standing(TOOL_GUN);
        p.input_keys = c.crouched ? INPUT_CROUCH : 0;
        ViewModelPose pose = pose_of(p, {});
        EXPECT_FLOAT_EQ(pose.h0, c.h0);
        // The body's own eye (30) plays no part: the trailing height does.
        expect_near(origin(pose.arms), glm::vec3(10.0f, EYE_Y + c.h0 - c.arms_drop, 20.0f), "arms");
        const glm::vec3 o = VIEW_ITEM_OFFSET[TOOL_GUN];
        // The offset is in the model's axes: its z runs forward along world +x, and its x runs
        // along world -z, hence the minus sign.
        expect_near(origin(pose.item), glm::vec3(10.0f + o.z, EYE_Y + c.h0 - c.arms_drop + o.y, 20.0f - o.x),
                    "gun in the right hand");
        expect_near(forward(pose.item), glm::vec3(1, 0, 0), "pointing where the player looks");
        EXPECT_EQ(pose.item_model, MODEL_SEMI);
    }
}

TEST(ViewModel, TheItemFollowsTheViewAndShowsWhatIsHeld) {
    Player p = standing(TOOL_BLOCK);
    // Pitch and heading both differ from the default +x, so a pose that followed just one of them
    // would fail.
    p.orientation = glm::normalize(glm::vec3(0, 1, -1)); // looking up along -z
    p.orientation_smooth = p.orientation;
    ViewModelPose pose = pose_of(p, {});
    expect_near(forward(pose.item), p.orientation, "along the view");
    EXPECT_EQ(pose.item_model, MODEL_BLOCK);
    struct Case {
        uint8_t item, weapon;
        int model;
    } cases[] = {{TOOL_SPADE, 0, MODEL_SPADE},
                 {TOOL_GRENADE, 0, MODEL_GRENADE},
                 {TOOL_GUN, WEAPON_SMG, MODEL_SMG},
                 {TOOL_GUN, WEAPON_SHOTGUN, MODEL_SHOTGUN},
                 {TOOL_GRENADE + 1, 0, -1}};
    // The weapon picks the model only when the gun is held, so the other rows leave it at 0. An
    // item number past the grenade gives -1, meaning no model.
    for (const Case& c : cases) {
        Player q = standing(c.item);
        q.weapon = c.weapon;
        EXPECT_EQ(pose_of(q, {}).item_model, c.model) << "item " << int(c.item);
    }
}

TEST(ViewModel, AShotKicksTheGunBackAndUpForAtMostItsFireDelay) {
    // Push-back 2 blocks and lift 200 degrees per radian of the weapon's
    // pitch kick, fading linearly over min(fire delay, 0.3 s).
    struct Case {
        uint8_t weapon;
        // A rifle kick of 0.05 radians gives 2 * 0.05 = 0.1 blocks and 200 * 0.05 = 10 degrees,
        // half of each at 0.15 s. The shotgun fades over the 0.3 s cap: at 0.225 s a quarter is
        // left, 0.05 blocks and 5 degrees.
        float since, back, lift;
    } cases[] = {
        {WEAPON_RIFLE, 0.0f, 0.1f, 10.0f},     {WEAPON_RIFLE, 0.15f, 0.05f, 5.0f},
        {WEAPON_RIFLE, 0.3f, 0.0f, 0.0f},      {WEAPON_SMG, 0.05f, 0.0125f, 1.25f},
        {WEAPON_SMG, 0.1f, 0.0f, 0.0f},        {WEAPON_SHOTGUN, 0.0f, 0.2f, 20.0f},
        {WEAPON_SHOTGUN, 0.225f, 0.05f, 5.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "weapon " << int(c.weapon) << " at " << c.since << " s");
        Player p = standing(TOOL_GUN);
        p.weapon = c.weapon;
        ViewModelPose rest = pose_of(p, {});
        // Comparing with the rest pose of the same player cancels the hand offset and eye height,
        // leaving just the kick.
        ViewModelPose kicked = pose_of(p, {.last_shot = NOW - c.since});
        expect_near(origin(kicked.item), origin(rest.item) - glm::vec3(c.back, 0, 0), "pushed back");
        expect_near(forward(kicked.item), pitched(c.lift), "muzzle lifted");
    }
    // Never fired: no kick at all, even at the clock's start.
    Player p = standing(TOOL_GUN);
    // The clock reads 0.05 s, inside the rifle's 0.3 s fade. Going by elapsed time alone would
    // lift the muzzle by about 8.3 degrees, so a last_shot of 0 has to be treated as no shot.
    expect_near(forward(pose_of(p, {.last_shot = 0.0f}, 0.05f).item), glm::vec3(1, 0, 0), "unfired");
}

TEST(ViewModel, AReloadingGunRollsOverAndComesBack) {
    struct Case {
        uint8_t weapon;
        // The rifle is rolled furthest at 1.25 s, half way to 2.5 s where it is level again. The
        // shotgun reaches the same 35 degrees after 0.25 s.
        float since, roll; // degrees about the barrel
    } cases[] = {{WEAPON_RIFLE, 1.25f, 35.0f}, {WEAPON_RIFLE, 2.5f, 0.0f}, {WEAPON_SHOTGUN, 0.25f, 35.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "weapon " << int(c.weapon) << " at " << c.since << " s");
        Player p = standing(TOOL_GUN);
        p.weapon = c.weapon;
        ViewModelPose pose = pose_of(p, {.reloading = true, .reload_start = NOW - c.since});
        float r = glm::radians(c.roll);
        // The right hand's side turns about the barrel (+x) towards -y.
        expect_near(right(pose.item), glm::vec3(0, -std::sin(r), std::cos(r)), "rolled");
        expect_near(forward(pose.item), glm::vec3(1, 0, 0), "still along the view");
    }
}

TEST(ViewModel, ARaisedItemComesUpFromBelowOverHalfASecond) {
    Player p = standing(TOOL_BLOCK);
    ViewModelPose rest = pose_of(p, {});
    // Set after the rest pose is taken, so that pose holds no part of the raise.
    p.item_showup_pending = 1;
    struct Case {
        // The share still to go falls linearly, 1 - since / 0.5, and scales the drop and the tip
        // alike.
        float since, share;
    } cases[] = {{0.0f, 1.0f}, {0.25f, 0.5f}, {0.5f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.since << " s after the raise");
        p.item_showup = NOW - c.since;
        ViewModelPose pose = pose_of(p, {});
        expect_near(origin(pose.item), origin(rest.item) - glm::vec3(0, VIEW_RAISE_DROP * c.share, 0),
                    "lowered");
        expect_near(forward(pose.item), pitched(-VIEW_RAISE_TIP * c.share), "tipped forward");
    }
}

TEST(ViewModel, ThePulledPinDrawsTheGrenadeBackToThrow) {
    Player p = standing(TOOL_GRENADE);
    ViewModelPose rest = pose_of(p, {});
    p.primary_start = NOW - 0.125f; // half way back
    ViewModelPose half = pose_of(p, {.pin_pulled = true});
    // These are plain numbers for half the travel, so they need changing by hand along with
    // VIEW_PIN_BACK and VIEW_PIN_LIFT.
    expect_near(origin(half.item), origin(rest.item) + glm::vec3(-0.125f, 0.05f, 0), "half way back");
    // Long after the draw has ended: the grenade must stay at the full distance and not drift on
    // with time.
    p.primary_start = NOW - 2.0f;
    ViewModelPose back = pose_of(p, {.pin_pulled = true});
    expect_near(origin(back.item), origin(rest.item) + glm::vec3(-VIEW_PIN_BACK, VIEW_PIN_LIFT, 0),
                "drawn back");
    expect_near(forward(back.item), pitched(VIEW_PIN_TILT), "tipped back");
    // The pin still in: the trigger alone does not draw it back.
    expect_near(origin(pose_of(p, {.pin_pulled = false}).item), origin(rest.item), "pin in");
}

TEST(ViewModel, TheSpadeSwingsAboutItsGripAtTheStrikeAndDigAngles) {
    // The local curves: strike (1 - frac(5a)) * 90 up; dig up 60 - (1 -
    // frac(2.5a)) * 60 and turned -22.5 a / 0.4 to the left until 0.4 s, held
    // until 0.7 s, then up (1 - frac((a - 0.7) / 0.3)) * 60 and turned
    // 22.5 (a - 0.7) / 0.4 - 22.5.
    struct Case {
        uint8_t kind;
        // The strike at 0.19 s sits just before frac(5a) wraps at 0.2 s, where the angle jumps
        // from near 0 back to 90. The dig rows cover its three phases: rising, held and returning.
        float a, up, turn;
    } cases[] = {{1, 0.1f, 45.0f, 0.0f},
                 {1, 0.19f, 4.5f, 0.0f},
                 {2, 0.2f, 30.0f, -11.25f},
                 {2, 0.5f, 60.0f, -22.5f},
                 {2, 0.85f, 30.0f, -14.0625f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " at " << c.a << " s");
        Player p = standing(TOOL_SPADE);
        p.input_buttons = c.kind == 1 ? BUTTON_PRIMARY : BUTTON_SECONDARY;
        p.action_anim_active = 1;
        p.action_anim_kind = c.kind;
        p.action_anim_start = NOW - c.a;
        ViewModelPose pose = pose_of(p, {.local_curves = true});
        // Up 60 and turn -22.5 give a direction of about (0.462, 0.800, 0.383).
        float up = glm::radians(c.up), turn = glm::radians(c.turn);
        // Tipped up about the right-left axis, then turned about its own up.
        glm::vec3 want(std::cos(up) * std::cos(turn), std::sin(up) * std::cos(turn), -std::sin(turn));
        expect_near(forward(pose.item), want, "the blade's direction");
        const glm::vec3 o = VIEW_ITEM_OFFSET[TOOL_SPADE];
        // The pivot lies VIEW_SPADE_GRIP behind the item's resting origin along the view. With
        // both angles zero the next check gives that resting origin back.
        glm::vec3 grip(10.0f + o.z - VIEW_SPADE_GRIP, EYE_Y + 1.1f - 0.2f + o.y, 20.0f - o.x);
        expect_near(origin(pose.item), grip + VIEW_SPADE_GRIP * want, "turned about the grip");
    }
}

class ViewModelRule : public ::testing::Test {
  protected:
    void SetUp() override {
        // Comes before the assignments, so that nothing it resets can undo them.
        lifetimes_reset();
        local_player_id = 3;
        players[3] = standing(TOOL_GUN);
        // The followed player is on the other team, and its id differs from the local 3, so the
        // returned viewer tells whose eyes were chosen.
        players[7] = standing(TOOL_GUN);
        players[7].team = TEAM_2;
        network_connected = true;
        network_in_game = true;
        camera.mode = CAMERA_FIRST_PERSON;
        camera.follow_id = 7;
    }
    // Puts the shared connection flags back to offline for tests that run later. The players,
    // camera and menu_mode are not restored here.
    void TearDown() override {
        network_connected = false;
        network_in_game = false;
    }
};

TEST_F(ViewModelRule, ItIsDrawnFromTheEyesTheCameraLooksOutOf) {
    struct Case {
        int mode;
        bool follow_first_person;
        // 3 is the local player, 7 the followed one and -1 nobody. The follow flag matters to the
        // spectator and follow cameras, while the death camera gives -1 even with it set.
        int viewer;
    } cases[] = {
        {CAMERA_OVERVIEW, false, -1}, {CAMERA_FIRST_PERSON, false, 3}, {CAMERA_SPECTATOR, false, -1},
        {CAMERA_SPECTATOR, true, 7},  {CAMERA_FOLLOW, false, -1},      {CAMERA_FOLLOW, true, 7},
        {CAMERA_DEATH, true, -1},
    };
    for (const Case& c : cases) {
        camera.mode = c.mode;
        camera.follow_first_person = c.follow_first_person;
        EXPECT_EQ(view_model_viewer(), c.viewer)
            << "mode " << c.mode << " first person " << c.follow_first_person;
    }
    // Nothing in the eyes of the dead or of a spectator.
    camera.mode = CAMERA_FOLLOW;
    camera.follow_first_person = true;
    // The same camera gave 7 in the table, so being dead is what changes the answer.
    players[7].alive = 0;
    EXPECT_EQ(view_model_viewer(), -1);
    camera.mode = CAMERA_FIRST_PERSON;
    players[3].team = TEAM_SPECTATOR;
    EXPECT_EQ(view_model_viewer(), -1);
}

TEST_F(ViewModelRule, TheGameScreenAsksForItOnATeamAndNotBehindAMenuInFirstPerson) {
    struct Case {
        const char* what;
        uint8_t team;
        int menu, mode;
        // shown is the expected answer; riding is copied to camera.follow_first_person.
        bool connected, in_game, shown, riding;
    } cases[] = {
        {"on a team", TEAM_1, MENU_NONE, CAMERA_FIRST_PERSON, true, true, true, false},
        {"second team", TEAM_2, MENU_NONE, CAMERA_FIRST_PERSON, true, true, true, false},
        {"spectator", TEAM_SPECTATOR, MENU_NONE, CAMERA_SPECTATOR, true, true, false, false},
        {"spectator riding in a player's eyes", TEAM_SPECTATOR, MENU_NONE, CAMERA_SPECTATOR, true, true, true,
         true},
        {"team menu in first person", TEAM_1, MENU_TEAM, CAMERA_FIRST_PERSON, true, true, false, false},
        {"weapon menu in first person", TEAM_1, MENU_WEAPON, CAMERA_FIRST_PERSON, true, true, false, false},
        {"team menu while following", TEAM_1, MENU_TEAM, CAMERA_FOLLOW, true, true, true, false},
        {"connected, not yet created", TEAM_1, MENU_NONE, CAMERA_FIRST_PERSON, true, false, false, false},
        {"a local map, offline", TEAM_1, MENU_NONE, CAMERA_FIRST_PERSON, false, false, true, false},
    };
    // All inputs are set again for each row, so no row depends on the one before. Being shown is
    // not the whole decision: the row following with a team menu expects true, yet
    // view_model_viewer gives -1 for that camera without the first-person flag.
    for (const Case& c : cases) {
        players[3].team = c.team;
        menu_mode = c.menu;
        camera.mode = c.mode;
        network_connected = c.connected;
        network_in_game = c.in_game;
        camera.follow_first_person = c.riding;
        EXPECT_EQ(hud_view_model_shown(), c.shown) << c.what;
    }
}
