// Reference map generator. Heights come from tileable value noise (the map
// wraps around, so the noise does too); on top of that come water in the
// low ground, a terraced quarry pit or a river, caves and mine tunnels, bridges
// with pillars, houses with floors and roofs, and trees. Work is split by rows
// over threads.
#include "terrain.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace {

// Elevation el counts up from the bottom layer (el 0 = z 63).
int z_of(int el) {
    // The mapping is its own inverse, so terrain_colour uses it to turn z back into el. With 64
    // layers, el 10 is z 53 and z 53 is el 10.
    return MAP_Z - 1 - el;
}

// x and y wrap by bit mask, which needs power-of-two map sizes but also handles negatives: -1
// becomes the last column. z is not wrapped, so callers must keep it in 0 .. MAP_Z - 1. The cells
// of one column lie next to each other.
size_t idx(int x, int y, int z) {
    x &= MAP_X - 1;
    y &= MAP_Y - 1;
    return (size_t(y) * MAP_X + size_t(x)) * MAP_Z + size_t(z);
}

// Coordinates are cast to unsigned first, so negative values and overflowing products wrap in a
// defined way.
uint32_t hash3(int x, int y, int z, uint32_t seed) {
    uint32_t h = uint32_t(x) * 0x8da6b343u ^ uint32_t(y) * 0xd8163841u ^ uint32_t(z) * 0xcb1ab31fu ^
                 seed * 0x9e3779b9u;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    return h;
}

// Both ends of 0 .. 1 can occur. Keeping 24 bits means the integer fits a float exactly.
float hash01(int x, int y, int z, uint32_t seed) {
    return (hash3(x, y, z, seed) & 0xFFFFFF) / float(0xFFFFFF);
}

// Value noise on a lattice of the given cell size that repeats every 512 columns.
float vnoise(float x, float y, int cell, uint32_t seed) {
    // The noise tiles only if cell divides the map size evenly. A cell of 128 gives 4 lattice
    // points around, and the same period serves both axes.
    int period = MAP_X / cell;
    float fx = x / cell, fy = y / cell;
    int ix = int(std::floor(fx)), iy = int(std::floor(fy));
    float tx = fx - ix, ty = fy - iy;
    // Smoothstep: the weight has zero slope at both ends, so no crease shows along the lattice
    // lines.
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    auto v = [&](int i, int j) {
        // The second modulo lifts negative indices into range: with a period of 4, -1 becomes 3.
        // Index 4 becomes 0, which joins the two map edges.
        return hash01(((i % period) + period) % period, ((j % period) + period) % period, 0, seed);
    };
    float a = v(ix, iy) + (v(ix + 1, iy) - v(ix, iy)) * tx;
    float b = v(ix, iy + 1) + (v(ix + 1, iy + 1) - v(ix, iy + 1)) * tx;
    return a + (b - a) * ty;
}

// Octaves at half the cell size and half the weight are summed, and dividing by the total weight
// keeps the result in 0 .. 1. A cell of 128 with 5 octaves uses 128, 64, 32, 16 and 8. At least
// one octave and a cell of 2 or more are needed, or the division is 0 by 0.
float fbm(float x, float y, int cell, int octaves, uint32_t seed) {
    float sum = 0, amp = 1, norm = 0;
    for (int o = 0; o < octaves && cell >= 2; o++) {
        sum += amp * vnoise(x, y, cell, seed + uint32_t(o) * 101);
        norm += amp;
        amp *= 0.5f;
        cell /= 2;
    }
    return sum / norm;
}

// Wrapped distance between two columns.
float wrap_dist(float ax, float ay, float bx, float by) {
    // On each axis the shorter way round counts: x 10 and x 500 are 22 apart, not 490. Both points
    // must already lie inside the map.
    float dx = std::fabs(ax - bx), dy = std::fabs(ay - by);
    dx = std::min(dx, MAP_X - dx);
    dy = std::min(dy, MAP_Y - dy);
    return std::sqrt(dx * dx + dy * dy);
}

// Calls f once per row and returns when all rows are done. Rows run at the same time, so f may
// write only to data of its own row and may read only what no other row is writing.
template <typename F>
void parallel_rows(F&& f) {
    // hardware_concurrency may return 0 when the count is unknown; the clamp still gives one
    // thread.
    unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < n; t++) {
        pool.emplace_back([&, t] {
            // Thread t takes rows t, t + n, t + 2n and so on, which spreads expensive areas of the
            // map over all threads.
            for (int y = int(t); y < MAP_Y; y += int(n)) {
                f(y);
            }
        });
    }
    // The threads hold references to f and n, so they must finish before this function returns.
    for (auto& th : pool) {
        th.join();
    }
}

// Working state for one map. The elevation map is filled first, fill() turns it into cells, and
// the later steps carve and build on those cells. put() does not touch elev, so after a cave or
// bridge it still describes the original ground; house() is the step that updates it.
struct Gen {
    Terrain& t;
    std::vector<int> elev; // surface elevation per column (el of the top solid cell)
    uint32_t seed;
    // State for rnd(), separate from seed, which feeds the position-based noise.
    uint32_t rng;

