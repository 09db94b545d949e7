// The game protocol between the client and a game server: message ids, every
// message as a packed record in its wire layout, the enumerations, the
// coordinate and colour conversions and the disconnect-reason table.
//
// One ENet packet carries one message: byte 0 is the id, the payload follows.
// Fixed-size messages are read and written with packet_decode/packet_encode;
// messages that end in a text or have several forms have their own functions.
// Nothing here touches ENet, the window or the game state, so the local server
// and the tests use it as it is.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

#include <glm/vec3.hpp>

// The packed records are the little-endian wire layout as they stand.
static_assert(std::endian::native == std::endian::little, "a big-endian build needs byte swaps");

constexpr uint32_t PROTOCOL_VERSION_FIRST = 3;
constexpr uint32_t PROTOCOL_VERSION_SECOND = 4;

// Message ids. Ids 5 and 31 mean different messages in the two directions.
enum PacketId : uint8_t {
    PACKET_POSITION = 0,
    PACKET_ORIENTATION = 1,
    PACKET_PLAYER_UPDATES = 2,
    PACKET_INPUT_KEYS = 3,
    PACKET_WEAPON_BUTTONS = 4,
    PACKET_HIT = 5,    // client to server
    PACKET_HEALTH = 5, // server to client
    PACKET_GRENADE = 6,
    PACKET_SET_TOOL = 7,
    PACKET_SET_COLOR = 8,
    PACKET_PLAYER_INFO = 9,
    PACKET_SHORT_PLAYER_DATA = 10,
    PACKET_OBJECT_POSITION = 11,
    PACKET_SPAWN_PLAYER = 12,
    PACKET_BLOCK_EDIT = 13,
    PACKET_BLOCK_LINE = 14,
    PACKET_STATE_DATA = 15,
    PACKET_KILL = 16,
    PACKET_CHAT = 17,
    PACKET_MAP_START = 18,
    PACKET_MAP_CHUNK = 19,
    PACKET_PLAYER_LEFT = 20,
    PACKET_TERRITORY_CAPTURED = 21,
    PACKET_CAPTURE_PROGRESS = 22,
    PACKET_INTEL_CAPTURED = 23,
    PACKET_INTEL_TAKEN = 24,
    PACKET_INTEL_DROPPED = 25,
    PACKET_RESTOCK = 26,
    PACKET_FOG_COLOR = 27,
    PACKET_RELOAD = 28,
    PACKET_CHANGE_TEAM = 29,
    PACKET_CHANGE_WEAPON = 30,
    PACKET_CHALLENGE = 31,  // server to client
    PACKET_MAP_CACHED = 31, // client to server
    PACKET_CHALLENGE_REPLY = 32,
    PACKET_VERSION_REQUEST = 33,
    PACKET_VERSION_REPLY = 34,
    PACKET_EXTENSION_INFO = 60,
    PACKET_PLAYER_STATS = 64,
};

// The largest message anyone here builds; receive paths never rely on it.
constexpr size_t PACKET_MAX_SEND = 1024;

