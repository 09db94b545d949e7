// Checks the generated resource folders the way the game will read them,
// with readers written here from the file formats (none of the generator's
// code is used): KV6 models, PNG pictures and the flag atlas, WAV sounds,
// the fonts, and the VXL reference maps.
#include "shared/vxl.h"

#include "support_files.h"

#include <gtest/gtest.h>
#include <lodepng.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Reads the generated resources, mostly from QB_RUN_DIR, with small parsers and asserts on what
// comes out. The model and map parsers stop at the first inconsistency and hand back a message, so
// the same code also runs on handmade broken data. Models pass through load_model and kv6_parse
// before kv6_face_fault, which depends on the x and y the parser fills in. Maps are walked into
// the bit masks of a MapScan, tested for exposure, and then compared with the map store. Tests
// share only constant tables of names and load their own data.
std::string run_path(const std::string& rel) {
    return std::string(QB_RUN_DIR) + "/" + rel;
}

// Assembling single bytes works at any alignment and on any host byte order. The caller guarantees
// four readable bytes; 00 01 00 00 gives 0x00000100.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
// The bits are copied instead of cast, which keeps to the aliasing rules; 00 00 80 3F gives 1.0f.
float lef(const uint8_t* p) {
    uint32_t v = le32(p);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// ---- KV6 ----

struct Kv6Voxel {
    uint32_t rgb; // red << 16 | green << 8 | blue
    int x, y, z;  // file axes, z down
    // vis has one bit per face, from bit 0: -x, +x, -y, +y, -z, +z. dir is an index into the
    // 256-entry normal table.
    uint8_t vis, dir;
};

// The voxels of all columns lie back to back. ylen holds the count of column (x, y) at x * ys + y,
// and xlen the total of each x slice.
struct Kv6 {
    int xs = 0, ys = 0, zs = 0;
    // Pivots are in voxels along the file axes, so zpivot counts from the top of the model.
    float xpivot = 0, ypivot = 0, zpivot = 0;
    std::vector<Kv6Voxel> voxels;
    std::vector<uint32_t> xlen;
    std::vector<uint16_t> ylen;
};

// Parses the whole file; any inconsistency of the layout is an error.
bool kv6_parse(const std::vector<uint8_t>& d, Kv6& m, std::string& err) {
    // The fixed header is 32 bytes, so every offset read below exists once this passes. A file
    // that could not be read arrives empty and also ends here.
    if (d.size() < 32 || std::memcmp(d.data(), "Kvxl", 4) != 0) {
        err = "no Kvxl header";
        return false;
    }
    m.xs = int(le32(&d[4]));
    m.ys = int(le32(&d[8]));
    m.zs = int(le32(&d[12]));
    m.xpivot = lef(&d[16]);
    m.ypivot = lef(&d[20]);
    m.zpivot = lef(&d[24]);
    uint32_t n = le32(&d[28]);
    // A size with its top bit set arrives negative and is refused too. The ceiling of 256 keeps
    // cell keys, of which there are at most 256 * 256 * 256 = 16777216, within an int.
    if (m.xs <= 0 || m.ys <= 0 || m.zs <= 0 || m.xs > 256 || m.ys > 256 || m.zs > 256) {
        err = "bad sizes";
        return false;
    }
    // Widening before the multiplication keeps a huge voxel count from wrapping. A 2 x 1 x 1 model
    // with two voxels needs 32 + 16 + 8 + 4 = 60 bytes. The exact match is what keeps the three
    // read loops below in bounds.
    size_t expect = 32 + size_t(n) * 8 + size_t(m.xs) * 4 + size_t(m.xs) * size_t(m.ys) * 2;
    if (d.size() != expect) {
        err = "file size " + std::to_string(d.size()) + " != " + std::to_string(expect);
        return false;
    }
    size_t off = 32;
    for (uint32_t i = 0; i < n; i++, off += 8) {
        // The colour bytes come as blue, green, red, and the fourth byte is skipped. A voxel
        // record stores only its z; x and y stay 0 until the column pass fills them.
        Kv6Voxel v{uint32_t(d[off + 2]) << 16 | uint32_t(d[off + 1]) << 8 | d[off],
                   0,
                   0,
                   le16(&d[off + 4]),
                   d[off + 6],
                   d[off + 7]};
        m.voxels.push_back(v);
    }
    for (int x = 0; x < m.xs; x++, off += 4) {
        m.xlen.push_back(le32(&d[off]));
    }
    for (int i = 0; i < m.xs * m.ys; i++, off += 2) {
        m.ylen.push_back(le16(&d[off]));
    }
    // Columns take consecutive voxels, x outer and y inner.
    size_t k = 0;
    for (int x = 0; x < m.xs; x++) {
        for (int y = 0; y < m.ys; y++) {
            for (int j = 0; j < m.ylen[size_t(x * m.ys + y)]; j++, k++) {
                // The counts come from the file and their sum may exceed the voxels read, so this
                // has to stop before the index does.
                if (k >= m.voxels.size()) {
                    err = "ylen runs past the voxels";
                    return false;
                }
                m.voxels[k].x = x;
                m.voxels[k].y = y;
            }
        }
    }
    // A smaller total would leave the last voxels at x 0, y 0, as if they belonged to the first
    // column. xlen is compared later, in kv6_face_fault.
    if (k != m.voxels.size()) {
        err = "ylen total " + std::to_string(k) + " != voxel count " + std::to_string(m.voxels.size());
        return false;
    }
    return true;
}

// Visible-face bits against the neighbourhood. Hidden voxels are not stored,
// so a clear bit towards an unstored cell means that cell is buried solid;
// such a cell must then be enclosed on all six sides, and no stored voxel may
// see it as air. Returns a description of the first fault, or "".
std::string kv6_face_fault(const Kv6& m) {
    // Inside the model each cell has its own key, which the fill below divides back into x, y and
    // z.
    auto key = [&](int x, int y, int z) { return (x * m.ys + y) * m.zs + z; };
    auto inside = [&](int x, int y, int z) {
        return x >= 0 && y >= 0 && z >= 0 && x < m.xs && y < m.ys && z < m.zs;
    };
    // stored holds the cells with a voxel, buried the unstored cells taken to be solid, and
    // seen_air the cells some voxel shows a face to. A cell in both of the last two is a
    // contradiction.
    std::set<int> stored, buried, seen_air;
    // All voxels are entered before any face is judged, because a neighbour may come later in the
    // list.
    for (const Kv6Voxel& v : m.voxels) {
        if (!stored.insert(key(v.x, v.y, v.z)).second) {
            return "duplicate voxel";
        }
    }
    const int dirs[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    for (const Kv6Voxel& v : m.voxels) {
        if (v.z >= m.zs) {
            return "zpos outside the model";
        }
        // Six faces use bits 0 to 5, so 63 is the largest mask. A mask of 0 would be a hidden
        // voxel, which should not be stored at all.
        if (v.vis == 0 || v.vis > 63) {
            return "stored voxel with no visible face or stray bits";
        }
        for (int b = 0; b < 6; b++) {
            int nx = v.x + dirs[b][0], ny = v.y + dirs[b][1], nz = v.z + dirs[b][2];
            bool open = !inside(nx, ny, nz) || !stored.count(key(nx, ny, nz));
            bool bit = v.vis >> b & 1;
            if (bit && inside(nx, ny, nz) && stored.count(key(nx, ny, nz))) {
                return "face marked visible towards a stored voxel";
            }
            if (!bit && !inside(nx, ny, nz)) {
                return "face marked hidden towards the outside";
            }
            if (bit) {
                // A hidden face towards the outside has already been refused, so open here means
                // an unstored cell inside the model, and the clear bit claims it is solid.
                seen_air.insert(key(nx, ny, nz));
            } else if (open) {
                buried.insert(key(nx, ny, nz));
            }
        }
    }
    // Cells buried deeper are reached from the first buried layer; the fill
    // must stay inside the model and never reach a cell some voxel sees as air.
    std::vector<int> todo(buried.begin(), buried.end());
    while (!todo.empty()) {
        int b = todo.back();
        todo.pop_back();
        if (seen_air.count(b)) {
            return "a cell is air for one neighbour and solid for another";
        }
        // Undoes key: with ys 4 and zs 5, key 33 gives x 1, y 2, z 3.
        int x = b / (m.ys * m.zs), y = b / m.zs % m.ys, z = b % m.zs;
        for (const auto& d : dirs) {
            int nx = x + d[0], ny = y + d[1], nz = z + d[2];
            if (!inside(nx, ny, nz)) {
                return "a buried cell touches the outside";
            }
            int k = key(nx, ny, nz);
            // Only a cell that is new to buried is queued, so none is visited twice and the loop
            // ends.
            if (!stored.count(k) && buried.insert(k).second) {
                todo.push_back(k);
            }
        }
    }
    // xlen repeats what ylen already says, so each slice is summed and compared on its own.
    for (int x = 0; x < m.xs; x++) {
        uint32_t sum = 0;
        for (int y = 0; y < m.ys; y++) {
            sum += m.ylen[size_t(x * m.ys + y)];
        }
        if (sum != m.xlen[size_t(x)]) {
            return "xlen differs from the ylen of its slice";
        }
    }
    return "";
}

struct ModelEntry {
    const char* name;
    // Edge length of one voxel, in the same unit as limit.
    float scale;
    float limit; // 0: not checked by the game
    bool team;   // must carry team-coloured voxels
};

// The model table of the game: paths, scales and size limits.
const ModelEntry MODELS[] = {
    {"playerdead", 0.1f, 0, true},
    {"playerhead", 0.1f, 1.2f, true},
    {"playertorso", 0.1f, 1.8f, true},
    {"playertorsoc", 0.1f, 1.6f, true},
    {"playerarms", 0.1f, 2.0f, true},
    {"playerleg", 0.1f, 2.0f, false},
    {"playerlegc", 0.1f, 1.6f, false},
    {"intel", 0.2f, 0, true},
    {"cp", 0.278f, 0, true},
    {"semi", 0.05f, 2.25f, true},
    {"smg", 0.05f, 2.25f, true},
    {"shotgun", 0.05f, 2.25f, true},
    {"spade", 0.05f, 2.25f, true},
    {"block", 0.05f, 2.25f, false},
    {"grenade", 0.05f, 2.25f, true},
    {"semitracer", 0.05f, 0, false},
    {"smgtracer", 0.05f, 0, false},
    {"shotguntracer", 0.05f, 0, false},
    {"semicasing", 0.0125f, 0, false},
    {"smgcasing", 0.0125f, 0, false},
    {"shotguncasing", 0.0125f, 0, false},
};

// A parse error is reported without ending the test, since an ASSERT cannot be used in a function
// that returns a value. The caller may therefore get an empty or partly filled model.
Kv6 load_model(const std::string& name) {
    Kv6 m;
    std::string err;
    std::vector<uint8_t> d = support_read_bytes(run_path("kv6/" + name + ".kv6"));
    EXPECT_TRUE(kv6_parse(d, m, err)) << name << ": " << err;
    return m;
}

TEST(AssetModels, EveryModelIsWellFormedAndWithinItsLimit) {
    for (const ModelEntry& s : MODELS) {
        SCOPED_TRACE(s.name);
        Kv6 m = load_model(s.name);
        ASSERT_FALSE(m.voxels.empty());
        if (s.limit > 0) {
            // The longest side decides: at scale 0.05 a limit of 2.25 allows 45 voxels. The small
            // addition absorbs float rounding.
            EXPECT_LE(std::max({m.xs, m.ys, m.zs}) * s.scale, s.limit + 1e-5f);
        }
        EXPECT_EQ(kv6_face_fault(m), "");
        // Voxels of a column run from the top down without repeats.
        for (size_t i = 1; i < m.voxels.size(); i++) {
            // The voxels of a column are adjacent in the list, so comparing neighbouring pairs
            // covers the whole order.
            const Kv6Voxel &a = m.voxels[i - 1], &b = m.voxels[i];
            if (a.x == b.x && a.y == b.y) {
                EXPECT_LT(a.z, b.z);
            }
        }
        size_t team = 0;
        std::set<uint32_t> colours;
        for (const Kv6Voxel& v : m.voxels) {
            // A colour of exactly 0 counts as a team voxel. Ordinary art must avoid pure black,
            // because a single such voxel fails a model whose table entry says it has no team
            // colour.
            team += v.rgb == 0;
            colours.insert(v.rgb);
        }
        EXPECT_EQ(team > 0, s.team) << team << " team voxels";
        // Shaded art, not a one-colour box.
        EXPECT_GE(colours.size(), std::string(s.name) == "block" ? 2u : 4u);
    }
}

TEST(AssetModels, NormalsPointOutOfTheModel) {
    // The 256-entry normal table of the format (file axes, z down); a voxel's
    // normal should lean towards the faces it shows.
    const double phi = M_PI * (3.0 - std::sqrt(5.0));
    // The table is a spiral over the unit sphere: z rises evenly while the angle advances by phi,
    // about 2.4 radians, per entry.
    double table[256][3];
    for (int i = 0; i < 256; i++) {
        // Entry 0 has z = 1/255 - 1, about -0.996. Entry 255 would come to about 1.004, so z is
        // held at 1, and the radius is kept from becoming the root of a negative number.
        double z = std::min(1.0, (2.0 * i + 1.0) / 255.0 - 1.0), r = std::sqrt(std::max(0.0, 1 - z * z));
        table[i][0] = r * std::cos(i * phi);
        table[i][1] = r * std::sin(i * phi);
        table[i][2] = z;
    }
    const int dirs[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    for (const ModelEntry& s : MODELS) {
        SCOPED_TRACE(s.name);
        Kv6 m = load_model(s.name);
        size_t agree = 0, judged = 0;
        for (const Kv6Voxel& v : m.voxels) {
            // Sum of the directions of the visible faces: -x and -z give (-1, 0, -1). It is not
            // normalised, since only the sign of the dot product is used.
            double open[3] = {0, 0, 0};
            for (int b = 0; b < 6; b++) {
                if (v.vis >> b & 1) {
                    for (int k = 0; k < 3; k++) {
                        open[k] += dirs[b][k];
                    }
                }
            }
            if (open[0] == 0 && open[1] == 0 && open[2] == 0) {
                continue; // open on opposite sides: no preferred direction
            }
            judged++;
            // The comparison applies to the whole sum, so this adds 1 when the normal lies less
            // than 90 degrees from the open direction.
            agree += table[v.dir][0] * open[0] + table[v.dir][1] * open[1] + table[v.dir][2] * open[2] > 0;
        }
        // Nine in ten must agree, rounded down: of 15 judged voxels, 13 are enough.
        EXPECT_GE(agree, judged * 9 / 10) << agree << " of " << judged;
    }
}

TEST(AssetModels, FaceCheckerRejectsInconsistentFixtures) {
    // Two voxels side by side along x: the shared faces must be hidden.
    Kv6 good;
    good.xs = 2;
    good.ys = good.zs = 1;
    // 0x3D is all six faces without bit 1 (+x) and 0x3E all without bit 0 (-x), so each voxel
    // hides just the face towards the other.
    good.voxels = {{0x808080, 0, 0, 0, 0x3D, 0}, {0x808080, 1, 0, 0, 0x3E, 0}};
    good.xlen = {1, 1};
    good.ylen = {1, 1};
    EXPECT_EQ(kv6_face_fault(good), "");
    Kv6 open_inner = good;
    open_inner.voxels[0].vis = 0x3F; // +x marked visible towards its neighbour
    EXPECT_NE(kv6_face_fault(open_inner), "");
    Kv6 hidden_outer = good;
    hidden_outer.voxels[1].vis = 0x3C; // +x of the last voxel faces the outside
    EXPECT_NE(kv6_face_fault(hidden_outer), "");
    Kv6 bad_xlen = good;
    // The total is still 2, so only the comparison slice by slice can notice this.
    bad_xlen.xlen = {2, 0};
    EXPECT_NE(kv6_face_fault(bad_xlen), "");
}

TEST(AssetModels, PlayerPartsMatchTheHitBoxes) {
    // Pivot and size of each body box, as the hit test places them (the
    // vertical pivot is counted from the model's bottom: zsiz - zpivot).
    struct Box {
        const char* name;
        float px, py, pz;
        int sx, sy, sz;
    } boxes[] = {
        {"playerhead", 2.5f, 2.5f, 0.5f, 6, 6, 6},   {"playertorso", 3.5f, 1.5f, 9.5f, 8, 4, 9},
        {"playertorsoc", 3.5f, 6.5f, 6.5f, 8, 8, 7}, {"playerleg", 1, 1.5f, 12, 3, 5, 12},
        {"playerlegc", 1, 1.5f, 7, 3, 7, 8},         {"playerarms", 5.5f, -0.5f, 5.5f, 2, 9, 6},
    };
    for (const Box& b : boxes) {
        SCOPED_TRACE(b.name);
        Kv6 m = load_model(b.name);
        EXPECT_FLOAT_EQ(m.xpivot, b.px);
        EXPECT_FLOAT_EQ(m.ypivot, b.py);
        EXPECT_FLOAT_EQ(float(m.zs) - m.zpivot, b.pz);
        // The box starts at voxel 0 on every axis; the visible voxels fill it edge to edge.
        int lo[3] = {999, 999, 999}, hi[3] = {-1, -1, -1};
        for (const Kv6Voxel& v : m.voxels) {
            // File z counts from the top, the hit box from the bottom: in a model 6 layers high, z
            // 5 becomes 0.
            int up = m.zs - 1 - v.z;
            // Voxels beyond the box are skipped, not failed, because the arms model also contains
            // a second arm outside its first box.
            if (v.x < b.sx && v.y < b.sy && up < b.sz) {
                int c[3] = {v.x, v.y, up};
                for (int i = 0; i < 3; i++) {
                    lo[i] = std::min(lo[i], c[i]);
                    hi[i] = std::max(hi[i], c[i]);
                }
            }
        }
        // If no voxel falls in the box, lo stays at 999 and hi at -1, so an empty box fails as
        // well.
        EXPECT_EQ(lo[0], 0);
        EXPECT_EQ(lo[1], 0);
        EXPECT_EQ(lo[2], 0);
        EXPECT_EQ(hi[0], b.sx - 1);
        EXPECT_EQ(hi[1], b.sy - 1);
        EXPECT_EQ(hi[2], b.sz - 1);
        if (std::string(b.name) != "playerarms") {
            EXPECT_EQ(m.xs, b.sx);
            EXPECT_EQ(m.ys, b.sy);
            EXPECT_EQ(m.zs, b.sz);
        }
    }
}

TEST(AssetModels, ArmsFillBothArmBoxes) {
    // The second arm box is the first box's frame turned by -45 degrees about
    // the vertical axis: pivot (-3.5, 4.25, 1.5), size (3, 14, 2). A voxel
    // centre q of the arms frame lies at R(+45) q in that box's frame.
    Kv6 m = load_model("playerarms");
    size_t first = 0, second = 0, outside = 0;
    float z2_min = 1e9f, z2_max = -1e9f;
    const float k = std::sqrt(0.5f);
    for (const Kv6Voxel& v : m.voxels) {
        // Voxel centres relative to the pivot, at 0.1 per voxel; the 0.5 moves from the voxel's
        // corner to its centre. With xpivot 5.5, x 0 becomes -0.5.
        float X = (v.x - m.xpivot + 0.5f) * 0.1f, Z = (v.y - m.ypivot + 0.5f) * 0.1f;
        // The height is turned to point upwards first. With the pivot 5.5 above the bottom, the
        // lowest layer lies at (0 - 5.5 + 0.5) * 0.1 = -0.5.
        float U = ((m.zs - 1 - v.z) - (m.zs - m.zpivot) + 0.5f) * 0.1f;
        // The limits are the edges of the box, half a voxel beyond the outer centres: centres at x
        // -0.5 and -0.4 give -0.55 to -0.35. Rounding of a centre therefore cannot change the
        // answer.
        bool in1 = X >= -0.55f && X <= -0.35f && Z >= 0.05f && Z <= 0.95f && U >= -0.55f && U <= 0.05f;
        // The 45 degree turn into the second box's frame: X 0.3, Z 0.3 becomes X2 0.424, Z2 0.
        float X2 = (X + Z) * k, Z2 = (Z - X) * k;
        // The width gets 0.06 extra on both sides, because a slanted arm built on a square grid
        // has stepped edges.
        bool in2 = X2 >= 0.35f - 0.06f && X2 <= 0.65f + 0.06f && Z2 >= -0.425f && Z2 <= 0.975f &&
                   U >= -0.15f && U <= 0.05f;
        first += in1;
        // A voxel inside both boxes counts for the first alone, so the first arm cannot make the
        // second look filled.
        second += in2 && !in1;
        outside += !in1 && !in2;
        if (in2 && !in1) {
            z2_min = std::min(z2_min, Z2);
            z2_max = std::max(z2_max, Z2);
        }
    }
    EXPECT_GT(first, 20u);
    EXPECT_GT(second, 20u);
    EXPECT_LE(outside, (first + second) / 10) << "arm voxels outside both hit boxes";
    // The second arm reaches from the shoulder to the fore-end.
    EXPECT_LT(z2_min, 0.0f);
    EXPECT_GT(z2_max, 0.7f);
}

// ---- PNG ----

struct PictureEntry {
    const char* path;
    unsigned w, h;
};

const PictureEntry PICTURES[] = {
    {"png/splash.png", 1024, 768},    {"png/health.png", 64, 64},       {"png/block.png", 64, 64},
    {"png/grenade.png", 64, 64},      {"png/semiammo.png", 64, 64},     {"png/smgammo.png", 64, 64},
    {"png/shotgunammo.png", 64, 64},  {"png/semi.png", 512, 512},       {"png/smg.png", 512, 512},
    {"png/shotgun.png", 512, 512},    {"png/white.png", 16, 16},        {"png/target.png", 16, 16},
    {"png/indicator.png", 256, 256},  {"png/player.png", 32, 32},       {"png/medical.png", 32, 32},
    {"png/intel.png", 32, 32},        {"png/command.png", 32, 32},      {"png/tracer.png", 32, 32},
    {"png/ui/wait.png", 64, 64},      {"png/ui/join.png", 64, 64},      {"png/ui/reload.png", 64, 64},
    {"png/ui/bg.png", 512, 512},      {"png/ui/input.png", 128, 32},    {"png/ui/box_empty.png", 32, 32},
    {"png/ui/box_check.png", 32, 32}, {"png/ui/collapsed.png", 32, 32}, {"png/ui/expanded.png", 32, 32},
    {"png/ui/flags.png", 512, 512},   {"png/ui/alert.png", 64, 64},
};

struct Image {
    unsigned w = 0, h = 0;
    std::vector<uint8_t> px;
    // Pixels are four bytes, RGBA, in rows from the top. In a picture 512 wide, (1, 2) starts at
    // byte (2 * 512 + 1) * 4 = 4100. Nothing checks the range, so callers must know the size.
    const uint8_t* at(unsigned x, unsigned y) const { return &px[(size_t(y) * w + x) * 4]; }
};

Image decode(const std::string& rel) {
    Image img;
    unsigned char* out = nullptr;
    unsigned err = lodepng_decode32_file(&out, &img.w, &img.h, run_path(rel).c_str());
    EXPECT_EQ(err, 0u) << rel << ": " << lodepng_error_text(err);
    // The decoder's buffer comes from malloc, so it is copied and then released with free. When
    // there is none, px stays empty and at must not be used.
    if (out) {
        img.px.assign(out, out + size_t(img.w) * img.h * 4);
        free(out);
    }
    return img;
}

TEST(AssetPictures, EveryPictureDecodesAtItsSize) {
    for (const PictureEntry& s : PICTURES) {
        SCOPED_TRACE(s.path);
        Image img = decode(s.path);
        EXPECT_EQ(img.w, s.w);
        EXPECT_EQ(img.h, s.h);
        size_t opaque = 0;
        // Starting at 3 in steps of 4 visits the alpha bytes alone.
        for (size_t i = 3; i < img.px.size(); i += 4) {
            opaque += img.px[i] > 0;
        }
        // More than one pixel in fifty must show: for 64 x 64 that is more than 4096 / 50 = 81
        // pixels.
        EXPECT_GT(opaque, img.px.size() / 4 / 50) << "nearly empty picture";
    }
    // The background is drawn tiled: its opposite edges must meet.
    Image bg = decode("png/ui/bg.png");
    // The columns 255, 256 and 511 read below exist only at this width.
    ASSERT_EQ(bg.w, 512u);
    double step = 0, inner = 0;
    for (unsigned y = 0; y < bg.h; y++) {
        // The red step across the seam is measured against the step between two neighbouring
        // columns in the middle, so the picture's own texture sets the tolerance.
        step += std::abs(bg.at(0, y)[0] - bg.at(511, y)[0]);
        inner += std::abs(bg.at(255, y)[0] - bg.at(256, y)[0]);
    }
    // Over 512 rows the constant allows one level of difference per row, so a perfectly flat
    // middle does not demand identical edges.
    EXPECT_LE(step, inner * 1.5 + 512);
}

// The browser's sorted country table: index i selects cell 64 + i.
const char* COUNTRIES = "AD AE AF AG AI AL AM AN AO AQ AR AS AT AU AW AX AZ BA BB BD BE BF BG BH BI BJ BL BM "
                        "BN BO BR BS BT BV BW BY "
                        "BZ CA CC CD CF CG CH CI CK CL CM CN CO CR CS CU CV CX CY CZ DE DJ DK DM DO DZ EC EE "
                        "EG EH ER ES ET FI FJ FK "
                        "FM FO FR FX GA GB GD GE GF GG GH GI GL GM GN GP GQ GR GS GT GU GW GY HK HM HN HR HT "
                        "HU ID IE IL IN IO IQ IR "
                        "IS IT JE JM JO JP KE KG KH KI KM KN KP KR KW KY KZ LA LAN LB LC LI LK LR LS LT LU "
                        "LV LY MA MC MD ME MF MG MH "
                        "MK ML MM MN MO MP MQ MR MS MT MU MV MW MX MY MZ NA NC NE NF NG NI NL NO NP NR NU NZ "
                        "OM PA PE PF PG PH PK PL "
                        "PM PN PR PS PT PW PY QA RE RO RS RU RW SA SB SC SD SE SG SH SI SJ SK SL SM SN SO SR "
                        "ST SV SY SZ TC TD TF TG "
                        "TH TJ TK TL TM TN TO TP TR TT TV TW TZ UA UG UM US UY UZ VA VC VE VG VI VN VU WF WS "
                        "XT YE YT YU ZA ZM ZW";

// Pixels of one cell, read with the texture-coordinate rule of the UI pass:
// id 63 at (0, 0.9375), id 64 + i at column i % 14, row i / 14, cells of
// 0.0703125 x 0.046875 of the picture.
std::vector<uint8_t> flag_cell(const Image& atlas, int id) {
    // In a picture 512 high, cell 63 starts at row 480, below the 251 flags, whose 18 rows of 24
    // pixels end at 432.
    float u = 0, v = 0.9375f;
    if (id != 63) {
        int i = id - 64;
        // Id 80 is index 16, so column 2 of row 1, which starts at pixel (72, 24) of a 512 x 512
        // atlas.
        u = 0.0703125f * float(i % 14);
        v = 0.046875f * float(i / 14);
    }
    unsigned x0 = unsigned(u * atlas.w), y0 = unsigned(v * atlas.h);
    // At 512 x 512 a cell is exactly 36 x 24 pixels, so the truncation to whole pixels loses
    // nothing.
    unsigned cw = unsigned(0.0703125f * atlas.w), ch = unsigned(0.046875f * atlas.h);
    std::vector<uint8_t> out;
    for (unsigned y = y0; y < y0 + ch; y++) {
        for (unsigned x = x0; x < x0 + cw; x++) {
            out.insert(out.end(), atlas.at(x, y), atlas.at(x, y) + 4);
        }
    }
    return out;
}

// Mean absolute difference per byte, alpha included: cells that differ by 40 in one channel of
// four score 10. The first cell must not be empty, as its size is the divisor.
double cell_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double d = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); i++) {
        d += std::abs(int(a[i]) - int(b[i]));
    }
    return d / double(a.size());
}

