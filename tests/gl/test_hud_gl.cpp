// The HUD in a real context: a full game's overlay bakes its fonts in the
// first frame and never again at the same window size, draws the player's
// numbers where they belong, and outlines its text in one pass with the
// picture of four dark copies.
#include "core/config.h"
#include "game/effects.h"
#include "gfx/font.h"
#include "gfx/tesselator.h"
#include "gfx/textbatch.h"
#include "gfx/texture.h"
#include "gl_fixture.h"
#include "hud_fixture.h"
#include "ui/hud.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int W = 800, H = 600;

// One window for the suite: the window library does not open a second one
// after it was shut down in the same process.
class HudGl : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(chdir(QB_RUN_DIR), 0);
        opened = gl.open(W, H);
        if (opened) {
            font_init();
            texture_init();
        }
    }
    static void TearDownTestSuite() { gl.close(); }
    void SetUp() override { ASSERT_TRUE(opened) << "no GL window (is DISPLAY set?)"; }
    static GlWindow gl;
    static bool opened;
};
GlWindow HudGl::gl;
bool HudGl::opened = false;

TEST_F(HudGl, FullGameBakesFontsInTheFirstFrameOnly) {
    game_clock = [] { return 100.0f; };
    for (bool scoreboard : {true, false}) {
        hud_fixture_full_game(100.0f, scoreboard);
        gl.begin_2d();
        hud_render_2d(nullptr, W / 800.0f, H / 600.0f);
        int after_first = font_bake_count;
        for (int frame = 0; frame < 10; frame++) {
            gl.begin_2d();
            hud_render_2d(nullptr, W / 800.0f, H / 600.0f);
        }
        EXPECT_EQ(font_bake_count, after_first) << "a font was baked after the first frame";
    }
    // A new window size bakes again, once.
    font_cache_clear();
    int before = font_bake_count;
    gl.begin_2d();
    hud_render_2d(nullptr, W / 800.0f, H / 600.0f);
    EXPECT_GT(font_bake_count, before);

    // The health number in white at the bottom centre, the yellow counter at
    // the right: both left lit pixels of their colours in their corners.
    std::vector<uint8_t> p = gl.read();
    int white_bottom = 0, yellow_right = 0;
    for (int y = 0; y < 80; y++) {
        for (int x = 0; x < W; x++) {
            const uint8_t* px = gl_pixel(p, W, x, y);
            if (x > W / 2 - 80 && x < W / 2 + 80 && px[0] > 200 && px[1] > 200 && px[2] > 200) {
                white_bottom++;
            }
            if (x > W - 200 && px[0] > 200 && px[1] > 200 && px[2] < 80) {
                yellow_right++;
            }
        }
    }
    EXPECT_GT(white_bottom, 30);
    EXPECT_GT(yellow_right, 30);
    font_cache_clear();
}

// A shot in flight leaves a mark on the big map and on the minimap, where
// the map shows its column.
TEST_F(HudGl, ShotsInFlightAreMarkedOnBothMaps) {
    effects_init();
    game_clock = [] { return 100.0f; };
    struct View {
        bool big;
        glm::vec3 at; // the tracer
        int x, y;     // where its column lands (window pixels, y up)
    } views[] = {
        // The big map: 512 units from x = (800 - 513) / 2, top 556.5 units up.
        {true, glm::vec3(100.5f, 40.0f, 450.5f), 244, 106},
        // The minimap: the 128 columns around the camera (256, 256) in 128
        // units from x = 800 - 143, top 585 up.
        {false, glm::vec3(240.5f, 40.0f, 270.5f), 800 - 143 + 48, 585 - 78},
    };
    for (const View& v : views) {
        SCOPED_TRACE(v.big ? "big map" : "minimap");
        hud_fixture_full_game(100.0f, false);
        for (int id = 1; id < 32; id++) {
            players[id].connected = 0; // no player markers near the mark
        }
        action_state[ACTION_VIEW_MAP] = v.big ? 1 : 0;
        locked_array_clear(tracers);
        gl.begin_2d();
        hud_render_2d(nullptr, W / 800.0f, H / 600.0f);
        std::vector<uint8_t> without = gl.read();
        Tracer t{};
        t.pos = t.start = v.at;
        t.velocity = glm::vec3(8, 0, 0);
        t.created = 100.0f;
        locked_array_add(tracers, t);
        gl.begin_2d();
        hud_render_2d(nullptr, W / 800.0f, H / 600.0f);
        std::vector<uint8_t> with = gl.read();
        int changed = 0;
        for (int y = v.y - 6; y <= v.y + 6; y++) {
            for (int x = v.x - 6; x <= v.x + 6; x++) {
                const uint8_t *a = gl_pixel(without, W, x, y), *b = gl_pixel(with, W, x, y);
                changed += std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 60;
            }
        }
        EXPECT_GT(changed, 4) << "no mark at the tracer's column";
    }
    locked_array_clear(tracers);
    action_state[ACTION_VIEW_MAP] = 0;
    font_cache_clear();
}