    uint8_t& at(int x, int y, int el) { return t.mat[idx(x, y, z_of(el))]; }
    uint8_t get(int x, int y, int el) {
        // Below the map counts as rock and above it as air, so callers can probe past either end
        // without a check of their own.
        return el < 0 ? uint8_t(MAT_ROCK) : el >= MAP_Z ? uint8_t(MAT_AIR) : at(x, y, el);
    }
    void put(int x, int y, int el, uint8_t m) {
        // Writes outside the height range are dropped, which lets roofs and tree crowns run over
        // the top. Layer 0 refuses air, so no carving step can open the bottom of the map.
        if (el >= 0 && el < MAP_Z && !(el == 0 && m == MAT_AIR)) {
            at(x, y, el) = m;
        }
    }
    // Returns a reference and wraps both coordinates, so looking at a neighbour across the map
    // edge works like anywhere else.
    int& e(int x, int y) { return elev[size_t(y & (MAP_Y - 1)) * MAP_X + size_t(x & (MAP_X - 1))]; }
    // A xorshift step. Each call advances the state, so adding or removing a draw changes
    // everything placed after it.
    float rnd() {
        rng ^= rng << 13;
        rng ^= rng >> 17;
        rng ^= rng << 5;
        return (rng & 0xFFFFFF) / float(0xFFFFFF);
    }