TEST(AssetPictures, FlagAtlasHasDistinctFlagsAndANeutralCell) {
    std::vector<std::string> codes;
    std::istringstream in(COUNTRIES);
    for (std::string s; in >> s;) {
        codes.push_back(s);
    }
    // A flag's id is its position in the list, so one code too many or too few would shift the
    // flags after it.
    ASSERT_EQ(codes.size(), 251u);
    Image atlas = decode("png/ui/flags.png");
    ASSERT_EQ(atlas.w, 512u);
    ASSERT_EQ(atlas.h, 512u);
    auto id_of = [&](const std::string& c) {
        // The binary search needs the list sorted. AD gives 64 and AE 65; a code that is not
        // listed would get the id of its successor.
        return 64 + int(std::lower_bound(codes.begin(), codes.end(), c) - codes.begin());
    };
    std::vector<uint8_t> neutral = flag_cell(atlas, 63);
    // With cells of 36 x 24, the alpha of the centre pixel is at (12 * 36 + 18) * 4 + 3 = 1803.
    unsigned cw = unsigned(0.0703125f * 512), ch = unsigned(0.046875f * 512);
    // The neutral cell is an opaque picture of its own, not an empty slot.
    EXPECT_EQ(neutral[(size_t(ch / 2) * cw + cw / 2) * 4 + 3], 255);
    // Forty-odd of the countries seen most on game servers, plus the local network.
    const char* common[] = {"US", "DE", "GB", "FR", "RU", "CA", "BR", "PL", "NL", "SE", "FI", "NO", "DK",
                            "ES", "IT", "PT", "BE", "AT", "CH", "CZ", "UA", "JP", "CN", "KR", "AU", "NZ",
                            "MX", "AR", "CL", "TR", "GR", "HU", "RO", "IE", "IL", "IN", "ID", "TH", "BG",
                            "RS", "SK", "HR", "LT", "LV", "EE", "ZA", "SG", "PH", "LAN"};
    std::vector<std::vector<uint8_t>> seen;
    for (const char* c : common) {
        SCOPED_TRACE(c);
        std::vector<uint8_t> cell = flag_cell(atlas, id_of(c));
        EXPECT_EQ(cell[(size_t(ch / 2) * cw + cw / 2) * 4 + 3], 255) << "cell centre not opaque";
        EXPECT_GT(cell_difference(cell, neutral), 8.0) << "looks like the neutral cell";
        // Comparing with the cells seen so far is enough to cover every pair once.
        for (const auto& other : seen) {
            // Some real flags are close cousins (AU and NZ); 5 still means a visible difference.
            EXPECT_GT(cell_difference(cell, other), 5.0) << "looks like another flag";
        }
        seen.push_back(cell);
    }
}

