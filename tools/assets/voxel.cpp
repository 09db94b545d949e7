// Voxel model building blocks and the KV6 encoder.
#include "voxel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

// Every cell starts at 0, which means empty, and the pivot starts at the centre until
// vox_pivot_from_bottom moves it. Sizes must not be negative, since they are cast to size_t before
// being multiplied.
VoxModel vox_create(const std::string& name, int xs, int ys, int zs, float scale) {
    VoxModel m;
    m.name = name;
    m.xs = xs;
    m.ys = ys;
    m.zs = zs;
    m.scale = scale;
    m.xpivot = xs / 2.0f;
    m.ypivot = ys / 2.0f;
    m.zpivot = zs / 2.0f;
    m.cells.assign(size_t(xs) * size_t(ys) * size_t(zs), 0);
    return m;
}

// Cells run with u fastest, then y, then x. With ys = 4 and zs = 8, cell (1, 2, 3) lands at (1 * 4
// + 2) * 8 + 3 = 51. There is no range check here, so coordinates must already be inside the
// model.
static size_t vox_index(const VoxModel& m, int x, int y, int u) {
    return (size_t(x) * size_t(m.ys) + size_t(y)) * size_t(m.zs) + size_t(u);
}

bool vox_inside(const VoxModel& m, int x, int y, int u) {
    return x >= 0 && y >= 0 && u >= 0 && x < m.xs && y < m.ys && u < m.zs;
}

// Reading outside the model gives 0, so the neighbour scans below can step over the border and see
// open space there.
uint32_t vox_get(const VoxModel& m, int x, int y, int u) {
    return vox_inside(m, x, y, u) ? m.cells[vox_index(m, x, y, u)] : 0;
}

// Cells outside are ignored, which lets shapes overhang the model. The mask keeps stray high bits
// out of the flag byte. An rgb of 0 stores exactly VOX_TEAM, so plain black becomes a team voxel.
void vox_set(VoxModel& m, int x, int y, int u, uint32_t rgb) {
    if (vox_inside(m, x, y, u)) {
        m.cells[vox_index(m, x, y, u)] = VOX_FILLED | (rgb & 0xFFFFFF);
    }
}

void vox_clear(VoxModel& m, int x, int y, int u) {
    if (vox_inside(m, x, y, u)) {
        m.cells[vox_index(m, x, y, u)] = 0;
    }
}

// Flips the height into the file's downward count: with zs = 10, a pivot 3 above the bottom is
// stored as 7.
void vox_pivot_from_bottom(VoxModel& m, float px, float py, float pz_from_bottom) {
    m.xpivot = px;
    m.ypivot = py;
    m.zpivot = float(m.zs) - pz_from_bottom;
}

// The corners may come in either order, as each axis is sorted first; equal ends fill one layer.
void vox_box(VoxModel& m, int x0, int y0, int u0, int x1, int y1, int u1, uint32_t rgb) {
    for (int x = std::min(x0, x1); x <= std::max(x0, x1); x++) {
        for (int y = std::min(y0, y1); y <= std::max(y0, y1); y++) {
            for (int u = std::min(u0, u1); u <= std::max(u0, u1); u++) {
                vox_set(m, x, y, u, rgb);
            }
        }
    }
}

void vox_cylinder_y(VoxModel& m, float cx, float cu, float r, int y0, int y1, uint32_t rgb) {
    for (int x = 0; x < m.xs; x++) {
        for (int u = 0; u < m.zs; u++) {
            float dx = x + 0.5f - cx, du = u + 0.5f - cu;
            if (dx * dx + du * du <= r * r) {
                for (int y = y0; y <= y1; y++) {
                    vox_set(m, x, y, u, rgb);
                }
            }
        }
    }
}

