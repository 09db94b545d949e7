// Game-state handlers of received messages (see handlers.h).
#include "game/handlers.h"

#include "core/modules.h"
#include "game/combat.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "game/sync.h"
#include "game/weapon.h"
#include "map/map.h"
#include "net/maptransfer.h"
#include "net/network.h"
#include "render/camera.h"
#include "render/world.h"
#include "shared/log.h"
#include "shared/protocol/packets.h"
#include "shared/text.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <sys/utsname.h>

// Turns received messages into changes of the game state, the players and the map, with sounds and
// particles sent through hooks that may be null. handlers_register ties the functions to their
// packet types; from then on a handler checks its payload first and returns without a change if it
// is too short. Block messages carry wire coordinates, where z counts downwards, while the map
// setters take x, height and y with height = 63 - z. The small helpers below differ in which of
// the two they expect, so the conversion has to be followed at each call.
static void play(const char* file, const glm::vec3* position = nullptr) {
    if (game_hooks.play_sound) {
        game_hooks.play_sound(file, position);
    }
}

// A position in the mode data that is not a place on the map (NaN, infinite,
// far outside) would reach the drawing's float-to-int casts: it is logged and
// the object put at the map's corner instead. The field lies in a packed
// record, so it is read and written with memcpy only.
static void sane_or_origin(const char* what, float* packed_field) {
    float v[3];
    memcpy(v, packed_field, sizeof v);
    if (!object_position_sane(v[0], v[1], v[2])) {
        log_warn("PacketStateData: %s at (%g, %g, %g) is outside the map, put at (0, 0, 0)", what, v[0], v[1],
                 v[2]);
        const float origin[3] = {0.0f, 0.0f, 0.0f};
        memcpy(packed_field, origin, sizeof origin);
    }
}

void read_PacketStateData(const uint8_t* payload, size_t length) {
    PacketStateData head;
    if (!packet_decode({payload, length}, &head)) {
        return;
    }
    TeamInfo* teams = game_state.teams;
    // The wire field holds 10 characters without a promised terminator; the 11-byte buffer leaves
    // room for one.
    packet_text_copy(teams[0].name, sizeof(teams[0].name), reinterpret_cast<const uint8_t*>(head.team_1_name),
                     10);
    packet_text_copy(teams[1].name, sizeof(teams[1].name), reinterpret_cast<const uint8_t*>(head.team_2_name),
                     10);
    teams[0].color[0] = head.team_1_red;
    teams[0].color[1] = head.team_1_green;
    teams[0].color[2] = head.team_1_blue;
    teams[1].color[0] = head.team_2_red;
    teams[1].color[1] = head.team_2_green;
    teams[1].color[2] = head.team_2_blue;

    game_state.mode = head.gamemode;
    // The mode data follows directly behind the fixed head. The subtraction relies on the decode
    // above having refused a payload shorter than the head, or the unsigned length would wrap.
    std::span<const uint8_t> mode_data(payload + sizeof(PacketStateData), length - sizeof(PacketStateData));
    if (head.gamemode == GAME_MODE_CTF) {
        // Data cut short is only logged: the handler goes on, so teams, fog and the local player's
        // start values are still set.
        if (!packet_decode(mode_data, &game_state.data.ctf)) {
            log_warn("PacketStateData: capture-the-intel data cut short (%zu bytes), not taken over",
                     mode_data.size());
        }
        PacketCtfState& ctf = game_state.data.ctf;
        // A base moved to the origin is also not drawn, since objectives_list skips bases whose x
        // and y are both zero or less.
        sane_or_origin("the first team's base", ctf.team_1_base);
        sane_or_origin("the second team's base", ctf.team_2_base);
        // Bit 0 tells that the first team's intel is being carried, bit 1 the second's. A carried
        // intel has no place on the ground to check, so its position field is left alone.
        if (!(ctf.intels & 1)) {
            sane_or_origin("the first team's intel", ctf.team_1_intel.position);
        }
        if (!(ctf.intels & 2)) {
            sane_or_origin("the second team's intel", ctf.team_2_intel.position);
        }
    } else if (head.gamemode == GAME_MODE_TC) {
        if (!packet_decode(mode_data, &game_state.data.tc)) {
            log_warn("PacketStateData: territory data cut short (%zu bytes), not taken over",
                     mode_data.size());
        }
        // Goes over the whole array, not just the announced count. The three coordinates pass
        // through a local array because the helper wants them side by side, and are written back
        // whether or not it replaced them.
        for (PacketTcTerritory& t : game_state.data.tc.territories) {
            float at[3] = {t.x, t.y, t.z};
            sane_or_origin("a territory", at);
            t.x = at[0];
            t.y = at[1];
            t.z = at[2];
        }
    } else {
        log_error("Unknown gamemode!");
    }

    play("wav/intro.wav");
    // Bytes 0..255 become 0..1; 51, for instance, gives 0.2.
    fog_color[0] = head.fog_red / 255.0f;
    fog_color[1] = head.fog_green / 255.0f;
    fog_color[2] = head.fog_blue / 255.0f;

    local_player_id = head.player_id;
    Player& local = player_local();
    local_health = 100;
    local_blocks = 50;
    local_grenades = 3;
    // The ammunition depends on the weapon already in the local player's record, while health,
    // blocks and grenades start at fixed amounts.
    local_ammo = weapon_magazine_size(local.weapon);
    local_ammo_reserved = weapon_reserve_size(local.weapon);
    local.block_color[0] = local.block_color[1] = local.block_color[2] = 111;
    camera.mode = CAMERA_OVERVIEW;
    weapon_local_reset();
    // Called after weapon_local_reset because the hook's contract promises that the weapon state
    // is back at its start when the team menu opens.
    if (game_hooks.state_data) {
        game_hooks.state_data();
    }
    // A notice outlives the change of connection, so one left from the connecting phase has to be
    // taken down here.
    big_notice_hide();

    map_transfer_finish();
}

