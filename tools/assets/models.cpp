// The voxel art of the players, items, tracers and casings. Coordinates are
// art axes: x to the model's left-right, y forward (the way the player looks
// and guns point), u up. Player parts are pivoted where their joints are, with
// the sizes and pivots of the hit boxes the weapons code tests.
#include "models.h"

#include <algorithm>
#include <cmath>

namespace {

// Shared palette, so changing a value here recolours every model that uses it. WOOD is drawn only
// through wood(), which reaches the rifle, shotgun and spade. Colours used in one spot stay as
// literals beside their voxels.
constexpr uint32_t SKIN = 0xE0A878;
constexpr uint32_t SKIN_DARK = 0xB87E56;
constexpr uint32_t HAIR = 0x4A3020;
constexpr uint32_t EYE = 0x1E2A3A;
constexpr uint32_t LEATHER = 0x5C3A1E;
constexpr uint32_t BUCKLE = 0xC8B060;
constexpr uint32_t KHAKI = 0x6E6A48;
constexpr uint32_t TROUSER = 0x4A4E3A;
constexpr uint32_t TROUSER_DARK = 0x363A2A;
constexpr uint32_t BOOT = 0x2E2218;
constexpr uint32_t SOLE = 0x1A1410;
constexpr uint32_t WOOD = 0x8A5A30;
constexpr uint32_t WOOD_DARK = 0x6A4222;
constexpr uint32_t STEEL = 0x5A5E66;
constexpr uint32_t STEEL_DARK = 0x34373D;
constexpr uint32_t STEEL_LIGHT = 0x9AA0AA;
constexpr uint32_t BRASS = 0xD0A040;
constexpr uint32_t BRASS_DARK = 0x9C7424;
constexpr uint32_t OLIVE = 0x56603A;
constexpr uint32_t OLIVE_DARK = 0x3A4226;

// Wood with grain running along y.
uint32_t wood(int y, int u) {
    // Integer division makes dark streaks three voxels long, and adding u moves the streak three
    // voxels back for each layer up. At u 0 rows 0 to 2 are dark and 3 to 8 light; at u 1 the dark
    // rows are 6 to 8.
    return ((y / 3 + u) % 3 == 0) ? WOOD_DARK : WOOD;
}

// A sloped 2 x 2 (or wider) bar between two points in the y-u plane.
void bar(VoxModel& m, int x0, int x1, float y0, float u0, float y1, float u1, float thick, uint32_t col,
         float from = 0.0f, float to = 1.0f) {
    // Sampling must be finer than one voxel or the bar would show gaps. The longest run drawn here
    // is 7 voxels, so each of the 64 steps advances about 0.11 voxel.
    int steps = 64;
    for (int s = 0; s <= steps; s++) {
        float t = float(s) / steps;
        // from and to pick a stretch of the same path without moving its ends, so two calls with
        // equal endpoints and touching ranges draw one straight bar in two colours.
        if (t < from || t > to) {
            continue;
        }
        float y = y0 + (y1 - y0) * t, u = u0 + (u1 - u0) * t;
        for (int x = x0; x <= x1; x++) {
            // The cross-section grows towards larger y and u from the sampled point, so the path
            // is the bar's low back edge, not its centre. A thickness of 2 at y 7, u 0 fills y 7
            // to 8 and u 0 to 1.
            for (int dy = 0; dy < int(thick); dy++) {
                for (int du = 0; du < int(thick); du++) {
                    vox_set(m, x, int(y) + dy, int(u) + du, col);
                }
            }
        }
    }
}

VoxModel player_head() {
    // Box corners are inclusive, so 0 to 5 fills all six voxels of an axis. The head starts as a
    // solid skin block and each later call paints over the earlier ones, which makes the order of
    // the calls matter.
    VoxModel m = vox_create("playerhead", 6, 6, 6, 0.1f);
    vox_box(m, 0, 0, 0, 5, 5, 5, SKIN);
    // Team helmet: crown and the back and sides of the head.
    vox_box(m, 0, 0, 4, 5, 5, 5, VOX_TEAM);
    vox_box(m, 0, 0, 2, 5, 1, 3, VOX_TEAM);
    vox_box(m, 0, 0, 3, 0, 4, 3, VOX_TEAM);
    vox_box(m, 5, 0, 3, 5, 4, 3, VOX_TEAM);
    vox_box(m, 0, 5, 4, 5, 5, 4, 0x3A3A30); // rim over the eyes
    vox_box(m, 0, 0, 0, 5, 1, 1, HAIR);     // nape
    // Face on the front (+y).
    vox_set(m, 1, 5, 3, EYE);
    vox_set(m, 4, 5, 3, EYE);
    vox_box(m, 2, 5, 2, 3, 5, 2, SKIN_DARK); // nose
    vox_box(m, 2, 5, 1, 3, 5, 1, 0x9A5A44);  // mouth
    vox_set(m, 1, 5, 0, SKIN_DARK);
    vox_set(m, 4, 5, 0, SKIN_DARK);
    vox_set(m, 0, 3, 2, SKIN_DARK); // ears
    vox_set(m, 5, 3, 2, SKIN_DARK);
    // The strap has to come after the helmet sides: its top voxel at u 3 lies in the row they have
    // already painted.
    vox_box(m, 0, 2, 1, 0, 2, 3, 0x3A3A30); // chin strap
    vox_box(m, 5, 2, 1, 5, 2, 3, 0x3A3A30);
    // Across the model the pivot is the midpoint of the voxel indices: 2.5 for 0 to 5 here, 3.5
    // for the eight-wide torsos, 5.5 for the arms and 1.0 for the legs. Resizing a part means
    // moving its pivot too.
    vox_pivot_from_bottom(m, 2.5f, 2.5f, 0.5f);
    return m;
}

// Fills the whole layer u_belt from back to front, adding voxels where there were none, then puts
// the buckle on the front. The x range is fixed, so the model must be at least 8 voxels wide.
void torso_belt(VoxModel& m, int u_belt) {
    vox_box(m, 0, 0, u_belt, 7, m.ys - 1, u_belt, LEATHER);
    for (int y = 0; y < m.ys; y++) {
        for (int x = 0; x < 8; x++) {
            // A voxel is at the front when nothing lies ahead of it in y. For the last row this
            // asks about y == m.ys, outside the model, and relies on vox_get reading that as
            // empty. On the four-deep torso only y 3 gets the buckle.
            if (vox_get(m, x, y, u_belt) && (x == 3 || x == 4) && !vox_get(m, x, y + 1, u_belt)) {
                vox_set(m, x, y, u_belt, BUCKLE);
            }
        }
    }
}

VoxModel player_torso() {
    VoxModel m = vox_create("playertorso", 8, 4, 9, 0.1f);
    vox_box(m, 0, 0, 0, 7, 3, 8, VOX_TEAM);
    vox_box(m, 0, 0, 0, 7, 3, 1, TROUSER); // hips
    torso_belt(m, 2);
    vox_box(m, 3, 1, 8, 4, 2, 8, SKIN); // neck
    vox_box(m, 3, 3, 7, 4, 3, 8, SKIN); // open collar
    // Webbing straps over the shoulders and a pouch on each side.
    for (int u = 3; u <= 8; u++) {
        vox_set(m, 1, 3, u, KHAKI);
        vox_set(m, 6, 3, u, KHAKI);
        vox_set(m, 1, 0, u, KHAKI);
        vox_set(m, 6, 0, u, KHAKI);
    }
    // The pouches share columns 1 and 6 with the straps at u 3 and 4, so they are painted after
    // them to lie on top.
    vox_box(m, 0, 3, 3, 1, 3, 4, OLIVE);
    vox_box(m, 6, 3, 3, 7, 3, 4, OLIVE);
    vox_set(m, 3, 3, 4, 0x8A8470); // buttons
    vox_set(m, 3, 3, 6, 0x8A8470);
    // A pivot need not fall on a voxel: 9.5 is above the nine layers of this model, just as the
    // arms use -0.5, behind their first row.
    vox_pivot_from_bottom(m, 3.5f, 1.5f, 9.5f);
    return m;
}

VoxModel player_torso_crouched() {
    VoxModel m = vox_create("playertorsoc", 8, 8, 7, 0.1f);
    // Leaning forward: the shoulders are above the pivot, the hips sit back.
    for (int u = 0; u < 7; u++) {
        // Centre row of the slab at height u, moving forward from y 1 at the hips to y 6 at the
        // shoulders; u 0 to 6 give 1, 2, 3, 4, 4, 5, 6. Each slab runs from yc - 1 to yc + 2, and
        // the upper clamp cuts the top one to y 5 to 7, three deep instead of four.
        int yc = 1 + (5 * u + 3) / 6;
        vox_box(m, 0, std::max(0, yc - 1), u, 7, std::min(7, yc + 2), u, VOX_TEAM);
    }
    // Hips and belt recolour only voxels that are already filled. torso_belt() would fill the
    // layer across the full depth and square off the lean.
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) {
            if (vox_get(m, x, y, 0)) {
                vox_set(m, x, y, 0, TROUSER);
            }
            if (vox_get(m, x, y, 1)) {
                vox_set(m, x, y, 1, (x == 3 || x == 4) ? BUCKLE : LEATHER);
            }
        }
    }
    vox_box(m, 3, 5, 6, 4, 6, 6, SKIN);
    for (int u = 2; u < 7; u++) {
        // Same formula as the slabs above, and the two must change together: yc + 2 is the front
        // face, so the straps would sink in or float off if only one were edited.
        int yc = 1 + (5 * u + 3) / 6;
        vox_set(m, 1, std::min(7, yc + 2), u, KHAKI);
        vox_set(m, 6, std::min(7, yc + 2), u, KHAKI);
    }
    vox_pivot_from_bottom(m, 3.5f, 6.5f, 6.5f);
    return m;
}

