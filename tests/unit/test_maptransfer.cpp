// The map transfer through the dispatcher with the real map layer: the two
// start forms, the cache by CRC-32 name, streams that need several
// decompression sizes, and a hostile server's streams and messages.
#include "net_fixture.h"
#include "render/camera.h"
#include "render/world.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

// Gives each test an empty cache folder of its own on top of the network fixture. map_cache_folder
// is a plain character pointer, so the path's text is kept in cache_text, which must stay
// unchanged while a test runs.
class MapTransfer : public NetWorld {
  protected:
    void SetUp() override {
        NetWorld::SetUp();
        // The process id keeps test programs that run side by side out of each other's folder.
        cache = fs::temp_directory_path() / ("qb_cache_" + std::to_string(getpid()));
        fs::create_directories(cache);
        cache_text = cache.string();
        map_cache_folder = cache_text.c_str();
    }
    void TearDown() override {
        NetWorld::TearDown();
        // Removes the files along with the folder, so a map cached by one test can't turn the next
        // test's expected miss into a hit.
        fs::remove_all(cache);
    }
    // Streams a compressed map in pieces and ends the transfer.
    static void transfer(const Bytes& compressed, size_t piece = 8192) {
        // The short start carries the compressed size and nothing else: no CRC-32 is announced, so
        // the cache plays no part in transfers made by this helper.
        PacketMapStartShort start = {uint32_t(compressed.size())};
        dispatch(PACKET_MAP_START, Bytes((uint8_t*)&start, (uint8_t*)&start + 4));
        // The last piece takes what is left: 20000 bytes in pieces of 8192 go out as 8192, 8192
        // and 3616. An empty stream sends no chunk at all.
        for (size_t at = 0; at < compressed.size(); at += piece) {
            dispatch(PACKET_MAP_CHUNK, Bytes(compressed.begin() + at,
                                             compressed.begin() + std::min(compressed.size(), at + piece)));
        }
        // The state data is the end mark. Only when it arrives are the collected chunks
        // decompressed and put in place of the map, so checks on the new map belong after this
        // call.
        dispatch(PACKET_STATE_DATA, state_data_ctf(0));
    }
    fs::path cache;
    std::string cache_text;
};

TEST(MapCachePath, LowestByteFirst) {
    char path[64];
    // The folder is a global shared with the other tests, so it is put back at the end.
    const char* saved = map_cache_folder;
    map_cache_folder = "cache";
    // The name is the CRC's four bytes in upper-case hex, lowest first: 0x0A0B0C0D gives 0D, 0C,
    // 0B, 0A. Written the usual way round, the files would no longer be found under these names.
    map_cache_path(0x0A0B0C0D, path, sizeof(path));
    EXPECT_STREQ(path, "cache/0D0C0B0A.vxl");
    map_cache_path(0x12345678, path, sizeof(path));
    EXPECT_STREQ(path, "cache/78563412.vxl");
    map_cache_folder = saved;
}

TEST_F(MapTransfer, StreamReplacesMapAfterSeveralDecompressionSizes) {
    Bytes vxl = vxl_with_pillar(100, 200, 0x3366CC);
    ASSERT_GT(vxl.size(), 2 * MAP_BUFFER_STEP) << "the fixture must not fit the first two sizes";
    Bytes compressed = zlib_compress(vxl);
    size_t out_size = 0;
    int attempts = 0;
    // Called directly first, because the dispatcher doesn't reveal how many output sizes were
    // tried.
    uint8_t* out = map_inflate(compressed.data(), compressed.size(), MAP_VXL_MAX_SIZE, &out_size, &attempts);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out_size, vxl.size());
    // Each attempt offers one more step of output space. A map of two and a half steps fails with
    // one and with two and fits with three, which is 2 + 1 by this formula.
    EXPECT_EQ(attempts, int(vxl.size() / MAP_BUFFER_STEP) + 1);
    EXPECT_EQ(memcmp(out, vxl.data(), vxl.size()), 0);
    // The inflated buffer belongs to the caller and comes from malloc's family.
    free(out);

    // Set beforehand so that the start message has something to clear.
    network_in_game = true;
    transfer(compressed);
    EXPECT_FALSE(map_transfer_active);
    EXPECT_FALSE(network_in_game) << "a map start leaves the game";
    EXPECT_TRUE(map_is_solid(100, 10, 200));
    EXPECT_EQ(map_get_colour(100, 10, 200), 0x3366CCu);
    // The neighbouring column is empty in the new map, so this tells the pillar from a map that is
    // merely solid everywhere.
    EXPECT_FALSE(map_is_solid(101, 10, 200));
    EXPECT_EQ(map_download.data, nullptr) << "buffers released";
    char expected[64];
    // The logged number counts the compressed bytes received, not the size of the map they inflate
    // to.
    snprintf(expected, sizeof(expected), "map data was %i bytes", int(compressed.size()));
    EXPECT_TRUE(net_log_has(expected));
}