void read_PacketFogColor(const uint8_t* payload, size_t length) {
    PacketFogColor fog;
    if (!packet_decode({payload, length}, &fog)) {
        return;
    }
    fog_color[0] = fog.red / 255.0f;
    fog_color[1] = fog.green / 255.0f;
    fog_color[2] = fog.blue / 255.0f;
}

// Sorts a message three ways: a disconnect reason that is only stored, a notice across the screen,
// or a line in the chat log. The first two return early and leave no line in the log.
void read_PacketChat(const uint8_t* payload, size_t length) {
    PacketChat message;
    if (!packet_chat_decode({payload, length}, &message)) {
        return;
    }
    uint8_t type = message.head.chat_type;
    uint8_t sender = message.head.player_id;
    // A system message from the server's own sender id is kept as the reason for a disconnect, cut
    // to 16 characters, and not shown here.
    if (type == CHAT_SYSTEM && sender == PACKET_SERVER_SENDER) {
        snprintf(network_disconnect_reason, sizeof(network_disconnect_reason), "%.16s", message.text);
        return;
    }
    switch (type) {
    case CHAT_BIG:
        big_notice_set(message.text, COLOR_RED, 5.0f);
        return;
    case CHAT_INFO:
        big_notice_set(message.text, COLOR_WHITE, 5.0f);
        return;
    case CHAT_WARNING:
        play("wav/beep1.wav");
        big_notice_set(message.text, COLOR_YELLOW, 5.0f);
        return;
    case CHAT_ERROR:
        play("wav/beep2.wav");
        big_notice_set(message.text, COLOR_RED, 5.0f);
        return;
    default:
        break;
    }

    char line[CHAT_LINE_MAX + 1] = "";
    uint32_t color = COLOR_WHITE;
    const Player& from = players[sender];
    if (type == CHAT_ALL || type == CHAT_TEAM) {
        // Name and team are used only while the sender's record is connected with a known team;
        // otherwise the line begins with a bare colon.
        if (from.connected && (from.team == TEAM_1 || from.team == TEAM_2 || from.team == TEAM_SPECTATOR)) {
            snprintf(line, sizeof(line), "%s (%s): ", from.name, gamestate_team_name(from.team));
        } else {
            snprintf(line, sizeof(line), ": ");
        }
        if (type == CHAT_TEAM) {
            // For a sender who is not connected, the local player's team supplies the colour.
            color = gamestate_team_color(from.connected ? from.team : player_local().team);
        }
    } else if (type == CHAT_SYSTEM) {
        color = COLOR_RED;
    }
    // The message gets what the prefix leaves over. "Bob (Blue): " takes 12 of the 256 bytes, so
    // 243 characters and the terminator still fit.
    size_t used = strlen(line);
    text_copy(line + used, sizeof(line) - used, message.text);
    chat_add(0, color, line);
}

void read_PacketPlayerLeft(const uint8_t* payload, size_t length) {
    if (length < 1) {
        return;
    }
    // Only the flags and the score are cleared. The name stays in the record, which is why it can
    // still be printed below.
    Player& p = players[payload[0]];
    p.alive = 0;
    p.connected = 0;
    p.score = 0;
    char line[64];
    snprintf(line, sizeof(line), "%s disconnected", p.name);
    chat_add(0, COLOR_RED, line);
}

// Wire (x, y) horizontal and game y: inside the 512 x 512 x 64 map.
static bool inside_map(int x, int y, int game_y) {
    return x >= 0 && x <= 511 && y >= 0 && y <= 511 && game_y >= 0 && game_y <= 63;
}