VoxModel player_arms() {
    // Right arm straight forward to the trigger, left arm across to the fore-end.
    VoxModel m = vox_create("playerarms", 12, 10, 6, 0.1f);
    // Both calls describe the same bar, split at 0.62 into sleeve and bare forearm. Samples 39 and
    // 40, on either side of the split, land on the same voxels, so the later skin call decides the
    // colour at the join.
    bar(m, 0, 1, 0.0f, 4.0f, 7.0f, 0.0f, 2, VOX_TEAM, 0.0f, 0.62f);
    bar(m, 0, 1, 0.0f, 4.0f, 7.0f, 0.0f, 2, SKIN, 0.62f, 1.0f);
    vox_box(m, 0, 0, 3, 1, 1, 5, VOX_TEAM); // shoulder
    for (int s = 0; s <= 40; s++) {
        float t = s / 40.0f;
        // The left arm runs diagonally from x 10.5, y 0.5 to x 2, y 9, moving equally in both
        // axes. With one voxel added on each side in x it covers x 1 to 11, which just fits the
        // 12-wide model, and 41 samples leave no gaps.
        float x = 10.5f - 8.5f * t, y = 0.5f + 8.5f * t;
        uint32_t col = t < 0.65f ? VOX_TEAM : SKIN;
        for (int dx = -1; dx <= 1; dx++) {
            vox_set(m, int(x) + dx, int(y), 4, col);
            vox_set(m, int(x) + dx, int(y), 5, col);
        }
    }
    vox_box(m, 0, 4, 2, 1, 4, 3, KHAKI); // cuffs
    vox_set(m, 5, 5, 5, KHAKI);
    vox_set(m, 6, 5, 5, KHAKI);
    vox_pivot_from_bottom(m, 5.5f, -0.5f, 5.5f);
    return m;
}

