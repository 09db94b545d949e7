// The map layer: the stale chunks edits record, the solid tests, block lines,
// the support search that turns floating pieces into debris, and the debris
// fall. Links neither GL nor the window library.
#include "core/config.h"
#include "map/debris.h"
#include "map/floating.h"
#include "map/map.h"
#include "shared/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using ChunkSet = std::set<std::pair<uint32_t, uint32_t>>;

MapDirtyChunks dirty;

ChunkSet take_marked_chunks(bool corners = true) {
    ChunkSet marked;
    map_take_dirty(corners, &dirty);
    for (int i = 0; i < dirty.count; i++) {
        marked.insert({dirty.cells[i] % MAP_CHUNKS_PER_SIDE, dirty.cells[i] / MAP_CHUNKS_PER_SIDE});
    }
    return marked;
}

struct Recorded {
    std::vector<std::string> sounds;
    int particles = 0;
    std::vector<uint32_t> particle_colours;
};
Recorded recorded;

class MapTest : public ::testing::Test {
  protected:
    void SetUp() override {
        settings_defaults(settings);
        map_init_tables();
        recorded = Recorded{};
        debris_hooks.play_sound = [](const char* file, const float*) { recorded.sounds.emplace_back(file); };
        debris_hooks.add_cube_particle = [](const float*, const float* velocity, float size,
                                            uint32_t colour) {
            recorded.particles++;
            recorded.particle_colours.push_back(colour);
            float speed =
                std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2]);
            EXPECT_NEAR(speed, 2.5f, 1e-3f);
            EXPECT_GE(size, 0.25f);
            EXPECT_LE(size, 0.40f + 1e-6f);
        };
        take_marked_chunks();
    }
    void TearDown() override { debris_hooks = DebrisHooks{}; }
};

TEST_F(MapTest, ConversionsSwapRedAndBlue) {
    EXPECT_EQ(map_color_to_store(0x00332211), 0x00112233u);
    EXPECT_EQ(map_color_from_store(0x7F112233), 0x00332211u); // the store's top byte is dropped
    map_set_block(5, 10, 7, 0x00030201);
    uint32_t stored = 0;
    map_read(
        [](const VxlMap* map, void* user) {
            *static_cast<uint32_t*>(user) = vxl_get_color(map, 5, 7, 53);
            return true;
        },
        &stored);
    EXPECT_EQ(stored, 0x00010203u);
    EXPECT_EQ(map_get_colour(5, 10, 7), 0x00030201u);
    EXPECT_TRUE(map_is_solid(5, 10, 7));
    map_set_block(5, 10, 7, MAP_REMOVE);
    EXPECT_FALSE(map_is_solid(5, 10, 7));
    EXPECT_TRUE(map_is_solid(5, 0, 7)); // the floor
}

// Whether ambient occlusion is on is the reader's choice when it takes the
// record (the main thread's setting), never the editing thread's.
TEST_F(MapTest, EditsRecordTheChunksThatReadTheCell) {
    struct Case {
        int x, z;
        bool ao;
        ChunkSet want;
    };
    const Case cases[] = {
        {0, 40, false, {{0, 2}, {31, 2}}},            // across the wrap-around edge
        {511, 0, false, {{31, 0}, {0, 0}, {31, 31}}}, // two wrap-around edges
        {16, 16, false, {{1, 1}, {0, 1}, {1, 0}}},    // a chunk corner
        {16, 16, true, {{1, 1}, {0, 1}, {1, 0}, {0, 0}}},
        {31, 31, true, {{1, 1}, {2, 1}, {1, 2}, {2, 2}}},
        {16, 31, true, {{1, 1}, {0, 1}, {1, 2}, {0, 2}}},
        {31, 16, true, {{1, 1}, {2, 1}, {1, 0}, {2, 0}}},
        {20, 40, true, {{1, 2}}},                 // inside: its own chunk only
        {0, 0, true, {{0, 0}, {31, 0}, {0, 31}}}, // no diagonal across the map edge
    };
    for (const Case& c : cases) {
        map_set_block(c.x, 20, c.z, 0x808080);
        EXPECT_EQ(take_marked_chunks(c.ao), c.want) << c.x << "," << c.z << " ao " << c.ao;
        map_set_block(c.x, 20, c.z, MAP_REMOVE);
        EXPECT_EQ(take_marked_chunks(c.ao), c.want) << c.x << "," << c.z << " ao " << c.ao << " removal";
    }
    // Taken once: the record is empty afterwards; edits of one step coalesce.
    EXPECT_TRUE(take_marked_chunks().empty());
    map_set_block(20, 20, 40, 0x808080);
    map_set_block(21, 22, 41, 0x808080);
    EXPECT_EQ(take_marked_chunks(), (ChunkSet{{1, 2}}));
    EXPECT_FALSE(dirty.replaced);
}

