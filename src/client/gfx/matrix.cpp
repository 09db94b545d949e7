/*
 * Builds the matrices of a pass on the CPU as shared globals, which reach GL only through
 * matrix_upload and matrix_load_projection. matrix_begin_2d calls both itself, while the
 * perspective and item setups leave loading to the caller. frustum_update turns the current
 * matrices into stored planes that the sphere and box tests read, so it must run again after a
 * matrix changes.
 */
#include "gfx/matrix.h"

#include "shared/log.h"

#include <GL/glew.h>
#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cmath>

glm::mat4 matrix_projection(1.0f);
glm::mat4 matrix_view(1.0f);
glm::mat4 matrix_model(1.0f);
glm::mat4 matrix_stack[MATRIX_STACK_SIZE];
int matrix_stack_depth = 0;
float frustum_planes[6][4];

void matrix_push() {
    if (matrix_stack_depth >= MATRIX_STACK_SIZE) {
        log_fatal("Matrix stack overflow!");
        return;
    }
    // The depth is the index of the next free slot: the eighth push fills slot 7.
    matrix_stack[matrix_stack_depth++] = matrix_model;
}

void matrix_pop() {
    if (matrix_stack_depth <= 0) {
        log_fatal("Matrix stack underflow!");
        return;
    }
    matrix_model = matrix_stack[--matrix_stack_depth];
}

void matrix_upload() {
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(glm::value_ptr(matrix_view));
    // GL multiplies on the right, giving view x model, so a vertex goes through the model matrix
    // first.
    glMultMatrixf(glm::value_ptr(matrix_model));
}

void matrix_load_projection() {
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(glm::value_ptr(matrix_projection));
}

void matrix_perspective(float fov, float aspect, float far_plane) {
    matrix_projection = glm::perspective(fov, aspect, MATRIX_NEAR, far_plane);
}

void matrix_begin_2d(int width, int height) {
    matrix_projection =
        glm::ortho(0.0f, static_cast<float>(width), 0.0f, static_cast<float>(height), -1.0f, 1.0f);
    matrix_load_projection();
    matrix_view = glm::mat4(1.0f);
    matrix_model = glm::mat4(1.0f);
    matrix_upload();
}

void matrix_item_projection(float aspect) {
    matrix_projection = glm::perspective(1.2217305f, aspect, MATRIX_NEAR, 128.0f);
    matrix_view = glm::mat4(1.0f);
}

void matrix_point_at(float dx, float dy, float dz) {
    float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    // A zero vector skips the division; its yaw and pitch are then zero and the model keeps its
    // orientation. Otherwise unit length keeps dy within asin's range.
    if (length > 0.0f) {
        dx /= length;
        dy /= length;
        dz /= length;
    }
    // The angles pass through single-precision degrees and back.
    float yaw_degrees = -std::atan2(dz, dx) * 180.0f / static_cast<float>(M_PI);
    // Yaw comes first, then pitch about the turned z axis. Direction (0, 0, 1) gives a yaw of -90
    // degrees, which carries +x onto +z.
    matrix_model = glm::rotate(matrix_model, glm::radians(yaw_degrees), glm::vec3(0, 1, 0));
    if (dy != 0.0f) {
        float pitch_degrees = std::asin(dy) * 180.0f / static_cast<float>(M_PI);
        matrix_model = glm::rotate(matrix_model, glm::radians(pitch_degrees), glm::vec3(0, 0, 1));
    }
}

void frustum_update() {
    glm::mat4 m = matrix_projection * matrix_view * matrix_model;
    // Rows of the column-major matrix: row i = (m[0][i], m[1][i], m[2][i], m[3][i]).
    auto row = [&](int i) { return glm::vec4(m[0][i], m[1][i], m[2][i], m[3][i]); };
    glm::vec4 r1 = row(0), r2 = row(1), r3 = row(2), r4 = row(3);
    // In order: right, left, bottom, top, near, far, from the clip rule -w < x, y, z < w. The
    // model matrix is included, so the tests take points in model space.
    glm::vec4 planes[6] = {r4 - r1, r4 + r1, r4 + r2, r4 - r2, r4 + r3, r4 - r3};
    for (int p = 0; p < 6; p++) {
        // Scaling to a unit normal makes the plane value a true distance, which the sphere test
        // compares with r.
        float length =
            std::sqrt(planes[p].x * planes[p].x + planes[p].y * planes[p].y + planes[p].z * planes[p].z);
        if (length <= 0.0f) {
            length = 1.0f;
        }
        for (int k = 0; k < 4; k++) {
            frustum_planes[p][k] = planes[p][k] / length;
        }
    }
}

bool frustum_test_sphere(float x, float y, float z, float r) {
    for (const float* plane : frustum_planes) {
        if (plane[0] * x + plane[1] * y + plane[2] * z + plane[3] < -r) {
            return false;
        }
    }
    return true;
}

int frustum_test_box(float x, float y, float z, float h, float t) {
    float xs[2] = {x - h, x + h};
    float ys[2] = {y - h, y + t};
    float zs[2] = {z - h, z + h};
    bool all_inside = true;
    for (const float* plane : frustum_planes) {
        int inside = 0;
        for (float cx : xs) {
            for (float cy : ys) {
                for (float cz : zs) {
                    if (plane[0] * cx + plane[1] * cy + plane[2] * cz + plane[3] > 0.0f) {
                        inside++;
                    }
                }
            }
        }
        // Only a box wholly behind one plane is outside; one beyond a frustum corner may still
        // report as intersecting.
        if (inside == 0) {
            return FRUSTUM_OUTSIDE;
        }
        if (inside != 8) {
            all_inside = false;
        }
    }
    return all_inside ? FRUSTUM_INSIDE : FRUSTUM_INTERSECTS;
}
