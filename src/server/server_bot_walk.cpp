// The bots' walking bodies (see server_bots.h).
#include "server_bots.h"

#include "server_broadcast.h"
#include "server_game.h"
#include "server_join.h"
#include "server_link.h"
#include "shared/log.h"
#include "shared/physics.h"
#include "shared/protocol/packets.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The physics code hands back the `user` pointer from the PhysicsMap that server_bot_walk_step
// fills with &server->map, so the cast must match the type stored there.
bool map_solid(const void* user, int32_t x, int32_t y, int32_t z) {
    return server_map_is_solid(static_cast<const ServerMap*>(user), x, y, z);
}

// The state must never become zero: shifts and xors of zero give zero, and the bot would draw the
// same number for ever.
uint32_t next_random(ServerBot* w) {
    // xorshift32: each bot its own sequence, the same run after run.
    uint32_t x = w->random;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    w->random = x;
    return x;
}

// Draws one of 10000 even steps, `low` included and `high` left out. Between -24 and 24 a draw of
// 5000 gives 0.
float random_between(ServerBot* w, float low, float high) {
    return low + (high - low) * static_cast<float>(next_random(w) % 10000) / 10000.0f;
}

// Spawn areas: the first team around x = 104, the second around x = 408
// (server_game.cpp), both across the middle rows.
float base_x(uint8_t team) {
    return team == TEAM_1 ? 104.0f : 408.0f;
}

// The `^ 1` swaps sides only while the two team numbers differ in just their lowest bit. Flipping
// toward_enemy after each choice makes the goals alternate between the bases, and clearing both
// timers gives the new goal its full time.
void choose_goal(ServerBot* w, uint8_t team) {
    uint8_t side = w->toward_enemy ? static_cast<uint8_t>(team ^ 1) : team;
    w->goal[0] = base_x(side) + random_between(w, -24.0f, 24.0f);
    w->goal[1] = random_between(w, 224.0f, 288.0f);
    w->toward_enemy = !w->toward_enemy;
    w->walked_time = 0;
    w->stuck_time = 0;
}

// Rebuilds the physics body from the slot, so the slot's position, facing and spawn count must be
// set before the call. Whatever the old body carried, such as its velocity, is dropped.
void place_body(Server* server, int id) {
    ServerPlayer& p = server->players[id];
    ServerBot& w = server->bots[id];
    PlayerBody& b = w.body;
    memset(&b, 0, sizeof b);
    b.pos = packet_position_to_client(p.position[0], p.position[1], p.position[2]);
    b.eye = b.pos;
    b.orientation = packet_direction_to_client(p.orientation[0], p.orientation[1], p.orientation[2]);
    // Starting in the air keeps the stuck timer from counting until the physics reports the body
    // on the ground.
    b.airborne = 1;
    b.held_item = p.tool;
    b.lastclimb = -100.0f;
    w.spawns = p.spawns;
    w.toward_enemy = true;
    choose_goal(&w, p.team);
}

} // namespace

namespace {

// Puts a bot into the free slot `id`; `number` names it and picks its team
// and weapon.
void add_bot(Server* server, int id, int number) {
    ServerPlayer& p = server->players[id];
    memset(&p, 0, sizeof p);
    p.stage = STAGE_IN_GAME;
    // Numbers 0 to 5 give both teams each weapon once: 0 and 1 get weapon 0 on opposite teams, 2
    // and 3 weapon 1, 4 and 5 weapon 2, then it repeats.
    p.team = number % 2 == 0 ? TEAM_1 : TEAM_2;
    p.weapon = static_cast<uint8_t>((number / 2) % 3);
    p.tool = TOOL_GUN;
    p.color = packet_color_pack(64, 64, 160);
    snprintf(p.name, sizeof p.name, "Bot%d", number + 1);
    server->bots[id] = {};
    server->bots[id].active = true;
    server->bots[id].random = 0x9E3779B9u ^ static_cast<uint32_t>(id * 2654435761u);
    // The spawn comes first because place_body copies what the slot holds afterwards.
    server_spawn_player(server, id);
    place_body(server, id);
    log_info("bot %d \"%s\" walks for team %u", id, p.name, p.team);
}

} // namespace

void server_bots_start(Server* server) {
    int added = 0;
    for (int id = 0; id < server->options.max_players && added < server->options.bots; id++) {
        if (server->players[id].stage == STAGE_FREE) {
            add_bot(server, id, added++);
        }
    }
    // The walking clock starts here, so the first server_bots_walk owes no steps for the time
    // before the bots existed.
    server->bot_time = server_now(server);
}