TEST_F(MapTest, GrenadeSolidTest) {
    map_set_block(511, 40, 3, 0x10);             // store (511, 3, 23)
    map_set_block(100, 1, 100, 0x10);            // store layer 62 solid at (100, 100)
    EXPECT_TRUE(map_collision_solid(-1, 3, 23)); // sx = -1 tests 511
    EXPECT_TRUE(map_collision_solid(511, 515, 23) == map_collision_solid(511, 3, 23));
    EXPECT_FALSE(map_collision_solid(511, 3, -1));
    EXPECT_TRUE(map_collision_solid(50, 50, 64));
    // The bottom layer answers like the one above it.
    EXPECT_FALSE(map_collision_solid(50, 50, 63));
    EXPECT_TRUE(map_collision_solid(100, 100, 63));
}

TEST_F(MapTest, BoxCollidesWithTouchingCellsOnly) {
    map_set_block(10, 5, 10, 0x10); // unit cube [10, 11] x [5, 6] x [10, 11]
    EXPECT_TRUE(map_box_collides(10.2f, 5.2f, 10.2f, 10.8f, 5.8f, 10.8f));
    EXPECT_TRUE(map_box_collides(11.0f, 5.5f, 10.5f, 11.5f, 5.9f, 10.6f)); // touches the face x = 11
    EXPECT_FALSE(map_box_collides(11.1f, 5.5f, 10.5f, 11.5f, 5.9f, 10.6f));
    EXPECT_FALSE(map_box_collides(10.2f, 6.1f, 10.2f, 10.8f, 7.0f, 10.8f));
    EXPECT_TRUE(map_box_collides(3.0f, 0.5f, 3.0f, 3.5f, 0.9f, 3.5f)); // the floor
    // Bounds outside the map are clamped.
    EXPECT_TRUE(map_box_collides(-5.0f, -3.0f, -5.0f, 0.5f, 0.5f, 0.5f));
    EXPECT_FALSE(map_box_collides(600.0f, 10.0f, 600.0f, 700.0f, 20.0f, 700.0f));
    EXPECT_FALSE(map_box_collides(NAN, NAN, NAN, NAN, NAN, NAN));
}

TEST_F(MapTest, CubeLineExamples) {
    MapCell out[MAP_CUBE_LINE_MAX];
    ASSERT_EQ(map_cube_line({0, 0, 0}, {3, 1, 0}, out), 5);
    const MapCell want[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 0}};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(out[i].x, want[i].x) << i;
        EXPECT_EQ(out[i].y, want[i].y) << i;
        EXPECT_EQ(out[i].z, want[i].z) << i;
    }
    EXPECT_EQ(map_cube_line({0, 0, 0}, {3, 1, 0}, nullptr), 5);
    EXPECT_EQ(map_cube_line({7, 8, 9}, {7, 8, 9}, out), 1);
    // A long line stops at 64 cells.
    EXPECT_EQ(map_cube_line({0, 0, 10}, {200, 0, 10}, out), 64);
    EXPECT_EQ(out[63].x, 63);
    // A line that would leave the map stops at its last inside cell.
    int n = map_cube_line({2, 5, 5}, {-4, 5, 5}, out);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(out[n - 1].x, 0);
    n = map_cube_line({5, 5, 61}, {5, 5, 70}, out);
    EXPECT_EQ(out[n - 1].z, 63);
    // Coordinates far outside the map (a hostile server) give the start cell only.
    EXPECT_EQ(map_cube_line({INT32_MIN, 0, 0}, {INT32_MAX, 5, 5}, out), 1);
    EXPECT_EQ(map_cube_line({INT32_MAX, INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN, INT32_MIN}, out), 1);
    // Every step moves to a face neighbour and the line ends at its end.
    n = map_cube_line({10, 20, 30}, {17, 9, 40}, out);
    EXPECT_EQ(n, 1 + 7 + 11 + 10);
    for (int i = 1; i < n; i++) {
        EXPECT_EQ(std::abs(out[i].x - out[i - 1].x) + std::abs(out[i].y - out[i - 1].y) +
                      std::abs(out[i].z - out[i - 1].z),
                  1);
    }
    EXPECT_EQ(out[n - 1].x, 17);
    EXPECT_EQ(out[n - 1].y, 9);
    EXPECT_EQ(out[n - 1].z, 40);
}

// Pillar at (10, 1..4, 10) with a bridge of two blocks at y = 4 reaching out
// along +x.
void build_bridge() {
    for (int y = 1; y <= 4; y++) {
        map_set_block(10, y, 10, 0x0000FF);
    }
    map_set_block(11, 4, 10, 0x00FF00);
    map_set_block(12, 4, 10, 0x00FF00);
}

