// The server's copy of the world: the map it was started with plus every edit
// it accepted, and the compressed VXL stream it sends to joining clients.
#pragma once

#include "shared/vxl.h"

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int SERVER_MAP_X = 512;
constexpr int SERVER_MAP_Y = 512;
constexpr int SERVER_MAP_Z = 64;
// The longest block line a client may build in one message, in cells.
constexpr int SERVER_LINE_MAX = 64;

struct ServerMap {
    VxlMap vxl;
    char name[64];
    // The stream sent to clients: zlib of the encoded map, its CRC-32 (of the
    // uncompressed bytes) and size. Rebuilt lazily after edits.
    std::vector<uint8_t> compressed;
    uint32_t crc32;
    size_t raw_size;
    bool dirty;
    int compressions; // times the stream was built (once per change after edits)
    // The file's own bytes, sent as they are until the first edit, so that
    // the announced CRC-32 is the file's and a copy of it in a client's map
    // cache is found.
    std::vector<uint8_t> original;
};

// Loads a VXL file of a 512 x 512 x 64 map; "flat" gives a flat floor.
// Returns false (after logging why) when the file cannot be read or is not a
// whole map.
bool server_map_load(ServerMap* map, const char* path);
void server_map_free(ServerMap* map);

// Encodes and compresses the map if an edit changed it since the last call.
// Returns false when memory ran out.
bool server_map_prepare(ServerMap* map);

// Why an edit is refused; SERVER_EDIT_OK applies it.
enum ServerEditResult {
    SERVER_EDIT_OK = 0,
    SERVER_EDIT_OUTSIDE,      // a coordinate outside the map
    SERVER_EDIT_BOTTOM_LAYER, // would remove a block of the indestructible bottom layer
    SERVER_EDIT_BAD_ACTION,   // an action code that does not exist
};
const char* server_edit_result_text(ServerEditResult result);

// Block edit in wire coordinates (x, y horizontal, z down, 63 the bottom).
// Action 0 builds `color` (red | green << 8 | blue << 16), 1 destroys one
// block, 2 digs the block and those directly above and below, 3 blows a
// 3 x 3 x 3 cube. Removals never touch the bottom layer; a destroy aimed at
// it, or any coordinate outside the map, is refused and changes nothing.
ServerEditResult server_map_block_edit(ServerMap* map, int action, int32_t x, int32_t y, int32_t z,
                                       uint32_t color);

// Block line between two cells (wire coordinates): places `color` at every
// cell of the line that is not solid. Both ends must lie in the map.
ServerEditResult server_map_block_line(ServerMap* map, const int32_t start[3], const int32_t end[3],
                                       uint32_t color);

// The cells of a block line, from start towards end, at most SERVER_LINE_MAX;
// stops at the last cell inside the map. Writes (x, y, z) triples to `cells`
// when given and returns the count.
int server_cube_line(const int32_t start[3], const int32_t end[3], int32_t (*cells)[3]);

// Solid test in wire coordinates (for tests and the simulated players).
bool server_map_is_solid(const ServerMap* map, int32_t x, int32_t y, int32_t z);
