/*
 * Checks the matrix stack, the turn towards a direction, the frustum tests, the camera and the
 * projections against numbers worked out by hand, without a window. The functions work on shared
 * globals such as matrix_model, matrix_view and matrix_projection, so a test sets the ones it
 * depends on before it calls them. For the frustum the order matters: projection, view and model
 * come first, then frustum_update derives the planes that the box and sphere tests read. A change
 * to any of the three matrices needs another frustum_update before the next test.
 */
#include "core/config.h"
#include "gfx/matrix.h"
#include "render/camera.h"

#include <glm/ext/matrix_transform.hpp>
#include <glm/gtc/matrix_access.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Compares element by element with an absolute tolerance, since rotations built in different ways
// differ in their last digits. glm stores columns, so the first index is the column.
bool same(const glm::mat4& a, const glm::mat4& b, float eps = 1e-5f) {
    for (int c = 0; c < 4; c++) {
        for (int r = 0; r < 4; r++) {
            if (std::fabs(a[c][r] - b[c][r]) > eps) {
                return false;
            }
        }
    }
    return true;
}

TEST(MatrixStack, OverflowAndUnderflowAreReportedAndSkipped) {
    // The depth is a global, so whatever earlier code pushed is dropped first.
    matrix_stack_depth = 0;
    matrix_model = glm::mat4(1.0f);
    for (int i = 0; i < 8; i++) {
        // Each matrix carries its number as its x translation, found in [3][0], so that the pops
        // can be checked for order: 7 first, 0 last.
        matrix_model = glm::translate(glm::mat4(1.0f), glm::vec3(static_cast<float>(i), 0, 0));
        matrix_push();
    }
    ASSERT_EQ(matrix_stack_depth, 8);
    glm::mat4 top = matrix_stack[7];
    // A refused push must change neither the stack nor the current matrix: slot 7 keeps its 7 and
    // matrix_model keeps this 99.
    matrix_model = glm::translate(glm::mat4(1.0f), glm::vec3(99, 0, 0));
    testing::internal::CaptureStderr();
    matrix_push(); // the ninth
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Matrix stack overflow!"), std::string::npos) << log;
    EXPECT_EQ(matrix_stack_depth, 8);
    EXPECT_TRUE(same(matrix_stack[7], top));
    EXPECT_EQ(matrix_model[3][0], 99.0f);

    for (int i = 7; i >= 0; i--) {
        matrix_pop();
        EXPECT_EQ(matrix_model[3][0], static_cast<float>(i));
    }
    matrix_model = glm::translate(glm::mat4(1.0f), glm::vec3(5, 6, 7));
    // With nothing to pop, the current matrix stays as it is instead of taking a value from
    // outside the stack.
    glm::mat4 kept = matrix_model;
    testing::internal::CaptureStderr();
    matrix_pop();
    log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Matrix stack underflow!"), std::string::npos) << log;
    EXPECT_EQ(matrix_stack_depth, 0);
    EXPECT_TRUE(same(matrix_model, kept));
}

TEST(Matrix, PointAtTurnsTheXAxisAlongTheDirection) {
    struct Case {
        glm::vec3 direction;
    };
    // The lengths differ on purpose: (0, 0, -3) has to turn the axis exactly as (0, 0, -1) would,
    // with no scaling.
    const glm::vec3 cases[] = {{1, 0, 0}, {0, 0, 1}, {0, 0, -3},   {-1, 0, 0},
                               {0, 1, 0}, {1, 1, 1}, {2, -1, 0.5f}};
    for (const glm::vec3& d : cases) {
        matrix_model = glm::mat4(1.0f);
        matrix_point_at(d.x, d.y, d.z);
        // With w = 0 the vector is a direction, so a translation in the matrix would not affect
        // it.
        glm::vec3 x_axis = glm::vec3(matrix_model * glm::vec4(1, 0, 0, 0));
        glm::vec3 want = glm::normalize(d);
        EXPECT_NEAR(x_axis.x, want.x, 1e-5f) << d.x << "," << d.y << "," << d.z;
        EXPECT_NEAR(x_axis.y, want.y, 1e-5f) << d.x << "," << d.y << "," << d.z;
        EXPECT_NEAR(x_axis.z, want.z, 1e-5f) << d.x << "," << d.y << "," << d.z;
    }
    // A zero direction rotates by nothing.
    matrix_model = glm::mat4(1.0f);
    matrix_point_at(0, 0, 0);
    EXPECT_TRUE(same(matrix_model, glm::mat4(1.0f)));
    // Straight up: no turn about y, a quarter turn about z.
    matrix_model = glm::mat4(1.0f);
    matrix_point_at(0, 1, 0);
    // A quarter turn about z takes (1, 0, 0) to (0, 1, 0), which is the direction asked for.
    EXPECT_TRUE(
        same(matrix_model, glm::rotate(glm::mat4(1.0f), static_cast<float>(M_PI) / 2, glm::vec3(0, 0, 1))));
}

