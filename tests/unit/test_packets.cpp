// Message records against hand-written wire bytes, and the protocol's tables.
#include "shared/protocol/packets.h"

#include <gtest/gtest.h>
#include <vector>

using Bytes = std::vector<uint8_t>;

// The buffer is exactly sizeof(T), so the comparison with the wire bytes also checks the record's
// size: padding inside a record would make the vectors differ in length.
template <class T>
static Bytes encode_fixed(const T& packet) {
    Bytes out(sizeof(T));
    packet_encode(packet, out.data());
    return out;
}

// Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value.
template <class T>
static T decode_fixed(const Bytes& bytes) {
    T packet;
    EXPECT_TRUE(packet_decode(std::span<const uint8_t>(bytes), &packet));
    return packet;
}

// 1.0f = 00 00 80 3F, 2.5f = 00 00 20 40, -1.0f = 00 00 80 BF.
TEST(Packets, FixedRecordsMatchHandWrittenBytes) {
    // The rows are also used by index further down (1, 4 and 7), so a new row belongs at the end.
    struct Case {
        const char* name;
        Bytes wire;
        Bytes encoded;
    };
    PacketPosition position = {1.0f, 2.5f, -1.0f};
    // 511 is 0x1FF and goes out as FF 01 00 00, and 0x01020304 as 04 03 02 01: integers travel
    // with the low byte first.
    PacketBlockEdit edit = {7, BLOCK_ACTION_SPADE, 511, 0x01020304, -1};
    // 256 and 65536 set only the second and the third byte of their fields, so a wrong byte order
    // or a field cut to 16 bits shows.
    PacketBlockLine line = {3, 1, 2, 3, 256, 65536, 63};
    PacketHealth health = {55, HEALTH_TYPE_WEAPON, 1.0f, 2.5f};
    PacketGrenade grenade = {9, 2.5f, 1.0f, 1.0f, 1.0f, -1.0f, -1.0f, -1.0f};
    PacketSetColor color = {4, 0x11, 0x22, 0x33};
    PacketFogColor fog = {0, 0xAA, 0xBB, 0xCC};
    // The rate is a signed single byte: -3 becomes 256 - 3 = 0xFD, and has to come back as -3
    // rather than 253.
    PacketCaptureProgress progress = {2, 1, -3, 1.0f};
    PacketPlayerStats stats = {0, 5, 100, 50, 3, 10, 120, 0x01000002};
    PacketKill kill = {1, 2, KILL_HEADSHOT, 5};
    Case cases[] = {
        {"position", {0, 0, 0x80, 0x3F, 0, 0, 0x20, 0x40, 0, 0, 0x80, 0xBF}, encode_fixed(position)},
        {"block edit", {7, 2, 0xFF, 1, 0, 0, 4, 3, 2, 1, 0xFF, 0xFF, 0xFF, 0xFF}, encode_fixed(edit)},
        {"block line",
         {3, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 63, 0, 0, 0},
         encode_fixed(line)},
        {"health", {55, 1, 0, 0, 0x80, 0x3F, 0, 0, 0x20, 0x40}, encode_fixed(health)},
        {"grenade",
         {9,    0,    0, 0x20, 0x40, 0,    0, 0x80, 0x3F, 0,    0, 0x80, 0x3F, 0,   0,
          0x80, 0x3F, 0, 0,    0x80, 0xBF, 0, 0,    0x80, 0xBF, 0, 0,    0x80, 0xBF},
         encode_fixed(grenade)},
        {"set color", {4, 0x11, 0x22, 0x33}, encode_fixed(color)},
        {"fog color", {0, 0xAA, 0xBB, 0xCC}, encode_fixed(fog)},
        {"capture progress", {2, 1, 0xFD, 0, 0, 0x80, 0x3F}, encode_fixed(progress)},
        {"player stats", {0, 5, 100, 50, 3, 10, 120, 2, 0, 0, 1}, encode_fixed(stats)},
        {"kill", {1, 2, 1, 5}, encode_fixed(kill)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.wire, c.encoded) << c.name;
    }

    // And back: decoding the hand-written bytes gives the fields.
    auto e = decode_fixed<PacketBlockEdit>(cases[1].wire);
    EXPECT_EQ(e.player_id, 7);
    EXPECT_EQ(int32_t(e.x), 511);
    EXPECT_EQ(int32_t(e.y), 0x01020304);
    EXPECT_EQ(int32_t(e.z), -1);
    auto g = decode_fixed<PacketGrenade>(cases[4].wire);
    EXPECT_FLOAT_EQ(float(g.fuse_length), 2.5f);
    EXPECT_FLOAT_EQ(float(g.vz), -1.0f);
    auto p = decode_fixed<PacketCaptureProgress>(cases[7].wire);
    EXPECT_EQ(p.rate, -3);
}

