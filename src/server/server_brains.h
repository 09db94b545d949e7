// The fighting mind of the server's bots (the walking is server_walkers'):
// each bot looks for the nearest enemy it can see, turns to him, waits a
// reaction time, then shoots with a spread that shrinks with the skill
// option; it reloads when empty, throws a grenade now and then, digs through
// a wall that stops it, and walks for the intel (or its own base when it
// carries one) or for the nearest territory its team does not hold. Every
// shot, hit, grenade and dig goes through the same referee checks as a
// client's.
#pragma once

#include <cstdint>

struct Server;

struct ServerBrain {
    int target;          // slot aimed at, -1 none
    double seen_since;   // when the target came into view
    double next_shot;    // no shot before this
    double next_grenade; // no grenade before this
    double next_dig;
    uint32_t random;
    uint8_t buttons; // the weapon buttons the clients were told
};

// The distance a bot sees and shoots at, in blocks.
constexpr float SERVER_BOT_SIGHT = 64.0f;

// Seconds from seeing an enemy to the first shot, and the aim error (radians,
// the largest) at a skill of 0 .. 100.
float server_bot_reaction(int skill);
float server_bot_spread(int skill);

// One step of every bot's mind at time now.
void server_brains_step(Server* server, double now);
// The same for one bot (exposed for tests).
void server_brain_step(Server* server, int id, double now);
