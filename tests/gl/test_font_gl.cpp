// Fonts and pictures in a real context: the atlas cache keyed by type and size
// and dropped on resize, measuring, the glyphs' edge cells and the outline
// drawn from them, text longer than the glyph queue, batched text under what
// is drawn after it, and the 2D texture draws.
#include "gfx/font.h"
#include "gfx/tesselator.h"
#include "gfx/textbatch.h"
#include "gfx/texture.h"
#include "gl_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <utility>

namespace {

constexpr int W = 640, H = 480;

class FontGl : public ::testing::Test {
  protected:
    static GlWindow gl;
    static void SetUpTestSuite() {
        ASSERT_EQ(chdir(QB_RUN_DIR), 0);
        ASSERT_TRUE(gl.open(W, H));
        font_init();
    }
    static void TearDownTestSuite() {
        font_cache_clear();
        gl.close();
    }
    void SetUp() override {
        font_cache_clear();
        font_type = 0;
    }
};
GlWindow FontGl::gl;

int lit_pixels(const std::vector<uint8_t>& p, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; y++) {
        for (int x = x0; x < x1; x++) {
            if (gl_pixel(p, W, x, y)[0] > 128) {
                n++;
            }
        }
    }
    return n;
}

TEST_F(FontGl, CacheKeyedByTypeAndSizeAndClearedOnResize) {
    int before = font_bake_count;
    const BakedFont* a = font_find(16);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(font_find(16), a);
    EXPECT_EQ(font_bake_count, before + 1);

    // Type 1 is baked at 1.5 x: asked at 16 it is the entry of size 24, which
    // is not type 0's entry of size 24.
    font_type = 1;
    const BakedFont* b = font_find(16);
    font_type = 0;
    const BakedFont* c = font_find(24);
    EXPECT_NE(b, c);
    EXPECT_EQ(font_bake_count, before + 3);
    font_type = 1;
    EXPECT_EQ(font_find(16), b);
    EXPECT_EQ(font_bake_count, before + 3);
    EXPECT_EQ(font_cache_size(), 3);
    EXPECT_GE(b->height, 24); // an atlas that holds glyphs 24 pixels high

    font_cache_clear();
    EXPECT_EQ(font_cache_size(), 0);
    font_type = 0;
    font_find(16);
    EXPECT_EQ(font_bake_count, before + 4);
}