VoxModel player_leg() {
    VoxModel m = vox_create("playerleg", 3, 5, 12, 0.1f);
    vox_box(m, 0, 0, 3, 2, 2, 11, TROUSER);
    vox_box(m, 0, 2, 6, 2, 2, 7, TROUSER_DARK); // knee patch
    vox_box(m, 0, 0, 10, 2, 2, 10, TROUSER_DARK);
    vox_box(m, 0, 0, 0, 2, 4, 2, BOOT); // boot with the toe forward
    // Removes the top layer of the boot ahead of the shin, leaving the toe two layers high while
    // the ankle keeps three.
    for (int x = 0; x < 3; x++) {
        for (int y = 3; y < 5; y++) {
            vox_clear(m, x, y, 2);
        }
    }
    vox_box(m, 0, 0, 0, 2, 4, 0, SOLE);
    vox_box(m, 0, 2, 2, 2, 2, 2, 0x4A3828); // laces
    vox_pivot_from_bottom(m, 1.0f, 1.5f, 12.0f);
    return m;
}

VoxModel player_leg_crouched() {
    VoxModel m = vox_create("playerlegc", 3, 7, 8, 0.1f);
    vox_box(m, 0, 0, 5, 2, 6, 7, TROUSER);      // thigh forward from the hip
    // Shin and thigh overlap at u 5, rows 4 to 6, which joins the two boxes at the knee.
    vox_box(m, 0, 4, 2, 2, 6, 5, TROUSER);      // shin down to the boot
    vox_box(m, 0, 6, 5, 2, 6, 6, TROUSER_DARK); // knee
    vox_box(m, 0, 3, 0, 2, 6, 1, BOOT);
    vox_box(m, 0, 3, 0, 2, 6, 0, SOLE);
    vox_pivot_from_bottom(m, 1.0f, 1.5f, 7.0f);
    return m;
}