    // Fills every column from its elevation map, choosing surface materials by slope and height.
    void fill(bool quarry) {
        // Rows can run in parallel because elev is only read here, including the rows next door,
        // while each thread writes cells of its own row.
        parallel_rows([&](int y) {
            for (int x = 0; x < MAP_X; x++) {
                int h = e(x, y);
                int slope = 0;
                // The steepest step to one of the four neighbours, up or down, so both the top and
                // the foot of a cliff count as steep.
                for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                    slope = std::max(slope, std::abs(e(x + dx, y + dy) - h));
                }
                bool pit = quarry && wrap_dist(float(x), float(y), 256, 256) < 150 && h < 38;
                for (int el = 0; el <= h; el++) {
                    int depth = h - el;
                    uint8_t m;
                    // Elevation 0 stands for open water: the column is a single water cell in the
                    // bottom layer.
                    if (h == 0) {
                        m = MAT_WATER;
                    } else if (depth == 0) {
                        // The first match wins. A steep column at height 42 gets rock rather than
                        // snow, and height 2 stays sand even inside the pit.
                        m = h <= 2      ? MAT_SAND
                            : pit       ? (slope > 2 ? MAT_ROCK : MAT_GRAVEL)
                            : slope > 3 ? MAT_ROCK
                            : h >= 40   ? MAT_SNOW
                                        : MAT_GRASS;
                    } else if (depth <= 3 && !pit) {
                        // Three layers of soil lie under the surface. Inside the pit this branch
                        // is skipped, so terrace walls show rock right below the top cell.
                        m = h <= 2 ? MAT_SAND : (slope > 3 ? MAT_ROCK : MAT_DIRT);
                    } else {
                        m = MAT_ROCK;
                    }
                    put(x, y, el, m);
                }
                for (int el = h + 1; el < MAP_Z; el++) {
                    put(x, y, el, MAT_AIR);
                }
            }
        });
    }

    // Meandering cave: carves spheres along a random walk through solid ground.
    void worm(float x, float y, float el, int steps, float radius) {
        float yaw = rnd() * 6.2832f, pitch = 0;
        for (int s = 0; s < steps; s++) {
            // The heading turns by at most a quarter radian per step, which gives smooth bends.
            // Pitch is used as the climb per step, so the cave rises or falls at most 0.3 layers
            // for each column travelled.
            yaw += (rnd() - 0.5f) * 0.5f;
            pitch = std::clamp(pitch + (rnd() - 0.5f) * 0.2f, -0.3f, 0.3f);
            x += std::cos(yaw);
            y += std::sin(yaw);
            // The lower limit keeps the whole sphere off the bottom layers: with radius 2.2 the
            // centre stays at 4.2 or higher.
            el = std::clamp(el + pitch, radius + 2, 50.0f);
            int r = int(std::ceil(radius));
            for (int dx = -r; dx <= r; dx++) {
                for (int dy = -r; dy <= r; dy++) {
                    for (int dz = -r; dz <= r; dz++) {
                        if (dx * dx + dy * dy + dz * dz <= radius * radius) {
                            // The ground height is checked for each column, so a cave passing
                            // under a valley is cut short there instead of breaking through. x and
                            // y may leave the map, since put() and e() wrap them.
                            int ex = int(x) + dx, ey = int(y) + dy, ez = int(el) + dz;
                            // Keep a roof of at least two blocks so caves stay caves.
                            if (ez >= 2 && ez <= e(ex, ey) - 2) {
                                put(ex, ey, ez, MAT_AIR);
                            }
                        }
                    }
                }
            }
        }
    }

    // A straight mine gallery with timber frames, driven into a wall along (dx, dy).
    void gallery(int x, int y, int dx, int dy, int el, int length) {
        // (px, py) points across the gallery. Direction (1, 0) gives (0, 1), so w runs over five
        // columns in y. (dx, dy) must be a unit step along one axis.
        int px = -dy, py = dx;
        for (int s = 0; s < length; s++) {
            int cx = x + dx * s, cy = y + dy * s;
            for (int w = -2; w <= 2; w++) {
                for (int h = 0; h < 4; h++) {
                    int ex = cx + px * w, ey = cy + py * w;
                    // Cells are carved only below the surface, except in the first three steps,
                    // which are cleared regardless so that the mouth is open.
                    if (el + h < e(ex, ey) || s < 3) {
                        // Frames stand at steps 3, 9, 15 and so on: posts at both side walls and a
                        // beam along the top layer, leaving a passage three wide and three high.
                        bool frame = s % 6 == 3 && (std::abs(w) == 2 || h == 3);
                        put(ex, ey, el + h, frame ? MAT_LOG : MAT_AIR);
                    }
                }
                if (el - 1 <= e(cx + px * w, cy + py * w)) {
                    put(cx + px * w, cy + py * w, el - 1, MAT_GRAVEL); // floor only inside the ground
                }
            }
        }
    }

    // A plank bridge with rails from (x0, y0) to (x1, y1) at deck elevation el,
    // on stone pillars; where the ground rises above the deck a cutting is dug.
    void bridge(int x0, int y0, int x1, int y1, int el, int pillar_every) {
        // One step per column along the longer axis, so the deck has no gaps. The two ends must
        // differ, or the slope divides by zero.
        int n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
        float dx = float(x1 - x0) / n, dy = float(y1 - y0) / n;
        // The deck's width runs along the shorter axis: a bridge in x is widened in y.
        int px = std::abs(dx) > std::abs(dy) ? 0 : 1, py = 1 - px;
        for (int s = 0; s <= n; s++) {
            int cx = x0 + int(std::lround(dx * s)), cy = y0 + int(std::lround(dy * s));
            for (int w = -2; w <= 2; w++) {
                int ex = cx + px * w, ey = cy + py * w;
                // Headroom is cleared before the deck and rails go in; doing it afterwards would
                // erase the rail at el + 1.
                for (int h = 1; h <= 4; h++) {
                    put(ex, ey, el + h, MAT_AIR);
                }
                if (std::abs(w) <= 1) {
                    put(ex, ey, el, MAT_PLANK);
                } else {
                    put(ex, ey, el, MAT_LOG);
                    if (e(ex, ey) < el) {
                        put(ex, ey, el + 1, MAT_LOG); // rail only where there is a drop
                    }
                }
                // Pillars start half an interval in, so none stands at the very end: with 34 they
                // fall at steps 17, 51, 85 and so on.
                if (s % pillar_every == pillar_every / 2 && std::abs(w) == 1) {
                    // Starts at the surface cell itself, so the pillar replaces the grass or water
                    // there. Where the ground reaches the deck the loop does not run.
                    for (int h = e(ex, ey); h < el; h++) {
                        put(ex, ey, h, MAT_STONE);
                    }
                }
            }
        }
    }

    void tree(int x, int y) {
        int h = e(x, y);
        // The actual cell is checked as well as the height. Plots, bridges and carving may have
        // replaced the grass since fill(), and the tree is then skipped.
        if (get(x, y, h) != MAT_GRASS || h > 44) {
            return;
        }
        int trunk = 4 + int(rnd() * 3);
        for (int k = 1; k <= trunk; k++) {
            put(x, y, h + k, MAT_LOG);
        }
        float r = 2.0f + rnd() * 1.2f;
        int top = h + trunk;
        int ri = int(std::ceil(r));
        for (int dx = -ri; dx <= ri; dx++) {
            for (int dy = -ri; dy <= ri; dy++) {
                for (int dz = -ri; dz <= ri; dz++) {
                    // Height counts more than width, which flattens the crown: with r = 3 it
                    // reaches three blocks sideways but only two up, as 3 * 3 * 1.6 is 14.4, more
                    // than 9.
                    float d = std::sqrt(float(dx * dx + dy * dy) + dz * dz * 1.6f);
                    // Leaves only fill air, so a crown does not eat into trunks, walls or
                    // hillsides.
                    if (d <= r && !(dx == 0 && dy == 0 && dz <= 0) &&
                        get(x + dx, y + dy, top + dz) == MAT_AIR) {
                        put(x + dx, y + dy, top + dz, MAT_LEAVES);
                    }
                }
            }
        }
    }

    // A house of one or two storeys on a levelled plot; side 0..3 picks the door wall.
    void house(int x0, int y0, int w, int l, int storeys, uint8_t wall, bool gabled, int side) {
        int sum = 0, cnt = 0;
        for (int x = x0; x < x0 + w; x++) {
            for (int y = y0; y < y0 + l; y++) {
                sum += e(x, y);
                cnt++;
            }
        }
        // The floor sits at the average ground height. The lower limit keeps it above water level,
        // the upper one leaves room for storeys and roof. w and l must be positive, or cnt is
        // zero.
        int base = std::clamp(sum / cnt, 3, 40);
        for (int x = x0 - 2; x < x0 + w + 2; x++) {
            for (int y = y0 - 2; y < y0 + l + 2; y++) {
                for (int el = 1; el < MAP_Z; el++) {
                    if (el < base) {
                        // Caves and hollows under the plot are filled with dirt, while solid
                        // ground that was already there keeps its material. This compares with the
                        // old elevation, so e() may change only after the column is done.
                        if (get(x, y, el) == MAT_AIR || el > e(x, y)) {
                            put(x, y, el, MAT_DIRT);
                        }
                    } else if (el == base) {
                        bool inside = x >= x0 && x < x0 + w && y >= y0 && y < y0 + l;
                        put(x, y, el, inside ? MAT_PLANK : MAT_GRAVEL);
                    } else {
                        // Everything above the plot goes, including anything built or grown there
                        // earlier, up to the top of the map.
                        put(x, y, el, MAT_AIR);
                    }
                }
                // Later steps must see the plot as level ground, or trees, arches and other houses
                // would work from the old height.
                e(x, y) = base;
            }
        }
        int top = base;
        for (int s = 0; s < storeys; s++) {
            // Each storey takes five layers, four of wall and one of slab. With base 10 the first
            // has walls at 11 to 14 and a slab at 15, the second walls at 16 to 19 and a slab at
            // 20.
            int b = base + s * 5;
            for (int x = x0; x < x0 + w; x++) {
                for (int y = y0; y < y0 + l; y++) {
                    bool edge = x == x0 || y == y0 || x == x0 + w - 1 || y == y0 + l - 1;
                    bool corner = (x == x0 || x == x0 + w - 1) && (y == y0 || y == y0 + l - 1);
                    for (int h = 1; h <= 4; h++) {
                        if (edge) {
                            // Position along whichever wall the cell belongs to. Windows two
                            // blocks high come at 1, 4, 7 and so on, except in corners.
                            int along = (x == x0 || x == x0 + w - 1) ? y - y0 : x - x0;
                            bool window = !corner && (h == 2 || h == 3) && along % 3 == 1;
                            put(x, y, b + h,
                                window ? uint8_t(MAT_AIR) : (corner ? uint8_t(MAT_STONE) : wall));
                        }
                    }
                    // Floor above this storey, with a stair well in one corner.
                    bool well = s + 1 < storeys && x >= x0 + 1 && x <= x0 + 2 && y >= y0 + 1 && y <= y0 + 4;
                    // The well is two columns wide and four long, over the steps. The top storey
                    // has none, so the roof stays closed.
                    put(x, y, b + 5, well ? uint8_t(MAT_AIR) : (edge ? wall : uint8_t(MAT_PLANK)));
                }
            }
            if (s + 1 < storeys) {
                // Each step is one block further in y and one higher. The last, at b + 4, lies
                // just below the slab, so the next floor is one block up.
                for (int k = 0; k < 4; k++) {
                    put(x0 + 1, y0 + 1 + k, b + 1 + k, MAT_PLANK); // steps up to the well
                }
            }
            top = b + 5;
        }
        // Door, on the chosen wall.
        int mx = x0 + w / 2, my = y0 + l / 2;
        // Cut after the walls are up, since building them later would close the opening again. It
        // is two wide and three high, starting right above the floor.
        for (int h = 1; h <= 3; h++) {
            for (int k = 0; k < 2; k++) {
                if (side == 0) {
                    put(mx + k, y0, base + h, MAT_AIR);
                }
                if (side == 1) {
                    put(mx + k, y0 + l - 1, base + h, MAT_AIR);
                }
                if (side == 2) {
                    put(x0, my + k, base + h, MAT_AIR);
                }
                if (side == 3) {
                    put(x0 + w - 1, my + k, base + h, MAT_AIR);
                }
            }
        }
        if (gabled) {
            // Roof ridge along the longer side, one step in per layer.
            bool along_y = l >= w;
            // The roof slopes across the shorter side and overhangs the walls by one block, so it
            // covers span + 2 columns.
            int span = along_y ? w : l;
            for (int k = 0; 2 * k < span + 2; k++) {
                for (int x = x0 - 1; x <= x0 + w; x++) {
                    for (int y = y0 - 1; y <= y0 + l; y++) {
                        int a = along_y ? x - (x0 - 1) : y - (y0 - 1);
                        int b2 = along_y ? y : x;
                        int lo = along_y ? y0 - 1 : x0 - 1, hi = along_y ? y0 + l : x0 + w;
                        // Both slopes move one column inwards per layer. For span 8, layer 0 puts
                        // roof at a = 0 and 9, and layer 4 at 4 and 5, which closes the ridge. An
                        // odd span ends in a single column.
                        if (a == k || a == span + 1 - k) {
                            put(x, y, top + 1 + k, MAT_ROOF);
                        } else if (a > k && a < span + 1 - k && (b2 == lo + 1 || b2 == hi - 1)) {
                            put(x, y, top + 1 + k, wall); // gable ends
                        }
                    }
                }
            }
        } else {
            for (int x = x0; x < x0 + w; x++) {
                for (int y = y0; y < y0 + l; y++) {
                    // Concrete replaces the plank slab of the last storey, and the edge gets a
                    // parapet one block high.
                    put(x, y, top, MAT_CONCRETE);
                    if (x == x0 || y == y0 || x == x0 + w - 1 || y == y0 + l - 1) {
                        put(x, y, top + 1, MAT_CONCRETE);
                    }
                }
            }
        }
    }

    // A natural arch of rock between two feet.
    void arch(int x, int y, int span, int height) {
        int base = e(x, y);
        for (int s = -span / 2; s <= span / 2; s++) {
            float t = float(s) / (span / 2.0f);
            // The fourth power keeps the top nearly flat and drops steeply at the feet. Halfway
            // out, t is 0.5 and the arch still has about 97 percent of its height. The max guards
            // the square root against rounding below zero.
            int top = base + int(height * std::sqrt(std::max(0.0f, 1 - t * t * t * t)));
            for (int w = -1; w <= 1; w++) {
                for (int h = top - 2; h <= top; h++) {
                    put(x + s, y + w, h, h == top ? MAT_GRASS : MAT_ROCK);
                }
                if (std::abs(s) >= span / 2 - 1) {
                    // The two outermost columns at each end are filled down to their own ground,
                    // so the feet stand firm even when the land slopes away from the centre.
                    for (int h = e(x + s, y + w); h <= top; h++) {
                        put(x + s, y + w, h, MAT_ROCK);
                    }
                }
            }
        }
    }
};