TEST(Frustum, BoxCases) {
    // Camera at (100, 30, 100) looking towards -z, 70 degrees, far plane 192.
    matrix_perspective(70.0f * static_cast<float>(M_PI) / 180.0f, 4.0f / 3.0f, 192.0f);
    matrix_view = glm::lookAt(glm::vec3(100, 30, 100), glm::vec3(100, 30, 99), glm::vec3(0, 1, 0));
    matrix_model = glm::mat4(1.0f);
    frustum_update();
    // The normals have length 1, so a plane's value at a point is a distance in world units.
    // Without that a sphere's radius could not be compared with it.
    for (const float* plane : frustum_planes) {
        EXPECT_NEAR(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2], 1.0f, 1e-4f);
    }
    struct Case {
        const char* what;
        float x, y, z, h, t;
        int expected;
    };
    // For the two tall boxes: 50 ahead, the lower edge of the view is at 30 - tan(35) * 50, about
    // -5. A top at -60 + 80 = 20 is above that, a top at -60 + 8 = -52 is not.
    const Case cases[] = {
        {"behind the camera", 100, 30, 130, 8, 8, FRUSTUM_OUTSIDE},
        {"containing the camera", 100, 24, 100, 8, 40, FRUSTUM_INTERSECTS},
        {"small, in the middle of the view", 100, 30, 50, 1, 1, FRUSTUM_INSIDE},
        {"beyond the far plane", 100, 30, -120, 8, 8, FRUSTUM_OUTSIDE},
        {"across the far plane", 100, 30, 100 - 192, 8, 8, FRUSTUM_INTERSECTS},
        {"far to the left", -100, 30, 50, 8, 8, FRUSTUM_OUTSIDE},
        // The top is y + t: a box whose low part is below the view but whose
        // tall top reaches into it.
        {"tall top reaching into the view", 100, -60, 50, 8, 80, FRUSTUM_INTERSECTS},
        {"same box with top y + h", 100, -60, 50, 8, 8, FRUSTUM_OUTSIDE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frustum_test_box(c.x, c.y, c.z, c.h, c.t), c.expected) << c.what;
    }
}

TEST(Frustum, SphereCases) {
    // The same view: 70 degrees high, so the top plane rises 35 degrees.
    matrix_perspective(70.0f * static_cast<float>(M_PI) / 180.0f, 4.0f / 3.0f, 192.0f);
    matrix_view = glm::lookAt(glm::vec3(100, 30, 100), glm::vec3(100, 30, 99), glm::vec3(0, 1, 0));
    matrix_model = glm::mat4(1.0f);
    frustum_update();
    // 20 ahead the top plane is tan(35) * 20 = 14.004 above the eye; a
    // sphere's centre is r / cos(35) above it when it touches from outside.
    const float top = 30.0f + 14.0042f, r = 2.5f,
                lift = r / std::cos(35.0f * static_cast<float>(M_PI) / 180.0f);
    struct Case {
        const char* what;
        float x, y, z, r;
        bool expected;
    };
    // The spheres near the camera differ in reach: centred at z = 101.5 one extends to 99, ahead
    // of the eye at 100, while at 103 it ends at 100.5, still behind. The far plane is at z = -92,
    // and the last sphere, centred at -95, stops at -92.5.
    const Case cases[] = {
        {"in the middle", 100, 30, 50, 2.5f, true},
        {"behind, but reaching past the camera", 100, 30, 101.5f, 2.5f, true},
        {"wholly behind", 100, 30, 103, 2.5f, false},
        {"just touching the top plane", 100, top + lift - 0.05f, 80, r, true},
        {"just clear of the top plane", 100, top + lift + 0.05f, 80, r, false},
        {"beyond the far plane", 100, 30, 100 - 192 - 3, 2.5f, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frustum_test_sphere(c.x, c.y, c.z, c.r), c.expected) << c.what;
    }
}

