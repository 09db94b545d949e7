// Fonts and text: the two TrueType fonts of fonts/ baked on demand with
// stb_truetype into one alpha atlas per (font type, pixel size), cached until
// the window changes size. Text is drawn in the 2D overlay (origin bottom
// left, y up) in the current GL colour, the atlas alpha as its coverage.
//
// Below the baked glyphs each atlas holds every glyph's edge cell: the
// glyph's box grown by one pixel on every side, holding at each pixel the
// coverage that the glyph moved one pixel left, right, down and up would
// leave together, 1 - (1 - a(x-1,y)) (1 - a(x+1,y)) (1 - a(x,y-1)) (1 - a(x,y+1)),
// a being the glyph's own coverage (0 outside its box, whatever lies beside it
// in the atlas). One quad of it draws the text's one-pixel outline.
//
// Only character codes 31..127 are drawn and measured; anything at or below 30
// (other than '\n', which starts a new line) and every byte above 127 is
// skipped. Main thread only (the cache holds GL textures).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int FONT_FIRST_CHAR = 31;
constexpr int FONT_CHAR_COUNT = 224; // codes 31..254
constexpr int FONT_TYPE_COUNT = 2;   // 0 "fonts/Fixedsys.ttf", 1 "fonts/Terminal.ttf"

struct BakedGlyph {
    uint16_t x0, y0, x1, y1; // atlas pixels
    float xoff, yoff, advance;
};

// Top left of a glyph's edge cell in the atlas (pixels); the cell is the
// glyph's box plus one pixel each way, with at least one empty pixel between
// it and any other cell or glyph.
struct EdgeCell {
    uint16_t x, y;
};

struct BakedFont {
    BakedGlyph glyphs[FONT_CHAR_COUNT];
    EdgeCell edges[FONT_CHAR_COUNT];
    bool has_edges;       // false when the cells did not fit the largest texture
    unsigned int texture; // GL_ALPHA atlas
    int width, height;    // atlas pixels, powers of two (the glyphs' coordinates stay exact)
};

// Selected by the caller before measuring or drawing; type 1 is always baked
// at 1.5 x the size asked for.
extern int font_type;
// Number of atlases baked since start-up (a bake after the first frame at a
// given size and window size is a wasted frame).
extern int font_bake_count;

// Loads both font files (a missing file ends the program through the
// whole-file loader; a file that is not a TrueType font is logged as an error
// and text in that type is not drawn). Creates the cache.
void font_init();
// The module record: its init is font_init.
struct Module;
extern const Module font_module;
// Uses the given TrueType bytes for a type (tests; the data must outlive use).
// False when the bytes do not parse as a font.
bool font_set_data(int type, const uint8_t* data, size_t size);

// The cached bake for (font_type, size), baked now when missing; null when the
// type has no usable font.
const BakedFont* font_find(float size);
// Deletes every cached atlas; the window's resize handler calls it.
void font_cache_clear();
// Number of cached atlases.
int font_cache_size();

// Width of the widest line plus size x 0.125; 0 when no font is available.
float text_measure(const char* text, float size);
// Draws the text with its top-left corner at (x, y) in the current colour
// (inside a text batch, queues it: textbatch.h). Afterwards blending and
// texturing are off and no texture is bound, as after any draw of the
// overlay's.
void text_draw(const char* text, float x, float y, float size);

// Draws the text once per copy, in the order given, each copy moved by (dx,
// dy) and in its own colour: the picture of one text_draw per copy (an edge
// under the text, say), with the font looked up and the state set once.
struct TextCopy {
    float dx, dy;
    float rgba[4];
};
void text_draw_copies(const char* text, float x, float y, float size, const TextCopy* copies, int count);
// Draws the text over its one-pixel edge in edge_rgb (the text moved one
// pixel left, right, down and up, in the text's alpha), then the text in the
// current colour: the picture of four copies in edge_rgb and the text. An
// opaque text goes out as one edge quad per glyph from the edge cells, drawn
// in one blend (the same picture up to the frame buffer's rounding); a
// translucent one as the four copies, since their overlaps darken more than
// one blend of the edge cell would.
void text_draw_outlined(const char* text, float x, float y, float size, const float edge_rgb[3]);
// False draws every outline as the four copies: the picture to compare the
// edge cells' with, and their cost.
extern bool text_edge_cells;
// Convenience: centred horizontally on cx (first line's width).
void text_draw_centered(const char* text, float cx, float y, float size);

// Glyph placement as stb_truetype's baked-quad rule gives it, without GL:
// fills up to max_glyphs quads (x0, y0, x1, y1 in pixels relative to the text
// origin with y down; s0, t0, s1, t1 in atlas units) and returns their count.
struct GlyphQuad {
    float x0, y0, x1, y1;
    float s0, t0, s1, t1;
    int glyph; // index into BakedFont::glyphs
};
// The pen (pen_x, pen_y) and the text pointer advance past what was laid out,
// so that a long text continues in the next batch where this one stopped.
int text_layout(const BakedFont* font, const char** text, float size, float* pen_x, float* pen_y,
                GlyphQuad* out, int max_glyphs);
