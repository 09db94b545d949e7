/*
 * Turns the shared camera state into a field of view and a view matrix. camera_apply multiplies
 * onto what matrix_view already holds, so that must be set beforehand. In overview mode it uses
 * the position camera_update_overview stores.
 */
#include "render/camera.h"

#include "core/config.h"
#include "gfx/matrix.h"

#include <glm/ext/matrix_transform.hpp>

#include <cmath>

Camera camera;

void camera_init() {
    camera = {};
}

glm::vec3 camera_direction() {
    // Pitch pi/2 with yaw 0 gives (0, 0, 1), level along +z.
    return {std::sin(camera.yaw) * std::sin(camera.pitch), std::cos(camera.pitch),
            std::cos(camera.yaw) * std::sin(camera.pitch)};
}

void camera_update_overview() {
    camera.pos = glm::vec3(256.0f, 79.0f, 256.0f);
    camera.velocity = glm::vec3(0.0f);
}

float camera_projection_fov() {
    if (camera.aiming) {
        return CAMERA_AIM_FOV;
    }
    return settings.camera_fov * static_cast<float>(M_PI) / 180.0f;
}

void camera_apply() {
    if (camera.mode == CAMERA_OVERVIEW) {
        // The quarter turn about x brings world down onto the view's forward axis, -z.
        matrix_view = glm::rotate(matrix_view, static_cast<float>(M_PI) / 2.0f, glm::vec3(1, 0, 0));
        matrix_view = glm::translate(matrix_view, -camera.pos);
        return;
    }
    glm::vec3 look = camera.look;
    if (look.x == 0.0f && look.y == 0.0f && look.z == 0.0f) {
        look = camera_direction();
    }
    matrix_view = matrix_view * glm::lookAt(camera.pos, camera.pos + look, glm::vec3(0, 1, 0));
}
