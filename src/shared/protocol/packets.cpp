// Encoding and decoding of the protocol's variable-length messages, and the
// protocol's text tables.
#include "shared/protocol/packets.h"

#include <algorithm>

// Converts messages of varying length or layout between payload bytes and structs, usually as a
// fixed head followed by a text, a list of pairs or a body chosen by the game mode. Incoming
// names, chat and map names pass through packet_text_copy, which stops at the first zero or the
// end of the input, cuts to the destination and terminates it. The decoders return false on a
// payload they cannot read. The encoders return the bytes written but take no buffer size, so the
// caller must provide enough room.
size_t packet_text_copy(char* dest, size_t dest_size, const uint8_t* src, size_t available) {
    // Without this, dest_size - 1 would wrap to a huge value and the terminator would be written
    // into a buffer with no room.
    if (dest_size == 0) {
        return 0;
    }
    size_t length = 0;
    // The bound is tested before the byte is read, so a text that reaches the end of the payload
    // without a zero is accepted whole.
    while (length < available && src[length] != 0) {
        length++;
    }
    length = std::min(length, dest_size - 1);
    std::memcpy(dest, src, length);
    dest[length] = 0;
    return length;
}

// Writes a zero-terminated text of at most `limit` characters.
static size_t write_text(uint8_t* out, const char* text, size_t limit) {
    size_t length = strnlen(text, limit);
    std::memcpy(out, text, length);
    out[length] = 0;
    // Counts the terminator, so up to limit + 1 bytes are written: "abc" takes 4.
    return length + 1;
}

bool packet_player_info_decode(std::span<const uint8_t> payload, PacketPlayerInfo* out) {
    if (!packet_decode(payload, &out->head)) {
        return false;
    }
    size_t head = sizeof(PacketPlayerInfoHead);
    // Relies on packet_decode having refused a payload shorter than the head, or the subtraction
    // would wrap. A payload that ends right after the head gives an empty name.
    packet_text_copy(out->name, sizeof(out->name), payload.data() + head, payload.size() - head);
    return true;
}

size_t packet_player_info_encode(const PacketPlayerInfo& in, uint8_t* out) {
    size_t length = packet_encode(in.head, out);
    return length + write_text(out + length, in.name, sizeof(in.name) - 1);
}

bool packet_spawn_player_decode(std::span<const uint8_t> payload, PacketSpawnPlayer* out) {
    if (!packet_decode(payload, &out->head)) {
        return false;
    }
    size_t head = sizeof(PacketSpawnPlayerHead);
    packet_text_copy(out->name, sizeof(out->name), payload.data() + head, payload.size() - head);
    return true;
}

size_t packet_spawn_player_encode(const PacketSpawnPlayer& in, uint8_t* out) {
    size_t length = packet_encode(in.head, out);
    return length + write_text(out + length, in.name, sizeof(in.name) - 1);
}

bool packet_chat_decode(std::span<const uint8_t> payload, PacketChat* out) {
    if (!packet_decode(payload, &out->head)) {
        return false;
    }
    size_t head = sizeof(PacketChatHead);
    packet_text_copy(out->text, sizeof(out->text), payload.data() + head, payload.size() - head);
    return true;
}

size_t packet_chat_encode(const PacketChat& in, uint8_t* out) {
    size_t length = packet_encode(in.head, out);
    return length + write_text(out + length, in.text, PACKET_CHAT_MAX);
}

bool packet_map_start_decode(std::span<const uint8_t> payload, PacketMapStart* out) {
    // The short form is recognised by its exact size. Any other size is tried as the long form, so
    // a payload between the two sizes is not read as a short one with extra bytes.
    if (payload.size() == sizeof(PacketMapStartShort)) {
        PacketMapStartShort start;
        packet_decode(payload, &start);
        *out = {};
        out->map_size = start.map_size;
        out->long_form = false;
        return true;
    }
    PacketMapStartLong start;
    if (!packet_decode(payload, &start)) {
        return false;
    }
    *out = {};
    out->map_size = start.map_size;
    out->crc32 = start.crc32;
    // The name is a fixed-size field that may be filled without a zero, so its size bounds the
    // scan.
    packet_text_copy(out->map_name, sizeof(out->map_name), reinterpret_cast<const uint8_t*>(start.map_name),
                     sizeof(start.map_name));
    out->long_form = true;
    return true;
}