enum Team : uint8_t { TEAM_1 = 0, TEAM_2 = 1, TEAM_SPECTATOR = 255 };
enum Weapon : uint8_t { WEAPON_RIFLE = 0, WEAPON_SMG = 1, WEAPON_SHOTGUN = 2 };
enum Tool : uint8_t { TOOL_SPADE = 0, TOOL_BLOCK = 1, TOOL_GUN = 2, TOOL_GRENADE = 3 };
enum InputKeyBits : uint8_t {
    INPUT_FORWARD = 1 << 0,
    INPUT_BACKWARD = 1 << 1,
    INPUT_LEFT = 1 << 2,
    INPUT_RIGHT = 1 << 3,
    INPUT_JUMP = 1 << 4,
    INPUT_CROUCH = 1 << 5,
    INPUT_SNEAK = 1 << 6,
    INPUT_SPRINT = 1 << 7,
};
enum WeaponButtonBits : uint8_t { BUTTON_PRIMARY = 1 << 0, BUTTON_SECONDARY = 1 << 1 };
enum HitType : uint8_t { HIT_TORSO = 0, HIT_HEAD = 1, HIT_ARMS = 2, HIT_LEGS = 3, HIT_MELEE = 4 };
enum BlockAction : uint8_t {
    BLOCK_ACTION_BUILD = 0,
    BLOCK_ACTION_DESTROY = 1,
    BLOCK_ACTION_SPADE = 2,   // the block and those directly above and below
    BLOCK_ACTION_GRENADE = 3, // a 3 x 3 x 3 cube
};
enum KillType : uint8_t {
    KILL_WEAPON = 0,
    KILL_HEADSHOT = 1,
    KILL_MELEE = 2,
    KILL_GRENADE = 3,
    KILL_FALL = 4,
    KILL_TEAM_CHANGE = 5,
    KILL_WEAPON_CHANGE = 6,
};
enum ChatType : uint8_t {
    CHAT_ALL = 0,
    CHAT_TEAM = 1,
    CHAT_SYSTEM = 2,
    CHAT_BIG = 3,
    CHAT_INFO = 4,
    CHAT_WARNING = 5,
    CHAT_ERROR = 6,
};
enum GameMode : uint8_t { GAME_MODE_CTF = 0, GAME_MODE_TC = 1 };
enum CtfObject : uint8_t {
    CTF_TEAM_1_INTEL = 0,
    CTF_TEAM_2_INTEL = 1,
    CTF_TEAM_1_BASE = 2,
    CTF_TEAM_2_BASE = 3
};
constexpr uint8_t HEALTH_TYPE_WEAPON = 1;

// The sender id of chat lines from the server itself.
constexpr uint8_t PACKET_SERVER_SENDER = 255;

#pragma pack(push, 1)

struct PacketPosition {
    float x, y, z;
};
struct PacketOrientation {
    float x, y, z;
};
// One entry of the indexed form of PacketPlayerUpdates: entry i is player i.
struct PacketPlayerUpdateEntry {
    float position[3];
    float orientation[3];
};
// One entry of the addressed form.
struct PacketPlayerUpdateAddressed {
    uint8_t player_id;
    float position[3];
    float orientation[3];
};
struct PacketInputKeys {
    uint8_t player_id;
    uint8_t keys;
};
struct PacketWeaponButtons {
    uint8_t player_id;
    uint8_t buttons;
};
struct PacketHit {
    uint8_t player_id;
    uint8_t hit_type;
};
struct PacketHealth {
    uint8_t health;
    uint8_t type;
    float source_x, source_y;
};
struct PacketGrenade {
    uint8_t player_id;
    float fuse_length; // seconds until it explodes
    float x, y, z;
    float vx, vy, vz;
};
struct PacketSetTool {
    uint8_t player_id;
    uint8_t tool;
};
struct PacketSetColor {
    uint8_t player_id;
    uint8_t blue, green, red;
};
struct PacketObjectPosition {
    uint8_t object_id;
    uint8_t team;
    float x, y, z;
};
struct PacketBlockEdit {
    uint8_t player_id;
    uint8_t action;
    int32_t x, y, z;
};
struct PacketBlockLine {
    uint8_t player_id;
    int32_t sx, sy, sz;
    int32_t ex, ey, ez;
};
struct PacketKill {
    uint8_t player_id;
    uint8_t killer_id;
    uint8_t kill_type;
    uint8_t respawn_time;
};
struct PacketPlayerLeft {
    uint8_t player_id;
};
struct PacketTerritoryCaptured {
    uint8_t territory;
    uint8_t winning;
    uint8_t team;
};
struct PacketCaptureProgress {
    uint8_t territory;
    uint8_t team;
    int8_t rate;
    float progress;
};
struct PacketIntelCaptured {
    uint8_t player_id;
    uint8_t winning;
};
struct PacketIntelTaken {
    uint8_t player_id;
};
struct PacketIntelDropped {
    uint8_t player_id;
    float x, y, z;
};
struct PacketFogColor {
    uint8_t alpha; // not read
    uint8_t blue, green, red;
};
struct PacketReload {
    uint8_t player_id;
    uint8_t ammo;
    uint8_t reserve;
};
struct PacketChangeTeam {
    uint8_t player_id;
    uint8_t team;
};
struct PacketChangeWeapon {
    uint8_t player_id;
    uint8_t weapon;
};
struct PacketMapCached {
    uint8_t cached;
};
struct PacketPlayerStats {
    uint8_t type; // only 0 is read
    uint8_t player_id;
    uint8_t health;
    uint8_t blocks;
    uint8_t grenades;
    uint8_t ammo;
    uint8_t reserve;
    uint32_t score;
};