void vox_cylinder_u(VoxModel& m, float cx, float cy, float r, int u0, int u1, uint32_t rgb) {
    for (int x = 0; x < m.xs; x++) {
        for (int y = 0; y < m.ys; y++) {
            float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
            if (dx * dx + dy * dy <= r * r) {
                for (int u = u0; u <= u1; u++) {
                    vox_set(m, x, y, u, rgb);
                }
            }
        }
    }
}

void vox_ellipsoid(VoxModel& m, float cx, float cy, float cu, float rx, float ry, float ru, uint32_t rgb) {
    for (int x = 0; x < m.xs; x++) {
        for (int y = 0; y < m.ys; y++) {
            for (int u = 0; u < m.zs; u++) {
                // Dividing by the radii turns the test into one against a unit sphere: with rx =
                // 4, a centre 2 cells away adds 0.25 to the sum.
                float dx = (x + 0.5f - cx) / rx, dy = (y + 0.5f - cy) / ry, du = (u + 0.5f - cu) / ru;
                if (dx * dx + dy * dy + du * du <= 1.0f) {
                    vox_set(m, x, y, u, rgb);
                }
            }
        }
    }
}

// Rounds each channel and clamps it so that it can't spill into the next: 240 at 1.24 gives 298,
// stored as 255. The result carries no VOX_FILLED flag.
uint32_t rgb_shade(uint32_t rgb, float f) {
    int r = std::clamp(int(((rgb >> 16) & 255) * f + 0.5f), 0, 255);
    int g = std::clamp(int(((rgb >> 8) & 255) * f + 0.5f), 0, 255);
    int b = std::clamp(int((rgb & 255) * f + 0.5f), 0, 255);
    return uint32_t(r << 16 | g << 8 | b);
}

// Blends linearly per channel: t = 0 gives a, t = 1 gives b, and 100 towards 200 at 0.25 gives
// 125. A t outside 0..1 extrapolates until the clamp stops it.
uint32_t rgb_mix(uint32_t a, uint32_t b, float t) {
    auto ch = [&](int s) {
        float va = float((a >> s) & 255), vb = float((b >> s) & 255);
        return uint32_t(std::clamp(int(va + (vb - va) * t + 0.5f), 0, 255)) << s;
    };
    return ch(16) | ch(8) | ch(0);
}

