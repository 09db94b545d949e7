// The camera controllers: what each camera mode does once per sub-step (first
// person from the local player's eyes, the free-flying spectator, the follow
// view around another player, the death flight), mouse look, and the choice of
// the followed player. The camera record itself lives in render/camera.h,
// which builds the view from what these controllers leave in it.
#pragma once

#include <glm/vec3.hpp>

constexpr float CAMERA_BOX_HALF = 0.4f;      // the camera's own box in modes 2 to 4
constexpr float CAMERA_FOLLOW_MAX = 5.0f;    // orbit distance in mode 3
constexpr float CAMERA_FOLLOW_SPEED = 8.0f;  // blocks per second the orbit widens
constexpr float CAMERA_DEATH_STOP = 0.05f;   // the death flight ends below this speed
constexpr float CAMERA_YAW_TURN = 6.283f;    // yaw wraps at this value
constexpr float CAMERA_MOUSE_SCALE = 0.002f; // radians per pixel at sensitivity 5

// Runs the controller of camera.mode for one sub-step (dt <= 1/60).
void camera_update(float dt);

// The game screen's cursor callback: absolute cursor positions. Turns the
// camera unless the pointer is released (then it only remembers them).
void camera_mouse_move(double x, double y);
// Forget the last cursor position (the next move only records).
void camera_mouse_reset();
// True while the pointer is free (the exit prompt); the HUD points it at its
// state. Null: never.
extern bool (*camera_pointer_released)();

// The first id from `start` on (stepping by `direction`, +1 or -1, wrapping,
// at most 512 tries) that may be followed: another connected player and,
// while the local player is on a team, on that team. Without one the search ends where it
// started.
int camera_follow_search(int start, int direction);
// Left click: the previous followable id; right click: the next.
void camera_cycle_follow(int direction);
// Middle click in mode 3: the alive team-mate nearest to the camera, other
// than the one followed now.
void camera_follow_nearest();

// The module record: the run and every connection attempt start the camera
// as camera_init leaves it, every map start shows the overview, and the controller of the current mode runs
// each sub-step.
struct Module;
extern const Module camera_module;