VoxModel player_dead() {
    // Lying on the back, head towards +y.
    VoxModel m = vox_create("playerdead", 12, 24, 5, 0.1f);
    vox_box(m, 2, 0, 0, 4, 3, 2, BOOT);
    vox_box(m, 7, 0, 0, 9, 3, 2, BOOT);
    vox_box(m, 2, 4, 0, 4, 11, 1, TROUSER);
    vox_box(m, 7, 4, 0, 9, 11, 1, TROUSER);
    // Bridges the gap at x 5 and 6 between the separate legs, so they meet the body as one piece.
    vox_box(m, 2, 10, 0, 9, 11, 2, TROUSER);
    vox_box(m, 2, 12, 0, 9, 18, 2, VOX_TEAM);
    vox_box(m, 2, 12, 2, 9, 12, 2, LEATHER);
    vox_set(m, 5, 12, 2, BUCKLE);
    vox_set(m, 6, 12, 2, BUCKLE);
    vox_box(m, 0, 12, 0, 1, 17, 1, VOX_TEAM); // arms at the sides
    vox_box(m, 10, 12, 0, 11, 17, 1, VOX_TEAM);
    vox_box(m, 0, 10, 0, 1, 11, 1, SKIN);
    vox_box(m, 10, 10, 0, 11, 11, 1, SKIN);
    vox_box(m, 3, 19, 0, 8, 23, 4, SKIN);
    // Covers rows 21 to 23 of the skin block just drawn, leaving rows 19 and 20 as the face. The
    // figure looks up, so the eyes and mouth go on the top layer, u 4, and the hair on the bottom
    // one.
    vox_box(m, 3, 21, 0, 8, 23, 4, VOX_TEAM); // helmet
    vox_box(m, 3, 19, 0, 8, 20, 0, HAIR);
    vox_set(m, 4, 20, 4, EYE);
    vox_set(m, 7, 20, 4, EYE);
    vox_box(m, 5, 19, 4, 6, 19, 4, 0x9A5A44);
    vox_box(m, 4, 13, 0, 7, 16, 0, 0x6A1010); // blood under the body
    // Equal to the model's five-layer height, so it must follow if the height changes. Only this
    // pivot is set; the x and y ones stay as vox_create() left them.
    m.zpivot = 5.0f;
    return m;
}

VoxModel intel() {
    // A briefcase in the owning team's colour.
    VoxModel m = vox_create("intel", 8, 4, 7, 0.2f);
    vox_box(m, 0, 0, 0, 7, 3, 5, VOX_TEAM);
    vox_box(m, 0, 0, 0, 7, 3, 0, 0x2A2A2A);
    // Metal caps on the eight corners of the case. They follow the dark base layer, which would
    // otherwise cover the lower four.
    for (int x : {0, 7}) {
        for (int y : {0, 3}) {
            vox_set(m, x, y, 0, STEEL_LIGHT);
            vox_set(m, x, y, 5, STEEL_LIGHT);
        }
    }
    vox_box(m, 0, 0, 3, 7, 3, 3, 0x222222); // lid seam
    vox_set(m, 2, 3, 4, BRASS);
    vox_set(m, 5, 3, 4, BRASS);
    vox_set(m, 2, 0, 4, BRASS);
    vox_set(m, 5, 0, 4, BRASS);
    vox_box(m, 2, 1, 6, 5, 2, 6, LEATHER); // handle
    for (int x = 3; x <= 4; x++) {
        for (int y = 1; y <= 2; y++) {
            vox_clear(m, x, y, 6);
        }
    }
    vox_box(m, 1, 1, 3, 6, 2, 3, 0x222222);
    vox_set(m, 3, 3, 2, 0xE8E8E8); // label
    vox_set(m, 4, 3, 2, 0xE8E8E8);
    return m;
}

