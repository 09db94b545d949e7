// The voxel map store: exposure rule under edits, the VXL reader's failure
// rules, the writer's encoding, and snapshots.
#include "shared/vxl.h"

#include "support_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void put_word(Bytes& out, uint32_t w) {
    for (int i = 0; i < 4; i++) {
        out.push_back(static_cast<uint8_t>(w >> (8 * i)));
    }
}

// One span: header then its colour words.
void put_span(Bytes& out, uint8_t n, uint8_t s, uint8_t e, uint8_t a, const std::vector<uint32_t>& colours) {
    out.insert(out.end(), {n, s, e, a});
    for (uint32_t c : colours) {
        put_word(out, c);
    }
}

// A column that is air down to `top`, then `count` coloured cells, then solid
// without colours to the bottom.
void put_simple_column(Bytes& out, uint8_t top, uint8_t count, uint32_t colour) {
    put_span(out, 0, top, static_cast<uint8_t>(top + count - 1), 0, std::vector<uint32_t>(count, colour));
}

bool has_entry(const VxlMap& map, uint32_t x, uint32_t y, uint32_t z) {
    uint32_t cx = (map.size_x + 15) / 16;
    const VxlChunkBlocks& chunk = map.chunks[(y / 16) * cx + x / 16];
    uint32_t key = vxl_key(x, y, z);
    const VxlBlockEntry* begin = chunk.entries;
    const VxlBlockEntry* end = begin + chunk.count;
    const VxlBlockEntry* found =
        std::lower_bound(begin, end, key, [](const VxlBlockEntry& e, uint32_t k) { return e.key < k; });
    return found != end && found->key == key;
}

// Every solid cell has an entry exactly when it is exposed, and every chunk's
// keys are strictly ascending.
void expect_invariant(const VxlMap& map) {
    uint32_t chunk_count = ((map.size_x + 15) / 16) * ((map.size_y + 15) / 16);
    for (uint32_t i = 0; i < chunk_count; i++) {
        const VxlChunkBlocks& chunk = map.chunks[i];
        for (uint32_t k = 1; k < chunk.count; k++) {
            ASSERT_LT(chunk.entries[k - 1].key, chunk.entries[k].key) << "chunk " << i;
        }
    }
    for (uint32_t y = 0; y < map.size_y; y++) {
        for (uint32_t x = 0; x < map.size_x; x++) {
            for (uint32_t z = 0; z < map.size_z; z++) {
                int32_t ix = static_cast<int32_t>(x), iy = static_cast<int32_t>(y),
                        iz = static_cast<int32_t>(z);
                bool solid = vxl_is_solid(&map, ix, iy, iz);
                bool want = solid && vxl_is_exposed(&map, ix, iy, iz);
                ASSERT_EQ(has_entry(map, x, y, z), want) << x << "," << y << "," << z;
            }
        }
    }
}

struct MapGuard {
    VxlMap map{};
    ~MapGuard() { vxl_free(&map); }
};

std::string temp_path(const char* name) {
    return std::string(QB_BINARY_DIR) + "/" + name;
}

bool collect_sink(const uint8_t* bytes, size_t length, void* user) {
    auto* out = static_cast<Bytes*>(user);
    out->insert(out->end(), bytes, bytes + length);
    return true;
}

// A map with hills, overhangs, caves and a few floating cells, made by edits.
void build_rough_map(VxlMap& map, uint32_t sx, uint32_t sy, uint32_t sz, unsigned seed) {
    ASSERT_TRUE(vxl_create(&map, sx, sy, sz, nullptr, 0));
    std::mt19937 rng(seed);
    for (uint32_t y = 0; y < sy; y++) {
        for (uint32_t x = 0; x < sx; x++) {
            uint32_t height = sz / 2 + (rng() % (sz / 3));
            for (uint32_t z = sz - height; z < sz; z++) {
                vxl_set(&map, static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(z),
                        0x010101u * (z + 1) + (x << 16) + (y << 8));
            }
        }
    }
    for (int i = 0; i < 4000; i++) {
        int32_t x = static_cast<int32_t>(rng() % sx), y = static_cast<int32_t>(rng() % sy),
                z = static_cast<int32_t>(rng() % sz);
        if (rng() % 3 == 0) {
            vxl_set(&map, x, y, z, rng() & 0xFFFFFF);
        } else {
            vxl_set_air(&map, x, y, z);
        }
    }
}