// The order matters: heights, then fill(), then carving, then bridges and houses, and trees last,
// because they need the finished surface to find grass.
void generate_quarry(Gen& g) {
    uint32_t s = g.seed;
    for (int y = 0; y < MAP_Y; y++) {
        for (int x = 0; x < MAP_X; x++) {
            // Summed noise gathers around 0.5, so it is stretched about the middle and clamped:
            // 0.3 becomes 0.02 and 0.7 becomes 0.98.
            float hills =
                std::clamp((fbm(float(x), float(y), 128, 5, s + 1) - 0.5f) * 2.4f + 0.5f, 0.0f, 1.0f);
            // Highest where the noise crosses 0.5, which draws narrow crests; squaring it below
            // sharpens them.
            float ridge = 1.0f - std::fabs(fbm(float(x), float(y), 64, 3, s + 2) * 2 - 1);
            float h = 8 + 30 * hills + 8 * ridge * ridge;
            float valley = fbm(float(x), float(y), 128, 3, s + 3);
            if (valley < 0.35f) {
                h -= (0.35f - valley) * 110; // lakes and marsh in the low ground
            }
            // The terraced pit: 5-block steps every 16 columns out from a lake.
            float wobble = (fbm(float(x), float(y), 32, 2, s + 4) - 0.5f) * 14;
            float d = wrap_dist(float(x), float(y), 256, 256) + wobble;
            if (d < 160) {
                // Nominal distances below 42 give 0, which is water. From 42 the floor is at 2,
                // from 58 at 7, from 74 at 12, up to 37 just inside the rim. The min means the pit
                // only lowers the land.
                float pit = d < 42 ? 0 : 2 + std::floor((d - 42) / 16) * 5;
                h = std::min(h, pit);
            }
            g.e(x, y) = std::clamp(int(h), 0, 44);
        }
    }
    g.fill(true);
    // Undercut terrace walls: overhangs where the wall meets the floor below.
    for (int y = 0; y < MAP_Y; y++) {
        for (int x = 0; x < MAP_X; x++) {
            int h = g.e(x, y);
            for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                int low = g.e(x + dx * 3, y + dy * 3);
                // Compares with the ground three columns away and needs a drop of at least 5 that
                // does not end in water. The noise limits undercuts to patches of wall. elev stays
                // as it is, so one cut does not influence the next.
                if (h - low >= 5 && low >= 1 && vnoise(float(x), float(y), 16, s + 5) > 0.5f) {
                    // At least two blocks stay on top. With h = 17 and low = 12, layers 13 to 15
                    // are cut and 16 and 17 hang over.
                    for (int el = low + 1; el <= low + 3 && el <= h - 2; el++) {
                        g.put(x, y, el, MAT_AIR);
                    }
                }
            }
        }
    }
    // Mine galleries driven outwards from the terrace walls.
    for (int i = 0; i < 10; i++) {
        float a = 6.2832f * i / 10 + 0.3f;
        // gallery() needs an axis direction, so the angle is snapped to its stronger component.
        int dx = std::fabs(std::cos(a)) > std::fabs(std::sin(a)) ? (std::cos(a) > 0 ? 1 : -1) : 0;
        int dy = dx ? 0 : (std::sin(a) > 0 ? 1 : -1);
        // Radii 60, 76, 92, 108 and 124 follow the 16-column width of the terraces, so the
        // galleries start on different levels.
        float r = 60 + 16 * (i % 5);
        int x = 256 + int(std::cos(a) * r), y = 256 + int(std::sin(a) * r);
        g.gallery(x, y, dx, dy, g.e(x, y) + 1, 50 + (i % 3) * 15);
    }
    g.rng = s * 7 + 1;
    for (int i = 0; i < 16; i++) {
        int x = int(g.rnd() * MAP_X), y = int(g.rnd() * MAP_Y);
        // Caves start eight blocks under the surface, but not lower than layer 6.
        g.worm(float(x), float(y), float(std::max(6, g.e(x, y) - 8)), 120 + int(g.rnd() * 120),
               2.2f + g.rnd());
    }
    // Two high bridges across the pit, crossing over the lake.
    g.bridge(86, 256, 426, 256, 26, 34);
    g.bridge(256, 86, 256, 426, 26, 34);
    // Quarry sheds on the rim and a village of houses beyond it.
    const uint8_t walls[] = {MAT_BRICK, MAT_PLANK, MAT_STONE, MAT_BRICK};
    for (int i = 0; i < 9; i++) {
        float a = 6.2832f * i / 9 + 0.6f;
        int x = 256 + int(std::cos(a) * 185), y = 256 + int(std::sin(a) * 185);
        // The offsets roughly centre each shed on its ring point. Every third one has two storeys.
        g.house(x - 5, y - 4, 10 + (i % 3) * 2, 8 + (i % 2) * 4, 1 + (i % 3 == 0), walls[i % 4], i % 2 == 0,
                i % 4);
    }
    for (int i = 0; i < 8; i++) {
        // Plots start 60 columns apart with at most 20 of random shift, and a house is at most 14
        // wide, so neighbours in this row do not overlap.
        int x = 20 + i * 60 + int(g.rnd() * 20), y = 30 + int(g.rnd() * 30);
        g.house(x, y, 9 + int(g.rnd() * 5), 9 + int(g.rnd() * 6), 1 + int(g.rnd() * 2), walls[i % 4],
                g.rnd() > 0.4f, int(g.rnd() * 4));
    }
    for (int i = 0; i < 260; i++) {
        int x = int(g.rnd() * MAP_X), y = int(g.rnd() * MAP_Y);
        if (wrap_dist(float(x), float(y), 256, 256) > 170) {
            g.tree(x, y);
        }
    }
}

