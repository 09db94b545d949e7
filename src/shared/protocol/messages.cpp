// The message tables of both directions and their lookups (see messages.h).
#include "shared/protocol/messages.h"

#include "shared/protocol/describe.h"
#include "shared/protocol/packets.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

// Each direction has a constant table of rows, and a 256-entry index built at compile time turns
// an id byte into a row without searching. A receiver first finds the row with message_find, then
// passes it to message_taken_at and message_check. Neither of those compares the payload with
// min_length, so the receiver must do that before running the check. message_describe does its own
// lookup and calls the row's describer without a null test, so a new row has to name one.
constexpr JoinStage GAME = JOIN_STAGE_IN_GAME;
constexpr JoinStage ANY = JOIN_STAGE_ANY;

// What a client sends. The answers whose length is part of their meaning
// (the map-cached answer, the challenge reply) have no minimum: their
// receiver judges them.
constexpr MessageSpec to_server[] = {
    {PACKET_POSITION, "PacketPosition", sizeof(PacketPosition), GAME, check_position, describe_xyz},
    {PACKET_ORIENTATION, "PacketOrientation", sizeof(PacketOrientation), GAME, check_orientation,
     describe_xyz},
    {PACKET_INPUT_KEYS, "PacketInputKeys", sizeof(PacketInputKeys), GAME, nullptr, describe_input_keys},
    {PACKET_WEAPON_BUTTONS, "PacketWeaponButtons", sizeof(PacketWeaponButtons), GAME, nullptr,
     describe_weapon_buttons},
    {PACKET_HIT, "PacketHit", sizeof(PacketHit), GAME, nullptr, describe_hit},
    {PACKET_GRENADE, "PacketGrenade", sizeof(PacketGrenade), GAME, nullptr, describe_grenade},
    {PACKET_SET_TOOL, "PacketSetTool", sizeof(PacketSetTool), GAME, check_set_tool, describe_set_tool},
    {PACKET_SET_COLOR, "PacketSetColor", sizeof(PacketSetColor), GAME, nullptr, describe_set_color},
    {PACKET_PLAYER_INFO, "PacketPlayerInfo", sizeof(PacketPlayerInfoHead), JOIN_STAGE_JOINING, nullptr,
     describe_player_info},
    {PACKET_BLOCK_EDIT, "PacketBlockEdit", sizeof(PacketBlockEdit), GAME, nullptr, describe_block_edit},
    {PACKET_BLOCK_LINE, "PacketBlockLine", sizeof(PacketBlockLine), GAME, nullptr, describe_block_line},
    {PACKET_CHAT, "PacketChat", sizeof(PacketChatHead), GAME, nullptr, describe_chat},
    {PACKET_RELOAD, "PacketReload", sizeof(PacketReload), GAME, nullptr, describe_reload},
    {PACKET_CHANGE_TEAM, "PacketChangeTeam", sizeof(PacketChangeTeam), GAME, check_change_team,
     describe_change},
    {PACKET_CHANGE_WEAPON, "PacketChangeWeapon", sizeof(PacketChangeWeapon), GAME, check_change_weapon,
     describe_change},
    {PACKET_MAP_CACHED, "PacketMapCached", 0, JOIN_STAGE_MAP_OFFERED, nullptr, describe_map_cached},
    {PACKET_CHALLENGE_REPLY, "PacketChallengeReply", 0, JOIN_STAGE_CHALLENGED, nullptr, describe_bytes},
    {PACKET_VERSION_REPLY, "PacketVersionReply", sizeof(PacketVersionReplyHead), ANY, nullptr,
     describe_version_reply},
    {PACKET_EXTENSION_INFO, "PacketExtensionInfo", 1, ANY, check_extension_info, describe_extension_info},
};

