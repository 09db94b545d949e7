// The join stages of a connection (see server_join.cpp).
#pragma once

#include <cstdint>
#include <enet/enet.h>
#include <span>

struct Server;

// A client connected with protocol `version`: greets it or refuses it.
void server_join_connect(Server* server, ENetPeer* peer, uint32_t version);
// The peer's disconnect event.
void server_join_disconnect(Server* server, ENetPeer* peer);
// The answers of the greeting: the challenge reply and the map-cached answer
// (each judged only in its stage).
void server_join_challenge_reply(Server* server, int id, std::span<const uint8_t> payload);
void server_join_map_cached(Server* server, int id, std::span<const uint8_t> payload);
// The stages' deadlines at time `now`.
void server_join_timeouts(Server* server, double now);
// Sends the map start of the server's current map to a client (and the map
// with the game state once he answers, or at once for the short start).
void server_offer_map(Server* server, int id);
// Disconnects the player with a reason code (kick, logged with why) and
// frees the slot.
void server_kick(Server* server, int id, uint32_t reason, const char* why);