// Batching the overlay's text must not change its picture: a busy game's
// HUD drawn one string per draw call and drawn in batches is the same to the
// last bit, with the outline on and off, over the scoreboard, the big map and
// the network graph (boxes and pictures between texts, where a missed flush
// would put text over what should cover it or under what it should cover).
TEST_F(HudGl, BatchedTextDrawsTheSamePictureAsDirectText) {
    game_clock = [] { return 100.0f; };
    struct Case {
        const char* name;
        bool scoreboard, big_map, netstats;
        int outline;
    } cases[] = {
        {"scoreboard, outline", true, false, false, 1},
        {"scoreboard, no outline", true, false, false, 0},
        {"minimap and chat, outline", false, false, false, 1},
        {"big map, network graph, outline", false, true, true, 1},
        // The big map's picture goes over the scoreboard's names.
        {"scoreboard under the big map", true, true, false, 1},
    };
    // A map on the maps, a little translucent, so that the picture depends on
    // what is drawn before and after it.
    auto paint_map = [](uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        std::vector<uint8_t> ground(512 * 512 * 4);
        for (size_t i = 0; i < ground.size(); i += 4) {
            ground[i] = r;
            ground[i + 1] = g;
            ground[i + 2] = b;
            ground[i + 3] = a;
        }
        glBindTexture(GL_TEXTURE_2D, minimap_texture.name);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 512, 512, GL_RGBA, GL_UNSIGNED_BYTE, ground.data());
        glBindTexture(GL_TEXTURE_2D, 0);
    };
    paint_map(90, 120, 60, 200);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hud_fixture_full_game(100.0f, c.scoreboard);
        action_state[ACTION_VIEW_MAP] = c.big_map ? 1 : 0;
        action_state[ACTION_NETWORK_STATS] = c.netstats ? 1 : 0;
        settings.hud_outline = c.outline;
        std::vector<uint8_t> picture[2];
        uint64_t draws[2];
        for (int batched = 0; batched < 2; batched++) {
            text_batching = batched != 0;
            gl.begin_2d();
            hud_render_2d(nullptr, W / 800.0f, H / 600.0f); // bakes the fonts in the first round
            gl.begin_2d();
            uint64_t before = gfx_draw_stats.draw_calls;
            hud_render_2d(nullptr, W / 800.0f, H / 600.0f);
            draws[batched] = gfx_draw_stats.draw_calls - before;
            picture[batched] = gl.read();
        }
        text_batching = true;
        int differing = 0, first_x = -1, first_y = -1, lit = 0;
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                const uint8_t *a = gl_pixel(picture[0], W, x, y), *b = gl_pixel(picture[1], W, x, y);
                lit += a[0] + a[1] + a[2] > 0;
                if (memcmp(a, b, 3) != 0) {
                    if (differing++ == 0) {
                        first_x = x;
                        first_y = y;
                    }
                }
            }
        }
        EXPECT_GT(lit, 5000) << "the HUD drew next to nothing";
        EXPECT_EQ(differing, 0) << "first at " << first_x << "," << first_y;
        EXPECT_LT(draws[1], draws[0]) << "the text was not batched";
    }
    paint_map(0, 0, 0, 0);
    action_state[ACTION_VIEW_MAP] = 0;
    action_state[ACTION_NETWORK_STATS] = 0;
    settings.hud_outline = 1;
    font_cache_clear();
}

