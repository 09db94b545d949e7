// The GL half of the tesselator: drawing from client memory, and GpuMesh, the
// uploaded display list or vertex buffer of a chunk, a debris piece or a model.
// Main thread only.
#include "core/config.h"
#include "core/modules.h"
#include "gfx/tesselator.h"
#include "shared/log.h"

#include <GL/glew.h>

#include <cstdlib>

// Shared by create, upload and draw, which each read it afresh. A mesh prepared under one value
// has no GL name for the other, so after a change every mesh must be created and uploaded again
// before it is drawn.
static bool use_buffers = false;

void gpumesh_init() {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // atoi stops at the first character that is not a digit, so a version string starting "4.6"
    // gives 4 and one starting "1.5" gives 1. A null string counts as 1 and so selects display
    // lists.
    int major = version ? atoi(version) : 1;
    // Buffer objects need both GL 2 and the loaded entry point.
    use_buffers = major > 1 && !settings.force_displaylist && glGenBuffers != nullptr;
    log_info("Meshes use %s (GL %s)", use_buffers ? "vertex buffers" : "display lists",
             version ? version : "unknown");
}

void gpumesh_set_use_buffers(bool value) {
    use_buffers = value;
}

bool gpumesh_use_buffers() {
    return use_buffers;
}

static GLenum vertex_gl_type(int kind) {
    return kind == GPUMESH_QUADS_INT16 ? GL_SHORT : GL_FLOAT;
}

// Vertices are tightly packed: 6 bytes each as int16, 12 as float. Upload and draw both place the
// colour and normal sections from this size, so a mesh must be drawn with the kind it was uploaded
// with.
static size_t vertex_size(int kind) {
    return kind == GPUMESH_QUADS_INT16 ? 3 * sizeof(int16_t) : 3 * sizeof(float);
}

static GLenum primitive(int kind) {
    return kind == GPUMESH_POINTS_FLOAT ? GL_POINTS : GL_QUADS;
}

GfxDrawStats gfx_draw_stats = {0, 0};

// Draws straight from the tesselator's own arrays. No buffer may be bound to GL_ARRAY_BUFFER here,
// or GL would read the pointers as offsets into it; the mesh functions below unbind theirs for
// that reason.
void tesselator_draw(const Tesselator* t) {
    if (t->quad_count == 0) {
        return;
    }
    gfx_count_draw(t->quad_count * 4u);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    if (t->has_normals) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_BYTE, 0, t->normals);
    }
    glVertexPointer(3, t->vertex_type == VERTEX_FLOAT ? GL_FLOAT : GL_SHORT, 0, t->vertices);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, t->colours);
    glDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(t->quad_count * 4));
    if (t->has_normals) {
        glDisableClientState(GL_NORMAL_ARRAY);
    }
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// Makes only the name the current mode needs and keeps one that exists, so repeated calls are
// harmless. It must run before gpumesh_upload, which creates no name itself.
void gpumesh_create(GpuMesh* mesh) {
    if (use_buffers) {
        if (!mesh->buffer) {
            glGenBuffers(1, &mesh->buffer);
        }
    } else if (!mesh->list) {
        mesh->list = glGenLists(1);
    }
}

