// The map layer over the voxel store: the global map and its lock, edits that
// record stale render chunks and queue support checks, solid tests and the
// block-line rasteriser. The floating-block worker that takes the checks is
// map/floating.cpp.
#include "map/map.h"

#include "core/modules.h"
#include "map/shade.h"
#include "shared/log.h"
#include "shared/support.h"

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

// Left to the end of the process on purpose: destroying a condition variable
// that the detached worker waits on would block the exit.
BlockingQueue<FloatingCheck>& floating_check_queue = *new BlockingQueue<FloatingCheck>;

namespace {

// Every use in this file happens with map_lock held: exclusive to edit or replace the map, shared
// to read it.
VxlMap world_map;
std::shared_mutex& map_lock = *new std::shared_mutex;

// Stale chunks since the renderer last took them. Edits come from the main
// thread and the floating-block worker; the lock is taken only after the map's
// lock has been released.
struct DirtyRecord {
    std::mutex lock;
    bool replaced = false;
    std::bitset<MAP_CHUNK_COUNT> sides;   // read by every mesh
    std::bitset<MAP_CHUNK_COUNT> corners; // read only by meshes with ambient occlusion
};
DirtyRecord& dirty = *new DirtyRecord;

// Wraps chunk coordinates around the map. C++ keeps the sign of a remainder, so the size is added
// before the second %: cx = -1 gives -1 + 32 = 31, and cx = 32 gives 0. The result is also the bit
// number in both dirty sets.
int chunk_index(int cx, int cz) {
    cx = ((cx % MAP_CHUNKS_PER_SIDE) + MAP_CHUNKS_PER_SIDE) % MAP_CHUNKS_PER_SIDE;
    cz = ((cz % MAP_CHUNKS_PER_SIDE) + MAP_CHUNKS_PER_SIDE) % MAP_CHUNKS_PER_SIDE;
    return cz * MAP_CHUNKS_PER_SIDE + cx;
}

// Callers run this after their write lock is released, which keeps the two locks from being held
// together. Edits recorded afterwards are set again beside the replaced flag.
void mark_replaced() {
    std::lock_guard<std::mutex> guard(dirty.lock);
    dirty.replaced = true;
    dirty.sides.reset(); // covered by the whole map
    dirty.corners.reset();
}

bool in_game_range(int32_t x, int32_t y, int32_t z) {
    return x >= 0 && x < MAP_SIZE_X && y >= 0 && y < MAP_SIZE_Y && z >= 0 && z < MAP_SIZE_Z;
}

// Chunks whose meshes read cell (x, z): its own, the side neighbours it
// borders, the diagonal ones the ambient occlusion reads across a corner, and
// the chunk across the map's wrap-around edge.
void mark_chunks(int32_t x, int32_t z) {
    // The division and remainder find the chunk and the borders the cell lies on. x = 16 gives cx
    // = 1 with low_x set, so chunk 0 is marked as well. The outermost cells leave these flags off
    // because the wrap-around tests at the end handle them. One `last` serves both axes because
    // the map is square.
    constexpr int size = MAP_CHUNK_SIZE, last = MAP_SIZE_X - 1;
    int cx = x / size, cz = z / size;
    bool low_x = x > 0 && x % size == 0, high_x = x < last && x % size == size - 1;
    bool low_z = z > 0 && z % size == 0, high_z = z < last && z % size == size - 1;
    std::lock_guard<std::mutex> guard(dirty.lock);
    auto side = [](int i, int k) { dirty.sides.set(static_cast<size_t>(chunk_index(i, k))); };
    auto corner = [](int i, int k) { dirty.corners.set(static_cast<size_t>(chunk_index(i, k))); };
    side(cx, cz);
    if (low_x) {
        side((x - 1) / size, cz);
    }
    if (low_z) {
        side(cx, (z - 1) / size);
    }
    if (high_x) {
        side((x + 1) / size, cz);
    }
    if (high_z) {
        side(cx, (z + 1) / size);
    }
    // A corner needs both borders at once: cell (16, 31) is in chunk (1, 1) with low_x and high_z
    // set, so chunk (0, 2) is recorded as a diagonal.
    if (low_x && low_z) {
        corner((x - 1) / size, (z - 1) / size);
    }
    if (high_x && high_z) {
        corner((x + 1) / size, (z + 1) / size);
    }
    if (low_x && high_z) {
        corner((x - 1) / size, (z + 1) / size);
    }
    if (high_x && low_z) {
        corner((x + 1) / size, (z - 1) / size);
    }
    if (x == 0) {
        side(MAP_CHUNKS_PER_SIDE - 1, cz);
    }
    if (x == last) {
        side(0, cz);
    }
    if (z == 0) {
        side(cx, MAP_CHUNKS_PER_SIDE - 1);
    }
    if (z == MAP_SIZE_Z - 1) {
        side(cx, 0);
    }
}

// Cells within [0, limit] for a scan bound.
int clamp_bound(double v, int limit) {
    if (!(v > 0)) { // NaN too
        return 0;
    }
    if (v >= limit) {
        return limit;
    }
    return static_cast<int>(v);
}

} // namespace

