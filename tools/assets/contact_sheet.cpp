// Contact sheet layout: a shelf of model cards (three orthographic views each,
// team voxels shown in a blue team colour), then a grid of picture thumbnails
// on a checkerboard, then the flag atlas, once at full size and once enlarged.
#include "contact_sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

namespace {

// Voxel models, terrain and asset lists are turned into pictures that can be judged by eye.
// contact_sheet_build first renders the model cards on threads, because their sizes decide where
// the later sections start. It then derives each section's y from the one before, creates the
// sheet at the final height and draws from top to bottom. The terrain functions return canvases of
// their own, while the build takes its map images ready-made through its arguments.
constexpr int SHEET_W = 1600;
constexpr Rgba BG = rgba(34, 36, 42);
constexpr Rgba LABEL = rgba(230, 230, 230);
// Packed as 0xRRGGBB like the voxel colours, here 60, 100, 200.
constexpr uint32_t TEAM_SHOWN = 0x3C64C8;

// The team marker is compared with the whole cell before the upper byte is masked off. The factor
// f scales all three channels, so the team blue at 0.5 becomes 30, 50, 100; the clamp allows
// factors above 1.
Rgba voxel_rgba(uint32_t cell, float f) {
    uint32_t c = cell == VOX_TEAM ? TEAM_SHOWN : (cell & 0xFFFFFF);
    auto ch = [&](int s) { return uint8_t(std::clamp(int(((c >> s) & 255) * f), 0, 255)); };
    return Rgba{ch(16), ch(8), ch(0), 255};
}

// Orthographic view: for each pixel the nearest voxel along the view axis,
// darker with depth. view 0 front (from +y), 1 side (from +x), 2 top (from above).
Canvas model_view(const VoxModel& m, int view, int p) {
    // Front shows x by height, side y by height, top x by y; the remaining axis is the depth that
    // gets searched.
    int w = view == 1 ? m.ys : m.xs;
    int h = view == 2 ? m.ys : m.zs;
    int depth = view == 0 ? m.ys : view == 1 ? m.xs : m.zs;
    Canvas c = canvas_create(w * p, h * p, rgba(150, 156, 166));
    for (int i = 0; i < w; i++) {
        for (int j = 0; j < h; j++) {
            for (int d = 0; d < depth; d++) {
                int x, y, u;
                if (view == 0) {
                    // Row 0 is at the top of the image while u grows upwards, so j is mirrored:
                    // with zs 3, row 0 shows layer 2. Depth starts at the highest y, the side
                    // facing the viewer, and x is mirrored because the model is seen from there.
                    x = m.xs - 1 - i, y = m.ys - 1 - d, u = m.zs - 1 - j;
                } else if (view == 1) {
                    x = m.xs - 1 - d, y = i, u = m.zs - 1 - j;
                } else {
                    x = i, y = m.ys - 1 - j, u = m.zs - 1 - d;
                }
                uint32_t cell = vox_get(m, x, y, u);
                if (cell) {
                    // The nearest layer keeps full brightness and the factor falls towards 0.55;
                    // at d 5 of depth 10 it is 0.775.
                    float f = 1.0f - 0.45f * float(d) / float(std::max(1, depth));
                    canvas_rect(c, float(i * p), float(j * p), float(p), float(p), voxel_rgba(cell, f));
                    // Only the first filled voxel is visible. A column without one leaves the
                    // backdrop.
                    break;
                }
            }
        }
    }
    return c;
}

// Three-quarter view from the front-left above, faces lit with the game's
// cube-style factors (top 1.0, +y 0.9, +x 0.8), drawn back to front.
Canvas model_iso(const VoxModel& m, int p) {
    float s = float(p) * 0.8f;
    // Screen x depends on x - y, which spans xs + ys, so both add to the width. The height is half
    // that span plus the model's own height, and 4 pixels are added for a margin.
    float w = (m.xs + m.ys) * 0.866f * s + 4, h = (m.xs + m.ys) * 0.5f * s + m.zs * s + 4;
    Canvas c = canvas_create(int(w), int(h), rgba(150, 156, 166));
    // Moves the leftmost corner (0, ys) to column 2 and the highest corner (0, 0, zs) to row 2, so
    // that nothing projects to negative coordinates.
    float ox = m.ys * 0.866f * s + 2, oy = m.zs * s + 2;
    auto proj = [&](float x, float y, float u) {
        return Point{ox + (x - y) * 0.866f * s, oy + (x + y) * 0.5f * s - u * s};
    };
    // A voxel can only be hidden by one with a larger x + y + u, so drawing by rising sum lets
    // nearer faces paint over farther ones. Voxels with equal sums do not cover each other, which
    // leaves their order free.
    for (int sum = 0; sum <= m.xs + m.ys + m.zs; sum++) {
        for (int x = 0; x < m.xs; x++) {
            for (int y = 0; y < m.ys; y++) {
                // The height follows from the sum and is often outside the model, so vox_get is
                // called with such values before the range test below drops them.
                int u = sum - x - y;
                uint32_t cell = vox_get(m, x, y, u);
                if (u < 0 || u >= m.zs || !cell) {
                    continue;
                }
                // The corners must go round the outline in order; a crossed order would make
                // canvas_polygon fill a bow tie.
                auto face = [&](Point a, Point b, Point d, Point e, float f) {
                    // Grown by a fraction of a pixel so neighbouring faces leave no seams.
                    Point mid{(a.x + b.x + d.x + e.x) / 4, (a.y + b.y + d.y + e.y) / 4};
                    auto grow = [&](Point q) {
                        // The small addend avoids a division by zero when a corner falls on the
                        // middle.
                        float dx = q.x - mid.x, dy = q.y - mid.y, l = std::sqrt(dx * dx + dy * dy) + 1e-6f;
                        return Point{q.x + dx / l * 0.4f, q.y + dy / l * 0.4f};
                    };
                    canvas_polygon(c, {grow(a), grow(b), grow(d), grow(e)}, voxel_rgba(cell, f));
                };
                float X = float(x), Y = float(y), U = float(u);
                // Only the three directions that face the viewer are drawn, and only where no
                // neighbour covers them. At the outermost layers this asks vox_get for a cell just
                // past the model, so those faces appear only if it gives 0 there.
                if (!vox_get(m, x, y, u + 1)) {
                    face(proj(X, Y, U + 1), proj(X + 1, Y, U + 1), proj(X + 1, Y + 1, U + 1),
                         proj(X, Y + 1, U + 1), 1.0f);
                }
                if (!vox_get(m, x + 1, y, u)) {
                    face(proj(X + 1, Y, U), proj(X + 1, Y + 1, U), proj(X + 1, Y + 1, U + 1),
                         proj(X + 1, Y, U + 1), 0.8f);
                }
                if (!vox_get(m, x, y + 1, u)) {
                    face(proj(X, Y + 1, U), proj(X + 1, Y + 1, U), proj(X + 1, Y + 1, U + 1),
                         proj(X, Y + 1, U + 1), 0.9f);
                }
            }
        }
    }
    return c;
}

// The first exact match wins. The pointer refers into the vector and must not outlive a change to
// it.
const VoxModel* find_model(const std::vector<VoxModel>& models, const char* name) {
    for (const VoxModel& m : models) {
        if (m.name == name) {
            return &m;
        }
    }
    return nullptr;
}

// The player put together the way the game poses him, looking ahead with no
// animation: every part hangs from its pivot at the offsets of the pose (in
// voxels of 0.1 blocks), so joints that do not meet show up here.
VoxModel assemble_player(const std::vector<VoxModel>& models, bool crouched) {
    VoxModel out =
        vox_create(crouched ? "player crouched (posed)" : "player standing (posed)", 20, 24, 36, 0.1f);
    const int ox = 10, oy = 10, ou = 26; // grid position of the eye point
    // Mind the order of the offsets: sideways, height, then y. Negative du hangs the part below
    // the eye point.
    auto place = [&](const char* name, float dx, float du, float dy) {
        const VoxModel* m = find_model(models, name);
        // A part that is not in the list is left out and the rest is still assembled.
        if (!m) {
            return;
        }
        for (int x = 0; x < m->xs; x++) {
            for (int y = 0; y < m->ys; y++) {
                for (int u = 0; u < m->zs; u++) {
                    uint32_t c = vox_get(*m, x, y, u);
                    if (!c) {
                        continue;
                    }
                    // Voxel centres, hence the 0.5, are measured from the pivot and then shifted
                    // by the pose.
                    float px = x - m->xpivot + 0.5f + dx, py = y - m->ypivot + 0.5f + dy;
                    // zpivot counts down from the top while u counts up from the bottom, so it is
                    // converted first. With zs 10 and zpivot 2 the pivot lies 8 layers up, and
                    // layer 8 lands just above it.
                    float pu = u - (m->zs - m->zpivot) + 0.5f + du;
                    // Floor is needed for negative values: a plain cast would send both -0.5 and
                    // 0.5 to 0 and squeeze two layers into one.
                    int gx = ox + int(std::floor(px)), gy = oy + int(std::floor(py)),
                        gu = ou + int(std::floor(pu));
                    if (vox_inside(out, gx, gy, gu)) {
                        // The index has x outermost and height innermost. Writing replaces what is
                        // there, so where parts overlap the one placed last shows.
                        out.cells[(size_t(gx) * size_t(out.ys) + size_t(gy)) * size_t(out.zs) + size_t(gu)] =
                            c;
                    }
                }
            }
        }
    };
    place("playerhead", 0, 0, 0);
    if (crouched) {
        place("playertorsoc", 0, 0, 0);
        // One leg model serves both sides at plus and minus 2.5. Crouched legs hang less deep than
        // standing ones, 4.2 against 9, and are shifted towards lower y.
        place("playerlegc", 2.5f, -4.2f, -5.25f);
        place("playerlegc", -2.5f, -4.2f, -5.25f);
        place("playerarms", 0, -1, 0);
    } else {
        place("playertorso", 0, 0, 0);
        place("playerleg", 2.5f, -9, 0);
        place("playerleg", -2.5f, -9, 0);
        place("playerarms", 0, -2, 0);
    }
    return out;
}

void checker(Canvas& c, int x, int y, int w, int h) {
    for (int j = 0; j < h; j++) {
        for (int i = 0; i < w; i++) {
            // Squares of 8 pixels are counted from the corner of the area, not of the sheet, so
            // each thumbnail starts with a light one.
            bool dark = ((i / 8) + (j / 8)) % 2;
            canvas_blend(c, x + i, y + j, dark ? rgba(90, 90, 96) : rgba(140, 140, 148));
        }
    }
}

} // namespace

