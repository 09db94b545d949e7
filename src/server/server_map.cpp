// The server's map: loading, the compressed stream for joining clients, and
// the accepted block edits. Removals follow the clients' own rules so that
// every client and the server agree on the world: a single destroy spares the
// bottom layer, digs and grenades spare the two bottom layers.
#include "server_map.h"

#include "shared/support.h"

#include <vector>

#include "shared/file.h"
#include "shared/log.h"
#include "shared/text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libdeflate.h>

// A larger file cannot be a 512 x 512 x 64 VXL map: even a column of single
// coloured cells needs 4 bytes per cell plus a header per span.
static constexpr size_t SERVER_MAP_FILE_MAX = 64u << 20;

static uint32_t to_vxl_color(uint32_t packed) {
    return (packed & 0x00FF00) | (packed & 0xFF) << 16 | (packed >> 16 & 0xFF);
}

// The searches' per-thread state (two bitsets of 2 MiB each), made and
// touched when a map is loaded, so the server's memory is whole from the
// start instead of growing at the first edit of a match.
static SupportBatch& support_batch() {
    static thread_local SupportBatch batch;
    return batch;
}

static void support_warm() {
    support_batch().known();
    support_visited();
}

bool server_map_load(ServerMap* map, const char* path) {
    support_warm();
    memset(&map->vxl, 0, sizeof map->vxl);
    map->compressed.clear();
    map->original.clear();
    map->crc32 = 0;
    map->raw_size = 0;
    map->dirty = true;
    const char* base = strrchr(path, '/');
    base = base ? base + 1 : path;
    text_copy(map->name, sizeof map->name, base);
    char* dot = strrchr(map->name, '.');
    if (dot != nullptr && dot != map->name) {
        *dot = '\0';
    }
    if (strcmp(path, "flat") == 0) {
        if (!vxl_create(&map->vxl, SERVER_MAP_X, SERVER_MAP_Y, SERVER_MAP_Z, nullptr, 0)) {
            log_error("cannot build the flat map: out of memory");
            return false;
        }
        log_info("serving a flat map");
        return true;
    }
    size_t size = 0;
    char* bytes = file_try_load(path, &size, SERVER_MAP_FILE_MAX);
    if (bytes == nullptr) {
        log_error("cannot read the map file %s (missing, unreadable or larger than %zu bytes)", path,
                  SERVER_MAP_FILE_MAX);
        return false;
    }
    bool ok = vxl_create(&map->vxl, SERVER_MAP_X, SERVER_MAP_Y, SERVER_MAP_Z,
                         reinterpret_cast<const uint8_t*>(bytes), size);
    if (ok) {
        map->original.assign(bytes, bytes + size);
    }
    free(bytes);
    if (!ok) {
        log_error("%s is not a whole 512 x 512 x 64 VXL map (truncated or malformed)", path);
        vxl_free(&map->vxl);
        return false;
    }
    log_info("loaded map %s (%zu bytes)", path, size);
    return true;
}

void server_map_free(ServerMap* map) {
    vxl_free(&map->vxl);
    map->original.clear();
    map->original.shrink_to_fit();
    map->compressed.clear();
    map->compressed.shrink_to_fit();
}

static bool append_bytes(const uint8_t* bytes, size_t length, void* user) {
    auto* out = static_cast<std::vector<uint8_t>*>(user);
    out->insert(out->end(), bytes, bytes + length);
    return true;
}

