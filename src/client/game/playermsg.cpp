// Received messages about players (see playermsg.h).
#include "game/playermsg.h"

#include "core/modules.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "game/weapon.h"
#include "net/network.h"
#include "render/camera.h"
#include "shared/log.h"
#include "shared/protocol/packets.h"
#include "shared/text.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Turns received player messages into changes of the player table. player_register_handlers
// installs the handlers; one that cannot decode its payload, or finds an unusable position or
// direction, leaves the record as it was. Movement is split by owner: the position and orientation
// messages set the local player, while the world update moves the others and skips him. A spawn of
// the local id also sets the camera, refills the local counters and ends with this hook, so
// local_player_id must be right before that message arrives.
void (*player_on_local_spawn)() = nullptr;

namespace {

// A quarter turn with pi = 3.1415, the heading of +x; west is three quarters, 1.5 * 3.1415. They
// must agree with the orientations a spawn sets.
constexpr float YAW_EAST = 1.57075f;
constexpr float YAW_WEST = 4.7122498f;
// Level is a quarter turn in the camera's pitch, not zero.
constexpr float PITCH_LEVEL = 1.57075f;

float game_time_now() {
    return game_clock ? game_clock() : 0.0f;
}

bool is_local(uint8_t id) {
    return id == local_player_id;
}

// A line longer than 63 characters is cut and still terminated.
void announce_join(const char* name, uint8_t team) {
    char line[64];
    snprintf(line, sizeof line, "%s joined the %s team", name, gamestate_team_name(team));
    chat_add(0, COLOR_RED, line);
}

// Takes over one entry of the world update when it is usable.
void take_update(uint8_t id, const float position[3], const float orientation[3]) {
    // An id is one byte and the table has 256 records, so no id can index outside it.
    Player& p = players[id];
    // The local player is moved by his own input and physics, and a dead body is left where it
    // fell.
    if (!p.connected || !p.alive || is_local(id)) {
        return;
    }
    // One bad half drops the whole entry, so a position is never taken without its direction.
    if (!player_wire_position_sane(position[0], position[1], position[2]) ||
        !player_wire_direction_sane(orientation[0], orientation[1], orientation[2])) {
        log_warn("PacketPlayerUpdates: unusable entry for player %u dropped", id);
        return;
    }
    glm::vec3 to = packet_position_to_client(position[0], position[1], position[2]);
    // The limit below is a squared distance, so it means 0.1 units: an offset of 0.05 gives 0.0025
    // and is ignored, one of 0.2 gives 0.04 and snaps the player over.
    glm::vec3 d = to - p.pos;
    // Small corrections are left to the local extrapolation.
    if (d.x * d.x + d.y * d.y + d.z * d.z > 0.01f) {
        p.pos = to;
    }
    // Taken even when the position was close enough to keep.
    p.orientation = packet_direction_to_client(orientation[0], orientation[1], orientation[2]);
}

} // namespace

bool player_wire_position_sane(float x, float y, float z) {
    // With a margin of 64, x and y may run from -64 to 576 and z from -64 to 128, in wire axes
    // where z is the 64-high one.
    const float m = PLAYER_POSITION_MARGIN;
    // Written so that NaN fails every comparison.
    return x >= -m && x <= 512.0f + m && y >= -m && y <= 512.0f + m && z >= -m && z <= 64.0f + m;
}

// Bounds the components but not the length, so code that needs a unit vector must normalise it.
// The limit of 1000 keeps squared lengths finite.
bool player_wire_direction_sane(float x, float y, float z) {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z) && std::fabs(x) <= 1e3f &&
           std::fabs(y) <= 1e3f && std::fabs(z) <= 1e3f;
}

void read_PacketPosition(const uint8_t* payload, size_t length) {
    PacketPosition m;
    if (!packet_decode({payload, length}, &m)) {
        return;
    }
    if (!player_wire_position_sane(m.x, m.y, m.z)) {
        log_warn("PacketPosition (%g, %g, %g) outside the map dropped", m.x, m.y, m.z);
        return;
    }
    // The message carries no id. Unlike the world update, even a tiny correction is applied, and
    // the velocity is kept.
    player_local().pos = packet_position_to_client(m.x, m.y, m.z);
}

void read_PacketOrientation(const uint8_t* payload, size_t length) {
    PacketOrientation m;
    if (!packet_decode({payload, length}, &m)) {
        return;
    }
    if (!player_wire_direction_sane(m.x, m.y, m.z)) {
        log_warn("PacketOrientation with an unusable direction dropped");
        return;
    }
    player_local().orientation = packet_direction_to_client(m.x, m.y, m.z);
}