// PacketStateData: a 31-byte head and the data of its game mode.
struct PacketStateData {
    uint8_t player_id;
    uint8_t fog_blue, fog_green, fog_red;
    uint8_t team_1_blue, team_1_green, team_1_red;
    uint8_t team_2_blue, team_2_green, team_2_red;
    char team_1_name[10]; // zero-padded, no terminator when 10 long
    char team_2_name[10];
    uint8_t gamemode;
};
// A team's intel is either carried (byte 0 the carrier) or lying somewhere.
union PacketCtfIntel {
    uint8_t carrier;
    float position[3];
};
struct PacketCtfState {
    uint8_t team_1_score;
    uint8_t team_2_score;
    uint8_t capture_limit;
    uint8_t intels; // bit 0: first team's intel carried, bit 1: second team's
    PacketCtfIntel team_1_intel;
    PacketCtfIntel team_2_intel;
    float team_1_base[3];
    float team_2_base[3];
};
struct PacketTcTerritory {
    float x, y, z;
    uint8_t team;
};
constexpr int TC_MAX_TERRITORIES = 16;
struct PacketTcState {
    uint8_t territory_count; // at most 16 are used
    PacketTcTerritory territories[TC_MAX_TERRITORIES];
};

// The fixed head of PacketPlayerInfo (the name follows, NUL-terminated).
struct PacketPlayerInfoHead {
    uint8_t player_id;
    uint8_t team;
    uint8_t weapon;
    uint8_t tool;
    uint32_t kills;
    uint8_t blue, green, red;
};
// The fixed head of PacketSpawnPlayer (the name follows).
struct PacketSpawnPlayerHead {
    uint8_t player_id;
    uint8_t weapon;
    uint8_t team;
    float x, y, z;
};
struct PacketChatHead {
    uint8_t player_id;
    uint8_t chat_type;
};
struct PacketMapStartShort {
    uint32_t map_size;
};
struct PacketMapStartLong {
    uint32_t map_size;
    uint32_t crc32;
    char map_name[64];
};
struct PacketVersionReplyHead {
    uint8_t client;
    uint8_t major, minor, patch;
};

#pragma pack(pop)

