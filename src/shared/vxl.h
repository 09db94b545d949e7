// The voxel map store: which cells of the world are solid and what colour each
// visible solid cell has, built from and written back to VXL column data.
//
// Cells are addressed (x, y, z) with z = 0 the top (sky side) and
// z = size_z - 1 the bottom layer. Horizontally the map wraps around. Solidity
// is one bit per cell; colours live in per-chunk sorted arrays (a chunk is 16 x
// 16 columns of full depth) and only cells that are exposed to air carry one.
// The edit operations keep that rule: a solid cell has an entry exactly when it
// is exposed.
//
// This library stands alone: it uses only the standard allocation and file
// functions, takes no lock (callers serialise access) and reports every
// failure through its return values.
#pragma once

#include <cstddef>
#include <cstdint>

// Colour reported for solid cells without an entry and given to cells that an
// edit newly exposes (red 0x67, green 0x40, blue 0x28; blue in the low byte).
constexpr uint32_t VXL_DEFAULT_COLOR = 0x674028;

// Columns per chunk side.
constexpr uint32_t VXL_CHUNK_SIZE = 16;

// A new chunk's room for entries (4096 bytes).
constexpr uint32_t VXL_CHUNK_INITIAL_CAPACITY = 512;

// Removals never shrink a chunk's array below this many entries, so that a
// later insert always has room to double into.
constexpr uint32_t VXL_CHUNK_MIN_CAPACITY = 16;

// Size of the writer's output buffer; it flushes whole halves of it.
constexpr size_t VXL_WRITE_BUFFER = 2048;

struct VxlBlockEntry {
    uint32_t key;   // (y << 20) | (x << 8) | z
    uint32_t color; // VXL colour word: blue in bits 0-7, green 8-15, red 16-23, the file's 4th byte in 24-31
};

struct VxlChunkBlocks {
    VxlBlockEntry* entries; // sorted by key, ascending, no duplicates
    uint32_t capacity;      // in entries
    uint32_t count;
};

struct VxlMap {
    uint32_t size_x;
    uint32_t size_y;
    uint32_t size_z; // at most 256: z has 8 bits in a key
    // ceil(size_x / 16) x ceil(size_y / 16) chunks, row-major:
    // index = (y / 16) * ceil(size_x / 16) + x / 16
    VxlChunkBlocks* chunks;
    // One bit per cell, 1 = solid; bit index = z + size_z * (x + size_x * y).
    uint32_t* solid;
};

// A private copy of what one meshing job reads, taken under the map's read lock
// so that the meshing needs no lock. It holds the solid bits of a rectangle of
// columns (the whole map for vxl_snapshot_chunk, the chunk and a border around
// it for vxl_snapshot_region) and the entries of one chunk.
//
// Zero-initialise a snapshot before its first use. Filling it again reuses its
// buffers when they are large enough, so a worker can keep one snapshot for all
// its jobs; vxl_snapshot_free releases them.
struct VxlChunkSnapshot {
    uint32_t size_x;
    uint32_t size_y;
    uint32_t size_z;
    uint32_t* solid;        // bit index = z + size_z * (lx + region_x * ly), lx/ly relative to the origin
    VxlBlockEntry* entries; // the chunk's entries, sorted by key
    uint32_t entry_count;
    // The copied rectangle of columns: origin_x .. origin_x + region_x - 1
    // (modulo size_x), and likewise on y.
    uint32_t origin_x;
    uint32_t origin_y;
    uint32_t region_x;
    uint32_t region_y;
    // Allocated room of the two buffers (in 32-bit words and entries).
    size_t solid_capacity;
    uint32_t entry_capacity;
};

// Chunk key helpers: key order is y, then x, then z, which is the VXL file order.
constexpr uint32_t vxl_key(uint32_t x, uint32_t y, uint32_t z) {
    return (y << 20) | (x << 8) | z;
}
constexpr uint32_t vxl_key_x(uint32_t key) {
    return (key >> 8) & 0xFFF;
}
constexpr uint32_t vxl_key_y(uint32_t key) {
    return key >> 20;
}
constexpr uint32_t vxl_key_z(uint32_t key) {
    return key & 0xFF;
}

// Builds the map. With data (VXL bytes, size_x * size_y column records in file
// order) it parses them; with data null it makes a flat floor one cell thick at
// z = size_z - 1. Returns false when the data ends early or holds a malformed
// span header: the columns read before stay in place, the rest stay solid
// without entries, and the wrap-around fix-up is skipped. Also false when the
// sizes are unusable (zero, x or y above 4096, z above 256) or memory ran out;
// the map can always be passed to vxl_free afterwards. The map must not hold a
// previous map (free it first).
bool vxl_create(VxlMap* map, uint32_t size_x, uint32_t size_y, uint32_t size_z, const uint8_t* data,
                size_t length);

// Releases everything the map holds and zeroes it. A null map is ignored.
void vxl_free(VxlMap* map);

// z < 0 -> false; null map -> true; z >= size_z -> true; otherwise the solid bit
// of (x mod size_x, y mod size_y, z), x and y taken as unsigned first.
bool vxl_is_solid(const VxlMap* map, int32_t x, int32_t y, int32_t z);

// Whether a cell touches air: above the map (z < 0) always; otherwise any air
// among the four horizontal neighbours (wrapping), the cell below (the layer
// under the bottom counts as solid), or the cell above (the space above z = 0
// counts as air). Null map -> false.
bool vxl_is_exposed(const VxlMap* map, int32_t x, int32_t y, int32_t z);

// The colour word of a cell: 0 for air or any coordinate out of range (no
// wrap-around), the entry's word when there is one, else VXL_DEFAULT_COLOR.
uint32_t vxl_get_color(const VxlMap* map, int32_t x, int32_t y, int32_t z);