// What a server sends. The client takes each of them at every stage; the
// messages of variable length have no minimum and are judged by their
// handlers.
constexpr MessageSpec to_client[] = {
    {PACKET_POSITION, "PacketPosition", sizeof(PacketPosition), ANY, nullptr, describe_xyz},
    {PACKET_ORIENTATION, "PacketOrientation", sizeof(PacketOrientation), ANY, nullptr, describe_xyz},
    {PACKET_PLAYER_UPDATES, "PacketPlayerUpdates", 0, ANY, nullptr, describe_player_updates},
    {PACKET_INPUT_KEYS, "PacketInputKeys", sizeof(PacketInputKeys), ANY, nullptr, describe_input_keys},
    {PACKET_WEAPON_BUTTONS, "PacketWeaponButtons", sizeof(PacketWeaponButtons), ANY, nullptr,
     describe_weapon_buttons},
    {PACKET_HEALTH, "PacketHealth", sizeof(PacketHealth), ANY, nullptr, describe_health},
    {PACKET_GRENADE, "PacketGrenade", sizeof(PacketGrenade), ANY, nullptr, describe_grenade},
    {PACKET_SET_TOOL, "PacketSetTool", sizeof(PacketSetTool), ANY, nullptr, describe_set_tool},
    {PACKET_SET_COLOR, "PacketSetColor", sizeof(PacketSetColor), ANY, nullptr, describe_set_color},
    {PACKET_PLAYER_INFO, "PacketPlayerInfo", sizeof(PacketPlayerInfoHead), ANY, nullptr,
     describe_player_info_kills},
    {PACKET_SHORT_PLAYER_DATA, "PacketShortPlayerData", 0, ANY, nullptr, describe_length_and_bytes},
    {PACKET_OBJECT_POSITION, "PacketObjectPosition", sizeof(PacketObjectPosition), ANY, nullptr,
     describe_object_position},
    {PACKET_SPAWN_PLAYER, "PacketSpawnPlayer", sizeof(PacketSpawnPlayerHead), ANY, nullptr,
     describe_spawn_player},
    {PACKET_BLOCK_EDIT, "PacketBlockEdit", sizeof(PacketBlockEdit), ANY, nullptr, describe_block_edit},
    {PACKET_BLOCK_LINE, "PacketBlockLine", sizeof(PacketBlockLine), ANY, nullptr, describe_block_line},
    {PACKET_STATE_DATA, "PacketStateData", sizeof(PacketStateData), ANY, nullptr, describe_state_data},
    {PACKET_KILL, "PacketKill", sizeof(PacketKill), ANY, nullptr, describe_kill},
    {PACKET_CHAT, "PacketChat", sizeof(PacketChatHead), ANY, nullptr, describe_chat},
    {PACKET_MAP_START, "PacketMapStart", sizeof(PacketMapStartShort), ANY, nullptr, describe_map_start},
    {PACKET_MAP_CHUNK, "PacketMapChunk", 0, ANY, nullptr, describe_length_and_bytes},
    {PACKET_PLAYER_LEFT, "PacketPlayerLeft", sizeof(PacketPlayerLeft), ANY, nullptr, describe_player_id},
    {PACKET_TERRITORY_CAPTURED, "PacketTerritoryCaptured", sizeof(PacketTerritoryCaptured), ANY, nullptr,
     describe_territory_captured},
    {PACKET_CAPTURE_PROGRESS, "PacketCaptureProgress", sizeof(PacketCaptureProgress), ANY, nullptr,
     describe_capture_progress},
    {PACKET_INTEL_CAPTURED, "PacketIntelCaptured", sizeof(PacketIntelCaptured), ANY, nullptr,
     describe_intel_captured},
    {PACKET_INTEL_TAKEN, "PacketIntelTaken", sizeof(PacketIntelTaken), ANY, nullptr, describe_player_id},
    {PACKET_INTEL_DROPPED, "PacketIntelDropped", sizeof(PacketIntelDropped), ANY, nullptr,
     describe_intel_dropped},
    {PACKET_RESTOCK, "PacketRestock", 0, ANY, nullptr, describe_length_and_bytes},
    {PACKET_FOG_COLOR, "PacketFogColor", sizeof(PacketFogColor), ANY, nullptr, describe_fog_color},
    {PACKET_RELOAD, "PacketReload", sizeof(PacketReload), ANY, nullptr, describe_reload},
    {PACKET_CHANGE_WEAPON, "PacketChangeWeapon", sizeof(PacketChangeWeapon), ANY, nullptr,
     describe_change_weapon},
    {PACKET_CHALLENGE, "PacketChallenge", 0, ANY, nullptr, describe_length_and_bytes},
    {PACKET_VERSION_REQUEST, "PacketVersionRequest", 0, ANY, nullptr, describe_length_and_bytes},
    {PACKET_EXTENSION_INFO, "PacketExtensionInfo", 1, ANY, nullptr, describe_extension_info},
    {PACKET_PLAYER_STATS, "PacketPlayerStats", sizeof(PacketPlayerStats), ANY, nullptr,
     describe_player_stats},
};

