#include "render/mesher.h"
#include "terrain_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct Quad {
    int16_t v[12];
    uint8_t c[16];
    bool inside(int x0, int y0, int z0, int x1, int y1, int z1) const {
        for (int i = 0; i < 4; i++) {
            if (v[3 * i] < x0 || v[3 * i] > x1 || v[3 * i + 1] < y0 || v[3 * i + 1] > y1 ||
                v[3 * i + 2] < z0 || v[3 * i + 2] > z1) {
                return false;
            }
        }
        return true;
    }
};

// A flat floor map (bottom layer only) for placing test blocks; game (x, y, z)
// is store (x, z, 63 - y). Colours are given as VXL words (blue low).
struct MesherTest : ::testing::Test {
    VxlMap map{};
    void SetUp() override { ASSERT_TRUE(vxl_create(&map, 512, 512, 64, nullptr, 0)); }
    void TearDown() override { vxl_free(&map); }
    void block(int x, int y, int z, uint32_t colour = 0x806040) { vxl_set(&map, x, z, 63 - y, colour); }

    std::vector<Quad> mesh(int cx, int cz, MeshOptions options, uint32_t* top = nullptr,
                           uint8_t* image = nullptr) {
        static MeshSnapshot s{};
        EXPECT_TRUE(mesher_snapshot(&map, cx, cz, &s));
        Tesselator t;
        tesselator_create(&t, false);
        uint8_t local[MESH_IMAGE_BYTES] = {};
        uint32_t h = mesher_build(&s, options, &t, image ? image : local);
        if (top) {
            *top = h;
        }
        std::vector<Quad> quads(t.quad_count);
        for (uint32_t q = 0; q < t.quad_count; q++) {
            memcpy(quads[q].v, static_cast<int16_t*>(t.vertices) + 12 * q, sizeof quads[q].v);
            memcpy(quads[q].c, t.colours + 16 * q, 16);
        }
        tesselator_free(&t);
        return quads;
    }
    // The quads of the unit cube at (x, y, z), in emission order.
    static std::vector<Quad> of_block(const std::vector<Quad>& quads, int x, int y, int z) {
        std::vector<Quad> out;
        for (const Quad& q : quads) {
            if (q.inside(x, y, z, x + 1, y + 1, z + 1)) {
                out.push_back(q);
            }
        }
        return out;
    }
};

constexpr MeshOptions PLAIN{false, false};
constexpr MeshOptions OCCLUSION{false, true};
constexpr MeshOptions GREEDY{true, false};

TEST_F(MesherTest, LoneBlockHasSixFacesInOrderWithTheirShades) {
    block(100, 20, 200); // red 0x80, green 0x60, blue 0x40
    uint32_t top = 0;
    uint8_t image[MESH_IMAGE_BYTES] = {};
    auto quads = of_block(mesh(6, 12, PLAIN, &top, image), 100, 20, 200);
    ASSERT_EQ(quads.size(), 6u);
    const uint8_t expected[6][3] = {{0x70, 0x54, 0x38}, {0x50, 0x3C, 0x28}, {0x60, 0x48, 0x30},
                                    {0x60, 0x48, 0x30}, {0x80, 0x60, 0x40}, {0x40, 0x30, 0x20}};
    // Faces -z, +z, -x, +x, +y, -y: each lies in the plane its normal names.
    const int plane[6][2] = {{2, 200}, {2, 201}, {0, 100}, {0, 101}, {1, 21}, {1, 20}};
    for (int f = 0; f < 6; f++) {
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(quads[f].c[4 * k + 0], expected[f][0]) << "face " << f;
            EXPECT_EQ(quads[f].c[4 * k + 1], expected[f][1]) << "face " << f;
            EXPECT_EQ(quads[f].c[4 * k + 2], expected[f][2]) << "face " << f;
            EXPECT_EQ(quads[f].c[4 * k + 3], 0xFF);
            EXPECT_EQ(quads[f].v[3 * k + plane[f][0]], plane[f][1]) << "face " << f;
        }
    }
    EXPECT_EQ(top, 21u);
    // Its column's top-view pixel is the block's own colour; a floor column shows the floor.
    const uint8_t* pixel = image + 4 * ((200 - 192) * 16 + (100 - 96));
    EXPECT_EQ(pixel[0], 0x80);
    EXPECT_EQ(pixel[1], 0x60);
    EXPECT_EQ(pixel[2], 0x40);
    EXPECT_EQ(pixel[3], 0xFF);
    EXPECT_EQ(image[0], 0x67);
}