// Runs every queued check on this thread, as the worker would.
int run_queued_checks() {
    int made = 0;
    while (queue_count(floating_check_queue) > 0) {
        FloatingCheck cell;
        queue_pop(floating_check_queue, &cell);
        made += map_floating_check(cell);
    }
    return made;
}

TEST_F(MapTest, BridgeWithoutSupportBecomesOneDebrisGroup) {
    build_bridge();
    map_set_block(10, 4, 10, MAP_REMOVE);
    map_queue_floating_check(10, 4, 10);
    EXPECT_EQ(queue_count(floating_check_queue), 2); // the bridge end and the pillar below
    EXPECT_EQ(run_queued_checks(), 1);
    EXPECT_FALSE(map_is_solid(11, 4, 10));
    EXPECT_FALSE(map_is_solid(12, 4, 10));
    for (int y = 1; y <= 3; y++) {
        EXPECT_TRUE(map_is_solid(10, y, 10)) << y; // still touches the ground
    }
    ASSERT_EQ(queue_count(debris_queue), 1);
    debris_collect();
    ASSERT_EQ(debris_list.count, 1);
    EXPECT_EQ(recorded.sounds, std::vector<std::string>{"wav/debris.wav"});
    const DebrisGroup& g = debris_list.items[0];
    EXPECT_EQ(g.block_count, 2);
    EXPECT_EQ(g.blocks.count, 2);
    ASSERT_NE(hashmap_get(g.blocks, support_key(11, 4, 10)), nullptr);
    EXPECT_EQ(*hashmap_get(g.blocks, support_key(12, 4, 10)), 0x00FF00u);
    EXPECT_FLOAT_EQ(g.origin[0], 12.0f);
    EXPECT_FLOAT_EQ(g.origin[1], 4.5f);
    EXPECT_FLOAT_EQ(g.origin[2], 10.5f);
    EXPECT_EQ(g.mesh, nullptr); // no renderer installed its mesh hooks
}

TEST_F(MapTest, SupportedPiecesStay) {
    build_bridge();
    map_set_block(12, 4, 10, MAP_REMOVE);
    map_queue_floating_check(12, 4, 10);
    EXPECT_EQ(run_queued_checks(), 0);
    EXPECT_TRUE(map_is_solid(11, 4, 10));
    EXPECT_EQ(queue_count(debris_queue), 0);
    // A cell at y = 1 is never searched, even when it hangs in a hole.
    map_set_block(30, 1, 30, 0x10);
    EXPECT_FALSE(map_floating_check({30, 1, 30}));
    EXPECT_FALSE(map_floating_check({31, 5, 30})); // air
}

// A hostile map: a slab far larger than any piece that may fall, held up by
// nothing. One edit next to it must not walk the whole slab nor take it out:
// the search stops at its budget, the slab stays, and only the edit's own
// cell changes. A small floating piece next to it still falls.
TEST_F(MapTest, APieceLargerThanTheSearchBudgetStaysWhereItIs) {
    const int side = 200, bottom = 3, top = 6; // 160 000 cells, about five budgets
    for (int x = 0; x < side; x++) {
        for (int z = 0; z < side; z++) {
            for (int y = bottom; y <= top; y++) {
                map_set_block(x, y, z, 0x808080);
            }
        }
    }
    ASSERT_GT(size_t(side) * side * (top - bottom + 1), 4 * SUPPORT_CELLS_MAX);
    map_set_block(100, 6, 100, MAP_REMOVE);
    map_queue_floating_check(100, 6, 100);
    EXPECT_EQ(run_queued_checks(), 0);
    EXPECT_EQ(queue_count(debris_queue), 0);
    EXPECT_TRUE(map_is_solid(0, 3, 0));
    EXPECT_TRUE(map_is_solid(199, 6, 199));
    EXPECT_TRUE(map_is_solid(101, 6, 100));

    // The search itself: bounded, and the same answer every time (the
    // clients and the server must agree on what falls).
    std::vector<uint32_t> piece;
    size_t asked = 0;
    auto solid = [&](int32_t x, int32_t y, int32_t z) {
        asked++;
        return map_is_solid(x, y, z);
    };
    EXPECT_EQ(support_search(50, 4, 50, solid, &piece), SUPPORT_OVER_BUDGET);
    EXPECT_TRUE(piece.empty());
    EXPECT_LE(asked, SUPPORT_CELLS_MAX + 7);
    EXPECT_EQ(support_search(50, 4, 50, solid, &piece), SUPPORT_OVER_BUDGET) << "nothing left marked";

    // A two-cell piece hanging off nothing next to the slab still falls.
    map_set_block(300, 10, 300, 0x00FF00);
    map_set_block(301, 10, 300, 0x00FF00);
    EXPECT_EQ(support_search(300, 10, 300, solid, &piece), SUPPORT_FLOATING);
    std::sort(piece.begin(), piece.end());
    EXPECT_EQ(piece, (std::vector<uint32_t>{support_key(300, 10, 300), support_key(301, 10, 300)}));
}

