// The rules' time: what happens on the server's clock, whoever sends what.
// Respawns fall due, the fixed steps of 1/60 s run (grenades, the game
// mode, the bots' minds), reloads finish and players restock at their base,
// and the bots walk. The relay drives it from the link's tick hook.
#pragma once

struct Server;

// Places the game's objects on the freshly loaded map.
void server_rules_start(Server* server);
// Everything due at time now.
void server_rules_tick(Server* server, double now);
// The referee's fixed steps up to now (at most a few after a stall), then
// reloads and restocks: grenades, the game mode and the bots' minds.
void server_rules_step(Server* server, double now);
// The spawned player in slot id leaves the game: what he carried falls.
void server_rules_leaving(Server* server, int id);
