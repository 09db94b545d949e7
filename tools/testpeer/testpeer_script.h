// The scripted mode: a file of timed messages the server sends, one per line
// as "SECONDS KIND ARGS...", counted from the moment the first client has the
// map and the game state. Blank lines and lines starting with '#' are skipped.
//   block_edit ID ACTION X Y Z        (checked and applied like a player's)
//   block_line ID X1 Y1 Z1 X2 Y2 Z2
//   chat ID TYPE TEXT...              (ID 255 is the server)
//   fog RRGGBB
//   set_color ID RRGGBB               (the block colour of player ID)
//   position X Y Z, orientation X Y Z (moves or turns every client's own player)
//   raw HEX                           (any message, id byte first, to every client)
//   disconnect [REASON [TEXT...]]     (TEXT goes first as the server's reason)
//   stop                              (ends the server)
#pragma once

#include <cstddef>
#include <vector>

struct Server;

struct ScriptAction {
    double time;
    char kind[16];
    char args[512];
};

struct Script {
    std::vector<ScriptAction> actions; // sorted by time
    size_t next;
};

// Reads and checks the whole file. Returns false (after logging the line and
// why) on the first malformed line.
bool testpeer_script_load(Script* script, const char* path);
// Parses script text (the file's contents); `origin` names it in log lines.
bool testpeer_script_parse(Script* script, const char* text, const char* origin);
// Sends every action that is due.
void testpeer_script_run(Server* server, Script* script);
// Whether every action has been sent.
bool testpeer_script_done(const Script* script);