// Depends on the coordinates alone, so a cell gets the same grain on every run. The casts to
// unsigned make the overflowing products wrap in a defined way.
static uint32_t hash3(int x, int y, int z) {
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(z) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

void vox_shade(VoxModel& m, float grain) {
    // Starting from a copy lets the skipped cells, empty or team, keep their values.
    std::vector<uint32_t> out = m.cells;
    for (int x = 0; x < m.xs; x++) {
        for (int y = 0; y < m.ys; y++) {
            for (int u = 0; u < m.zs; u++) {
                uint32_t c = vox_get(m, x, y, u);
                if (!c || c == VOX_TEAM) {
                    continue;
                }
                // Openness of the 3 x 3 x 3 neighbourhood: 0 buried, 1 floating alone.
                int empty = 0;
                // The centre cell is visited too but is filled, so the count stops at 26, the
                // divisor below.
                for (int dx = -1; dx <= 1; dx++) {
                    for (int dy = -1; dy <= 1; dy++) {
                        for (int du = -1; du <= 1; du++) {
                            if (!vox_get(m, x + dx, y + dy, u + du)) {
                                empty++;
                            }
                        }
                    }
                }
                float open = empty / 26.0f;
                // In the middle of a wide flat top 9 of 26 neighbours are empty, so f is about
                // 0.96, and the top bonus below lifts it to about 1.04.
                float f = 0.86f + 0.3f * open;
                // Light from above: exposed tops brighten, overhung undersides darken.
                if (!vox_get(m, x, y, u + 1)) {
                    f += 0.08f;
                }
                // The bottom layer is exempt: everything below u = 0 reads as empty and would
                // otherwise count as an overhang.
                if (!vox_get(m, x, y, u - 1) && u > 0) {
                    f -= 0.1f;
                }
                // A highlight on the upper front edges catches the eye.
                if (!vox_get(m, x, y, u + 1) && (!vox_get(m, x - 1, y, u) || !vox_get(m, x, y + 1, u))) {
                    f += 0.08f;
                }
                // n lies between -0.5 and 0.499, so a grain of 0.1 shifts the factor by at most
                // 0.05.
                float n = (hash3(x, y, u) % 1000) / 1000.0f - 0.5f;
                f += n * grain;
                uint32_t s = rgb_shade(c & 0xFFFFFF, f);
                if (s == 0) {
                    s = 0x010101; // never collide with the team marker
                }
                out[vox_index(m, x, y, u)] = VOX_FILLED | s;
            }
        }
    }
    m.cells.swap(out);
}

namespace {

// The file's axes: x, y, z down. Neighbour (dx, dy, dz) in file axes is
// (dx, dy, -dz) in art axes.
bool file_filled(const VoxModel& m, int x, int y, int z) {
    // Layer z = 0 is the top, u = zs - 1. A z outside the model maps to a u outside it and so
    // reads as open.
    return vox_get(m, x, y, m.zs - 1 - z) != 0;
}

// Sets one bit for each of the six faces with an empty neighbour: 63 for a lone voxel, 0 for one
// covered on all sides. Diagonal gaps do not count. kv6_write drops voxels with 0.
uint8_t file_vis(const VoxModel& m, int x, int y, int z) {
    uint8_t v = 0;
    if (!file_filled(m, x - 1, y, z)) {
        v |= 1;
    }
    if (!file_filled(m, x + 1, y, z)) {
        v |= 2;
    }
    if (!file_filled(m, x, y - 1, z)) {
        v |= 4;
    }
    if (!file_filled(m, x, y + 1, z)) {
        v |= 8;
    }
    if (!file_filled(m, x, y, z - 1)) {
        v |= 16;
    }
    if (!file_filled(m, x, y, z + 1)) {
        v |= 32;
    }
    return v;
}

struct NormalTable {
    std::array<std::array<float, 3>, 256> n;
};

// Spreads 256 unit vectors along a golden-angle spiral from z near -1 (up, in file axes) to z = 1.
// The last step, 511 / 255 - 1, exceeds 1, so it is clamped. The file holds only the index, so
// reordering the entries changes what a stored byte means.
NormalTable normal_table() {
    NormalTable t;
    const double phi = M_PI * (3.0 - std::sqrt(5.0));
    for (int i = 0; i < 256; i++) {
        double z = std::min(1.0, (2.0 * i + 1.0) / 255.0 - 1.0);
        double r = std::sqrt(std::max(0.0, 1.0 - z * z));
        t.n[i] = {float(r * std::cos(i * phi)), float(r * std::sin(i * phi)), float(z)};
    }
    return t;
}

// The normal points from the voxel into the open space around it.
uint8_t file_dir(const VoxModel& m, const NormalTable& t, int x, int y, int z) {
    float nx = 0, ny = 0, nz = 0;
    for (int dx = -2; dx <= 2; dx++) {
        for (int dy = -2; dy <= 2; dy++) {
            for (int dz = -2; dz <= 2; dz++) {
                // Open cells pull the normal towards themselves by inverse squared distance: 1 for
                // a face neighbour, 1/12 for a far corner. Passing over the centre avoids a
                // division by zero.
                if ((dx || dy || dz) && !file_filled(m, x + dx, y + dy, z + dz)) {
                    float w = 1.0f / float(dx * dx + dy * dy + dz * dz);
                    nx += dx * w;
                    ny += dy * w;
                    nz += dz * w;
                }
            }
        }
    }
    float len = std::sqrt(nx * nx + ny * ny + nz * nz);
    // Pulls from opposite sides cancel, as for a lone voxel, and normalising a length near zero
    // would be meaningless.
    if (len < 1e-4f) {
        nz = -1; // fully enclosed by symmetric open space: face the sky
        len = 1;
    }
    nx /= len;
    ny /= len;
    nz /= len;
    int best = 0;
    // Lower than any dot product of unit vectors, so entry 0 is always taken first; on a tie the
    // lower index stays.
    float best_dot = -2.0f;
    for (int i = 0; i < 256; i++) {
        float d = t.n[i][0] * nx + t.n[i][1] * ny + t.n[i][2] * nz;
        if (d > best_dot) {
            best_dot = d;
            best = i;
        }
    }
    return uint8_t(best);
}

// Writes the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; i++) {
        b.push_back(uint8_t(v >> (8 * i)));
    }
}