VoxModel territory() {
    // A stone plinth with a team pennant on a pole.
    VoxModel m = vox_create("cp", 12, 12, 18, 0.278f);
    for (int x = 0; x < 12; x++) {
        for (int y = 0; y < 12; y++) {
            // Checkerboard of 3 x 3 tiles: x / 3 + y / 3 changes parity at each tile border.
            uint32_t stone = ((x / 3 + y / 3) % 2) ? 0x8C8A84 : 0x74726C;
            vox_set(m, x, y, 0, 0x5E5C56);
            vox_set(m, x, y, 1, stone);
            // A square outline one voxel in from the rim. The range checks are needed because x 0,
            // y 1 also satisfies y == 1, and without them the lines would run out to the edge.
            bool ring = (x == 1 || x == 10 || y == 1 || y == 10) && x >= 1 && x <= 10 && y >= 1 && y <= 10;
            if (ring) {
                vox_set(m, x, y, 1, VOX_TEAM);
            }
        }
    }
    vox_box(m, 4, 4, 2, 7, 7, 2, 0x66645E);
    vox_box(m, 2, 5, 2, 3, 6, 16, STEEL);
    vox_box(m, 2, 5, 17, 3, 6, 17, BRASS);
    for (int x = 4; x <= 11; x++) {
        // The pennant narrows away from the pole while its y flips between 5 and 6 every two
        // columns as a ripple. At x 4 it spans u 10 to 16; at x 11 sag is 2, so it spans 12 to 15.
        int sag = (x - 4) / 3;
        int wave = (x / 2) % 2;
        vox_box(m, x, 5 + wave, 10 + sag, x, 5 + wave, 16 - sag / 2, VOX_TEAM);
    }
    return m;
}

VoxModel rifle() {
    VoxModel m = vox_create("semi", 4, 40, 10, 0.05f);
    // Stock: deep at the butt, narrowing to the wrist, with a pistol grip below.
    for (int y = 0; y <= 12; y++) {
        // Underside of the stock: u 1 for rows 0 to 3, 2 for rows 4 to 7, 3 at row 8, then 4 along
        // the wrist. The top stays at u 6, so only the lower edge tapers.
        int bottom = y <= 8 ? 1 + y / 4 : 4;
        for (int u = bottom; u <= 6; u++) {
            vox_box(m, 0, y, u, 3, y, u, wood(y, u));
        }
    }
    vox_box(m, 1, 10, 1, 2, 11, 3, WOOD_DARK);
    vox_box(m, 0, 0, 1, 3, 0, 6, 0x2A1E14);
    vox_box(m, 0, 7, 5, 3, 8, 6, VOX_TEAM); // team band
    // Receiver and magazine.
    vox_box(m, 0, 12, 4, 3, 19, 7, STEEL);
    vox_box(m, 1, 14, 8, 2, 17, 8, STEEL_DARK);
    vox_box(m, 1, 15, 0, 2, 18, 3, STEEL_DARK); // magazine
    vox_box(m, 1, 12, 2, 2, 14, 2, STEEL_DARK); // trigger guard
    vox_set(m, 1, 12, 3, STEEL_LIGHT);
    vox_box(m, 3, 15, 6, 3, 16, 6, STEEL_LIGHT); // bolt handle
    // Handguard and barrel.
    for (int y = 20; y <= 30; y++) {
        // One colour is taken per row and used for all three layers, so the grain shows here as
        // bands around the handguard rather than the staggered streaks of the stock.
        vox_box(m, 0, y, 4, 3, y, 6, wood(y, 4));
    }
    vox_box(m, 1, 20, 7, 2, 39, 7, STEEL_DARK);
    vox_box(m, 1, 31, 6, 2, 39, 6, STEEL);
    vox_box(m, 1, 28, 4, 2, 28, 7, STEEL_LIGHT); // barrel band
    vox_box(m, 1, 37, 8, 2, 37, 9, STEEL_DARK);  // front sight
    // The rear sight is two posts at x 0 and 3. The gap between them, x 1 and 2, lines up with the
    // front sight.
    vox_box(m, 0, 18, 8, 0, 18, 9, STEEL_DARK);  // rear sight
    vox_box(m, 3, 18, 8, 3, 18, 9, STEEL_DARK);
    return m;
}

