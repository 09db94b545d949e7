// KV6 models: reading hand-made and bundled files, refusing malformed ones,
// the slot size check, the normal table and the cube meshes.
#include "gfx/model.h"

#include <gtest/gtest.h>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Vox {
    uint8_t b, g, r;
    uint16_t zpos;
    uint8_t vis, dir;
};

// A KV6 file: columns in x-outer, y-inner order, each with its voxels.
std::vector<uint8_t> kv6_file(uint32_t xs, uint32_t ys, uint32_t zs, const float pivot[3],
                              const std::vector<std::vector<Vox>>& columns) {
    std::vector<uint8_t> out;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; i++) {
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    };
    auto f32 = [&](float f) {
        uint32_t v;
        memcpy(&v, &f, 4);
        u32(v);
    };
    // Byte by byte: GCC 12 at -O3 misreads range inserts into an empty vector
    // as copies from a null pointer.
    for (char c : {'K', 'v', 'x', 'l'}) {
        out.push_back(static_cast<uint8_t>(c));
    }
    u32(xs);
    u32(ys);
    u32(zs);
    f32(pivot[0]);
    f32(pivot[1]);
    f32(pivot[2]);
    uint32_t count = 0;
    for (const auto& c : columns) {
        count += static_cast<uint32_t>(c.size());
    }
    u32(count);
    for (const auto& c : columns) {
        for (const Vox& v : c) {
            for (uint8_t b : {v.b, v.g, v.r, uint8_t(128), static_cast<uint8_t>(v.zpos),
                              static_cast<uint8_t>(v.zpos >> 8), v.vis, v.dir}) {
                out.push_back(b);
            }
        }
    }
    for (uint32_t x = 0; x < xs; x++) {
        u32(0); // xlen, skipped by the reader
    }
    for (const auto& c : columns) {
        out.push_back(static_cast<uint8_t>(c.size()));
        out.push_back(static_cast<uint8_t>(c.size() >> 8));
    }
    return out;
}

const float PIVOT[3] = {1.0f, 0.5f, 2.0f};

// 2 x 1 x 3: column (0, 0) has two voxels, column (1, 0) one black one.
std::vector<uint8_t> small_model() {
    return kv6_file(2, 1, 3, PIVOT,
                    {{{10, 20, 30, 0, 0x10, 7}, {40, 50, 60, 2, 0x20, 255}}, {{0, 0, 0, 1, 0x3F, 0}}});
}

TEST(Kv6, HandMadeModelReadsSizesPivotsAndVoxelsInFileOrder) {
    std::vector<uint8_t> file = small_model();
    Kv6Model m = {};
    ASSERT_TRUE(kv6_parse(&m, file.data(), file.size(), 0.1f, "test"));
    EXPECT_EQ(m.xsiz, 2);
    EXPECT_EQ(m.ysiz, 1);
    EXPECT_EQ(m.zsiz, 3);
    EXPECT_FLOAT_EQ(m.xpivot, 1.0f);
    EXPECT_FLOAT_EQ(m.ypivot, 0.5f);
    EXPECT_FLOAT_EQ(m.zpivot, 1.0f); // counted from the top: 3 - 2
    EXPECT_FLOAT_EQ(m.scale, 0.1f);
    ASSERT_EQ(m.voxel_count, 3u);
    struct Want {
        uint16_t x, y, up;
        uint32_t colour;
        uint8_t vis;
    };
    const Want want[3] = {
        {0, 0, 2, 0x071E140A, 0x10}, {0, 0, 0, 0xFF3C3228, 0x20}, {1, 0, 1, 0x00000000, 0x3F}};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m.voxels[i].x, want[i].x);
        EXPECT_EQ(m.voxels[i].y, want[i].y);
        EXPECT_EQ(m.voxels[i].up, want[i].up);
        EXPECT_EQ(m.voxels[i].colour, want[i].colour);
        EXPECT_EQ(m.voxels[i].vis, want[i].vis);
    }
    kv6_free(&m);
}