// Ascending ids, each once, so that the index below has one entry per id.
template <size_t N>
constexpr bool ascending(const MessageSpec (&table)[N]) {
    // Starts at 1 so that each row is compared with the one before it. Using >= refuses a repeated
    // id as well as a descending one: 4, 7, 7 fails at the last pair.
    for (size_t i = 1; i < N; i++) {
        if (table[i - 1].id >= table[i].id) {
            return false;
        }
    }
    return true;
}
// A row added out of order or twice stops the build here. With a duplicate id, the later row would
// otherwise overwrite the earlier one in the index and make it unreachable.
static_assert(ascending(to_server) && ascending(to_client));

// Id -> position in its table + 1 (0: no such message).
template <size_t N>
constexpr std::array<uint8_t, 256> index_of(const MessageSpec (&table)[N]) {
    // Positions are stored plus one in a byte with 0 reserved, so the largest stored value must
    // fit in uint8_t. This bound keeps it at 254 or less.
    static_assert(N < 255);
    // The zero fill is what marks an id without a row, since the loop writes only the ids present
    // in the table.
    std::array<uint8_t, 256> index = {};
    for (size_t i = 0; i < N; i++) {
        index[table[i].id] = uint8_t(i + 1);
    }
    return index;
}
// Each direction needs its own index because the same id can sit in different rows.
// PACKET_INPUT_KEYS is third in to_server and fourth in to_client, so it is stored as 3 here and
// as 4 in the other index.
constexpr std::array<uint8_t, 256> to_server_index = index_of(to_server);
constexpr std::array<uint8_t, 256> to_client_index = index_of(to_client);

} // namespace

// The span refers to a constant array that lives as long as the program, so callers may keep it or
// pointers into it. A direction other than MESSAGE_TO_SERVER gets the client table.
std::span<const MessageSpec> message_table(MessageDirection direction) {
    if (direction == MESSAGE_TO_SERVER) {
        return to_server;
    }
    return to_client;
}

const MessageSpec* message_find(MessageDirection direction, uint8_t id) {
    // A uint8_t id cannot run past the 256 entries, so no range test is needed. The direction is
    // tested the same way as in message_table, which keeps the index and the table below in step.
    uint8_t at = direction == MESSAGE_TO_SERVER ? to_server_index[id] : to_client_index[id];
    if (at == 0) {
        return nullptr;
    }
    // Undoes the offset added by index_of: a stored 4 means row 3 counted from zero.
    return &message_table(direction)[at - 1];
}

bool message_taken_at(const MessageSpec& spec, JoinStage stage) {
    // This has to come first, because a row marked JOIN_STAGE_ANY would otherwise be taken on a
    // slot that has no connection.
    if (stage == JOIN_STAGE_FREE) {
        return false;
    }
    // Stages are compared for equality, not order. PACKET_PLAYER_INFO from a client is taken while
    // joining and refused again once the connection is in the game.
    return spec.stage == JOIN_STAGE_ANY || spec.stage == stage;
}

MessageVerdict message_check(const MessageSpec& spec, std::span<const uint8_t> payload, char* why,
                             size_t room) {
    // On this path `why` is left untouched, so callers should read it only after a verdict other
    // than MESSAGE_VALID.
    if (spec.check == nullptr) {
        return MESSAGE_VALID;
    }
    return spec.check(payload, why, room);
}

size_t message_describe(MessageDirection direction, const uint8_t* data, size_t length, char* out,
                        size_t room) {
    // The id is read before anything is tested, and the next line subtracts 1 from the unsigned
    // length, so the caller must pass at least one byte. A message of exactly one byte gives an
    // empty payload.
    uint8_t id = data[0];
    std::span<const uint8_t> payload(data + 1, length - 1);
    const MessageSpec* spec = message_find(direction, id);
    char fields[MESSAGE_DESCRIBE_MAX];
    int written;
    // The order matters: an unknown id has no row to call through. If the describer returns false,
    // `fields` is not used and the raw form below is written instead.
    if (spec != nullptr && spec->describe(payload, fields, sizeof fields)) {
        written = snprintf(out, room, "%s %s", spec->name, fields);
    } else {
        char raw[96];
        describe_bytes(payload, raw, sizeof raw);
        // The printed length leaves out the id byte, so a 5-byte message shows length=4. A known
        // id is labelled "short" here whenever its describer refuses the payload, whatever the
        // row's minimum says.
        written = snprintf(out, room, "%s id=%u length=%zu %s", spec != nullptr ? "short" : "unknown", id,
                           payload.size(), raw);
    }
    // snprintf returns the length the full line would have had, not what fitted. With room 64 and
    // a line of 100 characters, 63 is returned, matching the text actually stored. A room of 0
    // would wrap the subtraction, hence the minimum of 1.
    return written < 0 ? 0 : std::min(size_t(written), room - 1);
}