// The atlas as GL holds it, one byte a texel, top row first.
std::vector<uint8_t> atlas_texels(const BakedFont* f) {
    std::vector<uint8_t> texels(static_cast<size_t>(f->width) * f->height);
    glBindTexture(GL_TEXTURE_2D, f->texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_ALPHA, GL_UNSIGNED_BYTE, texels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texels;
}

bool power_of_two(int n) {
    return n > 0 && (n & (n - 1)) == 0;
}

struct FontCase {
    int type;
    float size;
};
const FontCase FONT_CASES[] = {{0, 8}, {0, 16}, {1, 12}, {0, 53}, {1, 36}};

// Each glyph's edge cell holds, around the glyph's box, what its four copies
// moved one pixel left, right, down and up would cover together, reckoned
// from that glyph's coverage alone (a neighbour in the atlas one pixel past
// the box adds nothing); cells keep an empty pixel from every other cell and
// glyph, and the atlas stays a power of two each way.
TEST_F(FontGl, EdgeCellsHoldEachGlyphsOwnFourSides) {
    for (const FontCase& c : FONT_CASES) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " size " + std::to_string(c.size));
        font_type = c.type;
        const BakedFont* f = font_find(c.size);
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(f->has_edges);
        EXPECT_TRUE(power_of_two(f->width) && power_of_two(f->height)) << f->width << "x" << f->height;
        std::vector<uint8_t> texels = atlas_texels(f);
        struct Box {
            int x0, y0, x1, y1; // x1, y1 past the end
        };
        std::vector<Box> glyph_boxes, cells;
        int mismatched = 0, edge_texels = 0;
        for (int i = 0; i < FONT_CHAR_COUNT; i++) {
            const BakedGlyph& g = f->glyphs[i];
            const int w = g.x1 - g.x0, h = g.y1 - g.y0;
            if (w == 0 || h == 0) {
                continue;
            }
            const EdgeCell e = f->edges[i];
            glyph_boxes.push_back({g.x0, g.y0, g.x1, g.y1});
            cells.push_back({e.x, e.y, e.x + w + 2, e.y + h + 2});
            ASSERT_LE(e.x + w + 2, f->width);
            ASSERT_LE(e.y + h + 2, f->height);
            auto a = [&](int x, int y) -> double {
                if (x < 0 || y < 0 || x >= w || y >= h) {
                    return 0;
                }
                return texels[static_cast<size_t>(g.y0 + y) * f->width + g.x0 + x] / 255.0;
            };
            for (int y = -1; y <= h; y++) {
                for (int x = -1; x <= w; x++) {
                    double bare =
                        (1 - a(x - 1, y)) * (1 - a(x + 1, y)) * (1 - a(x, y - 1)) * (1 - a(x, y + 1));
                    int want = static_cast<int>(std::lround((1 - bare) * 255));
                    int got = texels[static_cast<size_t>(e.y + y + 1) * f->width + e.x + x + 1];
                    edge_texels += want > 0;
                    if (std::abs(got - want) > 1 && mismatched++ < 5) {
                        ADD_FAILURE() << "glyph " << i << " cell pixel " << x + 1 << "," << y + 1 << ": "
                                      << got << " instead of " << want;
                    }
                }
            }
        }
        EXPECT_EQ(mismatched, 0);
        EXPECT_GT(edge_texels, 500);
        auto apart = [](const Box& p, const Box& q) {
            return p.x1 + 1 <= q.x0 || q.x1 + 1 <= p.x0 || p.y1 + 1 <= q.y0 || q.y1 + 1 <= p.y0;
        };
        int touching = 0;
        for (size_t i = 0; i < cells.size(); i++) {
            for (size_t j = 0; j < cells.size(); j++) {
                touching += i != j && !apart(cells[i], cells[j]);
            }
            for (const Box& g : glyph_boxes) {
                touching += !apart(cells[i], g);
            }
        }
        EXPECT_EQ(touching, 0);
    }
}

// With the edge cells in the texture, a glyph's quad still lands texel for
// texel on its baked coverage: white text over black shows the atlas's bytes
// themselves, not a blend of neighbouring texels.
TEST_F(FontGl, GlyphQuadsSampleTheirOwnTexels) {
    for (const FontCase& c : FONT_CASES) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " size " + std::to_string(c.size));
        font_type = c.type;
        const BakedFont* f = font_find(c.size);
        ASSERT_NE(f, nullptr);
        std::vector<uint8_t> texels = atlas_texels(f);
        int compared = 0, wrong = 0;
        for (char ch : std::string("Mg@Q8j")) {
            const char one[2] = {ch, 0};
            gl.begin_2d();
            glColor4ub(255, 255, 255, 255);
            const float x = 50, y = 400;
            text_draw(one, x, y, c.size);
            std::vector<uint8_t> p = gl.read();
            GlyphQuad q;
            const char* at = one;
            float pen_x = 0, pen_y = 0.75f * c.size;
            ASSERT_EQ(text_layout(f, &at, c.size, &pen_x, &pen_y, &q, 1), 1);
            const BakedGlyph& g = f->glyphs[q.glyph];
            for (int gy = 0; gy < g.y1 - g.y0; gy++) {
                for (int gx = 0; gx < g.x1 - g.x0; gx++) {
                    int want = texels[static_cast<size_t>(g.y0 + gy) * f->width + g.x0 + gx];
                    int got = gl_pixel(p, W, static_cast<int>(x + q.x0) + gx,
                                       static_cast<int>(y - q.y0) - 1 - gy)[0];
                    compared += want > 0;
                    wrong += got != want;
                }
            }
        }
        EXPECT_GT(compared, 20);
        EXPECT_EQ(wrong, 0);
    }
}