Canvas contact_sheet_map_view(const Terrain& t) {
    Canvas c = canvas_create(MAP_X, MAP_Y);
    // Walks down from z 0 to the first solid voxel. It stops at the last layer without testing it,
    // so the result is a valid z even for a column of air.
    auto top = [&](int x, int y) {
        int z = 0;
        while (z < MAP_Z - 1 && terrain_get(t, x, y, z) == MAT_AIR) {
            z++;
        }
        return z;
    };
    for (int y = 0; y < MAP_Y; y++) {
        for (int x = 0; x < MAP_X; x++) {
            int z = top(x, y);
            // In the first row and column this asks for coordinates of -1, which go on to
            // terrain_get.
            int dz = top(x - 1, y - 1) - z; // positive: this column stands higher than the one up-left
            // Light seems to come from the upper left: with z 40 here and 43 up-left, dz is 3 and
            // the factor 1.24. The clamp is reached at 4 voxels of rise and at 5 of drop, so
            // cliffs keep their colour recognisable.
            float f = std::clamp(1.0f + 0.08f * float(dz), 0.6f, 1.3f);
            uint32_t col = terrain_colour(t, x, y, z);
            auto ch = [&](int sh) { return uint8_t(std::clamp(int(((col >> sh) & 255) * f), 0, 255)); };
            canvas_at(c, x, y) = Rgba{ch(16), ch(8), ch(0), 255};
        }
    }
    return c;
}