TEST_F(MapTransfer, DownloadBufferGrowsInWholeSteps) {
    // Announces a single byte although far more follows: the buffer follows what arrives, not what
    // was promised.
    PacketMapStartShort start = {1};
    dispatch(PACKET_MAP_START, Bytes((uint8_t*)&start, (uint8_t*)&start + 4));
    EXPECT_EQ(map_download.capacity, MAP_BUFFER_STEP);
    // Ten bytes short of a step, so the first allocation is enough and must not grow.
    Bytes piece(MAP_BUFFER_STEP - 10, 7);
    dispatch(PACKET_MAP_CHUNK, piece);
    EXPECT_EQ(map_download.capacity, MAP_BUFFER_STEP);
    // One chunk that needs two further steps at once: the total is 3 steps less 10 bytes, so the
    // capacity has to become 3 steps, not 2.
    dispatch(PACKET_MAP_CHUNK, Bytes(2 * MAP_BUFFER_STEP, 9));
    EXPECT_EQ(map_download.capacity, 3 * MAP_BUFFER_STEP);
    EXPECT_EQ(map_download.size, 3 * MAP_BUFFER_STEP - 10);
    // The last byte of the first piece and the first byte of the second sit side by side, which
    // shows that growing kept the old bytes and left no gap.
    EXPECT_EQ(map_download.data[MAP_BUFFER_STEP - 11], 7);
    EXPECT_EQ(map_download.data[MAP_BUFFER_STEP - 10], 9);
    map_transfer_finish(); // corrupt data: logged, map kept
}

TEST_F(MapTransfer, CacheHitAndMissAnswerTheServer) {
    // A real peer on loopback, because the client's answers to the map starts can only be read at
    // the receiving end.
    NetPeer peer({PROTOCOL_VERSION_FIRST});
    ASSERT_TRUE(network_connect(("ulo://127.0.0.1:" + std::to_string(peer.port())).c_str()));

    // Hit: the cached file is the map at once, before anything else arrives.
    Bytes cached = vxl_with_pillar(5, 6, 0x00FF00);
    // The CRC is taken over the uncompressed map, which is also the form in which the cache file
    // holds it.
    uint32_t crc = crc32_of(cached);
    char path[256];
    map_cache_path(crc, path, sizeof(path));
    std::ofstream(path, std::ios::binary).write((const char*)cached.data(), cached.size());
    // The announced 1234 bytes are never sent; after a hit the log below reports 0 bytes received.
    dispatch(PACKET_MAP_START, map_start_long(1234, crc, "quarry"));
    EXPECT_TRUE(map_from_cache);
    EXPECT_TRUE(map_transfer_active);
    EXPECT_TRUE(map_is_solid(5, 10, 6));
    dispatch(PACKET_STATE_DATA, state_data_ctf(0));
    EXPECT_TRUE(map_is_solid(5, 10, 6)) << "the state data decompresses nothing after a hit";
    EXPECT_TRUE(net_log_has("map data was 0 bytes"));
    EXPECT_TRUE(net_log_has("map name: quarry"));
    char crc_line[64];
    snprintf(crc_line, sizeof crc_line, "map crc32: 0x%08X", crc);
    EXPECT_TRUE(net_log_has(crc_line));

    // Miss: 0, and the stream decides.
    dispatch(PACKET_MAP_START, map_start_long(1234, 0x01020304, "other"));
    EXPECT_FALSE(map_from_cache);
    EXPECT_TRUE(map_is_solid(5, 10, 6)) << "a miss keeps the map until the stream is in";

    // Short form: no lookup, no answer.
    PacketMapStartShort start = {1};
    dispatch(PACKET_MAP_START, Bytes((uint8_t*)&start, (uint8_t*)&start + 4));
    // The answers travel over the connection, so the network has to run before the peer's messages
    // are read.
    pump();
    std::vector<int> answers;
    for (auto& m : peer.messages()) {
        // An answer is two bytes, the id and then 1 for a hit or 0 for a miss. Whatever else the
        // client sent is passed over.
        if (m.bytes[0] == PACKET_MAP_CACHED && m.bytes.size() == 2) {
            answers.push_back(m.bytes[1]);
        }
    }
    // Three starts but two answers: the hit, then the miss, and nothing for the short form.
    EXPECT_EQ(answers, (std::vector<int>{1, 0}));
    network_disconnect();
}

