#include "gfx/font.h"
#include "gfx/tesselator.h"
#include "gfx/textbatch.h"

#include "core/hashmap.h"
#include "core/modules.h"
#include "shared/file.h"
#include "shared/log.h"

#include <GL/glew.h>

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb_truetype.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

static_assert(sizeof(BakedGlyph) == sizeof(stbtt_bakedchar), "glyphs are baked in place");

int font_type = 0;
int font_bake_count = 0;
bool text_edge_cells = true;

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

// Lays the edge cells out in rows from row `top` down, in an atlas `width`
// pixels wide, one empty pixel between cells and between rows; returns the
// first row below the last cell (INT_MAX when a cell is wider than the
// atlas). Glyphs that cover no pixel get no cell: they are never drawn.
int edge_place(BakedFont* font, int top, int width) {
    int x = 0, y = top, row_height = 0;
    for (int i = 0; i < FONT_CHAR_COUNT; i++) {
        const BakedGlyph& g = font->glyphs[i];
        font->edges[i] = {0, 0};
        if (g.x1 == g.x0 || g.y1 == g.y0) {
            continue;
        }
        int cell_w = g.x1 - g.x0 + 2, cell_h = g.y1 - g.y0 + 2;
        if (cell_w > width) {
            return INT_MAX;
        }
        if (x + cell_w > width) {
            x = 0;
            y += row_height + 1;
            row_height = 0;
        }
        if (y + cell_h > 65535) {
            return INT_MAX;
        }
        font->edges[i] = {static_cast<uint16_t>(x), static_cast<uint16_t>(y)};
        x += cell_w + 1;
        row_height = std::max(row_height, cell_h);
    }
    return y + row_height;
}

