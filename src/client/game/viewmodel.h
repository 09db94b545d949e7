// The first-person model: the item in the hands of the player whose eyes the
// camera looks out of (the local player in first person, or a followed player
// ridden in first person), posed by the body pose a little higher than the
// hit boxes so that it sits in front of the camera, and its motions: raised
// after a change and lowered while sprinting or reloading, the guns' kick
// after a shot and their roll while reloading, the grenade drawn back while
// its pin is out, the spade's strike and dig. With "show_player_arms" the
// arms are drawn too. The pose is pure code; the draw is a thin module over
// gfx/model. Main thread only.
#pragma once

#include "game/hitbox.h"
#include "game/player.h"

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

// What moves the item besides the player record.
struct ViewModelMotion {
    float last_shot;    // the gun's last shot, for the kick (0: never)
    bool reloading;     // the gun rolls over while its magazine fills
    float reload_start; // start of the reload (or of the current shell)
    bool pin_pulled;    // the grenade's pin is out: the arm draws back to throw
    bool local_curves;  // the spade follows the local player's strike and dig curves
};

struct ViewModelPose {
    glm::mat4 arms; // the arms' frame (box space -> world)
    glm::mat4 item; // the held item's frame
    int item_model; // MODEL_*, or -1 for nothing in hand
    float h0;       // height of the pose's frames above the eye
};

// How far the motions move the item (blocks and degrees).
constexpr float VIEW_RAISE_SECONDS = 0.5f; // a raised item comes up over this time
constexpr float VIEW_RAISE_DROP = 0.35f;   // how far below the hands it starts
constexpr float VIEW_RAISE_TIP = 40.0f;    // tipped forward by this much
constexpr float VIEW_KICK_SECONDS = 0.3f;  // a kick lasts at most this long (the fire delay when shorter)
constexpr float VIEW_KICK_BACK = 2.0f;     // blocks of push-back per radian of pitch kick
constexpr float VIEW_KICK_TILT = 200.0f;   // degrees of muzzle lift per radian of pitch kick
constexpr float VIEW_RELOAD_ROLL = 35.0f;  // peak roll of a gun being reloaded
constexpr float VIEW_PIN_SECONDS = 0.25f;  // the arm draws back over this time
constexpr float VIEW_PIN_BACK = 0.25f, VIEW_PIN_LIFT = 0.1f, VIEW_PIN_TILT = 30.0f;

// Where each item sits in the arms' frame (x, y up, z forward; -x is the
// right hand) seen from inside the body, by held item (spade, block, gun,
// grenade): further out than on a body seen from outside, so that it shows in
// the lower right of the view instead of filling it; the small block and
// grenade further still, where they look the size of a thing in the hand.
constexpr glm::vec3 VIEW_ITEM_OFFSET[4] = {
    {-0.3f, -0.1f, 0.8f}, {-0.5f, -0.15f, 1.3f}, {-0.3f, -0.1f, 0.8f}, {-0.42f, -0.14f, 1.1f}};
// The spade turns about the hand on its handle, this far behind the
// model's centre, so that its strike and dig stay in view.
constexpr float VIEW_SPADE_GRIP = 0.6f;

// The pose of player p drawn from inside his eyes at time now, with his eye
// height replaced by eye_y (the local player's trailing local_eye_height).
void view_model_pose(const Player& p, float eye_y, const ViewModelMotion& motion, float now,
                     ViewModelPose* out);

// The player whose eyes the camera looks out of and who holds the view model:
// the local player in first person, the followed player in modes 2 and 3 with
// follow_first_person; -1 in every other case or when he is not alive.
int view_model_viewer();

// Whether the next world pass draws the first-person model: the current
// screen's flag, copied by the frame before its world pass.
extern bool view_model_enabled;

// The world pass's draw of the first-person model (also writes the viewer's
// gun_pos and casing_dir, where his casings appear).
void view_model_draw();

struct Module;
extern const Module view_model_module;