TEST(VxlStore, EmptyMapIsAFlatColouredFloor) {
    MapGuard g;
    ASSERT_TRUE(vxl_create(&g.map, 32, 48, 16, nullptr, 0));
    EXPECT_EQ(vxl_entry_count(&g.map), 32u * 48u);
    for (int32_t y = 0; y < 48; y++) {
        for (int32_t x = 0; x < 32; x++) {
            EXPECT_EQ(vxl_get_color(&g.map, x, y, 15), VXL_DEFAULT_COLOR);
            for (int32_t z = 0; z < 15; z++) {
                ASSERT_FALSE(vxl_is_solid(&g.map, x, y, z));
            }
        }
    }
    expect_invariant(g.map);
}

TEST(VxlStore, PointQueriesAtTheEdges) {
    MapGuard g;
    ASSERT_TRUE(vxl_create(&g.map, 32, 32, 16, nullptr, 0));
    vxl_set(&g.map, 31, 0, 7, 0x123456);
    EXPECT_FALSE(vxl_is_solid(&g.map, 3, 3, -1));
    EXPECT_TRUE(vxl_is_solid(&g.map, 3, 3, 16));
    EXPECT_TRUE(vxl_is_solid(&g.map, -1, 0, 7));  // wraps to x = 31
    EXPECT_TRUE(vxl_is_solid(&g.map, 31, 32, 7)); // wraps to y = 0
    EXPECT_FALSE(vxl_is_solid(&g.map, 0, 0, 7));
    EXPECT_TRUE(vxl_is_solid(nullptr, 0, 0, 0));
    EXPECT_FALSE(vxl_is_exposed(nullptr, 0, 0, 0));
    EXPECT_TRUE(vxl_is_exposed(&g.map, 0, 0, -1));
    // Colours do not wrap; out of range and air read 0.
    EXPECT_EQ(vxl_get_color(&g.map, 31, 0, 7), 0x123456u);
    EXPECT_EQ(vxl_get_color(&g.map, -1, 0, 7), 0u);
    EXPECT_EQ(vxl_get_color(&g.map, 31, 0, 16), 0u);
    EXPECT_EQ(vxl_get_color(&g.map, 31, 0, 6), 0u);
    // Out-of-range edits change nothing.
    size_t before = vxl_entry_count(&g.map);
    vxl_set(&g.map, 32, 0, 3, 1);
    vxl_set(&g.map, 0, -1, 3, 1);
    vxl_set(&g.map, 0, 0, 16, 1);
    EXPECT_EQ(vxl_entry_count(&g.map), before);
}

TEST(VxlStore, DigAndFillKeepExposure) {
    MapGuard g;
    ASSERT_TRUE(vxl_create(&g.map, 16, 16, 16, nullptr, 0));
    // A solid 5 x 5 x 5 cube; its interior carries no colours.
    for (int32_t x = 4; x < 9; x++) {
        for (int32_t y = 4; y < 9; y++) {
            for (int32_t z = 4; z < 9; z++) {
                vxl_set(&g.map, x, y, z, 0xAA0000);
            }
        }
    }
    expect_invariant(g.map);
    EXPECT_EQ(vxl_get_color(&g.map, 6, 6, 6), VXL_DEFAULT_COLOR);
    EXPECT_FALSE(has_entry(g.map, 6, 6, 6));
    size_t filled = vxl_entry_count(&g.map);

    // Digging the centre exposes its six hidden neighbours with the default colour.
    vxl_set_air(&g.map, 6, 6, 6);
    EXPECT_FALSE(vxl_is_solid(&g.map, 6, 6, 6));
    EXPECT_EQ(vxl_entry_count(&g.map), filled + 6);
    for (auto [x, y, z] : {std::array{7, 6, 6}, {5, 6, 6}, {6, 7, 6}, {6, 5, 6}, {6, 6, 7}, {6, 6, 5}}) {
        EXPECT_TRUE(has_entry(g.map, x, y, z));
        EXPECT_EQ(vxl_get_color(&g.map, x, y, z), VXL_DEFAULT_COLOR);
    }
    expect_invariant(g.map);

    // Filling it again hides them and keeps no colour for the filled cell.
    vxl_set(&g.map, 6, 6, 6, 0x00FF00);
    EXPECT_EQ(vxl_entry_count(&g.map), filled);
    EXPECT_FALSE(has_entry(g.map, 6, 6, 6));
    EXPECT_EQ(vxl_get_color(&g.map, 6, 6, 6), VXL_DEFAULT_COLOR);
    expect_invariant(g.map);

    // Setting an exposed cell replaces its colour in place.
    vxl_set(&g.map, 4, 4, 4, 0x0000BB);
    vxl_set(&g.map, 4, 4, 4, 0x0000CC);
    EXPECT_EQ(vxl_entry_count(&g.map), filled);
    EXPECT_EQ(vxl_get_color(&g.map, 4, 4, 4), 0x0000CCu);
}