TEST(Packets, ShortPayloadIsRefusedAndLongerOneReadsItsPrefix) {
    // 13 bytes, one less than the 2 + 3 * 4 = 14 of a block edit.
    Bytes short_edit = {7, 2, 0xFF, 1, 0, 0, 4, 3, 2, 1, 0xFF, 0xFF, 0xFF};
    // Filled with ones, so that a decoder writing fields before it checks the length would be
    // noticed: x would turn into 511.
    PacketBlockEdit edit = {1, 1, 1, 1, 1};
    EXPECT_FALSE(packet_decode(std::span<const uint8_t>(short_edit), &edit));
    EXPECT_EQ(int32_t(edit.x), 1) << "a refused decode leaves the record alone";
    Bytes empty;
    PacketPlayerLeft left;
    EXPECT_FALSE(packet_decode(std::span<const uint8_t>(empty), &left));
    // Ten bytes of record and two extra ones, which the decoder ignores.
    Bytes health = {10, 0, 0, 0, 0x80, 0x3F, 0, 0, 0x20, 0x40, 0xEE, 0xEE};
    PacketHealth h;
    ASSERT_TRUE(packet_decode(std::span<const uint8_t>(health), &h));
    EXPECT_FLOAT_EQ(float(h.source_y), 2.5f);
}

TEST(Packets, PlayerInfoAndChatTexts) {
    PacketPlayerInfo info = {};
    info.head = {3, TEAM_SPECTATOR, 0, TOOL_GUN, 0, 0x10, 0x20, 0x30};
    std::strcpy(info.name, "Deuce");
    uint8_t out[64];
    size_t length = packet_player_info_encode(info, out);
    // The head takes 11 bytes, with the kills as four of them, then come the five letters and a
    // terminator: 17 in all.
    Bytes expected = {3, 255, 0, 2, 0, 0, 0, 0, 0x10, 0x20, 0x30, 'D', 'e', 'u', 'c', 'e', 0};
    EXPECT_EQ(Bytes(out, out + length), expected);
    EXPECT_EQ(length, 12 + 5u);

    // A received name without terminator, 20 characters: 16 are kept.
    Bytes wire = {1, 0, 1, 2, 5, 0, 0, 0, 1, 2, 3};
    for (int i = 0; i < 20; i++) {
        wire.push_back('a' + i);
    }
    PacketPlayerInfo read;
    ASSERT_TRUE(packet_player_info_decode(std::span<const uint8_t>(wire), &read));
    // The letters run from 'a' to 't', and the sixteenth is 'p'. The decoder adds the terminator
    // itself.
    EXPECT_STREQ(read.name, "abcdefghijklmnop");
    EXPECT_EQ(uint32_t(read.head.kills), 5u);
    // A bare head of 11 bytes is valid and means an empty name. The record still holds the name
    // from the decode above, so the decoder has to reset it.
    Bytes head_only(wire.begin(), wire.begin() + 11);
    ASSERT_TRUE(packet_player_info_decode(std::span<const uint8_t>(head_only), &read));
    EXPECT_STREQ(read.name, "");
    Bytes too_short(wire.begin(), wire.begin() + 10);
    EXPECT_FALSE(packet_player_info_decode(std::span<const uint8_t>(too_short), &read));

    PacketChat chat = {};
    chat.head = {2, CHAT_TEAM};
    std::strcpy(chat.text, "hi");
    length = packet_chat_encode(chat, out);
    // The terminator is part of the message that is sent, although a received text may lack it.
    EXPECT_EQ(Bytes(out, out + length), (Bytes{2, 1, 'h', 'i', 0}));
    // Received text stops at its terminator or at the end of the message.
    Bytes chat_wire = {255, 2, 'o', 'k', 0, 'x', 'x'};
    PacketChat c;
    ASSERT_TRUE(packet_chat_decode(std::span<const uint8_t>(chat_wire), &c));
    EXPECT_EQ(c.head.player_id, 255);
    EXPECT_STREQ(c.text, "ok");
    Bytes chat_open = {0, 0, 'o', 'p', 'e', 'n'};
    ASSERT_TRUE(packet_chat_decode(std::span<const uint8_t>(chat_open), &c));
    EXPECT_STREQ(c.text, "open");
    Bytes chat_long = {0, 0};
    // Growing the vector keeps the two head bytes and adds 400 letters, more than the text can
    // hold. The surplus is cut and the message still accepted.
    chat_long.resize(2 + 400, 'z');
    ASSERT_TRUE(packet_chat_decode(std::span<const uint8_t>(chat_long), &c));
    EXPECT_EQ(std::strlen(c.text), PACKET_CHAT_MAX);
}