TEST(Kv6, MalformedFilesAreRefusedAndLeaveTheModelEmpty) {
    std::vector<uint8_t> good = small_model();
    auto with = [&](auto change) {
        std::vector<uint8_t> f = good;
        change(f);
        return f;
    };
    auto put32 = [](std::vector<uint8_t>& f, size_t at, uint32_t v) { memcpy(&f[at], &v, 4); };
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    };
    const float nan_pivot[3] = {NAN, 0, 0};
    const Case cases[] = {
        {"empty", {}},
        {"wrong magic", with([](std::vector<uint8_t>& f) { f[0] = 'X'; })},
        {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
        {"voxels cut", std::vector<uint8_t>(good.begin(), good.begin() + 40)},
        {"column lengths cut", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"count beyond the file", with([&](std::vector<uint8_t>& f) { put32(f, 28, 1000000); })},
        {"count beyond any model", with([&](std::vector<uint8_t>& f) { put32(f, 28, 0xFFFFFFFF); })},
        {"huge sizes", with([&](std::vector<uint8_t>& f) {
             put32(f, 4, 0x80000000);
             put32(f, 8, 0x80000000);
         })},
        {"columns do not add up", with([](std::vector<uint8_t>& f) { f[f.size() - 2] = 5; })},
        {"voxel below the model", with([](std::vector<uint8_t>& f) { f[32 + 4] = 9; })},
        {"pivot not a number", kv6_file(1, 1, 1, nan_pivot, {{{1, 1, 1, 0, 0x10, 0}}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kv6Model m = {};
        std::vector<uint8_t> bytes = c.file;
        EXPECT_FALSE(kv6_parse(&m, bytes.data(), bytes.size(), 0.1f, "test"));
        EXPECT_EQ(m.voxel_count, 0u);
        EXPECT_EQ(m.voxels, nullptr);
        EXPECT_EQ(m.xsiz + m.ysiz + m.zsiz, 0);
    }
}

TEST(Kv6, EveryBundledModelLoadsAndFitsItsSlot) {
    for (int i = 0; i < MODEL_COUNT; i++) {
        const ModelSlot& slot = model_slots[i];
        SCOPED_TRACE(slot.path);
        Kv6Model m = {};
        std::string path = std::string(QB_RUN_DIR) + "/" + slot.path;
        ASSERT_TRUE(kv6_load(&m, path.c_str(), slot.scale));
        EXPECT_GT(m.voxel_count, 0u);
        if (slot.limit > 0) {
            EXPECT_TRUE(model_check_size(&m, slot.limit));
        }
        int team_voxels = 0;
        for (uint32_t v = 0; v < m.voxel_count; v++) {
            team_voxels += (m.voxels[v].colour & 0xFFFFFF) == 0;
        }
        // Bodies, arms and the intel and bases show their team (legs wear
        // plain trousers).
        if (i <= MODEL_CP && i != MODEL_PLAYERLEG && i != MODEL_PLAYERLEGC) {
            EXPECT_GT(team_voxels, 0);
        }
        kv6_free(&m);
    }
}

TEST(Kv6, SlotSizeCheckKeepsAnExactFitAndRefusesOneVoxelMore) {
    for (int side : {12, 13}) {
        SCOPED_TRACE(side);
        std::vector<uint8_t> file =
            kv6_file(side, 1, 1, PIVOT, std::vector<std::vector<Vox>>(side, {{1, 1, 1, 0, 0x10, 0}}));
        Kv6Model m = {};
        ASSERT_TRUE(kv6_parse(&m, file.data(), file.size(), 0.1f, "test"));
        EXPECT_EQ(model_check_size(&m, 1.2f), side == 12);
        EXPECT_EQ(m.voxel_count, side == 12 ? 12u : 0u);
        kv6_free(&m);
    }
}

TEST(Kv6, NormalTableEndsAndFullComponentsStayInASignedByte) {
    int8_t n[3];
    kv6_normal(0, n); // (0.08847, 0, -0.99608) in the file: up in the drawing
    EXPECT_EQ(n[0], 11);
    EXPECT_EQ(n[1], 127);
    EXPECT_EQ(n[2], 0);
    kv6_normal(255, n); // (0, 0, 1): straight down
    EXPECT_EQ(n[0], 0);
    EXPECT_EQ(n[1], -128);
    EXPECT_EQ(n[2], 0);
}

uint32_t quad_colour(const Tesselator& t, uint32_t quad) {
    uint32_t c;
    memcpy(&c, t.colours + quad * 16, 4);
    return c;
}

TEST(Kv6, CubeFacesTakeFaceFactorsAndGreedyMergesEqualNeighbours) {
    // A row of three voxels along x with top and bottom faces; the middle one
    // is black (team) in the second model.
    auto row = [](uint8_t middle) {
        return kv6_file(3, 1, 1, PIVOT,
                        {{{100, 200, 50, 0, 0x30, 0}},
                         {{middle, middle, middle, 0, 0x30, 0}},
                         {{100, 200, 50, 0, 0x30, 0}}});
    };
    struct Case {
        uint8_t middle;
        bool greedy;
        uint32_t body_quads, team_quads;
    };
    const Case cases[] = {{100, false, 6, 0}, {100, true, 2, 0}, {0, true, 4, 2}, {0, false, 4, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.middle) << " greedy " << c.greedy);
        std::vector<uint8_t> file = row(c.middle);
        if (c.middle == 100) {
            // All three the same colour (blue 100, green 200, red 50).
            file[32 + 8] = 100;
            file[32 + 9] = 200;
            file[32 + 10] = 50;
        }
        Kv6Model m = {};
        ASSERT_TRUE(kv6_parse(&m, file.data(), file.size(), 0.05f, "test"));
        Tesselator body, team;
        tesselator_create(&body, true);
        tesselator_create(&team, true);
        model_build_cubes(&m, c.greedy, &body, &team);
        EXPECT_EQ(body.quad_count, c.body_quads);
        EXPECT_EQ(team.quad_count, c.team_quads);
        // First quad is a top face at full colour (red 50, green 200, blue
        // 100), the next a bottom face at 0.6.
        EXPECT_EQ(quad_colour(body, 0), tesselator_rgba(50, 200, 100, 255));
        EXPECT_EQ(quad_colour(body, 1), tesselator_rgba(30, 120, 60, 255));
        if (c.team_quads) {
            EXPECT_EQ(quad_colour(team, 0), tesselator_rgba(255, 255, 255, 255));
        }
        if (c.greedy && c.middle == 100) {
            // The merged top spans all three voxels: x from 0 to 3.
            const int16_t* v = static_cast<const int16_t*>(body.vertices);
            int16_t lo = v[0], hi = v[0];
            for (int k = 0; k < 4; k++) {
                lo = std::min(lo, v[k * 3]);
                hi = std::max(hi, v[k * 3]);
            }
            EXPECT_EQ(lo, 0);
            EXPECT_EQ(hi, 3);
        }
        tesselator_free(&body);
        tesselator_free(&team);
        kv6_free(&m);
    }
}

// The sorted mesh holds the same quads as the two plain meshes, part by part
// and direction by direction, and knows the planes each direction spans.
TEST(Kv6, FaceSortedMeshHoldsTheSameQuadsByPartAndDirection) {
    std::vector<uint8_t> file = small_model();
    Kv6Model m = {};
    ASSERT_TRUE(kv6_parse(&m, file.data(), file.size(), 0.1f, "test"));
    Tesselator body, team, sorted;
    tesselator_create(&body, true);
    tesselator_create(&team, true);
    tesselator_create(&sorted, true);
    model_build_cubes(&m, false, &body, &team);
    ModelFaces faces = {};
    model_build_faces(&m, false, &sorted, &faces);
    ASSERT_EQ(faces.vertex_count, (body.quad_count + team.quad_count) * 4);
    ASSERT_EQ(sorted.quad_count * 4, faces.vertex_count);
    // The black voxel (x 1, up 1) shows all six faces, in the team part.
    const int16_t* v = static_cast<const int16_t*>(sorted.vertices);
    for (int face = 0; face < 6; face++) {
        SCOPED_TRACE(face);
        EXPECT_EQ(faces.count[1][face], 4u);
        int axis = face / 2;
        const int16_t* quad = v + faces.first[1][face] * 3;
        for (int corner = 0; corner < 4; corner++) {
            // The black voxel spans 1..2 in x and up, 0..1 in file y.
            const int low[3] = {1, 1, 0};
            EXPECT_EQ(quad[corner * 3 + axis], low[axis] + face % 2);
        }
    }
    // Body: the top voxel (x 0, up 2) shows its top, the one below (x 0,
    // up 0) its bottom; nothing else.
    EXPECT_EQ(faces.count[0][FACE_POS_Y], 4u);
    EXPECT_EQ(faces.count[0][FACE_NEG_Y], 4u);
    EXPECT_EQ(faces.plane_min[FACE_POS_Y], 2); // the black voxel's top at 2, the body's at 3
    EXPECT_EQ(faces.plane_max[FACE_POS_Y], 3);
    EXPECT_EQ(faces.plane_min[FACE_NEG_Y], 0);
    EXPECT_EQ(faces.plane_max[FACE_NEG_Y], 1);
    tesselator_free(&body);
    tesselator_free(&team);
    tesselator_free(&sorted);
    kv6_free(&m);
}

// A direction is left out only when every face of it turns away from the eye.
TEST(Kv6, FacingFacesKeepEveryDirectionThatCanTurnTowardsTheEye) {
    // Planes as a 4 x 4 x 4 box of voxels: each direction from 0 to 4
    // (negative faces at 0..3, positive at 1..4).
    ModelFaces faces = {};
    for (int face = 0; face < 6; face++) {
        faces.plane_min[face] = static_cast<int16_t>(face % 2);
        faces.plane_max[face] = static_cast<int16_t>(3 + face % 2);
    }
    const glm::mat4 perspective = glm::perspective(1.0f, 1.3f, 0.1f, 100.0f);
    const glm::mat4 ortho = glm::ortho(-10.0f, 10.0f, -10.0f, 10.0f, -10.0f, 10.0f);
    constexpr unsigned NX = 1 << FACE_NEG_X, PX = 1 << FACE_POS_X, NY = 1 << FACE_NEG_Y, PY = 1 << FACE_POS_Y,
                       NZ = 1 << FACE_NEG_Z, PZ = 1 << FACE_POS_Z, ALL = 0x3F;
    struct Case {
        const char* what;
        glm::vec3 eye; // in the model's voxel units
        glm::vec3 mirror;
        bool ortho, flip;
        unsigned want;
    };
    const Case cases[] = {
        {"far beyond +x, level with the box", {40, 2, 2}, {1, 1, 1}, false, false, PX | NY | PY | NZ | PZ},
        {"beyond a corner", {-20, 30, 40}, {1, 1, 1}, false, false, NX | PY | PZ},
        {"inside the box", {2, 2, 2}, {1, 1, 1}, false, false, ALL},
        {"just behind the lowest +x plane", {0.99f, 10, 10}, {1, 1, 1}, false, false, NX | PX | PY | PZ},
        {"well behind the lowest +x plane", {0.5f, 10, 10}, {1, 1, 1}, false, false, NX | PY | PZ},
        {"beyond a corner, mirrored in x", {-20, 30, 40}, {-1, 1, 1}, false, false, PX | NY | NZ},
        {"beyond a corner, front faces culled", {-20, 30, 40}, {1, 1, 1}, false, true, PX | NY | NZ},
        {"an orthographic view", {-20, 30, 40}, {1, 1, 1}, true, false, ALL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The eye sits at c.eye in model units: the model-view is the inverse
        // of the eye's placement, and a mirror in the model frame.
        glm::mat4 model = glm::scale(glm::mat4(1.0f), c.mirror);
        glm::vec3 eye_in_model = c.eye * c.mirror; // where the mirrored frame puts the eye
        glm::mat4 view = glm::lookAt(eye_in_model, glm::vec3(2.0f), glm::vec3(0, 1, 0));
        glm::mat4 mv = view * model;
        const glm::mat4& p = c.ortho ? ortho : perspective;
        EXPECT_EQ(model_facing_faces(&faces, &mv[0][0], &p[0][0], c.flip), c.want);
    }
}

} // namespace