TEST(VxlStore, BottomLayerCannotBeDug) {
    MapGuard g;
    ASSERT_TRUE(vxl_create(&g.map, 16, 16, 8, nullptr, 0));
    vxl_set(&g.map, 3, 3, 7, 0x445566);
    vxl_set_air(&g.map, 3, 3, 7);
    EXPECT_TRUE(vxl_is_solid(&g.map, 3, 3, 7));
    EXPECT_EQ(vxl_get_color(&g.map, 3, 3, 7), 0x445566u);
    // The layer above it can be.
    vxl_set(&g.map, 3, 3, 6, 1);
    vxl_set_air(&g.map, 3, 3, 6);
    EXPECT_FALSE(vxl_is_solid(&g.map, 3, 3, 6));
}

TEST(VxlStore, EntryArraysShrinkButStayUsable) {
    // A map of air columns (even the bottom layer), so that a chunk can run
    // empty; every removal from an empty chunk halves its array.
    Bytes data;
    for (int i = 0; i < 16 * 16; i++) {
        put_span(data, 0, 4, 3, 0, {});
    }
    MapGuard g;
    ASSERT_TRUE(vxl_create(&g.map, 16, 16, 4, data.data(), data.size()));
    EXPECT_EQ(vxl_entry_count(&g.map), 0u);
    for (int i = 0; i < 40; i++) {
        vxl_set(&g.map, 1, 1, 2, 0x111111);
        ASSERT_EQ(g.map.chunks[0].count, 1u);
        vxl_set_air(&g.map, 1, 1, 2);
        ASSERT_EQ(g.map.chunks[0].count, 0u);
        ASSERT_GE(g.map.chunks[0].capacity, VXL_CHUNK_MIN_CAPACITY);
    }
    // And it grows again as needed.
    for (int32_t x = 0; x < 16; x++) {
        for (int32_t y = 0; y < 16; y++) {
            vxl_set(&g.map, x, y, 1, 0x10000u * static_cast<uint32_t>(x) + static_cast<uint32_t>(y));
        }
    }
    EXPECT_EQ(g.map.chunks[0].count, 256u);
    EXPECT_EQ(vxl_get_color(&g.map, 9, 4, 1), 0x90004u);
    expect_invariant(g.map);
}