// Fills a glyph's edge cell in `out` (out_width pixels a row) from its baked
// coverage in `glyphs` (glyphs_width a row), reading nothing outside the
// glyph's own box.
void edge_fill(const uint8_t* glyphs, int glyphs_width, const BakedGlyph& g, EdgeCell cell, uint8_t* out,
               int out_width) {
    const int w = g.x1 - g.x0, h = g.y1 - g.y0;
    auto a = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= w || y >= h) {
            return 0.0f;
        }
        return glyphs[static_cast<size_t>(g.y0 + y) * glyphs_width + g.x0 + x] / 255.0f;
    };
    for (int cy = 0; cy < h + 2; cy++) {
        for (int cx = 0; cx < w + 2; cx++) {
            // Cell pixel (cx, cy) lies over glyph pixel (cx - 1, cy - 1).
            const int x = cx - 1, y = cy - 1;
            float uncovered = (1 - a(x - 1, y)) * (1 - a(x + 1, y)) * (1 - a(x, y - 1)) * (1 - a(x, y + 1));
            out[static_cast<size_t>(cell.y + cy) * out_width + cell.x + cx] =
                static_cast<uint8_t>(std::lround((1 - uncovered) * 255));
        }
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
    // The edge cells go below the lowest glyph, one empty row between; the
    // atlas grows in powers of two (height first) until they fit, so that the
    // glyphs' atlas coordinates stay exact and their quads sample the same
    // texels as in an atlas of glyphs alone.
    int glyph_bottom = 0;
    for (const BakedGlyph& g : font->glyphs) {
        glyph_bottom = std::max(glyph_bottom, static_cast<int>(g.y1));
    }
    int tex_width = width, tex_height = height;
    for (;;) {
        if (edge_place(font, glyph_bottom + 1, tex_width) <= tex_height) {
            font->has_edges = true;
            break;
        }
        if (tex_height < limit) {
            tex_height = std::min(limit, tex_height * 2);
        } else if (tex_width < limit) {
            tex_width = std::min(limit, tex_width * 2);
        } else {
            break;
        }
    }
    if (font->has_edges) {
        auto* both = static_cast<uint8_t*>(calloc(static_cast<size_t>(tex_width) * tex_height, 1));
        if (!both) {
            FATAL_ALLOC("font_find");
        }
        for (int y = 0; y < height; y++) {
            memcpy(both + static_cast<size_t>(y) * tex_width, atlas + static_cast<size_t>(y) * width, width);
        }
        for (int i = 0; i < FONT_CHAR_COUNT; i++) {
            const BakedGlyph& g = font->glyphs[i];
            if (g.x1 != g.x0 && g.y1 != g.y0) {
                edge_fill(atlas, width, g, font->edges[i], both, tex_width);
            }
        }
        free(atlas);
        atlas = both;
        width = tex_width;
        height = tex_height;
    } else {
        log_error("font edge cells do not fit a %ix%i texture: outlines are drawn as copies", limit, limit);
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
    // Queued text refers to the atlases.
    text_batch_flush();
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
        q.glyph = c - FONT_FIRST_CHAR;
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

// An atlas pixel position as a texture coordinate, rounded to the old 16-bit
// steps: for a power-of-two atlas an exact float, the same texels.
static float atlas_coord(int pixel, int atlas_size) {
    return to_short(static_cast<float>(pixel) / static_cast<float>(atlas_size) * TEXT_COORD_SCALE) /
           TEXT_COORD_SCALE;
}

// Lays the whole text out at (x, y) and hands each quad, with its glyph's
// index, to `emit`; a glyph that covers no pixel (a space) is left out: its
// triangles would draw nothing.
template <typename Emit>
static void text_each_quad(const BakedFont* font, const char* text, float x, float y, float size, Emit emit) {
    GlyphQuad quads[64];
    float pen_x = 0, pen_y = 0.75f * size;
    const char* p = text;
    while (*p) {
        int n = text_layout(font, &p, size, &pen_x, &pen_y, quads, 64);
        for (int k = 0; k < n; k++) {
            const GlyphQuad& q = quads[k];
            if (q.x0 == q.x1 || q.y0 == q.y1) {
                continue;
            }
            TextBatchQuad out;
            out.x0 = to_short(x + q.x0);
            out.x1 = to_short(x + q.x1);
            out.y0 = to_short(y - q.y0);
            out.y1 = to_short(y - q.y1);
            // Rounded to the old 16-bit steps: exact floats, the same texels.
            const float u = 1.0f / TEXT_COORD_SCALE;
            out.s0 = to_short(q.s0 * TEXT_COORD_SCALE) * u;
            out.s1 = to_short(q.s1 * TEXT_COORD_SCALE) * u;
            out.t0 = to_short(q.t0 * TEXT_COORD_SCALE) * u;
            out.t1 = to_short(q.t1 * TEXT_COORD_SCALE) * u;
            emit(out, q.glyph);
        }
    }
}

// The box of the pixels the text's quads cover (window pixels, y up); x0 > x1
// when the text draws nothing.
struct TextBox {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
};
static TextBox text_box(const BakedFont* font, const char* text, float x, float y, float size) {
    TextBox b;
    text_each_quad(font, text, x, y, size, [&](const TextBatchQuad& q, int) {
        b.x0 = std::min(b.x0, static_cast<float>(q.x0));
        b.x1 = std::max(b.x1, static_cast<float>(q.x1));
        b.y0 = std::min(b.y0, static_cast<float>(q.y1));
        b.y1 = std::max(b.y1, static_cast<float>(q.y0));
    });
    return b;
}

// What a direct draw leaves behind, so that the drawing after a text sees the
// same state whether the text went out yet or not.
static void text_state_after() {
    glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}

void text_draw_copies(const char* text, float x, float y, float size, const TextCopy* copies, int count) {
    const BakedFont* font = font_find(size);
    if (!font || !text || count <= 0) {
        return;
    }
    // The pixels the copies may touch, so that only what lies under them has
    // to go out before them.
    TextBox b = text_box(font, text, x, y, size);
    if (b.x0 <= b.x1) {
        float dx0 = 0, dx1 = 0, dy0 = 0, dy1 = 0;
        for (int i = 0; i < count; i++) {
            dx0 = std::min(dx0, copies[i].dx);
            dx1 = std::max(dx1, copies[i].dx);
            dy0 = std::min(dy0, copies[i].dy);
            dy1 = std::max(dy1, copies[i].dy);
        }
        // Copies are moved before rounding to pixels: one pixel more each way.
        int queue =
            text_batch_open(font->texture, b.x0 + dx0 - 1, b.y0 + dy0 - 1, b.x1 + dx1 + 1, b.y1 + dy1 + 1);
        for (int i = 0; i < count; i++) {
            const TextCopy& c = copies[i];
            text_each_quad(font, text, x + c.dx, y + c.dy, size,
                           [&](const TextBatchQuad& q, int) { text_batch_add(queue, q, c.rgba); });
            // Direct drawing: one draw call per copy.
            text_batch_close(queue);
        }
    }
    text_state_after();
}

// A text's glyph quads laid out once, with their glyphs' indices, for the
// passes that need them more than once (the box, the edges, the glyphs).
struct LaidQuad {
    TextBatchQuad quad;
    int glyph;
};
static std::vector<LaidQuad> laid_quads; // main thread only, kept for its room

static TextBox laid_box() {
    TextBox b;
    for (const LaidQuad& l : laid_quads) {
        b.x0 = std::min(b.x0, static_cast<float>(l.quad.x0));
        b.x1 = std::max(b.x1, static_cast<float>(l.quad.x1));
        b.y0 = std::min(b.y0, static_cast<float>(l.quad.y1));
        b.y1 = std::max(b.y1, static_cast<float>(l.quad.y0));
    }
    return b;
}

void text_draw_outlined(const char* text, float x, float y, float size, const float edge_rgb[3]) {
    float rgba[4];
    glGetFloatv(GL_CURRENT_COLOR, rgba);
    const BakedFont* font = font_find(size);
    if (!font || !text) {
        return;
    }
    if (rgba[3] < 1 || !font->has_edges || !text_edge_cells) {
        TextCopy copies[5] = {{-1, 0, {}}, {1, 0, {}}, {0, -1, {}}, {0, 1, {}}, {0, 0, {}}};
        for (int i = 0; i < 4; i++) {
            const float dark[4] = {edge_rgb[0], edge_rgb[1], edge_rgb[2], rgba[3]};
            memcpy(copies[i].rgba, dark, sizeof dark);
        }
        memcpy(copies[4].rgba, rgba, sizeof rgba);
        text_draw_copies(text, x, y, size, copies, 5);
        return;
    }
    laid_quads.clear();
    text_each_quad(font, text, x, y, size, [&](const TextBatchQuad& q, int glyph) {
        laid_quads.push_back({q, glyph});
    });
    TextBox b = laid_box();
    if (b.x0 <= b.x1) {
        // The edge quads reach one pixel past the glyphs' boxes, and one more
        // for the rounding of edges.
        int queue = text_batch_open(font->texture, b.x0 - 2, b.y0 - 2, b.x1 + 2, b.y1 + 2);
        const float edge[4] = {edge_rgb[0], edge_rgb[1], edge_rgb[2], 1};
        // Every edge before any glyph, as the four copies went before the
        // text: the edges of neighbouring glyphs overlap, and a glyph must
        // not be darkened by its neighbour's edge.
        for (const LaidQuad& l : laid_quads) {
            const BakedGlyph& g = font->glyphs[l.glyph];
            const EdgeCell& cell = font->edges[l.glyph];
            TextBatchQuad e;
            e.x0 = static_cast<short>(l.quad.x0 - 1);
            e.x1 = static_cast<short>(l.quad.x1 + 1);
            e.y0 = static_cast<short>(l.quad.y0 + 1); // y up: y0 is the top
            e.y1 = static_cast<short>(l.quad.y1 - 1);
            e.s0 = atlas_coord(cell.x, font->width);
            e.s1 = atlas_coord(cell.x + g.x1 - g.x0 + 2, font->width);
            e.t0 = atlas_coord(cell.y, font->height);
            e.t1 = atlas_coord(cell.y + g.y1 - g.y0 + 2, font->height);
            text_batch_add(queue, e, edge);
        }
        for (const LaidQuad& l : laid_quads) {
            text_batch_add(queue, l.quad, rgba);
        }
        text_batch_close(queue);
    }
    text_state_after();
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
