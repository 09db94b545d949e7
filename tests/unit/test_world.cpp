#include "gfx/matrix.h"
#include "gfx/texture.h"
#include "map/debris.h"
#include "map/map.h"
#include "render/debrismesh.h"
#include "render/world.h"

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstring>
#include <set>
#include <tuple>

namespace {

struct WorldTest : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(map_replace(nullptr, 0));
        chunk_init_tables();
    }
    static void solid(int x, int y, int z) { map_set_block(x, y, z, 0x808080); }
    static void accept_everything() {
        for (auto& plane : frustum_planes) {
            plane[0] = 0;
            plane[1] = 1;
            plane[2] = 0;
            plane[3] = 1000;
        }
    }
};

TEST_F(WorldTest, CameraAtTheMapEdgeSeesTheOppositeSideShiftedBy512) {
    accept_everything();
    static ChunkCopy copies[WORLD_MAX_COPIES];
    int n = world_select_chunks(2.0f, 2.0f, 128.0f, copies);
    ASSERT_GT(n, 0);
    std::set<std::tuple<int, int, int, int>> seen; // cx, cz, shift x, shift z
    for (int i = 0; i < n; i++) {
        float cx = static_cast<float>(copies[i].chunk->cx) * 16 + 8 + copies[i].shift_x;
        float cz = static_cast<float>(copies[i].chunk->cz) * 16 + 8 + copies[i].shift_z;
        float d2 = (cx - 2) * (cx - 2) + (cz - 2) * (cz - 2);
        EXPECT_LE(d2, (128 + 22.624f) * (128 + 22.624f));
        seen.insert({copies[i].chunk->cx, copies[i].chunk->cz, static_cast<int>(copies[i].shift_x),
                     static_cast<int>(copies[i].shift_z)});
        if (i > 0) {
            EXPECT_LE(copies[i - 1].order, copies[i].order) << "not nearest first";
        }
    }
    EXPECT_TRUE(seen.count({0, 0, 0, 0}));
    EXPECT_TRUE(seen.count({31, 0, -512, 0}));     // across the -x edge
    EXPECT_TRUE(seen.count({0, 31, 0, -512}));     // across the -z edge
    EXPECT_TRUE(seen.count({31, 31, -512, -512})); // the corner copy
    EXPECT_FALSE(seen.count({31, 0, 0, 0}));       // the chunk itself, 500 blocks away
    EXPECT_EQ(copies[0].chunk, &chunk_table[0]);
    // Every kept copy is distinct.
    EXPECT_EQ(seen.size(), static_cast<size_t>(n));
}

TEST_F(WorldTest, FrustumCullsChunksBehindTheCamera) {
    // Looking towards -x from near the map's x = 0 edge.
    matrix_perspective(70.0f * static_cast<float>(M_PI) / 180.0f, 4.0f / 3.0f, 192.0f);
    matrix_view = glm::lookAt(glm::vec3(8, 40, 256), glm::vec3(7, 40, 256), glm::vec3(0, 1, 0));
    matrix_model = glm::mat4(1.0f);
    frustum_update();
    static ChunkCopy copies[WORLD_MAX_COPIES];
    int n = world_select_chunks(8.0f, 256.0f, 128.0f, copies);
    ASSERT_GT(n, 10);
    int shifted = 0;
    for (int i = 0; i < n; i++) {
        float centre_x = static_cast<float>(copies[i].chunk->cx) * 16 + 8 + copies[i].shift_x;
        EXPECT_LT(centre_x, 8.0f + 8.0f * 1.5f) << "a chunk behind the camera was kept";
        EXPECT_NE(copies[i].shift_x, 512.0f);
        shifted += copies[i].shift_x == -512.0f;
    }
    EXPECT_GT(shifted, 0) << "the copies past the edge are what this camera sees";
}

TEST_F(WorldTest, ModelLightFollowsTheSunShade) {
    EXPECT_FLOAT_EQ(model_light_level(100, 20, 100), 0.5f);
    solid(100, 21, 99); // one cell up, one towards -z
    EXPECT_NEAR(model_light_level(100, 20, 100), 109.0f / 127.0f * 0.5f, 1e-6f);
    EXPECT_NEAR(model_light_level(100, 20, 100), 0.43f, 0.005f);
    for (int k = 2; k <= 9; k++) {
        solid(100, 20 + k, 100 - k);
    }
    EXPECT_NEAR(model_light_level(100, 20, 100), 37.0f / 127.0f * 0.5f, 1e-6f);
    // Outside the map, and cells whose diagonal leaves the top, keep their light.
    EXPECT_FLOAT_EQ(model_light_level(-1, 20, 100), 0.5f);
    EXPECT_FLOAT_EQ(model_light_level(100, 64, 100), 0.5f);
    EXPECT_FLOAT_EQ(model_light_level(100, 63, 100), 0.5f);
}