VoxModel smg() {
    VoxModel m = vox_create("smg", 4, 28, 12, 0.05f);
    // Wire stock.
    vox_box(m, 1, 0, 4, 2, 0, 9, STEEL_DARK);
    vox_box(m, 1, 0, 9, 2, 6, 9, STEEL_DARK);
    vox_box(m, 1, 0, 4, 2, 6, 4, STEEL_DARK);
    // Receiver, grip and magazine.
    vox_box(m, 0, 6, 5, 3, 18, 9, STEEL);
    vox_box(m, 0, 9, 7, 3, 12, 7, VOX_TEAM);
    vox_box(m, 0, 6, 9, 3, 18, 9, STEEL_DARK);
    vox_box(m, 1, 5, 1, 2, 7, 5, 0x2A2420);
    vox_box(m, 1, 8, 3, 2, 8, 4, STEEL_DARK);
    for (int u = 0; u <= 4; u++) {
        // Gives the magazine its curve: layers 0 and 1 start at y 12 and layers 2 to 4 at y 11, so
        // the lower end sits one voxel further forward. Layer 4 meets the receiver's underside at
        // u 5.
        int y = 11 + (4 - u) / 3;
        vox_box(m, 1, y, u, 2, y + 2, u, u % 2 ? STEEL_DARK : 0x26282C);
    }
    // Perforated barrel shroud.
    vox_box(m, 0, 19, 6, 3, 24, 9, STEEL_DARK);
    // Only the outer columns x 0 and 3 are opened, at rows 20 and 22. The middle columns stay
    // filled, so the holes are one voxel deep and do not cut through the shroud.
    for (int y = 20; y <= 23; y += 2) {
        vox_clear(m, 0, y, 8);
        vox_clear(m, 3, y, 8);
        vox_clear(m, 0, y, 7);
        vox_clear(m, 3, y, 7);
    }
    vox_box(m, 1, 25, 7, 2, 27, 8, STEEL);
    vox_box(m, 1, 25, 10, 2, 25, 10, STEEL_DARK); // front sight
    vox_box(m, 1, 7, 10, 2, 7, 10, STEEL_DARK);
    vox_set(m, 3, 13, 8, STEEL_LIGHT); // cocking handle
    return m;
}

VoxModel shotgun() {
    VoxModel m = vox_create("shotgun", 4, 42, 9, 0.05f);
    for (int y = 0; y <= 11; y++) {
        // The underside steps up one layer every three rows, from u 1 to u 3 at row 6, and stays
        // there through the wrist.
        int bottom = y <= 8 ? 1 + y / 3 : 3;
        for (int u = bottom; u <= 6; u++) {
            vox_box(m, 0, y, u, 3, y, u, wood(y, u));
        }
    }
    vox_box(m, 1, 9, 1, 2, 10, 2, WOOD_DARK); // grip
    vox_box(m, 0, 0, 1, 3, 0, 6, 0x3A1E14);
    vox_box(m, 0, 9, 3, 3, 10, 3, VOX_TEAM);
    vox_box(m, 0, 12, 3, 3, 18, 7, STEEL_DARK);  // receiver
    vox_box(m, 3, 14, 5, 3, 16, 5, STEEL_LIGHT); // ejection port
    vox_box(m, 1, 11, 1, 2, 12, 2, STEEL_DARK);
    vox_box(m, 1, 19, 6, 2, 41, 7, STEEL);      // barrel
    vox_box(m, 1, 19, 4, 2, 35, 5, STEEL_DARK); // tube magazine
    // Drawn after the tube magazine because the pump wraps around it: its box replaces the tube's
    // voxels at u 4 and 5 over rows 22 to 30.
    for (int y = 22; y <= 30; y++) {
        uint32_t c = (y % 2) ? WOOD_DARK : 0x7A4A26; // ribbed pump
        vox_box(m, 0, y, 3, 3, y, 5, c);
    }
    vox_box(m, 1, 41, 8, 2, 41, 8, BRASS); // bead
    return m;
}