TEST(VxlReader, ParsesSpansWithBottomColours) {
    // One column: air 0-9, top colour at 10, solid 11-19 without colour,
    // bottom colours 20-21 above the air run 22-29, top run 30-31, solid below.
    Bytes data;
    put_span(data, 4, 10, 10, 0, {0x7F000010, 0x11000020, 0x22000021});
    put_span(data, 0, 30, 31, 22, {0x33000030, 0x44000031});
    MapGuard g;
    ASSERT_TRUE(vxl_create(&g.map, 1, 1, 64, data.data(), data.size()));
    for (int32_t z = 0; z < 64; z++) {
        bool air = z < 10 || (z >= 22 && z < 30);
        EXPECT_EQ(vxl_is_solid(&g.map, 0, 0, z), !air) << z;
    }
    EXPECT_EQ(vxl_get_color(&g.map, 0, 0, 10), 0x7F000010u);
    EXPECT_EQ(vxl_get_color(&g.map, 0, 0, 15), VXL_DEFAULT_COLOR);
    EXPECT_EQ(vxl_get_color(&g.map, 0, 0, 20), 0x11000020u); // the fourth byte is kept as read
    EXPECT_EQ(vxl_get_color(&g.map, 0, 0, 21), 0x22000021u);
    EXPECT_EQ(vxl_get_color(&g.map, 0, 0, 31), 0x44000031u);

    // Writing it back gives the same spans, with 0x7F as every fourth byte.
    Bytes out;
    EXPECT_EQ(vxl_write(&g.map, collect_sink, &out), data.size());
    Bytes expected;
    put_span(expected, 4, 10, 10, 0, {0x7F000010, 0x7F000020, 0x7F000021});
    put_span(expected, 0, 30, 31, 22, {0x7F000030, 0x7F000031});
    EXPECT_EQ(out, expected);
}

TEST(VxlReader, WrapAroundFixUpColoursEdgeCells) {
    // 32 x 32 x 16: every column is air down to z = 2 with one colour there;
    // only the last column of each row (x = 31) and the last row (y = 31) are
    // air down to z = 10. A file made without wrap-around leaves the cells at
    // x = 0 and y = 0 facing that air uncoloured.
    Bytes data;
    for (int y = 0; y < 32; y++) {
        for (int x = 0; x < 32; x++) {
            if (x == 31 || y == 31) {
                put_simple_column(data, 10, 1, 0x0000FF);
            } else {
                put_simple_column(data, 2, 1, 0x00FF00);
            }
        }
    }
    MapGuard g;
    ASSERT_TRUE(vxl_create(&g.map, 32, 32, 16, data.data(), data.size()));
    for (uint32_t z = 3; z < 10; z++) {
        EXPECT_TRUE(has_entry(g.map, 0, 5, z)) << z;  // faces air at x = 31
        EXPECT_TRUE(has_entry(g.map, 5, 0, z)) << z;  // faces air at y = 31
        EXPECT_FALSE(has_entry(g.map, 1, 5, z)) << z; // inside, untouched
    }
    EXPECT_FALSE(has_entry(g.map, 0, 5, 10)); // the neighbour across is solid there
    EXPECT_EQ(vxl_get_color(&g.map, 0, 5, 2), 0x00FF00u);
}

TEST(VxlReader, TruncatedDataKeepsEarlierColumns) {
    Bytes data;
    for (int i = 0; i < 16 * 16; i++) {
        put_simple_column(data, static_cast<uint8_t>(4 + i % 8), 2, 0x100 + static_cast<uint32_t>(i));
    }
    // Cut inside the colours of column 5 (each column is 12 bytes).
    Bytes cut(data.begin(), data.begin() + 5 * 12 + 7);
    MapGuard g;
    EXPECT_FALSE(vxl_create(&g.map, 16, 16, 16, cut.data(), cut.size()));
    for (int32_t i = 0; i < 5; i++) {
        int32_t top = 4 + i % 8;
        EXPECT_FALSE(vxl_is_solid(&g.map, i, 0, top - 1));
        EXPECT_EQ(vxl_get_color(&g.map, i, 0, top), 0x100u + static_cast<uint32_t>(i));
        EXPECT_EQ(vxl_get_color(&g.map, i, 0, top + 1), 0x100u + static_cast<uint32_t>(i));
    }
    // The unread columns stay solid without colours.
    for (int32_t i = 5; i < 16; i++) {
        EXPECT_TRUE(vxl_is_solid(&g.map, i, 0, 0));
        EXPECT_EQ(vxl_get_color(&g.map, i, 0, 0), VXL_DEFAULT_COLOR);
        EXPECT_FALSE(has_entry(g.map, static_cast<uint32_t>(i), 0, 0));
    }
    // Every truncation point fails cleanly (ASan watches the reads).
    for (size_t n = 1; n < 3 * 12; n++) {
        auto* part = static_cast<uint8_t*>(malloc(n));
        memcpy(part, data.data(), n);
        MapGuard h;
        EXPECT_FALSE(vxl_create(&h.map, 16, 16, 16, part, n)) << n;
        free(part);
    }
}