void putf(std::vector<uint8_t>& b, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    put32(b, v);
}

} // namespace

// Applies the same two tests as kv6_write, so the result equals the count stored in the file.
int vox_surface_count(const VoxModel& m) {
    int n = 0;
    for (int x = 0; x < m.xs; x++) {
        for (int y = 0; y < m.ys; y++) {
            for (int z = 0; z < m.zs; z++) {
                if (file_filled(m, x, y, z) && file_vis(m, x, y, z)) {
                    n++;
                }
            }
        }
    }
    return n;
}

// Gathers the voxels first because the count precedes them in the file. The output is a 32-byte
// header, 8 bytes per voxel, 4 per x slice and 2 per (x, y) column, so a single-cell model takes
// 46 bytes.
bool kv6_write(const VoxModel& m, const std::string& path) {
    static const NormalTable table = normal_table();
    std::vector<uint8_t> voxels;
    std::vector<uint32_t> xlen(size_t(m.xs), 0);
    std::vector<uint16_t> ylen(size_t(m.xs) * size_t(m.ys), 0);
    uint32_t count = 0;
    // File order: x outer, y, then z from the top; hidden voxels are left out.
    for (int x = 0; x < m.xs; x++) {
        for (int y = 0; y < m.ys; y++) {
            for (int z = 0; z < m.zs; z++) {
                if (!file_filled(m, x, y, z)) {
                    continue;
                }
                uint8_t vis = file_vis(m, x, y, z);
                if (!vis) {
                    continue;
                }
                uint32_t c = vox_get(m, x, y, m.zs - 1 - z) & 0xFFFFFF;
                // Colour goes out blue first: 0x112233 is written as 33 22 11.
                voxels.push_back(uint8_t(c & 255));
                voxels.push_back(uint8_t((c >> 8) & 255));
                voxels.push_back(uint8_t((c >> 16) & 255));
                voxels.push_back(128);
                voxels.push_back(uint8_t(z & 255));
                voxels.push_back(uint8_t(z >> 8));
                voxels.push_back(vis);
                voxels.push_back(file_dir(m, table, x, y, z));
                // Both length tables count only stored voxels, so each sums to count.
                xlen[size_t(x)]++;
                ylen[size_t(x) * size_t(m.ys) + size_t(y)]++;
                count++;
            }
        }
    }
    std::vector<uint8_t> out;
    out.insert(out.end(), {'K', 'v', 'x', 'l'});
    put32(out, uint32_t(m.xs));
    put32(out, uint32_t(m.ys));
    put32(out, uint32_t(m.zs));
    putf(out, m.xpivot);
    putf(out, m.ypivot);
    putf(out, m.zpivot);
    put32(out, count);
    out.insert(out.end(), voxels.begin(), voxels.end());
    for (uint32_t v : xlen) {
        put32(out, v);
    }
    for (uint16_t v : ylen) {
        out.push_back(uint8_t(v & 255));
        out.push_back(uint8_t(v >> 8));
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "assets: cannot write %s\n", path.c_str());
        return false;
    }
    bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // fclose stands first so that it runs even after a short write; buffered data may also fail
    // only here.
    ok = std::fclose(f) == 0 && ok;
    return ok;
}