// A varied, mostly light background, so that a dark edge shows wherever it
// lands: a gradient from corner to corner and a few bars across it.
void draw_background() {
    gl_draw_gradient_bars(W, H,
                          {{{250, 240, 120}, {120, 220, 250}, {230, 120, 200}, {200, 250, 200}},
                           {40, 60, 90},
                           4,
                           60.0f,
                           110.0f,
                           7.0f});
}

// The outline in one pass gives the four copies' picture: an opaque text up
// to the frame buffer's rounding (measured at most 2 per channel on
// llvmpipe: one blend of the rounded edge coverage instead of four rounded
// blends), a translucent one exactly (it is still drawn as the copies).
TEST_F(FontGl, OutlineInOnePassGivesTheFourCopiesPicture) {
    constexpr int ROUNDING = 2;
    struct Case {
        int type;
        float size;
        uint8_t rgba[4];
    } cases[] = {
        {0, 16, {255, 255, 255, 255}}, {1, 12, {255, 255, 0, 255}},   {0, 53, {255, 40, 40, 255}},
        {0, 8, {40, 200, 60, 255}},    {0, 16, {255, 255, 255, 128}}, {1, 24, {40, 80, 230, 200}},
    };
    const float dark[3] = {0.05f, 0.05f, 0.05f};
    const char* lines = "Digger07 killed Digger08 (Headshot)\n87  7/40  [Quarrybound] @#&%";
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " size " + std::to_string(c.size) + " alpha " +
                     std::to_string(c.rgba[3]));
        font_type = c.type;
        std::vector<uint8_t> picture[3]; // one pass, four copies, no outline
        for (int way = 0; way < 3; way++) {
            text_edge_cells = way == 0;
            gl.begin_2d();
            draw_background();
            for (int row = 0; row < 3; row++) {
                glColor4ubv(c.rgba);
                const float x = 7.0f + 31.3f * row, y = H - 10.0f - 150.0f * row;
                if (way < 2) {
                    text_draw_outlined(lines, x, y, c.size, dark);
                } else {
                    text_draw(lines, x, y, c.size);
                }
            }
            picture[way] = gl.read();
        }
        text_edge_cells = true;
        int worst = 0, outlined = 0, differing = 0, wx = -1, wy = -1;
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                const uint8_t *one = gl_pixel(picture[0], W, x, y), *four = gl_pixel(picture[1], W, x, y),
                              *none = gl_pixel(picture[2], W, x, y);
                outlined += std::abs(four[0] - none[0]) + std::abs(four[1] - none[1]) > 60;
                differing += memcmp(one, four, 3) != 0;
                for (int k = 0; k < 3; k++) {
                    if (std::abs(one[k] - four[k]) > worst) {
                        worst = std::abs(one[k] - four[k]);
                        wx = x;
                        wy = y;
                    }
                }
            }
        }
        EXPECT_GT(outlined, 200) << "the outline hardly shows over the background";
        if (c.rgba[3] == 255) {
            EXPECT_LE(worst, ROUNDING) << "at " << wx << "," << wy;
        } else {
            EXPECT_EQ(differing, 0) << "first worst at " << wx << "," << wy;
        }
    }
}

TEST_F(FontGl, MeasureWidestLineAndSkippedBytes) {
    const float size = 20;
    float two = text_measure("ab", size);
    float three = text_measure("cde", size);
    EXPECT_GT(three, two);
    EXPECT_FLOAT_EQ(text_measure("ab\ncde", size), three);
    EXPECT_FLOAT_EQ(text_measure("cde\nab", size), three);
    // The extra is an eighth of the size, whatever the text.
    const BakedFont* f = font_find(size);
    float advance = f->glyphs['c' - FONT_FIRST_CHAR].advance + f->glyphs['d' - FONT_FIRST_CHAR].advance +
                    f->glyphs['e' - FONT_FIRST_CHAR].advance;
    EXPECT_FLOAT_EQ(three, advance + size * 0.125f);
    EXPECT_FLOAT_EQ(text_measure("", size), size * 0.125f);
    // Codes above 127 and control codes are neither measured nor drawn.
    EXPECT_FLOAT_EQ(text_measure("a\xe9\x01"
                                 "b\xff",
                                 size),
                    two);
    font_type = 5;
    EXPECT_EQ(text_measure("ab", size), 0.0f);
}