TEST(Packets, MapStartForms) {
    // The length alone tells the forms apart: 4 bytes are just the map size, here 0x2710 = 10000.
    Bytes short_form = {0x10, 0x27, 0, 0};
    PacketMapStart start;
    ASSERT_TRUE(packet_map_start_decode(std::span<const uint8_t>(short_form), &start));
    EXPECT_FALSE(start.long_form);
    EXPECT_EQ(start.map_size, 10000u);

    // The long form is 4 bytes of size, 4 of checksum and 64 of name, 72 together.
    Bytes long_form = {0x10, 0x27, 0, 0, 0xEF, 0xBE, 0xAD, 0xDE};
    long_form.resize(72, 'q'); // a name with no terminator in all 64 bytes
    ASSERT_TRUE(packet_map_start_decode(std::span<const uint8_t>(long_form), &start));
    EXPECT_TRUE(start.long_form);
    EXPECT_EQ(start.crc32, 0xDEADBEEFu);
    // The last of the 64 name bytes gives way to the terminator, which leaves 63 characters.
    EXPECT_EQ(std::strlen(start.map_name), 63u);

    uint8_t out[72];
    EXPECT_EQ(packet_map_start_encode(start, out), 72u);
    EXPECT_EQ(out[71], 0) << "the name field always ends in a zero";
    // Lengths next to the two valid ones, 4 and 72, plus the empty message. None is rounded down
    // to a form that would fit.
    for (size_t bad : {0u, 3u, 5u, 71u}) {
        Bytes b(bad, 0);
        EXPECT_FALSE(packet_map_start_decode(std::span<const uint8_t>(b), &start)) << bad;
    }
}

TEST(Packets, StateDataModesAndTeamNames) {
    const uint8_t head[10] = {4, 0xB0, 0xC0, 0xD0, 1, 2, 3, 4, 5, 6};
    // Two fields of ten bytes: the first padded with zeros, the second filled to the end without a
    // terminator.
    const char names[] = "Blue\0\0\0\0\0\0ABCDEFGHIJ";
    // Each byte starts as the mode. The two copies overwrite the first 10 + 20, so only the last
    // of the 31 keeps it.
    Bytes wire(31, GAME_MODE_CTF);
    std::memcpy(wire.data(), head, 10);
    std::memcpy(wire.data() + 10, names, 20);
    Bytes ctf(52, 0);
    ctf[0] = 3;
    ctf[2] = 10;
    ctf[3] = 1;
    ctf[4] = 17; // carrier of the first intel
    Bytes full = wire;
    full.insert(full.end(), ctf.begin(), ctf.end());

    PacketStateDataFull state;
    ASSERT_TRUE(packet_state_data_decode(std::span<const uint8_t>(full), &state));
    EXPECT_EQ(state.head.player_id, 4);
    // The fog bytes start at index 1 and red is the last of the three, so the colour travels as
    // blue, green, red.
    EXPECT_EQ(state.head.fog_red, 0xD0);
    // The length is given because the name fills its field and no zero ends it.
    EXPECT_EQ(std::string(state.head.team_2_name, 10), "ABCDEFGHIJ");
    EXPECT_EQ(state.ctf.team_1_score, 3);
    EXPECT_EQ(state.ctf.team_1_intel.carrier, 17);
    uint8_t out[300];
    // The encoder fills the buffer while the argument is evaluated, so the vector is built from
    // finished bytes. It must match all 31 + 52 = 83 of them.
    EXPECT_EQ(Bytes(out, out + packet_state_data_encode(state, out)), full);

    Bytes cut(full.begin(), full.end() - 1);
    EXPECT_FALSE(packet_state_data_decode(std::span<const uint8_t>(cut), &state));
    // The mode byte decides how much must follow: 209 bytes here instead of the 52 above, and one
    // less is refused.
    Bytes tc = wire;
    tc.back() = GAME_MODE_TC;
    tc.resize(31 + 209, 0);
    ASSERT_TRUE(packet_state_data_decode(std::span<const uint8_t>(tc), &state));
    tc.pop_back();
    EXPECT_FALSE(packet_state_data_decode(std::span<const uint8_t>(tc), &state));
    // Given the longer of the two valid lengths, so that the refusal can only come from the
    // unknown mode.
    Bytes unknown = wire;
    unknown.back() = 7;
    unknown.resize(31 + 209, 0);
    EXPECT_FALSE(packet_state_data_decode(std::span<const uint8_t>(unknown), &state));
}