TEST_F(MesherTest, BottomTopAndWrapAroundFaces) {
    // The floor (y = 0) gets no bottom face; a block at y = 63 always gets its top.
    block(40, 63, 40);
    auto quads = mesh(2, 2, PLAIN);
    EXPECT_EQ(of_block(quads, 40, 63, 40).size(), 6u);
    auto floor = of_block(quads, 33, 0, 33);
    ASSERT_EQ(floor.size(), 1u);
    EXPECT_EQ(floor[0].v[1], 1); // only the top face, at y = 1

    // x = 0 next to x = 511 in the same row: no -x face on either side's neighbour face.
    block(0, 10, 5);
    block(511, 10, 5);
    auto left = of_block(mesh(0, 0, PLAIN), 0, 10, 5);
    auto right = of_block(mesh(31, 0, PLAIN), 511, 10, 5);
    EXPECT_EQ(left.size(), 5u);
    EXPECT_EQ(right.size(), 5u);
    for (const Quad& q : left) {
        EXPECT_FALSE(q.v[0] == 0 && q.v[3] == 0 && q.v[6] == 0 && q.v[9] == 0) << "-x face at the map edge";
    }
}

TEST_F(MesherTest, OverhangShadeDarkensTheBlockBelow) {
    struct Case {
        int diagonal_cells;
        uint8_t red;
    };
    // One cell at (x, y+1, z-1) takes 18 of 127; nine on the diagonal take 90.
    const Case cases[] = {{0, 0x80}, {1, 0x6D}, {9, 37}};
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        block(300, 30, 300);
        for (int k = 1; k <= c.diagonal_cells; k++) {
            block(300, 30 + k, 300 - k, 0x102030);
        }
        auto quads = of_block(mesh(18, 18, PLAIN), 300, 30, 300);
        const Quad* top = nullptr;
        for (const Quad& q : quads) {
            if (q.v[1] == 31 && q.v[4] == 31 && q.v[7] == 31 && q.v[10] == 31) {
                top = &q;
            }
        }
        ASSERT_NE(top, nullptr) << c.diagonal_cells;
        EXPECT_EQ(top->c[0], c.red) << c.diagonal_cells << " diagonal cells";
    }
}

TEST_F(MesherTest, OcclusionFactorsOfTheTopFace) {
    // Top face of (200, 10, 200); its vertex 3 (x1, z1) has the side cells
    // (201, 11, 200) and (200, 11, 201) and the corner (201, 11, 201).
    struct Case {
        bool side1, side2, corner;
        uint8_t red; // 0x80 x factor
    };
    const Case cases[] = {
        {false, false, false, 0x80}, {true, false, false, 0x60}, {false, false, true, 0x60},
        {true, false, true, 0x40},   {true, true, false, 0x20},  {true, true, true, 0x20},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        block(200, 10, 200);
        if (c.side1) {
            block(201, 11, 200, 0x101010);
        }
        if (c.side2) {
            block(200, 11, 201, 0x101010);
        }
        if (c.corner) {
            block(201, 11, 201, 0x101010);
        }
        auto quads = of_block(mesh(12, 12, OCCLUSION), 200, 10, 200);
        const Quad* top = nullptr;
        for (const Quad& q : quads) {
            if (q.v[1] == 11 && q.v[4] == 11 && q.v[7] == 11 && q.v[10] == 11) {
                top = &q;
            }
        }
        ASSERT_NE(top, nullptr);
        // Vertex 3 of the top face is (x1, y1, z1).
        ASSERT_EQ(top->v[6], 201);
        ASSERT_EQ(top->v[8], 201);
        EXPECT_EQ(top->c[8], c.red) << c.side1 << c.side2 << c.corner;
        EXPECT_EQ(top->c[0], 0x80); // vertex 1 (x0, z0) sees nothing
    }
}