static_assert(sizeof(PacketPosition) == 12 && sizeof(PacketOrientation) == 12);
static_assert(sizeof(PacketPlayerUpdateEntry) == 24 && sizeof(PacketPlayerUpdateAddressed) == 25);
static_assert(sizeof(PacketInputKeys) == 2 && sizeof(PacketWeaponButtons) == 2 && sizeof(PacketHit) == 2);
static_assert(sizeof(PacketHealth) == 10 && sizeof(PacketGrenade) == 29 && sizeof(PacketSetTool) == 2);
static_assert(sizeof(PacketSetColor) == 4 && sizeof(PacketPlayerInfoHead) == 11);
static_assert(sizeof(PacketObjectPosition) == 14 && sizeof(PacketSpawnPlayerHead) == 15);
static_assert(sizeof(PacketBlockEdit) == 14 && sizeof(PacketBlockLine) == 25);
static_assert(sizeof(PacketStateData) == 31 && sizeof(PacketCtfState) == 52 && sizeof(PacketTcState) == 209);
static_assert(sizeof(PacketKill) == 4 && sizeof(PacketChatHead) == 2 && sizeof(PacketMapStartLong) == 72);
static_assert(sizeof(PacketPlayerLeft) == 1 && sizeof(PacketTerritoryCaptured) == 3);
static_assert(sizeof(PacketCaptureProgress) == 7 && sizeof(PacketIntelCaptured) == 2);
static_assert(sizeof(PacketIntelTaken) == 1 && sizeof(PacketIntelDropped) == 13 &&
              sizeof(PacketFogColor) == 4);
static_assert(sizeof(PacketReload) == 3 && sizeof(PacketChangeTeam) == 2 && sizeof(PacketChangeWeapon) == 2);
static_assert(sizeof(PacketMapCached) == 1 && sizeof(PacketPlayerStats) == 11);
static_assert(sizeof(PacketVersionReplyHead) == 4);

// Reads a fixed-size record from the front of a payload. Returns false (and
// leaves *out alone) when the payload is shorter than the record; extra bytes
// at the end are not read.
template <class T>
bool packet_decode(std::span<const uint8_t> payload, T* out) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (payload.size() < sizeof(T)) {
        return false;
    }
    std::memcpy(out, payload.data(), sizeof(T));
    return true;
}

// Writes a fixed-size record; returns its length.
template <class T>
size_t packet_encode(const T& in, uint8_t* out) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(out, &in, sizeof(T));
    return sizeof(T);
}

// Copies a text field of at most `available` bytes that ends at its first zero
// byte or at the end, cut to fit `dest_size` bytes with the terminator.
// Returns the length kept.
size_t packet_text_copy(char* dest, size_t dest_size, const uint8_t* src, size_t available);

// PacketPlayerInfo, both directions. `name` holds at most 16 characters.
struct PacketPlayerInfo {
    PacketPlayerInfoHead head;
    char name[17];
};
bool packet_player_info_decode(std::span<const uint8_t> payload, PacketPlayerInfo* out);
// Writes head, name and terminator: 12 + name length bytes (out holds at least 28).
size_t packet_player_info_encode(const PacketPlayerInfo& in, uint8_t* out);

struct PacketSpawnPlayer {
    PacketSpawnPlayerHead head;
    char name[17];
};
bool packet_spawn_player_decode(std::span<const uint8_t> payload, PacketSpawnPlayer* out);
size_t packet_spawn_player_encode(const PacketSpawnPlayer& in, uint8_t* out);

// PacketChat. A received text ends at its terminator or at the end of the
// message; 255 characters are kept.
constexpr size_t PACKET_CHAT_MAX = 255;
struct PacketChat {
    PacketChatHead head;
    char text[PACKET_CHAT_MAX + 1];
};
bool packet_chat_decode(std::span<const uint8_t> payload, PacketChat* out);
// Writes head, text and terminator: 3 + text length bytes (out holds 258).
size_t packet_chat_encode(const PacketChat& in, uint8_t* out);

// PacketMapStart in its short (4 bytes: size only) or long form (72 bytes:
// size, CRC-32 and name). Lengths in between are malformed.
struct PacketMapStart {
    uint32_t map_size;
    uint32_t crc32;
    char map_name[64];
    bool long_form;
};
bool packet_map_start_decode(std::span<const uint8_t> payload, PacketMapStart* out);
size_t packet_map_start_encode(const PacketMapStart& in, uint8_t* out);

