// Drawing primitives for the generated pictures and the contact sheet.
#include "canvas.h"

#include <lodepng.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// Pictures are built here on a row-major pixel vector that holds straight, not premultiplied,
// alpha. A shape supplies a bounding box and an inside test; canvas_fill samples that test and
// hands the coverage to canvas_blend, which clips and composites. Polygons, and stars through
// them, take the same path, while gradients, text and blits call canvas_blend pixel by pixel.
// Downscaling and PNG output read the pixels directly, so they depend on px holding exactly w * h
// entries.
Canvas canvas_create(int w, int h, Rgba fill) {
    Canvas c;
    c.w = w;
    c.h = h;
    c.px.assign(size_t(w) * size_t(h), fill);
    return c;
}

// The coordinates are not checked: x equal to w lands on the first pixel of the next row. Callers
// clip first, as canvas_blend does. The reference lasts only until px is reallocated.
Rgba& canvas_at(Canvas& c, int x, int y) {
    return c.px[size_t(y) * size_t(c.w) + size_t(x)];
}

// Needs at least one pixel, since a width of 0 would give std::clamp an upper bound of -1 below
// its lower bound of 0.
Rgba canvas_get(const Canvas& c, int x, int y) {
    x = std::clamp(x, 0, c.w - 1);
    y = std::clamp(y, 0, c.h - 1);
    return c.px[size_t(y) * size_t(c.w) + size_t(x)];
}

// Clipping happens here, which is why text, gradients and blits may run over the edges without
// tests of their own.
void canvas_blend(Canvas& c, int x, int y, Rgba col, float coverage) {
    if (x < 0 || y < 0 || x >= c.w || y >= c.h || coverage <= 0.0f) {
        return;
    }
    Rgba& d = canvas_at(c, x, y);
    // Coverage scales the source alpha, so an edge pixel half covered by an opaque colour acts
    // like a colour with alpha 0.5.
    float sa = col.a / 255.0f * std::min(coverage, 1.0f);
    float da = d.a / 255.0f;
    float oa = sa + da * (1.0f - sa);
    // Both source and destination are fully transparent here, and the division by oa below would
    // be by zero.
    if (oa <= 0.0f) {
        d = rgba(0, 0, 0, 0);
        return;
    }
    // Each colour is weighted by its own alpha and divided by the resulting alpha to get back to
    // straight colour. White at coverage 0.5 over opaque black gives 127.5, rounded to 128; over a
    // transparent pixel it stays 255 and only the alpha becomes 128.
    auto mix = [&](uint8_t s, uint8_t dst) {
        float v = (s * sa + dst * da * (1.0f - sa)) / oa;
        return uint8_t(std::clamp(int(v + 0.5f), 0, 255));
    };
    d = Rgba{mix(col.r, d.r), mix(col.g, d.g), mix(col.b, d.b),
             uint8_t(std::clamp(int(oa * 255 + 0.5f), 0, 255))};
}

// The box must enclose the whole shape, because samples outside it are never tested. Callers pass
// it in canvas units and the shape may lie partly or wholly off the canvas.
void canvas_fill(Canvas& c, float x0, float y0, float x1, float y1, Rgba col,
                 const std::function<bool(float, float)>& inside) {
    // Pixel x spans x to x + 1, so the low side is floored. The high side is rounded up and
    // included, which can add a column without hits: for 2 to 5, column 5 is sampled from 5.125 on
    // and drops out.
    int ix0 = std::max(0, int(std::floor(x0)));
    int iy0 = std::max(0, int(std::floor(y0)));
    int ix1 = std::min(c.w - 1, int(std::ceil(x1)));
    int iy1 = std::min(c.h - 1, int(std::ceil(y1)));
    for (int y = iy0; y <= iy1; y++) {
        for (int x = ix0; x <= ix1; x++) {
            int hits = 0;
            for (int sy = 0; sy < 4; sy++) {
                for (int sx = 0; sx < 4; sx++) {
                    // Samples sit at 0.125, 0.375, 0.625 and 0.875 within the pixel, evenly spread
                    // and never on its border.
                    if (inside(x + (sx + 0.5f) / 4.0f, y + (sy + 0.5f) / 4.0f)) {
                        hits++;
                    }
                }
            }
            // The 16 samples give coverage in steps of 1/16, and the pixel is blended once with
            // the total. Blending per sample would compound the alpha instead of adding it up.
            if (hits) {
                canvas_blend(c, x, y, col, hits / 16.0f);
            }
        }
    }
}

