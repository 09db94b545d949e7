// The ban list: IPv4 addresses refused at connection, each until a time or
// for good. It is kept in a text file next to the configuration, one ban a
// line ("ADDRESS UNTIL NAME REASON...", UNTIL in Unix seconds, 0 for good),
// rewritten whole through a temporary file on every change so that a crash
// never leaves half a list. Takes no lock: the server's thread owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

// A list beyond this refuses new bans rather than growing without bound.
constexpr int SERVER_BANS_MAX = 1024;

struct ServerBan {
    uint32_t address; // host order
    int64_t until;    // Unix seconds, 0: for good
    char name[17];    // who it was, for /unban and the log
    char reason[64];
};

struct ServerBans {
    ServerBan bans[SERVER_BANS_MAX];
    int count;
    char path[512];
};

// Reads the list from `path` (a missing file is an empty list). Expired bans
// are dropped. Bad lines are logged with their number and skipped. Returns
// false only when the file exists and cannot be read.
bool server_bans_load(ServerBans* bans, const char* path, int64_t now);
// Writes the list to its path (temporary file, then rename). Returns false
// after logging why.
bool server_bans_save(const ServerBans* bans);

// Adds or renews the ban of an address; minutes 0 bans for good. Returns
// false when the list is full. Does not save.
bool server_bans_add(ServerBans* bans, uint32_t address, int minutes, const char* name, const char* reason,
                     int64_t now);
// Removes the ban of an address; returns whether there was one.
bool server_bans_remove(ServerBans* bans, uint32_t address);
// The ban that holds for an address at `now`, or nullptr. Expired bans are
// removed as they are met.
const ServerBan* server_bans_find(ServerBans* bans, uint32_t address, int64_t now);

// The refusal a banned player reads: "Banned: REASON (until 2026-12-21
// 10:30 UTC)" or "Banned: REASON" for good.
void server_bans_describe(const ServerBan* ban, char* out, size_t room);
