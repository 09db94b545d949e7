// The three matrices of a pass (projection, view, model), the save/restore
// stack of the model matrix, turning a model to point along a direction, and
// the view-frustum planes with the box test that culls render chunks.
// Matrices are column-major, handed to GL whole. Main thread only.
#pragma once

#include <glm/mat4x4.hpp>

constexpr int MATRIX_STACK_SIZE = 8;
constexpr float MATRIX_NEAR = 0.1f;

extern glm::mat4 matrix_projection;
extern glm::mat4 matrix_view;
extern glm::mat4 matrix_model;
extern glm::mat4 matrix_stack[MATRIX_STACK_SIZE];
extern int matrix_stack_depth;
// a, b, c, d with (a, b, c) of length 1; inside when a x + b y + c z + d > 0.
extern float frustum_planes[6][4];

enum FrustumResult { FRUSTUM_OUTSIDE = 0, FRUSTUM_INTERSECTS = 1, FRUSTUM_INSIDE = 2 };

// Saves matrix_model (an overflow beyond 8 is logged and skipped).
void matrix_push();
// Restores matrix_model (an underflow is logged and skipped).
void matrix_pop();
// Loads view x model as GL's model-view matrix.
void matrix_upload();
// Loads matrix_projection as GL's projection matrix.
void matrix_load_projection();
// Sets matrix_projection to a perspective (vertical fov in radians, far plane).
void matrix_perspective(float fov, float aspect, float far_plane);
// The 2D overlay: orthographic with (0, 0) at the bottom-left and one unit per
// pixel, depth -1 .. 1, identity model-view; loads both into GL.
void matrix_begin_2d(int width, int height);
// The first-person item view: 70 degrees high, near 0.1, far 128, identity view.
void matrix_item_projection(float aspect);
// Rotates matrix_model so that a model's +x axis points along (dx, dy, dz).
void matrix_point_at(float dx, float dy, float dz);
// Recomputes the frustum planes from projection x view x model.
void frustum_update();
// The box [x-h, x+h] x [y-h, y+t] x [z-h, z+h]: 0 outside, 1 intersecting, 2 inside.
int frustum_test_box(float x, float y, float z, float h, float t);
// Whether any of the sphere of radius r around (x, y, z) may be in view: false
// only when it lies wholly behind one of the planes.
bool frustum_test_sphere(float x, float y, float z, float r);
