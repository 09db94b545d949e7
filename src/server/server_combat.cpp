// The referee (see server_combat.h).
#include "server_combat.h"

#include "server_broadcast.h"
#include "server_link.h"
#include "server_modes.h"
#include "shared/grenade_physics.h"
#include "shared/log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Rifle, SMG, shotgun pellet; torso, head, arms, legs.
const int SERVER_DAMAGE[3][4] = {
    {49, 100, 33, 33},
    {29, 75, 18, 18},
    {27, 37, 16, 16},
};

namespace {

// One weapon's limits. `delay` is in seconds between shots, `reserve` is the full stock that a
// spawn or restock gives, and `block_damage` counts per pellet, against a block's 100.
struct GunRules {
    float delay;
    int magazine;
    int reserve;
    int pellets;
    int block_damage;
};
// Indexed by the weapon number, in the same order as the rows of SERVER_DAMAGE; the two tables
// must be changed together.
constexpr GunRules GUNS[3] = {
    {0.5f, 10, 50, 1, 50},
    {0.1f, 30, 120, 1, 34},
    {1.0f, 6, 48, 8, 20},
};
constexpr double RELOAD_SECONDS = 2.5;
// The shotgun loads shell by shell, so this is the time for one shell, while RELOAD_SECONDS covers
// a whole magazine.
constexpr double SHELL_SECONDS = 0.5;
constexpr double SPADE_HIT_SECONDS = 0.2;
constexpr double SPADE_DIG_SECONDS = 1.0;
constexpr double BUILD_SECONDS = 0.5;
constexpr double RESTOCK_SECONDS = 1.0;
// Timers on the server's clock may differ from the client's by the jitter
// of the connection.
constexpr double PACE_SHARE = 0.9;

// A weapon number above 2 falls back to the first row instead of reading past the table.
const GunRules& gun(uint8_t weapon) {
    return GUNS[weapon <= 2 ? weapon : 0];
}

// The gate for acting and for being hurt alike. The team test keeps out a player who is in the
// game but on neither side.
bool playing(const ServerPlayer& p) {
    return p.stage == STAGE_IN_GAME && p.fight.alive && (p.team == TEAM_1 || p.team == TEAM_2);
}

float distance(const float a[3], const float b[3]) {
    float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Every refusal goes to the message log; the console and log file hear of
// each kind once per client, so that a flood of them is one line.
void refuse(Server* server, int id, const char* what, const char* why) {
    if (server_player_first_refusal(server, id, what, why)) {
        log_warn("player %d: %s refused (%s) (reported once for this client)", id, what, why);
    }
    server_message_log(server, "refused %s player=%d why=\"%s\"", what, id, why);
}

// The counts are clamped because the packet holds them in single bytes, where 256 would wrap to 0.
void send_stats(Server* server, int id) {
    const ServerPlayer& p = server->players[id];
    PacketPlayerStats stats{};
    stats.type = 0;
    stats.player_id = static_cast<uint8_t>(id);
    stats.health = static_cast<uint8_t>(std::clamp(p.fight.health, 0, 100));
    stats.blocks = static_cast<uint8_t>(std::clamp(p.fight.blocks, 0, 255));
    stats.grenades = static_cast<uint8_t>(std::clamp(p.fight.grenades, 0, 255));
    stats.ammo = static_cast<uint8_t>(std::clamp(p.fight.ammo, 0, 255));
    stats.reserve = static_cast<uint8_t>(std::clamp(p.fight.reserve, 0, 255));
    stats.score = p.kills;
    server_send(server, id, PACKET_PLAYER_STATS, &stats, sizeof stats);
}

} // namespace

// Starts a life with full health and stock. It reads the team and weapon from the slot, so both
// must be set before the call.
void server_fighter_spawn(Server* server, int id) {
    ServerPlayer* p = &server->players[id];
    ServerFighter& f = p->fight;
    // Clearing the whole record also drops a running reload and leftover pellets, which would
    // otherwise carry over from the last life.
    f = {};
    f.alive = p->team == TEAM_1 || p->team == TEAM_2;
    f.health = 100;
    f.blocks = 50;
    f.grenades = 3;
    f.ammo = gun(p->weapon).magazine;
    f.reserve = gun(p->weapon).reserve;
    // Times far in the past let the first shot, strike, dig or block of a life pass its pace check
    // at once.
    f.last_shot = f.last_melee = f.last_destroy = f.last_dig = f.last_build = -1e9;
    f.last_restock = server_now(server);
    f.last_hit_by = static_cast<uint8_t>(id);
    f.moved_at = server_now(server);
    f.move_budget = SERVER_MOVE_BURST;
}

// Movement is paid from a budget that refills at SERVER_MOVE_SPEED and is capped at
// SERVER_MOVE_BURST. The burst lets late packets arrive together, while the average speed stays
// bounded. On success the claimed position becomes the server's.
bool server_combat_move(Server* server, int id, const float claimed[3]) {
    ServerPlayer* p = &server->players[id];
    ServerFighter& f = p->fight;
    double now = server_now(server);
    float refill = SERVER_MOVE_SPEED * static_cast<float>(std::max(0.0, now - f.moved_at));
    f.move_budget = std::min(SERVER_MOVE_BURST, f.move_budget + refill);
    f.moved_at = now;
    float dx = claimed[0] - p->position[0], dy = claimed[1] - p->position[1];
    float across = std::sqrt(dx * dx + dy * dy);
    // Only climbing costs: going from z 40 to 38 counts 2, while falling from 38 to 60 counts 0.
    float up = std::max(0.0f, p->position[2] - claimed[2]); // wire z grows downwards
    float cost = std::max(across, up);
    if (cost > f.move_budget) {
        // A refused move spends nothing and leaves the position alone, so the refill just added
        // still counts for the next claim.
        refuse(server, id, "position", "farther than movement allows");
        // The client is put back where the server has it.
        PacketPosition back{p->position[0], p->position[1], p->position[2]};
        server_send(server, id, PACKET_POSITION, &back, sizeof back);
        return false;
    }
    f.move_budget -= cost;
    memcpy(p->position, claimed, sizeof p->position);
    return true;
}

// Ends a life without checking that the victim was alive; server_combat_damage makes that check
// before calling. The mode's drop runs before the kill is broadcast.
void server_combat_kill(Server* server, int victim, int killer, uint8_t kill_type) {
    ServerPlayer* v = &server->players[victim];
    // From here playing() is false for the victim, so further damage is ignored and cannot kill
    // him twice.
    v->fight.alive = false;
    v->fight.health = 0;
    server_mode(server).drop(server, victim);
    // A death by one's own hand, a killer outside the slots or a kill type above KILL_GRENADE
    // scores for nobody.
    if (killer != victim && killer >= 0 && killer < SERVER_PLAYER_SLOTS && kill_type <= KILL_GRENADE) {
        server->players[killer].kills++;
    }
    int respawn = server->options.respawn_seconds;
    PacketKill kill{static_cast<uint8_t>(victim), static_cast<uint8_t>(killer), kill_type,
                    static_cast<uint8_t>(respawn)};
    server_broadcast(server, -1, PACKET_KILL, &kill, sizeof kill);
    // A zero delay still waits one step so that the kill reaches everyone first.
    v->respawn_at = server_now(server) + std::max(respawn, 0) + 0.001;
    log_info("player %d (%s) killed by %d, kill type %u", victim, v->name, killer, kill_type);
    server_message_log(server, "kill victim=%d killer=%d type=%u", victim, killer, kill_type);
}

// Hits and explosions both end here. Victims who are dead or not in play, and amounts of zero or
// less, are ignored, so callers need not check again.
void server_combat_damage(Server* server, int victim, int attacker, int amount, uint8_t kill_type,
                          const float source[3]) {
    ServerPlayer* v = &server->players[victim];
    if (!playing(*v) || amount <= 0) {
        return;
    }
    v->fight.health -= amount;
    v->fight.last_hit_by = static_cast<uint8_t>(attacker);
    // Rifle hits to the torso take 49 each: 100, 51, 2, then the third kills. After a kill no
    // health message follows, since the broadcast already tells the victim.
    if (v->fight.health <= 0) {
        server_combat_kill(server, victim, attacker, kill_type);
        return;
    }
    PacketHealth health{static_cast<uint8_t>(v->fight.health),
                        attacker == victim ? uint8_t(0) : HEALTH_TYPE_WEAPON, source[0], source[1]};
    server_send(server, victim, PACKET_HEALTH, &health, sizeof health);
}

// Judges a client's claim that it hit someone, using the server's own positions, tools and timers.
// True means that the damage was applied; a hit on a teammate returns false without being logged
// as a refusal.
bool server_combat_hit(Server* server, int id, uint8_t victim, uint8_t hit_type) {
    ServerPlayer* p = &server->players[id];
    ServerPlayer* v = &server->players[victim];
    double now = server_now(server);
    if (!playing(*p)) {
        refuse(server, id, "hit", "the shooter is not alive in the game");
        return false;
    }
    if (victim == id || !playing(*v)) {
        refuse(server, id, "hit", "no living player to hit");
        return false;
    }
    if (v->team == p->team) {
        return false; // no friendly fire; not a cheat, just nothing to do
    }
    float reach = distance(p->position, v->position);
    if (hit_type == HIT_MELEE) {
        if (p->tool != TOOL_SPADE) {
            refuse(server, id, "spade hit", "the spade is not in hand");
            return false;
        }
        if (reach > SERVER_SPADE_REACH) {
            refuse(server, id, "spade hit", "out of reach");
            return false;
        }
        // With the pace share, strikes must lie at least 0.18 seconds apart. Only an accepted
        // strike restarts the timer, so refused ones do not push the next one back.
        if (now - p->fight.last_melee < SPADE_HIT_SECONDS * PACE_SHARE) {
            refuse(server, id, "spade hit", "faster than the spade swings");
            return false;
        }
        p->fight.last_melee = now;
        server_combat_damage(server, victim, id, SERVER_SPADE_DAMAGE, KILL_MELEE, p->position);
        return true;
    }
    // This also bounds the column used in SERVER_DAMAGE below, which has one for each of the four
    // body parts.
    if (hit_type > HIT_LEGS) {
        refuse(server, id, "hit", "no such body part");
        return false;
    }
    if (p->tool != TOOL_GUN) {
        refuse(server, id, "hit", "the gun is not in hand");
        return false;
    }
    if (reach > SERVER_GUN_REACH) {
        refuse(server, id, "hit", "out of reach");
        return false;
    }
    const GunRules& g = gun(p->weapon);
    ServerFighter& f = p->fight;
    if (f.reload_done > 0) {
        refuse(server, id, "hit", "reloading");
        return false;
    }
    // The first hit after the fire delay pays for the round and opens the blast. A shotgun then
    // has 7 pellets left, so seven more hits pass free within the delay and an eighth is refused.
    // Rifle and SMG have none left.
    if (now - f.last_shot >= g.delay * SERVER_FIRE_DELAY_SHARE) {
        if (f.ammo <= 0) {
            refuse(server, id, "hit", "the magazine is empty");
            return false;
        }
        f.ammo--;
        f.last_shot = now;
        // Set rather than added, so pellets that missed in an earlier blast cannot be saved up.
        f.pellets_left = g.pellets - 1;
    } else if (f.pellets_left > 0) {
        f.pellets_left--; // another pellet of the same blast
    } else {
        refuse(server, id, "hit", "faster than the fire delay");
        return false;
    }
    // The same fallback as in gun(), so damage and pace come from the same weapon's row.
    int weapon = p->weapon <= 2 ? p->weapon : 0;
    int amount = SERVER_DAMAGE[weapon][hit_type];
    server_combat_damage(server, victim, id, amount, hit_type == HIT_HEAD ? KILL_HEADSHOT : KILL_WEAPON,
                         p->position);
    return true;
}

// Checks a throw and puts it into a grenade slot, from where server_combat_step flies it until its
// time is up. Nothing is taken from the thrower until every check has passed.
bool server_combat_grenade(Server* server, int id, float fuse, const float pos[3], const float vel[3]) {
    ServerPlayer* p = &server->players[id];
    if (!playing(*p)) {
        refuse(server, id, "grenade", "the thrower is not alive in the game");
        return false;
    }
    if (p->fight.grenades <= 0) {
        refuse(server, id, "grenade", "no grenades left");
        return false;
    }
    for (int i = 0; i < 3; i++) {
        // The finite test is needed on its own: comparisons with NaN are false, so a NaN would
        // slip past both the speed limit and the distance check below.
        if (!std::isfinite(pos[i]) || !std::isfinite(vel[i]) || std::fabs(vel[i]) > 4.0f) {
            refuse(server, id, "grenade", "position or velocity out of bounds");
            return false;
        }
    }
    if (distance(pos, p->position) > SERVER_BUILD_REACH) {
        refuse(server, id, "grenade", "thrown from somewhere else");
        return false;
    }
    ServerGrenade* slot = nullptr;
    // Slots are reused: explode clears `live`, and the first slot without it takes the new
    // grenade.
    for (ServerGrenade& g : server->combat.grenades) {
        if (!g.live) {
            slot = &g;
            break;
        }
    }
    if (slot == nullptr) {
        refuse(server, id, "grenade", "too many grenades in flight");
        return false;
    }
    // Taken only once a slot is found, so a refused throw costs nothing. The team is stored with
    // the grenade and does not follow a later change by the thrower.
    p->fight.grenades--;
    // A cooked grenade has at most its three seconds.
    float clamped = std::min(grenade_fuse_clamp(fuse), 3.0f);
    *slot = {true,
             static_cast<uint8_t>(id),
             p->team,
             server_now(server) + clamped,
             {pos[0], pos[1], pos[2]},
             {vel[0], vel[1], vel[2]}};
    return true;
}

// Only starts the timer; server_combat_restock moves the rounds when it runs out. A request during
// a reload changes nothing, so repeating it cannot restart the wait.
bool server_combat_reload(Server* server, int id, int client_ammo, int client_reserve) {
    ServerPlayer* p = &server->players[id];
    ServerFighter& f = p->fight;
    if (!playing(*p) || f.reload_done > 0) {
        return false;
    }
    // The client saw its misses, the server only its hits: the lower counts
    // are the true ones, and a client can never raise them.
    f.ammo = std::min(f.ammo, std::max(client_ammo, 0));
    f.reserve = std::min(f.reserve, std::max(client_reserve, 0));
    const GunRules& g = gun(p->weapon);
    // With no reserve or a full magazine there is nothing to load, but the lowered counts above
    // are kept.
    if (f.reserve <= 0 || f.ammo >= g.magazine) {
        return false;
    }
    // With the pace share this is 2.25 seconds for a magazine and 0.45 for the first shell.
    f.reload_done =
        server_now(server) + (p->weapon == WEAPON_SHOTGUN ? SHELL_SECONDS : RELOAD_SECONDS) * PACE_SHARE;
    return true;
}

// Measures to the middle of the block, half a block in from its corner on each axis.
static bool block_in_reach(const ServerPlayer& p, int32_t x, int32_t y, int32_t z, float reach) {
    const float centre[3] = {x + 0.5f, y + 0.5f, z + 0.5f};
    return distance(p.position, centre) <= reach;
}

// Decides whether an edit may go on to the map. Approval already sets the timers and changes the
// block count here, so it should be asked once per edit.
bool server_combat_block_edit(Server* server, int id, uint8_t action, int32_t x, int32_t y, int32_t z) {
    ServerPlayer* p = &server->players[id];
    ServerFighter& f = p->fight;
    double now = server_now(server);
    // Edits the map refuses anyway are left to it: it says why.
    bool outside = x < 0 || x >= SERVER_MAP_X || y < 0 || y >= SERVER_MAP_Y || z < 0 || z >= SERVER_MAP_Z;
    // The bottom layer is passed on only for removals; building there still goes through the
    // checks below.
    if (outside || action > BLOCK_ACTION_GRENADE || (action != BLOCK_ACTION_BUILD && z >= SERVER_MAP_Z - 1)) {
        return true;
    }
    if (!playing(*p)) {
        refuse(server, id, "block edit", "not alive in the game");
        return false;
    }
    switch (action) {
    case BLOCK_ACTION_BUILD:
        if (p->tool != TOOL_BLOCK || f.blocks <= 0) {
            refuse(server, id, "build", f.blocks <= 0 ? "no blocks left" : "the block is not in hand");
            return false;
        }
        if (!block_in_reach(*p, x, y, z, SERVER_BUILD_REACH)) {
            refuse(server, id, "build", "out of reach");
            return false;
        }
        if (now - f.last_build < BUILD_SECONDS * PACE_SHARE) {
            refuse(server, id, "build", "faster than blocks are placed");
            return false;
        }
        f.last_build = now;
        f.blocks--;
        return true;
    case BLOCK_ACTION_DESTROY: {
        if (p->tool == TOOL_SPADE) {
            if (!block_in_reach(*p, x, y, z, SERVER_SPADE_REACH)) {
                refuse(server, id, "spade destroy", "out of reach");
                return false;
            }
            // Two strikes of 50 break a block.
            if (now - f.last_destroy < 2 * SPADE_HIT_SECONDS * PACE_SHARE) {
                refuse(server, id, "spade destroy", "faster than the spade strikes");
                return false;
            }
            f.last_destroy = now;
            // A block broken with the spade goes back into the player's stock, which stays at 50
            // when full. Breaking one with the gun earns nothing.
            f.blocks = std::min(f.blocks + 1, 50);
            return true;
        }
        if (p->tool != TOOL_GUN) {
            refuse(server, id, "destroy", "no tool that breaks blocks in hand");
            return false;
        }
        if (!block_in_reach(*p, x, y, z, SERVER_GUN_REACH)) {
            refuse(server, id, "destroy", "out of reach");
            return false;
        }
        // Shots of the gun's block damage until the block's 100 are gone; the
        // shotgun's pellets add up within one blast.
        const GunRules& g = gun(p->weapon);
        // Rounds up to the shots that make 100 damage: rifle 149 / 50 = 2, SMG 133 / 34 = 3,
        // shotgun 259 / 160 = 1.
        int shots = std::max(1, (100 + g.block_damage * g.pellets - 1) / (g.block_damage * g.pellets));
        // The first of several shots needs no wait, so one delay fewer is counted, but never less
        // than one. That gives 0.45 seconds for the rifle, 0.18 for the SMG and 0.9 for the
        // shotgun.
        double pace = g.delay * std::max(shots - 1, 1) * PACE_SHARE;
        if (now - f.last_destroy < pace) {
            refuse(server, id, "destroy", "faster than the gun breaks blocks");
            return false;
        }
        f.last_destroy = now;
        return true;
    }
    case BLOCK_ACTION_SPADE:
        if (p->tool != TOOL_SPADE || !block_in_reach(*p, x, y, z, SERVER_SPADE_REACH)) {
            refuse(server, id, "dig", p->tool != TOOL_SPADE ? "the spade is not in hand" : "out of reach");
            return false;
        }
        // Digging has its own timer, so it neither waits for nor holds up single blocks broken
        // with the same spade.
        if (now - f.last_dig < SPADE_DIG_SECONDS * PACE_SHARE) {
            refuse(server, id, "dig", "faster than the spade digs");
            return false;
        }
        f.last_dig = now;
        return true;
    // The explosion action lands here when it comes as a player's edit. The server's own
    // explosions change the map in explode() without passing through this function.
    default:
        refuse(server, id, "block edit", "only explosions blow cubes");
        return false;
    }
}

// Approves a whole line of blocks and takes its price at once. `cells` comes from the caller and
// must be the length of the line between the two ends.
bool server_combat_block_line(Server* server, int id, const int32_t start[3], const int32_t end[3],
                              int cells) {
    ServerPlayer* p = &server->players[id];
    ServerFighter& f = p->fight;
    for (int i = 0; i < 3; i++) {
        // The x size also serves for y, which holds only while the map is equally long both ways.
        int size = i == 2 ? SERVER_MAP_Z : SERVER_MAP_X;
        if (start[i] < 0 || start[i] >= size || end[i] < 0 || end[i] >= size) {
            return true; // the map refuses it and says why
        }
    }
    if (!playing(*p) || p->tool != TOOL_BLOCK) {
        refuse(server, id, "block line", "the block is not in hand");
        return false;
    }
    if (cells > f.blocks) {
        refuse(server, id, "block line", "more cells than blocks in hand");
        return false;
    }
    // Both ends must be near the player, with two blocks more allowance than for a single block.
    if (!block_in_reach(*p, start[0], start[1], start[2], SERVER_BUILD_REACH + 2) ||
        !block_in_reach(*p, end[0], end[1], end[2], SERVER_BUILD_REACH + 2)) {
        refuse(server, id, "block line", "out of reach");
        return false;
    }
    f.blocks -= cells;
    // Starts the wait for the next single block; the line itself is not held to that wait.
    f.last_build = server_now(server);
    return true;
}

// Hurts the players first and then opens the map. The slot is freed at the start, but its
// position, team and thrower stay readable until a new throw overwrites them.
static void explode(Server* server, ServerGrenade* g) {
    g->live = false;
    int x = static_cast<int>(std::floor(g->pos[0]));
    int y = static_cast<int>(std::floor(g->pos[1]));
    int z = static_cast<int>(std::floor(g->pos[2]));
    for (int i = 0; i < SERVER_PLAYER_SLOTS; i++) {
        ServerPlayer& v = server->players[i];
        // Teammates of the thrower are spared, by the team stored at the throw, but the thrower
        // himself can be hurt.
        if (!playing(v) || (v.team == g->team && i != g->thrower)) {
            continue;
        }
        float d = distance(v.position, g->pos);
        if (d >= SERVER_GRENADE_RADIUS) {
            continue;
        }
        // Damage falls with the square of the distance: 8 blocks gives 64, and from 6.4 inwards
        // the cap of 100 holds. The case below one block keeps a distance of zero out of the
        // division.
        int amount = d < 1.0f ? 100 : std::min(100, static_cast<int>(4096.0f / (d * d)));
        server_combat_damage(server, i, g->thrower, amount, KILL_GRENADE, g->pos);
    }
    if (x >= 0 && x < SERVER_MAP_X && y >= 0 && y < SERVER_MAP_Y && z >= 0 && z < SERVER_MAP_Z - 1) {
        PacketBlockEdit edit{g->thrower, BLOCK_ACTION_GRENADE, x, y, z};
        // Clients are told only when the map took the edit, so their maps change just when the
        // server's does.
        if (server_map_block_edit(&server->map, BLOCK_ACTION_GRENADE, x, y, z, 0) == SERVER_EDIT_OK) {
            server_broadcast(server, -1, PACKET_BLOCK_EDIT, &edit, sizeof edit);
        }
    }
    server_message_log(server, "explosion thrower=%u x=%d y=%d z=%d", g->thrower, x, y, z);
}

// Each call moves every live grenade by one SERVER_STEP, whatever `now` says, so it must run once
// per server step. `now` only decides when a grenade goes off.
void server_combat_step(Server* server, double now) {
    auto solid = [server](int x, int y, int z) {
        // The grenade clip test: x and y wrap, above the map is air, the
        // bottom layer counts as the layer above it, below is solid.
        x = ((x % SERVER_MAP_X) + SERVER_MAP_X) % SERVER_MAP_X;
        // The remainder keeps the sign in C++, so the size is added and the remainder taken again:
        // -1 becomes the last row.
        y = ((y % SERVER_MAP_Y) + SERVER_MAP_Y) % SERVER_MAP_Y;
        if (z < 0) {
            return false;
        }
        if (z >= SERVER_MAP_Z) {
            return true;
        }
        return server_map_is_solid(&server->map, x, y, std::min(z, SERVER_MAP_Z - 2));
    };
    for (ServerGrenade& g : server->combat.grenades) {
        if (!g.live) {
            continue;
        }
        // The time is tested before the flight, so a grenade explodes where the previous step left
        // it.
        if (now >= g.explode_at) {
            explode(server, &g);
            continue;
        }
        glm::vec3 pos(g.pos[0], g.pos[1], g.pos[2]), vel(g.vel[0], g.vel[1], g.vel[2]);
        bool loud = false;
        grenade_physics_step(&pos, &vel, SERVER_STEP, solid, &loud);
        for (int i = 0; i < 3; i++) {
            g.pos[i] = pos[i];
            g.vel[i] = vel[i];
        }
    }
}

// Finishes reloads that are due, then refills players standing at their base. Both work from
// stored times, so a late call delays them but loses nothing.
void server_combat_restock(Server* server, double now) {
    for (int i = 0; i < SERVER_PLAYER_SLOTS; i++) {
        ServerPlayer& p = server->players[i];
        if (!playing(p)) {
            continue;
        }
        ServerFighter& f = p.fight;
        const GunRules& g = gun(p.weapon);
        if (f.reload_done > 0 && now >= f.reload_done) {
            if (p.weapon == WEAPON_SHOTGUN) {
                // Loads one shell and sets the timer again until the magazine is full or the
                // reserve is gone. From 3 of 6 shells that takes three rounds.
                f.ammo++;
                f.reserve--;
                f.reload_done = f.ammo < g.magazine && f.reserve > 0 ? now + SHELL_SECONDS * PACE_SHARE : 0;
            } else {
                // Takes the smallest of magazine size, reserve and free room: a rifle with 4
                // rounds loads 6 from a reserve of 50, but only 3 from a reserve of 3.
                int n = std::max(0, std::min({g.magazine, f.reserve, g.magazine - f.ammo}));
                f.ammo += n;
                f.reserve -= n;
                f.reload_done = 0;
            }
        }
        // The magazine is not counted here or refilled below; a restock fills only the reserve,
        // and the rounds still have to be loaded.
        bool short_of_something = f.health < 100 || f.blocks < 50 || f.grenades < 3 || f.reserve < g.reserve;
        // The mode is asked last, so the base test runs only for players who lack something and
        // whose wait is over.
        if (short_of_something && now - f.last_restock >= RESTOCK_SECONDS &&
            server_mode(server).at_base(server, i)) {
            f.last_restock = now;
            f.health = 100;
            f.blocks = 50;
            f.grenades = 3;
            f.reserve = g.reserve;
            // A reload still running is cancelled, so the player has to ask for it again after a
            // restock.
            f.reload_done = 0;
            server_send(server, i, PACKET_RESTOCK, nullptr, 0);
            // The restock message carries no payload, so the exact counts, with the unchanged
            // magazine, follow it.
            send_stats(server, i);
        }
    }
}
