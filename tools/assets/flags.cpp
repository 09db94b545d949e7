// The country flag atlas of the server browser. Each flag is drawn four times
// larger than its cell and scaled down, which smooths stars and diagonals.
#include "pictures.h"

#include <cmath>
#include <functional>
#include <map>
#include <sstream>

namespace {

// Builds one atlas picture of small flags, a cell for each code in CODE_TABLE. designs() maps
// codes to drawing functions that work in enlarged pixels, and flags_build() runs the right one on
// a fresh big canvas, shrinks it and copies the result into the cell given by the code's position
// in the table. A code without a drawing gets the shared neutral flag, and LAN has a drawing of
// its own. The order from flags_codes() is therefore the atlas layout, and whoever looks up a cell
// must count in that same order.
constexpr int S = 4;                       // supersampling factor
// W and H are the limits of the drawing area in enlarged pixels, so 4 units in a design become one
// atlas pixel. They are floats to keep fractions such as W / 2 or H / 13 exact enough, but hold
// whole numbers, which lets flags_build turn them into canvas sizes without loss.
constexpr float W = (FLAG_CELL_W - 2) * S; // the flag leaves a clear 1-pixel margin in its cell
constexpr float H = (FLAG_CELL_H - 2) * S;

// The position of a code decides its cell, so inserting or removing one moves all the cells after
// it. The codes are split at white space and the compiler joins the string pieces directly, so
// each piece but the last must end in a space: without it "BY" and "BZ" would become the single
// code "BYBZ".
const char* CODE_TABLE = "AD AE AF AG AI AL AM AN AO AQ AR AS AT AU AW AX AZ BA BB BD BE BF BG BH BI BJ BL "
                         "BM BN BO BR BS BT BV BW BY "
                         "BZ CA CC CD CF CG CH CI CK CL CM CN CO CR CS CU CV CX CY CZ DE DJ DK DM DO DZ EC "
                         "EE EG EH ER ES ET FI FJ FK "
                         "FM FO FR FX GA GB GD GE GF GG GH GI GL GM GN GP GQ GR GS GT GU GW GY HK HM HN HR "
                         "HT HU ID IE IL IN IO IQ IR "
                         "IS IT JE JM JO JP KE KG KH KI KM KN KP KR KW KY KZ LA LAN LB LC LI LK LR LS LT LU "
                         "LV LY MA MC MD ME MF MG MH "
                         "MK ML MM MN MO MP MQ MR MS MT MU MV MW MX MY MZ NA NC NE NF NG NI NL NO NP NR NU "
                         "NZ OM PA PE PF PG PH PK PL "
                         "PM PN PR PS PT PW PY QA RE RO RS RU RW SA SB SC SD SE SG SH SI SJ SK SL SM SN SO "
                         "SR ST SV SY SZ TC TD TF TG "
                         "TH TJ TK TL TM TN TO TP TR TT TV TW TZ UA UG UM US UY UZ VA VC VE VG VI VN VU WF "
                         "WS XT YE YT YU ZA ZM ZW";

constexpr Rgba RED = rgba(206, 17, 38);
constexpr Rgba DARK_RED = rgba(140, 20, 40);
constexpr Rgba WHITE = rgba(255, 255, 255);
constexpr Rgba BLUE = rgba(0, 56, 147);
constexpr Rgba NAVY = rgba(1, 33, 105);
constexpr Rgba SKY = rgba(116, 172, 223);
constexpr Rgba GREEN = rgba(0, 122, 61);
constexpr Rgba YELLOW = rgba(252, 209, 22);
constexpr Rgba GOLD = rgba(255, 206, 0);
constexpr Rgba BLACK = rgba(16, 16, 16);
constexpr Rgba ORANGE = rgba(255, 136, 62);
constexpr Rgba SAFFRON = rgba(255, 153, 51);

using Draw = std::function<void(Canvas&)>;

// Equal bands, or bands in the given proportions, across (vertical = false)
// or along (vertical = true) the flag.
void stripes(Canvas& c, bool vertical, std::initializer_list<Rgba> cols,
             std::initializer_list<float> weights) {
    // Weights are relative and need not add up to anything special: {1, 2, 1} gives a quarter, a
    // half and a quarter. A list that isn't empty must hold at least one weight for each colour,
    // because it is indexed by the colour's position below.
    std::vector<float> w(weights);
    if (w.empty()) {
        // No weights means equal bands: three colours get 1, 1, 1 and so a third each.
        w.assign(cols.size(), 1.0f);
    }
    float total = 0;
    for (float v : w) {
        total += v;
    }
    float at = 0;
    size_t i = 0;
    for (Rgba col : cols) {
        // The band's share of the flag's length in its direction. With {2, 3} across W the first
        // band takes 2/5 of the width and the second starts at 0.4 W.
        float size = (vertical ? W : H) * w[i++] / total;
        if (vertical) {
            // The extra half unit makes each band reach slightly under the next one, so rounding
            // at a fractional border can't leave an unpainted line. The next band is painted later
            // and covers the overlap, while the position advances by the exact size, so the
            // overlap doesn't add up.
            canvas_rect(c, at, 0, size + 0.5f, H, col);
        } else {
            canvas_rect(c, 0, at, W, size + 0.5f, col);
        }
        at += size;
    }
}

void hstripes(Canvas& c, std::initializer_list<Rgba> cols, std::initializer_list<float> weights = {}) {
    stripes(c, false, cols, weights);
}

void vstripes(Canvas& c, std::initializer_list<Rgba> cols, std::initializer_list<float> weights = {}) {
    stripes(c, true, cols, weights);
}

// Cross with its upright left of the middle, centred at 36% of the width, and bars 22% of the
// height thick. The inner colour is used only when bordered is set; its bars are half as thick and
// lie on top, leaving a rim of 5.5% of the height in the cross colour on either side.
void nordic(Canvas& c, Rgba field, Rgba cross, Rgba inner = rgba(0, 0, 0, 0), bool bordered = false) {
    canvas_rect(c, 0, 0, W, H, field);
    float cx = W * 0.36f, t = H * 0.22f;
    canvas_rect(c, cx - t / 2, 0, t, H, cross);
    canvas_rect(c, 0, H / 2 - t / 2, W, t, cross);
    if (bordered) {
        float ti = t * 0.5f;
        canvas_rect(c, cx - ti / 2, 0, ti, H, inner);
        canvas_rect(c, 0, H / 2 - ti / 2, W, ti, inner);
    }
}

// Five-pointed star whose inner corners lie at 0.4 of the outer radius. Designs that need other
// proportions, more points or a rotation call canvas_star themselves.
void star(Canvas& c, float x, float y, float r, Rgba col) {
    canvas_star(c, x, y, r, r * 0.4f, 5, 0, col);
}

// Simplified union flag in the rectangle (x, y, w, h).
void union_jack(Canvas& c, float x, float y, float w, float h) {
    // The layers depend on their order: the field, the white diagonals, the narrower red
    // diagonals, then the white and red upright cross, which has to cover the place where the
    // diagonals meet.
    canvas_rect(c, x, y, w, h, NAVY);
    float d = h * 0.2f;
    // Paints both diagonals of the rectangle at once. Positions are first scaled to 0..1, so the
    // bands run from corner to corner whatever the proportions, which also means w and h must not
    // be zero.
    auto diag = [&](float width, Rgba col) {
        canvas_fill(c, x, y, x + w, y + h, col, [=](float px, float py) {
            float u = (px - x) / w, v = (py - y) / h;
            // Distance from each diagonal measured straight up or down, in canvas units. At u =
            // 0.5 and v = 0.6 both values are 0.1 h, which is just the edge of the white band, as
            // its width is 0.2 h and half of that counts on each side.
            float d1 = std::fabs(u * h - v * h), d2 = std::fabs((1 - u) * h - v * h);
            return d1 < width / 2 || d2 < width / 2;
        });
    };
    diag(d, WHITE);
    diag(d * 0.4f, RED);
    // The white bars are 0.34 h thick and the red ones 0.2 h, so 0.07 h of white stays visible on
    // both sides of the red.
    canvas_rect(c, x + w / 2 - h * 0.17f, y, h * 0.34f, h, WHITE);
    canvas_rect(c, x, y + h / 2 - h * 0.17f, w, h * 0.34f, WHITE);
    canvas_rect(c, x + w / 2 - h * 0.1f, y, h * 0.2f, h, RED);
    canvas_rect(c, x, y + h / 2 - h * 0.1f, w, h * 0.2f, RED);
}

void crescent(Canvas& c, float x, float y, float r, float offset, Rgba col, Rgba bg) {
    // A full disc with a smaller disc, 0.8 of its radius, painted over it in the background
    // colour. Nothing is really cut out, so bg has to match what lies behind the shape. A positive
    // offset opens the crescent to the right, a negative one to the left.
    canvas_circle(c, x, y, r, col);
    canvas_circle(c, x + offset, y, r * 0.8f, bg);
}

std::map<std::string, Draw> designs() {
    // The drawing functions capture nothing and take all their sizes from the constants W and H,
    // so they can be stored and called after this function has returned. Each paints its field or
    // stripes first and its emblems on top, so the order of calls inside a design matters.
    std::map<std::string, Draw> d;
    d["US"] = [](Canvas& c) {
        // Thirteen stripes with the even ones red, so both the first and the last are red. The
        // added 0.5 closes rounding gaps in the same way as in stripes().
        for (int i = 0; i < 13; i++) {
            canvas_rect(c, 0, H * i / 13.0f, W, H / 13.0f + 0.5f, i % 2 ? WHITE : rgba(178, 34, 52));
        }
        // Seven stripes high, so its lower edge falls on the border between two stripes.
        canvas_rect(c, 0, 0, W * 0.42f, H * 7 / 13.0f, rgba(60, 59, 110));
        for (int r = 0; r < 4; r++) {
            for (int k = 0; k < 5; k++) {
                // Twenty dots stand in for the stars, since a radius of 2.2 shrinks to about half
                // an atlas pixel. The offsets keep the grid centred: the columns run from 0.6 /
                // 5.2 to 4.6 / 5.2, which leaves 11.5% of the width free at both ends.
                canvas_circle(c, W * 0.42f * (k + 0.6f) / 5.2f, H * 7 / 13.0f * (r + 0.6f) / 4.2f, 2.2f,
                              WHITE);
            }
        }
    };
    d["DE"] = [](Canvas& c) { hstripes(c, {BLACK, rgba(221, 0, 0), GOLD}); };
    d["FR"] = [](Canvas& c) { vstripes(c, {rgba(0, 85, 164), WHITE, rgba(239, 65, 53)}); };
    // Copies the drawing, so FR must be set first. Reading a key that isn't there yet would insert
    // an empty function, and calling that later throws.
    d["FX"] = d["FR"];
    d["RU"] = [](Canvas& c) { hstripes(c, {WHITE, rgba(0, 57, 166), rgba(213, 43, 30)}); };
    d["GB"] = [](Canvas& c) { union_jack(c, 0, 0, W, H); };
    d["CA"] = [](Canvas& c) {
        vstripes(c, {RED, WHITE, RED}, {1, 2, 1});
        // The leaf is reduced to a seven-pointed star, with a thin bar centred below it as the
        // stem.
        canvas_star(c, W / 2, H * 0.47f, H * 0.3f, H * 0.13f, 7, 0, RED);
        canvas_rect(c, W / 2 - 1.5f, H * 0.6f, 3, H * 0.2f, RED);
    };
    d["BR"] = [](Canvas& c) {
        canvas_rect(c, 0, 0, W, H, rgba(0, 151, 57));
        canvas_polygon(c, {{W * 0.08f, H / 2}, {W / 2, H * 0.1f}, {W * 0.92f, H / 2}, {W / 2, H * 0.9f}},
                       rgba(254, 221, 0));
        canvas_circle(c, W / 2, H / 2, H * 0.24f, rgba(1, 33, 105));
        canvas_line(c, W / 2 - H * 0.23f, H * 0.47f, W / 2 + H * 0.23f, H * 0.55f, 2.5f, WHITE);
    };
    d["PL"] = [](Canvas& c) { hstripes(c, {WHITE, rgba(220, 20, 60)}); };
    d["NL"] = [](Canvas& c) { hstripes(c, {rgba(174, 28, 40), WHITE, rgba(33, 70, 139)}); };
    d["SE"] = [](Canvas& c) { nordic(c, rgba(0, 106, 167), rgba(254, 204, 0)); };
    d["FI"] = [](Canvas& c) { nordic(c, WHITE, rgba(0, 47, 108)); };
    d["NO"] = [](Canvas& c) { nordic(c, rgba(186, 12, 47), WHITE, rgba(0, 32, 91), true); };
    d["IS"] = [](Canvas& c) { nordic(c, rgba(2, 82, 156), WHITE, rgba(220, 30, 53), true); };
    d["DK"] = [](Canvas& c) { nordic(c, rgba(198, 12, 48), WHITE); };
    d["ES"] = [](Canvas& c) {
        hstripes(c, {rgba(170, 21, 27), rgba(241, 191, 0), rgba(170, 21, 27)}, {1, 2, 1});
        canvas_rect(c, W * 0.22f, H * 0.36f, W * 0.1f, H * 0.28f, rgba(170, 21, 27));
    };
    d["IT"] = [](Canvas& c) { vstripes(c, {rgba(0, 146, 70), WHITE, rgba(206, 43, 55)}); };
    d["PT"] = [](Canvas& c) {
        vstripes(c, {rgba(0, 102, 0), rgba(255, 0, 0)}, {2, 3});
        // The centre at 0.4 W lies on the border of the two bands, which are split 2 to 3. The
        // disc then fills the hole of the ring exactly, as its radius equals the ring's inner one.
        canvas_ring(c, W * 0.4f, H / 2, H * 0.14f, H * 0.24f, rgba(255, 255, 0));
        canvas_circle(c, W * 0.4f, H / 2, H * 0.14f, WHITE);
    };
    d["BE"] = [](Canvas& c) { vstripes(c, {BLACK, rgba(253, 218, 36), rgba(239, 51, 64)}); };
    d["AT"] = [](Canvas& c) { hstripes(c, {rgba(237, 41, 57), WHITE, rgba(237, 41, 57)}); };
    d["CH"] = [](Canvas& c) {
        canvas_rect(c, 0, 0, W, H, rgba(218, 41, 28));
        canvas_rect(c, W / 2 - H * 0.1f, H * 0.18f, H * 0.2f, H * 0.64f, WHITE);
        canvas_rect(c, W / 2 - H * 0.32f, H / 2 - H * 0.1f, H * 0.64f, H * 0.2f, WHITE);
    };
    d["CZ"] = [](Canvas& c) {
        hstripes(c, {WHITE, rgba(215, 20, 26)});
        canvas_polygon(c, {{0, 0}, {W * 0.5f, H / 2}, {0, H}}, rgba(17, 69, 126));
    };
    d["UA"] = [](Canvas& c) { hstripes(c, {rgba(0, 87, 183), rgba(255, 215, 0)}); };
    d["JP"] = [](Canvas& c) {
        canvas_rect(c, 0, 0, W, H, WHITE);
        canvas_circle(c, W / 2, H / 2, H * 0.3f, rgba(188, 0, 45));
    };
    d["CN"] = [](Canvas& c) {
        canvas_rect(c, 0, 0, W, H, rgba(222, 41, 16));
        star(c, W * 0.17f, H * 0.27f, H * 0.16f, rgba(255, 222, 0));
        star(c, W * 0.33f, H * 0.1f, H * 0.055f, rgba(255, 222, 0));
        star(c, W * 0.4f, H * 0.2f, H * 0.055f, rgba(255, 222, 0));
        star(c, W * 0.4f, H * 0.34f, H * 0.055f, rgba(255, 222, 0));
        star(c, W * 0.33f, H * 0.45f, H * 0.055f, rgba(255, 222, 0));
    };
    d["KR"] = [](Canvas& c) {
        canvas_rect(c, 0, 0, W, H, WHITE);
        // Both halves use the same disc, radius H / 4 and therefore H * H * 0.0625 when squared,
        // and split it along the sloping line dy = 0.3 dx. One test uses < and the other >=, so
        // each point of the disc gets exactly one colour and no seam shows the white field.
        canvas_fill(c, W / 2 - H * 0.25f, H * 0.25f, W / 2 + H * 0.25f, H * 0.75f, rgba(205, 46, 58),
                    [](float x, float y) {
                        float dx = x - W / 2, dy = y - H / 2;
                        return dx * dx + dy * dy <= H * H * 0.0625f && dy < 0.3f * dx;
                    });
        canvas_fill(c, W / 2 - H * 0.25f, H * 0.25f, W / 2 + H * 0.25f, H * 0.75f, rgba(0, 71, 160),
                    [](float x, float y) {
                        float dx = x - W / 2, dy = y - H / 2;
                        return dx * dx + dy * dy <= H * H * 0.0625f && dy >= 0.3f * dx;
                    });
        for (auto [x, y] : {std::pair{0.18f, 0.22f}, {0.82f, 0.22f}, {0.18f, 0.78f}, {0.82f, 0.78f}}) {
            for (int k = 0; k < 3; k++) {
                // Three bars, 3 units high and 4.5 apart, fill a square of 12 units centred on the
                // corner position: the last one starts at -6 + 9 = 3 and ends at 6. These sizes
                // are fixed and don't follow the cell size.
                canvas_rect(c, W * x - 6, H * y - 6 + k * 4.5f, 12, 3, BLACK);
            }
        }
    };
    d["AU"] = [](Canvas& c) {
        canvas_rect(c, 0, 0, W, H, NAVY);
        // Fills only the upper left quarter. The helper scales all its bands with the height it is
        // given, so the small version keeps its proportions.
        union_jack(c, 0, 0, W / 2, H / 2);
        canvas_star(c, W * 0.25f, H * 0.75f, H * 0.13f, H * 0.06f, 7, 0, WHITE);
        for (auto [x, y] : {std::pair{0.75f, 0.2f}, {0.62f, 0.5f}, {0.88f, 0.42f}, {0.75f, 0.82f}}) {
            canvas_star(c, W * x, H * y, H * 0.07f, H * 0.03f, 7, 0, WHITE);
        }
    };
    d["NZ"] = [](Canvas& c) {
        canvas_rect(c, 0, 0, W, H, NAVY);
        union_jack(c, 0, 0, W / 2, H / 2);
        for (auto [x, y] : {std::pair{0.75f, 0.2f}, {0.63f, 0.46f}, {0.87f, 0.42f}, {0.75f, 0.78f}}) {
            // The red star goes over a larger white one with the same centre, which leaves a white
            // outline around it.
            star(c, W * x, H * y, H * 0.14f, WHITE);
            star(c, W * x, H * y, H * 0.1f, RED);
        }
    };
    d["MX"] = [](Canvas& c) {
        vstripes(c, {rgba(0, 104, 71), WHITE, rgba(206, 17, 38)});
        canvas_circle(c, W / 2, H / 2, H * 0.14f, rgba(140, 90, 40));
        canvas_ring(c, W / 2, H / 2, H * 0.14f, H * 0.18f, rgba(0, 104, 71));
    };
    d["AR"] = [](Canvas& c) {
        hstripes(c, {SKY, WHITE, SKY});
        canvas_star(c, W / 2, H / 2, H * 0.13f, H * 0.08f, 12, 0, rgba(246, 180, 14));
    };
    d["CL"] = [](Canvas& c) {
        hstripes(c, {WHITE, rgba(213, 43, 30)});
        canvas_rect(c, 0, 0, H / 2, H / 2, rgba(0, 57, 166));
        star(c, H / 4, H / 4, H * 0.13f, WHITE);
    };
    d["TR"] = [](Canvas& c) {
        canvas_rect(c, 0, 0, W, H, rgba(227, 10, 23));
        crescent(c, W * 0.36f, H / 2, H * 0.25f, H * 0.07f, WHITE, rgba(227, 10, 23));
        canvas_star(c, W * 0.55f, H / 2, H * 0.12f, H * 0.05f, 5, -0.3f, WHITE);
    };
    d["GR"] = [](Canvas& c) {
        for (int i = 0; i < 9; i++) {
            canvas_rect(c, 0, H * i / 9.0f, W, H / 9.0f + 0.5f, i % 2 ? WHITE : rgba(13, 94, 175));
        }
        // Five stripes of H / 9 high. The arms of the cross are a fifth of this square, again H /
        // 9, and the horizontal one covers the third stripe exactly.
        float s = H * 5 / 9.0f;
        canvas_rect(c, 0, 0, s, s, rgba(13, 94, 175));
        canvas_rect(c, s * 0.4f, 0, s * 0.2f, s, WHITE);
        canvas_rect(c, 0, s * 0.4f, s, s * 0.2f, WHITE);
    };
    d["HU"] = [](Canvas& c) { hstripes(c, {rgba(205, 42, 62), WHITE, rgba(67, 111, 77)}); };
    d["RO"] = [](Canvas& c) { vstripes(c, {rgba(0, 43, 127), rgba(252, 209, 22), rgba(206, 17, 38)}); };
    d["IE"] = [](Canvas& c) { vstripes(c, {rgba(22, 155, 98), WHITE, ORANGE}); };
    d["IL"] = [](Canvas& c) {
        Rgba b = rgba(0, 56, 184);
        canvas_rect(c, 0, 0, W, H, WHITE);
        canvas_rect(c, 0, H * 0.1f, W, H * 0.14f, b);
        canvas_rect(c, 0, H * 0.76f, W, H * 0.14f, b);
        float r = H * 0.2f;
        // Corners lie 120 degrees apart, starting from straight up because of the quarter turn
        // taken off. A rotation of pi gives the triangle pointing down.
        auto tri = [&](float rr, float rot, Rgba col) {
            std::vector<Point> p;
            for (int i = 0; i < 3; i++) {
                float a = rot + float(M_PI) * 2 * i / 3 - float(M_PI) / 2;
                p.push_back({W / 2 + rr * std::cos(a), H / 2 + rr * std::sin(a)});
            }
            canvas_polygon(c, p, col);
        };
        // Both blue triangles come first and the white ones, at 0.7 of the size, follow. Blue
        // remains only where neither white triangle reaches, which gives the outline of the star.
        // This works because the field behind is white as well.
        tri(r, 0, b);
        tri(r, float(M_PI), b);
        tri(r * 0.7f, 0, WHITE);
        tri(r * 0.7f, float(M_PI), WHITE);
    };
    d["IN"] = [](Canvas& c) {
        hstripes(c, {SAFFRON, WHITE, rgba(19, 136, 8)});
        canvas_ring(c, W / 2, H / 2, H * 0.09f, H * 0.14f, rgba(0, 0, 128));
        canvas_circle(c, W / 2, H / 2, H * 0.03f, rgba(0, 0, 128));
    };
    d["ID"] = [](Canvas& c) { hstripes(c, {rgba(206, 17, 38), WHITE}); };
    // Shares the drawing set just above, so it has to stay after that line.
    d["MC"] = d["ID"];
    d["TH"] = [](Canvas& c) {
        hstripes(c, {rgba(165, 25, 49), WHITE, rgba(45, 42, 74), WHITE, rgba(165, 25, 49)}, {1, 1, 2, 1, 1});
    };
    d["BG"] = [](Canvas& c) { hstripes(c, {WHITE, rgba(0, 150, 110), rgba(214, 38, 18)}); };
    d["RS"] = [](Canvas& c) {
        hstripes(c, {rgba(198, 54, 60), rgba(12, 64, 118), WHITE});
        canvas_rect(c, W * 0.26f, H * 0.22f, W * 0.12f, H * 0.42f, rgba(198, 54, 60));
        canvas_rect(c, W * 0.29f, H * 0.3f, W * 0.06f, H * 0.2f, WHITE);
    };
    d["SK"] = [](Canvas& c) {
        hstripes(c, {WHITE, rgba(11, 78, 162), rgba(238, 28, 37)});
        // A white shield with a slightly smaller red one on top, so that the white shows as a rim.
        // The cross is painted last, inside the red.
        canvas_polygon(c,
                       {{W * 0.2f, H * 0.22f},
                        {W * 0.42f, H * 0.22f},
                        {W * 0.42f, H * 0.6f},
                        {W * 0.31f, H * 0.8f},
                        {W * 0.2f, H * 0.6f}},
                       WHITE);
        canvas_polygon(c,
                       {{W * 0.22f, H * 0.25f},
                        {W * 0.4f, H * 0.25f},
                        {W * 0.4f, H * 0.58f},
                        {W * 0.31f, H * 0.76f},
                        {W * 0.22f, H * 0.58f}},
                       rgba(238, 28, 37));
        canvas_rect(c, W * 0.3f, H * 0.3f, W * 0.025f, H * 0.3f, WHITE);
        canvas_rect(c, W * 0.26f, H * 0.38f, W * 0.1f, H * 0.05f, WHITE);
    };
    d["HR"] = [](Canvas& c) {
        hstripes(c, {rgba(255, 0, 0), WHITE, rgba(23, 23, 150)});
        for (int i = 0; i < 4; i++) {
            for (int j = 0; j < 4; j++) {
                // Sixteen fields of 6 by 7 units make a board of 24 by 28, hence the starting
                // offsets of -12 and -14 that centre it. The upper left field has i + j = 0 and is
                // red.
                canvas_rect(c, W / 2 - 12 + i * 6, H / 2 - 14 + j * 7, 6, 7,
                            (i + j) % 2 ? WHITE : rgba(255, 0, 0));
            }
        }
    };
    d["LT"] = [](Canvas& c) { hstripes(c, {rgba(253, 185, 19), rgba(0, 106, 68), rgba(193, 39, 45)}); };
    d["LV"] = [](Canvas& c) { hstripes(c, {rgba(158, 48, 57), WHITE, rgba(158, 48, 57)}, {2, 1, 2}); };
    d["EE"] = [](Canvas& c) { hstripes(c, {rgba(0, 114, 206), BLACK, WHITE}); };
    d["ZA"] = [](Canvas& c) {
        hstripes(c, {rgba(222, 56, 49), rgba(0, 35, 149)});
        // Draws a sideways Y of the given width: two arms from the left corners that meet at 0.42
        // W, then one bar to the right edge. It is called with the wider white first and the green
        // second, which leaves 0.07 H of white on both sides of the bar.
        auto band = [&](float width, Rgba col) {
            canvas_fill(c, 0, 0, W, H, col, [=](float x, float y) {
                float cx = W * 0.42f;
                if (x < cx) {
                    // u grows from 0 at the left edge to H / 2 where the arms meet, so the middle
                    // line of an arm lies H / 2 - u away from the centre. At x = 0 that is the
                    // corner, at x = cx the centre itself. Taking the absolute value of v handles
                    // the upper and lower arm together.
                    float v = y - H / 2, u = x * (H / 2) / cx;
                    // The distance is measured vertically, which is longer than straight across a
                    // sloping arm, so the limit is 0.7 of the width here instead of the half used
                    // for the level bar.
                    return std::fabs(std::fabs(v) - (H / 2 - u)) < width * 0.7f;
                }
                return std::fabs(y - H / 2) < width / 2;
            });
        };
        band(H * 0.34f, WHITE);
        band(H * 0.2f, rgba(0, 122, 77));
        canvas_polygon(c, {{0, H * 0.2f}, {W * 0.28f, H / 2}, {0, H * 0.8f}}, rgba(255, 182, 18));
        canvas_polygon(c, {{0, H * 0.28f}, {W * 0.21f, H / 2}, {0, H * 0.72f}}, BLACK);
    };
    d["CO"] = [](Canvas& c) {
        hstripes(c, {rgba(252, 209, 22), rgba(0, 56, 147), rgba(206, 17, 38)}, {2, 1, 1});
    };
    d["VE"] = [](Canvas& c) {
        hstripes(c, {rgba(255, 204, 0), rgba(0, 36, 125), rgba(207, 20, 43)});
        for (int i = 0; i < 8; i++) {
            // Eight dots on an arc from 0.2 pi to 0.8 pi. Dividing by 7, not 8, puts the last dot
            // exactly at the end. The minus signs below make the row run from left to right and
            // bulge upwards, with its highest dots near 0.4 H, still inside the middle stripe.
            float a = float(M_PI) * (0.2f + 0.6f * i / 7.0f);
            canvas_circle(c, W / 2 - std::cos(a) * H * 0.3f, H * 0.62f - std::sin(a) * H * 0.22f, 2.2f,
                          WHITE);
        }
    };
    d["PE"] = [](Canvas& c) { vstripes(c, {rgba(217, 16, 35), WHITE, rgba(217, 16, 35)}); };
    d["UY"] = [](Canvas& c) {
        for (int i = 0; i < 9; i++) {
            canvas_rect(c, 0, H * i / 9.0f, W, H / 9.0f + 0.5f, i % 2 ? rgba(0, 56, 168) : WHITE);
        }
        canvas_rect(c, 0, 0, H * 5 / 9.0f, H * 5 / 9.0f, WHITE);
        // Centred in the white square, whose side is 5 / 9 of the height, so the middle is at 2.5
        // / 9 both ways.
        canvas_star(c, H * 2.5f / 9.0f, H * 2.5f / 9.0f, H * 0.2f, H * 0.12f, 16, 0, rgba(252, 209, 22));
    };
    d["LU"] = [](Canvas& c) { hstripes(c, {rgba(237, 41, 57), WHITE, rgba(0, 161, 222)}); };
    d["EG"] = [](Canvas& c) {
        hstripes(c, {rgba(206, 17, 38), WHITE, BLACK});
        canvas_circle(c, W / 2, H / 2, H * 0.1f, rgba(192, 147, 0));
    };
    d["SA"] = [](Canvas& c) {
        canvas_rect(c, 0, 0, W, H, rgba(0, 108, 53));
        canvas_rect(c, W * 0.25f, H * 0.3f, W * 0.5f, H * 0.12f, WHITE);
        canvas_rect(c, W * 0.25f, H * 0.62f, W * 0.5f, H * 0.05f, WHITE);
    };
    d["AE"] = [](Canvas& c) {
        hstripes(c, {rgba(0, 115, 47), WHITE, BLACK});
        canvas_rect(c, 0, 0, W / 4, H, rgba(255, 0, 0));
    };
    d["MY"] = [](Canvas& c) {
        for (int i = 0; i < 14; i++) {
            canvas_rect(c, 0, H * i / 14.0f, W, H / 14.0f + 0.5f, i % 2 ? WHITE : rgba(204, 0, 1));
        }
        // The first eight of the fourteen stripes are covered on the left half, so the lower edge
        // meets a stripe border.
        canvas_rect(c, 0, 0, W / 2, H * 8 / 14.0f, rgba(1, 0, 102));
        crescent(c, W * 0.18f, H * 0.29f, H * 0.17f, H * 0.05f, rgba(255, 204, 0), rgba(1, 0, 102));
        canvas_star(c, W * 0.33f, H * 0.29f, H * 0.1f, H * 0.05f, 14, 0, rgba(255, 204, 0));
    };
    d["PH"] = [](Canvas& c) {
        hstripes(c, {rgba(0, 56, 168), rgba(206, 17, 38)});
        canvas_polygon(c, {{0, 0}, {W * 0.43f, H / 2}, {0, H}}, WHITE);
        canvas_star(c, W * 0.14f, H / 2, H * 0.12f, H * 0.07f, 8, 0, rgba(252, 209, 22));
    };
    d["SG"] = [](Canvas& c) {
        hstripes(c, {rgba(239, 51, 64), WHITE});
        crescent(c, W * 0.18f, H * 0.25f, H * 0.16f, H * 0.06f, WHITE, rgba(239, 51, 64));
        for (int i = 0; i < 5; i++) {
            // Five stars evenly spaced on a small circle, the first one straight above its centre.
            float a = float(M_PI) * 2 * i / 5 - float(M_PI) / 2;
            star(c, W * 0.3f + std::cos(a) * H * 0.09f, H * 0.25f + std::sin(a) * H * 0.09f, H * 0.035f,
                 WHITE);
        }
    };
    d["VN"] = [](Canvas& c) {
        canvas_rect(c, 0, 0, W, H, rgba(218, 37, 29));
        star(c, W / 2, H / 2, H * 0.3f, rgba(255, 255, 0));
    };
    d["NG"] = [](Canvas& c) { vstripes(c, {rgba(0, 135, 81), WHITE, rgba(0, 135, 81)}); };
    d["PK"] = [](Canvas& c) {
        canvas_rect(c, 0, 0, W, H, rgba(1, 65, 28));
        canvas_rect(c, 0, 0, W / 4, H, WHITE);
        // The offset is negative here, which moves the covering disc to the left and leaves the
        // thick side of the crescent on the right.
        crescent(c, W * 0.62f, H / 2, H * 0.27f, -H * 0.08f, WHITE, rgba(1, 65, 28));
        star(c, W * 0.68f, H * 0.36f, H * 0.09f, WHITE);
    };
    d["BY"] = [](Canvas& c) {
        hstripes(c, {rgba(200, 49, 62), rgba(67, 176, 42)}, {2, 1});
        canvas_rect(c, 0, 0, W * 0.11f, H, WHITE);
        for (int i = 0; i < 6; i++) {
            canvas_star(c, W * 0.055f, H * (i + 0.5f) / 6, W * 0.04f, W * 0.02f, 4, 0, rgba(200, 49, 62));
        }
    };
    d["KZ"] = [](Canvas& c) {
        canvas_rect(c, 0, 0, W, H, rgba(0, 175, 202));
        canvas_star(c, W / 2, H * 0.42f, H * 0.2f, H * 0.13f, 16, 0, rgba(254, 197, 4));
        canvas_circle(c, W / 2, H * 0.42f, H * 0.11f, rgba(254, 197, 4));
        canvas_rect(c, W * 0.06f, H * 0.1f, W * 0.04f, H * 0.8f, rgba(254, 197, 4));
    };
    d["MA"] = [](Canvas& c) {
        canvas_rect(c, 0, 0, W, H, rgba(193, 39, 45));
        canvas_star(c, W / 2, H / 2, H * 0.26f, H * 0.1f, 5, 0, rgba(0, 98, 51));
        // A smaller star in the field colour on top of the green one turns it into an outline.
        canvas_star(c, W / 2, H / 2, H * 0.16f, H * 0.06f, 5, 0, rgba(193, 39, 45));
    };
    d["KE"] = [](Canvas& c) {
        hstripes(c, {BLACK, WHITE, rgba(187, 0, 0), WHITE, rgba(0, 102, 0)}, {3, 0.6f, 3, 0.6f, 3});
        // Dividing by the half width and half height turns the ellipse into a unit circle for the
        // test. The same two values, 0.15 H and 0.35 H, give the rectangle to search, so it
        // encloses the shape exactly.
        canvas_fill(c, W / 2 - H * 0.15f, H * 0.15f, W / 2 + H * 0.15f, H * 0.85f, rgba(187, 0, 0),
                    [](float x, float y) {
                        float dx = (x - W / 2) / (H * 0.15f), dy = (y - H / 2) / (H * 0.35f);
                        return dx * dx + dy * dy <= 1.0f;
                    });
        canvas_rect(c, W / 2 - 2, H * 0.2f, 4, H * 0.6f, WHITE);
    };
    d["TW"] = [](Canvas& c) {
        canvas_rect(c, 0, 0, W, H, rgba(254, 0, 0));
        canvas_rect(c, 0, 0, W / 2, H / 2, rgba(0, 0, 149));
        canvas_star(c, W / 4, H / 4, H * 0.17f, H * 0.08f, 12, 0, WHITE);
        canvas_circle(c, W / 4, H / 4, H * 0.08f, WHITE);
    };
    d["HK"] = [](Canvas& c) {
        canvas_rect(c, 0, 0, W, H, rgba(222, 41, 16));
        for (int i = 0; i < 5; i++) {
            float a = float(M_PI) * 2 * i / 5;
            canvas_circle(c, W / 2 + std::cos(a) * H * 0.14f, H / 2 + std::sin(a) * H * 0.14f, H * 0.1f,
                          WHITE);
        }
    };
    d["BA"] = [](Canvas& c) {
        canvas_rect(c, 0, 0, W, H, rgba(0, 35, 149));
        canvas_polygon(c, {{W * 0.3f, 0}, {W * 0.75f, 0}, {W * 0.75f, H}}, rgba(254, 203, 0));
    };
    d["SI"] = [](Canvas& c) {
        hstripes(c, {WHITE, rgba(0, 0, 255), rgba(255, 0, 0)});
        canvas_polygon(c,
                       {{W * 0.2f, H * 0.18f},
                        {W * 0.36f, H * 0.18f},
                        {W * 0.36f, H * 0.45f},
                        {W * 0.28f, H * 0.56f},
                        {W * 0.2f, H * 0.45f}},
                       rgba(0, 0, 255));
    };
    d["GE"] = [](Canvas& c) {
        canvas_rect(c, 0, 0, W, H, WHITE);
        canvas_rect(c, W / 2 - H * 0.1f, 0, H * 0.2f, H, rgba(255, 0, 0));
        canvas_rect(c, 0, H * 0.4f, W, H * 0.2f, rgba(255, 0, 0));
        for (auto [x, y] : {std::pair{0.22f, 0.2f}, {0.78f, 0.2f}, {0.22f, 0.8f}, {0.78f, 0.8f}}) {
            // Two crossed bars of 4 by 16 units, which shrink to about 1 by 4 atlas pixels.
            // Thinner bars would fade into the white field when scaled down.
            canvas_rect(c, W * x - 2, H * y - 8, 4, 16, rgba(255, 0, 0));
            canvas_rect(c, W * x - 8, H * y - 2, 16, 4, rgba(255, 0, 0));
        }
    };
    d["AM"] = [](Canvas& c) { hstripes(c, {rgba(217, 0, 18), rgba(0, 51, 160), rgba(242, 168, 0)}); };
    d["MD"] = [](Canvas& c) { vstripes(c, {rgba(0, 70, 174), rgba(255, 210, 0), rgba(204, 9, 47)}); };
    d["CU"] = [](Canvas& c) {
        for (int i = 0; i < 5; i++) {
            canvas_rect(c, 0, H * i / 5.0f, W, H / 5.0f + 0.5f, i % 2 ? WHITE : rgba(0, 42, 143));
        }
        canvas_polygon(c, {{0, 0}, {W * 0.42f, H / 2}, {0, H}}, rgba(207, 20, 43));
        star(c, W * 0.13f, H / 2, H * 0.12f, WHITE);
    };
    d["DZ"] = [](Canvas& c) {
        vstripes(c, {rgba(0, 98, 51), WHITE});
        crescent(c, W / 2, H / 2, H * 0.26f, H * 0.07f, rgba(210, 16, 52), WHITE);
        star(c, W * 0.58f, H / 2, H * 0.1f, rgba(210, 16, 52));
    };
    // Plain stripes: quick to draw and easy to tell apart.
    d["BO"] = [](Canvas& c) { hstripes(c, {rgba(213, 43, 30), rgba(249, 228, 0), rgba(0, 122, 51)}); };
    d["GH"] = [](Canvas& c) {
        hstripes(c, {rgba(206, 17, 38), rgba(252, 209, 22), rgba(0, 107, 63)});
        star(c, W / 2, H / 2, H * 0.15f, BLACK);
    };
    d["CI"] = [](Canvas& c) { vstripes(c, {rgba(247, 127, 0), WHITE, rgba(0, 158, 96)}); };
    d["ML"] = [](Canvas& c) { vstripes(c, {rgba(20, 181, 58), rgba(252, 209, 22), rgba(206, 17, 38)}); };
    d["GN"] = [](Canvas& c) { vstripes(c, {rgba(206, 17, 38), rgba(252, 209, 22), rgba(0, 148, 96)}); };
    d["TD"] = [](Canvas& c) { vstripes(c, {rgba(0, 38, 100), rgba(254, 203, 0), rgba(198, 12, 48)}); };
    d["YE"] = [](Canvas& c) { hstripes(c, {rgba(206, 17, 38), WHITE, BLACK}); };
    d["SY"] = [](Canvas& c) {
        hstripes(c, {rgba(206, 17, 38), WHITE, BLACK});
        star(c, W * 0.36f, H / 2, H * 0.1f, rgba(0, 122, 61));
        star(c, W * 0.64f, H / 2, H * 0.1f, rgba(0, 122, 61));
    };
    d["IR"] = [](Canvas& c) {
        hstripes(c, {rgba(35, 159, 64), WHITE, rgba(218, 0, 0)});
        canvas_ring(c, W / 2, H / 2, H * 0.06f, H * 0.1f, rgba(218, 0, 0));
    };
    d["LB"] = [](Canvas& c) {
        hstripes(c, {rgba(237, 28, 36), WHITE, rgba(237, 28, 36)}, {1, 2, 1});
        canvas_polygon(c, {{W / 2, H * 0.3f}, {W * 0.62f, H * 0.66f}, {W * 0.38f, H * 0.66f}},
                       rgba(0, 166, 81));
    };
    d["TN"] = [](Canvas& c) {
        canvas_rect(c, 0, 0, W, H, rgba(231, 0, 19));
        canvas_circle(c, W / 2, H / 2, H * 0.26f, WHITE);
        crescent(c, W / 2, H / 2, H * 0.19f, H * 0.06f, rgba(231, 0, 19), WHITE);
    };
    d["LY"] = [](Canvas& c) {
        hstripes(c, {rgba(231, 0, 19), BLACK, rgba(35, 158, 70)}, {1, 2, 1});
        crescent(c, W * 0.47f, H / 2, H * 0.16f, H * 0.05f, WHITE, BLACK);
    };
    d["BD"] = [](Canvas& c) {
        canvas_rect(c, 0, 0, W, H, rgba(0, 106, 78));
        canvas_circle(c, W * 0.45f, H / 2, H * 0.3f, rgba(244, 42, 65));
    };
    d["MN"] = [](Canvas& c) {
        vstripes(c, {rgba(196, 39, 47), rgba(1, 102, 178), rgba(196, 39, 47)});
        canvas_circle(c, W / 6, H * 0.35f, H * 0.08f, rgba(249, 207, 2));
    };
    d["UZ"] = [](Canvas& c) {
        hstripes(c, {rgba(0, 153, 181), WHITE, rgba(30, 181, 58)});
        crescent(c, W * 0.14f, H * 0.17f, H * 0.1f, H * 0.04f, WHITE, rgba(0, 153, 181));
    };
    d["AZ"] = [](Canvas& c) {
        hstripes(c, {rgba(0, 181, 226), rgba(239, 51, 64), rgba(80, 158, 47)});
        crescent(c, W * 0.47f, H / 2, H * 0.12f, H * 0.04f, WHITE, rgba(239, 51, 64));
    };
    d["MT"] = [](Canvas& c) { vstripes(c, {WHITE, rgba(207, 20, 43)}); };
    d["ME"] = [](Canvas& c) {
        canvas_rect(c, 0, 0, W, H, rgba(212, 175, 55));
        // The field inside the border is inset by 5 units on each side, a little more than one
        // atlas pixel after shrinking.
        canvas_rect(c, 5, 5, W - 10, H - 10, rgba(196, 0, 0));
        canvas_circle(c, W / 2, H / 2, H * 0.16f, rgba(212, 175, 55));
    };
    d["MK"] = [](Canvas& c) {
        canvas_rect(c, 0, 0, W, H, rgba(206, 32, 39));
        // The outer radius is larger than half the width of the flag, so the rays run out past its
        // sides instead of ending in visible tips.
        canvas_star(c, W / 2, H / 2, W * 0.7f, H * 0.12f, 4, 0.39f, rgba(248, 233, 46));
        canvas_circle(c, W / 2, H / 2, H * 0.16f, rgba(248, 233, 46));
    };
    d["AL"] = [](Canvas& c) {
        canvas_rect(c, 0, 0, W, H, rgba(228, 30, 32));
        canvas_star(c, W / 2, H / 2, H * 0.32f, H * 0.12f, 6, 0, BLACK);
    };
    d["JM"] = [](Canvas& c) {
        canvas_rect(c, 0, 0, W, H, rgba(0, 155, 58));
        canvas_polygon(c, {{0, 0}, {W / 2, H / 2}, {0, H}}, BLACK);
        canvas_polygon(c, {{W, 0}, {W / 2, H / 2}, {W, H}}, BLACK);
        // The triangles meet in the middle, so the diagonal bands come last and cover their edges.
        canvas_line(c, 0, 0, W, H, H * 0.14f, rgba(254, 209, 0));
        canvas_line(c, 0, H, W, 0, H * 0.14f, rgba(254, 209, 0));
    };
    d["CR"] = [](Canvas& c) {
        hstripes(c, {rgba(0, 43, 127), WHITE, rgba(206, 17, 38), WHITE, rgba(0, 43, 127)}, {1, 1, 2, 1, 1});
    };
    d["PY"] = [](Canvas& c) {
        hstripes(c, {rgba(213, 43, 30), WHITE, rgba(0, 56, 168)});
        canvas_ring(c, W / 2, H / 2, H * 0.07f, H * 0.1f, rgba(0, 56, 168));
    };
    d["GT"] = [](Canvas& c) {
        vstripes(c, {rgba(73, 151, 208), WHITE, rgba(73, 151, 208)});
        canvas_circle(c, W / 2, H / 2, H * 0.1f, rgba(60, 140, 60));
    };
    d["EC"] = [](Canvas& c) {
        hstripes(c, {rgba(255, 221, 0), rgba(3, 78, 162), rgba(237, 28, 36)}, {2, 1, 1});
        canvas_circle(c, W / 2, H / 2, H * 0.13f, rgba(120, 90, 40));
    };
    d["QA"] = [](Canvas& c) {
        canvas_rect(c, 0, 0, W, H, rgba(138, 21, 56));
        // One polygon for the white part: along the top, down the toothed edge, and back along the
        // bottom to the left side.
        std::vector<Point> p{{0, 0}};
        for (int i = 0; i <= 9; i++) {
            p.push_back({W * 0.3f, H * i / 9.0f});
            // Ten inner corners enclose nine teeth, so the last corner has no tip after it. A
            // tenth tip would lie at 9.5 / 9 of the height, below the flag.
            if (i < 9) {
                p.push_back({W * 0.38f, H * (i + 0.5f) / 9.0f});
            }
        }
        p.push_back({0, H});
        canvas_polygon(c, p, WHITE);
    };
    (void)DARK_RED;
    (void)BLUE;
    (void)GREEN;
    (void)YELLOW;
    return d;
}

// Unknown countries: a plain grey flag with a globe.
void neutral(Canvas& c) {
    canvas_rect(c, 0, 0, W, H, rgba(120, 128, 140));
    canvas_ring(c, W / 2, H / 2, H * 0.28f, H * 0.36f, rgba(235, 238, 242));
    canvas_rect(c, W / 2 - 2, H * 0.14f, 4, H * 0.72f, rgba(235, 238, 242));
    canvas_rect(c, W / 2 - H * 0.32f, H / 2 - 2, H * 0.64f, 4, rgba(235, 238, 242));
    // An upright ellipse inside the outer ring, drawn as a line instead of a filled shape. The
    // limits apply to the squared distance, so the inner edge of 0.62 lies at about 0.79 of the
    // outer size.
    canvas_fill(c, W / 2 - H * 0.36f, H * 0.14f, W / 2 + H * 0.36f, H * 0.86f, rgba(235, 238, 242),
                [](float x, float y) {
                    float dx = (x - W / 2) / (H * 0.17f), dy = (y - H / 2) / (H * 0.32f);
                    float r = dx * dx + dy * dy;
                    return r <= 1.0f && r >= 0.62f;
                });
}

// Servers found on the local network.
void lan(Canvas& c) {
    canvas_rect(c, 0, 0, W, H, rgba(30, 70, 90));
    // The same factor as S, so a dot of the font shrinks to the size of one atlas pixel. The
    // centring below counts on letters 7 dots high, 28 units at this scale.
    int scale = 4;
    int tw = canvas_text_width("LAN", scale);
    canvas_text(c, int(W - tw) / 2, int(H - 7 * scale) / 2, "LAN", scale, rgba(240, 250, 255));
}

} // namespace