void map_store_init() {
    {
        std::unique_lock<std::shared_mutex> guard(map_lock);
        vxl_free(&world_map);
        if (!vxl_create(&world_map, MAP_SIZE_X, MAP_SIZE_Z, MAP_SIZE_Y, nullptr, 0)) {
            FATAL_ALLOC("map_store_init");
        }
    }
    {
        std::lock_guard<std::mutex> guard(dirty.lock);
        dirty.replaced = false;
        dirty.sides.reset();
        dirty.corners.reset();
    }
    queue_create(floating_check_queue, 16);
}

bool map_replace(const uint8_t* data, size_t length) {
    bool ok;
    {
        std::unique_lock<std::shared_mutex> guard(map_lock);
        vxl_free(&world_map);
        ok = vxl_create(&world_map, MAP_SIZE_X, MAP_SIZE_Z, MAP_SIZE_Y, data, length);
        // Two failures are told apart here: no storage at all is fatal, while a false result with
        // storage present means bad data and the partly read map stays in use.
        if (!world_map.solid) {
            // Sizes are fixed, so only memory can run out here.
            FATAL_ALLOC("map_replace");
        }
    }
    if (!ok) {
        log_warn("Map data of %zu bytes is short or malformed; keeping the columns read before it", length);
    }
    mark_replaced();
    return ok;
}

bool map_adopt(VxlMap* map) {
    // The store's y is the game's z and its z is the game's height, hence the crossed size checks.
    if (!map || !map->solid || map->size_x != MAP_SIZE_X || map->size_y != MAP_SIZE_Z ||
        map->size_z != MAP_SIZE_Y) {
        return false;
    }
    {
        std::unique_lock<std::shared_mutex> guard(map_lock);
        vxl_free(&world_map);
        // The struct is copied whole and the caller's one reset below, so exactly one of them owns
        // the voxel memory.
        world_map = *map;
    }
    *map = VxlMap{};
    mark_replaced();
    return true;
}

bool map_read(bool (*reader)(const VxlMap* map, void* user), void* user) {
    // The lock is held for the whole callback. A reader that called map_is_solid would lock the
    // same shared_mutex twice on one thread, which the standard leaves undefined.
    std::shared_lock<std::shared_mutex> guard(map_lock);
    return reader(&world_map, user);
}

// Copies and clears the record in one locked step, so an edit lands either in this answer or in
// the next. Diagonal marks are cleared even when the caller did not ask for them.
void map_take_dirty(bool corners, MapDirtyChunks* out) {
    std::bitset<MAP_CHUNK_COUNT> taken;
    {
        std::lock_guard<std::mutex> guard(dirty.lock);
        out->replaced = dirty.replaced;
        taken = dirty.sides;
        if (corners) {
            taken |= dirty.corners;
        }
        dirty.replaced = false;
        dirty.sides.reset();
        dirty.corners.reset();
    }
    out->count = 0;
    for (size_t i = 0; i < taken.size(); i++) {
        if (taken.test(i)) {
            out->cells[out->count++] = static_cast<uint16_t>(i);
        }
    }
}

// The store is changed before the chunks are marked. In the other order the renderer could take
// the mark, mesh the old cell and have no record left to mesh it again.
void map_set_block(int32_t x, int32_t y, int32_t z, uint32_t colour) {
    if (!in_game_range(x, y, z)) {
        log_warn("Block edit outside the map ignored: %d, %d, %d", x, y, z);
        return;
    }
    {
        std::unique_lock<std::shared_mutex> guard(map_lock);
        // Tested before the colour conversion, which drops the top byte and would turn MAP_REMOVE
        // into plain white, 0xFFFFFF.
        if (colour == MAP_REMOVE) {
            vxl_set_air(&world_map, x, z, map_store_z(y));
        } else {
            vxl_set(&world_map, x, z, map_store_z(y), map_color_to_store(colour));
        }
    }
    mark_chunks(x, z);
}

bool map_is_solid(int32_t x, int32_t y, int32_t z) {
    std::shared_lock<std::shared_mutex> guard(map_lock);
    return vxl_is_solid(&world_map, x, z, map_store_z(y));
}

uint32_t map_get_colour(int32_t x, int32_t y, int32_t z) {
    std::shared_lock<std::shared_mutex> guard(map_lock);
    return map_color_from_store(vxl_get_color(&world_map, x, z, map_store_z(y)));
}

