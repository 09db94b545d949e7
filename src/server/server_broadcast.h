// What everyone hears (see server_broadcast.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

struct Server;

// Sends to every player who has the map (joining or spawned) except
// `except` (-1: nobody excepted), and into the recording.
void server_broadcast(Server* server, int except, uint8_t id, const void* payload, size_t length);

// Sends one system line to one player. The client keeps a system line from
// the server's own id (PACKET_SERVER_SENDER) as the reason of a coming
// disconnect; a line meant for his chat names him as its sender.
void server_send_line(Server* server, int id, uint8_t sender, const char* text);