// ---- WAV ----

// The sound table: every file the game loads at start-up.
const char* SOUNDS[] = {
    "footstep1",     "footstep2", "footstep3",    "footstep4",     "wade1",     "wade2",     "wade3",
    "wade4",         "jump",      "land",         "waterjump",     "waterland", "explode",   "waterexplode",
    "grenadebounce", "pin",       "fallhurt",     "pickup",        "horn",      "semishoot", "semireload",
    "smgshoot",      "smgreload", "shotgunshoot", "shotgunreload", "cock",      "hitground", "hitplayer",
    "build",         "woosh",     "whack",        "death",         "beep1",     "beep2",     "switch",
    "empty",         "intro",     "debris",       "bounce",        "impact",
};

TEST(AssetSounds, EverySoundIs16BitPcmWithoutClipping) {
    // Holds the full samples of each sound, so two names with identical content are found at
    // insertion.
    std::set<std::vector<short>> distinct;
    for (const char* name : SOUNDS) {
        SCOPED_TRACE(name);
        // libsndfile expects the format field to be zero when a file is opened for reading.
        SF_INFO info{};
        SNDFILE* f = sf_open(run_path(std::string("wav/") + name + ".wav").c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);
        EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
        EXPECT_EQ(info.channels, 1);
        double seconds = double(info.frames) / info.samplerate;
        EXPECT_GE(seconds, 0.05);
        EXPECT_LE(seconds, 4.0);
        std::vector<short> pcm(size_t(info.frames));
        // sf_read_short counts single samples, which equal the frames of a mono file.
        EXPECT_EQ(sf_read_short(f, pcm.data(), info.frames), info.frames);
        sf_close(f);
        int peak = 0;
        double energy = 0;
        for (short s : pcm) {
            // Widening to int comes first because -32768 has no positive counterpart in a short;
            // it becomes 32768 and counts as clipped.
            peak = std::max(peak, std::abs(int(s)));
            energy += double(s) * s;
        }
        EXPECT_LT(peak, 32767) << "clipped";
        EXPECT_GT(peak, 8000) << "too quiet to hear";
        // The root mean square catches a lone click that passes the peak test: ten samples of 9000
        // among 44100 give only about 136.
        EXPECT_GT(std::sqrt(energy / double(pcm.size())), 300.0) << "mostly silence";
        // No click at either end.
        EXPECT_LT(std::abs(int(pcm.front())), 2000);
        EXPECT_LT(std::abs(int(pcm.back())), 2000);
        EXPECT_TRUE(distinct.insert(pcm).second) << "same as another sound";
    }
}

