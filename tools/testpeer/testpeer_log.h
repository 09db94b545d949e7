// The test peer's message log (--log FILE): one line for every message a
// client sends ("<seconds> player <id> <name> <fields>", rendered by the
// client-to-server message table), written before the relay handles it,
// beside the lines the server writes there itself (connects, kicks,
// refusals, kills, captures). Tests read it to check what a client said
// without speaking ENet themselves.
#pragma once

struct Server;

// Creates the file and routes the server's received messages through the
// log. False (after logging why) when it cannot be created.
bool testpeer_log_open(Server* server, const char* path);