TEST_F(MesherTest, GreedyMergesAFourByThreePatchIntoSixQuads) {
    for (int x = 0; x < 4; x++) {
        for (int z = 0; z < 3; z++) {
            block(66 + x, 20, 130 + z);
        }
    }
    uint32_t top = 0;
    auto quads = mesh(4, 8, GREEDY, &top);
    // The patch's six sides plus the chunk's whole floor top as one quad.
    ASSERT_EQ(quads.size(), 7u);
    int patch = 0;
    for (const Quad& q : quads) {
        if (q.inside(66, 20, 130, 70, 21, 133)) {
            patch++;
        }
    }
    EXPECT_EQ(patch, 6);
    EXPECT_EQ(top, 21u);
    // Block by block the same patch is 4 x 3 tops + 4 x 3 bottoms + 14 sides.
    EXPECT_EQ(mesh(4, 8, PLAIN).size(), 256u + 24u + 14u);
}

TEST_F(MesherTest, GreedyFacesCoverTheSameAreaAsBlockFaces) {
    VxlMap terrain{};
    ASSERT_TRUE(fixture_terrain(&terrain));
    std::swap(map, terrain);
    vxl_free(&terrain);
    for (int chunk : {0, 37, 528, 1023}) {
        int cx = chunk % 32, cz = chunk / 32;
        auto area = [](const std::vector<Quad>& quads) {
            long total = 0;
            for (const Quad& q : quads) {
                int d[3];
                for (int a = 0; a < 3; a++) {
                    d[a] = std::max({q.v[a], q.v[3 + a], q.v[6 + a], q.v[9 + a]}) -
                           std::min({q.v[a], q.v[3 + a], q.v[6 + a], q.v[9 + a]});
                }
                total += (d[0] ? d[0] : 1) * (d[1] ? d[1] : 1) * (d[2] ? d[2] : 1);
            }
            return total;
        };
        auto blocks = mesh(cx, cz, PLAIN);
        auto greedy = mesh(cx, cz, GREEDY);
        EXPECT_EQ(area(blocks), area(greedy)) << "chunk " << chunk;
        EXPECT_LT(greedy.size(), blocks.size()) << "chunk " << chunk;
    }
}

// Meshing the job's small snapshot (the chunk and the border the mesher reads)
// gives byte-identical meshes to meshing the whole-map snapshot cell by cell,
// on the reference map and on the test terrain with its overhangs.
TEST(MesherSnapshot, ChunkAndBorderSnapshotMeshesEqualWholeMapMeshes) {
    for (int which = 0; which < 2; which++) {
        VxlMap map{};
        if (which == 0) {
            ASSERT_TRUE(fixture_reference_map(&map)) << "the reference map is built by the qb_assets target";
        } else {
            ASSERT_TRUE(fixture_terrain(&map));
        }
        static MeshSnapshot small{};
        VxlChunkSnapshot whole{};
        const MeshOptions modes[] = {PLAIN, OCCLUSION, GREEDY};
        for (int chunk = 0; chunk < 1024; chunk++) {
            int cx = chunk % 32, cz = chunk / 32;
            ASSERT_TRUE(mesher_snapshot(&map, cx, cz, &small));
            ASSERT_TRUE(vxl_snapshot_chunk(&map, &whole, cx * 16, cz * 16));
            for (const MeshOptions& mode : modes) {
                Tesselator a, b;
                tesselator_create(&a, false);
                tesselator_create(&b, false);
                uint8_t ia[MESH_IMAGE_BYTES] = {}, ib[MESH_IMAGE_BYTES] = {};
                uint32_t ha = mesher_build(&small, mode, &a, ia);
                uint32_t hb = mesher_build_reference(&whole, cx, cz, mode, &b, ib);
                ASSERT_EQ(ha, hb) << "map " << which << " chunk " << chunk;
                ASSERT_EQ(a.quad_count, b.quad_count) << "map " << which << " chunk " << chunk;
                ASSERT_EQ(0, memcmp(a.vertices, b.vertices, a.quad_count * 24u)) << "chunk " << chunk;
                ASSERT_EQ(0, memcmp(a.colours, b.colours, a.quad_count * 16u)) << "chunk " << chunk;
                ASSERT_EQ(0, memcmp(ia, ib, sizeof ia)) << "chunk " << chunk;
                tesselator_free(&a);
                tesselator_free(&b);
            }
        }
        mesher_snapshot_free(&small);
        vxl_snapshot_free(&whole);
        vxl_free(&map);
    }
}

} // namespace
