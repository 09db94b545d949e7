// Turning one render chunk of a map snapshot into coloured quads: block by
// block (with sun shade and optional ambient occlusion) or greedily (equal
// faces of a slice merged into rectangles). Pure CPU code with no lock and no
// GL; the chunk workers call it on their private snapshots.
#pragma once

#include "tesselator.h"

#include <vxl.h>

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

// Meshes chunk (cx, cz) of the snapshot into t (16-bit vertices in world
// coordinates, no normals) and image (zeroed by the caller; pixel index
// (z - 16 cz) * 16 + (x - 16 cx)). Returns top_height: one more than the highest
// y meshed, 0 for an empty chunk. The snapshot must hold the chunk's entries and
// the solid bits of its columns plus MESH_BORDER around (a region snapshot) or
// of the whole map; a map deeper or shallower than 64 yields an empty mesh.
uint32_t mesher_build(const VxlChunkSnapshot* snapshot, int cx, int cz, MeshOptions options, Tesselator* t,
                      uint8_t* image);

// The same meshing with every solid test asked of the snapshot cell by cell, as
// the definition reads; slow, kept to check mesher_build against.
uint32_t mesher_build_reference(const VxlChunkSnapshot* snapshot, int cx, int cz, MeshOptions options,
                                Tesselator* t, uint8_t* image);