// ---- Fonts and the contact sheet ----

TEST(AssetFonts, BothFontsAreTrueTypeFiles) {
    for (const char* path : {"fonts/Fixedsys.ttf", "fonts/Terminal.ttf"}) {
        SCOPED_TRACE(path);
        std::vector<uint8_t> d = support_read_bytes(run_path(path));
        // The signature check below reads four bytes, so a missing file has to stop here.
        ASSERT_GT(d.size(), 10000u);
        // A TrueType file starts with the bytes 00 01 00 00, which le32 reads as 0x00000100, or
        // with the tag "true".
        bool sfnt = le32(d.data()) == 0x00000100u || std::memcmp(d.data(), "true", 4) == 0;
        EXPECT_TRUE(sfnt);
    }
    unsigned char* out = nullptr;
    unsigned w = 0, h = 0;
    std::string sheet = std::string(QB_BINARY_DIR) + "/contact_sheet.png";
    EXPECT_EQ(lodepng_decode32_file(&out, &w, &h, sheet.c_str()), 0u);
    free(out);
    EXPECT_GE(w, 1000u);
    EXPECT_GE(h, 1000u);
}

// ---- VXL ----

struct MapScan {
    std::vector<uint64_t> solid;         // per column, bit z = cell z solid
    std::vector<uint64_t> coloured;      // per column, bit z = cell z has a colour word
    // Holds about one coloured cell in 97, so a missing entry does not mean an uncoloured cell.
    // Column 5, z 3 has the key 5 * 64 + 3 = 323.
    std::map<uint64_t, uint32_t> colour; // (column << 6 | z) -> colour, for spot checks
    std::vector<uint8_t> spans;          // spans per column
    std::set<uint32_t> palette;
    // Bytes taken up by the columns, set only when the walk succeeds.
    size_t used = 0;
};