void read_PacketPlayerUpdates(const uint8_t* payload, size_t length) {
    // The form is the entry size, worked out from the length alone: 24 bytes are six floats, 25
    // add a leading player id. Other results change nothing.
    int form = packet_player_updates_form(length);
    if (form == 24) {
        size_t count = length / sizeof(PacketPlayerUpdateEntry);
        // The entry's index is the player id here, and ids are bytes: without the cap, entry 256
        // would wrap round to player 0.
        if (count > PLAYERS_MAX) {
            log_warn("PacketPlayerUpdates announces %zu entries, the first %d are read", count, PLAYERS_MAX);
            count = PLAYERS_MAX;
        }
        for (size_t i = 0; i < count; i++) {
            PacketPlayerUpdateEntry e;
            // Copied out because the payload need not be aligned for floats.
            memcpy(&e, payload + i * sizeof e, sizeof e);
            take_update(static_cast<uint8_t>(i), e.position, e.orientation);
        }
    } else if (form == 25) {
        size_t count = length / sizeof(PacketPlayerUpdateAddressed);
        // Ids come from the entries here, so the cap only bounds the work; if an id repeats, the
        // later entry wins.
        if (count > PLAYERS_MAX) {
            log_warn("PacketPlayerUpdates announces %zu entries, the first %d are read", count, PLAYERS_MAX);
            count = PLAYERS_MAX;
        }
        for (size_t i = 0; i < count; i++) {
            PacketPlayerUpdateAddressed e;
            memcpy(&e, payload + i * sizeof e, sizeof e);
            // The record is packed: its floats follow the id byte unaligned,
            // so they are copied out before being read as floats.
            float position[3], orientation[3];
            memcpy(position, e.position, sizeof position);
            memcpy(orientation, e.orientation, sizeof orientation);
            take_update(e.player_id, position, orientation);
        }
    }
}

void read_PacketInputKeys(const uint8_t* payload, size_t length) {
    PacketInputKeys m;
    if (!packet_decode({payload, length}, &m)) {
        return;
    }
    Player& p = players[m.player_id];
    // The local keys come from his own input each frame and must not be overwritten by an older
    // echo.
    if (!is_local(m.player_id)) {
        p.input_keys = m.keys;
    }
    // Set for the local player too, and cleared when the jump bit is absent.
    p.jump_request = (m.keys & INPUT_JUMP) ? 1 : 0;
}

void read_PacketWeaponButtons(const uint8_t* payload, size_t length) {
    PacketWeaponButtons m;
    if (!packet_decode({payload, length}, &m) || is_local(m.player_id)) {
        return;
    }
    Player& p = players[m.player_id];
    // Only the two low bits are replaced: 5 held with 2 received gives 6.
    p.input_buttons = static_cast<uint8_t>((p.input_buttons & ~3) | (m.buttons & 3));
    // A release leaves the start time alone; only a message with the bit set moves it.
    if (m.buttons & BUTTON_PRIMARY) {
        p.primary_start = game_time_now();
    }
    if (m.buttons & BUTTON_SECONDARY) {
        p.secondary_start = game_time_now();
    }
}

void read_PacketSetTool(const uint8_t* payload, size_t length) {
    PacketSetTool m;
    // Tool codes above the grenade are ignored and the tool in hand stays. The local player is not
    // excepted, so the server can change his tool.
    if (packet_decode({payload, length}, &m) && m.tool <= TOOL_GRENADE) {
        players[m.player_id].held_item = m.tool;
    }
}

void read_PacketSetColor(const uint8_t* payload, size_t length) {
    PacketSetColor m;
    if (!packet_decode({payload, length}, &m)) {
        return;
    }
    uint8_t* c = players[m.player_id].block_color;
    c[0] = m.red;
    c[1] = m.green;
    c[2] = m.blue;
}

void read_PacketPlayerInfo(const uint8_t* payload, size_t length) {
    PacketPlayerInfo m;
    if (!packet_player_info_decode({payload, length}, &m)) {
        return;
    }
    Player& p = players[m.head.player_id];
    // Must be tested before connected is set below, otherwise no join would ever be announced; a
    // repeated info for a known player stays silent.
    if (!p.connected) {
        announce_join(m.name, m.head.team);
    }
    p.velocity = glm::vec3(0.0f);
    p.jump_request = p.airborne = p.wade = 0;
    // The record is made alive without a position: pos and eye keep what they held.
    p.alive = p.connected = 1;
    p.input_keys = p.input_buttons = 0;
    p.team = m.head.team;
    p.weapon = m.head.weapon;
    p.held_item = m.head.tool;
    p.score = static_cast<int32_t>(m.head.kills);
    p.block_color[0] = m.head.red;
    p.block_color[1] = m.head.green;
    p.block_color[2] = m.head.blue;
    // Reads the weapon just stored, so this has to follow that assignment.
    p.ammo = weapon_magazine_size(p.weapon);
    p.ammo_reserved = weapon_reserve_size(p.weapon);
    text_copy(p.name, sizeof p.name, m.name);
}

