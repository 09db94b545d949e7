// The HUD in a real context: a full game's overlay bakes its fonts in the
// first frame and never again at the same window size, and draws the player's
// numbers where they belong.
#include "gfx/font.h"
#include "gfx/texture.h"
#include "gl_fixture.h"
#include "hud_fixture.h"
#include "ui/hud.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

constexpr int W = 800, H = 600;

TEST(HudGl, FullGameBakesFontsInTheFirstFrameOnly) {
    ASSERT_EQ(chdir(QB_RUN_DIR), 0);
    GlWindow gl;
    ASSERT_TRUE(gl.open(W, H));
    font_init();
    texture_init();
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
    gl.close();
}

} // namespace
