// The relay (see server_relay.h).
#include "server_relay.h"

#include "server_bots.h"
#include "server_broadcast.h"
#include "server_combat.h"
#include "server_game.h"
#include "server_host.h"
#include "server_hosting.h"
#include "server_join.h"
#include "server_rules.h"

#include "shared/log.h"
#include "shared/protocol/messages.h"
#include "shared/text.h"

#include <cstring>

namespace {

// World updates (positions and orientations of everyone) per second.
constexpr double SERVER_WORLD_UPDATE_INTERVAL = 0.1;

// The join stages are counted alike by the link and the message table.
static_assert(int(STAGE_FREE) == int(JOIN_STAGE_FREE) &&
              int(STAGE_CHALLENGED) == int(JOIN_STAGE_CHALLENGED) &&
              int(STAGE_MAP_OFFERED) == int(JOIN_STAGE_MAP_OFFERED) &&
              int(STAGE_JOINING) == int(JOIN_STAGE_JOINING) && int(STAGE_IN_GAME) == int(JOIN_STAGE_IN_GAME));

// The loop leaves blank true for an empty name as well as for one of spaces only, so both become
// "Player7" for id 7. The check runs after the cleaning because the cleaned text is what counts.
void sanitize_name(char* name, int id) {
    server_text_clean(name);
    size_t length = strlen(name);
    bool blank = true;
    for (size_t i = 0; i < length; i++) {
        blank = blank && name[i] == ' ';
    }
    if (blank) {
        snprintf(name, 17, "Player%d", id);
    }
}

// Turns a connection that has finished the map exchange into a spawned player. The record (team,
// weapon, colour, name) is filled before the stage changes and the spawn is called, so neither
// works with values left by an earlier user of the slot.
void on_join(Server* server, int id, std::span<const uint8_t> payload) {
    PacketPlayerInfo info;
    if (!packet_player_info_decode(payload, &info)) {
        server_player_warn(server, id, SERVER_WARN_SHORT + PACKET_PLAYER_INFO,
                           "player %d: short join request (%zu bytes) dropped", id, payload.size());
        return;
    }
    ServerPlayer* p = &server->players[id];
    uint8_t team = info.head.team;
    // An unknown team does not end the join: the player is warned about and goes on as a
    // spectator, so p->team holds one of these three values.
    if (team != TEAM_1 && team != TEAM_2 && team != TEAM_SPECTATOR) {
        server_player_warn(server, id, SERVER_WARN_REFUSED + PACKET_PLAYER_INFO,
                           "player %d asked for team %u: made a spectator", id, team);
        team = TEAM_SPECTATOR;
    }
    p->team = team;
    // Any weapon number above WEAPON_SHOTGUN becomes the rifle, without a warning.
    p->weapon = info.head.weapon <= WEAPON_SHOTGUN ? info.head.weapon : uint8_t(WEAPON_RIFLE);
    p->tool = TOOL_GUN;
    p->kills = 0;
    p->color = packet_color_pack(info.head.blue, info.head.green, info.head.red);
    text_copy(p->name, sizeof p->name, info.name);
    sanitize_name(p->name, id);
    // Must follow sanitize_name, so that it sees the fallback name and not a blank one.
    server_hosting_name(server, id);
    // Chat delivery and the world update both test for this stage, so from here on the player is
    // counted in them.
    p->stage = STAGE_IN_GAME;
    // If this stayed true, the player's next weapon or team request would be combined with an old
    // next_team or next_weapon instead of the values just set.
    p->loadout_pending = false;
    server_spawn_player(server, id);
    PacketSetColor color{static_cast<uint8_t>(id), 0, 0, 0};
    // Unpacked from the stored colour rather than copied from the request, so the others are told
    // what the server keeps.
    packet_color_unpack(p->color, &color.blue, &color.green, &color.red);
    server_broadcast(server, id, PACKET_SET_COLOR, &color, sizeof color);
    log_info("player %d joined as \"%s\" on team %u with weapon %u at (%.1f, %.1f, %.1f)", id, p->name, team,
             p->weapon, p->position[0], p->position[1], p->position[2]);
    server_hosting_joined(server, id);
}

// Messages of a spawned player. Every message that names a player is
// rewritten to name the sender: nobody speaks or builds for someone else.
void on_game_message(Server* server, int id, uint8_t type, std::span<const uint8_t> payload) {
    ServerPlayer* p = &server->players[id];
    char source[40];
    snprintf(source, sizeof source, "player %d", id);
    switch (type) {
    case PACKET_POSITION: {
        PacketPosition m;
        if (packet_decode(payload, &m)) {
            // The referee takes the claim only as far as movement allows.
            const float v[3] = {m.x, m.y, m.z};
            server_combat_move(server, id, v);
        }
        break;
    }
    case PACKET_ORIENTATION: {
        PacketOrientation m;
        if (packet_decode(payload, &m)) {
            const float v[3] = {m.x, m.y, m.z};
            // Nothing is broadcast here. The stored direction goes out with the next world update,
            // so several messages between two updates cost the others only one.
            memcpy(p->orientation, v, sizeof v);
        }
        break;
    }
    case PACKET_INPUT_KEYS: {
        PacketInputKeys m;
        if (packet_decode(payload, &m)) {
            m.player_id = static_cast<uint8_t>(id);
            p->keys = m.keys;
            server_broadcast(server, id, type, &m, sizeof m);
        }
        break;
    }
    case PACKET_WEAPON_BUTTONS: {
        PacketWeaponButtons m;
        if (packet_decode(payload, &m)) {
            m.player_id = static_cast<uint8_t>(id);
            // Keeps the two lowest bits: 7 becomes 3 and 4 becomes 0. Masking comes before both
            // the store and the broadcast, so the server and the clients hold the same buttons.
            m.buttons &= 3;
            p->buttons = m.buttons;
            server_broadcast(server, id, type, &m, sizeof m);
        }
        break;
    }
    case PACKET_SET_TOOL: {
        PacketSetTool m;
        if (packet_decode(payload, &m)) {
            m.player_id = static_cast<uint8_t>(id);
            p->tool = m.tool;
            server_broadcast(server, id, type, &m, sizeof m);
        }
        break;
    }
    case PACKET_SET_COLOR: {
        PacketSetColor m;
        if (packet_decode(payload, &m)) {
            m.player_id = static_cast<uint8_t>(id);
            p->color = packet_color_pack(m.blue, m.green, m.red);
            server_broadcast(server, id, type, &m, sizeof m);
        }
        break;
    }
    case PACKET_GRENADE: {
        PacketGrenade m;
        if (packet_decode(payload, &m)) {
            m.player_id = static_cast<uint8_t>(id);
            const float pos[3] = {m.x, m.y, m.z}, vel[3] = {m.vx, m.vy, m.vz};
            // The others hear of the grenade only if the combat code accepts it; a refused one is
            // dropped without a broadcast.
            if (server_combat_grenade(server, id, m.fuse_length, pos, vel)) {
                server_broadcast(server, id, type, &m, sizeof m);
            }
        }
        break;
    }
    case PACKET_RELOAD: {
        PacketReload m;
        // The decode has to stand first: m has no values until it succeeds, and && then keeps the
        // combat call from reading it.
        if (packet_decode(payload, &m) && server_combat_reload(server, id, m.ammo, m.reserve)) {
            m.player_id = static_cast<uint8_t>(id);
            server_broadcast(server, id, type, &m, sizeof m);
        }
        break;
    }
    case PACKET_CHANGE_WEAPON: {
        PacketChangeWeapon m;
        // A change that is still waiting is built upon, not replaced. With team 0 current, team 1
        // pending and a request for weapon 2, the call passes team 1 and weapon 2; using p->team
        // would throw the pending team away.
        if (packet_decode(payload, &m)) {
            // The others learn the weapon from the spawn that brings it.
            server_change_loadout(server, id, p->loadout_pending ? p->next_team : p->team, m.weapon);
        }
        break;
    }
    case PACKET_CHANGE_TEAM: {
        PacketChangeTeam m;
        if (packet_decode(payload, &m)) {
            // The mirror of the weapon case: a pending weapon is kept when only the team changes.
            server_change_loadout(server, id, m.team, p->loadout_pending ? p->next_weapon : p->weapon);
        }
        break;
    }
    case PACKET_BLOCK_EDIT: {
        PacketBlockEdit m;
        // The check gets the sender's own id, never the one in the message, and the edit reaches
        // the map only after it passes.
        if (packet_decode(payload, &m) && server_combat_block_edit(server, id, m.action, m.x, m.y, m.z)) {
            m.player_id = static_cast<uint8_t>(id);
            server_apply_block_edit(server, m, source, id);
        }
        break;
    }
    case PACKET_BLOCK_LINE: {
        PacketBlockLine m;
        if (packet_decode(payload, &m)) {
            m.player_id = static_cast<uint8_t>(id);
            const int32_t start[3] = {m.sx, m.sy, m.sz}, end[3] = {m.ex, m.ey, m.ez};
            // The result of server_cube_line is part of what the combat code judges, so the line
            // is accepted or refused as a whole before anything is applied.
            if (server_combat_block_line(server, id, start, end, server_cube_line(start, end, nullptr))) {
                server_apply_block_line(server, m, source, id);
            }
        }
        break;
    }
    case PACKET_CHAT: {
        PacketChat m;
        if (!packet_chat_decode(payload, &m)) {
            break;
        }
        m.head.player_id = static_cast<uint8_t>(id);
        if (m.head.chat_type != CHAT_ALL && m.head.chat_type != CHAT_TEAM) {
            m.head.chat_type = CHAT_ALL; // players cannot send system lines or notices
        }
        // Keep chat within what a client's line holds.
        m.text[PACKET_CHAT_MAX] = '\0';
        // Cleaned before encoding and logging, so the log and all receivers get the same text.
        server_text_clean(m.text);
        uint8_t buffer[PACKET_CHAT_MAX + 8];
        size_t length = packet_chat_encode(m, buffer);
        log_info("chat %s%s: %s", p->name, m.head.chat_type == CHAT_TEAM ? " (team)" : "", m.text);
        // Encoded once and sent to each receiver in turn. The sender is not skipped, so he gets
        // his own line back; a team line goes to in-game players whose team equals his, spectators
        // among themselves included.
        for (int i = 0; i < SERVER_PLAYER_SLOTS; i++) {
            const ServerPlayer& to = server->players[i];
            if (to.stage == STAGE_IN_GAME && (m.head.chat_type == CHAT_ALL || to.team == p->team)) {
                server_send(server, i, PACKET_CHAT, buffer, length);
            }
        }
        break;
    }
    case PACKET_HIT: {
        PacketHit m;
        if (packet_decode(payload, &m)) {
            // Here player_id names the player who was hit, so it is passed on beside the sender's
            // id and not overwritten.
            server_combat_hit(server, id, m.player_id, m.hit_type);
        }
        break;
    }
    default:
        // Ids no client sends never pass the gate.
        break;
    }
}

// Positions and orientations of every spawned player, in the addressed form.
// A count that is a multiple of 24 would be read as the indexed form, so the
// last entry then goes in a message of its own.
void send_world_update(Server* server) {
    PacketPlayerUpdateAddressed entries[SERVER_PLAYER_SLOTS];
    int count = 0;
    for (int i = 0; i < SERVER_PLAYER_SLOTS; i++) {
        const ServerPlayer& p = server->players[i];
        // Spectators and players still joining are left out. Each entry carries its own id, so the
        // gaps in the slot order do no harm.
        if (p.stage == STAGE_IN_GAME && p.team != TEAM_SPECTATOR) {
            PacketPlayerUpdateAddressed* e = &entries[count++];
            e->player_id = static_cast<uint8_t>(i);
            memcpy(e->position, p.position, sizeof e->position);
            memcpy(e->orientation, p.orientation, sizeof e->orientation);
        }
    }
    // Needed by the split below too: 0 is a multiple of 24, so first would become -1 and the byte
    // count would be nonsense.
    if (count == 0) {
        return;
    }
    // With 25 players all go in one message; with 24 the first carries 23 and the second 1; with
    // 48 it is 47 and 1. A single entry is never a multiple of 24.
    int first = count % 24 == 0 ? count - 1 : count;
    server_broadcast(server, -1, PACKET_PLAYER_UPDATES, entries, first * sizeof entries[0]);
    if (first < count) {
        server_broadcast(server, -1, PACKET_PLAYER_UPDATES, &entries[first], sizeof entries[0]);
    }
}

// Rules and hosting run on every tick, the world update only when its interval has passed. It
// comes last so that it sends the positions this tick left behind.
void relay_tick(Server* server, double now) {
    server_rules_tick(server, now);
    server_hosting_tick(server, now);
    if (now - server->last_world_update >= SERVER_WORLD_UPDATE_INTERVAL) {
        // Set to now, not advanced by the interval, so a long pause is followed by one update and
        // not a burst. The real spacing rounds up to whole ticks: with ticks of 0.03 s an update
        // goes out every 0.12 s.
        server->last_world_update = now;
        send_world_update(server);
    }
}

} // namespace