// Solid test and colour read at wire coordinates, each one read-locked store call.
// Wire coordinates far beyond the map cannot touch it, and arithmetic on them
// (heights, line steps) would overflow: such messages are dropped.
constexpr int32_t COORDINATE_LIMIT = 1 << 20;
// Both limits are exclusive: 1048575 passes, 1048576 does not. Passing does not mean the cell is
// on the map, so callers still need inside_map before they write.
static bool coordinates_sane(std::initializer_list<int32_t> values) {
    for (int32_t v : values) {
        if (v <= -COORDINATE_LIMIT || v >= COORDINATE_LIMIT) {
            return false;
        }
    }
    return true;
}

static bool solid_at(int x, int y, int z) {
    return map_is_solid_store(x, y, z);
}

static uint32_t color_at(int x, int y, int z) {
    return map_get_colour_store(x, y, z);
}

// Removes the cell at wire (x, y) and game height g if it is in the map and
// queues its neighbours' support check. With burst, the old colour flies off.
static void remove_cell(int x, int y, int g, bool burst) {
    // The colour has to be read before the removal, after which the cell no longer has it.
    uint32_t color = burst ? color_at(x, y, 63 - g) : 0;
    if (!inside_map(x, y, g)) {
        return;
    }
    // The cell goes first and the check is queued second; a check that ran before the removal
    // would still count this cell as support.
    map_set_block(x, g, y, MAP_REMOVE);
    map_queue_floating_check(x, g, y);
    if (burst && game_hooks.particle_burst) {
        // Half a block is added to reach the cell's centre: x 10, y 20 at height 5 bursts at
        // (10.5, 5.5, 20.5).
        game_hooks.particle_burst(color, glm::vec3(x + 0.5f, g + 0.5f, y + 0.5f), 2.5f, 0.25f);
    }
}

// A grenade's 3 x 3 x 3 cube: every cell goes, and then each solid neighbour
// that could have hung on one of them is handed to the floating-block worker,
// all as one batch (as the server checks them).
static void grenade_cube(int x, int y, int g) {
    // The first pass only removes. Were neighbours examined in the same pass, cells about to go
    // would still look solid and be queued. Heights 0 and 1 are spared: a grenade at height 2
    // clears layers 2 and 3, at most 18 cells.
    for (int gy = g - 1; gy <= g + 1; gy++) {
        for (int wy = y - 1; wy <= y + 1; wy++) {
            for (int wx = x - 1; wx <= x + 1; wx++) {
                if (gy >= 2 && inside_map(wx, wy, gy)) {
                    map_set_block(wx, gy, wy, MAP_REMOVE);
                }
            }
        }
    }
    // Taken once the whole cube is gone and shared by all entries pushed below, so they belong
    // together as one check.
    uint32_t batch = map_floating_batch();
    for (int gy = g - 1; gy <= g + 1; gy++) {
        if (gy < 2) {
            continue;
        }
        for (int wy = y - 1; wy <= y + 1; wy++) {
            for (int wx = x - 1; wx <= x + 1; wx++) {
                const int neighbours[6][3] = {{wx + 1, wy, gy}, {wx - 1, wy, gy}, {wx, wy + 1, gy},
                                              {wx, wy - 1, gy}, {wx, wy, gy - 1}, {wx, wy, gy + 1}};
                for (const auto& n : neighbours) {
                    // The bounds come before the solid test, which therefore gets map cells only.
                    // Heights below 2 are not queued, matching the layers the first pass leaves
                    // standing.
                    if (n[0] < 0 || n[0] > 511 || n[1] < 0 || n[1] > 511 || n[2] < 2 || n[2] > 63) {
                        continue;
                    }
                    if (solid_at(n[0], n[1], 63 - n[2])) {
                        // Mind the order: the neighbour is stored as x, y, height, but the check
                        // takes x, height, y. Cells inside the cube are empty by now and an outer
                        // one touches just one cube cell, so a blast queues at most 54 entries
                        // without duplicates.
                        queue_push(floating_check_queue, FloatingCheck{n[0], n[2], n[1], batch});
                    }
                }
            }
        }
    }
}

