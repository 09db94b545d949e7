// The server's own players (--bots N): slots without a peer that join a team
// and spawn like everyone else. Each has one ServerBot (server_state.h): its
// body walks the map with the clients' movement physics, heading for a point
// near one base and then near the other, following the terrain, climbing
// single blocks by itself and jumping when a wall stops it; its mind looks
// for the nearest enemy it can see, turns to him, waits a reaction time,
// then shoots with a spread that shrinks with the skill option, reloads when
// empty, throws a grenade now and then, digs through a wall that stops it,
// and walks for what the game mode asks. Every change of its keys, buttons
// and tool goes to the clients as the message a real player would cause;
// every shot, hit, grenade and dig goes through the referee's checks.
#pragma once

struct Server;

// The fixed step the bodies move by, as the clients' physics.
constexpr double SERVER_BOT_STEP = 1.0 / 60.0;
// A goal this close (blocks) is reached.
constexpr float SERVER_BOT_ARRIVED = 3.0f;
// The distance a bot sees and shoots at, in blocks.
constexpr float SERVER_BOT_SIGHT = 64.0f;

// Fills free slots with options.bots bots ("Bot1" …), alternating the teams
// and the weapons, and spawns them.
void server_bots_start(Server* server);
// Adds or removes bots until there are `count` (/bots). False when the slots
// do not allow it; nothing changes then.
bool server_bots_set(Server* server, int count);
// Runs the walking steps due since the last call (at most a few per call).
void server_bots_walk(Server* server);
// One walking step of one bot (exposed for tests): steering, physics, the
// position, orientation and keys of its slot.
void server_bot_walk_step(Server* server, int id, float now);

// Seconds from seeing an enemy to the first shot, and the aim error (radians,
// the largest) at a skill of 0 .. 100.
float server_bot_reaction(int skill);
float server_bot_spread(int skill);

// One step of every bot's mind at time now.
void server_bots_think(Server* server, double now);
// The same for one bot (exposed for tests).
void server_bot_think(Server* server, int id, double now);