TEST(VxlReader, RejectsMalformedSpanHeaders) {
    struct Case {
        const char* what;
        Bytes column;
    };
    auto span = [](std::initializer_list<uint8_t> header, int words) {
        Bytes b(header);
        for (int i = 0; i < words; i++) {
            put_word(b, 0x7F123456);
        }
        return b;
    };
    std::vector<Case> cases = {
        {"E below S - 1", span({0, 10, 5, 0}, 0)},
        {"E past the bottom", span({0, 10, 20, 0}, 11)},
        {"air run after its top run", span({0, 4, 4, 6}, 1)},
        {"span shorter than its top run", span({2, 4, 6, 0}, 3)},
        {"bottom colours above the next air run's z 0",
         [&] {
             Bytes b = span({3, 4, 4, 0}, 2);    // one bottom colour ...
             Bytes next = span({0, 8, 8, 0}, 1); // ... but the next air run starts at 0
             b.insert(b.end(), next.begin(), next.end());
             return b;
         }()},
        {"bottom colours overlapping the top run",
         [&] {
             Bytes b = span({6, 4, 6, 0}, 5);    // top 4-6 and two bottom colours ...
             Bytes next = span({0, 8, 8, 7}, 1); // ... at 5-6, inside the top run
             b.insert(b.end(), next.begin(), next.end());
             return b;
         }()},
        {"next air run past the bottom",
         [&] {
             Bytes b = span({2, 4, 4, 0}, 1);
             Bytes next = span({0, 16, 15, 17}, 0);
             b.insert(b.end(), next.begin(), next.end());
             return b;
         }()},
    };
    for (const Case& c : cases) {
        // Exactly sized heap copy, so that a read past the end is caught.
        auto* data = static_cast<uint8_t*>(malloc(c.column.size()));
        memcpy(data, c.column.data(), c.column.size());
        MapGuard g;
        EXPECT_FALSE(vxl_create(&g.map, 1, 1, 16, data, c.column.size())) << c.what;
        free(data);
    }
    // Unusable sizes.
    MapGuard g;
    EXPECT_FALSE(vxl_create(&g.map, 0, 16, 16, nullptr, 0));
    EXPECT_FALSE(vxl_create(&g.map, 16, 16, 257, nullptr, 0));
    EXPECT_FALSE(vxl_create(&g.map, 4097, 16, 16, nullptr, 0));
}

TEST(VxlWriter, BottomOnlyColumnIsOneSpan) {
    MapGuard g;
    ASSERT_TRUE(vxl_create(&g.map, 16, 16, 64, nullptr, 0));
    std::string path = temp_path("vxl_floor.vxl");
    EXPECT_EQ(vxl_write_file(&g.map, path.c_str()), 256u * 8);
    Bytes file = support_read_bytes(path);
    ASSERT_EQ(file.size(), 256u * 8);
    const uint8_t expected[8] = {0, 63, 63, 0, 0x28, 0x40, 0x67, 0x7F};
    for (size_t column = 0; column < 256; column++) {
        ASSERT_EQ(memcmp(file.data() + column * 8, expected, 8), 0) << column;
    }
    remove(path.c_str());
}

