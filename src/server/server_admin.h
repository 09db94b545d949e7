// Administration commands: the parser of a "/..." line typed in the chat or on
// the server's console, and the permission rule. Players must log in with
// the [admin] password first; the console needs no login. The password is
// compared in constant time and never logged; each wrong attempt makes the
// next one wait longer and is logged with the sender's address.
#pragma once

#include <cstddef>
#include <cstdint>

enum AdminKind : uint8_t {
    ADMIN_LOGIN,
    ADMIN_KICK,    // ID [reason]
    ADMIN_BAN,     // ID [minutes] [reason]
    ADMIN_UNBAN,   // ADDRESS
    ADMIN_MAP,     // NAME (of the rotation)
    ADMIN_NEXTMAP, //
    ADMIN_BOTS,    // N
    ADMIN_SAY,     // TEXT
    ADMIN_PLAYERS, //
    ADMIN_HELP,
    ADMIN_BAD, // a known command with bad arguments: `usage` tells the right form
    ADMIN_UNKNOWN,
};

struct AdminCommand {
    AdminKind kind;
    int id;           // kick, ban: the player; bots: the count
    int minutes;      // ban: 0 for good
    uint32_t address; // unban, host order
    char text[256];   // login: the password; kick, ban: the reason; map: the name; say: the text
    const char* usage;
};

// Most minutes a ban can last (a year); longer is "for good", written as 0.
constexpr int ADMIN_BAN_MINUTES_MAX = 525600;

// Parses one line. Returns false when it is no command (it does not start
// with '/'): a chat line to relay. Otherwise fills `out`, ADMIN_BAD and
// ADMIN_UNKNOWN included.
bool server_admin_parse(const char* line, AdminCommand* out);

// The text of a line as it may be logged or relayed: a login keeps its
// command and loses its password.
void server_admin_redact(const char* line, char* out, size_t room);

// What one asker may do. The console has no session (it may do everything).
struct AdminSession {
    bool logged_in;
    int failures;        // wrong passwords in a row
    double locked_until; // server seconds before which a login is refused unread
};

enum AdminVerdict : uint8_t {
    ADMIN_ALLOWED,
    ADMIN_NEEDS_LOGIN,     // a command other than /login before logging in
    ADMIN_LOGGED_IN,       // /login with the right password
    ADMIN_WRONG_PASSWORD,  // logged with the address; the next attempt waits
    ADMIN_TOO_SOON,        // /login while still waiting after a wrong one
    ADMIN_REMOTE_DISABLED, // /login while no password is configured
};

// Seconds a player waits after `failures` wrong passwords in a row: 1, 2, 4
// ... up to a minute.
double server_admin_delay(int failures);

// Decides whether `command` from `session` (nullptr: the console) may run at
// `now`, and for /login checks the password against `password` (empty: remote
// administration off). `who` and `address` name the asker in the log.
AdminVerdict server_admin_check(AdminSession* session, const AdminCommand& command, const char* password,
                                double now, const char* who, const char* address);

// Whether two texts are equal, in a time that depends on neither their
// contents nor where they first differ (only on the longest room, 64 bytes).
bool server_admin_equal(const char* a, const char* b);

// The reply to a verdict other than ADMIN_ALLOWED, for the asker.
const char* server_admin_verdict_text(AdminVerdict verdict);

// The list of commands, one line.
const char* server_admin_help();