// A cache file is trusted only when its CRC-32 is the announced one: a file cut
// short, or holding another map under this name, is answered with 0, and the
// downloaded map replaces it whole. A stream whose map has another CRC is
// played but never cached.
TEST_F(MapTransfer, CacheFileThatIsNotTheAnnouncedMapIsDownloadedAndReplaced) {
    NetPeer peer({PROTOCOL_VERSION_FIRST});
    ASSERT_TRUE(network_connect(("ulo://127.0.0.1:" + std::to_string(peer.port())).c_str()));
    Bytes map = vxl_with_pillar(40, 50, 0x123456);
    uint32_t crc = crc32_of(map);
    char path[256];
    map_cache_path(crc, path, sizeof(path));
    // One state of the cache file before the start. The text is the trace label and also decides
    // whether a file is written at all, since "empty" and "missing" carry the same bytes.
    struct Case {
        const char* what;
        Bytes file;
    };
    Bytes other = vxl_with_pillar(7, 8, 0xFF0000);
    Bytes before = vxl_with_pillar(1, 1, 0x0000FF);
    const Case cases[] = {
        {"cut short", Bytes(map.begin(), map.begin() + map.size() / 2)},
        {"another map", other},
        {"empty", Bytes()},
        {"missing", Bytes()},
    };
    std::vector<int> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous round left a correct file here, which would make this round a hit.
        fs::remove(path);
        if (strcmp(c.what, "missing") != 0) {
            std::ofstream(path, std::ios::binary).write((const char*)c.file.data(), c.file.size());
        }
        // Puts back a map with neither pillar, so that the block at (40, 10, 50) can only come
        // from this round's download.
        map_replace(before.data(), before.size());
        Bytes compressed = zlib_compress(map);
        dispatch(PACKET_MAP_START, map_start_long(uint32_t(compressed.size()), crc, "quarry"));
        EXPECT_FALSE(map_from_cache);
        EXPECT_FALSE(map_is_solid(7, 10, 8)) << "the wrong file never reaches the map";
        dispatch(PACKET_MAP_CHUNK, compressed);
        dispatch(PACKET_STATE_DATA, state_data_ctf(0));
        EXPECT_TRUE(map_is_solid(40, 10, 50));
        std::ifstream in(path, std::ios::binary);
        Bytes written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The whole file is compared with the uncompressed map, so bytes left over from a longer
        // wrong file would show.
        EXPECT_TRUE(written == map) << "the cache file now holds the whole downloaded map";
        expected.push_back(0);
    }
    // The file written above is now a hit.
    dispatch(PACKET_MAP_START, map_start_long(1, crc, "quarry"));
    EXPECT_TRUE(map_from_cache);
    expected.push_back(1);
    dispatch(PACKET_STATE_DATA, state_data_ctf(0));

    // A stream that is not the announced map: played, not cached.
    fs::remove(path);
    Bytes compressed = zlib_compress(other);
    dispatch(PACKET_MAP_START, map_start_long(uint32_t(compressed.size()), crc, "quarry"));
    expected.push_back(0);
    dispatch(PACKET_MAP_CHUNK, compressed);
    dispatch(PACKET_STATE_DATA, state_data_ctf(0));
    EXPECT_TRUE(map_is_solid(7, 10, 8));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(net_log_has("it is not cached"));
    for (auto& entry : fs::directory_iterator(cache)) {
        EXPECT_EQ(entry.path().extension(), ".vxl") << "no temporary file left: " << entry.path();
    }

    pump();
    std::vector<int> answers;
    for (auto& m : peer.messages()) {
        if (m.bytes[0] == PACKET_MAP_CACHED && m.bytes.size() == 2) {
            answers.push_back(m.bytes[1]);
        }
    }
    // One answer per start, in order: four misses, the hit, and the miss for the stream with the
    // other CRC.
    EXPECT_EQ(answers, expected);
    network_disconnect();
}