// Makes the cell solid with this colour word (kept only if the cell is
// exposed) and drops the entries of neighbours it hides. Out of range -> no
// effect. Returns false only when memory ran out.
bool vxl_set(VxlMap* map, int32_t x, int32_t y, int32_t z, uint32_t color);

// Makes the cell air and gives the neighbours it exposes VXL_DEFAULT_COLOR.
// Out of range or the bottom layer (z >= size_z - 1) -> no effect.
// Returns false only when memory ran out.
bool vxl_set_air(VxlMap* map, int32_t x, int32_t y, int32_t z);

// Encodes the whole map as VXL, streaming through a VXL_WRITE_BUFFER-byte
// buffer, with every colour word's 4th byte written as 0x7F. Returns the bytes
// written, or 0 when the map or path is null, the file cannot be created or a
// write fails (nothing is written through a failed handle).
size_t vxl_write_file(const VxlMap* map, const char* path);

// The same encoding handed to a sink in pieces of at most VXL_WRITE_BUFFER
// bytes. The sink returns false to stop; the result is then 0, else the total.
using VxlWriteSink = bool (*)(const uint8_t* bytes, size_t length, void* user);
size_t vxl_write(const VxlMap* map, VxlWriteSink sink, void* user);

// Bytes the map holds on the heap (solid bits, chunk table, entry arrays at
// their capacity).
size_t vxl_memory_bytes(const VxlMap* map);

// Total number of colour entries in all chunks.
size_t vxl_entry_count(const VxlMap* map);

// Snapshot of the chunk holding column (x, y): the dimensions, the whole solid
// bit array and that chunk's entries. x >= size_x or y >= size_y -> nothing is
// copied and false. False too when memory ran out.
bool vxl_snapshot_chunk(const VxlMap* map, VxlChunkSnapshot* snapshot, uint32_t x, uint32_t y);

// Snapshot of the chunk holding column (x, y) with only the solid bits of its
// columns and of `border` columns on every side (wrapping around the map, and
// never more than the whole map on an axis). A mesher that reads at most
// `border` columns beyond its chunk sees the same cells as with
// vxl_snapshot_chunk, at a fraction of the copying.
bool vxl_snapshot_region(const VxlMap* map, VxlChunkSnapshot* snapshot, uint32_t x, uint32_t y,
                         uint32_t border);

// x >= size_x, y >= size_y or z >= size_z (unsigned, so negatives too) -> true;
// a column outside the copied rectangle -> true; otherwise the copied bit. No
// wrap-around: callers wrap x and y into the map themselves.
// Inline: the mesher asks this for nearly every cell it looks at.
inline bool vxl_snapshot_is_solid(const VxlChunkSnapshot* snapshot, int32_t x, int32_t y, int32_t z) {
    uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y), uz = static_cast<uint32_t>(z);
    if (ux >= snapshot->size_x || uy >= snapshot->size_y || uz >= snapshot->size_z) {
        return true;
    }
    uint32_t lx =
        ux >= snapshot->origin_x ? ux - snapshot->origin_x : ux + snapshot->size_x - snapshot->origin_x;
    uint32_t ly =
        uy >= snapshot->origin_y ? uy - snapshot->origin_y : uy + snapshot->size_y - snapshot->origin_y;
    if (lx >= snapshot->region_x || ly >= snapshot->region_y) {
        return true;
    }
    size_t bit =
        uz + static_cast<size_t>(snapshot->size_z) * (lx + static_cast<size_t>(snapshot->region_x) * ly);
    return (snapshot->solid[bit >> 5] >> (bit & 31)) & 1u;
}

// Colour of a cell of the snapshot's chunk: the entry's word & 0xFFFFFF, or 0
// when the cell has no entry.
uint32_t vxl_snapshot_get_color(const VxlChunkSnapshot* snapshot, int32_t x, int32_t y, int32_t z);

// Releases the snapshot's buffers and zeroes it.
void vxl_snapshot_free(VxlChunkSnapshot* snapshot);

// Copies the solid bits of a w x h rectangle of columns whose first column is
// (x0, y0), wrapping around the map, into out (h rows of w, row-major), one
// 64-bit word per column with bit z = cell z. Only for maps 64 cells deep, the
// depth of every game map: false for other depths, an empty rectangle or one
// wider or longer than the map (nothing is copied then).
bool vxl_copy_columns(const VxlMap* map, int32_t x0, int32_t y0, uint32_t w, uint32_t h, uint64_t* out);

// Copies the colour entries of the chunk holding column (x, y), sorted by key,
// into *entries, growing it (realloc) when *capacity is too small; *count gets
// their number. False for a column outside the map or when memory ran out (the
// buffer then stays as it was).
bool vxl_copy_chunk_entries(const VxlMap* map, uint32_t x, uint32_t y, VxlBlockEntry** entries,
                            uint32_t* count, uint32_t* capacity);

// A cell of a block line.
struct VxlCell {
    int32_t x, y, z;
};

// Most cells a block line holds.
constexpr int VXL_LINE_MAX = 64;

// The block line from start to end in a map of size_x x size_y x size_z: a
// 3D step walk with error terms of 10 fractional bits (one axis per step, the
// longest axis setting the pace). Writes the cells into out when it is given
// (room for VXL_LINE_MAX) and returns their count: it stops at end, after
// VXL_LINE_MAX cells, or at the last cell before the walk would leave the map
// (no wrap-around). Any 32-bit coordinates are safe: the steps and errors are
// 64-bit, so starts far outside the map cannot overflow.
int vxl_cube_line(VxlCell start, VxlCell end, uint32_t size_x, uint32_t size_y, uint32_t size_z,
                  VxlCell* out);
