// The meshes of falling pieces of the world. The floating-block worker has
// them built through the debris hooks once a piece breaks off (CPU quads only);
// the main thread uploads a piece's quads on its first draw and deletes the GPU
// mesh when the piece bursts.
#pragma once

#include "gfx/tesselator.h"
#include "map/debris.h"

struct DebrisMesh {
    // Quads relative to the pivot (float vertices, colours, no normals); freed
    // once uploaded into gpu.
    Tesselator quads;
    GpuMesh gpu;
    uint8_t uploaded;
};

// Every face of the piece whose neighbour is not part of it, shaded per face
// (bottom 0.5, top 1, -z 0.7, +z 0.6, -x 0.9, +x 0.8), alpha 0xCC. Any thread.
void debris_mesh_build(DebrisGroup* group);
// Releases the quads and, once uploaded, the GPU mesh (main thread then).
void debris_mesh_free(DebrisGroup* group);
// Installs both as the debris hooks (start-up, before any edit).
void debris_mesh_install();