TEST_F(MapTransfer, MapStartResetsPlayers) {
    // Each field gets a value that differs from its reset value, so a field left out of the reset
    // would show.
    players[7].connected = 1;
    players[7].alive = 1;
    players[7].score = 12;
    players[7].held_item = TOOL_SPADE;
    players[7].velocity = glm::vec3(1.0f);
    camera.mode = CAMERA_SPECTATOR;
    PacketMapStartShort start = {1};
    dispatch(PACKET_MAP_START, Bytes((uint8_t*)&start, (uint8_t*)&start + 4));
    EXPECT_EQ(players[7].connected, 0);
    EXPECT_EQ(players[7].alive, 0);
    EXPECT_EQ(players[7].score, 0);
    // The reset gives starting values, not zeros: the gun is in hand and the block colour begins
    // at 111.
    EXPECT_EQ(players[7].held_item, TOOL_GUN);
    EXPECT_EQ(players[7].block_color[0], 111);
    EXPECT_EQ(players[7].velocity, glm::vec3(0.0f));
    EXPECT_EQ(camera.mode, CAMERA_OVERVIEW);
    // Closes the transfer opened above, so that it doesn't stay open in the shared state.
    map_transfer_finish();
}

// A hostile server: each attack is logged and the map that was there stays.
TEST_F(MapTransfer, HostileStreamsKeepThePreviousMap) {
    // A marker block in the current map. It is checked by colour as well as by being solid, since
    // a replacement map could have some block in the same place.
    map_set_block(300, 20, 300, 0x123456);
    auto intact = [] { return map_is_solid(300, 20, 300) && map_get_colour(300, 20, 300) == 0x123456u; };

    // A chunk before any start.
    dispatch(PACKET_MAP_CHUNK, Bytes(100, 1));
    EXPECT_TRUE(net_log_has("outside a map transfer ignored"));
    EXPECT_EQ(map_download.data, nullptr);

    // A truncated stream.
    Bytes good = zlib_compress(vxl_with_pillar(1, 1, 0xFFFFFF));
    transfer(Bytes(good.begin(), good.begin() + good.size() / 2));
    EXPECT_TRUE(net_log_has("map data is corrupt or ends early"));
    EXPECT_TRUE(intact());

    // Not zlib at all.
    transfer(Bytes(5000, 0xAB));
    EXPECT_TRUE(intact());

    // A zlib bomb: zeros that inflate past the largest possible map.
    {
        // One step more than the limit. Zeros shrink about a thousandfold, so the stream stays
        // below 1 MiB while its output can't fit the largest map.
        Bytes zeros(MAP_VXL_MAX_SIZE + MAP_BUFFER_STEP, 0);
        Bytes bomb = zlib_compress(zeros);
        // Gives back the large buffer before the transfer allocates its own.
        zeros = Bytes();
        ASSERT_LT(bomb.size(), 1u << 20);
        transfer(bomb, 60000);
    }
    EXPECT_TRUE(net_log_has("inflates past"));
    EXPECT_TRUE(intact());

    // A chunk after the state data closed the transfer.
    dispatch(PACKET_MAP_CHUNK, Bytes(10, 1));
    EXPECT_EQ(map_download.data, nullptr);

    // Truncated messages: shorter than their layouts, dropped before any handler.
    struct {
        uint8_t id;
        size_t length;
    } cut[] = {{PACKET_MAP_START, 3},   {PACKET_MAP_START, 40},  {PACKET_STATE_DATA, 30},
               {PACKET_BLOCK_EDIT, 13}, {PACKET_BLOCK_LINE, 24}, {PACKET_CHAT, 1},
               {PACKET_FOG_COLOR, 3},   {PACKET_PLAYER_LEFT, 0}, {PACKET_EXTENSION_INFO, 0}};
    float fog_before = fog_color[0];
    for (auto& c : cut) {
        dispatch(c.id, Bytes(c.length, 0x3F));
    }
    EXPECT_FALSE(map_transfer_active) << "a malformed start opens no transfer";
    EXPECT_FLOAT_EQ(fog_color[0], fog_before);
    // This is the PACKET_BLOCK_EDIT row: the first 13 is the message id, the second the length
    // that was sent.
    EXPECT_TRUE(net_log_has("Packet id 13 dropped: 13 bytes, needs at least 14"));
    EXPECT_TRUE(net_log_has("PacketMapStart of 40 bytes dropped"));
    EXPECT_TRUE(intact());
}

