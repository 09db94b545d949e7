#include "gfx/font.h"
#include "gfx/tesselator.h"

#include "core/hashmap.h"
#include "core/modules.h"
#include "shared/file.h"
#include "shared/log.h"

#include <GL/glew.h>

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

static_assert(sizeof(BakedGlyph) == sizeof(stbtt_bakedchar), "glyphs are baked in place");

int font_type = 0;
int font_bake_count = 0;

namespace {

const char* const FONT_PATHS[FONT_TYPE_COUNT] = {"fonts/Fixedsys.ttf", "fonts/Terminal.ttf"};
constexpr float FONT_TYPE1_SCALE = 1.5f;
constexpr int ATLAS_START = 64;

struct FontKey {
    int32_t type;
    float size; // after the type-1 factor
};

const uint8_t* font_data[FONT_TYPE_COUNT];
HashMap<FontKey, BakedFont*> font_cache;
bool font_cache_ready = false;

// The glyph queue: quads of four vertices (top left, bottom left, bottom
// right, top right) at 16-bit window pixels, their atlas coordinates, the
// colour each was queued in, and the shared index list that cuts every quad into the two
// triangles (tl, bl, br) and (tl, br, tr). All of it belongs to one atlas.
int16_t text_vertices[FONT_BATCH_GLYPHS * 8];
float text_coords[FONT_BATCH_GLYPHS * 8];
// Floats, not bytes: a colour given as floats (the outline's dark grey) must
// reach the blend exactly as the current colour would have.
float text_colors[FONT_BATCH_GLYPHS * 16];
uint16_t text_indices[FONT_BATCH_GLYPHS * 6];
static_assert(FONT_BATCH_GLYPHS * 4 <= 65536, "the indices are 16-bit");
const BakedFont* queue_font = nullptr;
int queue_glyphs = 0;
// Inside text_batch_begin / text_batch_end the queue waits for a flush;
// outside it every text_draw goes out at once.
bool queue_deferred = false;
// Atlas coordinates are rounded to steps of 1 / 8192 (they were once sent as
// 16-bit values); the step is a power of two, so the rounded values are exact
// floats and the texels sampled stay where they always were.
constexpr float TEXT_COORD_SCALE = 8192.0f;

void cache_ready() {
    if (!font_cache_ready) {
        if (!hashmap_create(font_cache, 8)) {
            FATAL_ALLOC("font_init");
        }
        font_cache_ready = true;
    }
}

BakedFont* font_bake(const uint8_t* data, float size) {
    auto* font = static_cast<BakedFont*>(calloc(1, sizeof(BakedFont)));
    if (!font) {
        FATAL_ALLOC("font_find");
    }
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    // Without a context the query fails; 4096 is what every GL 1.1 driver in use offers.
    int limit = max_size > 0 ? static_cast<int>(max_size) : 4096;
    int width = ATLAS_START, height = ATLAS_START;
    uint8_t* atlas = nullptr;
    for (;;) {
        free(atlas);
        atlas = static_cast<uint8_t*>(malloc(static_cast<size_t>(width) * height));
        if (!atlas) {
            FATAL_ALLOC("font_find");
        }
        int result = stbtt_BakeFontBitmap(data, 0, size, atlas, width, height, FONT_FIRST_CHAR,
                                          FONT_CHAR_COUNT, reinterpret_cast<stbtt_bakedchar*>(font->glyphs));
        if (result > 0 || (width >= limit && height >= limit)) {
            break;
        }
        if (width < height) {
            width = std::min(limit, width * 2);
        } else if (height < limit) {
            height = std::min(limit, height * 2);
        } else {
            width = std::min(limit, width * 2);
        }
    }
    font->width = width;
    font->height = height;
    log_info("font texsize: %i:%ipx [size %f] type: %i", width, height, static_cast<double>(size), font_type);
    glGenTextures(1, &font->texture);
    glBindTexture(GL_TEXTURE_2D, font->texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, width, height, 0, GL_ALPHA, GL_UNSIGNED_BYTE, atlas);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    free(atlas);
    font_bake_count++;
    return font;
}

} // namespace