void read_PacketShortPlayerData(const uint8_t*, size_t) {
    log_warn("Unexpected ShortPlayerDataPacket");
}

void read_PacketSpawnPlayer(const uint8_t* payload, size_t length) {
    PacketSpawnPlayer m;
    if (!packet_spawn_player_decode({payload, length}, &m)) {
        return;
    }
    // Checked before the first write and before the announcement, so a dropped spawn leaves
    // neither a half-filled record nor a chat line.
    if (!player_wire_position_sane(m.head.x, m.head.y, m.head.z)) {
        log_warn("PacketSpawnPlayer for player %u at (%g, %g, %g) outside the map dropped", m.head.player_id,
                 m.head.x, m.head.y, m.head.z);
        return;
    }
    uint8_t id = m.head.player_id;
    Player& p = players[id];
    if (!p.connected) {
        announce_join(m.name, m.head.team);
    }
    p.jump_request = p.airborne = p.wade = 0;
    p.velocity = glm::vec3(0.0f);
    p.connected = 1;
    p.held_item = TOOL_GUN;
    p.alive = 1;
    p.block_color[0] = p.block_color[1] = p.block_color[2] = 111;
    p.input_keys = p.input_buttons = 0;
    p.team = m.head.team;
    p.weapon = m.head.weapon;
    p.pos = packet_position_to_client(m.head.x, m.head.y, m.head.z);
    // Otherwise the eye would still be at the place of the previous life, and the player would be
    // posed and lit there.
    p.eye = p.pos;
    text_copy(p.name, sizeof p.name, m.name);
    // Team 1 looks along +x, everyone else, spectators included, along -x; the camera yaw below
    // follows the same rule.
    float d = m.head.team == TEAM_1 ? 1.0f : -1.0f;
    // The smoothed view is set as well, so that it doesn't swing round from the old direction.
    p.orientation = p.orientation_smooth = glm::vec3(d, 0.0f, 0.0f);
    p.ammo = weapon_magazine_size(p.weapon);
    p.ammo_reserved = weapon_reserve_size(p.weapon);
    if (!is_local(id)) {
        return;
    }
    // A spectator's camera is placed at the spawn point here; for a team player only its mode and
    // angles are set.
    if (m.head.team == TEAM_SPECTATOR) {
        camera.pos = p.pos;
        camera.mode = CAMERA_SPECTATOR;
        camera.yaw = YAW_WEST;
    } else {
        camera.mode = CAMERA_FIRST_PERSON;
        camera.yaw = m.head.team == TEAM_1 ? YAW_EAST : YAW_WEST;
    }
    camera.pitch = PITCH_LEVEL;
    // From here on sync_update may send the local state.
    network_in_game = true;
    local_health = 100;
    local_blocks = 50;
    local_grenades = 3;
    previous_tool = TOOL_GUN;
    // The local counters are separate from the record's ammo, so both are filled.
    local_ammo = weapon_magazine_size(p.weapon);
    local_ammo_reserved = weapon_reserve_size(p.weapon);
    // Starts at the new height instead of easing from the old one.
    local_eye_height = p.pos.y;
    weapon_local_spawned();
    // Called last, so that the hook finds record, camera, counters and weapon already set.
    if (player_on_local_spawn) {
        player_on_local_spawn();
    }
}

void player_register_handlers() {
    network_set_handler(PACKET_POSITION, read_PacketPosition);
    network_set_handler(PACKET_ORIENTATION, read_PacketOrientation);
    network_set_handler(PACKET_PLAYER_UPDATES, read_PacketPlayerUpdates);
    network_set_handler(PACKET_INPUT_KEYS, read_PacketInputKeys);
    network_set_handler(PACKET_WEAPON_BUTTONS, read_PacketWeaponButtons);
    network_set_handler(PACKET_SET_TOOL, read_PacketSetTool);
    network_set_handler(PACKET_SET_COLOR, read_PacketSetColor);
    network_set_handler(PACKET_PLAYER_INFO, read_PacketPlayerInfo);
    network_set_handler(PACKET_SHORT_PLAYER_DATA, read_PacketShortPlayerData);
    network_set_handler(PACKET_SPAWN_PLAYER, read_PacketSpawnPlayer);
}

const Module player_messages_module = {.name = "player messages", .init = player_register_handlers};