void generate_hamlet(Gen& g) {
    uint32_t s = g.seed;
    // Both waves make whole cycles over 512 columns, two and five, so the river meets itself at
    // the map edge. Its centre stays within 95 of y = 256.
    auto river = [](float x) {
        return 256 + 70 * std::sin(x * 6.2832f / 512 * 2) + 25 * std::sin(x * 6.2832f / 512 * 5 + 1.3f);
    };
    for (int y = 0; y < MAP_Y; y++) {
        for (int x = 0; x < MAP_X; x++) {
            float h =
                4 + 26 * std::clamp((fbm(float(x), float(y), 64, 5, s + 1) - 0.5f) * 2.0f + 0.5f, 0.0f, 1.0f);
            float bumps = fbm(float(x), float(y), 16, 2, s + 6);
            h += (bumps - 0.5f) * 6;
            float dr = std::fabs(y - river(float(x)));
            // The distance is measured along y only. Below 9 is water, then the bank rises by 0.6
            // per column: at 14 the land is capped at 4, just before 20 at about 7. Lower ground
            // keeps its height.
            if (dr < 9) {
                h = 0;
            } else if (dr < 20) {
                h = std::min(h, 1 + (dr - 9) * 0.6f);
            }
            g.e(x, y) = std::clamp(int(h), 0, 40);
        }
    }
    g.fill(false);
    g.rng = s * 13 + 5;
    for (int i = 0; i < 24; i++) {
        int x = int(g.rnd() * MAP_X), y = int(g.rnd() * MAP_Y);
        g.worm(float(x), float(y), float(std::max(5, g.e(x, y) - 5)), 60 + int(g.rnd() * 80),
               1.6f + g.rnd() * 0.8f);
    }
    for (int bx : {40, 150, 260, 370, 470}) {
        int yc = int(river(float(bx)));
        // The deck goes one block above the higher bank, measured where the bridge ends. These
        // points lie just past the shaped banks, which stop at 20.
        int deck = std::max(g.e(bx, yc - 22), g.e(bx, yc + 22)) + 1;
        g.bridge(bx, yc - 22, bx, yc + 22, std::clamp(deck, 3, 20), 15);
    }
    const uint8_t walls[] = {MAT_PLANK, MAT_BRICK, MAT_PLANK, MAT_STONE};
    int placed = 0;
    // At most 200 tries, so the map may end up with fewer than 26 houses when many spots fall near
    // the river.
    for (int i = 0; i < 200 && placed < 26; i++) {
        // A house is at most 11 by 12 blocks, so keeping 20 clear of the far edges stops its walls
        // from wrapping round to the other side.
        int x = int(g.rnd() * (MAP_X - 20)), y = int(g.rnd() * (MAP_Y - 20));
        // Checked at both ends of the plot, since the river can shift a good deal in y over ten
        // columns.
        if (std::fabs(y + 5 - river(float(x))) < 40 || std::fabs(y + 5 - river(float(x + 10))) < 40) {
            continue;
        }
        g.house(x, y, 6 + int(g.rnd() * 5), 6 + int(g.rnd() * 6), 1 + (g.rnd() > 0.7f), walls[placed % 4],
                g.rnd() > 0.3f, int(g.rnd() * 4));
        placed++;
    }
    for (int i = 0; i < 6; i++) {
        int x = int(g.rnd() * MAP_X), y = int(g.rnd() * MAP_Y);
        if (std::fabs(y - river(float(x))) > 40) {
            g.arch(x, y, 12 + int(g.rnd() * 8), 6 + int(g.rnd() * 4));
        }
    }
    // This counts tries, not trees: tree() gives up on water, sand, rock and house plots.
    for (int i = 0; i < 700; i++) {
        g.tree(int(g.rnd() * MAP_X), int(g.rnd() * MAP_Y));
    }
}

