// Map transfer, map cache and map replacement.
#include "net/maptransfer.h"

#include "core/modules.h"
#include "map/map.h"
#include "net/link.h"
#include "net/record.h"
#include "shared/file.h"
#include "shared/log.h"
#include "shared/protocol/packets.h"

#include <libdeflate.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

MapTransferConnection map_transfer;
MapDownload& map_download = map_transfer.download;
bool& map_from_cache = map_transfer.from_cache;
bool& map_transfer_active = map_transfer.active;
const char* map_cache_folder = "cache";

// The announced CRC-32 (map_transfer.announced says whether there is one).
static uint32_t map_download_crc32 = 0;

static void download_release() {
    free(map_download.data);
    map_download = {};
}

void map_cache_path(uint32_t crc32, char* out, size_t size) {
    snprintf(out, size, "%s/%02X%02X%02X%02X.vxl", map_cache_folder, crc32 & 0xFF, (crc32 >> 8) & 0xFF,
             (crc32 >> 16) & 0xFF, crc32 >> 24);
}

void read_PacketMapStart(const uint8_t* payload, size_t length) {
    PacketMapStart start;
    if (!packet_map_start_decode({payload, length}, &start)) {
        log_warn("PacketMapStart of %zu bytes dropped (4 or 72 expected)", length);
        return;
    }
    download_release();
    map_transfer.announced = false;
    map_download.data = static_cast<uint8_t*>(malloc(MAP_BUFFER_STEP));
    if (!map_download.data) {
        FATAL_ALLOC("read_PacketMapStart");
    }
    map_download.capacity = MAP_BUFFER_STEP;
    map_download.expected_size = start.map_size;
    map_transfer.overflow = false;
    map_transfer_active = true;
    map_from_cache = false;

    if (start.long_form) {
        log_info("map name: %s", start.map_name);
        log_info("map crc32: 0x%08X", start.crc32);
        char path[512];
        map_cache_path(start.crc32, path, sizeof(path));
        log_info("%s", path);
        size_t size = 0;
        // A recording downloads the map so that the demo carries it.
        bool use_cache = !record_active();
        if (!use_cache) {
            log_info("Recording a demo: the map is downloaded, not taken from the cache");
        }
        map_transfer.announced = true;
        map_download_crc32 = start.crc32;
        char* bytes = use_cache && file_exists(path) ? file_try_load(path, &size, MAP_VXL_MAX_SIZE) : nullptr;
        if (bytes) {
            // A file cut short or changed since it was written would make a
            // map that differs from everybody else's: only a file whose
            // CRC-32 is the announced one (the CRC of the server's own bytes)
            // is used; anything else is downloaded and replaced.
            uint32_t crc = libdeflate_crc32(0, bytes, size);
            if (crc == start.crc32) {
                map_from_cache = true;
                map_replace(reinterpret_cast<uint8_t*>(bytes), size);
            } else {
                log_warn("cached map %s has CRC-32 0x%08X, not 0x%08X: downloading it again", path, crc,
                         start.crc32);
            }
            free(bytes);
        }
        if (network_connected) {
            PacketMapCached cached = {uint8_t(map_from_cache ? 1 : 0)};
            network_send(PACKET_MAP_CACHED, &cached, sizeof(cached));
        }
    }
    // Round state goes back to its start: the game is left, the players are
    // freed, the camera shows the overview (core/modules.h).
    modules_map_start();
}

void read_PacketMapChunk(const uint8_t* payload, size_t length) {
    if (!map_transfer_active || !map_download.data) {
        log_warn("PacketMapChunk of %zu bytes outside a map transfer ignored", length);
        return;
    }
    if (map_transfer.overflow) {
        return;
    }
    if (length > MAP_DOWNLOAD_MAX_SIZE - map_download.size) {
        log_error("map data passes %zu bytes; the transfer is dropped and the current map kept",
                  MAP_DOWNLOAD_MAX_SIZE);
        map_transfer.overflow = true;
        return;
    }
    size_t needed = map_download.size + length;
    if (needed > map_download.capacity) {
        size_t capacity = map_download.capacity;
        while (capacity < needed) {
            capacity += MAP_BUFFER_STEP;
        }
        auto* grown = static_cast<uint8_t*>(realloc(map_download.data, capacity));
        if (!grown) {
            FATAL_ALLOC("read_PacketMapChunk");
        }
        map_download.data = grown;
        map_download.capacity = capacity;
    }
    memcpy(map_download.data + map_download.size, payload, length);
    map_download.size = needed;
}

