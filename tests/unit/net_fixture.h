// Shared set-up for the network tests that touch the map: a real map layer and
// chunk tables (no workers), a log file whose lines the tests can search, and
// a real ENet peer on loopback to observe what the client answers.
#pragma once

#include "core/modules.h"
#include "game/cameractl.h"
#include "game/gamestate.h"
#include "game/handlers.h"
#include "game/player.h"
#include "game/sync.h"
#include "lifetimes.h"
#include "map/floating.h"
#include "map/map.h"
#include "net/maptransfer.h"
#include "net/network.h"
#include "net_peer.h"
#include "render/chunk.h"
#include "shared/log.h"
#include "shared/protocol/packets.h"

#include "support_files.h"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline std::string net_log_path() {
    return (std::filesystem::temp_directory_path() / ("qb_net_test_" + std::to_string(getpid()) + ".log"))
        .string();
}

// Everything logged since the file was opened.
inline std::string net_log_text() {
    log_flush();
    return support_read_text(net_log_path());
}

inline bool net_log_has(const char* needle) {
    return net_log_text().find(needle) != std::string::npos;
}

inline Bytes zlib_compress(const Bytes& data) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    Bytes out(libdeflate_zlib_compress_bound(c, data.size()));
    out.resize(libdeflate_zlib_compress(c, data.data(), data.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

inline uint32_t crc32_of(const Bytes& data) {
    return libdeflate_crc32(0, data.data(), data.size());
}

// VXL bytes of the flat floor with one marked column solid from game y 10 down.
inline Bytes vxl_with_pillar(int x, int z, uint32_t colour) {
    VxlMap map = {};
    vxl_create(&map, 512, 512, 64, nullptr, 0);
    for (int y = 1; y <= 10; y++) {
        vxl_set(&map, x, z, 63 - y, map_color_to_store(colour));
    }
    Bytes out;
    vxl_write(
        &map,
        [](const uint8_t* bytes, size_t length, void* user) {
            auto* o = static_cast<Bytes*>(user);
            o->insert(o->end(), bytes, bytes + length);
            return true;
        },
        &out);
    vxl_free(&map);
    return out;
}

inline void dispatch(uint8_t id, const Bytes& payload) {
    Bytes message = {id};
    message.insert(message.end(), payload.begin(), payload.end());
    network_dispatch(message.data(), message.size());
}

inline Bytes map_start_long(uint32_t size, uint32_t crc, const char* name) {
    PacketMapStart start = {};
    start.map_size = size;
    start.crc32 = crc;
    snprintf(start.map_name, sizeof(start.map_name), "%s", name);
    start.long_form = true;
    Bytes out(72);
    packet_map_start_encode(start, out.data());
    return out;
}

inline Bytes state_data_ctf(uint8_t local_id) {
    PacketStateDataFull state = {};
    state.head.player_id = local_id;
    state.head.fog_blue = 0x40;
    state.head.fog_green = 0x80;
    state.head.fog_red = 0xC0;
    memcpy(state.head.team_1_name, "Blue", 4);
    memcpy(state.head.team_2_name, "Green", 5);
    state.head.gamemode = GAME_MODE_CTF;
    Bytes out(31 + 52);
    packet_state_data_encode(state, out.data());
    return out;
}

class NetWorld : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        log_open_file(net_log_path().c_str());
        map_init_tables();
        chunk_init_tables();
        ASSERT_TRUE(network_init());
        // The game's modules as the program has them: messages, state sends,
        // and the owners of what every connection and every map start reset.
        static const Module* const setup[] = {&network_module, &players_module, &camera_module,
                                              &handlers_module};
        lifetimes_use(setup);
        modules_init();
    }
    static void TearDownTestSuite() {
        log_close_file();
        std::filesystem::remove(net_log_path());
    }
    void SetUp() override {
        map_init_tables();
        lifetimes_fresh();
    }
    void TearDown() override {
        network_disconnect();
        network_connected = false;
    }
    // Sends everything queued and services the client for a moment.
    static void pump(int rounds = 50) {
        for (int i = 0; i < rounds; i++) {
            network_update();
            enet_host_flush(network_host);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
};