// PacketStateData with the mode data of its game mode.
struct PacketStateDataFull {
    PacketStateData head;
    PacketCtfState ctf; // valid in game mode 0
    PacketTcState tc;   // valid in game mode 1
};
// Needs the head and the whole mode data of the announced mode; an unknown
// mode is malformed.
bool packet_state_data_decode(std::span<const uint8_t> payload, PacketStateDataFull* out);
size_t packet_state_data_encode(const PacketStateDataFull& in, uint8_t* out);

// PacketExtensionInfo: a count and that many (id, version) pairs.
struct PacketExtensionEntry {
    uint8_t id;
    uint8_t version;
};
struct PacketExtensionInfo {
    uint8_t count;
    PacketExtensionEntry entries[255];
};
// False when the payload is shorter than its count announces.
bool packet_extension_info_decode(std::span<const uint8_t> payload, PacketExtensionInfo* out);
size_t packet_extension_info_encode(const PacketExtensionInfo& in, uint8_t* out);
// Extension ids from 0xC0 upward add no message of their own.
constexpr bool packet_extension_packetless(uint8_t id) {
    return id >= 0xC0;
}

// The client's fixed extension list, the same nine bytes for every reply.
size_t packet_client_extensions_encode(uint8_t* out);

// PacketVersionReply: identifier, version and a platform text without terminator.
constexpr uint8_t CLIENT_IDENTIFIER = 0x51;
constexpr uint8_t CLIENT_VERSION_MAJOR = 0, CLIENT_VERSION_MINOR = 1, CLIENT_VERSION_PATCH = 5;
// `platform` is written without terminator; out holds 4 + its length.
size_t packet_version_reply_encode(const char* platform, uint8_t* out);

// The addressed or indexed form of PacketPlayerUpdates by the payload length:
// 0 ignored, 24 indexed, 25 addressed. Indexed wins when both divide.
int packet_player_updates_form(size_t length);

// The text shown for a disconnect reason code.
const char* packet_disconnect_reason(uint32_t code);
constexpr uint32_t DISCONNECT_BANNED = 1;
constexpr uint32_t DISCONNECT_CONNECTION_LIMIT = 2;
constexpr uint32_t DISCONNECT_WRONG_PROTOCOL = 3;
constexpr uint32_t DISCONNECT_SERVER_FULL = 4;
constexpr uint32_t DISCONNECT_SHUTDOWN = 5;
constexpr uint32_t DISCONNECT_KICKED = 10;
constexpr uint32_t DISCONNECT_INVALID_NAME = 20;

// Weapon names for texts; nullptr above 2.
const char* packet_weapon_name(uint8_t weapon);

// Wire (x, y, z depth) <-> client (x, y up, z). Positions and block
// coordinates shift by 63; directions only turn.
inline glm::vec3 packet_position_to_client(float x, float y, float z) {
    return {x, 63.0f - z, y};
}
inline glm::vec3 packet_position_to_wire(glm::vec3 p) {
    return {p.x, p.z, 63.0f - p.y};
}
inline glm::vec3 packet_direction_to_client(float x, float y, float z) {
    return {x, -z, y};
}
inline glm::vec3 packet_direction_to_wire(glm::vec3 d) {
    return {d.x, d.z, -d.y};
}
struct BlockCoord {
    int x, y, z;
};
inline BlockCoord packet_block_to_client(int32_t x, int32_t y, int32_t z) {
    return {x, 63 - z, y};
}
inline BlockCoord packet_block_to_wire(BlockCoord b) {
    return {b.x, b.z, 63 - b.y};
}

// Colours: wire bytes blue, green, red <-> packed red | green << 8 | blue << 16.
inline uint32_t packet_color_pack(uint8_t blue, uint8_t green, uint8_t red) {
    return uint32_t(red) | uint32_t(green) << 8 | uint32_t(blue) << 16;
}
inline void packet_color_unpack(uint32_t color, uint8_t* blue, uint8_t* green, uint8_t* red) {
    *red = color & 0xFF;
    *green = (color >> 8) & 0xFF;
    *blue = (color >> 16) & 0xFF;
}