// The first three coordinates are the camera and the last three the point it looks at. The two
// must differ in x or y, because a straight vertical look leaves no horizontal direction to build
// the right vector from.
Canvas contact_sheet_map_perspective(const Terrain& t, float cx, float cy, float cz, float tx, float ty,
                                     float tz) {
    // A ray through the voxels per pixel (map frame, z down), with the game's
    // face shading and a linear fog, so overhangs, bridges and caves show.
    const int w = 512, h = 320;
    Canvas c = canvas_create(w, h);
    float fx = tx - cx, fy = ty - cy, fz = tz - cz;
    float fl = std::sqrt(fx * fx + fy * fy + fz * fz);
    fx /= fl, fy /= fl, fz /= fl;
    // Right = forward x down, up = right x forward (z is down in the map frame).
    float rx = -fy, ry = fx, rz = 0;
    // The right vector has no z part, which keeps the horizon level.
    float rl = std::sqrt(rx * rx + ry * ry);
    rx /= rl, ry /= rl;
    float ux = ry * fz - rz * fy, uy = rz * fx - rx * fz, uz = rx * fy - ry * fx;
    if (uz > 0) {
        ux = -ux, uy = -uy, uz = -uz; // up points to the sky (negative z)
    }
    // tan_half belongs to the vertical half angle, about 32 degrees; the horizontal one is widened
    // by w / h. Fog is the distance in voxels at which terrain has fully faded and the search
    // ends.
    const float fog = 220.0f, tan_half = 0.62f;
    for (int py = 0; py < h; py++) {
        for (int px = 0; px < w; px++) {
            // Pixel centres are mapped to -1 to 1 before scaling. The vertical sign is flipped in
            // the next line since row 0 is the top.
            float sx = (2.0f * (px + 0.5f) / w - 1.0f) * tan_half * w / h;
            float sy = (1.0f - 2.0f * (py + 0.5f) / h) * tan_half;
            float dx = fx + rx * sx + ux * sy, dy = fy + ry * sx + uy * sy, dz = fz + rz * sx + uz * sy;
            float dl = std::sqrt(dx * dx + dy * dy + dz * dz);
            dx /= dl, dy /= dl, dz /= dl;
            int ix = int(std::floor(cx)), iy = int(std::floor(cy)), iz = int(std::floor(cz));
            int stx = dx > 0 ? 1 : -1, sty = dy > 0 ? 1 : -1, stz = dz > 0 ? 1 : -1;
            // Distance along the ray to the first voxel border on one axis. At 3.25 with direction
            // 0.5 it is 0.75 / 0.5 = 1.5, with -0.5 it is 0.25 / 0.5 = 0.5. A direction of 0 gives
            // a huge value, so that axis is not stepped.
            auto first = [](float p, float d) {
                float f = p - std::floor(p);
                return d > 0 ? (1 - f) / d : (d < 0 ? f / -d : 1e30f);
            };
            float tmx = first(cx, dx), tmy = first(cy, dy), tmz = first(cz, dz);
            // Distance between two borders on the same axis. The direction has length 1, so these
            // values and dist are in voxels.
            float tdx = dx ? std::fabs(1 / dx) : 1e30f, tdy = dy ? std::fabs(1 / dy) : 1e30f,
                  tdz = dz ? std::fabs(1 / dz) : 1e30f;
            float dist = 0, face = 1.0f;
            uint32_t hit = 0;
            bool found = false;
            // The camera may be up to 39 layers above the map: cells with negative iz are passed
            // through without a lookup. Only z ends the walk early, while ix and iy may leave the
            // map and are still passed to terrain_get.
            while (dist < fog && iz < MAP_Z && iz > -40) {
                if (iz >= 0 && terrain_get(t, ix, iy, iz) != MAT_AIR) {
                    hit = terrain_colour(t, ix, iy, iz);
                    found = true;
                    break;
                }
                // The ray crosses the nearest border. dist takes that border's distance before the
                // counter moves on, so at a hit it tells where the voxel was entered, and face
                // which side was entered.
                if (tmx < tmy && tmx < tmz) {
                    ix += stx, dist = tmx, tmx += tdx, face = stx > 0 ? 0.85f : 0.8f;
                } else if (tmy < tmz) {
                    iy += sty, dist = tmy, tmy += tdy, face = sty > 0 ? 0.95f : 0.9f;
                } else {
                    // A ray going down meets top faces at full light, and one going up meets
                    // undersides at 0.6.
                    iz += stz, dist = tmz, tmz += tdz, face = stz > 0 ? 1.0f : 0.6f;
                }
            }
            // The sky runs from 180, 210, 230 in the top row towards 120, 170, 230 at the bottom.
            Rgba sky = rgba(120 + int(60 * (1 - float(py) / h)), 170 + int(40 * (1 - float(py) / h)), 230);
            if (!found) {
                canvas_at(c, px, py) = sky;
                continue;
            }
            float k = std::clamp(dist / fog, 0.0f, 1.0f);
            // Fades the shaded colour towards the sky of the same row, so distant terrain merges
            // with what is behind it. A channel of 200 on a 0.8 face is 160; halfway to a sky
            // value of 180 it becomes 170.
            auto ch = [&](int s, uint8_t fogc) {
                float v = ((hit >> s) & 255) * face;
                return uint8_t(std::clamp(int(v + (fogc - v) * k), 0, 255));
            };
            canvas_at(c, px, py) = Rgba{ch(16, sky.r), ch(8, sky.g), ch(0, sky.b), 255};
        }
    }
    return c;
}

