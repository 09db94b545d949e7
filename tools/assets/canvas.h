// RGBA drawing surface for the generated pictures: anti-aliased shape fills
// (each pixel is sampled 4 x 4 times against the shape), a small block font,
// blitting with scaling, and PNG output through LodePNG.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct Rgba {
    uint8_t r, g, b, a;
};

constexpr Rgba rgba(int r, int g, int b, int a = 255) {
    return Rgba{uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(a)};
}

struct Canvas {
    int w = 0, h = 0;
    std::vector<Rgba> px; // row-major, row 0 at the top
};

struct Point {
    float x, y;
};

Canvas canvas_create(int w, int h, Rgba fill = rgba(0, 0, 0, 0));
Rgba& canvas_at(Canvas& c, int x, int y);
Rgba canvas_get(const Canvas& c, int x, int y); // clamped to the edges

// Source-over blending of colour c with extra coverage 0..1.
void canvas_blend(Canvas& c, int x, int y, Rgba col, float coverage = 1.0f);

// Fills every pixel whose samples fall inside the shape; the bounding box
// limits the work. Pixel centres are at (x + 0.5, y + 0.5).
void canvas_fill(Canvas& c, float x0, float y0, float x1, float y1, Rgba col,
                 const std::function<bool(float, float)>& inside);

void canvas_rect(Canvas& c, float x, float y, float w, float h, Rgba col);
void canvas_circle(Canvas& c, float cx, float cy, float r, Rgba col);
void canvas_ring(Canvas& c, float cx, float cy, float r_in, float r_out, Rgba col);
void canvas_line(Canvas& c, float x0, float y0, float x1, float y1, float width, Rgba col);
void canvas_polygon(Canvas& c, const std::vector<Point>& pts, Rgba col);
void canvas_star(Canvas& c, float cx, float cy, float r_out, float r_in, int points, float rot, Rgba col);
// Vertical gradient between two colours over the rectangle.
void canvas_gradient(Canvas& c, int x, int y, int w, int h, Rgba top, Rgba bottom);

// Block font: upper-case letters, digits and a few signs, 5 x 7 cells.
// Each cell pixel becomes a scale x scale square; returns the advance width.
int canvas_text(Canvas& c, int x, int y, const std::string& text, int scale, Rgba col);
int canvas_text_width(const std::string& text, int scale);

// Copies src into dst at (x, y), scaled to (w, h) by nearest sampling, with blending.
void canvas_blit(Canvas& dst, const Canvas& src, int x, int y, int w, int h);
// Box-filter downscale by an integer factor (used to anti-alias drawings made large).
Canvas canvas_downscale(const Canvas& src, int factor);

bool canvas_write_png(const Canvas& c, const std::string& path);