VoxModel spade() {
    VoxModel m = vox_create("spade", 9, 44, 4, 0.05f);
    vox_box(m, 1, 0, 1, 7, 1, 2, WOOD_DARK); // T grip
    for (int y = 2; y <= 27; y++) {
        vox_box(m, 4, y, 1, 4, y, 2, wood(y, 1));
        // The shifted arguments stagger the grain between the two columns of the shaft. Column 4
        // is dark at rows 6 to 8, column 3 at rows 2 to 4 and 11 to 13.
        vox_box(m, 3, y, 1, 3, y, 2, wood(y + 1, 2));
    }
    vox_box(m, 3, 10, 1, 4, 11, 2, VOX_TEAM);   // grip tape
    vox_box(m, 2, 27, 1, 5, 29, 2, STEEL_DARK); // socket
    for (int y = 30; y <= 43; y++) {
        // Half-width of the blade about x 4. It stays 4, the full nine voxels, up to row 39, then
        // shrinks by one per row to 0 at row 43, which forms the point.
        int half = y < 40 ? 4 : 4 - (y - 39);
        for (int x = 4 - half; x <= 4 + half; x++) {
            bool edge = x == 4 - half || x == 4 + half || y == 43 || (y >= 40 && std::abs(x - 4) == half);
            uint32_t c = edge ? STEEL_LIGHT : STEEL;
            vox_set(m, x, y, 1, c);
            // The upper layer carries a dark band across the first three rows and a dark rib three
            // voxels wide down the middle; elsewhere it repeats the colour of the layer below.
            vox_set(m, x, y, 2, y < 33 || std::abs(x - 4) <= 1 ? STEEL_DARK : c);
            if (std::abs(x - 4) >= 3) {
                vox_set(m, x, y, 3, c); // curled edges
            }
        }
    }
    return m;
}

VoxModel block() {
    VoxModel m = vox_create("block", 12, 12, 12, 0.05f);
    for (int x = 0; x < 12; x++) {
        for (int y = 0; y < 12; y++) {
            for (int u = 0; u < 12; u++) {
                // Counts on how many axes the voxel touches an outer face. Two or more means an
                // edge or corner of the cube: (0, 0, 5) gives 2 and is darker, (0, 5, 5) gives 1
                // and stays light.
                int edges = (x == 0 || x == 11) + (y == 0 || y == 11) + (u == 0 || u == 11);
                vox_set(m, x, y, u, edges >= 2 ? 0xB8B8B8 : 0xE0E0E0);
            }
        }
    }
    return m;
}

VoxModel grenade() {
    VoxModel m = vox_create("grenade", 8, 8, 12, 0.05f);
    vox_ellipsoid(m, 4.0f, 4.0f, 4.5f, 3.6f, 3.6f, 4.6f, OLIVE);
    for (int x = 0; x < 8; x++) {
        for (int y = 0; y < 8; y++) {
            for (int u = 0; u < 12; u++) {
                // Recolours filled voxels only, so the ellipsoid keeps its shape. It has to run
                // before the fuse, lever and ring are added, or the pattern would mark those as
                // well.
                if (vox_get(m, x, y, u) && (u % 3 == 0 || (x + y) % 4 == 0)) {
                    vox_set(m, x, y, u, OLIVE_DARK); // segmented shell
                }
            }
        }
    }
    vox_cylinder_u(m, 4.0f, 4.0f, 1.6f, 8, 10, STEEL); // fuse
    vox_box(m, 3, 6, 5, 4, 6, 10, STEEL_LIGHT);        // lever
    vox_box(m, 3, 7, 5, 4, 7, 8, STEEL_LIGHT);
    vox_box(m, 3, 4, 11, 4, 6, 11, STEEL_LIGHT);
    vox_set(m, 6, 4, 9, BRASS); // pin ring
    vox_set(m, 7, 4, 9, BRASS);
    vox_set(m, 7, 4, 10, BRASS);
    vox_set(m, 7, 4, 8, BRASS);
    vox_set(m, 7, 3, 9, BRASS);
    vox_set(m, 7, 5, 9, BRASS);
    // A painted band around the waist in the thrower's team colour.
    for (int x = 0; x < 8; x++) {
        for (int y = 0; y < 8; y++) {
            // Surface here means a filled voxel with at least one empty neighbour within layer 4.
            // The shell reaches the model's sides, so this also asks about x or y of -1 and 8 and
            // relies on vox_get reading them as empty.
            bool surface = vox_get(m, x, y, 4) && (!vox_get(m, x - 1, y, 4) || !vox_get(m, x + 1, y, 4) ||
                                                   !vox_get(m, x, y - 1, 4) || !vox_get(m, x, y + 1, 4));
            if (surface) {
                vox_set(m, x, y, 4, VOX_TEAM);
            }
        }
    }
    return m;
}

