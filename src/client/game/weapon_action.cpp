// The local player's item, frame by frame, and every player's spade (see
// weapon_action.h).
#include "game/weapon_action.h"

#include "core/config.h"
#include "core/input.h"
#include "core/keys.h"
#include "core/modules.h"
#include "game/cameractl.h"
#include "game/combat.h"
#include "game/effects.h"
#include "game/gamestate.h"
#include "game/hudstate.h"
#include "game/player.h"
#include "game/sync.h"
#include "game/weapon.h"
#include "map/map.h"
#include "net/network.h"
#include "render/camera.h"
#include "render/world.h"
#include "shared/physics.h"
#include "shared/protocol/packets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <glm/geometric.hpp>

namespace {

// Turns the local player's input and the clock into shots, throws, builds and reloads, with their
// sounds, particles and messages, and also plays out other players' spades and guns. Presses and
// releases come in through weapons_input, which mostly records start times and flags; the sub step
// then reads them in weapons_update. Ammo, blocks and grenades are globals, while reload, pin and
// block line state sits in weapon_local. Two times on the player record hold actions back: setting
// sprint_end to now stops the gun, and setting item_disabled to now stops the other tools, each
// for ITEM_DELAY.
void play(const char* name, const glm::vec3* at = nullptr) {
    // The empty record for unknown weapon codes has null sound names, and the hook may be unset;
    // both simply mean silence.
    if (name == nullptr || game_hooks.play_sound == nullptr) {
        return;
    }
    char file[64];
    snprintf(file, sizeof file, "wav/%s.wav", name);
    game_hooks.play_sound(file, at);
}

bool first_person() {
    return camera.mode == CAMERA_FIRST_PERSON;
}

// The local player can act: present (in the game, or offline on a local
// map, where nothing is sent), alive, on a team, looking through his own
// eyes, no menu open and the pointer held by the game. Watching a replay
// from the recorded player's eyes is not playing: the tools stay still.
bool local_can_act() {
    // The pointer hook may be unset too, in which case the pointer counts as held by the game.
    const Player& p = player_local();
    bool pointer_free = camera_pointer_released != nullptr && camera_pointer_released();
    return player_local_present() && !network_connection.replaying && p.connected && p.alive &&
           p.team != TEAM_SPECTATOR && first_person() && menu_mode == MENU_NONE && !pointer_free;
}

ItemCounters local_counters() {
    return {local_blocks, local_grenades, local_ammo, local_ammo_reserved};
}

void send_block_action(uint8_t action, int x, int y, int z) {
    BlockCoord wire = packet_block_to_wire({x, y, z});
    PacketBlockEdit edit{local_player_id, action, wire.x, wire.y, wire.z};
    network_send(PACKET_BLOCK_EDIT, &edit, sizeof edit);
}

// Blood at the victim's eye, raised by the part that was hit.
void blood_at(const Player& victim, uint8_t part) {
    float rise = part == PART_HEAD ? 1.0f : (part == PART_ARMS ? 0.25f : (part == PART_LEGS ? -1.0f : 0.0f));
    particle_blood(victim.eye + glm::vec3(0.0f, rise, 0.0f));
}

// Makes the same first-person test as ray_hit_from_player does for the origin; the two must agree,
// or a ray would start at the camera and follow the player record's direction.
glm::vec3 view_direction(int id) {
    if (id == local_player_id && first_person()) {
        return camera_direction();
    }
    return players[id].orientation;
}

// A copy in the form the rules in weapon.cpp work on. What they change in it is lost unless
// store_gun writes it back.
GunState local_gun() {
    return {local_ammo, local_ammo_reserved, weapon_local.reloading, weapon_local.reload_start,
            weapon_local.last_shot};
}

void store_gun(const GunState& g) {
    local_ammo = g.ammo;
    local_ammo_reserved = g.reserve;
    weapon_local.reloading = g.reloading;
    weapon_local.reload_start = g.reload_start;
    weapon_local.last_shot = g.last_shot;
}

// Pushes the held buttons' start times, so that an item just raised does
// not act on a press that began before it.
void push_button_starts(Player& p, float until) {
    if (p.input_buttons & BUTTON_PRIMARY) {
        p.primary_start = until;
    }
    if (p.input_buttons & BUTTON_SECONDARY) {
        p.secondary_start = until;
    }
}

// With item_disabled at now + 0.3 and a further ITEM_DELAY of 0.5 to wait, block, spade and
// grenade are ready 0.8 s after the change, the same moment the held buttons are made to start.
// The gun waits only on sprint_end, so it can fire after 0.5 s. Dropping the pin and the line here
// means that neither survives a change of item.
void raise_item(Player& p, uint8_t item, float now) {
    p.held_item = item;
    p.item_disabled = now + SWITCH_DELAY;
    p.sprint_end = now;
    p.item_showup = now;
    p.item_showup_pending = 1;
    push_button_starts(p, now + 0.8f);
    weapon_local.pin_pulled = false;
    weapon_local.line_active = false;
}

// Without with_velocity the grenade stays where the player stands, as when it goes off in the
// hand. The packet is also handed to the reader on this client, so its position and velocity must
// be in wire form before either use.
void throw_grenade(Player& p, float fuse, bool with_velocity, float now) {
    local_grenades = std::max(0, local_grenades - 1);
    glm::vec3 pos = packet_position_to_wire(p.pos);
    glm::vec3 vel(0.0f);
    if (with_velocity) {
        vel = packet_direction_to_wire(p.orientation + p.velocity);
    }
    PacketGrenade g{local_player_id, fuse, pos.x, pos.y, pos.z, vel.x, vel.y, vel.z};
    network_send(PACKET_GRENADE, &g, sizeof g);
    read_PacketGrenade(reinterpret_cast<const uint8_t*>(&g), sizeof g);
    p.item_disabled = now;
}

void spade_update(int id, float now) {
    Player& p = players[id];
    bool local = id == local_player_id;
    // A strike keeps its start time on release, so tapping the button cannot strike faster than
    // holding it. A dig has its start set to 0 instead, so the next press need not wait out the
    // rest of an abandoned dig.
    if (!(p.input_buttons & (BUTTON_PRIMARY | BUTTON_SECONDARY))) {
        p.action_anim_active = 0;
        if (p.action_anim_kind == 1) {
            p.action_anim_kind = 0;
        } else if (p.action_anim_kind == 2) {
            p.action_anim_start = 0.0f;
        }
        return;
    }
    if (!p.alive || p.held_item != TOOL_SPADE || now - p.item_disabled < ITEM_DELAY) {
        return;
    }
    if (local && !local_can_act()) {
        return;
    }
    if ((p.input_buttons & BUTTON_PRIMARY) && now - p.action_anim_start > SPADE_STRIKE_SECONDS) {
        RayHit hit;
        ray_hit_from_player(&hit, id, SPADE_RANGE, now);
        if (hit.kind == RAY_HIT_BLOCK && hit.y == 0.0f) {
            hit.kind = RAY_HIT_NOTHING; // the bottom layer is not struck
        }
        if (hit.kind == RAY_HIT_BLOCK) {
            int x = int(hit.x), y = int(hit.y), z = int(hit.z);
            glm::vec3 centre(x + 0.5f, y + 0.5f, z + 0.5f);
            play("hitground", &centre);
            // Other players' strikes only make the sound here; the tally, the chips and the
            // message belong to the local player. At 50 a strike, a fresh block gives chips on the
            // first and goes on the second, which also returns one block to the stock, up to
            // BLOCKS_MAX.
            if (local) {
                if (block_damage_add(x, y, z, SPADE_BLOCK_DAMAGE, now) == BLOCK_HIT_DESTROY) {
                    send_block_action(BLOCK_ACTION_DESTROY, x, y, z);
                    local_blocks = std::min(local_blocks + 1, BLOCKS_MAX);
                } else {
                    particle_chips(map_get_colour(x, y, z), centre);
                }
            }
        } else if (hit.kind == RAY_HIT_PLAYER) {
            play("whack", local ? nullptr : &p.pos);
            blood_at(players[hit.player_id], hit.part);
            // Every player's strike is tested here; only the local one's marks.
            hit_marker_note(id, HIT_MELEE, now);
            if (local) {
                PacketHit m{hit.player_id, HIT_MELEE};
                network_send(PACKET_HIT, &m, sizeof m);
            }
        } else {
            play("woosh", local ? nullptr : &p.pos);
        }
        p.action_anim_kind = 1;
        p.action_anim_start = now;
        p.action_anim_active = 1;
    } else if ((p.input_buttons & BUTTON_SECONDARY) && now - p.action_anim_start > SPADE_DIG_SECONDS) {
        // The first pass after a press finds no swing active and only starts one; the ray is cast
        // when SPADE_DIG_SECONDS have run and this branch comes round again. Letting go clears the
        // flag, so a dig cut short removes nothing.
        if (p.action_anim_active) {
            RayHit hit;
            ray_hit_from_player(&hit, id, SPADE_RANGE, now);
            if (hit.kind == RAY_HIT_BLOCK && hit.y > 1.0f) {
                glm::vec3 centre(hit.x + 0.5f, hit.y + 0.5f, hit.z + 0.5f);
                play("hitground", &centre);
                if (local) {
                    // A dig goes out as a block action of its own and neither adds to the damage
                    // tally nor gives a block back.
                    send_block_action(BLOCK_ACTION_SPADE, int(hit.x), int(hit.y), int(hit.z));
                }
            } else {
                play("woosh", local ? nullptr : &p.pos);
            }
        }
        p.action_anim_kind = 2;
        p.action_anim_start = now;
        p.action_anim_active = 1;
    }
}

// Other players' guns: the server says when their trigger is held; their
// shots are seen (tracer, casing) and heard at their rate. What one round
// holds of them: every map start starts it afresh.
struct WeaponsRound {
    float remote_last_shot[PLAYERS_MAX] = {};
};
static WeaponsRound weapons_round;

// Only shows and sounds the shots: no ray is cast and no damage is counted for other players'
// guns.
void remote_guns_update(float now) {
    for (int id = 0; id < PLAYERS_MAX; id++) {
        Player& p = players[id];
        // The weapon test matters for more than the table read: the empty record has a fire delay
        // of 0, so an unknown code would shoot on every step.
        if (id == local_player_id || !p.connected || !p.alive || p.held_item != TOOL_GUN ||
            !(p.input_buttons & BUTTON_PRIMARY) || p.weapon >= WEAPON_COUNT) {
            continue;
        }
        const WeaponInfo& w = weapon_info(p.weapon);
        if (now - weapons_round.remote_last_shot[id] < w.fire_delay || now - p.primary_start < 0.0f) {
            continue;
        }
        // The time is set to now rather than moved on by the delay, so after a slow frame one shot
        // is shown and the missed ones are not made up.
        weapons_round.remote_last_shot[id] = now;
        glm::vec3 view = player_view_point(p);
        glm::vec3 d = glm::length(p.orientation) > 0.0f ? glm::normalize(p.orientation) : glm::vec3(1, 0, 0);
        tracer_add(p.weapon, view, d * 8.0f + p.velocity, id, now);
        play(w.shoot_sound, &p.pos);
    }
}

// Holding the button builds a block every ITEM_DELAY, since each build sets item_disabled again.
// The stock goes down as the message is sent, without waiting for an answer.
void block_tool_update(Player& p, float now) {
    if (!(p.input_buttons & BUTTON_PRIMARY) || now - p.item_disabled < ITEM_DELAY || local_blocks <= 0) {
        return;
    }
    int cell[3];
    if (!block_target(cell, now)) {
        return;
    }
    p.item_disabled = now;
    local_blocks--;
    send_block_action(BLOCK_ACTION_BUILD, cell[0], cell[1], cell[2]);
}

// The reload advances before the test for whether the player can act, and whatever item he holds,
// so it runs on behind an open menu or after a change of tool. What follows that test, from the
// automatic change to firing and building, stops while he cannot act.
void local_update(float now) {
    Player& p = player_local();
    if (p.item_showup_pending && now - p.item_showup >= 0.5f) {
        p.item_showup_pending = 0;
    }
    GunState gun = local_gun();
    ReloadEvent reload = weapon_reload_step(p.weapon, &gun, now);
    store_gun(gun);
    if (reload == RELOAD_SHELL) {
        play("shotgunreload", &p.pos);
    } else if (reload == RELOAD_LAST) {
        play("cock", &p.pos);
    }
    // This is what keeps a reloading gun from firing, since weapon_can_fire does not check for it:
    // sprint_end follows the clock, and the gun is free again ITEM_DELAY after the last pass
    // through here. With another item in hand the reload holds nothing back.
    if (weapon_local.reloading && p.held_item == TOOL_GUN) {
        p.sprint_end = now;
        p.item_showup = now;
        p.item_showup_pending = 1;
    }
    if (!local_can_act()) {
        return;
    }
    // Items that ran out give way to the next.
    uint8_t next = tool_auto_target(p.held_item, local_counters());
    // Unlike tool_switch, this change leaves previous_tool as it was.
    if (next != p.held_item) {
        play("switch");
        raise_item(p, next, now);
    }
    bool primary = p.input_buttons & BUTTON_PRIMARY;
    if (primary && now - p.sprint_end >= ITEM_DELAY && p.held_item == TOOL_GUN) {
        gun = local_gun();
        if (weapon_can_fire(p.weapon, gun, now, p.sprint_end)) {
            // weapon_shoot neither spends a round nor notes the time, so both have to follow here;
            // without last_shot the gun would fire on every step until the magazine was empty.
            weapon_shoot(now);
            local_ammo = std::max(0, local_ammo - 1);
            weapon_local.last_shot = now;
        }
    }
    if (p.held_item == TOOL_BLOCK) {
        block_tool_update(p, now);
    }
    // Held too long, the grenade goes off in the hand.
    if (p.held_item == TOOL_GRENADE && primary && weapon_local.pin_pulled &&
        now - p.primary_start > GRENADE_COOK_SECONDS) {
        weapon_local.pin_pulled = false;
        throw_grenade(p, 0.0f, false, now);
        p.primary_start = now;
    }
    // Runs on each step of the first 0.3 s after a sprint or a raise. For an item raised at 10.0
    // the last pass comes just before 10.3, leaving item_disabled near 10.3 and the held buttons'
    // starts near 10.8, in line with what raise_item set.
    if (now - p.sprint_end < SWITCH_DELAY) {
        p.item_disabled = now;
        push_button_starts(p, now + ITEM_DELAY);
    }
}

void left_press(Player& p, float now) {
    p.primary_start = now;
    if (p.held_item == TOOL_GUN && p.weapon == WEAPON_SHOTGUN && weapon_local.reloading) {
        // Zeroing item_disabled and sprint_end makes both delays count as long past, so with the
        // button still down the next local_update can fire a shell already loaded. Left alone,
        // sprint_end would block the shot for another half second.
        weapon_local.reloading = false; // the shotgun can fire between shells
        p.item_disabled = 0.0f;
        p.item_showup_pending = 0;
        p.sprint_end = 0.0f;
        return;
    }
    if (now - p.item_disabled < ITEM_DELAY) {
        return;
    }
    if (p.held_item == TOOL_GUN && local_ammo <= 0) {
        play("empty");
        big_notice_set("RELOAD", COLOR_RED, 0.4f);
    } else if (p.held_item == TOOL_GRENADE && local_grenades > 0) {
        play("pin");
        weapon_local.pin_pulled = true;
    }
}

void left_release(Player& p, float now) {
    // Only a pin pulled by an accepted press throws: a grenade that went off
    // in the hand, or a press while none was left, throws nothing.
    if (p.held_item != TOOL_GRENADE || !weapon_local.pin_pulled || local_grenades <= 0) {
        weapon_local.pin_pulled = false;
        return;
    }
    weapon_local.pin_pulled = false;
    // Time spent holding the grenade comes off the fuse: pressed at 10.0 and released at 11.2, it
    // flies with 1.8 s left. With nothing left it goes off at once, without velocity.
    float fuse = GRENADE_COOK_SECONDS - (now - p.primary_start);
    throw_grenade(p, fuse > 0.0f ? fuse : 0.0f, fuse > 0.0f, now);
}

void right_press(Player& p, float now) {
    p.secondary_start = now;
    // Without hold_down_sights each press flips the aim and the release does nothing, so the
    // button bit here means aiming, not a finger on the button. The flip is refused while the gun
    // is still coming up or the player sprints.
    if (p.held_item == TOOL_GUN && !settings.hold_down_sights) {
        if (!p.item_showup_pending && !(p.input_keys & INPUT_SPRINT)) {
            p.input_buttons ^= BUTTON_SECONDARY;
        }
    } else if (p.held_item == TOOL_BLOCK && now - p.item_disabled >= ITEM_DELAY) {
        int cell[3];
        if (block_target(cell, now) && cell[1] > 1) {
            for (int a = 0; a < 3; a++) {
                weapon_local.line_start[a] = cell[a];
            }
            weapon_local.line_active = true;
        }
    }
}

void right_release(Player& p, float now) {
    if (!weapon_local.line_active) {
        return;
    }
    // Cleared before the other tests, so that a line ends with the release even when nothing is
    // sent.
    weapon_local.line_active = false;
    if (p.held_item != TOOL_BLOCK) {
        return;
    }
    int cell[3];
    if (block_target(cell, now)) {
        BlockCoord s = packet_block_to_wire(
            {weapon_local.line_start[0], weapon_local.line_start[1], weapon_local.line_start[2]});
        BlockCoord e = packet_block_to_wire({cell[0], cell[1], cell[2]});
        // With no output array the call serves only to count the cells, taken between the same
        // wire coordinates that are sent. A line needing 12 blocks with 10 in stock is dropped
        // whole and costs nothing.
        int count = map_cube_line({s.x, s.y, s.z}, {e.x, e.y, e.z}, nullptr);
        if (count <= local_blocks) {
            PacketBlockLine line{local_player_id, s.x, s.y, s.z, e.x, e.y, e.z};
            network_send(PACKET_BLOCK_LINE, &line, sizeof line);
            local_blocks -= count;
        }
    }
    p.item_disabled = now;
}

void send_color(const Player& p) {
    // block_color holds red first, and the message is filled in the reverse order.
    PacketSetColor m{local_player_id, p.block_color[2], p.block_color[1], p.block_color[0]};
    network_send(PACKET_SET_COLOR, &m, sizeof m);
}

void set_block_color(Player& p, uint32_t color) {
    p.block_color[0] = color & 0xFF;
    p.block_color[1] = (color >> 8) & 0xFF;
    p.block_color[2] = (color >> 16) & 0xFF;
    send_color(p);
}

void sample_color(Player& p, float now) {
    p.item_showup = now;
    p.item_showup_pending = 1;
    RayHit hit;
    ray_hit(&hit, local_player_id, camera.pos, camera_direction(), SHOT_RANGE, now);
    uint32_t color;
    if (hit.kind == RAY_HIT_BLOCK) {
        int x = int(hit.x), y = int(hit.y), z = int(hit.z);
        // The tally is applied so that the sample is darkened with the block: a component of 200
        // on a block at damage 50 is taken as 125.
        color = color_darken_by_damage(map_get_colour(x, y, z), block_damage_of(x, y, z));
    } else if (hit.kind == RAY_HIT_PLAYER) {
        color = player_block_color(players[hit.player_id]);
    } else {
        // Clamped first, because converting a negative or too large float to an unsigned integer
        // is undefined.
        auto c = [](float v) { return static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
        color = c(fog_color[0]) | c(fog_color[1]) << 8 | c(fog_color[2]) << 16;
    }
    set_block_color(p, color);
}

void reload_action(Player& p, float now) {
    if (p.held_item != TOOL_GUN) {
        return;
    }
    GunState gun = local_gun();
    if (!weapon_reload_begin(p.weapon, &gun, now)) {
        return;
    }
    store_gun(gun);
    play(weapon_info(p.weapon).reload_sound, &p.pos);
    // These are the counts before the refill, as the rounds move later, in weapon_reload_step.
    // Clamping keeps a count such as 300 at 255, where a plain cast would wrap it to 44.
    PacketReload m{local_player_id, static_cast<uint8_t>(std::clamp(local_ammo, 0, 255)),
                   static_cast<uint8_t>(std::clamp(local_ammo_reserved, 0, 255))};
    network_send(PACKET_RELOAD, &m, sizeof m);
}

void key_press(int action, float now) {
    Player& p = player_local();
    switch (action) {
    case ACTION_TOOL_SPADE:
    case ACTION_TOOL_BLOCK:
    case ACTION_TOOL_GUN:
    case ACTION_TOOL_GRENADE:
        // Relies on the four tool actions being consecutive and in the order of the item codes:
        // spade, block, gun, grenade.
        tool_switch(static_cast<uint8_t>(action - ACTION_TOOL_SPADE), now);
        break;
    case ACTION_LAST_TOOL:
        tool_switch(static_cast<uint8_t>(previous_tool), now);
        break;
    case ACTION_RELOAD:
        reload_action(p, now);
        break;
    case ACTION_CUBE_COLOR_LEFT:
    case ACTION_CUBE_COLOR_RIGHT:
    case ACTION_CUBE_COLOR_UP:
    case ACTION_CUBE_COLOR_DOWN:
        if (p.held_item == TOOL_BLOCK) {
            int dx = action == ACTION_CUBE_COLOR_LEFT ? -1 : (action == ACTION_CUBE_COLOR_RIGHT ? 1 : 0);
            int dy = action == ACTION_CUBE_COLOR_UP ? -1 : (action == ACTION_CUBE_COLOR_DOWN ? 1 : 0);
            set_block_color(p, palette_move(player_block_color(p), dx, dy));
        }
        break;
    case ACTION_CUBE_COLOR_SAMPLE:
        if (p.held_item == TOOL_BLOCK) {
            sample_color(p, now);
        }
        break;
    default:
        break;
    }
}

void weapons_fixed_step() {
    grenades_update(1.0f / 60.0f, game_clock());
}

void weapons_sub_step(float dt) {
    float now = game_clock();
    weapons_update(now);
    effects_update(dt, now);
}

} // namespace

void ray_hit_from_player(RayHit* result, int id, float range, float now) {
    const Player& p = players[id];
    glm::vec3 origin = id == local_player_id && first_person() ? camera.pos : player_view_point(p);
    ray_hit(result, id, origin, view_direction(id), range, now);
}

// The target is the cell the ray was in before it met the block, so a build lands against the face
// looked at. The ray goes out to SHOT_RANGE, and block_target_allowed then applies the short
// reach. The cell may be written even when the result is false, so callers must use it only on
// true.
bool block_target(int out[3], float now) {
    RayHit hit;
    ray_hit(&hit, local_player_id, camera.pos, camera_direction(), SHOT_RANGE, now);
    if (hit.kind != RAY_HIT_BLOCK) {
        return false;
    }
    for (int a = 0; a < 3; a++) {
        out[a] = hit.previous[a];
    }
    return block_target_allowed(out[0], out[1], out[2], camera.pos);
}

// Fires without asking whether the gun may; local_update checks that first. Each pellet has its
// own spread, ray, orientation message and tracer, so a shotgun blast sends eight orientations,
// each ahead of the block or hit message it leads to.
void weapon_shoot(float now) {
    Player& p = player_local();
    const WeaponInfo& w = weapon_info(p.weapon);
    glm::vec3 view = camera.pos;
    bool aiming = p.input_buttons & BUTTON_SECONDARY;
    bool crouching = p.input_keys & INPUT_CROUCH;
    for (int pellet = 0; pellet < w.pellets; pellet++) {
        glm::vec3 d =
            weapon_spread_dir(p.orientation, p.weapon, aiming, crouching, &weapon_local.spread_seed);
        RayHit hit;
        ray_hit(&hit, local_player_id, view, d, SHOT_RANGE, now);
        // The periodic sends' own record: a change reported here is not
        // reported again by them.
        if (p.input_buttons != sync_last_sent.input_buttons) {
            PacketWeaponButtons b{local_player_id, static_cast<uint8_t>(p.input_buttons & 3)};
            network_send(PACKET_WEAPON_BUTTONS, &b, sizeof b);
            sync_last_sent.input_buttons = p.input_buttons;
        }
        glm::vec3 wire = packet_direction_to_wire(d);
        PacketOrientation o{wire.x, wire.y, wire.z};
        network_send(PACKET_ORIENTATION, &o, sizeof o);
        if (hit.kind == RAY_HIT_BLOCK) {
            int x = int(hit.x), y = int(hit.y), z = int(hit.z);
            // Pellets add up within one shot: at 20 each, the fifth shotgun pellet on a fresh
            // block brings the tally to 100 and sends the destroy message, and the other three in
            // the same cell only throw chips because of the resend delay.
            if (block_damage_add(x, y, z, w.block_damage, now) == BLOCK_HIT_DESTROY) {
                send_block_action(BLOCK_ACTION_DESTROY, x, y, z);
            } else {
                particle_chips(map_get_colour(x, y, z), glm::vec3(x + 0.5f, y + 0.5f, z + 0.5f));
            }
        } else if (hit.kind == RAY_HIT_PLAYER) {
            const Player& victim = players[hit.player_id];
            play(hit.part == PART_HEAD ? "whack" : "hitplayer", &victim.pos);
            blood_at(victim, hit.part);
            PacketHit m{hit.player_id, hit.part};
            network_send(PACKET_HIT, &m, sizeof m);
            hit_marker_note(local_player_id, hit.part, now);
        }
        tracer_add(p.weapon, view, d * 8.0f + p.velocity, local_player_id, now);
    }
    bool moving = p.input_keys & (INPUT_FORWARD | INPUT_BACKWARD | INPUT_LEFT | INPUT_RIGHT);
    // One kick for the whole shot, applied after the loop so that it moves the view for the next
    // shot and not the pellets of this one.
    Recoil kick = weapon_recoil(p.weapon, static_cast<uint32_t>(now * 1000.0f), p.orientation.y,
                                moving && !aiming, p.airborne, crouching);
    weapon_apply_recoil(kick, &camera.yaw, &camera.pitch);
    play(w.shoot_sound);
    // The breech is where the first-person model put it; when that was not
    // drawn it is taken beside the eye, and the casing flies out to the right
    // (a casing born at rest in the eye would hang there, filling the view).
    glm::vec3 breech = p.gun_pos, eject = p.casing_dir;
    // A casing direction of almost zero means that none has been set, and a breech more than 3
    // blocks from the eye cannot belong to the gun now in hand.
    if (glm::length(eject) < 1e-3f || glm::length(breech - view) > 3.0f) {
        glm::vec3 forward =
            glm::length(p.orientation) > 0.0f ? glm::normalize(p.orientation) : glm::vec3(1, 0, 0);
        glm::vec3 right = glm::cross(forward, glm::vec3(0, 1, 0));
        // Looking straight up or down leaves the cross product near zero, and normalising that
        // would give NaN; a fixed axis stands in.
        right = glm::length(right) > 1e-3f ? glm::normalize(right) : glm::vec3(0, 0, 1);
        breech = view + forward * 0.6f + right * 0.25f - glm::vec3(0, 0.25f, 0);
        eject = glm::normalize(right + glm::vec3(0, 0.5f, 0));
    }
    particle_casing(p.weapon, breech, eject * 3.5f, p.orientation, now);
}

void tool_switch(uint8_t item, float now, bool from_scroll) {
    Player& p = player_local();
    if (item > TOOL_GRENADE || item == p.held_item) {
        return;
    }
    play("switch");
    // Scrolling on while an item is still coming up keeps the first previous_tool: from the gun
    // past the grenade to the spade in one go, the last-tool key returns to the gun, not the
    // grenade.
    if (!from_scroll || !p.item_showup_pending) {
        previous_tool = p.held_item;
    }
    raise_item(p, item, now);
}

void tool_cycle(int direction, float now) {
    tool_switch(tool_cycle_target(player_local().held_item, direction, local_counters()), now, true);
}

float weapon_remote_last_shot(int id) {
    return id >= 0 && id < PLAYERS_MAX ? weapons_round.remote_last_shot[id] : 0.0f;
}

// The local player goes first, so an item raised in this step already carries its delay when
// spade_update looks at it.
void weapons_update(float now) {
    if (player_local_present() && player_local().connected) {
        local_update(now);
    }
    for (int id = 0; id < PLAYERS_MAX; id++) {
        const Player& p = players[id];
        if (p.connected && p.team != TEAM_SPECTATOR) {
            spade_update(id, now);
        }
    }
    remote_guns_update(now);
}

// Returns false even for events it has acted on. Of the mouse buttons it acts on 0 and 2, while 1
// is only noted as held.
bool weapons_input(const InputEvent& event) {
    if (!local_can_act()) {
        if (event.kind == INPUT_MOUSE_BUTTON && event.button >= 0 && event.button < 3 &&
            event.press == INPUT_RELEASE) {
            player_mouse_held[event.button] = false; // a release is never lost
        }
        return false;
    }
    Player& p = player_local();
    float now = game_clock();
    switch (event.kind) {
    case INPUT_MOUSE_BUTTON:
        if (event.button < 0 || event.button > 2) {
            break;
        }
        player_mouse_held[event.button] = event.press != INPUT_RELEASE;
        if (event.button == 0) {
            if (event.press == INPUT_PRESS) {
                left_press(p, now);
            } else if (event.press == INPUT_RELEASE) {
                left_release(p, now);
            }
        } else if (event.button == 2) {
            if (event.press == INPUT_PRESS) {
                right_press(p, now);
            } else if (event.press == INPUT_RELEASE) {
                right_release(p, now);
            }
        }
        break;
    case INPUT_SCROLL:
        if (event.y != 0.0) {
            tool_cycle(event.y < 0.0 ? 1 : -1, now);
        }
        break;
    case INPUT_KEY:
        // Only the press itself counts, so a held key does not switch or reload again.
        if (event.press == INPUT_PRESS) {
            key_press(event.action, now);
        }
        break;
    default:
        break;
    }
    return false;
}

// A new map: the other players' guns start unfired.
static void weapons_map_start() {
    weapons_round = {};
}

// weapon_local is reset per connection and the other players' shot times per map, so a map change
// within one connection does not clear the local reload state here.
const Module weapons_module = {.name = "weapons",
                               .connection_start = weapon_local_reset,
                               .map_start = weapons_map_start,
                               .fixed_step = weapons_fixed_step,
                               .sub_step = weapons_sub_step,
                               .input = weapons_input};
