// The application icon for the desktop entry: a stack of voxel blocks seen
// from above at an angle (grass on top, earth and stone below) with one block
// dug out, on a dark rounded tile, and a crosshair over the hole.
//
//   qb_icon_gen <icon.png> [size]
#include "canvas.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Isometric projection of block-grid corners: x to the right and down, y to
// the left and down, z up; one block is `unit` pixels wide.
struct Iso {
    float ox, oy, unit;
    Point at(float x, float y, float z) const {
        return {ox + (x - y) * unit * 0.866f, oy + (x + y) * unit * 0.5f - z * unit};
    }
};

Rgba shade(Rgba c, float f) {
    auto s = [f](uint8_t v) { return uint8_t(std::fmin(255.0f, float(v) * f)); };
    return rgba(s(c.r), s(c.g), s(c.b), c.a);
}

// One block with its three visible faces and thin dark edges.
void draw_block(Canvas& c, const Iso& iso, int x, int y, int z, Rgba top, Rgba side) {
    Point p000 = iso.at(x, y, z), p100 = iso.at(x + 1, y, z), p010 = iso.at(x, y + 1, z);
    Point p110 = iso.at(x + 1, y + 1, z), p001 = iso.at(x, y, z + 1), p101 = iso.at(x + 1, y, z + 1);
    Point p011 = iso.at(x, y + 1, z + 1), p111 = iso.at(x + 1, y + 1, z + 1);
    (void)p000;
    canvas_polygon(c, {p001, p101, p111, p011}, top);
    canvas_polygon(c, {p011, p111, p110, p010}, shade(side, 0.78f));
    canvas_polygon(c, {p111, p101, p100, p110}, shade(side, 0.95f));
    Rgba edge = rgba(20, 24, 28, 150);
    float w = iso.unit * 0.04f;
    canvas_line(c, p001.x, p001.y, p101.x, p101.y, w, edge);
    canvas_line(c, p101.x, p101.y, p111.x, p111.y, w, edge);
    canvas_line(c, p111.x, p111.y, p011.x, p011.y, w, edge);
    canvas_line(c, p011.x, p011.y, p001.x, p001.y, w, edge);
    canvas_line(c, p111.x, p111.y, p110.x, p110.y, w, edge);
    canvas_line(c, p011.x, p011.y, p010.x, p010.y, w, edge);
    canvas_line(c, p101.x, p101.y, p100.x, p100.y, w, edge);
}

Canvas icon_draw(int size) {
    // Drawn four times larger and box-filtered down for smooth edges.
    const int big = size * 4;
    Canvas c = canvas_create(big, big);
    float r = big * 0.16f;
    canvas_fill(c, 0, 0, float(big), float(big), rgba(34, 40, 52), [&](float px, float py) {
        float dx = std::fmax(std::fmax(r - px, px - (big - r)), 0.0f);
        float dy = std::fmax(std::fmax(r - py, py - (big - r)), 0.0f);
        return dx * dx + dy * dy <= r * r;
    });

    const int n = 3;
    Iso iso{big * 0.5f, big * 0.5f, big * 0.12f};
    const Rgba grass = rgba(96, 176, 72), earth = rgba(150, 104, 64), stone = rgba(128, 128, 136);
    // Back to front so that nearer blocks cover farther ones.
    for (int z = 0; z < n; z++) {
        for (int s = 0; s <= 2 * (n - 1); s++) {
            for (int x = 0; x < n; x++) {
                int y = s - x;
                if (y < 0 || y >= n) {
                    continue;
                }
                bool dug = z == n - 1 && x == n - 1 && y == n - 1; // the front top block is dug out
                if (dug) {
                    continue;
                }
                Rgba side = z == 0 ? stone : earth;
                Rgba top = z == n - 1 ? grass : shade(side, 1.12f);
                draw_block(c, iso, x, y, z, top, side);
            }
        }
    }
    // Crosshair over the dug cell.
    Point aim = iso.at(n - 0.5f, n - 0.5f, n - 1);
    Rgba red = rgba(236, 64, 52);
    float ring = big * 0.085f, width = big * 0.018f;
    canvas_ring(c, aim.x, aim.y, ring - width, ring, red);
    canvas_line(c, aim.x - ring * 1.6f, aim.y, aim.x - ring * 0.45f, aim.y, width, red);
    canvas_line(c, aim.x + ring * 0.45f, aim.y, aim.x + ring * 1.6f, aim.y, width, red);
    canvas_line(c, aim.x, aim.y - ring * 1.6f, aim.x, aim.y - ring * 0.45f, width, red);
    canvas_line(c, aim.x, aim.y + ring * 0.45f, aim.x, aim.y + ring * 1.6f, width, red);
    canvas_circle(c, aim.x, aim.y, width * 0.8f, red);
    return canvas_downscale(c, 4);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <icon.png> [size]\n", argv[0]);
        return 2;
    }
    int size = argc == 3 ? std::atoi(argv[2]) : 256;
    if (size < 16 || size > 1024) {
        std::fprintf(stderr, "icon: size %d outside 16..1024\n", size);
        return 2;
    }
    if (!canvas_write_png(icon_draw(size), argv[1])) {
        std::fprintf(stderr, "icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
