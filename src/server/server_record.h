// The server's match recording (see server_record.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

struct Server;

// The slot the recording's spectator sits in: above every real player slot
// (the player limit is 250), so no player ever has its id.
constexpr int SERVER_RECORDER_SLOT = 255;

// Opens the demo named by the options (nothing when none is named) and writes
// the map stream and the game state into it. False when it cannot be written.
bool server_record_start(Server* server);
// One whole message (id byte first).
void server_record_message(Server* server, const uint8_t* data, size_t length);
// What server_broadcast sends to everyone.
void server_record_broadcast(Server* server, uint8_t id, const void* payload, size_t length);
// Ends the demo with the mark of the connection's end.
void server_record_stop(Server* server);