// 25 lines of 40 characters and 360 spaces (a space is a glyph too): 10000
// glyphs, more than twice the glyph queue, drawn at once and inside a batch.
// Every line is drawn, the last one included, and nothing is written past the
// queue.
TEST_F(FontGl, TextLongerThanTheQueueIsDrawnWhole) {
    constexpr int LINES = 25, GLYPHS_PER_LINE = 400;
    static_assert(LINES * GLYPHS_PER_LINE > 2 * TEXT_BATCH_GLYPHS);
    std::string text;
    for (int line = 0; line < LINES; line++) {
        text += std::string(40, 'M');
        text += std::string(GLYPHS_PER_LINE - 40, ' ');
        text += '\n';
    }
    for (bool batched : {false, true}) {
        SCOPED_TRACE(batched ? "in a batch" : "direct");
        gl.begin_2d();
        glColor4ub(255, 255, 255, 255);
        const float size = 16;
        if (batched) {
            text_batch_begin();
        }
        text_draw(text.c_str(), 4, H - 4, size);
        if (batched) {
            text_batch_end();
        }
        std::vector<uint8_t> p = gl.read();
        for (int line : {0, 10, LINES - 1}) {
            int top = H - 4 - static_cast<int>(size) * line;
            EXPECT_GT(lit_pixels(p, 0, top - static_cast<int>(size), W, top), 100) << "line " << line;
        }
        // Below the text the window stays black.
        EXPECT_EQ(lit_pixels(p, 0, 0, W, H - 4 - (LINES + 1) * static_cast<int>(size)), 0);
    }
}

// Inside a batch the text waits in the queue, but whatever is drawn after it
// still covers it: each kind of 2D draw sends the queued text out first. And
// the draw after the text finds the state it set itself (here blending, which
// the queued text's own draw turns on and off).
TEST_F(FontGl, BatchedTextStaysUnderWhatIsDrawnAfterIt) {
    auto* white = static_cast<uint8_t*>(malloc(4));
    memset(white, 255, 4);
    Texture picture = {};
    texture_create(&picture, 1, 1, white);
    struct Cover {
        const char* name;
        void (*draw)(const Texture*);
    } covers[] = {
        {"box", [](const Texture*) { texture_draw_rect(90, 340, 300, 60); }},
        {"picture", [](const Texture* t) { texture_draw(t, 90, 340, 300, 60); }},
        {"turned picture", [](const Texture*) { texture_draw_rotated(240, 310, 300, 60, 0); }},
    };
    for (const Cover& c : covers) {
        SCOPED_TRACE(c.name);
        gl.begin_2d();
        text_batch_begin();
        glColor4ub(255, 0, 0, 255);
        text_draw("HUD", 100, 330, 32);
        // Half-transparent green: over the red text (if it was drawn first)
        // it blends to a dark yellow, over black to dark green.
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glColor4ub(0, 255, 0, 128);
        c.draw(&picture);
        glDisable(GL_BLEND);
        glColor4ub(0, 0, 255, 255);
        text_draw("HUD", 100, 200, 32);
        text_batch_end();
        std::vector<uint8_t> p = gl.read();
        int under = 0, over = 0, blue = 0, unblended = 0;
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                const uint8_t* px = gl_pixel(p, W, x, y);
                under += px[0] > 90 && px[0] < 160 && px[1] > 90; // red under half green
                over += px[0] > 200 && px[1] > 90;                // red drawn over the green
                unblended += px[1] > 200;                         // the green not blended
                blue += px[2] > 200;
            }
        }
        EXPECT_GT(under, 100);
        EXPECT_EQ(over, 0);
        EXPECT_EQ(unblended, 0);
        EXPECT_GT(blue, 100);
    }
    texture_free(&picture);
}