VoxModel tracer(const char* name, int length, int width, uint32_t core, uint32_t glow) {
    VoxModel m = vox_create(name, width, length, width, 0.05f);
    int c = width / 2;
    for (int y = 0; y < length; y++) {
        // Runs from 0 at the back to 1 at the front row. length must be at least 2, since 1 would
        // divide zero by zero.
        float t = float(y) / float(length - 1);
        vox_set(m, c, y, c, rgb_mix(glow, core, t));
        // The last third gets a glow around the core: with length 24, rows 16 to 23. A one-voxel
        // tracer has no room for it, and the offsets of 1 on both sides need a width of at least
        // 3.
        if (width > 1 && y >= length * 2 / 3) {
            for (int dx = -1; dx <= 1; dx++) {
                for (int du = -1; du <= 1; du++) {
                    // Keeps the four direct neighbours of the core and skips the diagonals and the
                    // core itself, which gives a plus-shaped section and leaves the mixed colour
                    // in the middle.
                    if ((dx || du) && (dx == 0 || du == 0)) {
                        vox_set(m, c + dx, y, c + du, glow);
                    }
                }
            }
        }
    }
    return m;
}

VoxModel casing(const char* name, int radius, int length, int neck, uint32_t body, uint32_t head_colour,
                int head_len) {
    // An even width puts the axis on the border between two voxels, at coordinate radius, which is
    // why radius also serves as the centre in the cylinder calls.
    int d = radius * 2;
    VoxModel m = vox_create(name, d, length, d, 0.0125f);
    // The body ends where the neck begins: length 24 with a neck of 6 gives body rows 0 to 17 and
    // neck rows 18 to 23. With no neck the body takes the full length.
    vox_cylinder_y(m, radius, radius, radius, 0, length - neck - 1, body);
    if (neck > 0) {
        vox_cylinder_y(m, radius, radius, radius * 0.6f, length - neck, length - 1, rgb_shade(body, 1.1f));
    }
    // Repaints the closed end over the body, with a slightly larger radius so that rounding leaves
    // no body-coloured voxels at the rim. The primer follows because it shares row 0.
    vox_cylinder_y(m, radius, radius, radius + 0.01f, 0, head_len - 1, head_colour);
    vox_cylinder_y(m, radius, radius, radius * 0.35f, 0, 0, STEEL_LIGHT); // primer
    // An open mouth shows the casing is hollow.
    float inner = (neck > 0 ? radius * 0.6f : radius) - 1.0f;
    vox_cylinder_y(m, radius, radius, inner, length - 1, length - 1, 0x3A2A10);
    for (int x = 0; x < d; x++) {
        for (int u = 0; u < d; u++) {
            float dx = x + 0.5f - radius, du = u + 0.5f - radius;
            // Measures from voxel centres to the axis and empties the last row only, so the mouth
            // is one voxel deep. For radius 3 with a neck, inner is 0.8 and the four central
            // voxels go, each at a squared distance of 0.5.
            if (dx * dx + du * du <= inner * inner) {
                vox_clear(m, x, length - 1, u);
            }
        }
    }
    return m;
}

} // namespace

std::vector<VoxModel> models_build() {
    std::vector<VoxModel> all;
    // The asset generator writes each model to a .kv6 file named after it, so names must be unique
    // across this list. It also hands the list to the contact sheet.
    all.push_back(player_dead());
    all.push_back(player_head());
    all.push_back(player_torso());
    all.push_back(player_torso_crouched());
    all.push_back(player_arms());
    all.push_back(player_leg());
    all.push_back(player_leg_crouched());
    all.push_back(intel());
    all.push_back(territory());
    all.push_back(rifle());
    all.push_back(smg());
    all.push_back(shotgun());
    all.push_back(spade());
    all.push_back(block());
    all.push_back(grenade());
    all.push_back(tracer("semitracer", 24, 3, 0xFFFFD0, 0xFF9A20));
    all.push_back(tracer("smgtracer", 14, 3, 0xFFF4B0, 0xFFB040));
    all.push_back(tracer("shotguntracer", 8, 1, 0xFFFFE0, 0xFFC060));
    all.push_back(casing("semicasing", 3, 24, 6, BRASS, BRASS_DARK, 2));
    all.push_back(casing("smgcasing", 2, 12, 0, BRASS, BRASS_DARK, 2));
    all.push_back(casing("shotguncasing", 4, 28, 0, 0xB02418, BRASS, 7));
    for (VoxModel& m : all) {
        // Shading is chosen by name, so renaming a model can change how it looks. The block and
        // anything containing "tracer" keep their flat colours, casings get 0.04 and the rest
        // 0.08.
        if (m.name != "block" && m.name.find("tracer") == std::string::npos) {
            vox_shade(m, m.name.find("casing") != std::string::npos ? 0.04f : 0.08f);
        }
    }
    return all;
}
