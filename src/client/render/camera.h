// The camera state: where the world is seen from. This module builds the view
// matrix for the modes that need no player (overview and spectator); the
// player-bound modes join once players exist.
#pragma once

#include <glm/vec3.hpp>

enum CameraMode {
    CAMERA_OVERVIEW = 0,
    CAMERA_FIRST_PERSON = 1,
    CAMERA_SPECTATOR = 2,
    CAMERA_FOLLOW = 3,
    CAMERA_DEATH = 4,
};

constexpr float CAMERA_PITCH_MIN = 0.005f;
constexpr float CAMERA_PITCH_MAX = 3.14f;

// A default-made camera is the start: a spectator above the middle of the map.
struct Camera {
    int mode = CAMERA_SPECTATOR;
    float pitch = 1.79f; // polar angle from straight up, radians, in [0.005, 3.14]
    float yaw = 2.04f;   // heading, radians, in [0, 6.283)
    glm::vec3 pos = glm::vec3(256.0f, 60.0f, 256.0f);
    glm::vec3 velocity = glm::vec3(0.0f);       // reported to the sound listener
    glm::vec3 fly_velocity = glm::vec3(0.0f);   // spectator displacement per sub-step
    glm::vec3 death_velocity = glm::vec3(0.0f); // blocks per 1/32 s
    int follow_id = 0;
    float follow_distance = 0.0f;
    bool follow_first_person = false;
    // Set by the controller each sub-step: where the view looks (a direction,
    // zero for the camera direction) and whether the viewed player aims down
    // the sights (the narrow field of view).
    glm::vec3 look = glm::vec3(0.0f);
    bool aiming = false;
};

constexpr float CAMERA_AIM_FOV = 0.8228485f; // radians

extern Camera camera;

// Puts the camera back to its start: spectator at (256, 60, 256), pitch 1.79,
// yaw 2.04, everything else zero.
void camera_init();
// (sin yaw sin pitch, cos pitch, cos yaw sin pitch)
glm::vec3 camera_direction();
// The overview's fixed place, applied every sub-step in mode 0.
void camera_update_overview();
// The vertical field of view in radians: the setting camera_fov, or the
// narrow aiming angle while the viewed player aims.
float camera_projection_fov();
// Builds matrix_view for the current mode: the overview looks straight down,
// the other modes look from pos along `look` (the camera direction when it is
// zero), up (0, 1, 0).
void camera_apply();