// The far edges are excluded, so rectangles that share an edge never claim the same sample. With x
// 1.5 and w 1, columns 1 and 2 each get two of their four sample columns, hence coverage 0.5 at
// full height.
void canvas_rect(Canvas& c, float x, float y, float w, float h, Rgba col) {
    canvas_fill(c, x, y, x + w, y + h, col,
                [=](float px, float py) { return px >= x && px < x + w && py >= y && py < y + h; });
}

void canvas_circle(Canvas& c, float cx, float cy, float r, Rgba col) {
    canvas_fill(c, cx - r, cy - r, cx + r, cy + r, col,
                [=](float px, float py) { return (px - cx) * (px - cx) + (py - cy) * (py - cy) <= r * r; });
}

// Squared distances are compared with squared radii, which saves a root per sample. Both edges
// belong to the ring, and an r_in of 0 gives a full disc.
void canvas_ring(Canvas& c, float cx, float cy, float r_in, float r_out, Rgba col) {
    canvas_fill(c, cx - r_out, cy - r_out, cx + r_out, cy + r_out, col, [=](float px, float py) {
        float d = (px - cx) * (px - cx) + (py - cy) * (py - cy);
        return d <= r_out * r_out && d >= r_in * r_in;
    });
}

// A sample is inside when its distance to the nearest point of the segment is at most half the
// width, which makes the ends round. The box is widened by the same half width to hold those caps.
void canvas_line(Canvas& c, float x0, float y0, float x1, float y1, float width, Rgba col) {
    float hw = width / 2.0f;
    float dx = x1 - x0, dy = y1 - y0;
    // The floor keeps the division defined when both ends coincide; t is then 0 and the line
    // becomes a dot of diameter width.
    float len2 = std::max(dx * dx + dy * dy, 1e-6f);
    canvas_fill(c, std::min(x0, x1) - hw, std::min(y0, y1) - hw, std::max(x0, x1) + hw, std::max(y0, y1) + hw,
                col, [=](float px, float py) {
                    // Clamping t keeps the nearest point on the segment. From (0,0) to (10,0), a
                    // sample at (12,0) gives 1.2, clamped to 1, so it is measured from the end
                    // point at distance 2.
                    float t = std::clamp(((px - x0) * dx + (py - y0) * dy) / len2, 0.0f, 1.0f);
                    float qx = x0 + t * dx - px, qy = y0 + t * dy - py;
                    return qx * qx + qy * qy <= hw * hw;
                });
}

// Even-odd rule: a ray towards +x flips the state at each edge it crosses. Winding direction does
// not matter, and areas that an outline covers twice come out empty.
static bool point_in_polygon(const std::vector<Point>& pts, float x, float y) {
    bool in = false;
    // j trails i by one and starts at the last point, which closes the outline without repeating
    // the first point.
    for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
        // The two strict comparisons count a vertex shared by two edges consistently and skip
        // horizontal edges, so the division after them never has a zero divisor.
        if ((pts[i].y > y) != (pts[j].y > y) &&
            x < (pts[j].x - pts[i].x) * (y - pts[i].y) / (pts[j].y - pts[i].y) + pts[i].x) {
            in = !in;
        }
    }
    return in;
}

// Fewer than three points enclose no area. The early return also protects the read of pts[0] when
// the list is empty.
void canvas_polygon(Canvas& c, const std::vector<Point>& pts, Rgba col) {
    if (pts.size() < 3) {
        return;
    }
    float x0 = pts[0].x, x1 = pts[0].x, y0 = pts[0].y, y1 = pts[0].y;
    for (const Point& p : pts) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    canvas_fill(c, x0, y0, x1, y1, col, [&](float px, float py) { return point_in_polygon(pts, px, py); });
}