size_t packet_map_start_encode(const PacketMapStart& in, uint8_t* out) {
    if (!in.long_form) {
        return packet_encode(PacketMapStartShort{in.map_size}, out);
    }
    PacketMapStartLong start = {};
    start.map_size = in.map_size;
    start.crc32 = in.crc32;
    // Copying at most one byte less than the field, into a zeroed struct, leaves the name
    // terminated and the rest of the field zero.
    std::memcpy(start.map_name, in.map_name, strnlen(in.map_name, sizeof(start.map_name) - 1));
    return packet_encode(start, out);
}

bool packet_state_data_decode(std::span<const uint8_t> payload, PacketStateDataFull* out) {
    PacketStateData head;
    if (!packet_decode(payload, &head)) {
        return false;
    }
    auto mode = payload.subspan(sizeof(PacketStateData));
    // The mode selects which body follows the head, and an unknown mode is refused because its
    // layout is not known. Only the matching member of `out` is filled, so readers must look at
    // head.gamemode first.
    if (head.gamemode == GAME_MODE_CTF) {
        if (!packet_decode(mode, &out->ctf)) {
            return false;
        }
    } else if (head.gamemode == GAME_MODE_TC) {
        if (!packet_decode(mode, &out->tc)) {
            return false;
        }
    } else {
        return false;
    }
    // Stored last, so the caller's head is unchanged when the body fails to decode.
    out->head = head;
    return true;
}

size_t packet_state_data_encode(const PacketStateDataFull& in, uint8_t* out) {
    size_t length = packet_encode(in.head, out);
    if (in.head.gamemode == GAME_MODE_TC) {
        return length + packet_encode(in.tc, out + length);
    }
    return length + packet_encode(in.ctf, out + length);
}

bool packet_extension_info_decode(std::span<const uint8_t> payload, PacketExtensionInfo* out) {
    if (payload.empty()) {
        return false;
    }
    uint8_t count = payload[0];
    // A count of 3 needs 1 + 6 = 7 bytes; bytes beyond that are ignored. The largest count, 255,
    // copies 510 bytes, which `entries` has to hold.
    if (payload.size() < 1 + 2 * size_t(count)) {
        return false;
    }
    out->count = count;
    std::memcpy(out->entries, payload.data() + 1, 2 * size_t(count));
    return true;
}

size_t packet_extension_info_encode(const PacketExtensionInfo& in, uint8_t* out) {
    out[0] = in.count;
    std::memcpy(out + 1, in.entries, 2 * size_t(in.count));
    return 1 + 2 * size_t(in.count);
}

size_t packet_client_extensions_encode(uint8_t* out) {
    static constexpr uint8_t list[] = {4, 0x00, 1, 0xC0, 1, 0xC1, 1, 0xC2, 1};
    std::memcpy(out, list, sizeof(list));
    return sizeof(list);
}

size_t packet_version_reply_encode(const char* platform, uint8_t* out) {
    PacketVersionReplyHead head = {CLIENT_IDENTIFIER, CLIENT_VERSION_MAJOR, CLIENT_VERSION_MINOR,
                                   CLIENT_VERSION_PATCH};
    size_t length = packet_encode(head, out);
    // The text is cut so that head and text together stay within PACKET_MAX_SEND. No terminator is
    // written, so the message length alone marks where the text ends.
    size_t text = strnlen(platform, PACKET_MAX_SEND - length);
    std::memcpy(out + length, platform, text);
    return length + text;
}

int packet_player_updates_form(size_t length) {
    // Yields the size of one entry, judged by length alone: 48 gives 24, 50 gives 25, and 0 or 49
    // gives 0. A length divisible by both, such as 600, is taken as 24 because that test comes
    // first.
    if (length >= 24 && length % 24 == 0) {
        return 24;
    }
    if (length >= 25 && length % 25 == 0) {
        return 25;
    }
    return 0;
}

const char* packet_disconnect_reason(uint32_t code) {
    switch (code) {
    case DISCONNECT_BANNED:
        return "Banned";
    case DISCONNECT_CONNECTION_LIMIT:
        return "Connection limit";
    case DISCONNECT_WRONG_PROTOCOL:
        return "Wrong protocol";
    case DISCONNECT_SERVER_FULL:
        return "Server full";
    case DISCONNECT_SHUTDOWN:
        return "Server shutdown";
    case DISCONNECT_KICKED:
        return "Kicked";
    case DISCONNECT_INVALID_NAME:
        return "Invalid name";
    default:
        return "Unknown";
    }
}

const char* packet_weapon_name(uint8_t weapon) {
    static constexpr const char* names[] = {"Rifle", "SMG", "Shotgun"};
    // The range test protects the array access. Values from 3 up return null, so a caller must
    // test the result before printing it.
    return weapon < 3 ? names[weapon] : nullptr;
}