// Text of two atlases (two sizes) in one batch: where they overlap, the one
// drawn later is on top as in direct drawing; where they do not, each atlas
// goes out in one draw call however the two alternate.
TEST_F(FontGl, TextOfTwoAtlasesKeepsItsOrderWhereItOverlaps) {
    auto draw = [](bool batched) {
        text_batching = batched;
        gl.begin_2d();
        text_batch_begin();
        // Apart: small red, big green, small red, big green side by side.
        for (int i = 0; i < 2; i++) {
            glColor4ub(255, 0, 0, 255);
            text_draw("ab", 10 + 300.0f * i, 460, 16);
            glColor4ub(0, 255, 0, 255);
            text_draw("AB", 100 + 300.0f * i, 460, 32);
        }
        // Stacked: small red, big green half-transparent over it, small blue
        // over both.
        glColor4ub(255, 0, 0, 255);
        text_draw("MMMM", 100, 300, 16);
        glColor4ub(0, 255, 0, 128);
        text_draw("MM", 100, 310, 32);
        glColor4ub(0, 0, 255, 255);
        text_draw("MMMM", 104, 296, 16);
        uint64_t before = gfx_draw_stats.draw_calls;
        text_batch_end();
        std::vector<uint8_t> picture = gl.read();
        text_batching = true;
        return std::make_pair(picture, gfx_draw_stats.draw_calls - before);
    };
    auto [direct, direct_draws] = draw(false);
    auto [batched, batched_draws] = draw(true);
    EXPECT_EQ(direct_draws, 0u);
    // The stacked texts go out as they are covered (red, then green), the
    // rest at the end: the apart texts' two atlases and the blue.
    EXPECT_LE(batched_draws, 3u);
    int differing = 0, lit = 0;
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            const uint8_t *a = gl_pixel(direct, W, x, y), *b = gl_pixel(batched, W, x, y);
            differing += memcmp(a, b, 3) != 0;
            lit += a[0] + a[1] + a[2] > 0;
        }
    }
    EXPECT_GT(lit, 1000);
    EXPECT_EQ(differing, 0);
}

TEST_F(FontGl, DrawsInTheCurrentColourAtTheTopLeft) {
    gl.begin_2d();
    glColor4ub(255, 0, 0, 255);
    text_draw("HUD", 100, 300, 32);
    std::vector<uint8_t> p = gl.read();
    int red = 0, other = 0;
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            const uint8_t* px = gl_pixel(p, W, x, y);
            if (px[0] > 128 && px[1] < 40) {
                red++;
                EXPECT_TRUE(x >= 100 && x < 100 + text_measure("HUD", 32) && y <= 300 && y > 300 - 32)
                    << x << "," << y;
            } else if (px[1] > 40 || px[2] > 40) {
                other++;
            }
        }
    }
    EXPECT_GT(red, 100);
    EXPECT_EQ(other, 0);
}

TEST_F(FontGl, BadFontDataIsRefused) {
    const char junk[] = "this is not a TrueType font at all";
    static std::string copy(junk);
    EXPECT_FALSE(font_set_data(1, reinterpret_cast<const uint8_t*>(copy.data()), copy.size()));
    font_type = 1;
    EXPECT_EQ(font_find(16), nullptr);
    text_draw("nothing", 0, 100, 16); // draws nothing, does not crash
    font_init();                      // the real fonts again for the other tests
    EXPECT_NE(font_find(16), nullptr);
}

TEST_F(FontGl, DrawSubShowsTheRightHalf) {
    auto* pixels = static_cast<uint8_t*>(malloc(2 * 1 * 4));
    const uint8_t two[8] = {255, 0, 0, 255, 0, 255, 0, 255};
    memcpy(pixels, two, 8);
    Texture t = {};
    texture_create(&t, 2, 1, pixels);
    gl.begin_2d();
    glColor4ub(255, 255, 255, 255);
    texture_draw_sub(&t, 100, 200, 64, 64, 0.5f, 0, 0.5f, 1);
    std::vector<uint8_t> p = gl.read();
    for (int y = 140; y < 200; y += 7) {
        for (int x = 102; x < 162; x += 7) {
            const uint8_t* px = gl_pixel(p, W, x, y);
            EXPECT_EQ(px[0], 0) << x << "," << y;
            EXPECT_EQ(px[1], 255) << x << "," << y;
        }
    }
    EXPECT_EQ(gl_pixel(p, W, 98, 170)[1], 0); // left of the rectangle
    texture_free(&t);
}

} // namespace