// Walks the column records with the format's rules, checking every header
// against the bytes that remain. Returns false at the first fault.
bool vxl_walk(const std::vector<uint8_t>& d, int sx, int sy, int sz, MapScan& out, std::string& err) {
    size_t cols = size_t(sx) * size_t(sy);
    out.solid.assign(cols, 0);
    out.coloured.assign(cols, 0);
    out.spans.assign(cols, 0);
    size_t off = 0;
    for (size_t col = 0; col < cols; col++) {
        // Every cell starts solid and the spans then cut out the air, so buried cells without a
        // colour need no entry. sz must be 1 to 64, since a shift by 64 is undefined.
        uint64_t solid = ~0ull >> (64 - sz), coloured = 0;
        int prev_end = -1;
        bool first = true;
        while (true) {
            if (off + 4 > d.size()) {
                err = "column " + std::to_string(col) + " runs past the end";
                return false;
            }
            // n is the span's length in 4-byte words, header included, or 0 for the last span. s
            // to e is the top run of colours, and a is where the air above it begins.
            int n = d[off], s = d[off + 1], e = d[off + 2], a = d[off + 3];
            // e may be s - 1, which is an empty top run. A later span's air must begin below the
            // colours of the span before it and not after its own top; in the first span a is
            // ignored.
            if (s >= sz || e >= sz || e < s - 1 || (!first && (a > s || a <= prev_end))) {
                err = "bad span header in column " + std::to_string(col);
                return false;
            }
            int top = e - s + 1;
            // The last span has no stored length, so it comes from the top run: one colour and the
            // header make 8 bytes.
            size_t len = n ? size_t(n) * 4 : size_t(top + 1) * 4;
            if (n && n < 1 + top) {
                err = "span shorter than its top run";
                return false;
            }
            if (off + len > d.size()) {
                err = "span runs past the end";
                return false;
            }
            if (!first) {
                // Only the gap from a to s is air. The cells between the previous span's runs stay
                // solid, with no colour of their own.
                for (int z = a; z < s; z++) {
                    solid &= ~(1ull << z);
                }
            } else {
                for (int z = 0; z < s; z++) {
                    solid &= ~(1ull << z);
                }
            }
            auto take = [&](int z, size_t at) {
                uint32_t c = uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16;
                coloured |= 1ull << z;
                out.palette.insert(c);
                // Keeping a scattered sample holds the map small; palette and coloured still take
                // in every cell.
                if ((col * 7919 + size_t(z)) % 97 == 0) {
                    out.colour[uint64_t(col) << 6 | uint64_t(z)] = c;
                }
            };
            for (int z = s; z <= e; z++) {
                take(z, off + 4 + size_t(z - s) * 4);
            }
            out.spans[col]++;
            first = false;
            if (n == 0) {
                off += len;
                break;
            }
            size_t next = off + len;
            // This span's bottom colours are placed by the air start in the next header, so that
            // header must be readable first.
            if (next + 4 > d.size()) {
                err = "next span header missing";
                return false;
            }
            // The k colours left after the top run end just above the next air. With s 10, e 12
            // and n 6, k is 6 - 1 - 3 = 2, and a2 30 puts them at z 28 and 29.
            int a2 = d[next + 3], k = n - 1 - top;
            if (a2 - k <= e || a2 > sz) {
                err = "bottom colours overlap the top run";
                return false;
            }
            for (int j = 0; j < k; j++) {
                take(a2 - k + j, off + 4 + size_t(top + j) * 4);
            }
            // The lowest coloured cell so far, which the next span's air must lie below.
            prev_end = std::max(e, a2 - 1);
            off = next;
        }
        out.solid[col] = solid;
        out.coloured[col] = coloured;
    }
    out.used = off;
    return true;
}

