// The real client against a hostile server on loopback: a fake game server
// (the tests' ENet peer, no rules) announces the hostile slab map under its
// CRC-32 while the client's cache holds a cut-short file of that name, sends
// texts with forged log lines and terminal sequences, state data whose
// positions are NaN, and then a block edit in the slab that nothing holds up.
// The client must download and cache the whole map, log every text on one
// line with its control bytes made visible, keep drawing (minimap included),
// keep the slab where it is, and quit cleanly. The sanitizer pass of the test
// script runs this test on the ASan + UBSan client as well.
#include "e2e.h"
#include "e2e_match.h"
#include "hostile_map.h"
#include "net_peer.h"
#include "shared/protocol/packets.h"
#include "support_files.h"

#include <enet/enet.h>
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <lodepng.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes zlib(const Bytes& data) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(9);
    Bytes out(libdeflate_zlib_compress_bound(c, data.size()));
    out.resize(libdeflate_zlib_compress(c, data.data(), data.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

// One message as the peer sends it: the id byte, then the payload (sized
// once and filled, as chat() below, for GCC 12's array-bounds warning).
Bytes message(uint8_t id, const Bytes& payload) {
    Bytes out(1 + payload.size());
    out[0] = id;
    std::copy(payload.begin(), payload.end(), out.begin() + 1);
    return out;
}

const char FORGED[] = "a\n2026-01-01 00:00:00 FATAL forged\x1b]52;c;aGk=\x07\r\x1b]0;owned\x07";

Bytes map_start(uint32_t size, uint32_t crc) {
    PacketMapStart start = {};
    start.map_size = size;
    start.crc32 = crc;
    snprintf(start.map_name, sizeof start.map_name, "slab%s", FORGED);
    start.long_form = true;
    Bytes out(72);
    packet_map_start_encode(start, out.data());
    return out;
}

Bytes state_data_with_nan_positions() {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    PacketStateDataFull state = {};
    state.head.player_id = 0;
    memcpy(state.head.team_1_name, "Blue", 4);
    memcpy(state.head.team_2_name, "Green", 5);
    state.head.gamemode = GAME_MODE_CTF;
    const float base[3] = {nan, nan, nan}, far[3] = {1e30f, -1e30f, 7};
    memcpy(state.ctf.team_1_base, base, sizeof base);
    memcpy(state.ctf.team_2_base, far, sizeof far);
    memcpy(state.ctf.team_1_intel.position, base, sizeof base);
    memcpy(state.ctf.team_2_intel.position, far, sizeof far);
    Bytes out(31 + 52);
    packet_state_data_encode(state, out.data());
    return out;
}

Bytes spawn(uint8_t id, const char* name) {
    PacketSpawnPlayer m = {};
    m.head = {id, WEAPON_RIFLE, TEAM_1, 256.5f, 256.5f, 0.0f};
    snprintf(m.name, sizeof m.name, "%s", name);
    uint8_t buffer[64];
    size_t length = packet_spawn_player_encode(m, buffer);
    return Bytes(buffer, buffer + length);
}

Bytes chat(uint8_t sender, const char* text) {
    // Sized once and filled (an insert after a two-byte start trips GCC 12's
    // array-bounds warning at -O3).
    const size_t length = strlen(text) + 1;
    Bytes b(2 + length);
    b[0] = sender;
    b[1] = CHAT_ALL;
    memcpy(b.data() + 2, text, length);
    return b;
}

} // namespace

TEST(HostileServer, TheClientSurvivesForgedTextsNanPositionsABadCacheFileAndAHugePiece) {
    std::string dir = e2e_workdir("hostile_server");
    Bytes slab = hostile_slab_vxl();
    uint32_t crc = libdeflate_crc32(0, slab.data(), slab.size());
    char name[32];
    snprintf(name, sizeof name, "%02X%02X%02X%02X.vxl", crc & 0xFF, (crc >> 8) & 0xFF, (crc >> 16) & 0xFF,
             crc >> 24);
    std::filesystem::create_directories(dir + "/cache");
    std::string cached = dir + "/cache/" + name;
    std::ofstream(cached, std::ios::binary).write(reinterpret_cast<const char*>(slab.data()), 1000);

    NetPeer server({PROTOCOL_VERSION_FIRST, PROTOCOL_VERSION_SECOND});
    // Declared after the peer: the client stops first.
    E2eMatch match;
    e2e_match_at(&match, dir, server.port());
    ASSERT_TRUE(e2e_match_connect(&match)) << e2e_read(match.client.output);
    E2eProcess& client = match.client;

    Bytes compressed = zlib(slab);
    server.send(message(PACKET_MAP_START, map_start(uint32_t(compressed.size()), crc)));
    for (size_t at = 0; at < compressed.size(); at += 1000) {
        server.send(message(PACKET_MAP_CHUNK,
                            Bytes(compressed.begin() + long(at),
                                  compressed.begin() + long(std::min(compressed.size(), at + 1000)))));
    }
    server.send(message(PACKET_SPAWN_PLAYER, spawn(3, "x\nFATAL\x1b]0;t\x07")));
    server.send(message(PACKET_STATE_DATA, state_data_with_nan_positions()));
    server.send(message(PACKET_SPAWN_PLAYER, spawn(0, "me\x1b[2J")));
    server.send(message(PACKET_CHAT, chat(3, FORGED)));
    // The client caches the map once it is in place: the cut-short file is
    // replaced by the whole map, written by the client.
    Bytes written;
    for (int i = 0; i < 200 && written != slab; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        written = support_read_bytes(cached);
    }
    EXPECT_TRUE(written == slab) << "cache file of " << written.size() << " bytes";
    // One removal in the middle of the slab, which only the floor's air gap
    // separates from the ground: the search meets its budget, the slab stays.
    PacketBlockEdit edit = {3, BLOCK_ACTION_DESTROY, 256, 256, 20};
    server.send(message(PACKET_BLOCK_EDIT, Bytes(reinterpret_cast<uint8_t*>(&edit),
                                                 reinterpret_cast<uint8_t*>(&edit) + sizeof edit)));
    ASSERT_TRUE(e2e_wait_for_text(client.output, "stays where it is", 20)) << e2e_read(client.output);

    e2e_key(match.window, "m"); // the big map draws every objective marker
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::string shot = dir + "/hostile.png";
    ASSERT_TRUE(e2e_screenshot(match.window, shot));
    EXPECT_TRUE(e2e_running(client)) << e2e_read(client.output);
    EXPECT_EQ(server.graceful_disconnects(), 0) << "the client stayed connected";

    kill(client.pid, SIGTERM);
    EXPECT_EQ(e2e_wait(client, 30), 0) << e2e_read(client.output);

    std::string out = e2e_read(client.output);
    std::string log = e2e_read(dir + "/" + e2e_daily_log_name());
    EXPECT_NE(out.find("downloading it again"), std::string::npos) << out;
    EXPECT_NE(out.find("is outside the map, put at (0, 0, 0)"), std::string::npos) << out;
    EXPECT_EQ(out.find("runtime error"), std::string::npos) << out;
    EXPECT_EQ(out.find("AddressSanitizer"), std::string::npos) << out;
    for (const std::string* text : {&log}) {
        EXPECT_FALSE(text->empty());
        EXPECT_EQ(text->find_first_of("\x1b\x07\r"), std::string::npos) << "a raw control byte in the log";
        EXPECT_EQ(text->find("\n2026-01-01 00:00:00 FATAL"), std::string::npos) << "a forged log line";
        EXPECT_NE(text->find("\\x0A2026-01-01 00:00:00 FATAL forged\\x1B]52"), std::string::npos);
    }
    printf("screenshot: %s\n", shot.c_str());
}
