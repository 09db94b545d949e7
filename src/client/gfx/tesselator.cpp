// The CPU half of the tesselator: growable quad arrays, plain data that any
// thread may build (chunk workers, the floating-block worker, the main thread).
#include "gfx/tesselator.h"

#include "shared/log.h"

#include <cstdlib>
#include <cstring>

// Gives 24 bytes for 16-bit vertices and 48 for floats. Allocation, growth and copying all size
// the vertex array with it, so vertex_type must be set before the first call and stay fixed while
// the array lives.
static size_t vertex_bytes_per_quad(const Tesselator* t) {
    return t->vertex_type == VERTEX_FLOAT ? 4 * 3 * sizeof(float) : 4 * 3 * sizeof(int16_t);
}

static void tesselator_allocate(Tesselator* t, bool has_normals, int vertex_type) {
    t->vertex_type = vertex_type;
    t->quad_count = 0;
    t->capacity = TESSELATOR_INITIAL_QUADS;
    t->has_normals = has_normals ? 1 : 0;
    // Opaque white, so quads added before any tesselator_set_colour keep full brightness.
    t->current_colour = 0xFFFFFFFFu;
    t->current_normal[0] = 0;
    t->current_normal[1] = 0;
    t->current_normal[2] = 0;
    // Stays null without normals, which lets tesselator_free release all three arrays
    // unconditionally.
    t->normals = nullptr;
    t->vertices = malloc(vertex_bytes_per_quad(t) * t->capacity);
    if (!t->vertices) {
        FATAL_ALLOC("tesselator_create");
    }
    // Four vertices of four colour bytes make 16 per quad; normals below take 4 x 3 = 12.
    t->colours = static_cast<uint8_t*>(malloc(16u * t->capacity));
    if (!t->colours) {
        FATAL_ALLOC("tesselator_create");
    }
    if (has_normals) {
        t->normals = static_cast<int8_t*>(malloc(12u * t->capacity));
        if (!t->normals) {
            FATAL_ALLOC("tesselator_create");
        }
    }
}

void tesselator_create(Tesselator* t, bool has_normals) {
    tesselator_allocate(t, has_normals, VERTEX_INT16);
}

void tesselator_create_float(Tesselator* t, bool has_normals) {
    tesselator_allocate(t, has_normals, VERTEX_FLOAT);
}

// Guarantees room for one more quad at index quad_count; the add functions call it before they
// write. Growth may move the arrays, so a pointer into them must not be kept across an add.
void tesselator_check_space(Tesselator* t) {
    if (t->quad_count < t->capacity) {
        return;
    }
    // Capacity is 0 after tesselator_free; realloc on the null pointers then acts as malloc and
    // the tesselator restarts at 128 quads. Otherwise a full 128 becomes 256.
    uint32_t grown = t->capacity ? t->capacity * 2 : TESSELATOR_INITIAL_QUADS;
    void* vertices = realloc(t->vertices, vertex_bytes_per_quad(t) * grown);
    if (!vertices) {
        FATAL_ALLOC("tesselator_check_space");
    }
    t->vertices = vertices;
    auto* colours = static_cast<uint8_t*>(realloc(t->colours, 16u * grown));
    if (!colours) {
        FATAL_ALLOC("tesselator_check_space");
    }
    t->colours = colours;
    if (t->has_normals) {
        auto* normals = static_cast<int8_t*>(realloc(t->normals, 12u * grown));
        if (!normals) {
            FATAL_ALLOC("tesselator_check_space");
        }
        t->normals = normals;
    }
    // Raised only once every array has the new size, so capacity never promises more than the
    // smallest one holds.
    t->capacity = grown;
}

// Affects only quads added later; stored quads keep their own copy.
void tesselator_set_colour(Tesselator* t, uint32_t rgba) {
    t->current_colour = rgba;
}

void tesselator_set_normal(Tesselator* t, int8_t x, int8_t y, int8_t z) {
    t->current_normal[0] = x;
    t->current_normal[1] = y;
    t->current_normal[2] = z;
}

