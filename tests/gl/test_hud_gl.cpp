// The HUD in a real context: a full game's overlay bakes its fonts in the
// first frame and never again at the same window size, and draws the player's
// numbers where they belong.
#include "game/effects.h"
#include "gfx/font.h"
#include "gfx/texture.h"
#include "gl_fixture.h"
#include "hud_fixture.h"
#include "ui/hud.h"

#include <gtest/gtest.h>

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

} // namespace