TEST(Packets, ExtensionsVersionAndUpdatesForm) {
    uint8_t out[PACKET_MAX_SEND];
    // A count, then a pair of id and version for each extension.
    EXPECT_EQ(Bytes(out, out + packet_client_extensions_encode(out)),
              (Bytes{4, 0x00, 1, 0xC0, 1, 0xC1, 1, 0xC2, 1}));
    PacketExtensionInfo info;
    Bytes ok = {2, 0xC0, 1, 0x00, 1};
    ASSERT_TRUE(packet_extension_info_decode(std::span<const uint8_t>(ok), &info));
    EXPECT_EQ(info.entries[1].id, 0);
    EXPECT_TRUE(packet_extension_packetless(info.entries[0].id));
    // Announces three entries but carries two. The count is checked against the length, so nothing
    // is read past the end.
    Bytes cut = {3, 0xC0, 1, 0x00, 1};
    EXPECT_FALSE(packet_extension_info_decode(std::span<const uint8_t>(cut), &info));

    size_t length = packet_version_reply_encode("Quarrybound (Linux) abc1234", out);
    // Four fixed bytes and the 27 characters of the text, which the receiver has to measure by the
    // message length.
    EXPECT_EQ(length, 4 + 27u);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{0x51, 0, 1, 5}));
    EXPECT_EQ(out[length - 1], '4') << "no terminator";

    // The entry size is found by divisibility: 48 = 2 * 24 and 50 = 2 * 25, while 49 fits neither
    // and gives 0. 600 and 1200 divide by both sizes, and then 24 wins.
    struct {
        size_t length;
        int form;
    } forms[] = {{0, 0}, {23, 0}, {24, 24}, {25, 25}, {48, 24}, {50, 25}, {600, 24}, {1200, 24}, {49, 0}};
    for (auto f : forms) {
        EXPECT_EQ(packet_player_updates_form(f.length), f.form) << f.length;
    }
}

TEST(Packets, DisconnectReasonsAndConversions) {
    // Codes in the gaps between the known ones, and the largest value, give a text as well, so a
    // caller can show the result directly.
    struct {
        uint32_t code;
        const char* text;
    } reasons[] = {{0, "Unknown"},        {1, "Banned"},          {2, "Connection limit"},
                   {3, "Wrong protocol"}, {4, "Server full"},     {5, "Server shutdown"},
                   {6, "Unknown"},        {10, "Kicked"},         {20, "Invalid name"},
                   {21, "Unknown"},       {0xFFFFFFFF, "Unknown"}};
    for (auto r : reasons) {
        EXPECT_STREQ(packet_disconnect_reason(r.code), r.text) << r.code;
    }

    // The wire's third axis is height counted downwards: it becomes y = 63 - 3 = 60, and the
    // wire's second axis becomes z. These values are exact in binary, so plain equality works.
    glm::vec3 p = packet_position_to_client(10.5f, 20.0f, 3.0f);
    EXPECT_EQ(p, glm::vec3(10.5f, 60.0f, 20.0f));
    EXPECT_EQ(packet_position_to_wire(p), glm::vec3(10.5f, 20.0f, 3.0f));
    // A direction swaps the same axes but only changes the sign of the height, without the offset
    // of 63: 0.5 down becomes y = -0.5.
    glm::vec3 d = packet_direction_to_client(0.0f, 1.0f, 0.5f);
    EXPECT_EQ(d, glm::vec3(0.0f, -0.5f, 1.0f));
    EXPECT_EQ(packet_direction_to_wire(d), glm::vec3(0.0f, 1.0f, 0.5f));
    // The lowest wire layer, 63, is layer 0 in the client.
    BlockCoord b = packet_block_to_client(5, 6, 63);
    EXPECT_EQ(b.y, 0);
    EXPECT_EQ(b.z, 6);
    BlockCoord w = packet_block_to_wire(b);
    EXPECT_EQ(w.z, 63);
    // The first argument lands in the high byte. Unpacking names that one blue and the low byte
    // red.
    EXPECT_EQ(packet_color_pack(0x11, 0x22, 0x33), 0x112233u);
    uint8_t bl, gr, rd;
    packet_color_unpack(0x112233, &bl, &gr, &rd);
    EXPECT_EQ(bl, 0x11);
    EXPECT_EQ(rd, 0x33);
    EXPECT_STREQ(packet_weapon_name(WEAPON_SHOTGUN), "Shotgun");
    // Unlike the disconnect reasons, an unknown weapon gives a null pointer, which a caller must
    // check before using it as text.
    EXPECT_EQ(packet_weapon_name(3), nullptr);
}