void gpumesh_upload(GpuMesh* mesh, uint32_t count, int kind, const void* colours, const void* vertices,
                    const void* normals) {
    mesh->vertex_count = count;
    // Kept from before the raise, because the buffer path below compares against the old capacity.
    // Capacity is counted in vertices, not bytes, so the kind and the colour and normal flags must
    // stay the same while storage is reused.
    uint32_t previous_max = mesh->max_vertex_count;
    if (count > mesh->max_vertex_count) {
        mesh->max_vertex_count = count;
    }
    if (!use_buffers) {
        glEnableClientState(GL_VERTEX_ARRAY);
        if (mesh->has_colours) {
            glEnableClientState(GL_COLOR_ARRAY);
        }
        if (mesh->has_normals) {
            glEnableClientState(GL_NORMAL_ARRAY);
        }
        // Compiling glDrawArrays copies the array contents into the list, so the caller may free
        // its arrays afterwards. With a count of 0 the list is still rebuilt, empty, which drops
        // the previous geometry.
        glNewList(mesh->list, GL_COMPILE);
        if (count) {
            if (mesh->has_colours) {
                glColorPointer(4, GL_UNSIGNED_BYTE, 0, colours);
            }
            glVertexPointer(3, vertex_gl_type(kind), 0, vertices);
            if (mesh->has_normals) {
                glNormalPointer(GL_BYTE, 0, normals);
            }
            glDrawArrays(primitive(kind), 0, static_cast<GLsizei>(count));
        }
        glEndList();
        if (mesh->has_normals) {
            glDisableClientState(GL_NORMAL_ARRAY);
        }
        if (mesh->has_colours) {
            glDisableClientState(GL_COLOR_ARRAY);
        }
        glDisableClientState(GL_VERTEX_ARRAY);
        return;
    }
    // One buffer, three consecutive sections: vertices, colours, normals.
    size_t vertex_bytes = count * vertex_size(kind);
    // For example, 4 int16 vertices with both extras take 24 bytes of positions, 16 of colours
    // from offset 24 and 12 of normals from offset 40, 52 in all.
    size_t colour_bytes = mesh->has_colours ? count * 4u : 0;
    size_t normal_bytes = mesh->has_normals ? count * 3u : 0;
    glBindBuffer(GL_ARRAY_BUFFER, mesh->buffer);
    // Storage grows but never shrinks: after 400 vertices, an upload of 600 allocates anew and a
    // later one of 500 reuses that space. The sections are packed by the current count, not the
    // capacity, and gpumesh_draw computes the same offsets from vertex_count.
    if (count > previous_max) {
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertex_bytes + colour_bytes + normal_bytes),
                     nullptr, GL_STATIC_DRAW);
    }
    if (count) {
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vertex_bytes), vertices);
        if (colour_bytes) {
            glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(vertex_bytes),
                            static_cast<GLsizeiptr>(colour_bytes), colours);
        }
        if (normal_bytes) {
            glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(vertex_bytes + colour_bytes),
                            static_cast<GLsizeiptr>(normal_bytes), normals);
        }
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void gpumesh_upload_tesselator(GpuMesh* mesh, const Tesselator* t) {
    int kind = t->vertex_type == VERTEX_FLOAT ? GPUMESH_QUADS_FLOAT : GPUMESH_QUADS_INT16;
    gpumesh_upload(mesh, t->quad_count * 4, kind, t->colours, t->vertices, t->normals);
}

void gpumesh_draw(const GpuMesh* mesh, int kind) {
    if (!use_buffers) {
        gfx_count_draw(mesh->vertex_count);
        glCallList(mesh->list);
        return;
    }
    if (mesh->vertex_count == 0) {
        return;
    }
    gfx_count_draw(mesh->vertex_count);
    size_t count = mesh->vertex_count;
    size_t vertex_bytes = count * vertex_size(kind);
    glEnableClientState(GL_VERTEX_ARRAY);
    // While a buffer is bound, the pointer calls take byte offsets and remember that buffer, so it
    // can be unbound again before glDrawArrays.
    glBindBuffer(GL_ARRAY_BUFFER, mesh->buffer);
    glVertexPointer(3, vertex_gl_type(kind), 0, nullptr);
    if (mesh->has_colours) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, reinterpret_cast<const void*>(vertex_bytes));
    }
    if (mesh->has_normals) {
        glEnableClientState(GL_NORMAL_ARRAY);
        // The flag serves as a factor, so it must be exactly 0 or 1: without colours the normals
        // follow the positions directly.
        glNormalPointer(GL_BYTE, 0,
                        reinterpret_cast<const void*>(vertex_bytes + count * 4 * mesh->has_colours));
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDrawArrays(primitive(kind), 0, static_cast<GLsizei>(count));
    if (mesh->has_normals) {
        glDisableClientState(GL_NORMAL_ARRAY);
    }
    if (mesh->has_colours) {
        glDisableClientState(GL_COLOR_ARRAY);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
}

void gpumesh_delete(GpuMesh* mesh) {
    if (mesh->list) {
        glDeleteLists(mesh->list, 1);
    }
    if (mesh->buffer) {
        glDeleteBuffers(1, &mesh->buffer);
    }
    // Zeroed names make a second delete harmless and let gpumesh_create make new ones. The zero
    // capacity forces the next upload to allocate, since a new buffer has no storage.
    mesh->list = 0;
    mesh->buffer = 0;
    mesh->vertex_count = 0;
    mesh->max_vertex_count = 0;
}

const Module gpumesh_module = {.name = "gpu meshes", .init = gpumesh_init};
