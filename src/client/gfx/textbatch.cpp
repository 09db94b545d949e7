#include "gfx/textbatch.h"
#include "gfx/tesselator.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

bool text_batching = true;

namespace {

// Quads of four vertices (top left, bottom left, bottom right, top right) at
// 16-bit window pixels, their atlas coordinates and the colour each was
// queued in, all of one atlas; the box holds every pixel they may touch.
struct TextQueue {
    unsigned int atlas; // the GL texture name
    int glyphs;
    float x0, y0, x1, y1;
    int16_t vertices[TEXT_BATCH_GLYPHS * 8];
    float coords[TEXT_BATCH_GLYPHS * 8];
    // Floats, not bytes: a colour given as floats (the outline's dark grey)
    // must reach the blend exactly as the current colour would have.
    float colors[TEXT_BATCH_GLYPHS * 16];
};

TextQueue queues[TEXT_BATCH_QUEUES];
// Every quad cut into the triangles (tl, bl, br) and (tl, br, tr).
uint16_t indices[TEXT_BATCH_GLYPHS * 6];
static_assert(TEXT_BATCH_GLYPHS * 4 <= 65536, "the indices are 16-bit");
// Inside text_batch_begin / text_batch_end the queues wait; outside, every
// text goes out at once.
bool deferred = false;

void indices_ready() {
    if (indices[1] != 0) {
        return;
    }
    for (int g = 0; g < TEXT_BATCH_GLYPHS; g++) {
        const uint16_t base = static_cast<uint16_t>(4 * g);
        const uint16_t quad[6] = {base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2),
                                  base, static_cast<uint16_t>(base + 2), static_cast<uint16_t>(base + 3)};
        memcpy(indices + 6 * g, quad, sizeof quad);
    }
}

// Whether the queue's box and the box (x0, y0)-(x1, y1), with x0 <= x1 and
// y0 <= y1, may share a pixel; one pixel of margin for the rounding of edges.
bool overlaps(const TextQueue& q, float x0, float y0, float x1, float y1) {
    return q.glyphs > 0 && x0 <= q.x1 + 1 && q.x0 <= x1 + 1 && y0 <= q.y1 + 1 && q.y0 <= y1 + 1;
}

void draw_queue(TextQueue& q) {
    glBindTexture(GL_TEXTURE_2D, q.atlas);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glVertexPointer(2, GL_SHORT, 0, q.vertices);
    glTexCoordPointer(2, GL_FLOAT, 0, q.coords);
    glColorPointer(4, GL_FLOAT, 0, q.colors);
    gfx_count_draw(static_cast<uint64_t>(q.glyphs) * 4u);
    glDrawRangeElements(GL_TRIANGLES, 0, static_cast<GLuint>(q.glyphs * 4 - 1), q.glyphs * 6,
                        GL_UNSIGNED_SHORT, indices);
    q.glyphs = 0;
}

// Draws the marked queues. It runs in the middle of other drawing (just
// before the box or picture that must cover the text), so it leaves behind
// exactly the state it found: blending, texturing, the bound texture and the
// current colour (which a colour array leaves undefined).
void flush(unsigned mask) {
    bool any = false;
    for (int i = 0; i < TEXT_BATCH_QUEUES; i++) {
        any = any || ((mask >> i) & 1u && queues[i].glyphs > 0);
    }
    if (!any) {
        return;
    }
    GLboolean blend = glIsEnabled(GL_BLEND), textured = glIsEnabled(GL_TEXTURE_2D);
    GLint blend_src = GL_SRC_ALPHA, blend_dst = GL_ONE_MINUS_SRC_ALPHA, bound = 0;
    glGetIntegerv(GL_BLEND_SRC, &blend_src);
    glGetIntegerv(GL_BLEND_DST, &blend_dst);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    GLfloat color[4];
    glGetFloatv(GL_CURRENT_COLOR, color);

    indices_ready();
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    for (int i = 0; i < TEXT_BATCH_QUEUES; i++) {
        if ((mask >> i) & 1u && queues[i].glyphs > 0) {
            draw_queue(queues[i]);
        }
    }
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);

    glColor4fv(color);
    glBlendFunc(static_cast<GLenum>(blend_src), static_cast<GLenum>(blend_dst));
    if (!blend) {
        glDisable(GL_BLEND);
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    if (!textured) {
        glDisable(GL_TEXTURE_2D);
    }
}

} // namespace

