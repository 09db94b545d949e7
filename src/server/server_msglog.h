// The message log's describer: one decoded line per message a client sends
// ("<seconds> player <id> <name> <fields>"), so that tests can check what
// the client said without speaking ENet themselves.
#pragma once

#include <cstddef>
#include <cstdint>

struct Server;

// One line for the message (id byte first, length > 0) from player `player`,
// if the server has a message log open.
void server_log_message(Server* server, int player, const uint8_t* data, size_t length);