bool font_set_data(int type, const uint8_t* data, size_t size) {
    cache_ready();
    if (type < 0 || type >= FONT_TYPE_COUNT) {
        return false;
    }
    stbtt_fontinfo info;
    // stb_truetype reads the tables the header points at; a file too short to
    // hold the offset table is refused before it looks.
    bool ok =
        data && size >= 12 && stbtt_GetFontOffsetForIndex(data, 0) == 0 && stbtt_InitFont(&info, data, 0);
    font_data[type] = ok ? data : nullptr;
    font_cache_clear();
    return ok;
}

void font_init() {
    cache_ready();
    for (int type = 0; type < FONT_TYPE_COUNT; type++) {
        size_t size = 0;
        // Stays loaded for the whole run: the bakes read it.
        char* data = file_load(FONT_PATHS[type], &size);
        if (!font_set_data(type, reinterpret_cast<const uint8_t*>(data), size)) {
            log_error("font file %s is not a TrueType font, its text is not drawn", FONT_PATHS[type]);
            free(data);
        }
    }
}

const BakedFont* font_find(float size) {
    cache_ready();
    if (font_type < 0 || font_type >= FONT_TYPE_COUNT || !font_data[font_type] || !(size > 0)) {
        return nullptr;
    }
    if (font_type == 1) {
        size *= FONT_TYPE1_SCALE;
    }
    FontKey key = {font_type, size};
    if (BakedFont** found = hashmap_get(font_cache, key)) {
        return *found;
    }
    BakedFont* font = font_bake(font_data[font_type], size);
    if (!hashmap_put(font_cache, key, font)) {
        FATAL_ALLOC("font_find");
    }
    return font;
}

void font_cache_clear() {
    if (!font_cache_ready) {
        return;
    }
    hashmap_remove_if(font_cache, nullptr, [](const FontKey*, BakedFont** font, void*) {
        if ((*font)->texture) {
            glDeleteTextures(1, &(*font)->texture);
        }
        free(*font);
        return true;
    });
}

int font_cache_size() {
    return font_cache_ready ? font_cache.count : 0;
}

static bool drawable(signed char c) {
    // Text is handled as signed bytes: everything above 127 is negative.
    return c > 30;
}

float text_measure(const char* text, float size) {
    const BakedFont* font = font_find(size);
    if (!font || !text) {
        return 0;
    }
    float widest = 0, pen = 0;
    for (const char* p = text; *p; p++) {
        signed char c = static_cast<signed char>(*p);
        if (c == '\n') {
            widest = std::max(widest, pen);
            pen = 0;
        } else if (drawable(c)) {
            pen += font->glyphs[c - FONT_FIRST_CHAR].advance;
        }
    }
    return std::max(widest, pen) + size * 0.125f;
}

int text_layout(const BakedFont* font, const char** text, float size, float* pen_x, float* pen_y,
                GlyphQuad* out, int max_glyphs) {
    int count = 0;
    const char* p = *text;
    for (; *p && count < max_glyphs; p++) {
        signed char c = static_cast<signed char>(*p);
        if (c == '\n') {
            *pen_x = 0;
            *pen_y += size;
            continue;
        }
        if (!drawable(c)) {
            continue;
        }
        const BakedGlyph& g = font->glyphs[c - FONT_FIRST_CHAR];
        float left = std::floor(*pen_x + g.xoff + 0.5f);
        float top = std::floor(*pen_y + g.yoff + 0.5f);
        GlyphQuad& q = out[count++];
        q.x0 = left;
        q.y0 = top;
        q.x1 = left + static_cast<float>(g.x1 - g.x0);
        q.y1 = top + static_cast<float>(g.y1 - g.y0);
        q.s0 = static_cast<float>(g.x0) / static_cast<float>(font->width);
        q.t0 = static_cast<float>(g.y0) / static_cast<float>(font->height);
        q.s1 = static_cast<float>(g.x1) / static_cast<float>(font->width);
        q.t1 = static_cast<float>(g.y1) / static_cast<float>(font->height);
        *pen_x += g.advance;
    }
    *text = p;
    return count;
}

static int16_t to_short(float v) {
    return static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
}

static void indices_ready() {
    if (text_indices[1] != 0) {
        return;
    }
    for (int g = 0; g < FONT_BATCH_GLYPHS; g++) {
        const uint16_t base = static_cast<uint16_t>(4 * g);
        const uint16_t quad[6] = {base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2),
                                  base, static_cast<uint16_t>(base + 2), static_cast<uint16_t>(base + 3)};
        memcpy(text_indices + 6 * g, quad, sizeof quad);
    }
}

