// The map layer: the one world map behind its reader/writer lock, game <-> store
// coordinate and colour conversions, block edits that record the render chunks
// they make stale, the solid tests used by movement and the camera, the
// block-line rasteriser, and the block physics that turns unsupported pieces of
// the world into falling debris (see debris.h). Nothing outside this layer sees
// the map itself: readers go through these functions, and a reader that needs a
// consistent view over several store calls (a meshing snapshot, a map export)
// runs inside map_read.
//
// Game coordinates are (x, y, z) with y up: x and z in [0, 512), y in [0, 64).
// The store uses (sx, sy, sz) = (x, z, 63 - y), with sz pointing down.
#pragma once

#include "core/queue.h"
#include "shared/vxl.h"

#include <cstdint>
#include <shared_mutex>

constexpr int MAP_SIZE_X = 512; // game x (store x)
constexpr int MAP_SIZE_Y = 64;  // game y, up (store z, down)
constexpr int MAP_SIZE_Z = 512; // game z (store y)

// The colour that map_set_block takes as "remove the block".
constexpr uint32_t MAP_REMOVE = 0xFFFFFFFF;

// Most cells a block line holds.
constexpr int MAP_CUBE_LINE_MAX = VXL_LINE_MAX;

// Columns per side of a render chunk, and chunks per side of the map: edits
// record stale chunks in these units.
constexpr int MAP_CHUNK_SIZE = 16;
constexpr int MAP_CHUNKS_PER_SIDE = MAP_SIZE_X / MAP_CHUNK_SIZE;
constexpr int MAP_CHUNK_COUNT = MAP_CHUNKS_PER_SIDE * MAP_CHUNKS_PER_SIDE;

// Lock discipline: the world is always 512 x 512 x 64. Writers (block edits,
// map replacement) hold the map's lock exclusively; every reader brackets each
// single store call with the shared lock. No other lock is taken while the map
// lock is held. The lock and floating_check_queue are never destroyed: the
// worker may still wait on them while the process exits.
// A cell to test for support, in game coordinates.
// Checks queued for one edit share a batch number (0: a batch of its own):
// the worker skips a cell of a piece that an earlier check of the same batch
// found to stay (shared/support.h, SupportBatch).
struct FloatingCheck {
    int32_t x, y, z;
    uint32_t batch;
};
extern BlockingQueue<FloatingCheck>& floating_check_queue;

// A cell of a block line, in store coordinates.
using MapCell = VxlCell;

// Game colour 0x00BBGGRR <-> store colour word 0x??RRGGBB: swaps the first and
// third byte. On the way out of the store the top byte is dropped.
constexpr uint32_t map_color_to_store(uint32_t rgb) {
    return (rgb & 0xFF00) | ((rgb >> 16) & 0xFF) | ((rgb << 16) & 0xFF0000);
}
constexpr uint32_t map_color_from_store(uint32_t word) {
    return (word & 0xFF00) | ((word >> 16) & 0xFF) | ((word << 16) & 0xFF0000);
}

// Game height y <-> store depth sz.
constexpr int32_t map_store_z(int32_t y) {
    return MAP_SIZE_Y - 1 - y;
}

// The store reset to the flat floor map, its stale record emptied and the
// support-check queue created (the first step of map_init_tables, in
// map/floating.h).
void map_store_init();

// Replaces the whole map with one built from VXL bytes (null data: the flat
// floor), under the write lock, and records that every chunk is stale. Returns
// false when the data was short or malformed; the map then holds what could be
// read (earlier columns intact).
bool map_replace(const uint8_t* data, size_t length);
// Replaces the whole map with one already built (512 x 512 x 64), taking over
// its memory: *map is emptied. Records every chunk as stale. False, and
// nothing changes, for a map of other sizes.
bool map_adopt(VxlMap* map);

// Runs reader(map, user) with the map under the shared lock and returns its
// answer: for readers that need one consistent view across several store calls
// (a meshing snapshot, a map export). The reader must only read the store
// (vxl_* calls on map) and must not take another lock or call the map layer.
bool map_read(bool (*reader)(const VxlMap* map, void* user), void* user);

// Game x, y, z; colour 0x00BBGGRR or MAP_REMOVE. Edits the store under the
// write lock, then records the render chunks whose meshes read the cell.
// Callers pass in-range coordinates; others are ignored.
void map_set_block(int32_t x, int32_t y, int32_t z, uint32_t colour);

// Stale render chunks, recorded by edits on any thread and taken by the
// renderer on its own step. A chunk is stale when its mesh reads an edited
// cell: its own chunk, the side neighbours the cell borders, the chunk across
// the map's wrap-around edge, and -- only for meshes with ambient occlusion,
// which read across a corner -- the diagonal neighbour (corners).
struct MapDirtyChunks {
    bool replaced;                   // the whole map was replaced: every chunk is stale
    int count;                       // chunks in cells[]
    uint16_t cells[MAP_CHUNK_COUNT]; // chunk indices cz * 32 + cx, ascending
};
// Takes (and clears) what was recorded since the last call; with corners the
// diagonal neighbours count too. Takes the record's own lock, never the map's.
void map_take_dirty(bool corners, MapDirtyChunks* out);

// Reads under the shared lock, one store call each (game coordinates).
bool map_is_solid(int32_t x, int32_t y, int32_t z);
// 0x00BBGGRR, 0 for air or out of range.
uint32_t map_get_colour(int32_t x, int32_t y, int32_t z);
// The same two in store coordinates (the wire's and the physics' frame).
bool map_is_solid_store(int32_t sx, int32_t sy, int32_t sz);
uint32_t map_get_colour_store(int32_t sx, int32_t sy, int32_t sz);

// The grenades' solid test, in store coordinates: x and y wrap once, above the
// map is air, the bottom layer answers like the layer above it, below is solid.
bool map_collision_solid(int32_t sx, int32_t sy, int32_t sz);

// Whether any solid cell's unit cube touches the box (game coordinates).
bool map_box_collides(float min_x, float min_y, float min_z, float max_x, float max_y, float max_z);

// Rasterises the block line from start to end (store coordinates) into out
// (may be null; room for MAP_CUBE_LINE_MAX cells). Returns the cell count.
int map_cube_line(MapCell start, MapCell end, MapCell* out);

// Queues the solid neighbours of a just-emptied cell (game coordinates) for the
// floating-block worker, as one batch, or as part of `batch` (from
// map_floating_batch) when an edit emptied several cells: queue them after
// all of its cells are gone.
void map_queue_floating_check(int32_t x, int32_t y, int32_t z, uint32_t batch = 0);
uint32_t map_floating_batch();
