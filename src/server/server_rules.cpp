// The rules' time (see server_rules.h).
#include "server_rules.h"

#include "server_bots.h"
#include "server_combat.h"
#include "server_game.h"
#include "server_link.h"
#include "server_modes.h"

// Advances the game in a set order on each tick: due respawns, fixed steps of combat, mode and bot
// thinking, restocking, then the bots' walk. The steps count from combat.last_tick, not from the
// caller's clock, so uneven ticks still simulate equal slices.
void server_rules_start(Server* server) {
    server_modes_init(server);
}

void server_rules_leaving(Server* server, int id) {
    server_mode(server).drop(server, id);
}

void server_rules_step(Server* server, double now) {
    ServerCombat& c = server->combat;
    if (c.last_tick <= 0 || now - c.last_tick > 1.0) {
        c.last_tick = now - SERVER_STEP; // the first tick, or a long stall: one step, no catching up
    }
    const ServerModeHooks& mode = server_mode(server);
    int steps = 0;
    // A call 0.04 s after last_tick runs two steps of 1/60 s and leaves about 0.007 s for the next
    // call. A backlog beyond 8 steps also waits there.
    while (now - c.last_tick >= SERVER_STEP && steps < 8) {
        c.last_tick += SERVER_STEP;
        server_combat_step(server, c.last_tick);
        if (!server->modes.intermission) {
            mode.tick(server, c.last_tick, SERVER_STEP); // nothing counts between a win and the next map
        }
        server_bots_think(server, c.last_tick);
        steps++;
    }
    server_combat_restock(server, now);
}

void server_rules_tick(Server* server, double now) {
    for (int i = 0; i < SERVER_PLAYER_SLOTS; i++) {
        const ServerPlayer& p = server->players[i];
        if (p.stage == STAGE_IN_GAME && p.respawn_at > 0 && now >= p.respawn_at) {
            server_spawn_player(server, i);
        }
    }
    server_rules_step(server, now);
    server_bots_walk(server);
}
