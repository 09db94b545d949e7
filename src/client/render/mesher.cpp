// Chunk meshing. Game coordinates (x, y up, z) map to the store as
// (x, z, 63 - y). The mesher reads solidity through a "source": either a local
// grid of 64-bit columns copied once from the snapshot (fast; bit sz = store z)
// or the snapshot itself cell by cell (the reference). Both share one template,
// so the two can only differ in how they see the cells.
#include "render/mesher.h"

#include "map/shade.h"
#include "shared/log.h"

#include <cstring>

namespace {

constexpr int DEPTH = 64;
constexpr int SIDE = 16;

int wrap(int v, int n) {
    int r = v % n;
    return r < 0 ? r + n : r;
}

// The snapshot's local grid of columns.
struct GridSource {
    const MeshSnapshot* s;
    int base_x, base_z; // world x, z of grid cell (0, 0)

    uint64_t column(int x, int z) const { return s->columns[z - base_z][x - base_x]; }
    bool solid(int x, int y, int z) const {
        if (y < 0) {
            return true;
        }
        if (y >= DEPTH) {
            return false;
        }
        return (column(x, z) >> (DEPTH - 1 - y)) & 1u;
    }
};

struct SnapshotSource {
    const VxlChunkSnapshot* s;
    uint64_t column(int x, int z) const {
        uint64_t bits = 0;
        for (int y = 0; y < DEPTH; y++) {
            if (solid(x, y, z)) {
                bits |= 1ull << (DEPTH - 1 - y);
            }
        }
        return bits;
    }
    bool solid(int x, int y, int z) const {
        if (y < 0) {
            return true;
        }
        if (y >= DEPTH) {
            return false;
        }
        return vxl_snapshot_is_solid(s, wrap(x, static_cast<int>(s->size_x)),
                                     wrap(z, static_cast<int>(s->size_y)), DEPTH - 1 - y);
    }
};

// Face order of the block mesher, with the neighbour direction and the face
// factor in eighths (0.875, 0.625, 0.75, 0.75, 1, 0.5).
struct FaceRule {
    int face;
    int dx, dy, dz;
    int eighths;
};
constexpr FaceRule FACES[6] = {
    {FACE_NEG_Z, 0, 0, -1, 7}, {FACE_POS_Z, 0, 0, 1, 5}, {FACE_NEG_X, -1, 0, 0, 6},
    {FACE_POS_X, 1, 0, 0, 6},  {FACE_POS_Y, 0, 1, 0, 8}, {FACE_NEG_Y, 0, -1, 0, 4},
};

// For every face and vertex, the cells just outside the face that share the
// vertex: two side cells and the corner cell (offsets from the block).
struct AoCells {
    int8_t side1[3], side2[3], corner[3];
};

constexpr AoCells ao_cells(int face, int vertex) {
    int normal_axis = face / 2;
    int sign = (face & 1) ? 1 : -1;
    int t1 = (normal_axis + 1) % 3, t2 = (normal_axis + 2) % 3;
    int8_t n[3] = {0, 0, 0};
    n[normal_axis] = static_cast<int8_t>(sign);
    int d1 = CUBE_FACE_CORNERS[face][vertex][t1] ? 1 : -1;
    int d2 = CUBE_FACE_CORNERS[face][vertex][t2] ? 1 : -1;
    AoCells c{};
    for (int a = 0; a < 3; a++) {
        c.side1[a] = n[a];
        c.side2[a] = n[a];
        c.corner[a] = n[a];
    }
    c.side1[t1] = static_cast<int8_t>(c.side1[t1] + d1);
    c.side2[t2] = static_cast<int8_t>(c.side2[t2] + d2);
    c.corner[t1] = static_cast<int8_t>(c.corner[t1] + d1);
    c.corner[t2] = static_cast<int8_t>(c.corner[t2] + d2);
    return c;
}

struct AoTable {
    AoCells cells[6][4];
};
constexpr AoTable make_ao_table() {
    AoTable t{};
    for (int f = 0; f < 6; f++) {
        for (int v = 0; v < 4; v++) {
            t.cells[f][v] = ao_cells(f, v);
        }
    }
    return t;
}
constexpr AoTable AO = make_ao_table();

inline void face_vertices(int face, int x, int y, int z, int sx, int sy, int sz, int16_t v[12]) {
    for (int i = 0; i < 4; i++) {
        v[3 * i + 0] = static_cast<int16_t>(x + CUBE_FACE_CORNERS[face][i][0] * sx);
        v[3 * i + 1] = static_cast<int16_t>(y + CUBE_FACE_CORNERS[face][i][1] * sy);
        v[3 * i + 2] = static_cast<int16_t>(z + CUBE_FACE_CORNERS[face][i][2] * sz);
    }
}

// Top height and top view, the same for both meshers: taken from the entries,
// the first (highest) entry of a column paints its pixel.
struct Entries {
    const VxlBlockEntry* entries;
    uint32_t count;
};

template <typename Visit>
uint32_t walk_entries(Entries s, int cx, int cz, uint8_t* image, Visit&& visit) {
    uint32_t top_height = 0;
    int x0 = cx * SIDE, z0 = cz * SIDE;
    for (uint32_t i = 0; i < s.count; i++) {
        uint32_t key = s.entries[i].key;
        int x = static_cast<int>(vxl_key_x(key));
        int z = static_cast<int>(vxl_key_y(key));
        int y = DEPTH - 1 - static_cast<int>(vxl_key_z(key));
        int lx = x - x0, lz = z - z0;
        if (lx < 0 || lx >= SIDE || lz < 0 || lz >= SIDE || y < 0) {
            continue; // an entry outside the chunk's columns: nothing of ours
        }
        uint32_t colour = s.entries[i].color;
        if (static_cast<uint32_t>(y + 1) > top_height) {
            top_height = static_cast<uint32_t>(y + 1);
        }
        uint8_t* pixel = image + 4 * (lz * SIDE + lx);
        if (pixel[3] == 0) {
            pixel[0] = static_cast<uint8_t>(colour >> 16);
            pixel[1] = static_cast<uint8_t>(colour >> 8);
            pixel[2] = static_cast<uint8_t>(colour);
            pixel[3] = 255;
        }
        visit(x, y, z, colour);
    }
    return top_height;
}

template <typename Source>
uint32_t mesh_blocks(const Source& src, Entries s, int cx, int cz, bool ao, Tesselator* t, uint8_t* image) {
    return walk_entries(s, cx, cz, image, [&](int x, int y, int z, uint32_t colour) {
        uint32_t shade =
            map_sun_shade_with([&](int32_t i, int32_t j, int32_t k) { return src.solid(i, j, k); }, x, y, z);
        uint32_t r = ((colour >> 16) & 0xFF) * shade / MAP_SHADE_FULL;
        uint32_t g = ((colour >> 8) & 0xFF) * shade / MAP_SHADE_FULL;
        uint32_t b = (colour & 0xFF) * shade / MAP_SHADE_FULL;
        int16_t v[12];
        for (const FaceRule& rule : FACES) {
            if (src.solid(x + rule.dx, y + rule.dy, z + rule.dz)) {
                continue;
            }
            face_vertices(rule.face, x, y, z, 1, 1, 1, v);
            uint32_t f = static_cast<uint32_t>(rule.eighths);
            if (!ao) {
                tesselator_set_colour(t, tesselator_rgba(r * f >> 3, g * f >> 3, b * f >> 3, 255));
                tesselator_add_quad(t, v);
                continue;
            }
            uint32_t colours[4];
            for (int i = 0; i < 4; i++) {
                const AoCells& c = AO.cells[rule.face][i];
                bool s1 = src.solid(x + c.side1[0], y + c.side1[1], z + c.side1[2]);
                bool s2 = src.solid(x + c.side2[0], y + c.side2[1], z + c.side2[2]);
                bool corner = src.solid(x + c.corner[0], y + c.corner[1], z + c.corner[2]);
                // Vertex factor in quarters: 0.25 when both sides are solid, else
                // 1 - 0.25 per solid cell.
                uint32_t q = (s1 && s2) ? 1u : 4u - (s1 + s2 + corner);
                uint32_t m = f * q; // face x vertex factor in 32nds
                colours[i] = tesselator_rgba(r * m >> 5, g * m >> 5, b * m >> 5, 255);
            }
            tesselator_add_quad_colored(t, v, colours);
        }
    });
}

// Greedy meshing: colours straight from the entries (no shade, no occlusion),
// equal faces of a slice merged into rectangles.
struct GreedyChunk {
    uint32_t colour[SIDE][SIDE][DEPTH];  // [lz][lx][sz], 0 = no entry
    uint64_t column[SIDE + 2][SIDE + 2]; // [lz + 1][lx + 1], chunk and one ring
};

// Visible faces of a column for a direction, as a bit mask over sz.
uint64_t visible_mask(const GreedyChunk& g, int lx, int lz, int face) {
    uint64_t c = g.column[lz + 1][lx + 1];
    switch (face) {
    case FACE_NEG_X:
        return c & ~g.column[lz + 1][lx];
    case FACE_POS_X:
        return c & ~g.column[lz + 1][lx + 2];
    case FACE_NEG_Z:
        return c & ~g.column[lz][lx + 1];
    case FACE_POS_Z:
        return c & ~g.column[lz + 2][lx + 1];
    case FACE_POS_Y:
        return c & ~(c << 1); // above sz is sz - 1; above the top is air
    default:
        return c & ~((c >> 1) | 1ull << 63); // below the bottom is solid
    }
}

// Merges one slice: cells[second][first] hold final colours (0 = no face).
// Rectangles grow along the first axis, then along the second while the whole
// next row matches.
template <int FIRST, int SECOND, typename Emit>
void greedy_slice(uint32_t (&cells)[SECOND][FIRST], Emit&& emit) {
    for (int b = 0; b < SECOND; b++) {
        for (int a = 0; a < FIRST;) {
            uint32_t c = cells[b][a];
            if (!c) {
                a++;
                continue;
            }
            int w = 1;
            while (a + w < FIRST && cells[b][a + w] == c) {
                w++;
            }
            int h = 1;
            for (; b + h < SECOND; h++) {
                bool match = true;
                for (int i = 0; i < w; i++) {
                    if (cells[b + h][a + i] != c) {
                        match = false;
                        break;
                    }
                }
                if (!match) {
                    break;
                }
            }
            for (int j = 0; j < h; j++) {
                for (int i = 0; i < w; i++) {
                    cells[b + j][a + i] = 0;
                }
            }
            emit(a, b, w, h, c);
            a += w;
        }
    }
}

inline uint32_t greedy_colour(uint32_t colour, int eighths) {
    uint32_t f = static_cast<uint32_t>(eighths);
    return tesselator_rgba(((colour >> 16) & 0xFF) * f >> 3, ((colour >> 8) & 0xFF) * f >> 3,
                           (colour & 0xFF) * f >> 3, 255);
}

// One row of a side slice: the final colours of the visible faces of a column
// (mask over sz), zero elsewhere. Visits only the set bits.
inline void greedy_column_row(uint32_t (&row)[DEPTH], uint64_t mask, const uint32_t (&colours)[DEPTH],
                              int eighths) {
    memset(row, 0, sizeof row);
    while (mask) {
        int sz = __builtin_ctzll(mask);
        row[sz] = greedy_colour(colours[sz], eighths);
        mask &= mask - 1;
    }
}

template <typename Source>
uint32_t mesh_greedy(const Source& src, Entries s, int cx, int cz, Tesselator* t, uint8_t* image) {
    static thread_local GreedyChunk g;
    memset(g.colour, 0, sizeof g.colour);
    int x0 = cx * SIDE, z0 = cz * SIDE;
    for (int lz = -1; lz <= SIDE; lz++) {
        for (int lx = -1; lx <= SIDE; lx++) {
            g.column[lz + 1][lx + 1] = src.column(x0 + lx, z0 + lz);
        }
    }
    uint32_t top_height = walk_entries(s, cx, cz, image, [&](int x, int y, int z, uint32_t colour) {
        g.colour[z - z0][x - x0][DEPTH - 1 - y] = colour & 0xFFFFFF;
    });
    int16_t v[12];
    for (const FaceRule& rule : FACES) {
        int face = rule.face;
        if (face == FACE_NEG_X || face == FACE_POS_X) {
            // Slices of constant x: first axis y (as sz), second axis z.
            for (int lx = 0; lx < SIDE; lx++) {
                uint32_t cells[SIDE][DEPTH];
                uint64_t any = 0;
                for (int lz = 0; lz < SIDE; lz++) {
                    uint64_t m = visible_mask(g, lx, lz, face);
                    any |= m;
                    greedy_column_row(cells[lz], m, g.colour[lz][lx], rule.eighths);
                }
                if (!any) {
                    continue;
                }
                greedy_slice<DEPTH, SIDE>(cells, [&](int a, int b, int w, int h, uint32_t c) {
                    // a..a+w-1 in sz is y from 63-(a+w-1) upwards.
                    int y = DEPTH - (a + w);
                    face_vertices(face, x0 + lx, y, z0 + b, 1, w, h, v);
                    tesselator_set_colour(t, c);
                    tesselator_add_quad(t, v);
                });
            }
        } else if (face == FACE_NEG_Z || face == FACE_POS_Z) {
            for (int lz = 0; lz < SIDE; lz++) {
                uint32_t cells[SIDE][DEPTH];
                uint64_t any = 0;
                for (int lx = 0; lx < SIDE; lx++) {
                    uint64_t m = visible_mask(g, lx, lz, face);
                    any |= m;
                    greedy_column_row(cells[lx], m, g.colour[lz][lx], rule.eighths);
                }
                if (!any) {
                    continue;
                }
                greedy_slice<DEPTH, SIDE>(cells, [&](int a, int b, int w, int h, uint32_t c) {
                    int y = DEPTH - (a + w);
                    face_vertices(face, x0 + b, y, z0 + lz, h, w, 1, v);
                    tesselator_set_colour(t, c);
                    tesselator_add_quad(t, v);
                });
            }
        } else {
            // Slices of constant y: first axis x, second axis z.
            uint64_t masks[SIDE][SIDE];
            uint64_t any = 0;
            for (int lz = 0; lz < SIDE; lz++) {
                for (int lx = 0; lx < SIDE; lx++) {
                    masks[lz][lx] = visible_mask(g, lx, lz, face);
                    any |= masks[lz][lx];
                }
            }
            for (int sz = 0; sz < DEPTH; sz++) {
                if (!((any >> sz) & 1)) {
                    continue;
                }
                uint32_t cells[SIDE][SIDE];
                for (int lz = 0; lz < SIDE; lz++) {
                    for (int lx = 0; lx < SIDE; lx++) {
                        cells[lz][lx] =
                            (masks[lz][lx] >> sz) & 1 ? greedy_colour(g.colour[lz][lx][sz], rule.eighths) : 0;
                    }
                }
                int y = DEPTH - 1 - sz;
                greedy_slice<SIDE, SIDE>(cells, [&](int a, int b, int w, int h, uint32_t c) {
                    face_vertices(face, x0 + a, y, z0 + b, w, 1, h, v);
                    tesselator_set_colour(t, c);
                    tesselator_add_quad(t, v);
                });
            }
        }
    }
    return top_height;
}

template <typename Source>
uint32_t mesh_with(const Source& src, Entries s, int cx, int cz, MeshOptions options, Tesselator* t,
                   uint8_t* image) {
    if (options.greedy) {
        return mesh_greedy(src, s, cx, cz, t, image);
    }
    return mesh_blocks(src, s, cx, cz, options.ambient_occlusion, t, image);
}

} // namespace