TEST(AssetMaps, SpanWalkerRejectsBrokenFixtures) {
    // One 1 x 1 column whose only cell is the bottom layer.
    std::vector<uint8_t> floor = {0, 63, 63, 0, 0x28, 0x40, 0x67, 0x7F};
    MapScan scan;
    std::string err;
    ASSERT_TRUE(vxl_walk(floor, 1, 1, 64, scan, err)) << err;
    EXPECT_EQ(scan.solid[0], 1ull << 63);
    // Six bytes still hold the header, so it is the length of the span that fails.
    std::vector<uint8_t> cut(floor.begin(), floor.end() - 2);
    EXPECT_FALSE(vxl_walk(cut, 1, 1, 64, scan, err));
    // An end of 10 is less than 20 - 1, so the header check refuses it; only 19 would mean an
    // empty run.
    std::vector<uint8_t> inverted = {0, 20, 10, 0, 0, 0, 0, 0};
    EXPECT_FALSE(vxl_walk(inverted, 1, 1, 64, scan, err));
}

bool exposed(const MapScan& m, int x, int y, int z) {
    // The mask wraps the map's edges, so x -1 reads column 511. It works for a width of 512 and no
    // other.
    auto col = [&](int cx, int cy) { return m.solid[size_t(cy & 511) * 512 + size_t(cx & 511)]; };
    auto s = [&](int cx, int cy, int cz) {
        // Above the map is air and below it is solid, so the bottom layer is not exposed from
        // underneath.
        return cz < 0 ? false : cz >= 64 ? true : bool(col(cx, cy) >> cz & 1);
    };
    return !s(x + 1, y, z) || !s(x - 1, y, z) || !s(x, y + 1, z) || !s(x, y - 1, z) || !s(x, y, z + 1) ||
           z == 0 || !s(x, y, z - 1);
}

