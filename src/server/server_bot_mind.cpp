// The bots' fighting mind (see server_bots.h).
#include "server_bots.h"

#include "server_broadcast.h"
#include "server_combat.h"
#include "server_game.h"
#include "server_link.h"
#include "server_modes.h"
#include "shared/log.h"
#include "shared/protocol/packets.h"
#include "shared/raywalk.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Picks an enemy for each active bot and turns, fires, throws or digs on its behalf.
// server_bots_think runs server_bot_think for every bot in the game; that asks the game mode for a
// goal, then either digs when the bot is stuck or goes through target, facing, reaction wait, shot
// and grenade in that order. Timers, the current target and the random state last between calls in
// the bot's ServerBotMind. Reloads, grenades and block edits are announced only after the matching
// server_combat call has accepted them.
struct GunPace {
    float delay;
    int pellets;
};
// Indexed by the player's weapon, 0 to 2; shoot uses the first entry for anything higher.
constexpr GunPace PACE[3] = {{0.5f, 1}, {0.1f, 1}, {1.0f, 8}};
// Half the width of a body as a shot sees it, and the head's.
constexpr float BODY_RADIUS = 0.45f;
constexpr float HEAD_RADIUS = 0.15f;

// A xorshift step scaled to 0 up to, but not including, 1. A state of zero would yield zero
// forever, so it is replaced by a fixed nonzero seed.
float unit(ServerBotMind* b) {
    uint32_t x = b->random ? b->random : 0x2545F491u;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b->random = x;
    return static_cast<float>(x % 100000) / 100000.0f;
}

bool alive_on_team(const ServerPlayer& p) {
    return p.stage == STAGE_IN_GAME && p.fight.alive && p.respawn_at == 0 &&
           (p.team == TEAM_1 || p.team == TEAM_2);
}

