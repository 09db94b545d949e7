// The HUD in a real context: a full game's overlay bakes its fonts in the
// first frame and never again at the same window size, and draws the player's
// numbers where they belong.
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

#include <cstring>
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

} // namespace