bool server_map_prepare(ServerMap* map) {
    if (!map->dirty) {
        return true;
    }
    std::vector<uint8_t> encoded;
    if (map->original.empty()) {
        encoded.reserve(4u << 20);
        if (vxl_write(&map->vxl, append_bytes, &encoded) == 0) {
            log_error("cannot encode the map");
            return false;
        }
    }
    const std::vector<uint8_t>& raw = map->original.empty() ? encoded : map->original;
    // Level 6: a quarter of level 9's time for a stream about 1 % longer; the
    // map is recompressed whenever a client joins after an edit.
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    if (compressor == nullptr) {
        log_error("cannot allocate the map compressor");
        return false;
    }
    size_t bound = libdeflate_zlib_compress_bound(compressor, raw.size());
    map->compressed.resize(bound);
    size_t size = libdeflate_zlib_compress(compressor, raw.data(), raw.size(), map->compressed.data(), bound);
    libdeflate_free_compressor(compressor);
    if (size == 0) {
        log_error("cannot compress the map");
        return false;
    }
    map->compressed.resize(size);
    map->crc32 = libdeflate_crc32(0, raw.data(), raw.size());
    map->raw_size = raw.size();
    map->dirty = false;
    map->compressions++;
    log_info("map stream ready: %zu bytes of VXL, %zu compressed, crc32 0x%08X", map->raw_size, size,
             map->crc32);
    return true;
}

const char* server_edit_result_text(ServerEditResult result) {
    switch (result) {
    case SERVER_EDIT_OK:
        return "accepted";
    case SERVER_EDIT_OUTSIDE:
        return "outside the map";
    case SERVER_EDIT_BOTTOM_LAYER:
        return "the bottom layer cannot be destroyed";
    case SERVER_EDIT_BAD_ACTION:
        return "unknown action";
    }
    return "unknown";
}

// From the first edit on, the stream is encoded from the edited map.
static void map_changed(ServerMap* map) {
    map->dirty = true;
    if (!map->original.empty()) {
        map->original.clear();
        map->original.shrink_to_fit();
    }
}

static bool inside(int32_t x, int32_t y, int32_t z) {
    return x >= 0 && x < SERVER_MAP_X && y >= 0 && y < SERVER_MAP_Y && z >= 0 && z < SERVER_MAP_Z;
}

bool server_map_is_solid(const ServerMap* map, int32_t x, int32_t y, int32_t z) {
    return vxl_is_solid(&map->vxl, x, y, z);
}

// Digs and grenades leave the two bottom layers (wire z 62 and 63) alone.
// Returns whether the cell is inside and above them (and now empty).
static bool remove_above_floor(ServerMap* map, int32_t x, int32_t y, int32_t z) {
    if (inside(x, y, z) && z <= SERVER_MAP_Z - 3) {
        vxl_set_air(&map->vxl, x, y, z);
        return true;
    }
    return false;
}

// Block physics, as the clients run it: after cells were emptied, every piece
// of the world next to one of them that no longer reaches the ground is taken
// out, so the server's map stays the map its players see (and the one new
// players download). Wire cells (z down) are the search's game cells
// (x, 63 - z, y).
static void remove_unsupported(ServerMap* map, const int32_t (*emptied)[3], int count) {
    auto solid = [map](int32_t gx, int32_t gy, int32_t gz) {
        return vxl_is_solid(&map->vxl, gx, gz, SERVER_MAP_Z - 1 - gy);
    };
    std::vector<uint32_t> piece;
    // One batch per edit, as the clients check it: a piece found to stay is
    // searched once, however many emptied cells it borders.
    SupportBatch& batch = support_batch();
    batch.clear();
    for (int i = 0; i < count; i++) {
        const int32_t gx = emptied[i][0], gy = SERVER_MAP_Z - 1 - emptied[i][2], gz = emptied[i][1];
        int32_t neighbours[6][3];
        int n = support_neighbours(gx, gy, gz, neighbours);
        for (int k = 0; k < n; k++) {
            SupportResult result =
                batch.search(neighbours[k][0], neighbours[k][1], neighbours[k][2], solid, &piece);
            if (result == SUPPORT_OVER_BUDGET) {
                log_warn("a piece of more than %zu cells at (%d, %d, %d) stays where it is",
                         SUPPORT_CELLS_MAX, neighbours[k][0], neighbours[k][2],
                         SERVER_MAP_Z - 1 - neighbours[k][1]);
            }
            if (result != SUPPORT_FLOATING) {
                continue;
            }
            for (uint32_t key : piece) {
                vxl_set_air(&map->vxl, support_key_x(key), support_key_z(key),
                            SERVER_MAP_Z - 1 - support_key_y(key));
            }
        }
    }
}