float distance(const float a[3], const float b[3]) {
    float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Whether a straight line between two points crosses no block.
bool clear_line(const Server* server, const float from[3], const float to[3]) {
    glm::vec3 a(from[0], from[1], from[2]), b(to[0], to[1], to[2]);
    glm::vec3 d = b - a;
    float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (length < 1e-3f) {
        return true;
    }
    // The walk stops half a block short of the end point, so what lies right at the target does
    // not hide it.
    RayWalkResult r = ray_walk(a, d / length, length - 0.5f, [server](int x, int y, int z) {
        // Beyond the sides and below the bottom counts as solid, while z under 0 is open sky,
        // since z grows downwards. The bounds are tested first so that the map is asked only about
        // blocks it has.
        if (x < 0 || y < 0 || x >= SERVER_MAP_X || y >= SERVER_MAP_Y || z >= SERVER_MAP_Z) {
            return true;
        }
        return z >= 0 && server_map_is_solid(&server->map, x, y, z);
    });
    return !r.hit;
}

// b->buttons remembers what was last announced, so holding the trigger over many calls sends one
// packet, not one per call.
void set_buttons(Server* server, int id, ServerBotMind* b, uint8_t buttons) {
    ServerPlayer& p = server->players[id];
    p.buttons = buttons;
    if (b->buttons != buttons) {
        b->buttons = buttons;
        PacketWeaponButtons m{static_cast<uint8_t>(id), buttons};
        server_broadcast(server, id, PACKET_WEAPON_BUTTONS, &m, sizeof m);
    }
}

void set_tool(Server* server, int id, uint8_t tool) {
    ServerPlayer& p = server->players[id];
    if (p.tool != tool) {
        p.tool = tool;
        PacketSetTool m{static_cast<uint8_t>(id), tool};
        server_broadcast(server, id, PACKET_SET_TOOL, &m, sizeof m);
    }
}

// Turns the bot (its slot and its walking body) to look along d (wire frame).
void face(Server* server, int id, const float d[3]) {
    ServerPlayer& p = server->players[id];
    float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Two players at the same spot give no direction; the old view is kept rather than dividing by
    // almost zero.
    if (length < 1e-4f) {
        return;
    }
    for (int i = 0; i < 3; i++) {
        p.orientation[i] = d[i] / length;
    }
    PlayerBody& body = server->bots[id].body;
    float flat = std::sqrt(d[0] * d[0] + d[1] * d[1]);
    // The body's level plane is x and z, so the wire's y goes into its z. Looking straight up or
    // down has no level part and leaves the heading alone.
    if (flat > 1e-4f) {
        // The body walks level; only the view tilts.
        body.orientation = glm::vec3(d[0] / flat, 0.0f, d[1] / flat);
    }
}

// Returns the nearest living enemy within SERVER_BOT_SIGHT that is in clear view, or -1. The cheap
// distance test comes first, so a line is walked only for candidates nearer than the best so far.
int find_target(const Server* server, int id) {
    const ServerPlayer& p = server->players[id];
    int best = -1;
    float best_distance = SERVER_BOT_SIGHT;
    for (int i = 0; i < SERVER_PLAYER_SLOTS; i++) {
        const ServerPlayer& o = server->players[i];
        if (i == id || !alive_on_team(o) || o.team == p.team) {
            continue;
        }
        float d = distance(p.position, o.position);
        if (d < best_distance && clear_line(server, p.position, o.position)) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

void shoot(Server* server, int id, ServerBotMind* b, int target, double now) {
    ServerPlayer& p = server->players[id];
    ServerFighter& f = p.fight;
    const GunPace& pace = PACE[p.weapon <= 2 ? p.weapon : 0];
    if (f.reload_done > 0) {
        return;
    }
    if (f.ammo <= 0) {
        // The magazine is empty: ask for a reload and fire nothing this time. While reload_done is
        // set, the check above keeps later calls from asking again.
        if (server_combat_reload(server, id, f.ammo, f.reserve)) {
            // The packet has one byte for the reserve, so larger amounts are sent as 255.
            PacketReload m{static_cast<uint8_t>(id), 0, static_cast<uint8_t>(std::min(f.reserve, 255))};
            server_broadcast(server, id, PACKET_RELOAD, &m, sizeof m);
        }
        return;
    }
    if (now < b->next_shot) {
        return;
    }
    b->next_shot = now + pace.delay;
    float d = distance(p.position, server->players[target].position);
    float spread = server_bot_spread(server->options.bot_skill);
    bool hit_any = false;
    for (int pellet = 0; pellet < pace.pellets; pellet++) {
        // The aim error of this pellet and where it passes the target.
        float miss = unit(b) * spread * d;
        float extra = pace.pellets > 1 ? unit(b) * 0.024f * d : 0.0f;
        miss += extra;
        if (miss > BODY_RADIUS) {
            continue;
        }
        // Only a shot within HEAD_RADIUS can strike the head, and then half the time. The others
        // are shared out by the roll: up to 0.6 torso, up to 0.8 arms, above that legs.
        uint8_t part = miss < HEAD_RADIUS && unit(b) < 0.5f ? HIT_HEAD : HIT_TORSO;
        float roll = unit(b);
        if (part == HIT_TORSO && roll > 0.6f) {
            part = roll > 0.8f ? HIT_LEGS : HIT_ARMS;
        }
        hit_any |= server_combat_hit(server, id, static_cast<uint8_t>(target), part);
        // The remaining pellets of a blast must not go on hitting a target that an earlier one
        // killed.
        if (!alive_on_team(server->players[target])) {
            break;
        }
    }
    if (!hit_any && now - f.last_shot >= pace.delay * SERVER_FIRE_DELAY_SHARE) {
        // A miss costs a round too.
        f.ammo--;
        f.last_shot = now;
    }
}

void maybe_throw(Server* server, int id, ServerBotMind* b, int target, double now) {
    ServerPlayer& p = server->players[id];
    const ServerPlayer& t = server->players[target];
    float d = distance(p.position, t.position);
    if (now < b->next_grenade || p.fight.grenades <= 0 || d < 8.0f || d > 30.0f) {
        return;
    }
    // Set before the throw is tried, so a refused grenade also waits the 12 to 22 seconds.
    b->next_grenade = now + 12.0 + unit(b) * 10.0;
    // A lob: the horizontal speed covers the distance in the fuse's time.
    float fuse = 2.0f;
    float dx = t.position[0] - p.position[0], dy = t.position[1] - p.position[1];
    float flat = std::sqrt(dx * dx + dy * dy);
    // At a level distance of 25.6 this gives 25.6 / (2 * 0.8 * 32) = 0.5 a step, which the next
    // line splits over x and y. The fixed -0.6 throws upwards, as z grows downwards.
    float per_step = flat / (fuse * 0.8f * 32.0f);
    const float vel[3] = {dx / flat * per_step, dy / flat * per_step, -0.6f};
    if (server_combat_grenade(server, id, fuse, p.position, vel)) {
        PacketGrenade m{static_cast<uint8_t>(id),
                        fuse,
                        p.position[0],
                        p.position[1],
                        p.position[2],
                        vel[0],
                        vel[1],
                        vel[2]};
        server_broadcast(server, id, PACKET_GRENADE, &m, sizeof m);
    }
}

// A bot that cannot get on digs the wall in front of it, at its feet and
// at its eyes, with the spade.
void dig_through(Server* server, int id, ServerBotMind* b, double now) {
    ServerPlayer& p = server->players[id];
    if (now < b->next_dig) {
        return;
    }
    b->next_dig = now + 0.5;
    set_tool(server, id, TOOL_SPADE);
    float fx = p.orientation[0], fy = p.orientation[1];
    float flat = std::sqrt(fx * fx + fy * fy);
    if (flat < 1e-4f) {
        return;
    }
    int x = static_cast<int>(std::floor(p.position[0] + fx / flat * 1.2f));
    int y = static_cast<int>(std::floor(p.position[1] + fy / flat * 1.2f));
    // Goes from the eyes down and takes the first solid block: at height 40.3 it tries 40, 41 and
    // 42. A taller obstacle thus falls over several calls, half a second apart. The lowest layer
    // of the map is never dug.
    for (int dz = 0; dz <= 2; dz++) {
        int z = static_cast<int>(std::floor(p.position[2])) + dz;
        if (z >= SERVER_MAP_Z - 1 || !server_map_is_solid(&server->map, x, y, z)) {
            continue;
        }
        if (server_combat_block_edit(server, id, BLOCK_ACTION_DESTROY, x, y, z)) {
            PacketBlockEdit edit{static_cast<uint8_t>(id), BLOCK_ACTION_DESTROY, x, y, z};
            server_apply_block_edit(server, edit, "a bot");
        }
        return; // one block a strike pair
    }
}

// Where the bot wants to go for the game mode's sake.
void choose_goal(Server* server, int id) {
    server_mode(server).bot_goal(server, id, server->bots[id].goal);
}

} // namespace

// Seconds between seeing an enemy and the first shot: 1.0 at skill 0, 0.575 at 50 and 0.15 at 100.
// Values outside 0 to 100 are clamped.
float server_bot_reaction(int skill) {
    skill = std::clamp(skill, 0, 100);
    return 0.15f + (100 - skill) / 100.0f * 0.85f;
}

// The widest aim error per block of distance, from 0.064 at skill 0 down to 0.004 at 100. shoot
// multiplies it by the distance.
float server_bot_spread(int skill) {
    skill = std::clamp(skill, 0, 100);
    return 0.004f + (100 - skill) / 100.0f * 0.06f;
}

void server_bot_think(Server* server, int id, double now) {
    ServerPlayer& p = server->players[id];
    ServerBotMind& b = server->bots[id].mind;
    if (!alive_on_team(p) || server->options.bots_passive) {
        b.target = -1;
        b.buttons = 0;
        return;
    }
    choose_goal(server, id);
    // Digging takes the place of fighting for this call, so a stuck bot neither looks for a target
    // nor fires.
    if (server->bots[id].stuck_time > 1.0f) {
        dig_through(server, id, &b, now);
        return;
    }
    int target = find_target(server, id);
    // Losing sight counts as a change to -1, so an enemy who steps behind a wall and returns gets
    // the full reaction time again.
    if (target != b.target) {
        b.target = target;
        b.seen_since = now;
    }
    if (target < 0) {
        set_buttons(server, id, &b, 0);
        set_tool(server, id, TOOL_GUN);
        return;
    }
    const ServerPlayer& t = server->players[target];
    const float d[3] = {t.position[0] - p.position[0], t.position[1] - p.position[1],
                        t.position[2] - p.position[2]};
    face(server, id, d);
    set_tool(server, id, TOOL_GUN);
    // The bot already faces its target with the gun in hand, but holds fire until its reaction
    // time is over.
    if (now - b.seen_since < server_bot_reaction(server->options.bot_skill)) {
        return;
    }
    set_buttons(server, id, &b, BUTTON_PRIMARY);
    shoot(server, id, &b, target, now);
    // The shot may just have killed the target, and a grenade would then be wasted on it.
    if (alive_on_team(server->players[target])) {
        maybe_throw(server, id, &b, target, now);
    }
}

void server_bots_think(Server* server, double now) {
    for (int id = 0; id < SERVER_PLAYER_SLOTS; id++) {
        // Dead bots are let through as well, since server_bot_think is what clears their target.
        if (server->bots[id].active && server->players[id].stage == STAGE_IN_GAME) {
            server_bot_think(server, id, now);
        }
    }
}