uint32_t rgb(int r, int g, int b) {
    // Clamping comes before the shifts, so a channel that is too bright cannot spill into its
    // neighbour.
    return uint32_t(std::clamp(r, 0, 255) << 16 | std::clamp(g, 0, 255) << 8 | std::clamp(b, 0, 255));
}

uint32_t tint(uint32_t c, float f) {
    return rgb(int(((c >> 16) & 255) * f), int(((c >> 8) & 255) * f), int((c & 255) * f));
}

uint32_t mix(uint32_t a, uint32_t b, float t) {
    auto ch = [&](int s) {
        // The channels become floats before the subtraction; as unsigned values a falling channel
        // would wrap to a huge number.
        return int(((a >> s) & 255) + (float((b >> s) & 255) - float((a >> s) & 255)) * t);
    };
    return rgb(ch(16), ch(8), ch(0));
}

} // namespace

uint8_t terrain_get(const Terrain& t, int x, int y, int z) {
    // Rows of cells above the top read as air and below the bottom as rock, while x and y wrap in
    // idx().
    if (z < 0) {
        return MAT_AIR;
    }
    if (z >= MAP_Z) {
        return MAT_ROCK;
    }
    return t.mat[idx(x, y, z)];
}

// Colours come in patches: a tone is shared by a few blocks in a row and the
// smooth noise fields are stepped into a handful of levels. Faces of equal
// colour next to each other can then be merged into one quad when meshing,
// while the ground still reads as varied.
namespace {

float steps(float v, int levels) {
    // The cap at 0.999 keeps an input of 1 in the last level, and dividing by levels - 1 makes
    // that level exactly 1. With 4 levels, 0.6 gives 2 / 3. At least two levels are needed.
    return std::floor(std::clamp(v, 0.0f, 0.999f) * float(levels)) / float(levels - 1);
}

// A tone shared by an 8 x 8 column patch and four layers.
float patch_jitter(int x, int y, int el, uint32_t seed) {
    return 0.92f + 0.16f * steps(hash01(x >> 3, y >> 3, el >> 2, seed + 77), 6);
}

} // namespace