bool mesher_snapshot(const VxlMap* map, int cx, int cz, MeshSnapshot* snapshot) {
    if (cx < 0 || cz < 0) {
        return false;
    }
    const int x = cx * SIDE, z = cz * SIDE;
    if (!vxl_copy_chunk_entries(map, static_cast<uint32_t>(x), static_cast<uint32_t>(z), &snapshot->entries,
                                &snapshot->entry_count, &snapshot->entry_capacity) ||
        !vxl_copy_columns(map, x + MESH_GRID_X0, z + MESH_GRID_Z0, MESH_GRID_W, MESH_GRID_D,
                          &snapshot->columns[0][0])) {
        return false;
    }
    snapshot->cx = cx;
    snapshot->cz = cz;
    return true;
}

void mesher_snapshot_free(MeshSnapshot* snapshot) {
    free(snapshot->entries);
    snapshot->entries = nullptr;
    snapshot->entry_count = 0;
    snapshot->entry_capacity = 0;
}

uint32_t mesher_build(const MeshSnapshot* snapshot, MeshOptions options, Tesselator* t, uint8_t* image) {
    GridSource grid{snapshot, snapshot->cx * SIDE + MESH_GRID_X0, snapshot->cz * SIDE + MESH_GRID_Z0};
    return mesh_with(grid, Entries{snapshot->entries, snapshot->entry_count}, snapshot->cx, snapshot->cz,
                     options, t, image);
}

uint32_t mesher_build_reference(const VxlChunkSnapshot* snapshot, int cx, int cz, MeshOptions options,
                                Tesselator* t, uint8_t* image) {
    if (!snapshot->solid || snapshot->size_z != DEPTH || snapshot->size_x == 0 || snapshot->size_y == 0) {
        log_error("Cannot mesh a snapshot of depth %u (expected %d)", snapshot->size_z, DEPTH);
        return 0;
    }
    SnapshotSource source{snapshot};
    return mesh_with(source, Entries{snapshot->entries, snapshot->entry_count}, cx, cz, options, t, image);
}