TEST(AssetMaps, ReferenceMapsFollowTheFormatAndHaveVariedTerrain) {
    for (const char* name : {"maps/quarry.vxl", "maps/hamlet.vxl"}) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> d = support_read_bytes(run_path(name));
        ASSERT_FALSE(d.empty());
        MapScan m;
        std::string err;
        ASSERT_TRUE(vxl_walk(d, 512, 512, 64, m, err)) << err;
        // The walk stops after the last column without looking further, so leftover bytes show up
        // only here.
        EXPECT_EQ(m.used, d.size()) << "bytes after the last column";
        size_t multi = 0, water = 0, wrong_colour = 0;
        int top_min = 64, top_max = 0;
        for (int y = 0; y < 512; y++) {
            for (int x = 0; x < 512; x++) {
                size_t c = size_t(y) * 512 + size_t(x);
                ASSERT_TRUE(m.solid[c] >> 63 & 1) << "bottom layer open at " << x << "," << y;
                multi += m.spans[c] >= 2;
                // Bit 0 is the top layer, so the lowest set bit is the highest solid cell. The
                // assertion above keeps the mask from being 0, for which the result is undefined.
                int top = __builtin_ctzll(m.solid[c]);
                top_min = std::min(top_min, top);
                top_max = std::max(top_max, top);
                // Exactly the exposed solid cells carry a colour.
                for (int z = 0; z < 64; z++) {
                    bool solid = m.solid[c] >> z & 1, col = m.coloured[c] >> z & 1;
                    // Mismatches are counted and reported once, because a map has 16777216 cells
                    // that could each print a failure.
                    if (col != (solid && exposed(m, x, y, z))) {
                        wrong_colour++;
                    }
                }
                if (top == 63) {
                    auto it = m.colour.find(uint64_t(c) << 6 | 63);
                    // Water is a bottom cell with more blue than red. Only the sampled cells can
                    // count, about one column in 97, so the limit of 20 stands for a much larger
                    // area.
                    water += it != m.colour.end() && (it->second & 255) > ((it->second >> 16) & 255);
                }
            }
        }
        EXPECT_EQ(wrong_colour, 0u);
        EXPECT_GT(multi, 512u * 512u / 100) << "too few tunnels, overhangs, bridges or buildings";
        EXPECT_GT(water, 20u) << "no open water on the bottom layer";
        // Some column must rise to z 38 or higher, 25 cells above the bottom layer.
        EXPECT_GE(63 - top_min, 25) << "no hills";
        EXPECT_EQ(top_max, 63);
        EXPECT_GT(m.palette.size(), 200u) << "too few colours";

        // The map store reads the same cells and colours.
        VxlMap store{};
        ASSERT_TRUE(vxl_create(&store, 512, 512, 64, d.data(), d.size()));
        // The odd strides scatter the probes. x, y and z would all repeat after 512 steps, so i /
        // 512 shifts y by one each time round.
        for (int i = 0; i < 4000; i++) {
            int x = (i * 131) % 512, y = (i * 71 + i / 512) % 512, z = (i * 13) % 64;
            size_t c = size_t(y) * 512 + size_t(x);
            EXPECT_EQ(vxl_is_solid(&store, x, y, z), bool(m.solid[c] >> z & 1));
        }
        for (const auto& [k, colour] : m.colour) {
            int col = int(k >> 6), z = int(k & 63);
            // Column 1030 is x 6, y 2. The mask drops the top byte, which the walk did not keep.
            EXPECT_EQ(vxl_get_color(&store, col % 512, col / 512, z) & 0xFFFFFF, colour);
        }
        vxl_free(&store);
    }
}

} // namespace
