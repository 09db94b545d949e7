// Quad tesselator and GPU meshes. Every piece of voxel geometry (chunks, debris,
// models, particles, the damage overlay) is first collected as coloured quads in
// a growable CPU buffer (Tesselator), then drawn from client memory or uploaded
// once into a display list or a vertex buffer (GpuMesh) and drawn from there.
// The tesselator half is plain data usable on any thread; everything that
// touches OpenGL (tesselator_draw, gpumesh_*) runs on the main thread only.
#pragma once

#include <cstdint>

enum TesselatorVertexType {
    VERTEX_INT16 = 0, // 3 x 16-bit signed components per vertex (6 bytes)
    VERTEX_FLOAT = 1, // 3 x 32-bit floats per vertex (12 bytes)
};

// Primitive kinds of gpumesh_upload / gpumesh_draw.
enum GpuMeshKind {
    GPUMESH_QUADS_INT16 = 0,
    GPUMESH_QUADS_FLOAT = 1,
    GPUMESH_POINTS_FLOAT = 2,
};

// Cube faces, numbered as every mesher and model uses them.
enum CubeFace {
    FACE_NEG_X = 0,
    FACE_POS_X = 1,
    FACE_NEG_Y = 2, // bottom
    FACE_POS_Y = 3, // top
    FACE_NEG_Z = 4,
    FACE_POS_Z = 5,
};

// Corner offsets (0 = low side, 1 = high side) of the four vertices of each
// face, counter-clockwise seen from outside the cube (front faces are CCW with
// back-face culling on).
constexpr int8_t CUBE_FACE_CORNERS[6][4][3] = {
    {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}, // -x
    {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}, // +x
    {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, // -y
    {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}}, // +y
    {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, // -z
    {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}, // +z
};

constexpr uint32_t TESSELATOR_INITIAL_QUADS = 128;

struct Tesselator {
    void* vertices;      // 4 vertices x 3 components per quad, int16_t or float by vertex_type
    int8_t* normals;     // 4 x 3 signed bytes per quad, only when has_normals
    uint8_t* colours;    // 4 x 4 bytes (r, g, b, a in memory order) per quad
    uint32_t quad_count; // quads stored
    uint32_t capacity;   // room, in quads
    int32_t has_normals;
    uint32_t current_colour; // 0xAABBGGRR: bytes r, g, b, a in memory order
    int8_t current_normal[3];
    int32_t vertex_type;
};

// Packs r, g, b, a into the tesselator's colour word (bytes r, g, b, a in memory).
constexpr uint32_t tesselator_rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return (r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16 | (a & 0xFF) << 24;
}

// 16-bit vertices, room for 128 quads. Running out of memory is fatal.
void tesselator_create(Tesselator* t, bool has_normals);
// The same with float vertices (debris, particles, moving objects).
void tesselator_create_float(Tesselator* t, bool has_normals);
// Doubles the capacity when full, keeping every stored quad.
void tesselator_check_space(Tesselator* t);
void tesselator_set_colour(Tesselator* t, uint32_t rgba);
void tesselator_set_normal(Tesselator* t, int8_t x, int8_t y, int8_t z);
// Makes dst a new tesselator holding exactly src's quads (arrays of that
// size, at least one quad), with src's vertex type, normals flag and current
// colour and normal. dst's old arrays are not freed. Running out of memory is
// fatal.
void tesselator_copy_exact(Tesselator* dst, const Tesselator* src);
// Removes every quad but keeps the arrays for reuse (per-frame tesselators).
void tesselator_clear(Tesselator* t);
// One quad of 12 components (4 vertices x, y, z) with current_colour.
void tesselator_add_quad(Tesselator* t, const int16_t v[12]);
void tesselator_add_quad_f(Tesselator* t, const float v[12]);
// One quad with its own colour per vertex; for tesselators without normals.
void tesselator_add_quad_colored(Tesselator* t, const int16_t v[12], const uint32_t colours[4]);
// One face of the cube [x, x+size] x [y, y+size] x [z, z+size] (float vertices).
void tesselator_add_cube_face(Tesselator* t, int face, float x, float y, float z, float size);
// Draws straight from client memory (main thread, GL).
void tesselator_draw(const Tesselator* t);
// Releases the arrays; the record is left empty and may be created again.
void tesselator_free(Tesselator* t);

struct GpuMesh {
    unsigned int list;   // display-list name (display-list mode)
    unsigned int buffer; // vertex-buffer name (buffer mode)
    uint32_t vertex_count;
    uint32_t max_vertex_count; // the buffer's storage follows it
    uint8_t has_normals;
    uint8_t has_colours;
};

// Decides the upload mode once the GL context exists (and GLEW is loaded):
// vertex buffers when the GL major version is above 1 and the setting
// force_displaylist is off, otherwise display lists.
void gpumesh_init();
// Chooses the mode directly (tests).
void gpumesh_set_use_buffers(bool use_buffers);
bool gpumesh_use_buffers();
// Gives the mesh its list or buffer name for the current mode.
void gpumesh_create(GpuMesh* mesh);
// Uploads count vertices; colours/normals are used when the mesh has them.
void gpumesh_upload(GpuMesh* mesh, uint32_t count, int kind, const void* colours, const void* vertices,
                    const void* normals);
// Uploads a whole tesselator (quads of its vertex type).
void gpumesh_upload_tesselator(GpuMesh* mesh, const Tesselator* t);
void gpumesh_draw(const GpuMesh* mesh, int kind);

// What the frame has asked GL to draw so far: every array or list draw of the
// drawing primitives (meshes, tesselators, text, pictures) and its vertices.
// Only counted, never reset here: whoever measures reads and clears it.
struct GfxDrawStats {
    uint64_t draw_calls;
    uint64_t vertices;
};
extern GfxDrawStats gfx_draw_stats;
inline void gfx_count_draw(uint64_t vertices) {
    gfx_draw_stats.draw_calls++;
    gfx_draw_stats.vertices += vertices;
}
// Deletes the list or buffer; the mesh is empty afterwards.
void gpumesh_delete(GpuMesh* mesh);

// The module record: its init is gpumesh_init.
struct Module;
extern const Module gpumesh_module;