void read_PacketBlockEdit(const uint8_t* payload, size_t length) {
    PacketBlockEdit edit;
    if (!packet_decode({payload, length}, &edit)) {
        return;
    }
    // Has to precede the height conversion and the steps to neighbouring cells, whose arithmetic
    // could overflow on extreme values.
    if (!coordinates_sane({edit.x, edit.y, edit.z})) {
        log_warn("PacketBlockEdit at (%i, %i, %i) far outside the map dropped", edit.x, edit.y, edit.z);
        return;
    }
    int x = edit.x, y = edit.y, z = edit.z;
    // Wire z 0 is the top layer, height 63; z 40 becomes height 23.
    int g = 63 - z;
    switch (edit.action) {
    case BLOCK_ACTION_BUILD: {
        // Asked before the block is set, because afterwards the cell would be solid and the sound
        // would not play. Building on a solid cell just recolours it in silence.
        bool was_solid = solid_at(x, y, z);
        if (inside_map(x, y, g)) {
            map_set_block(x, g, y, player_block_color(players[edit.player_id]));
        }
        if (!was_solid) {
            glm::vec3 at(x + 0.5f, g + 0.5f, y + 0.5f);
            play("wav/build.wav", &at);
        }
        break;
    }
    case BLOCK_ACTION_DESTROY:
        // This stops at height 0 only, so a single destroy can take height 1, which the spade and
        // grenade cases leave standing.
        if (z > 62) {
            break; // the bottom layer stays
        }
        remove_cell(x, y, g, true);
        break;
    case BLOCK_ACTION_SPADE:
        // The spade takes a column of three, with the height limit tested for each cell: aimed at
        // height 2 it removes 2 and 3. Only the middle cell throws particles.
        if (g - 1 >= 2) {
            remove_cell(x, y, g - 1, false);
        }
        if (g >= 2) {
            remove_cell(x, y, g, true);
        }
        if (g + 1 >= 2) {
            remove_cell(x, y, g + 1, false);
        }
        break;
    case BLOCK_ACTION_GRENADE:
        grenade_cube(x, y, g);
        break;
    default:
        break;
    }
}

void read_PacketBlockLine(const uint8_t* payload, size_t length) {
    PacketBlockLine line;
    if (!packet_decode({payload, length}, &line)) {
        return;
    }
    if (!coordinates_sane({line.sx, line.sy, line.sz, line.ex, line.ey, line.ez})) {
        log_warn("PacketBlockLine far outside the map dropped");
        return;
    }
    uint32_t color = player_block_color(players[line.player_id]);
    // A line of one cell overwrites whatever is there, like a single build, whereas a longer line
    // fills only empty cells and keeps the colour of solid ones.
    if (line.sx == line.ex && line.sy == line.ey && line.sz == line.ez) {
        if (inside_map(line.sx, line.sy, 63 - line.sz)) {
            map_set_block(line.sx, 63 - line.sz, line.sy, color);
        }
    } else {
        MapCell cells[MAP_CUBE_LINE_MAX];
        // The line is walked in wire coordinates, as the outline preview does, so both yield the
        // same cells. Heights are converted one by one afterwards.
        int count = map_cube_line({line.sx, line.sy, line.sz}, {line.ex, line.ey, line.ez}, cells);
        for (int i = count - 1; i >= 0; i--) {
            const MapCell& c = cells[i];
            // The ends may lie off the map and still pass the coarse limit above, so each cell is
            // tested on its own.
            if (inside_map(c.x, c.y, 63 - c.z) && !solid_at(c.x, c.y, c.z)) {
                map_set_block(c.x, 63 - c.z, c.y, color);
            }
        }
    }
    // The sound sits at the middle of the line. For the height, 126 is 63 twice: wire z 40 and 44
    // are heights 23 and 19, and (126 - 40 - 44) / 2 + 0.5 gives 21.5. Unlike a single build, it
    // plays even if no cell changed.
    glm::vec3 at((float(line.sx) + float(line.ex)) / 2.0f + 0.5f,
                 (126.0f - float(line.sz) - float(line.ez)) / 2.0f + 0.5f,
                 (float(line.sy) + float(line.ey)) / 2.0f + 0.5f);
    play("wav/build.wav", &at);
}

// The connection's notices are shown as the big notice, in red.
static void network_notice(const char* text, float seconds) {
    big_notice_set(text, COLOR_RED, seconds);
}

// Runs as the module's init. A packet type handled in this file needs its own network_set_handler
// line here; the combat messages are added by their own register function.
void handlers_register() {
    network_events.notice = network_notice;
    network_events.update = sync_update;
    combat_register_handlers();
    network_set_handler(PACKET_BLOCK_EDIT, read_PacketBlockEdit);
    network_set_handler(PACKET_BLOCK_LINE, read_PacketBlockLine);
    network_set_handler(PACKET_STATE_DATA, read_PacketStateData);
    network_set_handler(PACKET_CHAT, read_PacketChat);
    network_set_handler(PACKET_PLAYER_LEFT, read_PacketPlayerLeft);
    network_set_handler(PACKET_FOG_COLOR, read_PacketFogColor);
}

const Module handlers_module = {.name = "game messages", .init = handlers_register};
