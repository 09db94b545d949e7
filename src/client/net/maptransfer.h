// The map transfer: the compressed stream collected between PacketMapStart and
// PacketStateData, the map cache looked up by the announced CRC-32, and the
// replacement of the world map once the stream is complete.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t MAP_BUFFER_STEP = 1048576; // growth step of both buffers
// Largest VXL a 512 x 512 x 64 map can have: per column at most one colour word
// and one span header word per cell. A stream that inflates past it is corrupt.
constexpr size_t MAP_VXL_MAX_SIZE = size_t(512) * 512 * 64 * 8;
// Deflate never expands data by much, so compressed data past this is no map.
constexpr size_t MAP_DOWNLOAD_MAX_SIZE = MAP_VXL_MAX_SIZE;

struct MapDownload {
    uint8_t* data;
    size_t capacity;
    size_t size;          // bytes received
    size_t expected_size; // bytes announced
};

// What one connection holds of the transfer; every connection attempt starts
// it afresh (after freeing a buffer left open).
struct MapTransferConnection {
    MapDownload download = {};
    bool from_cache = false;
    bool active = false;
    // Set when the stream being received has passed its bound: the rest of it
    // is dropped and the transfer ends without touching the map.
    bool overflow = false;
    // The long form announced the CRC-32 of the uncompressed map: a stream
    // that inflates to exactly that map is written to the cache under its name.
    bool announced = false;
};
extern MapTransferConnection map_transfer;
// Its fields under the names the game reads.
extern MapDownload& map_download;
extern bool& map_from_cache;
extern bool& map_transfer_active;
// The folder cached maps are read from ("cache").
extern const char* map_cache_folder;

void read_PacketMapStart(const uint8_t* payload, size_t length);
void read_PacketMapChunk(const uint8_t* payload, size_t length);
// The map step of PacketStateData: decompress and replace the world map.
void map_transfer_finish();

// The connection ended: an open transfer is dropped and the current map kept.
void map_transfer_abort();

// The module record: every connection attempt starts with no transfer open.
struct Module;
extern const Module map_transfer_module;

// "cache/%02X%02X%02X%02X.vxl" from the CRC's bytes, lowest first.
void map_cache_path(uint32_t crc32, char* out, size_t size);

// Inflates a zlib stream into a buffer that starts at MAP_BUFFER_STEP and grows
// until the result fits or passes max_size. Returns the malloc'd output (and
// its length and the number of attempts), or nullptr for bad data or a stream
// that would pass max_size.
uint8_t* map_inflate(const uint8_t* data, size_t size, size_t max_size, size_t* out_size, int* attempts);