TEST(VxlWriter, WriteThenReadGivesTheSameMap) {
    // The game's depth, an odd one, and the deepest (long spans, columns
    // longer than half the write buffer).
    for (uint32_t depth : {64u, 20u, 256u}) {
        uint32_t sx = depth == 256 ? 16 : 64, sy = depth == 256 ? 16 : 48;
        MapGuard g;
        build_rough_map(g.map, sx, sy, depth, 7 + depth);
        expect_invariant(g.map);
        std::string path = temp_path("vxl_roundtrip.vxl");
        size_t written = vxl_write_file(&g.map, path.c_str());
        Bytes file = support_read_bytes(path);
        ASSERT_EQ(written, file.size());
        MapGuard r;
        ASSERT_TRUE(vxl_create(&r.map, sx, sy, depth, file.data(), file.size()));
        for (int32_t y = 0; y < static_cast<int32_t>(sy); y++) {
            for (int32_t x = 0; x < static_cast<int32_t>(sx); x++) {
                for (int32_t z = 0; z < static_cast<int32_t>(depth); z++) {
                    ASSERT_EQ(vxl_is_solid(&r.map, x, y, z), vxl_is_solid(&g.map, x, y, z));
                    uint32_t a = vxl_get_color(&g.map, x, y, z), b = vxl_get_color(&r.map, x, y, z);
                    ASSERT_EQ(b & 0xFFFFFF, a & 0xFFFFFF) << x << "," << y << "," << z;
                    if (has_entry(r.map, static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                                  static_cast<uint32_t>(z))) {
                        ASSERT_EQ(b >> 24, 0x7Fu);
                    }
                }
            }
        }
        EXPECT_EQ(vxl_entry_count(&r.map), vxl_entry_count(&g.map));
        // The same bytes again from the map read back.
        Bytes again;
        EXPECT_EQ(vxl_write(&r.map, collect_sink, &again), file.size());
        EXPECT_EQ(again, file);
        remove(path.c_str());
    }
}

TEST(VxlWriter, StreamsInPiecesOfHalfTheBuffer) {
    MapGuard g;
    build_rough_map(g.map, 64, 64, 64, 11);
    std::vector<size_t> pieces;
    auto record = [](const uint8_t*, size_t length, void* user) {
        static_cast<std::vector<size_t>*>(user)->push_back(length);
        return true;
    };
    size_t total = vxl_write(&g.map, record, &pieces);
    ASSERT_GT(pieces.size(), 2u);
    size_t sum = 0;
    for (size_t i = 0; i < pieces.size(); i++) {
        sum += pieces[i];
        if (i + 1 < pieces.size()) {
            EXPECT_EQ(pieces[i], VXL_WRITE_BUFFER / 2) << i;
        } else {
            EXPECT_GT(pieces[i], 0u);
            EXPECT_LE(pieces[i], VXL_WRITE_BUFFER);
        }
    }
    EXPECT_EQ(sum, total);
}