uint8_t* map_inflate(const uint8_t* data, size_t size, size_t max_size, size_t* out_size, int* attempts) {
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    if (!decompressor) {
        FATAL_ALLOC("read_PacketStateData");
    }
    size_t capacity = MAP_BUFFER_STEP;
    uint8_t* out = nullptr;
    int tries = 0;
    for (;;) {
        auto* grown = static_cast<uint8_t*>(realloc(out, capacity));
        if (!grown) {
            FATAL_ALLOC("read_PacketStateData");
        }
        out = grown;
        tries++;
        size_t actual = 0;
        libdeflate_result result =
            libdeflate_zlib_decompress(decompressor, data, size, out, capacity, &actual);
        if (result == LIBDEFLATE_SUCCESS) {
            *out_size = actual;
            break;
        }
        if (result != LIBDEFLATE_INSUFFICIENT_SPACE || capacity >= max_size) {
            if (result == LIBDEFLATE_INSUFFICIENT_SPACE) {
                log_error("map data inflates past %zu bytes: corrupt, the current map is kept", max_size);
            } else {
                log_error("map data is corrupt or ends early: the current map is kept");
            }
            free(out);
            out = nullptr;
            break;
        }
        // 1 MiB steps as long as maps are usual sizes; beyond 8 MiB the buffer
        // doubles so that a hostile stream cannot make the retries quadratic.
        size_t step = capacity < 8 * MAP_BUFFER_STEP ? MAP_BUFFER_STEP : capacity;
        capacity = capacity + step > max_size ? max_size : capacity + step;
    }
    libdeflate_free_decompressor(decompressor);
    if (attempts) {
        *attempts = tries;
    }
    return out;
}

// Keeps a downloaded map for the next visit, under the name of the CRC-32 the
// server announced and only when the map has that CRC. The file is written
// whole or not at all, so a cache file never holds part of a map.
static void cache_store(const uint8_t* vxl, size_t length) {
    uint32_t crc = libdeflate_crc32(0, vxl, length);
    if (crc != map_download_crc32) {
        log_warn("the map has CRC-32 0x%08X, not the announced 0x%08X: it is not cached", crc,
                 map_download_crc32);
        return;
    }
    char path[512];
    map_cache_path(crc, path, sizeof(path));
    if (!file_save_whole(path, vxl, length)) {
        log_warn("could not write the cached map %s", path);
    }
}

void map_transfer_finish() {
    log_info("map data was %i bytes", int(map_download.size));
    map_transfer_active = false;
    if (map_from_cache || !map_download.data || map_transfer.overflow) {
        download_release();
        return;
    }
    size_t length = 0;
    uint8_t* vxl = map_inflate(map_download.data, map_download.size, MAP_VXL_MAX_SIZE, &length, nullptr);
    if (vxl) {
        map_replace(vxl, length);
        if (map_transfer.announced) {
            cache_store(vxl, length);
        }
    }
    free(vxl);
    download_release();
}

void map_transfer_abort() {
    if (!map_transfer_active) {
        return;
    }
    log_warn("map transfer cut off after %zu of %zu bytes; the current map is kept", map_download.size,
             map_download.expected_size);
    map_transfer_active = false;
    map_from_cache = false;
    download_release();
}

// Per connection: no transfer open, nothing taken from the cache. A transfer
// that a connection's end left open (a replay stopped in the middle of one) is
// dropped without a word: nothing of it reached the map.
static void map_transfer_connection_start() {
    free(map_transfer.download.data);
    map_transfer = {};
}

const Module map_transfer_module = {.name = "map transfer",
                                    .connection_start = map_transfer_connection_start};
