// HUD icons, gun sights, map marks, the splash and the menu pictures.
// Marks that the game tints (map marks, menu icons) are drawn in white and
// greys so that the tint decides their colour.
#include "pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <thread>

namespace {

// Paints every picture from simple shapes, each draw function creating its own Canvas and
// returning it finished. Shapes go down back to front, so an outline precedes its fill and
// highlights come last. The brightness noise is a pure hash of coordinates and a seed, so a
// picture comes out the same whatever the thread timing. pictures_build ties it together: a table
// pairs each path with a draw function, one thread runs each entry, and the results come back in
// table order.
constexpr Rgba CLEAR = rgba(0, 0, 0, 0);
constexpr Rgba OUTLINE = rgba(20, 20, 24, 230);

// Unsigned arithmetic wraps on overflow, so large products and negative coordinates are well
// defined. There is no stored state, which lets several drawing threads call it at once.
uint32_t hash2(int x, int y, uint32_t seed) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// Keeps the low 16 bits and divides by their maximum, so both 0 and 1 can occur.
float noise01(int x, int y, uint32_t seed) {
    return (hash2(x, y, seed) & 0xFFFF) / 65535.0f;
}

// Rounds and clamps as int before narrowing to a byte, so a factor above 1 saturates instead of
// wrapping: 200 at 1.5 gives 300, stored as 255. Alpha passes through unscaled.
Rgba shade(Rgba c, float f) {
    auto ch = [&](uint8_t v) { return uint8_t(std::clamp(int(v * f + 0.5f), 0, 255)); };
    return Rgba{ch(c.r), ch(c.g), ch(c.b), c.a};
}

Canvas splash() {
    const int w = 1024, h = 768;
    Canvas c = canvas_create(w, h);
    canvas_gradient(c, 0, 0, w, h, rgba(40, 70, 120), rgba(200, 160, 110));
    // Blocky hills in three layers, the nearest darkest, with a quarry pit cut into the front.
    struct Layer {
        int base, amp, step;
        Rgba top, side;
        uint32_t seed;
    } layers[] = {{430, 90, 32, rgba(110, 120, 130), rgba(90, 96, 110), 3},
                  {500, 80, 24, rgba(90, 130, 70), rgba(110, 90, 60), 5},
                  {580, 60, 16, rgba(70, 120, 50), rgba(120, 96, 64), 9}};
    // The layers must run from far to near, because each column is filled down to the bottom edge
    // and covers what stands behind it.
    for (const Layer& L : layers) {
        for (int x0 = 0; x0 < w; x0 += L.step) {
            float t = x0 / float(w);
            // The sine part spans 0 to 1 and the noise part 0.6 to 1, so a column rises between 0
            // and amp above base. The first layer's tops therefore lie between y 340 and 430.
            float y = L.base - L.amp * (0.5f + 0.5f * std::sin(t * 7.0f + L.seed)) *
                                   (0.6f + 0.4f * noise01(x0, 0, L.seed));
            // Integer division snaps the top down to a multiple of 8, for example 437 to 432, so
            // the cap and the shaded squares below share one grid.
            int top = int(y) / 8 * 8;
            canvas_rect(c, float(x0), float(top), float(L.step), 8, L.top);
            for (int yy = top + 8; yy < h; yy += 8) {
                // One noise value per 8-pixel row of a column gives a brightness factor from 0.85
                // to 1.15.
                float n = noise01(x0 / 8, yy / 8, L.seed);
                canvas_rect(c, float(x0), float(yy), float(L.step), 8, shade(L.side, 0.85f + 0.3f * n));
            }
        }
    }
    // Terraced quarry pit with water at the bottom.
    for (int i = 0; i < 5; i++) {
        // Each terrace loses 40 pixels on both sides. The last one starts at x 460, is 104 wide
        // and ends at y 720, exactly where the water rectangle begins, so these numbers must
        // change together.
        int inset = i * 40;
        canvas_rect(c, float(300 + inset), float(600 + i * 24), float(424 - 2 * inset), 24,
                    shade(rgba(150, 140, 130), 0.9f - i * 0.1f));
    }
    canvas_rect(c, 460, 720, 104, 48, rgba(40, 90, 160));
    canvas_rect(c, 460, 720, 104, 4, rgba(120, 170, 220));
    // Title with a drop shadow and a subtitle.
    const std::string title = "QUARRYBOUND";
    int scale = 12;
    int tw = canvas_text_width(title, scale);
    // The shadow goes down first, 8 pixels right and below, so that the title covers it.
    canvas_text(c, (w - tw) / 2 + 8, 140 + 8, title, scale, rgba(0, 0, 0, 140));
    canvas_text(c, (w - tw) / 2, 140, title, scale, rgba(255, 214, 90));
    for (int y = 0; y < 7 * scale; y += scale) {
        // darker lower half of each letter row gives the letters some depth
        for (int x = (w - tw) / 2; x < (w + tw) / 2; x++) {
            for (int k = 0; k < scale; k++) {
                Rgba& p = canvas_at(c, x, 140 + y + k);
                // Finds letter pixels by their exact red and green, so this test must follow any
                // change to the title colour. The gradient's red runs only between 40 and 200 and
                // cannot match. With scale 12, recolouring starts 48 pixels below the top of the
                // text.
                if (p.r == 255 && p.g == 214 && y >= 4 * scale) {
                    p = rgba(235, 170, 60);
                }
            }
        }
    }
    const std::string sub = "DIG  BUILD  FIGHT";
    int sw = canvas_text_width(sub, 4);
    canvas_text(c, (w - sw) / 2 + 3, 260 + 3, sub, 4, rgba(0, 0, 0, 140));
    canvas_text(c, (w - sw) / 2, 260, sub, 4, rgba(255, 255, 255));
    return c;
}

Canvas health() {
    Canvas c = canvas_create(64, 64);
    // The dark bars are 3 pixels larger on every side than the red ones drawn over them, which
    // leaves an even rim around the cross.
    canvas_rect(c, 20, 4, 24, 56, OUTLINE);
    canvas_rect(c, 4, 20, 56, 24, OUTLINE);
    canvas_rect(c, 23, 7, 18, 50, rgba(220, 40, 40));
    canvas_rect(c, 7, 23, 50, 18, rgba(220, 40, 40));
    canvas_rect(c, 23, 7, 6, 50, rgba(250, 110, 100));
    canvas_rect(c, 7, 23, 50, 5, rgba(250, 110, 100));
    return c;
}

Canvas block_icon() {
    Canvas c = canvas_create(64, 64);
    // Seven corners describe a cube seen from above; the three visible faces share mid. Edges are
    // drawn after the faces to cover their seams, the inner ones slightly thinner.
    Point top{32, 6}, l{6, 19}, r{58, 19}, mid{32, 32}, bl{6, 46}, br{58, 46}, bot{32, 59};
    canvas_polygon(c, {top, r, mid, l}, rgba(235, 235, 235));
    canvas_polygon(c, {l, mid, bot, bl}, rgba(185, 185, 185));
    canvas_polygon(c, {mid, r, br, bot}, rgba(140, 140, 140));
    canvas_line(c, top.x, top.y, l.x, l.y, 2, OUTLINE);
    canvas_line(c, top.x, top.y, r.x, r.y, 2, OUTLINE);
    canvas_line(c, l.x, l.y, bl.x, bl.y, 2, OUTLINE);
    canvas_line(c, r.x, r.y, br.x, br.y, 2, OUTLINE);
    canvas_line(c, bl.x, bl.y, bot.x, bot.y, 2, OUTLINE);
    canvas_line(c, br.x, br.y, bot.x, bot.y, 2, OUTLINE);
    canvas_line(c, mid.x, mid.y, bot.x, bot.y, 1.5f, OUTLINE);
    canvas_line(c, mid.x, mid.y, l.x, l.y, 1.5f, OUTLINE);
    canvas_line(c, mid.x, mid.y, r.x, r.y, 1.5f, OUTLINE);
    return c;
}

Canvas grenade_icon() {
    Canvas c = canvas_create(64, 64);
    // canvas_fill takes two opposite corners, unlike canvas_rect, which takes a corner and a size.
    // The corners must enclose the ellipse tested by the lambda. Both ellipses share the centre
    // (32, 39), and radii 2 pixels apart leave the dark rim.
    canvas_fill(c, 10, 14, 54, 62, OUTLINE, [](float x, float y) {
        float dx = (x - 32) / 20.0f, dy = (y - 39) / 23.0f;
        return dx * dx + dy * dy <= 1.0f;
    });
    canvas_fill(c, 12, 16, 52, 60, rgba(96, 112, 64), [](float x, float y) {
        float dx = (x - 32) / 18.0f, dy = (y - 39) / 21.0f;
        return dx * dx + dy * dy <= 1.0f;
    });
    for (int i = 0; i < 4; i++) {
        canvas_rect(c, 13, float(24 + i * 9), 38, 2, rgba(60, 72, 40));
    }
    canvas_rect(c, 24, 8, 16, 10, rgba(150, 155, 165));
    canvas_rect(c, 38, 8, 6, 26, rgba(180, 185, 195)); // lever
    canvas_ring(c, 18, 12, 4, 7, rgba(210, 170, 70));  // pin ring
    canvas_circle(c, 24, 30, 4, rgba(150, 170, 110));  // highlight
    return c;
}

// Draws one upright round with its top left corner at (x, y). The top bullet pixels form the point
// and the rest of h is the case. bullet must be above zero because the point's shape divides by
// it.
void cartridge(Canvas& c, float x, float y, float w, float h, float bullet) {
    canvas_rect(c, x - 1, y - 1, w + 2, h + 2, OUTLINE);
    canvas_rect(c, x, y + bullet, w, h - bullet, rgba(210, 165, 60));
    canvas_rect(c, x, y + bullet, w * 0.3f, h - bullet, rgba(245, 210, 120));
    canvas_rect(c, x - 1, y + h - 4, w + 2, 4, rgba(170, 125, 40));
    canvas_fill(c, x, y, x + w, y + bullet, rgba(190, 110, 60), [=](float px, float py) {
        float t = (py - y) / bullet; // ogive point
        // The half width grows with the square root of the depth, giving a rounded tip. With w 16
        // and bullet 18, a depth of 4.5 gives t = 0.25 and a half width of 4. The corners beside
        // the tip keep the outline colour painted underneath.
        float half = w / 2 * std::sqrt(std::clamp(t, 0.0f, 1.0f));
        return std::fabs(px - (x + w / 2)) <= half;
    });
}

Canvas semi_ammo() {
    Canvas c = canvas_create(64, 64);
    cartridge(c, 24, 4, 16, 56, 18);
    return c;
}

Canvas smg_ammo() {
    Canvas c = canvas_create(64, 64);
    // A step of 18 between rounds 13 wide, each with a 1-pixel outline on both sides, leaves 3
    // clear pixels between neighbours.
    cartridge(c, 8, 22, 13, 36, 12);
    cartridge(c, 26, 16, 13, 36, 12);
    cartridge(c, 44, 22, 13, 36, 12);
    return c;
}

Canvas shotgun_ammo() {
    Canvas c = canvas_create(64, 64);
    canvas_rect(c, 19, 3, 26, 58, OUTLINE);
    // The 40-pixel hull and the 14-pixel base meet at y 45 and together fill the outline's inside
    // down to y 59.
    canvas_rect(c, 21, 5, 22, 40, rgba(190, 40, 30));
    canvas_rect(c, 21, 5, 6, 40, rgba(230, 90, 70));
    for (int i = 0; i < 5; i++) {
        canvas_rect(c, 21, float(9 + i * 7), 22, 1.5f, rgba(150, 30, 24));
    }
    canvas_rect(c, 21, 45, 22, 14, rgba(210, 170, 70));
    canvas_rect(c, 19, 55, 26, 4, rgba(170, 125, 40));
    return c;
}

// Iron sights over a clear picture, seen from behind the gun.
Canvas sight(int kind) {
    const int s = 512;
    Canvas c = canvas_create(s, s);
    Rgba metal = rgba(38, 40, 44), edge = rgba(90, 96, 104);
    // All three sights are built around the picture's centre, so their aiming marks sit at or
    // within a few pixels of it. Any kind other than 0 or 1 draws the shotgun.
    float cx = s / 2.0f, cy = s / 2.0f;
    if (kind == 0) {
        // Rifle: a rear aperture ring around a front post.
        canvas_ring(c, cx, cy, 70, 120, metal);
        // Repaints the innermost 6 pixels of the metal ring as a lighter rim, so it has to follow
        // the ring.
        canvas_ring(c, cx, cy, 70, 76, edge);
        canvas_rect(c, cx - 200, cy + 100, 400, 160, metal);
        canvas_rect(c, cx - 200, cy + 100, 400, 6, edge);
        canvas_rect(c, cx - 7, cy, 14, 110, rgba(30, 30, 34));
        canvas_polygon(c, {{cx - 7, cy}, {cx + 7, cy}, {cx, cy - 10}}, rgba(30, 30, 34));
        canvas_rect(c, cx - 40, cy + 40, 80, 70, rgba(30, 30, 34));
    } else if (kind == 1) {
        // SMG: a square rear notch with the front post standing in it, between two wings.
        canvas_rect(c, cx - 170, cy + 24, 340, 240, metal);
        canvas_rect(c, cx - 170, cy + 24, 340, 5, edge);
        // Cut after the body and before the post, which stands inside the notch and would be
        // erased otherwise. Writing the pixels directly sets them transparent whatever was there.
        // The notch floor at cy + 84 is also where the post ends.
        for (int y = int(cy) + 24; y < int(cy) + 84; y++) {
            for (int x = int(cx) - 34; x < int(cx) + 34; x++) {
                canvas_at(c, x, y) = CLEAR; // the notch is open
            }
        }
        // The wings reach 6 pixels below the body's upper edge, so no gap shows between them.
        canvas_rect(c, cx - 120, cy - 50, 26, 80, metal);
        canvas_rect(c, cx + 94, cy - 50, 26, 80, metal);
        canvas_rect(c, cx - 120, cy - 50, 26, 4, edge);
        canvas_rect(c, cx + 94, cy - 50, 26, 4, edge);
        canvas_rect(c, cx - 6, cy, 12, 84, rgba(28, 28, 32));
        canvas_circle(c, cx, cy + 3, 5, rgba(220, 70, 40));
    } else {
        // Shotgun: a rib running to a brass bead.
        canvas_polygon(c, {{cx - 160, s}, {cx + 160, s}, {cx + 16, cy + 8}, {cx - 16, cy + 8}}, metal);
        canvas_line(c, cx, cy + 10, cx, s, 3, edge);
        canvas_line(c, cx - 8, cy + 10, cx - 80, s, 2, edge);
        canvas_line(c, cx + 8, cy + 10, cx + 80, s, 2, edge);
        canvas_circle(c, cx, cy, 9, rgba(230, 190, 80));
        canvas_circle(c, cx - 3, cy - 3, 3, rgba(255, 240, 180));
    }
    return c;
}

Canvas plain_white() {
    return canvas_create(16, 16, rgba(255, 255, 255));
}

Canvas target() {
    Canvas c = canvas_create(16, 16);
    Rgba dark = rgba(0, 0, 0, 200), light = rgba(255, 255, 255);
    // Each arm is a dark bar 3 pixels wide with a 1-pixel light core, which keeps it visible on
    // bright and dark scenes. Everything is centred on pixel (8, 8), and a gap separates the arms
    // from the centre dot.
    canvas_rect(c, 7, 0, 3, 6, dark);
    canvas_rect(c, 7, 10, 3, 6, dark);
    canvas_rect(c, 0, 7, 6, 3, dark);
    canvas_rect(c, 10, 7, 6, 3, dark);
    canvas_rect(c, 8, 1, 1, 4, light);
    canvas_rect(c, 8, 11, 1, 4, light);
    canvas_rect(c, 1, 8, 4, 1, light);
    canvas_rect(c, 11, 8, 4, 1, light);
    canvas_rect(c, 8, 8, 1, 1, light);
    return c;
}

Canvas indicator() {
    // A red arc at the top: rotated towards where the damage came from.
    const int s = 256;
    Canvas c = canvas_create(s, s);
    float cx = s / 2.0f, cy = s / 2.0f;
    for (int layer = 0; layer < 3; layer++) {
        // Each layer is narrower, shorter and more opaque than the one before, so the arc is
        // strongest in its middle: radii go from 84..126 to 100..118 and alpha from 110 to 230.
        float r0 = 84 + layer * 8, r1 = 126 - layer * 4;
        float span = 0.5f - layer * 0.12f;
        canvas_fill(c, 0, 0, s, cy, rgba(230, 30, 20, 110 + layer * 60), [=](float x, float y) {
            float dx = x - cx, dy = y - cy;
            float d = std::sqrt(dx * dx + dy * dy);
            // With the arguments in this order the angle is 0 straight up and grows clockwise, so
            // the test on its absolute value is symmetric about the top. The widest span is 0.5
            // radians, hence filling only the upper half is enough.
            float a = std::atan2(dx, -dy);
            return d >= r0 && d <= r1 && std::fabs(a) <= span;
        });
    }
    return c;
}

Canvas player_mark() {
    Canvas c = canvas_create(32, 32);
    // The tail point at y 23 lies above the two rear corners, so the shape is concave and needs a
    // polygon fill that handles that.
    canvas_polygon(c, {{16, 1}, {29, 30}, {16, 23}, {3, 30}}, OUTLINE);
    canvas_polygon(c, {{16, 5}, {26, 27}, {16, 21}, {6, 27}}, rgba(255, 255, 255));
    return c;
}

Canvas medical_mark() {
    Canvas c = canvas_create(32, 32);
    canvas_circle(c, 16, 16, 15, rgba(255, 255, 255));
    canvas_ring(c, 16, 16, 13.5f, 15, OUTLINE);
    canvas_rect(c, 12, 6, 8, 20, rgba(220, 30, 30));
    canvas_rect(c, 6, 12, 20, 8, rgba(220, 30, 30));
    return c;
}

Canvas intel_mark() {
    Canvas c = canvas_create(32, 32);
    canvas_rect(c, 2, 9, 28, 20, OUTLINE);
    canvas_rect(c, 4, 11, 24, 16, rgba(255, 255, 255));
    canvas_rect(c, 4, 18, 24, 2, rgba(150, 150, 150));
    canvas_rect(c, 11, 4, 10, 6, OUTLINE);
    canvas_rect(c, 13, 6, 6, 3, CLEAR);
    // Opens the handle by storing transparent pixels directly, so the result does not depend on
    // how canvas_rect treats a colour with zero alpha.
    for (int y = 6; y < 9; y++) {
        for (int x = 13; x < 19; x++) {
            canvas_at(c, x, y) = CLEAR;
        }
    }
    canvas_rect(c, 14, 16, 4, 5, rgba(200, 200, 200));
    return c;
}

Canvas command_mark() {
    Canvas c = canvas_create(32, 32);
    canvas_rect(c, 6, 2, 4, 28, OUTLINE);
    canvas_rect(c, 7, 3, 2, 26, rgba(230, 230, 230));
    // The flag starts at x 9, inside the pole's right edge, so the two join without a seam.
    canvas_polygon(c, {{9, 3}, {30, 9}, {9, 16}}, OUTLINE);
    canvas_polygon(c, {{9, 5}, {26, 9}, {9, 14}}, rgba(255, 255, 255));
    canvas_rect(c, 2, 27, 12, 4, OUTLINE);
    return c;
}

Canvas tracer_mark() {
    Canvas c = canvas_create(32, 32);
    // Circles shrink from radius 15 to 1, each painted over the larger ones. Alpha rises from 11
    // at the rim through 38 at radius 8 to 86 at radius 1, before the bright core is added.
    for (int r = 15; r > 0; r--) {
        int a = int(255 * std::pow(1.0f - r / 16.0f, 1.6f));
        canvas_circle(c, 16, 16, float(r), rgba(255, 230, 150, std::min(255, a / 3 + 10)));
    }
    canvas_circle(c, 16, 16, 4, rgba(255, 255, 230));
    return c;
}

Canvas wait_icon() {
    // Eight dots fading around a circle: the classic "busy" sign.
    Canvas c = canvas_create(64, 64);
    for (int i = 0; i < 8; i++) {
        float a = float(M_PI) * 2 * i / 8;
        // Multiplying before dividing keeps the integer steps even: 60 for the first dot, 87 for
        // the second and exactly 255 for the last. The dots start at the top and run clockwise.
        int alpha = 60 + i * 195 / 7;
        canvas_circle(c, 32 + 22 * std::sin(a), 32 - 22 * std::cos(a), 6, rgba(255, 255, 255, alpha));
    }
    return c;
}

Canvas join_icon() {
    Canvas c = canvas_create(64, 64);
    canvas_polygon(c, {{14, 6}, {58, 32}, {14, 58}}, rgba(255, 255, 255));
    canvas_polygon(c, {{20, 16}, {46, 32}, {20, 48}}, rgba(200, 255, 200));
    return c;
}

Canvas reload_icon() {
    // A circular arrow.
    Canvas c = canvas_create(64, 64);
    canvas_fill(c, 0, 0, 64, 64, rgba(255, 255, 255), [](float x, float y) {
        float dx = x - 32, dy = y - 32;
        float d = std::sqrt(dx * dx + dy * dy);
        float a = std::atan2(dy, dx);
        // With y pointing down, angles from -pi to -2.3 are the upper left, so this leaves a gap
        // of about 48 degrees there for the arrowhead.
        return d >= 16 && d <= 25 && a > -2.3f;
    });
    canvas_polygon(c, {{6, 14}, {30, 14}, {16, 30}}, rgba(255, 255, 255));
    return c;
}

Canvas background() {
    // Tileable stone wall: 32-pixel blocks, offset every other row, with
    // per-block tone and a lit top-left bevel. Every lookup wraps at 512.
    const int s = 512, b = 32;
    Canvas c = canvas_create(s, s);
    for (int y = 0; y < s; y++) {
        for (int x = 0; x < s; x++) {
            int row = y / b;
            // Odd rows shift by half a block. The wrap gives a block cut by the edge one column
            // number: in row 1, x 496..511 and x 0..15 both fall in column 0 and share a tone.
            // This needs s to be a multiple of b, with an even number of rows.
            int xo = (x + (row % 2) * (b / 2)) % s;
            int col = xo / b;
            int lx = xo % b, ly = y % b;
            float tone = 0.75f + 0.35f * noise01(col, row, 17);
            float grain = 0.92f + 0.16f * noise01(x, y, 23);
            float f = tone * grain;
            // The order decides the corners: mortar beats the lit edge, and the lit edge beats the
            // dark one.
            if (lx == 0 || ly == 0) {
                f *= 0.45f; // mortar
            } else if (lx == 1 || ly == 1) {
                f *= 1.25f; // lit edge
            } else if (lx == b - 1 || ly == b - 1) {
                f *= 0.7f;
            }
            Rgba base = ((col + row) % 3 == 0) ? rgba(92, 84, 72) : rgba(80, 80, 84);
            canvas_at(c, x, y) = shade(base, f);
        }
    }
    return c;
}

Canvas input_box() {
    Canvas c = canvas_create(128, 32, rgba(20, 22, 26, 230));
    // Dark strips at the top and left against light ones at the bottom and right make the box look
    // sunken.
    canvas_rect(c, 0, 0, 128, 2, rgba(10, 10, 12));
    canvas_rect(c, 0, 0, 2, 32, rgba(10, 10, 12));
    canvas_rect(c, 0, 30, 128, 2, rgba(120, 124, 132));
    canvas_rect(c, 126, 0, 2, 32, rgba(120, 124, 132));
    return c;
}

Canvas box(bool checked) {
    Canvas c = canvas_create(32, 32);
    canvas_rect(c, 2, 2, 28, 28, rgba(255, 255, 255));
    canvas_rect(c, 5, 5, 22, 22, rgba(40, 40, 40, 200));
    if (checked) {
        // Both strokes of the tick meet at (14, 23).
        canvas_line(c, 8, 16, 14, 23, 4, rgba(255, 255, 255));
        canvas_line(c, 14, 23, 25, 8, 4, rgba(255, 255, 255));
    }
    return c;
}

Canvas arrow(bool expanded) {
    Canvas c = canvas_create(32, 32);
    if (expanded) {
        canvas_polygon(c, {{6, 10}, {26, 10}, {16, 24}}, rgba(255, 255, 255));
    } else {
        canvas_polygon(c, {{10, 6}, {24, 16}, {10, 26}}, rgba(255, 255, 255));
    }
    return c;
}

Canvas alert() {
    Canvas c = canvas_create(64, 64);
    canvas_polygon(c, {{32, 2}, {62, 58}, {2, 58}}, OUTLINE);
    canvas_polygon(c, {{32, 8}, {57, 55}, {7, 55}}, rgba(255, 200, 40));
    canvas_rect(c, 29, 20, 6, 22, rgba(20, 20, 20));
    canvas_rect(c, 29, 46, 6, 6, rgba(20, 20, 20));
    return c;
}

} // namespace