TEST_F(MapTransfer, DisconnectInTheMiddleOfATransfer) {
    map_set_block(300, 20, 300, 0x123456);
    NetPeer peer({PROTOCOL_VERSION_FIRST});
    // No handler is wanted for the disconnect; the test watches network_update instead.
    network_on_server_disconnect = nullptr;
    ASSERT_TRUE(network_connect(("ulo://127.0.0.1:" + std::to_string(peer.port())).c_str()));
    Bytes good = zlib_compress(vxl_with_pillar(1, 1, 0xFFFFFF));
    // Messages sent by the peer are raw, so the id byte that dispatch takes separately has to be
    // put in front by hand.
    Bytes start = {PACKET_MAP_START};
    uint32_t size = uint32_t(good.size());
    start.insert(start.end(), (uint8_t*)&size, (uint8_t*)&size + 4);
    peer.send(start);
    Bytes chunk = {PACKET_MAP_CHUNK};
    // Just the first 1000 bytes of the stream, the count that the log line below must report.
    chunk.insert(chunk.end(), good.begin(), good.begin() + 1000);
    peer.send(chunk);
    peer.disconnect(DISCONNECT_SHUTDOWN);
    bool disconnected = false;
    // network_update returns false once the connection has ended. The loop allows at least three
    // seconds (1500 times 2 ms) for the start, the chunk and the disconnect to arrive.
    for (int i = 0; i < 1500 && !disconnected; i++) {
        disconnected = !network_update();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(disconnected);
    EXPECT_TRUE(net_log_has("server disconnected! reason: Server shutdown"));
    EXPECT_TRUE(net_log_has("map transfer cut off after 1000 of"));
    EXPECT_FALSE(map_transfer_active) << "nothing waits for the rest any more";
    EXPECT_EQ(map_download.data, nullptr);
    EXPECT_TRUE(map_is_solid(300, 20, 300));
    // The pillar of the half-received map must not have reached the world.
    EXPECT_FALSE(map_is_solid(1, 10, 1));

    // The next server's transfer starts over and works.
    transfer(good);
    EXPECT_TRUE(map_is_solid(1, 10, 1));
    EXPECT_FALSE(map_is_solid(300, 20, 300));
}