TEST(Camera, OverviewLooksStraightDownAndSpectatorAlongItsDirection) {
    camera_init();
    EXPECT_EQ(camera.mode, CAMERA_SPECTATOR);
    EXPECT_EQ(camera.pos, glm::vec3(256, 60, 256));
    // Spectator: the camera position maps to the eye origin and d to -z.
    matrix_view = glm::mat4(1.0f);
    camera_apply();
    glm::vec4 eye = matrix_view * glm::vec4(camera.pos, 1.0f);
    EXPECT_NEAR(glm::length(glm::vec3(eye)), 0.0f, 1e-4f);
    glm::vec3 forward = glm::vec3(matrix_view * glm::vec4(camera_direction(), 0.0f));
    EXPECT_NEAR(forward.z, -1.0f, 1e-5f);
    // The angle is measured from straight up: 1.79 is a little more than a quarter turn, and its
    // cosine is about -0.22.
    EXPECT_NEAR(camera_direction().y, std::cos(1.79f), 1e-6f); // slightly below the horizon

    camera.mode = CAMERA_OVERVIEW;
    // A position that the overview has to overwrite, not keep or add to.
    camera.pos = glm::vec3(1, 2, 3);
    camera_update_overview();
    EXPECT_EQ(camera.pos, glm::vec3(256, 79, 256));
    matrix_view = glm::mat4(1.0f);
    camera_apply();
    glm::vec3 down = glm::vec3(matrix_view * glm::vec4(0, -1, 0, 0));
    EXPECT_NEAR(down.z, -1.0f, 1e-5f); // looking down the world's -y
    // The point below the camera at height 0 is 79 in front of an eye at height 79, and in front
    // means negative z.
    glm::vec3 ground = glm::vec3(matrix_view * glm::vec4(256, 0, 256, 1));
    EXPECT_NEAR(ground.z, -79.0f, 1e-4f);
    // World -z is up on the screen.
    glm::vec3 north = glm::vec3(matrix_view * glm::vec4(0, 0, -1, 0));
    EXPECT_NEAR(north.y, 1.0f, 1e-5f);
}

TEST(Matrix, ProjectionsOfThePassesAndTheItemView) {
    settings_defaults(settings);
    settings.camera_fov = 70.0f;
    matrix_perspective(camera_projection_fov(), 16.0f / 9.0f, settings.render_distance + 64.0f);
    // The vertical angle and the far plane read back from the matrix.
    EXPECT_NEAR(2.0f * std::atan(1.0f / matrix_projection[1][1]) * 180.0f / static_cast<float>(M_PI), 70.0f,
                1e-3f);
    float far_plane = matrix_projection[3][2] / (matrix_projection[2][2] + 1.0f);
    EXPECT_NEAR(far_plane, 128.0f + 64.0f, 0.05f);
    matrix_item_projection(4.0f / 3.0f);
    // The item view has a fixed angle, 1.2217305 radians or 70 degrees.
    EXPECT_NEAR(2.0f * std::atan(1.0f / matrix_projection[1][1]), 1.2217305f, 1e-5f);
    EXPECT_NEAR(matrix_projection[3][2] / (matrix_projection[2][2] + 1.0f), 128.0f, 0.05f);
    EXPECT_TRUE(same(matrix_view, glm::mat4(1.0f)));
}

} // namespace