std::vector<Picture> pictures_build() {
    struct Maker {
        // Non-capturing lambdas convert to this plain function pointer, and they also fix the
        // arguments of sight, box and arrow.
        const char* path;
        Canvas (*draw)();
    };
    // In the order the game loads them.
    static const Maker makers[] = {
        {"png/splash.png", [] { return splash(); }},
        {"png/health.png", [] { return health(); }},
        {"png/block.png", [] { return block_icon(); }},
        {"png/grenade.png", [] { return grenade_icon(); }},
        {"png/semiammo.png", [] { return semi_ammo(); }},
        {"png/smgammo.png", [] { return smg_ammo(); }},
        {"png/shotgunammo.png", [] { return shotgun_ammo(); }},
        {"png/semi.png", [] { return sight(0); }},
        {"png/smg.png", [] { return sight(1); }},
        {"png/shotgun.png", [] { return sight(2); }},
        {"png/white.png", [] { return plain_white(); }},
        {"png/target.png", [] { return target(); }},
        {"png/indicator.png", [] { return indicator(); }},
        {"png/player.png", [] { return player_mark(); }},
        {"png/medical.png", [] { return medical_mark(); }},
        {"png/intel.png", [] { return intel_mark(); }},
        {"png/command.png", [] { return command_mark(); }},
        {"png/tracer.png", [] { return tracer_mark(); }},
        {"png/ui/wait.png", [] { return wait_icon(); }},
        {"png/ui/join.png", [] { return join_icon(); }},
        {"png/ui/reload.png", [] { return reload_icon(); }},
        {"png/ui/bg.png", [] { return background(); }},
        {"png/ui/input.png", [] { return input_box(); }},
        {"png/ui/box_empty.png", [] { return box(false); }},
        {"png/ui/box_check.png", [] { return box(true); }},
        {"png/ui/collapsed.png", [] { return arrow(false); }},
        {"png/ui/expanded.png", [] { return arrow(true); }},
        {"png/ui/flags.png", [] { return flags_build(); }},
        {"png/ui/alert.png", [] { return alert(); }},
    };
    // Sized before any thread starts and not resized afterwards, so every slot stays in place.
    // Each worker writes only its own slot, so no lock is needed.
    std::vector<Picture> p(std::size(makers));
    std::vector<std::thread> workers;
    for (size_t i = 0; i < p.size(); i++) {
        // i is captured by value because the loop goes on changing it, while p must be a reference
        // for the result to arrive. An exception escaping a draw function would end the program.
        workers.emplace_back([&p, i] { p[i] = Picture{makers[i].path, makers[i].draw()}; });
    }
    // Every thread has to be joined before p is returned: the workers write into it, and
    // destroying a joinable std::thread terminates the program.
    for (std::thread& t : workers) {
        t.join();
    }
    return p;
}
