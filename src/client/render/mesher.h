// Turning one render chunk of a map snapshot into coloured quads: block by
// block (with sun shade and optional ambient occlusion) or greedily (equal
// faces of a slice merged into rectangles). Pure CPU code with no lock and no
// GL; the chunk workers call it on their private snapshots.
#pragma once

#include "gfx/tesselator.h"

#include "shared/vxl.h"

#include <cstdint>

// Columns beyond its chunk the mesher reads: the sun shade looks up to 9 cells
// towards -z, the face and occlusion tests one cell in every direction.
constexpr uint32_t MESH_BORDER = 9;

// Bytes of a chunk's 16 x 16 RGBA top view.
constexpr int MESH_IMAGE_BYTES = 16 * 16 * 4;

struct MeshOptions {
    bool greedy;
    bool ambient_occlusion;
};

// What one meshing job reads, copied under the map's read lock: the 64-bit
// solid columns (bit sz = store z) of the chunk and of the border the mesher
// looks at (one column on x, nine towards -z and one towards +z), wrapping
// around the map, and the chunk's colour entries. About 8 KB against the 2 MiB
// of a whole-map snapshot. Zero-initialise before the first use; refilling
// reuses the entry buffer.
constexpr int MESH_GRID_X0 = -1;
constexpr int MESH_GRID_Z0 = -static_cast<int>(MESH_BORDER);
constexpr int MESH_GRID_W = 16 + 2;
constexpr int MESH_GRID_D = 16 + 1 + static_cast<int>(MESH_BORDER);

struct MeshSnapshot {
    int cx, cz;
    uint64_t columns[MESH_GRID_D][MESH_GRID_W]; // [z - 16 cz - MESH_GRID_Z0][x - 16 cx - MESH_GRID_X0]
    VxlBlockEntry* entries;                     // the chunk's entries, sorted by key
    uint32_t entry_count;
    uint32_t entry_capacity;
};

// Fills the snapshot of chunk (cx, cz) (game chunk coordinates; store x, y).
// The caller holds the map's read lock. False for a map that is not 64 deep,
// a chunk outside the map, or when memory ran out.
bool mesher_snapshot(const VxlMap* map, int cx, int cz, MeshSnapshot* snapshot);
void mesher_snapshot_free(MeshSnapshot* snapshot);

// Meshes the snapshot's chunk into t (16-bit vertices in world coordinates, no
// normals) and image (zeroed by the caller; pixel index (z - 16 cz) * 16 +
// (x - 16 cx)). Returns top_height: one more than the highest y meshed, 0 for
// an empty chunk.
uint32_t mesher_build(const MeshSnapshot* snapshot, MeshOptions options, Tesselator* t, uint8_t* image);

// The same meshing of chunk (cx, cz) from a whole-map snapshot
// (vxl_snapshot_chunk) with every solid test asked of it cell by cell, as the
// definition reads; slow, kept to check mesher_build against. A map deeper or
// shallower than 64 yields an empty mesh.
uint32_t mesher_build_reference(const VxlChunkSnapshot* snapshot, int cx, int cz, MeshOptions options,
                                Tesselator* t, uint8_t* image);