// The record assignment also copies src's pointers, which are then replaced by new arrays. dst and
// src must be different records, because src's arrays are read after that.
void tesselator_copy_exact(Tesselator* dst, const Tesselator* src) {
    *dst = *src;
    // At least one quad, since malloc of zero bytes may return null and would look like a failure.
    // The copy is full: with 5 quads, the next add grows it to 10.
    dst->capacity = src->quad_count ? src->quad_count : 1;
    dst->vertices = malloc(vertex_bytes_per_quad(src) * dst->capacity);
    dst->colours = static_cast<uint8_t*>(malloc(16u * dst->capacity));
    dst->normals = src->has_normals ? static_cast<int8_t*>(malloc(12u * dst->capacity)) : nullptr;
    if (!dst->vertices || !dst->colours || (src->has_normals && !dst->normals)) {
        FATAL_ALLOC("tesselator_copy_exact");
    }
    if (src->quad_count) {
        memcpy(dst->vertices, src->vertices, vertex_bytes_per_quad(src) * src->quad_count);
        memcpy(dst->colours, src->colours, 16u * src->quad_count);
        if (src->has_normals) {
            memcpy(dst->normals, src->normals, 12u * src->quad_count);
        }
    }
}

void tesselator_clear(Tesselator* t) {
    t->quad_count = 0;
}

// Colours (and normals) of the quad being added, after its vertices are stored.
static void tesselator_store_current(Tesselator* t) {
    // quad_count still indexes the new quad here, so quad 2 starts at byte 32; it is incremented
    // last.
    uint8_t* c = t->colours + 16u * t->quad_count;
    for (int i = 0; i < 4; i++) {
        memcpy(c + 4 * i, &t->current_colour, 4);
    }
    if (t->has_normals) {
        int8_t* n = t->normals + 12u * t->quad_count;
        for (int i = 0; i < 4; i++) {
            memcpy(n + 3 * i, t->current_normal, 3);
        }
    }
    t->quad_count++;
}

// The tesselator must hold 16-bit vertices: the type is not checked, and the offset counts 12
// int16_t per quad.
void tesselator_add_quad(Tesselator* t, const int16_t v[12]) {
    tesselator_check_space(t);
    memcpy(static_cast<int16_t*>(t->vertices) + 12u * t->quad_count, v, 12 * sizeof(int16_t));
    tesselator_store_current(t);
}

// Needs a tesselator made by tesselator_create_float, for the same reason.
void tesselator_add_quad_f(Tesselator* t, const float v[12]) {
    tesselator_check_space(t);
    memcpy(static_cast<float*>(t->vertices) + 12u * t->quad_count, v, 12 * sizeof(float));
    tesselator_store_current(t);
}

void tesselator_add_quad_colored(Tesselator* t, const int16_t v[12], const uint32_t colours[4]) {
    tesselator_check_space(t);
    memcpy(static_cast<int16_t*>(t->vertices) + 12u * t->quad_count, v, 12 * sizeof(int16_t));
    // One colour word per vertex, in the order of v; current_colour is neither used nor changed.
    memcpy(t->colours + 16u * t->quad_count, colours, 16);
    if (t->has_normals) {
        // Never used this way; keep the array consistent with the current normal.
        int8_t* n = t->normals + 12u * t->quad_count;
        for (int i = 0; i < 4; i++) {
            memcpy(n + 3 * i, t->current_normal, 3);
        }
    }
    t->quad_count++;
}

void tesselator_add_cube_face(Tesselator* t, int face, float x, float y, float z, float size) {
    // Any other face number adds nothing, and the corner table is never read out of range.
    if (face < 0 || face > 5) {
        return;
    }
    float v[12];
    for (int i = 0; i < 4; i++) {
        // Each offset is 0 or 1, so x = 2 with size 0.5 gives 2 or 2.5.
        v[3 * i + 0] = x + CUBE_FACE_CORNERS[face][i][0] * size;
        v[3 * i + 1] = y + CUBE_FACE_CORNERS[face][i][1] * size;
        v[3 * i + 2] = z + CUBE_FACE_CORNERS[face][i][2] * size;
    }
    tesselator_add_quad_f(t, v);
}

// Freeing twice is harmless because the pointers become null. vertex_type and has_normals survive,
// so a later add allocates matching arrays again.
void tesselator_free(Tesselator* t) {
    free(t->vertices);
    free(t->colours);
    free(t->normals);
    t->vertices = nullptr;
    t->colours = nullptr;
    t->normals = nullptr;
    t->quad_count = 0;
    t->capacity = 0;
}
