// Fight and objective messages from the server (see combat.h).
#include "game/combat.h"

#include "core/modules.h"
#include "game/effects.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "game/weapon.h"
#include "net/network.h"
#include "render/camera.h"
#include "shared/log.h"
#include "shared/protocol/packets.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <glm/geometric.hpp>

// Applies the server's fight and objective messages to the client's game. combat_register_handlers
// ties packet ids to the read_ functions, and a typical one decodes the payload, tests it against
// the current mode and the valid ranges, writes the result, then plays a sound or adds a chat
// line. The results land in shared state: the player table, game_state, the local_ figures, the
// damage marker and the camera. The objective handlers finish their checks before they change
// anything, so a refused message leaves the scores, intel and territories as they were. A kill of
// the local player also starts respawn_countdown, which combat_map_start resets.
RespawnCountdown respawn_countdown;

// Does nothing while no sound hook is installed. Without `at` the hook receives a null position,
// so it has to accept one.
static void play(const char* file, const glm::vec3* at = nullptr) {
    if (game_hooks.play_sound) {
        game_hooks.play_sound(file, at);
    }
}

static bool finite3(float x, float y, float z) {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

// 576 is the map's 512 (8 grid squares of 64) plus the same margin of 64 that is allowed below
// zero. The limits themselves are accepted, so x = 576 passes and x = 576.5 does not.
bool object_position_sane(float x, float y, float z) {
    return finite3(x, y, z) && x >= -64.0f && x <= 576.0f && y >= -64.0f && y <= 576.0f && z >= -64.0f &&
           z <= 128.0f;
}

// The intel handlers pick a side with `if TEAM_1 ... else`, so they need this test first; without
// it a player on neither team would be treated as one of TEAM_2.
static bool on_a_team(uint8_t team) {
    return team == TEAM_1 || team == TEAM_2;
}

void read_PacketHealth(const uint8_t* payload, size_t length) {
    PacketHealth m;
    if (!packet_decode({payload, length}, &m)) {
        return;
    }
    if (m.health > 100) {
        log_warn("PacketHealth: health %u above 100, taken as 100", m.health);
        m.health = 100;
    }
    local_health = m.health;
    // Other kinds of health change set the health silently: they neither restart the damage time
    // nor play the hit sound.
    if (m.type == HEALTH_TYPE_WEAPON) {
        damage_time = game_clock();
        play("wav/hitplayer.wav");
    }
    // The two coordinates are taken as a pair or not at all, so one bad value leaves the previous
    // source whole. The health set above stays in force either way.
    if (std::isfinite(m.source_x) && std::isfinite(m.source_y)) {
        damage_source[0] = m.source_x;
        damage_source[1] = m.source_y;
    } else {
        log_warn("PacketHealth: damage source (%g, %g) is not a position, ignored", m.source_x, m.source_y);
    }
}

// The message names just the thrower, so the team is looked up in the player table now and stored
// with the grenade; a later team change does not recolour it. grenade_add does the range checks
// and may refuse the grenade.
void read_PacketGrenade(const uint8_t* payload, size_t length) {
    PacketGrenade m;
    if (!packet_decode({payload, length}, &m)) {
        return;
    }
    grenade_add(m, players[m.player_id].team, game_clock());
}

static void store_position(float out[3], float x, float y, float z) {
    const float v[3] = {x, y, z};
    memcpy(out, v, sizeof v); // the mode area is packed: no float* stores
}

// The meaning of object_id depends on the mode: a fixed intel or base id in capture the intel, an
// index into the territory table in territory control. The position is checked once, before that
// split, so neither branch can store a bad one.
void read_PacketObjectPosition(const uint8_t* payload, size_t length) {
    PacketObjectPosition m;
    if (!packet_decode({payload, length}, &m)) {
        return;
    }
    if (!object_position_sane(m.x, m.y, m.z)) {
        log_warn("PacketObjectPosition: object %u at (%g, %g, %g) outside the map, ignored", m.object_id, m.x,
                 m.y, m.z);
        return;
    }
    if (game_state.mode == GAME_MODE_CTF) {
        PacketCtfState& ctf = game_state.data.ctf;
        switch (m.object_id) {
        case CTF_TEAM_1_INTEL:
            // In `intels`, bit 1 means that team 1's intel is being carried and bit 2 that team
            // 2's is. An intel given a position lies on the ground, so its bit is cleared along
            // with the store; the base cases leave the bits alone.
            ctf.intels &= ~1u;
            store_position(ctf.team_1_intel.position, m.x, m.y, m.z);
            break;
        case CTF_TEAM_2_INTEL:
            ctf.intels &= ~2u;
            store_position(ctf.team_2_intel.position, m.x, m.y, m.z);
            break;
        case CTF_TEAM_1_BASE:
            store_position(ctf.team_1_base, m.x, m.y, m.z);
            break;
        case CTF_TEAM_2_BASE:
            store_position(ctf.team_2_base, m.x, m.y, m.z);
            break;
        default:
            log_warn("PacketObjectPosition: no object %u in capture the intel", m.object_id);
            break;
        }
    } else if (game_state.mode == GAME_MODE_TC) {
        // The id comes from the server and indexes the territory array below, so it must be under
        // the announced count: with 5 territories, ids 0 to 4 pass.
        if (m.object_id >= gamestate_territory_count()) {
            log_warn("PacketObjectPosition: territory %u of %d", m.object_id, gamestate_territory_count());
            return;
        }
        PacketTcTerritory& t = game_state.data.tc.territories[m.object_id];
        t.x = m.x;
        t.y = m.y;
        t.z = m.z;
        t.team = m.team;
    }
}

// `out` is written only when the result is true, so a caller must not read it after false.
// snprintf cuts a line that is too long for `room` and still terminates it.
bool combat_kill_text(uint8_t kill_type, uint8_t killer, uint8_t victim, char* out, size_t room) {
    const char* k = players[killer].name;
    const char* v = players[victim].name;
    switch (kill_type) {
    case KILL_WEAPON:
        // The weapon named is the one the player table holds for the killer at this moment, not
        // one carried by the kill message.
        snprintf(out, room, "%s killed %s (%s)", k, v, weapon_info(players[killer].weapon).name);
        return true;
    case KILL_HEADSHOT:
        snprintf(out, room, "%s killed %s (Headshot)", k, v);
        return true;
    case KILL_MELEE:
        snprintf(out, room, "%s killed %s (Spade)", k, v);
        return true;
    case KILL_GRENADE:
        snprintf(out, room, "%s killed %s (Grenade)", k, v);
        return true;
    case KILL_FALL:
        snprintf(out, room, "%s fell too far", v);
        return true;
    case KILL_TEAM_CHANGE:
        snprintf(out, room, "%s changed teams", v);
        return true;
    case KILL_WEAPON_CHANGE:
        snprintf(out, room, "%s changed weapons", v);
        return true;
    default:
        return false;
    }
}

void read_PacketKill(const uint8_t* payload, size_t length) {
    PacketKill m;
    if (!packet_decode({payload, length}, &m)) {
        return;
    }
    // The result of combat_kill_text is not tested further down, so this bound is what keeps
    // `text` from being used unfilled. A new kill type needs both a case there and a place under
    // this limit.
    if (m.kill_type > KILL_WEAPON_CHANGE) {
        log_warn("PacketKill: unknown kill type %u, ignored", m.kill_type);
        return;
    }
    uint8_t v = m.player_id, k = m.killer_id;
    float now = game_clock();
    if (v == local_player_id) {
        // 255 marks that no count has been announced yet, so the countdown of an earlier death
        // does not carry over into this one.
        respawn_countdown = {now, m.respawn_time, 255};
        play("wav/death.wav");
        camera.mode = CAMERA_DEATH;
        glm::vec3 d = camera.pos;
        // A death the player caused alone has no attacker to point at, so the damage marker stays
        // as it was. The marker is a ground-plane pair, which is x and z in the render frame.
        if (k != v) {
            damage_time = now;
            damage_source[0] = players[k].pos.x;
            damage_source[1] = players[k].pos.z;
            d = camera.pos - players[k].pos;
        }
        // A killer standing exactly at the camera (or a camera at the origin)
        // gives no direction: the camera then just drops where it is.
        float distance = glm::length(d);
        // The camera is pushed away from the killer at 3 units per second whatever the distance.
        // With the camera 4 units from the killer along -z, d is (0, 0, -4), the distance is 4 and
        // the velocity becomes (0, 0, -3).
        camera.death_velocity =
            distance > 1e-6f && std::isfinite(distance) ? d / distance * 3.0f : glm::vec3(0.0f);
        camera.follow_id = local_player_id;
        camera.follow_distance = 0.0f;
    }
    Player& victim = players[v];
    // Held keys and buttons are cleared together with the life flag, so nothing pressed at the
    // moment of death stays pressed in the table.
    victim.alive = 0;
    victim.input_keys = 0;
    victim.input_buttons = 0;
    // Dying by one's own hand, where killer and victim are the same id, earns no point.
    if (k != v) {
        players[k].score++;
    }
    char text[CHAT_LINE_MAX + 1];
    combat_kill_text(m.kill_type, k, v, text, sizeof text);
    // Kills that involve the local player stand out in red. Others take the killer's team colour,
    // and a killer on neither team adds no line because there is no team colour to use.
    if (k == local_player_id || v == local_player_id) {
        chat_add(1, COLOR_RED, text);
    } else if (on_a_team(players[k].team)) {
        chat_add(1, gamestate_team_color(players[k].team), text);
    }
}

// A coordinate's cell on the 8 x 8 grid of the map: truncated toward zero and
// kept on the grid while still a float (a huge value from the server does not
// fit an int); not a number counts as 0.
static int combat_grid_cell(float v) {
    float cell = std::isfinite(v) ? v / 64.0f : 0.0f;
    // The limits are compared as floats and the cast comes last, since converting a float that
    // does not fit an int is undefined. For example 130 gives 2.03 and cell 2, while 600 gives
    // 9.375 and is held at 7.
    return cell < 1.0f ? 0 : (cell >= 7.0f ? 7 : static_cast<int>(cell));
}

// Columns are letters and rows are digits counted from 1: (130, 450) falls in column 2 and row 7
// and gives "C8". `out` needs room for the two characters and the terminator.
void combat_grid_label(float x, float y, char out[3]) {
    int column = combat_grid_cell(x);
    int row = combat_grid_cell(y);
    out[0] = static_cast<char>('A' + column);
    out[1] = static_cast<char>('1' + row);
    out[2] = '\0';
}

static void win_notice(uint8_t team) {
    char text[64];
    snprintf(text, sizeof text, "%s Team Wins!", gamestate_team_name(team));
    big_notice_set(text, COLOR_RED, 5.0f);
}

void read_PacketTerritoryCaptured(const uint8_t* payload, size_t length) {
    PacketTerritoryCaptured m;
    // The mode is tested before game_state.data.tc is touched, because that part of the state has
    // meaning only in territory control.
    if (!packet_decode({payload, length}, &m) || game_state.mode != GAME_MODE_TC) {
        return;
    }
    if (m.territory >= gamestate_territory_count()) {
        log_warn("PacketTerritoryCaptured: territory %u of %d", m.territory, gamestate_territory_count());
        return;
    }
    PacketTcTerritory& t = game_state.data.tc.territories[m.territory];
    t.team = m.team;
    play(m.winning ? "wav/horn.wav" : "wav/pickup.wav");
    // A territory can pass to neither team. The new owner and the sound above still apply, but
    // there is no team to name in a chat line or a win notice.
    if (!on_a_team(m.team)) {
        return;
    }
    char label[3];
    combat_grid_label(t.x, t.y, label);
    char text[64];
    snprintf(text, sizeof text, "%s have captured %s", gamestate_team_name(m.team), label);
    chat_add(0, COLOR_RED, text);
    if (m.winning) {
        win_notice(m.team);
    }
}

void read_PacketCaptureProgress(const uint8_t* payload, size_t length) {
    PacketCaptureProgress m;
    if (!packet_decode({payload, length}, &m) || game_state.mode != GAME_MODE_TC) {
        return;
    }
    if (m.territory >= gamestate_territory_count()) {
        log_warn("PacketCaptureProgress: territory %u of %d", m.territory, gamestate_territory_count());
        return;
    }
    // Not-a-number has to be replaced before the clamp: it fails both comparisons and would pass
    // through unchanged. An infinite value also becomes 0 here, not 1.
    float value = std::isfinite(m.progress) ? m.progress : 0.0f;
    value = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
    // The record is replaced whole and stamped with the arrival time, so value, rate and time
    // belong to the same message.
    game_state.progress = {m.team, m.territory, value, static_cast<float>(m.rate), game_clock()};
}

// Scores for the player's own team and adds 10 to the player. The carried bits in `intels` are not
// changed here; read_PacketObjectPosition and read_PacketIntelDropped clear them.
void read_PacketIntelCaptured(const uint8_t* payload, size_t length) {
    PacketIntelCaptured m;
    if (!packet_decode({payload, length}, &m) || game_state.mode != GAME_MODE_CTF) {
        return;
    }
    Player& p = players[m.player_id];
    if (!on_a_team(p.team)) {
        log_warn("PacketIntelCaptured: player %u is on no team, ignored", m.player_id);
        return;
    }
    PacketCtfState& ctf = game_state.data.ctf;
    if (p.team == TEAM_1) {
        ctf.team_1_score++;
    } else {
        ctf.team_2_score++;
    }
    char text[96];
    // XOR with 1 turns one team id into the other, which relies on the two ids differing in their
    // lowest bit alone. The on_a_team test above keeps other values out.
    snprintf(text, sizeof text, "%s has captured the %s Intel", p.name, gamestate_team_name(p.team ^ 1));
    play(m.winning ? "wav/horn.wav" : "wav/pickup.wav");
    p.score += 10;
    chat_add(0, COLOR_RED, text);
    if (m.winning) {
        win_notice(p.team);
        // A winning capture ends the round, so both scores restart from 0, including the point
        // just added above.
        ctf.team_1_score = 0;
        ctf.team_2_score = 0;
    }
}

void read_PacketIntelTaken(const uint8_t* payload, size_t length) {
    PacketIntelTaken m;
    if (!packet_decode({payload, length}, &m) || game_state.mode != GAME_MODE_CTF) {
        return;
    }
    Player& p = players[m.player_id];
    if (!on_a_team(p.team)) {
        log_warn("PacketIntelTaken: player %u is on no team, ignored", m.player_id);
        return;
    }
    PacketCtfState& ctf = game_state.data.ctf;
    // A player carries the other team's intel.
    if (p.team == TEAM_1) {
        // The bit and the carrier are set together: the bit says that the intel is carried, and
        // the carrier field then says by whom.
        ctf.intels |= 2;
        ctf.team_2_intel.carrier = m.player_id;
    } else {
        ctf.intels |= 1;
        ctf.team_1_intel.carrier = m.player_id;
    }
    char text[96];
    snprintf(text, sizeof text, "%s has the %s Intel", p.name, gamestate_team_name(p.team ^ 1));
    chat_add(0, COLOR_RED, text);
    play("wav/pickup.wav");
}

void read_PacketIntelDropped(const uint8_t* payload, size_t length) {
    PacketIntelDropped m;
    if (!packet_decode({payload, length}, &m) || game_state.mode != GAME_MODE_CTF) {
        return;
    }
    Player& p = players[m.player_id];
    if (!on_a_team(p.team)) {
        log_warn("PacketIntelDropped: player %u is on no team, ignored", m.player_id);
        return;
    }
    // Checked before the carried bit is cleared; a bad position therefore leaves the intel with
    // its carrier instead of on the ground at a stale place.
    if (!object_position_sane(m.x, m.y, m.z)) {
        log_warn("PacketIntelDropped: position (%g, %g, %g) outside the map, ignored", m.x, m.y, m.z);
        return;
    }
    PacketCtfState& ctf = game_state.data.ctf;
    if (p.team == TEAM_1) {
        ctf.intels &= ~2u;
        store_position(ctf.team_2_intel.position, m.x, m.y, m.z);
    } else {
        ctf.intels &= ~1u;
        store_position(ctf.team_1_intel.position, m.x, m.y, m.z);
    }
    char text[96];
    snprintf(text, sizeof text, "%s has dropped the %s Intel", p.name, gamestate_team_name(p.team ^ 1));
    chat_add(0, COLOR_RED, text);
}

// The message's arrival is all that counts, so the payload is ignored. The reserve is refilled
// from the table of the weapon now held, the rounds in the magazine (local_ammo) are left alone,
// and a reload in progress is cancelled.
void read_PacketRestock(const uint8_t*, size_t) {
    local_health = 100;
    local_blocks = BLOCKS_MAX;
    local_grenades = GRENADES_MAX;
    local_ammo_reserved = weapon_info(player_local().weapon).reserve;
    weapon_local.reloading = false;
    play("wav/switch.wav");
}

void read_PacketReload(const uint8_t* payload, size_t length) {
    PacketReload m;
    if (!packet_decode({payload, length}, &m)) {
        return;
    }
    Player& p = players[m.player_id];
    // For the local player the server's counts are final and no sound is played. For anyone else
    // the message's counts are not used: the table gets the weapon's full magazine and reserve.
    if (m.player_id == local_player_id) {
        local_ammo = m.ammo;
        local_ammo_reserved = m.reserve;
        return;
    }
    const WeaponInfo& w = weapon_info(p.weapon);
    // A weapon may have no reload sound, and then the ammunition below is still updated.
    if (w.reload_sound) {
        char file[48];
        snprintf(file, sizeof file, "wav/%s.wav", w.reload_sound);
        // The reload is heard where the player goes while reloading.
        if (game_hooks.play_sound_on_player) {
            game_hooks.play_sound_on_player(file, m.player_id, false);
        } else {
            play(file, &p.pos);
        }
    }
    p.ammo = w.magazine;
    p.ammo_reserved = w.reserve;
}

void read_PacketChangeWeapon(const uint8_t* payload, size_t length) {
    PacketChangeWeapon m;
    if (!packet_decode({payload, length}, &m)) {
        return;
    }
    if (m.player_id == local_player_id) {
        log_warn("Unexpected ChangeWeaponPacket");
        return;
    }
    // The stored weapon number is later handed to weapon_info, by the kill line and the reload
    // handler among others, so an unknown one must not reach the player table.
    if (m.weapon >= WEAPON_COUNT) {
        log_warn("PacketChangeWeapon: player %u to weapon %u, which does not exist; ignored", m.player_id,
                 m.weapon);
        return;
    }
    players[m.player_id].weapon = m.weapon;
}

void read_PacketPlayerStats(const uint8_t* payload, size_t length) {
    PacketPlayerStats m;
    // Here the whole structure has to be present, and statistics of any type but 0 are passed over
    // without a log line.
    if (length < sizeof m || !packet_decode({payload, length}, &m) || m.type != 0) {
        return;
    }
    Player& p = players[m.player_id];
    p.ammo = m.ammo;
    p.ammo_reserved = m.reserve;
    p.score = static_cast<int32_t>(m.score);
    // Health, blocks and grenades are held for the local player alone, capped at what the client
    // allows: a health of 130 is stored as 100. Ammunition and score go to the table for anyone.
    if (m.player_id == local_player_id) {
        local_health = m.health > 100 ? 100 : m.health;
        local_blocks = m.blocks > BLOCKS_MAX ? BLOCKS_MAX : m.blocks;
        local_grenades = m.grenades > GRENADES_MAX ? GRENADES_MAX : m.grenades;
        local_ammo = m.ammo;
        local_ammo_reserved = m.reserve;
    }
}

void combat_register_handlers() {
    network_set_handler(PACKET_HEALTH, read_PacketHealth);
    network_set_handler(PACKET_GRENADE, read_PacketGrenade);
    network_set_handler(PACKET_OBJECT_POSITION, read_PacketObjectPosition);
    network_set_handler(PACKET_KILL, read_PacketKill);
    network_set_handler(PACKET_TERRITORY_CAPTURED, read_PacketTerritoryCaptured);
    network_set_handler(PACKET_CAPTURE_PROGRESS, read_PacketCaptureProgress);
    network_set_handler(PACKET_INTEL_CAPTURED, read_PacketIntelCaptured);
    network_set_handler(PACKET_INTEL_TAKEN, read_PacketIntelTaken);
    network_set_handler(PACKET_INTEL_DROPPED, read_PacketIntelDropped);
    network_set_handler(PACKET_RESTOCK, read_PacketRestock);
    network_set_handler(PACKET_RELOAD, read_PacketReload);
    network_set_handler(PACKET_CHANGE_WEAPON, read_PacketChangeWeapon);
    network_set_handler(PACKET_PLAYER_STATS, read_PacketPlayerStats);
}

// A new map: a death on the old one counts nothing down.
static void combat_map_start() {
    // Empty braces bring back the struct's defaults: no seconds left, and 255 for nothing
    // announced.
    respawn_countdown = {};
}

const Module combat_module = {.name = "fight", .map_start = combat_map_start};