ServerEditResult server_map_block_edit(ServerMap* map, int action, int32_t x, int32_t y, int32_t z,
                                       uint32_t color) {
    if (action < 0 || action > 3) {
        return SERVER_EDIT_BAD_ACTION;
    }
    if (!inside(x, y, z)) {
        return SERVER_EDIT_OUTSIDE;
    }
    if (action != 0 && z >= SERVER_MAP_Z - 1) {
        return SERVER_EDIT_BOTTOM_LAYER;
    }
    switch (action) {
    case 0:
        vxl_set(&map->vxl, x, y, z, to_vxl_color(color));
        break;
    case 1: {
        vxl_set_air(&map->vxl, x, y, z); // never the bottom layer: refused above
        const int32_t emptied[1][3] = {{x, y, z}};
        remove_unsupported(map, emptied, 1);
        break;
    }
    case 2: {
        int32_t emptied[3][3];
        int count = 0;
        for (int32_t dz : {1, 0, -1}) {
            if (remove_above_floor(map, x, y, z + dz)) {
                emptied[count][0] = x;
                emptied[count][1] = y;
                emptied[count][2] = z + dz;
                count++;
            }
        }
        remove_unsupported(map, emptied, count);
        break;
    }
    case 3: {
        int32_t emptied[27][3];
        int count = 0;
        for (int32_t dz = 1; dz >= -1; dz--) {
            for (int32_t dy = -1; dy <= 1; dy++) {
                for (int32_t dx = -1; dx <= 1; dx++) {
                    if (remove_above_floor(map, x + dx, y + dy, z + dz)) {
                        emptied[count][0] = x + dx;
                        emptied[count][1] = y + dy;
                        emptied[count][2] = z + dz;
                        count++;
                    }
                }
            }
        }
        remove_unsupported(map, emptied, count);
        break;
    }
    }
    map_changed(map);
    return SERVER_EDIT_OK;
}

int server_cube_line(const int32_t start[3], const int32_t end[3], int32_t (*cells)[3]) {
    // The client places the same cells: both walk the store's one rasteriser.
    static_assert(SERVER_LINE_MAX == VXL_LINE_MAX, "a line holds as many cells on both sides");
    VxlCell line[VXL_LINE_MAX];
    int count = vxl_cube_line({start[0], start[1], start[2]}, {end[0], end[1], end[2]}, SERVER_MAP_X,
                              SERVER_MAP_Y, SERVER_MAP_Z, cells ? line : nullptr);
    for (int i = 0; cells && i < count; i++) {
        cells[i][0] = line[i].x;
        cells[i][1] = line[i].y;
        cells[i][2] = line[i].z;
    }
    return count;
}

ServerEditResult server_map_block_line(ServerMap* map, const int32_t start[3], const int32_t end[3],
                                       uint32_t color) {
    if (!inside(start[0], start[1], start[2]) || !inside(end[0], end[1], end[2])) {
        return SERVER_EDIT_OUTSIDE;
    }
    uint32_t word = to_vxl_color(color);
    int32_t cells[SERVER_LINE_MAX][3];
    int count = server_cube_line(start, end, cells);
    if (count == 1) {
        vxl_set(&map->vxl, cells[0][0], cells[0][1], cells[0][2], word);
    } else {
        for (int i = count - 1; i >= 0; i--) {
            if (!vxl_is_solid(&map->vxl, cells[i][0], cells[i][1], cells[i][2])) {
                vxl_set(&map->vxl, cells[i][0], cells[i][1], cells[i][2], word);
            }
        }
    }
    map_changed(map);
    return SERVER_EDIT_OK;
}