// Saved for a person to look at (a PPM, rows top first).
void save_picture(const std::vector<uint8_t>& pixels, const std::string& name) {
    std::string dir = std::string(QB_BINARY_DIR) + "/screenshots";
    mkdir(dir.c_str(), 0755);
    FILE* f = fopen((dir + "/" + name).c_str(), "wb");
    if (!f) {
        return;
    }
    fprintf(f, "P6\n%d %d\n255\n", W, H);
    for (int y = H - 1; y >= 0; y--) {
        for (int x = 0; x < W; x++) {
            fwrite(gl_pixel(pixels, W, x, y), 1, 3, f);
        }
    }
    fclose(f);
}

// Snow and sky under the HUD: a light gradient with a few darker bars, so
// that the text's dark edge shows wherever it lands.
void draw_sky() {
    gl_draw_gradient_bars(W, H,
                          {{{235, 240, 250}, {150, 200, 250}, {250, 220, 150}, {200, 250, 210}},
                           {90, 110, 70},
                           5,
                           20.0f,
                           120.0f,
                           9.0f});
}

// A busy game's HUD over the sky, its text outlined from the atlases' edge
// cells and as four dark copies: the same picture up to the frame buffer's
// rounding (at most 2 per channel, measured on llvmpipe), scoreboard and
// big map alike, with one edge quad per glyph in place of four.
TEST_F(HudGl, OutlineInOnePassGivesTheFourCopiesPicture) {
    constexpr int ROUNDING = 2;
    game_clock = [] { return 100.0f; };
    for (bool scoreboard : {true, false}) {
        SCOPED_TRACE(scoreboard ? "scoreboard" : "minimap and chat");
        hud_fixture_full_game(100.0f, scoreboard);
        settings.hud_outline = 1;
        std::vector<uint8_t> picture[3]; // one pass, four copies, no outline
        uint64_t vertices[3];
        for (int way = 0; way < 3; way++) {
            text_edge_cells = way == 0;
            settings.hud_outline = way < 2 ? 1 : 0;
            gl.begin_2d();
            draw_sky();
            hud_render_2d(nullptr, W / 800.0f, H / 600.0f); // bakes the fonts in the first round
            gl.begin_2d();
            draw_sky();
            uint64_t before = gfx_draw_stats.vertices;
            hud_render_2d(nullptr, W / 800.0f, H / 600.0f);
            vertices[way] = gfx_draw_stats.vertices - before;
            picture[way] = gl.read();
        }
        text_edge_cells = true;
        settings.hud_outline = 1;
        save_picture(picture[0],
                     std::string("hud_outline_one_pass_") + (scoreboard ? "scores" : "map") + ".ppm");
        save_picture(picture[1],
                     std::string("hud_outline_copies_") + (scoreboard ? "scores" : "map") + ".ppm");
        int worst = 0, wx = -1, wy = -1, outlined = 0;
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                const uint8_t *one = gl_pixel(picture[0], W, x, y), *four = gl_pixel(picture[1], W, x, y),
                              *none = gl_pixel(picture[2], W, x, y);
                outlined += std::abs(four[0] - none[0]) + std::abs(four[1] - none[1]) > 60;
                for (int k = 0; k < 3; k++) {
                    if (std::abs(one[k] - four[k]) > worst) {
                        worst = std::abs(one[k] - four[k]);
                        wx = x;
                        wy = y;
                    }
                }
            }
        }
        EXPECT_GT(outlined, 2000) << "the outline hardly shows over the sky";
        EXPECT_LE(worst, ROUNDING) << "at " << wx << "," << wy;
        // Text is most of the HUD's vertices: with the outline it was five
        // quads a glyph, now two.
        EXPECT_LT(vertices[0] - vertices[2], (vertices[1] - vertices[2]) / 3);
    }
    font_cache_clear();
}

} // namespace