void text_batch_begin() {
    deferred = text_batching;
}

void text_batch_end() {
    text_batch_flush();
    deferred = false;
}

void text_batch_flush() {
    flush(~0u);
}

void text_batch_flush_area(float x0, float y0, float x1, float y1) {
    if (x0 > x1) {
        std::swap(x0, x1);
    }
    if (y0 > y1) {
        std::swap(y0, y1);
    }
    unsigned mask = 0;
    for (int i = 0; i < TEXT_BATCH_QUEUES; i++) {
        if (overlaps(queues[i], x0, y0, x1, y1)) {
            mask |= 1u << i;
        }
    }
    flush(mask);
}

int text_batch_open(unsigned int atlas, float x0, float y0, float x1, float y1) {
    // Text of another atlas under this one goes out first. What stays queued
    // never overlaps another queue, so the queues may go out in any order.
    unsigned under = 0;
    int own = -1, empty = -1, fullest = 0;
    for (int i = 0; i < TEXT_BATCH_QUEUES; i++) {
        TextQueue& q = queues[i];
        if (q.atlas == atlas && q.glyphs > 0) {
            own = i;
        } else if (overlaps(q, x0, y0, x1, y1)) {
            under |= 1u << i;
        }
        if (q.glyphs == 0 && empty < 0) {
            empty = i;
        }
        if (q.glyphs > queues[fullest].glyphs) {
            fullest = i;
        }
    }
    flush(under);
    if (own < 0) {
        if (empty < 0) {
            for (int i = 0; i < TEXT_BATCH_QUEUES; i++) {
                if (queues[i].glyphs == 0) {
                    empty = i;
                    break;
                }
            }
        }
        if (empty < 0) {
            flush(1u << fullest);
            empty = fullest;
        }
        own = empty;
        queues[own].atlas = atlas;
    }
    TextQueue& q = queues[own];
    if (q.glyphs == 0) {
        q.x0 = x0;
        q.y0 = y0;
        q.x1 = x1;
        q.y1 = y1;
    } else {
        q.x0 = std::min(q.x0, x0);
        q.y0 = std::min(q.y0, y0);
        q.x1 = std::max(q.x1, x1);
        q.y1 = std::max(q.y1, y1);
    }
    return own;
}

void text_batch_add(int queue, const TextBatchQuad& quad, const float rgba[4]) {
    TextQueue& q = queues[queue];
    if (q.glyphs == TEXT_BATCH_GLYPHS) {
        // Its box stays: the rest of the text still lands inside it.
        float x0 = q.x0, y0 = q.y0, x1 = q.x1, y1 = q.y1;
        flush(1u << queue);
        q.x0 = x0;
        q.y0 = y0;
        q.x1 = x1;
        q.y1 = y1;
    }
    const int16_t v[8] = {quad.x0, quad.y0, quad.x0, quad.y1, quad.x1, quad.y1, quad.x1, quad.y0};
    const float t[8] = {quad.s0, quad.t0, quad.s0, quad.t1, quad.s1, quad.t1, quad.s1, quad.t0};
    const int at = q.glyphs++;
    memcpy(q.vertices + 8 * at, v, sizeof v);
    memcpy(q.coords + 8 * at, t, sizeof t);
    for (int corner = 0; corner < 4; corner++) {
        memcpy(q.colors + 16 * at + 4 * corner, rgba, 4 * sizeof(float));
    }
}

void text_batch_close(int queue) {
    if (!deferred) {
        flush(1u << queue);
    }
}