TEST_F(WorldTest, DamageOverlayDrawsLiveEntriesAndPrunesOldOrEmptyOnes) {
    world_init();
    solid(10, 5, 10);
    solid(11, 5, 10);
    hashmap_put(block_damage, block_damage_key(10, 5, 10), BlockDamage{100, 50.0f, -3.4e38f});
    hashmap_put(block_damage, block_damage_key(11, 5, 10), BlockDamage{40, 39.0f, -3.4e38f}); // 11 s old
    hashmap_put(block_damage, block_damage_key(12, 5, 10), BlockDamage{60, 55.0f, -3.4e38f}); // air
    Tesselator t;
    tesselator_create(&t, false);
    world_damage_build(50.0f + 10.0f, &t); // exactly 10 s after the first hit: still drawn
    ASSERT_EQ(t.quad_count, 6u);
    for (uint32_t i = 0; i < 6 * 4; i++) {
        EXPECT_EQ(t.colours[4 * i + 3], 191);
        EXPECT_EQ(t.colours[4 * i + 0], 0);
    }
    const auto* v = static_cast<const int16_t*>(t.vertices);
    for (uint32_t i = 0; i < 24; i++) {
        EXPECT_TRUE(v[3 * i] == 10 || v[3 * i] == 11);
        EXPECT_TRUE(v[3 * i + 1] == 5 || v[3 * i + 1] == 6);
    }
    EXPECT_EQ(block_damage.count, 1);
    world_damage_build(60.5f, &t);
    EXPECT_EQ(t.quad_count, 0u);
    EXPECT_EQ(block_damage.count, 0);
    tesselator_free(&t);
}

TEST(FogTexture, RadialGradientFromClearToOpaqueWhite) {
    static uint8_t pixels[512 * 512 * 4];
    texture_fog_gradient(pixels, 512);
    auto at = [](int column, int row) { return pixels + 4 * (row * 512 + column); };
    struct Case {
        int column, row;
        int grey;
    };
    const Case cases[] = {
        {256, 256, 0},                  // the camera
        {256, 384, 127},                // half the view distance: d = 128 -> 127.5
        {384, 256, 127}, {256, 0, 255}, // d = 256: full fog
        {352, 352, 135},                // d = 135.76 -> 135.24
        {0, 0, 255},     {511, 511, 255},
    };
    for (const Case& c : cases) {
        const uint8_t* p = at(c.column, c.row);
        EXPECT_EQ(p[0], c.grey) << c.column << "," << c.row;
        EXPECT_EQ(p[1], p[0]);
        EXPECT_EQ(p[2], p[0]);
        EXPECT_EQ(p[3], 255);
    }
}

// The level worked out from the formula is the bilinear mix of the texels
// GL's linear filter takes (clamped to the edge) within three quarters of a
// level (counting the texels' truncation as half a level is what gets it
// there), across the gradient, its centre, its rim and beyond the edge.
TEST(FogTexture, LevelAtCoordinatesIsTheTexelsLinearMix) {
    static uint8_t pixels[512 * 512 * 4];
    texture_fog_gradient(pixels, 512);
    auto texel = [](int column, int row) {
        column = std::clamp(column, 0, 511);
        row = std::clamp(row, 0, 511);
        return pixels[4 * (row * 512 + column)] / 255.0f;
    };
    auto linear = [&](float s, float t) {
        float u = s * 512 - 0.5f, v = t * 512 - 0.5f;
        int c = static_cast<int>(std::floor(u)), r = static_cast<int>(std::floor(v));
        float a = u - c, b = v - r;
        return (texel(c, r) * (1 - a) + texel(c + 1, r) * a) * (1 - b) +
               (texel(c, r + 1) * (1 - a) + texel(c + 1, r + 1) * a) * b;
    };
    float worst = 0;
    for (int i = 0; i <= 200; i++) {
        for (int j = 0; j <= 200; j++) {
            float s = -0.1f + 1.2f * i / 200.0f, t = -0.1f + 1.2f * j / 200.0f;
            worst = std::max(worst, std::abs(texture_fog_level(s, t, 512) - linear(s, t)));
        }
    }
    EXPECT_LE(worst, 0.75f / 255.0f) << "within three quarters of a level";
    EXPECT_FLOAT_EQ(texture_fog_level(0.0f, 0.5f, 512), 1.0f) << "the rim is full fog";
    EXPECT_LT(texture_fog_level(0.5f, 0.5f, 512), 1.0f / 255.0f) << "the camera is clear";
}

// A falling piece's mesh: every outside face, shaded per face, translucent.
TEST_F(WorldTest, DebrisMeshHasTheOutsideFacesShadedPerFace) {
    DebrisGroup g{};
    ASSERT_TRUE(hashmap_create(g.blocks, 8));
    g.blocks.hash = hash_int;
    g.blocks.compare = compare_int;
    ASSERT_TRUE(hashmap_put(g.blocks, support_key(11, 4, 10), 0x00FF00u));
    ASSERT_TRUE(hashmap_put(g.blocks, support_key(12, 4, 10), 0x00FF00u));
    g.block_count = 2;
    g.origin[0] = 12.0f;
    g.origin[1] = 4.5f;
    g.origin[2] = 10.5f;
    debris_mesh_build(&g);
    ASSERT_NE(g.mesh, nullptr);
    // Ten outside faces; the top one at full brightness, the bottom at half.
    const Tesselator& quads = g.mesh->quads;
    EXPECT_EQ(quads.quad_count, 10u);
    std::set<uint32_t> colours;
    for (uint32_t q = 0; q < quads.quad_count; q++) {
        uint32_t c;
        memcpy(&c, quads.colours + 16 * q, 4);
        colours.insert(c);
    }
    EXPECT_TRUE(colours.count(tesselator_rgba(0, 0xFF, 0, 0xCC)));
    EXPECT_TRUE(colours.count(tesselator_rgba(0, 0x7F, 0, 0xCC)));
    EXPECT_EQ(colours.size(), 6u);
    debris_mesh_install();
    debris_free(&g);
    EXPECT_EQ(g.mesh, nullptr);
    debris_hooks = DebrisHooks{};
}

} // namespace