Canvas contact_sheet_build(const std::vector<VoxModel>& models, const std::vector<Picture>& pictures,
                           const std::vector<MapView>& maps, const std::vector<SoundClip>& sounds) {
    // Model cards, packed on shelves.
    struct Card {
        Canvas views[4];
        int w, h;
        std::string label;
    };
    // One thread per card: the shaded views are the slow part of the sheet.
    std::vector<VoxModel> shown = models;
    // Both poses are added before the cards are sized and the threads start, because the workers
    // hold references into shown and cards and neither may grow while they run.
    shown.push_back(assemble_player(models, false));
    shown.push_back(assemble_player(models, true));
    std::vector<Card> cards(shown.size());
    std::vector<std::thread> workers;
    for (size_t i = 0; i < shown.size(); i++) {
        // The index is captured by value since the loop goes on changing it. Each worker writes
        // only its own card, so no lock is needed.
        workers.emplace_back([&, i] {
            const VoxModel& m = shown[i];
            int maxd = std::max({m.xs, m.ys, m.zs});
            // Aims at 260 pixels for the longest side: 20 voxels get 13 pixels each. Small models
            // stop at 16, and large ones keep at least 4 even if they exceed 260.
            int p = std::clamp(260 / maxd, 4, 16);
            Card& card = cards[i];
            for (int v = 0; v < 3; v++) {
                card.views[v] = model_view(m, v, p);
            }
            card.views[3] = model_iso(m, p);
            // The 32 covers a gap of 8 after each of the four views. The 26 added to the height
            // below holds the label line of 20 and some space underneath.
            card.w = card.views[0].w + card.views[1].w + card.views[2].w + card.views[3].w + 32;
            card.h = std::max({card.views[0].h, card.views[1].h, card.views[2].h, card.views[3].h}) + 26;
            card.label = m.name;
            card.w = std::max(card.w, canvas_text_width(card.label, 2) + 8);
        });
    }
    for (std::thread& t : workers) {
        // All cards must be finished before their sizes are used for the layout.
        t.join();
    }
    struct Placed {
        int x, y;
    };
    std::vector<Placed> at;
    int x = 10, y = 40, shelf = 0;
    for (const Card& c : cards) {
        // A card that would cross the right margin starts a new shelf below the tallest card of
        // the current one. Positions are stored in card order, so at[i] belongs to cards[i].
        if (x + c.w > SHEET_W - 10) {
            x = 10;
            y += shelf + 14;
            shelf = 0;
        }
        at.push_back({x, y});
        x += c.w + 16;
        shelf = std::max(shelf, c.h);
    }
    int models_end = y + shelf + 20;
    // Picture thumbnails, 128 x 128 cells.
    const int thumb = 128, cell_w = 180, cell_h = 128 + 30;
    int cols = (SHEET_W - 20) / cell_w;
    // Rounds up to whole rows: with 8 columns, 17 pictures give 24 / 8 = 3.
    int pic_rows = int(pictures.size() + size_t(cols) - 1) / cols;
    int pics_y = models_end + 30;
    int flags_y = pics_y + pic_rows * cell_h + 40;
    int zoom_y = flags_y + FLAG_ATLAS_SIZE + 40;
    const int zoom = 3, zoom_rows = 6;
    int maps_y = zoom_y + zoom_rows * FLAG_CELL_H * zoom + 50;
    // Without maps the section takes no room. The 320 is the height of the perspective picture and
    // has to follow it if that changes.
    int sounds_y = maps_y + (maps.empty() ? 0 : MAP_Y + 40 + 320 + 30) + 40;
    const int wave_w = 380, wave_h = 56, wave_cols = 4, px_per_second = 160;
    int total_h = sounds_y + int(sounds.size() + wave_cols - 1) / wave_cols * (wave_h + 30) + 20;

    Canvas sheet = canvas_create(SHEET_W, total_h, BG);
    canvas_text(sheet, 10, 10, "MODELS: FRONT, SIDE, TOP, 3/4", 3, rgba(255, 214, 90));
    for (size_t i = 0; i < cards.size(); i++) {
        const Card& c = cards[i];
        int px = at[i].x;
        canvas_text(sheet, px, at[i].y, c.label, 2, LABEL);
        for (int v = 0; v < 4; v++) {
            canvas_blit(sheet, c.views[v], px, at[i].y + 20, c.views[v].w, c.views[v].h);
            px += c.views[v].w + 8;
        }
    }
    canvas_text(sheet, 10, pics_y - 26, "PICTURES", 3, rgba(255, 214, 90));
    for (size_t i = 0; i < pictures.size(); i++) {
        const Canvas& img = pictures[i].image;
        int cx = 10 + int(i % size_t(cols)) * cell_w, cy = pics_y + int(i / size_t(cols)) * cell_h;
        // Fits the longer side into the cell without enlarging: 256 x 128 gets 0.5. The small
        // sizes below override this with factors that still end at 128 at most.
        float s = std::min(1.0f, std::min(float(thumb) / img.w, float(thumb) / img.h));
        if (img.w <= 32 && img.h <= 32) {
            s = 4.0f; // small marks are enlarged so their pixels can be judged
        } else if (img.w <= 64 && img.h <= 64) {
            s = 2.0f;
        }
        // Very flat pictures would otherwise round to nothing: a height of 4 at scale 0.125
        // becomes 0 and is raised to 1.
        int w = std::max(1, int(img.w * s)), h = std::max(1, int(img.h * s));
        checker(sheet, cx, cy, thumb, thumb);
        canvas_blit(sheet, img, cx + (thumb - w) / 2, cy + (thumb - h) / 2, w, h);
        // Without a slash, npos + 1 wraps to 0 and the whole path is kept. The next line cuts four
        // characters, the length of ".png".
        std::string name = pictures[i].path.substr(pictures[i].path.find_last_of('/') + 1);
        name = name.substr(0, name.size() - 4);
        canvas_text(sheet, cx, cy + thumb + 6, name, 2, LABEL);
    }
    canvas_text(sheet, 10, flags_y - 26, "FLAG ATLAS", 3, rgba(255, 214, 90));
    const Canvas* atlas = nullptr;
    for (const Picture& p : pictures) {
        if (p.path == "png/ui/flags.png") {
            atlas = &p.image;
        }
    }
    if (atlas) {
        checker(sheet, 10, flags_y, FLAG_ATLAS_SIZE, FLAG_ATLAS_SIZE);
        canvas_blit(sheet, *atlas, 10, flags_y, FLAG_ATLAS_SIZE, FLAG_ATLAS_SIZE);
        // Enlarged: the first rows, each cell labelled with its country code.
        int zw = FLAG_COLUMNS * FLAG_CELL_W, zh = zoom_rows * FLAG_CELL_H;
        // canvas_blit scales whole canvases, so the rows to enlarge are copied out first.
        Canvas part = canvas_create(zw, zh);
        for (int j = 0; j < zh; j++) {
            for (int i = 0; i < zw; i++) {
                canvas_at(part, i, j) = canvas_get(*atlas, i, j);
            }
        }
        canvas_blit(sheet, part, 10, zoom_y, zw * zoom, zh * zoom);
        const auto& codes = flags_codes();
        for (size_t i = 0; i < codes.size() && int(i) < FLAG_COLUMNS * zoom_rows; i++) {
            int cx = 10 + int(i % FLAG_COLUMNS) * FLAG_CELL_W * zoom + 4;
            int cy = zoom_y + int(i / FLAG_COLUMNS) * FLAG_CELL_H * zoom + FLAG_CELL_H * zoom - 12;
            // The black copy, one pixel down and right, must be drawn first to act as a shadow
            // that keeps the code readable on light flags.
            canvas_text(sheet, cx + 1, cy + 1, codes[i], 1, rgba(0, 0, 0));
            canvas_text(sheet, cx, cy, codes[i], 1, rgba(255, 255, 255));
        }
        // The neutral cell, enlarged beside the atlas.
        Canvas neutral = canvas_create(FLAG_CELL_W, FLAG_CELL_H);
        for (int j = 0; j < FLAG_CELL_H; j++) {
            for (int i = 0; i < FLAG_CELL_W; i++) {
                // The cell starts in the leftmost column at 15/16 of the atlas height.
                canvas_at(neutral, i, j) = canvas_get(*atlas, i, int(0.9375f * FLAG_ATLAS_SIZE) + j);
            }
        }
        canvas_text(sheet, 560, flags_y, "NEUTRAL CELL (ID 63)", 2, LABEL);
        canvas_blit(sheet, neutral, 560, flags_y + 24, FLAG_CELL_W * 6, FLAG_CELL_H * 6);
    }
    if (!maps.empty()) {
        canvas_text(sheet, 10, maps_y - 26, "REFERENCE MAPS, FROM ABOVE", 3, rgba(255, 214, 90));
    }
    // Maps stand side by side in one row, each with its perspective below, which is why the
    // section height does not depend on their number.
    for (size_t i = 0; i < maps.size(); i++) {
        int mx = 10 + int(i) * (MAP_X + 40);
        canvas_blit(sheet, maps[i].image, mx, maps_y, MAP_X, MAP_Y);
        canvas_text(sheet, mx, maps_y + MAP_Y + 8, maps[i].name, 2, LABEL);
        const Canvas& p = maps[i].perspective;
        canvas_blit(sheet, p, mx, maps_y + MAP_Y + 34, p.w, p.h);
    }
    // Sound envelopes on a common time scale (160 pixels per second).
    if (!sounds.empty()) {
        canvas_text(sheet, 10, sounds_y - 26, "SOUNDS (160 PX PER SECOND)", 3, rgba(255, 214, 90));
    }
    for (size_t i = 0; i < sounds.size(); i++) {
        const SoundClip& clip = sounds[i];
        int sx = 10 + int(i % wave_cols) * (wave_w + 16), sy = sounds_y + int(i / wave_cols) * (wave_h + 30);
        canvas_rect(sheet, float(sx), float(sy), float(wave_w), float(wave_h), rgba(24, 26, 30));
        canvas_rect(sheet, float(sx), float(sy + wave_h / 2), float(wave_w), 1, rgba(60, 64, 72));
        // Samples per pixel column, rounded down; a rate of 48000 would give 300. A box of 380
        // columns therefore shows a little under 2.4 seconds, and longer clips are cut off at its
        // right edge.
        size_t per = size_t(SOUND_RATE / px_per_second);
        for (int x = 0; x < wave_w; x++) {
            size_t a = size_t(x) * per, b = std::min(clip.samples.size(), a + per);
            if (a >= clip.samples.size()) {
                break;
            }
            // Starting both at 0 ties every bar to the centre line, even where all samples of a
            // column have the same sign.
            float lo = 0, hi = 0;
            for (size_t k = a; k < b; k++) {
                lo = std::min(lo, clip.samples[k]);
                hi = std::max(hi, clip.samples[k]);
            }
            // A sample of 1 reaches the top of the box and -1 its bottom; 0.5 rises 14 of the 28
            // pixels. Bars are at least one pixel high, so silence still shows as a line.
            float y0 = sy + wave_h / 2 - hi * wave_h / 2, y1 = sy + wave_h / 2 - lo * wave_h / 2;
            canvas_rect(sheet, float(sx + x), y0, 1, std::max(1.0f, y1 - y0), rgba(120, 200, 140));
        }
        char label[64];
        // Longer names are truncated to fit the buffer, which can also cut off the duration.
        std::snprintf(label, sizeof label, "%s %.2fS", clip.name.c_str(),
                      double(clip.samples.size()) / SOUND_RATE);
        canvas_text(sheet, sx, sy + wave_h + 6, label, 2, LABEL);
    }
    return sheet;
}