// Draws the queue in one call. It runs in the middle of other drawing (just
// before the rectangle or picture that must cover the text), so it leaves
// behind exactly the state it found: blending, texturing, the bound texture
// and the current colour (which a colour array leaves undefined).
void text_batch_flush() {
    if (queue_glyphs == 0) {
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
    glBindTexture(GL_TEXTURE_2D, queue_font->texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(2, GL_SHORT, 0, text_vertices);
    glTexCoordPointer(2, GL_FLOAT, 0, text_coords);
    glColorPointer(4, GL_FLOAT, 0, text_colors);
    gfx_count_draw(static_cast<uint64_t>(queue_glyphs) * 4u);
    glDrawRangeElements(GL_TRIANGLES, 0, static_cast<GLuint>(queue_glyphs * 4 - 1), queue_glyphs * 6,
                        GL_UNSIGNED_SHORT, text_indices);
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
    queue_glyphs = 0;
    queue_font = nullptr;
}

bool text_batching = true;

void text_batch_begin() {
    queue_deferred = text_batching;
}

void text_batch_end() {
    text_batch_flush();
    queue_deferred = false;
}

// Queues the text's glyphs at (x, y) in one colour. A glyph that covers no
// pixel (a space) is left out: its two triangles would draw nothing.
static void text_queue(const BakedFont* font, const char* text, float x, float y, float size,
                       const float color[4]) {
    GlyphQuad quads[64];
    float pen_x = 0, pen_y = 0.75f * size;
    const char* p = text;
    while (*p) {
        // 64 quads at a time into the queue; a full queue goes out and the
        // text continues in the next one, never past the buffers.
        if (queue_glyphs == FONT_BATCH_GLYPHS) {
            text_batch_flush();
            queue_font = font;
        }
        int n = text_layout(font, &p, size, &pen_x, &pen_y, quads,
                            std::min(64, FONT_BATCH_GLYPHS - queue_glyphs));
        for (int k = 0; k < n; k++) {
            const GlyphQuad& q = quads[k];
            if (q.x0 == q.x1 || q.y0 == q.y1) {
                continue;
            }
            int16_t left = to_short(x + q.x0), right = to_short(x + q.x1);
            int16_t top = to_short(y - q.y0), bottom = to_short(y - q.y1);
            int16_t s0 = to_short(q.s0 * TEXT_COORD_SCALE), s1 = to_short(q.s1 * TEXT_COORD_SCALE);
            int16_t t0 = to_short(q.t0 * TEXT_COORD_SCALE), t1 = to_short(q.t1 * TEXT_COORD_SCALE);
            const int16_t v[8] = {left, top, left, bottom, right, bottom, right, top};
            const float u = 1.0f / TEXT_COORD_SCALE;
            const float t[8] = {s0 * u, t0 * u, s0 * u, t1 * u, s1 * u, t1 * u, s1 * u, t0 * u};
            const int at = queue_glyphs++;
            memcpy(text_vertices + 8 * at, v, sizeof v);
            memcpy(text_coords + 8 * at, t, sizeof t);
            for (int corner = 0; corner < 4; corner++) {
                memcpy(text_colors + 16 * at + 4 * corner, color, 4 * sizeof(float));
            }
        }
    }
}

void text_draw_copies(const char* text, float x, float y, float size, const TextCopy* copies, int count) {
    const BakedFont* font = font_find(size);
    if (!font || !text) {
        return;
    }
    if (queue_font != font) {
        text_batch_flush();
        queue_font = font;
    }
    for (int i = 0; i < count; i++) {
        text_queue(font, text, x + copies[i].dx, y + copies[i].dy, size, copies[i].rgba);
        if (!queue_deferred) {
            // Direct drawing: one draw call per copy.
            text_batch_flush();
            queue_font = font;
        }
    }
    queue_font = queue_glyphs ? font : nullptr;
    // What a direct draw leaves behind, so that the drawing after this text
    // sees the same state whether the text went out yet or not.
    glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}

void text_draw(const char* text, float x, float y, float size) {
    TextCopy one = {0, 0, {1, 1, 1, 1}};
    glGetFloatv(GL_CURRENT_COLOR, one.rgba);
    text_draw_copies(text, x, y, size, &one, 1);
}

void text_draw_centered(const char* text, float cx, float y, float size) {
    text_draw(text, cx - text_measure(text, size) / 2, y, size);
}

const Module font_module = {.name = "fonts", .init = font_init};