const std::vector<std::string>& flags_codes() {
    // Filled once, on the first call, and kept until the program ends, so the returned reference
    // stays valid. The order is that of the table, including LAN, which is the only code here with
    // three letters.
    static const std::vector<std::string> codes = [] {
        std::vector<std::string> v;
        std::istringstream in(CODE_TABLE);
        std::string s;
        while (in >> s) {
            v.push_back(s);
        }
        return v;
    }();
    return codes;
}

std::vector<std::string> flags_designed() {
    std::vector<std::string> v;
    // Builds the complete map just to read its keys. They come out sorted by code, not in atlas
    // order, and LAN is not among them, as flags_build handles it separately.
    for (auto& [code, draw] : designs()) {
        v.push_back(code);
    }
    return v;
}

Canvas flags_build() {
    // The margins and the cells that no code uses are never written by the code below and keep
    // what canvas_create put there.
    Canvas atlas = canvas_create(FLAG_ATLAS_SIZE, FLAG_ATLAS_SIZE);
    auto all = designs();
    // Gives each drawing a new canvas of its own, so nothing carries over from one flag to the
    // next. Shrinking by S then yields FLAG_CELL_W - 2 by FLAG_CELL_H - 2 pixels.
    auto render = [](const std::function<void(Canvas&)>& draw) {
        Canvas big = canvas_create(int(W), int(H));
        draw(big);
        return canvas_downscale(big, S);
    };
    auto place = [&](const Canvas& small, int cx, int cy) {
        for (int y = 0; y < small.h; y++) {
            for (int x = 0; x < small.w; x++) {
                // The offset of one pixel on both axes keeps the clear margin on the upper left,
                // and the two pixels taken off the flag size leave the same on the lower right.
                // Without it, smoothed drawing of the atlas could pick up colour from the next
                // cell.
                canvas_at(atlas, cx + 1 + x, cy + 1 + y) = canvas_get(small, x, y);
            }
        }
    };
    const Canvas neutral_cell = render(neutral); // shared by every country without a design
    const auto& codes = flags_codes();
    for (size_t i = 0; i < codes.size(); i++) {
        // Cells fill row by row from the left: code 0 goes to (0, 0), and code number FLAG_COLUMNS
        // starts the second row at (0, FLAG_CELL_H).
        int cx = int(i % FLAG_COLUMNS) * FLAG_CELL_W, cy = int(i / FLAG_COLUMNS) * FLAG_CELL_H;
        auto it = all.find(codes[i]);
        // Tested before the design map, so this code always gets the lan() drawing, even if a
        // design were added under the same key.
        if (codes[i] == "LAN") {
            place(render(lan), cx, cy);
        } else if (it != all.end()) {
            place(render(it->second), cx, cy);
        } else {
            place(neutral_cell, cx, cy);
        }
    }
    // One more neutral flag in the left column, 15/16 of the way down the atlas, at a place that
    // doesn't depend on the table. It is written last and would replace a country's flag if the
    // table grew as far as that row.
    place(neutral_cell, 0, int(0.9375f * FLAG_ATLAS_SIZE));
    return atlas;
}