// The table through which the link calls the game code. The braces null every hook that is not set
// here, so a caller can test for one that is absent.
ServerHooks server_relay_hooks() {
    ServerHooks hooks{};
    hooks.map_loaded = server_rules_start;
    hooks.message = server_handle_message;
    hooks.fill_state = server_fill_state;
    hooks.leaving = server_rules_leaving;
    hooks.tick = relay_tick;
    hooks.round_won = server_hosting_round_won;
    return hooks;
}

// Starts the link, then hosting, then the bots. If the link fails, nothing else is started; if
// hosting fails, server_stop takes down the link that is already up.
bool server_start(Server* server, const ServerOptions& options) {
    if (!server_link_start(server, options, server_relay_hooks())) {
        return false;
    }
    // Must follow the link's start, which receives the options: the maps folder and the console
    // flag are read from the server here.
    if (!server_hosting_start(server, server->maps_folder, server->console ? 0 : -1)) {
        server_stop(server);
        return false;
    }
    server_bots_start(server);
    return true;
}

void server_handle_message(Server* server, int id, const uint8_t* data, size_t length) {
    ServerPlayer* p = &server->players[id];
    // The length test protects the two lines below: an empty message has no id byte, and length -
    // 1 would wrap to a huge payload size.
    if (p->stage == STAGE_FREE || length == 0) {
        return;
    }
    uint8_t type = data[0];
    std::span<const uint8_t> payload(data + 1, length - 1);
    // One gate for every message, from the client-to-server table: an id no
    // client sends, a payload shorter than the message's layout, a stage that
    // does not take it, a value the message may not carry. Each handler
    // below reads a whole record of checked values.
    const MessageSpec* spec = message_find(MESSAGE_TO_SERVER, type);
    if (spec == nullptr) {
        server_player_warn(server, id, SERVER_WARN_REFUSED + type,
                           "player %d: message id %u is not one a client sends, ignored", id, type);
        return;
    }
    if (payload.size() < spec->min_length) {
        server_player_warn(server, id, SERVER_WARN_SHORT + type,
                           "player %d: message %u with %zu payload bytes, shorter than its %d, dropped", id,
                           type, payload.size(), static_cast<int>(spec->min_length));
        return;
    }
    // The one check that drops a message without a warning.
    if (!message_taken_at(*spec, static_cast<JoinStage>(p->stage))) {
        return;
    }
    char why[200];
    MessageVerdict verdict = message_check(*spec, payload, why, sizeof why);
    if (verdict != MESSAGE_VALID) {
        // The message id is added to the base, so each message has its own warning kind for short
        // and for refused payloads.
        int kind = (verdict == MESSAGE_SHORT ? SERVER_WARN_SHORT : SERVER_WARN_REFUSED) + type;
        server_player_warn(server, id, kind, "player %d: %s", id, why);
        return;
    }
    switch (type) {
    case PACKET_VERSION_REPLY: {
        PacketVersionReplyHead head;
        if (packet_decode(payload, &head)) {
            char platform[64] = "";
            // The text begins after the 4-byte head, so a 10-byte payload has 6 bytes of it. The
            // payload must hold at least 4 bytes here, or the unsigned subtraction would wrap.
            packet_text_copy(platform, sizeof platform, payload.data() + 4, payload.size() - 4);
            server_text_clean(platform);
            log_info("player %d runs client 0x%02X v%u.%u.%u on %s", id, head.client, head.major, head.minor,
                     head.patch, platform);
        }
        return;
    }
    case PACKET_EXTENSION_INFO: {
        PacketExtensionInfo ext;
        if (packet_extension_info_decode(payload, &ext)) {
            // The count is only logged; nothing is stored for the player.
            log_info("player %d supports %u extensions", id, ext.count);
        }
        return;
    }
    case PACKET_CHALLENGE_REPLY:
        server_join_challenge_reply(server, id, payload);
        return;
    case PACKET_MAP_CACHED:
        server_join_map_cached(server, id, payload);
        return;
    case PACKET_PLAYER_INFO:
        on_join(server, id, payload);
        return;
    default:
        // The flood limits and the chat's commands come first.
        if (server_hosting_message(server, id, type, payload.data(), payload.size())) {
            // When the hosting call returns false the message ends there, and no game handler sees
            // it.
            on_game_message(server, id, type, payload);
        }
        return;
    }
}
