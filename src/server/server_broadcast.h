// What everyone hears (see server_broadcast.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

struct Server;

// Sends to every player who has the map (joining or spawned) except
// `except` (-1: nobody excepted), and into the recording.
void server_broadcast(Server* server, int except, uint8_t id, const void* payload, size_t length);