uint32_t terrain_colour(const Terrain& t, int x, int y, int z) {
    // Colours depend only on the cell, its position and the stored seed, so terrain_encode can ask
    // for them from several threads in any order.
    uint32_t s = t.seed;
    int el = z_of(z);
    float jitter = patch_jitter(x, y, el, s);
    float patch = steps(vnoise(float(x), float(y), 16, s + 78), 4);
    switch (terrain_get(t, x, y, z)) {
    case MAT_WATER: {
        float w = steps(vnoise(float(x), float(y), 8, s + 79), 3);
        return rgb(30 + int(20 * w), 80 + int(30 * w), 150 + int(40 * w));
    }
    case MAT_GRASS: {
        uint32_t c = mix(rgb(64, 120, 40), rgb(122, 152, 60), patch);
        float dry = vnoise(float(x), float(y), 64, s + 83);
        // Dry patches begin at noise 0.6. The clamped value is scaled to 0 .. 1 for steps() and
        // back again, so the blend is 0, 0.35 or 0.7: noise 0.75 gives 0.35.
        c = mix(c, rgb(150, 150, 70), steps(std::clamp((dry - 0.6f) * 2.5f, 0.0f, 0.7f) / 0.7f, 3) * 0.7f);
        // Grass fades towards a paler tone from layer 28 on: layer 40 gives 0.6, stepped to two
        // thirds.
        c = mix(c, rgb(150, 160, 90), steps(std::clamp((el - 28) / 20.0f, 0.0f, 1.0f), 4));
        return tint(c, jitter);
    }
    case MAT_DIRT:
        return tint(mix(rgb(112, 80, 50), rgb(136, 100, 62), patch), jitter);
    case MAT_ROCK: {
        // Strata: bands of two or three blocks with their own tone.
        float band = steps(hash01(0, 0, el / 3, s + 80), 4);
        uint32_t c = mix(rgb(120, 116, 110), rgb(160, 140, 116), band);
        c = mix(c, rgb(96, 92, 90), patch * 0.5f);
        return tint(c, jitter);
    }
    case MAT_SAND:
        return tint(mix(rgb(206, 190, 140), rgb(190, 170, 120), patch), jitter);
    case MAT_GRAVEL:
        return tint(mix(rgb(150, 146, 138), rgb(120, 116, 108), steps(hash01(x >> 1, y >> 1, el, s + 81), 3)),
                    1.0f);
    case MAT_PLANK:
        return tint((x + y) % 2 ? rgb(150, 104, 60) : rgb(136, 92, 52), jitter);
    case MAT_BRICK: {
        // Mortar appears on even layers at every fourth block, and the spot moves by two from one
        // such layer to the next, which gives a staggered pattern.
        bool mortar = el % 2 == 0 && ((x + y + (el / 2) * 2) % 4 == 0);
        return mortar ? rgb(190, 180, 170) : tint(rgb(156, 66, 48), jitter);
    }
    case MAT_STONE:
        return tint(rgb(140, 140, 146), jitter);
    case MAT_ROOF:
        return tint(el % 2 ? rgb(110, 46, 36) : rgb(130, 56, 42), jitter);
    case MAT_LOG:
        return tint(rgb(96, 66, 40), jitter);
    case MAT_LEAVES:
        return tint(
            mix(rgb(40, 100, 36), rgb(70, 130, 46), steps(hash01(x >> 1, y >> 1, el >> 1, s + 82), 3)), 1.0f);
    case MAT_CONCRETE:
        return tint(rgb(178, 176, 170), jitter);
    case MAT_SNOW:
        // The jitter is damped to well under one percent, so snow keeps an almost even white.
        return tint(rgb(236, 240, 246), 0.96f + 0.04f * jitter);
    default:
        return rgb(103, 64, 40);
    }
}

Terrain terrain_generate(MapStyle style, uint32_t seed) {
    Terrain t;
    // Kept with the map because terrain_colour derives its patterns from it later.
    t.seed = seed;
    t.mat.assign(size_t(MAP_X) * MAP_Y * MAP_Z, MAT_AIR);
    // g works on t by reference. Setting the low bit gives rnd() a nonzero start; from zero,
    // xorshift would return nothing but zeros.
    Gen g{t, std::vector<int>(size_t(MAP_X) * MAP_Y, 0), seed, seed | 1};
    if (style == MAP_QUARRY) {
        generate_quarry(g);
    } else {
        generate_hamlet(g);
    }
    // The bottom layer is solid everywhere; under open water it is water.
    for (int y = 0; y < MAP_Y; y++) {
        for (int x = 0; x < MAP_X; x++) {
            uint8_t& m = t.mat[idx(x, y, MAP_Z - 1)];
            // Looks at the cell just above the bottom layer: if that is air, the bottom cell lies
            // open and becomes water, whatever was there.
            if (m == MAT_AIR || t.mat[idx(x, y, MAP_Z - 2)] == MAT_AIR) {
                m = MAT_WATER;
            }
        }
    }
    return t;
}