bool server_bots_set(Server* server, int count) {
    int bots = 0;
    int free_slots = 0;
    for (int id = 0; id < server->options.max_players; id++) {
        bots += server->bots[id].active;
        free_slots += server->players[id].stage == STAGE_FREE;
    }
    // Checked before anything changes, so a refusal leaves the bots alone. With 3 bots and 2 free
    // slots, a count of 6 needs 3 more and fails.
    if (count > SERVER_BOTS_MAX || count - bots > free_slots) {
        return false;
    }
    // The newest leave first; new ones take the lowest free slots.
    for (int id = server->options.max_players - 1; id >= 0 && bots > count; id--) {
        if (server->bots[id].active) {
            server->bots[id].active = false;
            server_kick(server, id, DISCONNECT_KICKED, "fewer bots asked for");
            bots--;
        }
    }
    for (int id = 0; id < server->options.max_players && bots < count; id++) {
        if (server->players[id].stage == STAGE_FREE) {
            add_bot(server, id, bots++);
        }
    }
    // server_bots_walk returns early on a count of zero, so the option has to follow the real
    // number.
    server->options.bots = count;
    return true;
}

void server_bot_walk_step(Server* server, int id, float now) {
    ServerPlayer& p = server->players[id];
    ServerBot& w = server->bots[id];
    if (p.respawn_at > 0) {
        return; // dead until the next spawn
    }
    // A changed spawn count means the slot was respawned since the body was placed, so the old
    // body is out of date.
    if (w.spawns != p.spawns) {
        place_body(server, id);
    }
    PlayerBody& b = w.body;
    b.held_item = p.tool;

    // Steering, in the map frame (x, y horizontal).
    float x = b.pos.x, y = b.pos.z;
    float dx = w.goal[0] - x, dy = w.goal[1] - y;
    float distance = std::sqrt(dx * dx + dy * dy);
    w.walked_time += static_cast<float>(SERVER_BOT_STEP);
    // The 90 second limit gives up a goal that cannot be reached. The direction is then worked out
    // again, or this step would still steer at the old goal.
    if (distance < SERVER_BOT_ARRIVED || w.walked_time > 90.0f) {
        choose_goal(&w, p.team);
        dx = w.goal[0] - x;
        dy = w.goal[1] - y;
        distance = std::sqrt(dx * dx + dy * dy);
    }
    if (distance > 0.0f) {
        // Turn toward the goal by at most a few degrees a step, level.
        glm::vec3 want(dx / distance, 0.0f, dy / distance);
        // Blends 8% of the wanted direction into the facing. At a right angle that turns about 5
        // degrees, and less as the two come together.
        glm::vec3 turned = b.orientation * 0.92f + want * 0.08f;
        turned.y = 0.0f;
        float l = std::sqrt(turned.x * turned.x + turned.z * turned.z);
        // Two nearly cancelling directions leave almost no length to divide by, so the wanted one
        // is taken whole.
        b.orientation = l > 1e-4f ? turned / l : want;
    }
    uint8_t keys = INPUT_FORWARD;
    float speed = std::sqrt(b.velocity.x * b.velocity.x + b.velocity.z * b.velocity.z);
    // In the air the timer neither grows nor resets, so hopping against a wall still adds up to
    // the 4 seconds that change the goal.
    if (!b.airborne && speed < 0.05f) {
        w.stuck_time += static_cast<float>(SERVER_BOT_STEP);
    } else if (!b.airborne) {
        w.stuck_time = 0;
    }
    // A wall it cannot step up: jump; still stuck after a while: elsewhere.
    if (w.stuck_time > 0.3f && !b.airborne) {
        keys |= INPUT_JUMP;
        b.jump_request = 1;
    }
    if (w.stuck_time > 4.0f) {
        choose_goal(&w, p.team);
    }
    b.input_keys = keys;
    PhysicsMap map = {map_solid, &server->map};
    physics_move_player(b, map, now, static_cast<int>(next_random(&w) & 0x7FFF));

    glm::vec3 wire = packet_position_to_wire(b.pos);
    glm::vec3 facing = packet_direction_to_wire(b.orientation);
    p.position[0] = wire.x;
    p.position[1] = wire.y;
    p.position[2] = wire.z;
    p.orientation[0] = facing.x;
    p.orientation[1] = facing.y;
    p.orientation[2] = facing.z;
    // Clients hear of keys only when they change, while position and orientation are written into
    // the slot at each step.
    if (keys != p.keys) {
        p.keys = keys;
        PacketInputKeys m = {static_cast<uint8_t>(id), keys};
        server_broadcast(server, id, PACKET_INPUT_KEYS, &m, sizeof m);
    }
}

void server_bots_walk(Server* server) {
    if (server->options.bots <= 0 || server->options.bots_passive) {
        return;
    }
    double now = server_now(server);
    // A stalled server catches up a little, not all at once.
    if (now - server->bot_time > 10 * SERVER_BOT_STEP) {
        server->bot_time = now - 10 * SERVER_BOT_STEP;
    }
    // Time short of a whole step stays owed: 40 ms runs two steps and leaves about 7 ms for the
    // next call.
    while (server->bot_time + SERVER_BOT_STEP <= now) {
        server->bot_time += SERVER_BOT_STEP;
        for (int id = 0; id < SERVER_PLAYER_SLOTS; id++) {
            if (server->bots[id].active && server->players[id].stage == STAGE_IN_GAME) {
                server_bot_walk_step(server, id, static_cast<float>(server->bot_time));
            }
        }
    }
}