// Checks of one batch (one edit) search a piece found to stay only once: a
// second start inside it asks the map nothing, while a new batch searches
// again and a floating piece in the same batch is still found.
TEST_F(MapTest, ABatchSearchesAPieceThatStaysOnlyOnce) {
    for (int y = 1; y <= 20; y++) {
        map_set_block(40, y, 40, 0x808080); // a pillar on the ground
    }
    map_set_block(60, 10, 60, 0x00FF00); // a loose block
    size_t asked = 0;
    auto solid = [&](int32_t x, int32_t y, int32_t z) {
        asked++;
        return map_is_solid(x, y, z);
    };
    std::vector<uint32_t> piece;
    SupportBatch batch;
    EXPECT_EQ(batch.search(40, 5, 40, solid, &piece), SUPPORT_HELD);
    size_t first = asked;
    EXPECT_GT(first, 0u);
    EXPECT_EQ(batch.search(40, 3, 40, solid, &piece), SUPPORT_HELD);
    EXPECT_EQ(asked, first) << "the second start lies in the piece the first search walked";
    EXPECT_EQ(batch.search(60, 10, 60, solid, &piece), SUPPORT_FLOATING);
    EXPECT_EQ(piece, std::vector<uint32_t>{support_key(60, 10, 60)});
    batch.clear();
    asked = 0;
    EXPECT_EQ(batch.search(40, 3, 40, solid, &piece), SUPPORT_HELD);
    EXPECT_GT(asked, 0u) << "a new batch knows nothing";
}

TEST_F(MapTest, DebrisFallsBouncesAndBursts) {
    build_bridge();
    map_set_block(10, 4, 10, MAP_REMOVE);
    map_queue_floating_check(10, 4, 10);
    ASSERT_EQ(run_queued_checks(), 1);
    debris_collect();
    ASSERT_EQ(debris_list.count, 1);
    recorded.sounds.clear();
    const float dt = 1.0f / 60.0f;
    int bounces = 0;
    float start_y = debris_list.items[0].position[1];
    for (int step = 0; step < 6000 && debris_list.count > 0; step++) {
        float before = debris_list.items[0].velocity[1] - dt;
        size_t sounds = recorded.sounds.size();
        debris_step(dt);
        if (recorded.sounds.size() > sounds) {
            bounces++;
            EXPECT_EQ(recorded.sounds.back(), "wav/bounce.wav");
            if (debris_list.count > 0) {
                EXPECT_NEAR(debris_list.items[0].velocity[1], -0.85f * before, 1e-6f);
                EXPECT_GE(std::fabs(debris_list.items[0].velocity[1]), DEBRIS_REST_SPEED);
            }
        } else if (debris_list.count > 0) {
            EXPECT_LT(debris_list.items[0].position[1], start_y + 4.0f);
        }
    }
    EXPECT_EQ(debris_list.count, 0);
    EXPECT_GT(bounces, 1);
    EXPECT_EQ(recorded.particles, 4); // two per block
    for (uint32_t c : recorded.particle_colours) {
        EXPECT_EQ(c, 0x00FF00u);
    }
}

TEST_F(MapTest, ReplacingTheMapMakesEveryChunkStaleAndSurvivesShortData) {
    // Two full rows of columns (air down to z = 40, one colour) and half a column.
    std::vector<uint8_t> data;
    for (int i = 0; i < 2 * 512; i++) {
        data.insert(data.end(), {0, 40, 40, 0, 0x11, 0x22, 0x33, 0x7F});
    }
    data.insert(data.end(), {0, 40, 40, 0, 0x11});
    map_set_block(20, 20, 40, 0x808080);
    EXPECT_FALSE(map_replace(data.data(), data.size()));
    map_take_dirty(true, &dirty);
    EXPECT_TRUE(dirty.replaced);               // every chunk is stale ...
    EXPECT_EQ(dirty.count, 0);                 // ... so the edit before it needs no chunk of its own
    EXPECT_FALSE(map_is_solid(7, 63 - 39, 1)); // air above the surface of row 1
    EXPECT_EQ(map_get_colour(7, 63 - 40, 1), 0x00112233u); // read back in game byte order
    EXPECT_TRUE(map_is_solid(7, 63, 2));                   // the unread rows stay solid
    EXPECT_TRUE(map_replace(nullptr, 0));                  // the flat floor
    EXPECT_FALSE(map_is_solid(7, 10, 1));
    EXPECT_TRUE(map_is_solid(7, 0, 1));
}

} // namespace
