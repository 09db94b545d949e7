// Meshes of falling pieces: built from a piece's block map, freed with it.
#include "render/debrismesh.h"

#include "shared/log.h"

#include <new>

namespace {

// Each face's neighbour and its shade, in mesh order.
struct FaceShade {
    int face;
    int dx, dy, dz;
    // Scales the three colour channels only; alpha stays the same for each face.
    float factor;
};
constexpr FaceShade FACE_SHADES[6] = {
    {FACE_NEG_Y, 0, -1, 0, 0.5f}, {FACE_POS_Y, 0, 1, 0, 1.0f},  {FACE_NEG_Z, 0, 0, -1, 0.7f},
    {FACE_POS_Z, 0, 0, 1, 0.6f},  {FACE_NEG_X, -1, 0, 0, 0.9f}, {FACE_POS_X, 1, 0, 0, 0.8f},
};

} // namespace

void debris_mesh_build(DebrisGroup* group) {
    // The empty braces zero the struct, so uploaded starts at 0 and debris_mesh_free leaves gpu
    // alone for a piece that was never drawn.
    auto* mesh = new (std::nothrow) DebrisMesh{};
    if (!mesh) {
        FATAL_ALLOC("debris_mesh_build");
    }
    tesselator_create_float(&mesh->quads, false);
    for (unsigned int b = 0; b < group->blocks.bucket_count; b++) {
        for (HashNode<uint32_t, uint32_t>* node = group->blocks.buckets[b]; node; node = node->next) {
            int32_t x = support_key_x(node->key), y = support_key_y(node->key), z = support_key_z(node->key);
            uint32_t colour = node->value;
            for (const FaceShade& f : FACE_SHADES) {
                // Faces between two blocks of the piece are dropped: two touching blocks give 10
                // quads, not 12.
                if (hashmap_get(group->blocks, support_key(x + f.dx, y + f.dy, z + f.dz))) {
                    continue;
                }
                // The cast truncates: 255 at factor 0.5 is 127.5 and becomes 127.
                auto shade = [&](uint32_t channel) { return static_cast<uint32_t>(channel * f.factor); };
                // Here the first channel sits in the low byte, while mesher.cpp reads it from bits
                // 16 to 23.
                tesselator_set_colour(&mesh->quads,
                                      tesselator_rgba(shade(colour & 0xFF), shade((colour >> 8) & 0xFF),
                                                      shade((colour >> 16) & 0xFF), 0xCC));
                tesselator_add_cube_face(&mesh->quads, f.face, x - group->origin[0], y - group->origin[1],
                                         z - group->origin[2], 1.0f);
            }
        }
    }
    // Overwrites the pointer without freeing, so the group must not already own a mesh.
    group->mesh = mesh;
}

void debris_mesh_free(DebrisGroup* group) {
    DebrisMesh* mesh = group->mesh;
    if (!mesh) {
        return;
    }
    if (mesh->uploaded) {
        gpumesh_delete(&mesh->gpu);
    }
    tesselator_free(&mesh->quads);
    delete mesh;
    // Makes a second call return early instead of freeing twice.
    group->mesh = nullptr;
}

// Plain writes without a lock, hence before other threads use the hooks.
void debris_mesh_install() {
    debris_hooks.build_mesh = debris_mesh_build;
    debris_hooks.free_mesh = debris_mesh_free;
}