// Tips and notches alternate, giving two vertices per point. Since y grows downwards, the quarter
// turn subtracted from the angle puts the first tip straight up when rot is 0; with 5 points the
// vertices follow 36 degrees apart.
void canvas_star(Canvas& c, float cx, float cy, float r_out, float r_in, int points, float rot, Rgba col) {
    std::vector<Point> pts;
    for (int i = 0; i < points * 2; i++) {
        float a = rot + float(M_PI) * i / points - float(M_PI) / 2.0f;
        float r = (i % 2) ? r_in : r_out;
        pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    canvas_polygon(c, pts, col);
}

void canvas_gradient(Canvas& c, int x, int y, int w, int h, Rgba top, Rgba bottom) {
    for (int j = 0; j < h; j++) {
        // Dividing by h - 1 lets the last row reach the bottom colour exactly; for h 3, a channel
        // going from 0 to 200 gives 0, 100, 200. A single row takes the top colour and avoids a
        // division by zero.
        float t = h > 1 ? float(j) / float(h - 1) : 0.0f;
        Rgba col{uint8_t(top.r + (bottom.r - top.r) * t), uint8_t(top.g + (bottom.g - top.g) * t),
                 uint8_t(top.b + (bottom.b - top.b) * t), uint8_t(top.a + (bottom.a - top.a) * t)};
        for (int i = 0; i < w; i++) {
            canvas_blend(c, x + i, y + j, col);
        }
    }
}

namespace {

// Each row string has five characters, and only '#' is drawn.
struct Glyph {
    char ch;
    const char* rows[7];
};

// Drawn for this project: a plain 5 x 7 block alphabet.
constexpr Glyph glyphs[] = {
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'J', {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
    {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"####.", "....#", "....#", ".###.", "....#", "....#", "####."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {".###.", "#....", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "....#", ".###."}},
    {'.', {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."}},
    {',', {".....", ".....", ".....", ".....", ".##..", "..#..", ".#..."}},
    {'-', {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
    {'_', {".....", ".....", ".....", ".....", ".....", ".....", "#####"}},
    {'/', {"....#", "....#", "...#.", "..#..", ".#...", "#....", "#...."}},
    {':', {".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."}},
    {'!', {"..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."}},
    {'?', {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."}},
    {'(', {"...#.", "..#..", ".#...", ".#...", ".#...", "..#..", "...#."}},
    {')', {".#...", "..#..", "...#.", "...#.", "...#.", "..#..", ".#..."}},
    {'\'', {"..#..", "..#..", ".#...", ".....", ".....", ".....", "....."}},
};

// Lower case is folded to upper case before the search. The result points into the static table,
// so it stays valid; null means the font has no such character.
const Glyph* glyph_find(char ch) {
    if (ch >= 'a' && ch <= 'z') {
        ch = char(ch - 'a' + 'A');
    }
    for (const Glyph& g : glyphs) {
        if (g.ch == ch) {
            return &g;
        }
    }
    return nullptr;
}

} // namespace

// A cell is 5 columns plus 1 of spacing, and the spacing after the last character is left out: two
// characters at scale 2 give 24 - 2 = 22.
int canvas_text_width(const std::string& text, int scale) {
    return text.empty() ? 0 : int(text.size()) * 6 * scale - scale;
}

int canvas_text(Canvas& c, int x, int y, const std::string& text, int scale, Rgba col) {
    int pen = x;
    for (char ch : text) {
        const Glyph* g = glyph_find(ch);
        if (g) {
            for (int row = 0; row < 7; row++) {
                for (int colm = 0; colm < 5; colm++) {
                    if (g->rows[row][colm] == '#') {
                        for (int sy = 0; sy < scale; sy++) {
                            for (int sx = 0; sx < scale; sx++) {
                                canvas_blend(c, pen + colm * scale + sx, y + row * scale + sy, col);
                            }
                        }
                    }
                }
            }
        }
        // Characters without a glyph, spaces included, still advance the pen. The returned advance
        // keeps the trailing gap, so it is one scale larger than canvas_text_width for the same
        // non-empty text.
        pen += 6 * scale;
    }
    return pen - x;
}

void canvas_blit(Canvas& dst, const Canvas& src, int x, int y, int w, int h) {
    for (int j = 0; j < h; j++) {
        for (int i = 0; i < w; i++) {
            // Integer scaling keeps sx below src.w because i is below w. Doubling a width of 4
            // reads columns 0, 0, 1, 1, 2, 2, 3, 3; halving it reads 0 and 2.
            int sx = i * src.w / w, sy = j * src.h / h;
            canvas_blend(dst, x + i, y + j, src.px[size_t(sy) * size_t(src.w) + size_t(sx)]);
        }
    }
}

Canvas canvas_downscale(const Canvas& src, int factor) {
    // Factor must be at least 1. Source columns and rows that do not fill a whole block are
    // dropped: width 10 with factor 4 gives 2 and ignores the last two columns.
    Canvas out = canvas_create(src.w / factor, src.h / factor);
    for (int y = 0; y < out.h; y++) {
        for (int x = 0; x < out.w; x++) {
            // Premultiplied averaging keeps transparent pixels from darkening edges.
            float r = 0, g = 0, b = 0, a = 0;
            for (int j = 0; j < factor; j++) {
                for (int i = 0; i < factor; i++) {
                    Rgba p = src.px[size_t(y * factor + j) * size_t(src.w) + size_t(x * factor + i)];
                    float pa = p.a / 255.0f;
                    r += p.r * pa;
                    g += p.g * pa;
                    b += p.b * pa;
                    a += pa;
                }
            }
            Rgba& o = canvas_at(out, x, y);
            // Colour is divided by the summed alpha, but alpha by the full block size. One opaque
            // red pixel among three transparent ones at factor 2 stays pure red with alpha 64.
            if (a > 0) {
                o = Rgba{uint8_t(std::min(255.0f, r / a + 0.5f)), uint8_t(std::min(255.0f, g / a + 0.5f)),
                         uint8_t(std::min(255.0f, b / a + 0.5f)),
                         uint8_t(std::min(255.0f, a / float(factor * factor) * 255.0f + 0.5f))};
            } else {
                o = rgba(0, 0, 0, 0);
            }
        }
    }
    return out;
}

bool canvas_write_png(const Canvas& c, const std::string& path) {
    // Plain 8-bit RGBA with a quicker match search: the files stay small and
    // the large contact sheet encodes in a fraction of the default time.
    LodePNGState state;
    // Sets the defaults, so it has to come before the settings below.
    lodepng_state_init(&state);
    // info_raw describes the pixels handed in and info_png those stored in the file. With
    // auto_convert off the encoder keeps RGBA instead of choosing a smaller colour type.
    state.info_raw.colortype = LCT_RGBA;
    state.info_raw.bitdepth = 8;
    state.info_png.color.colortype = LCT_RGBA;
    state.info_png.color.bitdepth = 8;
    state.encoder.auto_convert = 0;
    state.encoder.zlibsettings.nicematch = 32;
    state.encoder.zlibsettings.lazymatching = 0;
    unsigned char* png = nullptr;
    size_t size = 0;
    // The cast works because Rgba is four bytes in r, g, b, a order, the layout LCT_RGBA expects
    // at 8 bits.
    const unsigned char* data = reinterpret_cast<const unsigned char*>(c.px.data());
    unsigned err = lodepng_encode(&png, &size, data, unsigned(c.w), unsigned(c.h), &state);
    if (!err) {
        err = lodepng_save_file(png, size, path.c_str());
    }
    // Runs on success and failure alike; png starts as null, and freeing null does nothing.
    // Encoding and saving share err, so both failures reach the one message below.
    free(png);
    lodepng_state_cleanup(&state);
    if (err) {
        std::fprintf(stderr, "assets: cannot write %s: %s\n", path.c_str(), lodepng_error_text(err));
        return false;
    }
    return true;
}