bool map_is_solid_store(int32_t sx, int32_t sy, int32_t sz) {
    std::shared_lock<std::shared_mutex> guard(map_lock);
    return vxl_is_solid(&world_map, sx, sy, sz);
}

uint32_t map_get_colour_store(int32_t sx, int32_t sy, int32_t sz) {
    std::shared_lock<std::shared_mutex> guard(map_lock);
    return map_color_from_store(vxl_get_color(&world_map, sx, sy, sz));
}

// Settles the cases outside the map before taking the lock. One wrap turns sx = -1 into 511 and
// 512 into 0; a coordinate more than one map width away is not brought back into range.
bool map_collision_solid(int32_t sx, int32_t sy, int32_t sz) {
    if (sx < 0) {
        sx += MAP_SIZE_X;
    } else if (sx >= MAP_SIZE_X) {
        sx -= MAP_SIZE_X;
    }
    if (sy < 0) {
        sy += MAP_SIZE_Z;
    } else if (sy >= MAP_SIZE_Z) {
        sy -= MAP_SIZE_Z;
    }
    if (sz < 0) {
        return false;
    }
    if (sz >= MAP_SIZE_Y) {
        return true;
    }
    if (sz == MAP_SIZE_Y - 1) {
        sz = MAP_SIZE_Y - 2; // grenades treat the bottom layer like the one above it
    }
    std::shared_lock<std::shared_mutex> guard(map_lock);
    return vxl_is_solid(&world_map, sx, sy, sz);
}

bool map_box_collides(float min_x, float min_y, float min_z, float max_x, float max_y, float max_z) {
    // The scan window is one cell wider than the box on each side, and the tests in the loops
    // narrow it. Parts of the box outside the map are clamped away and so collide with nothing.
    int x0 = clamp_bound(std::floor(min_x) - 1, MAP_SIZE_X),
        x1 = clamp_bound(std::ceil(max_x) + 1, MAP_SIZE_X);
    int y0 = clamp_bound(std::floor(min_y) - 1, MAP_SIZE_Y),
        y1 = clamp_bound(std::ceil(max_y) + 1, MAP_SIZE_Y);
    int z0 = clamp_bound(std::floor(min_z) - 1, MAP_SIZE_Z),
        z1 = clamp_bound(std::ceil(max_z) + 1, MAP_SIZE_Z);
    for (int i = x0; i < x1; i++) {
        // Strict comparisons make touching faces count: with min_x = 5, cell 4 ends at 5 and is
        // still tested.
        if (i + 1 < min_x || i > max_x) {
            continue;
        }
        for (int k = z0; k < z1; k++) {
            if (k + 1 < min_z || k > max_z) {
                continue;
            }
            for (int j = y0; j < y1; j++) {
                if (j + 1 < min_y || j > max_y) {
                    continue;
                }
                bool solid;
                {
                    // The lock is taken per cell, so an edit from another thread can land between
                    // two cells of one scan.
                    std::shared_lock<std::shared_mutex> guard(map_lock);
                    solid = vxl_is_solid(&world_map, i, k, map_store_z(j));
                }
                if (solid) {
                    return true;
                }
            }
        }
    }
    return false;
}

int map_cube_line(MapCell start, MapCell end, MapCell* out) {
    return vxl_cube_line(start, end, MAP_SIZE_X, MAP_SIZE_Z, MAP_SIZE_Y, out);
}

// Even with all nine cells solid the shade is 127 - (18 + 16 + ... + 2) = 37, so the unsigned
// subtraction cannot wrap.
uint32_t map_sun_shade(int32_t x, int32_t y, int32_t z) {
    return map_sun_shade_with([](int32_t i, int32_t j, int32_t k) { return map_is_solid(i, j, k); }, x, y, z);
}

// Zero means "no batch given", so when the counter wraps round to 0 the next number is taken
// instead.
uint32_t map_floating_batch() {
    static std::atomic<uint32_t> next{0};
    uint32_t batch = ++next;
    return batch != 0 ? batch : ++next;
}

void map_queue_floating_check(int32_t x, int32_t y, int32_t z, uint32_t batch) {
    if (!in_game_range(x, y, z)) {
        return;
    }
    // The number is fixed before the loop so that all neighbours share it. Passed on as 0, each
    // check would clear the worker's batch and search the same piece again.
    if (batch == 0) {
        batch = map_floating_batch();
    }
    int32_t neighbours[6][3];
    int n = support_neighbours(x, y, z, neighbours);
    for (int i = 0; i < n; i++) {
        const int32_t* c = neighbours[i];
        if (map_is_solid(c[0], c[1], c[2])) {
            queue_push(floating_check_queue, FloatingCheck{c[0], c[1], c[2], batch});
        }
    }
}
