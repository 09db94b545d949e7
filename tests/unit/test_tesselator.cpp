/*
 * Checks the growable quad buffer by adding quads and reading its raw arrays back. Each quad takes
 * twelve position components, as int16 or float depending on which create call was used, plus one
 * colour per vertex and, if asked for at creation, one normal per vertex. The colour and normal
 * set beforehand apply to all four vertices of the next plain quad.
 */
#include "gfx/tesselator.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Tesselator, CapacityDoublesAtThe129thQuadAndKeepsEarlierQuads) {
    Tesselator t;
    tesselator_create(&t, true);
    ASSERT_EQ(t.capacity, 128u);
    for (int q = 0; q < 129; q++) {
        int16_t v[12];
        for (int i = 0; i < 12; i++) {
            // Every component gets its own value, up to 128 * 12 + 11 = 1547, so a lost or shifted
            // quad shows up after the growth.
            v[i] = static_cast<int16_t>(q * 12 + i);
        }
        tesselator_set_colour(&t, tesselator_rgba(q, 255 - q, q / 2, 255));
        // The modulo keeps the value within int8_t: quad 128 stores 28.
        tesselator_set_normal(&t, 1, static_cast<int8_t>(q % 100), -1);
        tesselator_add_quad(&t, v);
        EXPECT_EQ(t.capacity, q < 128 ? 128u : 256u) << "after quad " << q + 1;
    }
    ASSERT_EQ(t.quad_count, 129u);
    // Fetched only after the last add, since growing may move the arrays.
    const auto* vertices = static_cast<const int16_t*>(t.vertices);
    for (int q = 0; q < 129; q++) {
        for (int i = 0; i < 12; i++) {
            ASSERT_EQ(vertices[q * 12 + i], q * 12 + i) << "quad " << q;
        }
        for (int k = 0; k < 4; k++) {
            ASSERT_EQ(t.colours[q * 16 + k * 4 + 0], q);
            ASSERT_EQ(t.colours[q * 16 + k * 4 + 1], 255 - q);
            ASSERT_EQ(t.colours[q * 16 + k * 4 + 3], 255);
            ASSERT_EQ(t.normals[q * 12 + k * 3 + 1], q % 100);
        }
    }
    tesselator_free(&t);
}

TEST(Tesselator, FloatTesselatorGrowsWithFloatSizedVertices) {
    Tesselator t;
    tesselator_create_float(&t, false);
    for (int q = 0; q < 300; q++) {
        tesselator_add_cube_face(&t, q % 6, static_cast<float>(q), 0.5f, -2.0f, 0.25f);
    }
    // 300 quads need two doublings: 128 to 256 to 512.
    ASSERT_EQ(t.capacity, 512u);
    const auto* v = static_cast<const float*>(t.vertices);
    EXPECT_FLOAT_EQ(v[299 * 12], 299.0f); // first vertex x of the last quad (face 5 starts at x0)
    EXPECT_EQ(t.normals, nullptr);
    tesselator_free(&t);
}

// Vertices of each face of the unit cube at (0, 0, 0), counter-clockwise seen
// from outside.
TEST(Tesselator, CubeFaceVertexOrders) {
    const float expected[6][12] = {
        {0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0}, // -x
        {1, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1}, // +x
        {0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1}, // -y
        {0, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0}, // +y
        {0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0}, // -z
        {0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1}, // +z
    };
    Tesselator t;
    tesselator_create_float(&t, false);
    for (int face = 0; face < 6; face++) {
        tesselator_add_cube_face(&t, face, 0, 0, 0, 1);
    }
    const auto* v = static_cast<const float*>(t.vertices);
    for (int face = 0; face < 6; face++) {
        for (int i = 0; i < 12; i++) {
            EXPECT_EQ(v[face * 12 + i], expected[face][i]) << "face " << face << " component " << i;
        }
        // The face's normal (cross product of two edges) points out of the cube.
        const float* p = v + face * 12;
        float e1[3] = {p[3] - p[0], p[4] - p[1], p[5] - p[2]};
        float e2[3] = {p[6] - p[0], p[7] - p[1], p[8] - p[2]};
        float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                      e1[0] * e2[1] - e1[1] * e2[0]};
        // Faces come in pairs per axis, the odd one on the positive side: face 3 gives axis 1 and
        // outward +1, and its normal works out as (0, 1, 0).
        int axis = face / 2;
        float outward = (face & 1) ? 1.0f : -1.0f;
        EXPECT_GT(n[axis] * outward, 0.0f) << "face " << face << " is not counter-clockwise from outside";
    }
    // Size and position scale the same order.
    tesselator_add_cube_face(&t, 3, 2, 4, 6, 0.5f);
    const float top[12] = {2, 4.5f, 6, 2, 4.5f, 6.5f, 2.5f, 4.5f, 6.5f, 2.5f, 4.5f, 6};
    // v was fetched before this seventh quad, so it holds only while the add causes no growth. The
    // byte comparison works because halves are exact in binary floating point.
    EXPECT_EQ(0, memcmp(v + 6 * 12, top, sizeof top));
    tesselator_free(&t);
}

TEST(Tesselator, ColoredQuadKeepsOneColourPerVertex) {
    Tesselator t;
    tesselator_create(&t, false);
    const int16_t v[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const uint32_t colours[4] = {tesselator_rgba(1, 2, 3, 4), tesselator_rgba(5, 6, 7, 8),
                                 tesselator_rgba(9, 10, 11, 12), tesselator_rgba(13, 14, 15, 16)};
    tesselator_add_quad_colored(&t, v, colours);
    for (int i = 0; i < 16; i++) {
        // Bytes lie in red, green, blue, alpha order, vertex after vertex: the third vertex's red
        // is byte 8, value 9.
        EXPECT_EQ(t.colours[i], i + 1);
    }
    tesselator_clear(&t);
    // Clearing drops the quads but keeps the allocation for reuse.
    EXPECT_EQ(t.quad_count, 0u);
    EXPECT_EQ(t.capacity, 128u);
    tesselator_free(&t);
    EXPECT_EQ(t.vertices, nullptr);
}