std::vector<uint8_t> terrain_encode(const Terrain& t) {
    // Solid masks: bit z of a column is cell z.
    std::vector<uint64_t> solid(size_t(MAP_X) * MAP_Y);
    // This pass must be finished for all rows before the next begins, because hiding a cell
    // depends on the masks of neighbouring rows.
    parallel_rows([&](int y) {
        for (int x = 0; x < MAP_X; x++) {
            uint64_t m = 0;
            for (int z = 0; z < MAP_Z; z++) {
                if (t.mat[idx(x, y, z)] != MAT_AIR) {
                    m |= 1ull << z;
                }
            }
            // Forcing the bottom bit guarantees that the span search below finds solid ground in
            // every column and so comes to an end.
            solid[size_t(y) * MAP_X + size_t(x)] = m | 1ull << (MAP_Z - 1);
        }
    });
    auto mask = [&](int x, int y) {
        return solid[size_t(y & (MAP_Y - 1)) * MAP_X + size_t(x & (MAP_X - 1))];
    };
    // One buffer per row, created up front, so the threads share nothing they write to and the
    // result does not depend on their timing.
    std::vector<std::vector<uint8_t>> rows(MAP_Y);
    parallel_rows([&](int y) {
        std::vector<uint8_t>& out = rows[size_t(y)];
        auto word = [&](uint32_t c) {
            out.push_back(uint8_t(c & 255));
            out.push_back(uint8_t((c >> 8) & 255));
            out.push_back(uint8_t((c >> 16) & 255));
            out.push_back(0x7F);
        };
        for (int x = 0; x < MAP_X; x++) {
            uint64_t S = mask(x, y);
            // A cell is hidden when all six neighbours are solid; the sky above
            // z = 0 is air and the space below the bottom layer is solid.
            uint64_t above = S << 1, below = (S >> 1) | (1ull << (MAP_Z - 1));
            uint64_t hidden =
                S & mask(x + 1, y) & mask(x - 1, y) & mask(x, y + 1) & mask(x, y - 1) & above & below;
            uint64_t E = S & ~hidden;
            auto solid_at = [&](int z) { return (S >> z) & 1; };
            auto exposed_at = [&](int z) { return (E >> z) & 1; };
            auto colour = [&](int z) { return terrain_colour(t, x, y, z) | 0x7F000000u; };
            int z = 0;
            bool first = true;
            // Each pass writes one span: air from a, exposed cells s to e, hidden cells up to u,
            // then perhaps the exposed underside up to b. A column with solid cells from 40 down
            // and only 40 and 41 exposed gives the header 0, 40, 41, 0 and two colours.
            while (true) {
                int a = z;
                while (z < MAP_Z && !solid_at(z)) {
                    z++;
                }
                int s = z;
                while (z < MAP_Z && solid_at(z) && exposed_at(z)) {
                    z++;
                }
                int e = z - 1;
                int u = z;
                while (u < MAP_Z && solid_at(u) && !exposed_at(u)) {
                    u++;
                }
                int air = first ? 0 : a;
                first = false;
                int top = e - s + 1;
                // Nothing but hidden cells, or none, remain below, so this is the last span. Its
                // length byte is 0 and the colour count follows from s and e.
                if (u == MAP_Z) {
                    out.insert(out.end(), {0, uint8_t(s), uint8_t(e), uint8_t(air)});
                    for (int k = s; k <= e; k++) {
                        word(colour(k));
                    }
                    break;
                }
                int b = u, bottom = 0;
                if (solid_at(u)) {
                    while (b < MAP_Z && solid_at(b) && exposed_at(b)) {
                        b++;
                    }
                    // The run belongs to this span only if air follows. If it ends at hidden cells
                    // or at the bottom, it is left for the next span, which then has no air and
                    // takes it as its top colours.
                    if (b < MAP_Z && !solid_at(b)) {
                        bottom = b - u; // colours just above the next air run
                    }
                }
                // The length counts four-byte words including this header. With 30 and 31 exposed,
                // 32 to 39 hidden, 40 and 41 exposed and air from 42, it is 1 + 2 + 2 = 5, and the
                // next span starts at 42.
                out.insert(out.end(), {uint8_t(1 + top + bottom), uint8_t(s), uint8_t(e), uint8_t(air)});
                for (int k = s; k <= e; k++) {
                    word(colour(k));
                }
                for (int k = u; k < u + bottom; k++) {
                    word(colour(k));
                }
                // Next span: after the bottom colours the air starts at b; without
                // them it starts at u (air) or is empty (a coloured run at u).
                z = bottom ? b : u;
            }
        }
    });
    std::vector<uint8_t> all;
    size_t total = 0;
    for (auto& r : rows) {
        total += r.size();
    }
    all.reserve(total);
    // Joined in y order, with x running inside each row. No column index is stored, so a reader
    // finds each column by walking the spans before it.
    for (auto& r : rows) {
        all.insert(all.end(), r.begin(), r.end());
    }
    return all;
}