TEST(VxlWriter, FailuresReturnZero) {
    MapGuard g;
    ASSERT_TRUE(vxl_create(&g.map, 16, 16, 16, nullptr, 0));
    EXPECT_EQ(vxl_write_file(nullptr, "x.vxl"), 0u);
    EXPECT_EQ(vxl_write_file(&g.map, nullptr), 0u);
    EXPECT_EQ(vxl_write_file(&g.map, (std::string(QB_BINARY_DIR) + "/no/such/folder/x.vxl").c_str()), 0u);
    // A device that refuses every write: the export fails, and the device
    // stays a device (a save by temporary file and rename must not put a
    // plain file in its place).
    if (FILE* probe = fopen("/dev/full", "wb")) {
        fclose(probe);
        EXPECT_EQ(vxl_write_file(&g.map, "/dev/full"), 0u);
        struct stat st;
        ASSERT_EQ(stat("/dev/full", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << "/dev/full was replaced";
    }
    int calls = 0;
    auto refuse = [](const uint8_t*, size_t, void* user) {
        ++*static_cast<int*>(user);
        return false;
    };
    EXPECT_EQ(vxl_write(&g.map, refuse, &calls), 0u);
    EXPECT_EQ(calls, 1); // nothing more is handed over once a write failed
}

TEST(VxlWriter, MapWithUnreadColumnsStillWritesReadableData) {
    Bytes data;
    for (int i = 0; i < 3; i++) {
        put_simple_column(data, 5, 1, 0x222222);
    }
    MapGuard g;
    EXPECT_FALSE(vxl_create(&g.map, 16, 16, 16, data.data(), data.size()));
    Bytes out;
    ASSERT_GT(vxl_write(&g.map, collect_sink, &out), 0u);
    MapGuard r;
    ASSERT_TRUE(vxl_create(&r.map, 16, 16, 16, out.data(), out.size()));
    for (int32_t x = 0; x < 16; x++) {
        for (int32_t z = 0; z < 16; z++) {
            ASSERT_EQ(vxl_is_solid(&r.map, x, 3, z), vxl_is_solid(&g.map, x, 3, z));
            ASSERT_EQ(vxl_get_color(&r.map, x, 3, z) & 0xFFFFFF, vxl_get_color(&g.map, x, 3, z) & 0xFFFFFF);
        }
    }
}

TEST(VxlSnapshot, RegionReadsLikeTheWholeMap) {
    for (uint32_t depth : {64u, 20u}) {
        MapGuard g;
        build_rough_map(g.map, 64, 64, depth, 3);
        for (auto [x, y] : {std::array{0u, 0u}, {63u, 63u}, {17u, 40u}, {48u, 0u}}) {
            VxlChunkSnapshot whole{}, region{};
            ASSERT_TRUE(vxl_snapshot_chunk(&g.map, &whole, x, y));
            ASSERT_TRUE(vxl_snapshot_region(&g.map, &region, x, y, 1));
            EXPECT_EQ(region.region_x, 18u);
            EXPECT_LT(region.solid_capacity, whole.solid_capacity / 8);
            int32_t x0 = static_cast<int32_t>(x & ~15u), y0 = static_cast<int32_t>(y & ~15u);
            for (int32_t dy = -1; dy <= 16; dy++) {
                for (int32_t dx = -1; dx <= 16; dx++) {
                    int32_t wx = (x0 + dx + 64) % 64, wy = (y0 + dy + 64) % 64;
                    for (int32_t z = -1; z <= static_cast<int32_t>(depth); z++) {
                        ASSERT_EQ(vxl_snapshot_is_solid(&region, wx, wy, z),
                                  vxl_snapshot_is_solid(&whole, wx, wy, z));
                        ASSERT_EQ(vxl_snapshot_is_solid(&whole, wx, wy, z),
                                  z < 0 ? true : vxl_is_solid(&g.map, wx, wy, z));
                    }
                }
            }
            for (int32_t dy = 0; dy < 16; dy++) {
                for (int32_t dx = 0; dx < 16; dx++) {
                    for (int32_t z = 0; z < static_cast<int32_t>(depth); z++) {
                        uint32_t want = has_entry(g.map, static_cast<uint32_t>(x0 + dx),
                                                  static_cast<uint32_t>(y0 + dy), static_cast<uint32_t>(z))
                                            ? vxl_get_color(&g.map, x0 + dx, y0 + dy, z) & 0xFFFFFF
                                            : 0;
                        ASSERT_EQ(vxl_snapshot_get_color(&region, x0 + dx, y0 + dy, z), want);
                    }
                }
            }
            // Columns outside the copied border read as solid.
            EXPECT_TRUE(vxl_snapshot_is_solid(&region, (x0 + 20) % 64, y0, 0));
            // Refilling reuses the buffers.
            uint32_t* buffer = region.solid;
            ASSERT_TRUE(vxl_snapshot_region(&g.map, &region, (x + 16) % 64, y, 1));
            EXPECT_EQ(region.solid, buffer);
            vxl_snapshot_free(&whole);
            vxl_snapshot_free(&region);
        }
    }
    MapGuard g;
    ASSERT_TRUE(vxl_create(&g.map, 16, 16, 16, nullptr, 0));
    VxlChunkSnapshot s{};
    EXPECT_FALSE(vxl_snapshot_chunk(&g.map, &s, 16, 0));
    EXPECT_TRUE(vxl_snapshot_region(&g.map, &s, 0, 0, 4)); // border wider than the map: the whole map
    EXPECT_EQ(s.region_x, 16u);
    EXPECT_FALSE(vxl_snapshot_is_solid(&s, 3, 3, 3));
    EXPECT_TRUE(vxl_snapshot_is_solid(&s, -1, 3, 3));
    vxl_snapshot_free(&s);
}

} // namespace
