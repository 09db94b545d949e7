// The administration commands' parser and permission rule (what they do to
// the game lives with the relay, which owns the players).
#include "server_admin.h"

#include "shared/log.h"
#include "shared/text.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns a slash line into an AdminCommand and rules on whether its sender may run it.
// server_admin_parse looks the first word up in COMMANDS and lets parse_arguments read the
// remainder by the kind found there. server_admin_check then weighs that command against the
// sender's AdminSession, and server_admin_verdict_text words the outcome. The only state that
// lasts between commands is the session, which the caller owns, so one player's commands must all
// be checked against the same one.
struct CommandName {
    const char* name;
    AdminKind kind;
    const char* usage;
};

constexpr CommandName COMMANDS[] = {
    {"login", ADMIN_LOGIN, "/login PASSWORD"},
    {"kick", ADMIN_KICK, "/kick ID [reason]"},
    {"ban", ADMIN_BAN, "/ban ID [minutes] [reason]"},
    {"unban", ADMIN_UNBAN, "/unban ADDRESS"},
    {"map", ADMIN_MAP, "/map NAME"},
    {"nextmap", ADMIN_NEXTMAP, "/nextmap"},
    {"bots", ADMIN_BOTS, "/bots N"},
    {"say", ADMIN_SAY, "/say TEXT"},
    {"players", ADMIN_PLAYERS, "/players"},
    {"help", ADMIN_HELP, "/help"},
};

// The next blank-separated word of *at, copied to `out`; *at moves past it
// and the blanks after it. Returns false when there is none or it does not fit.
bool next_word(const char** at, char* out, size_t room) {
    const char* start = *at;
    const char* end = start;
    while (*end != '\0' && *end != ' ') {
        end++;
    }
    size_t length = static_cast<size_t>(end - start);
    // A word needs room for its terminator too, so 63 characters is the longest that fits a
    // 64-byte buffer. On failure *at stays where it was. Leading blanks are not skipped: they make
    // the length 0.
    if (length == 0 || length >= room) {
        return false;
    }
    memcpy(out, start, length);
    out[length] = '\0';
    while (*end == ' ') {
        end++;
    }
    *at = end;
    return true;
}

bool parse_int(const char* text, long low, long high, int* out) {
    char* end = nullptr;
    errno = 0;
    long value = strtol(text, &end, 10);
    // The whole text must be a number in range: "12x" fails because *end is 'x', and the empty
    // text because end never moved. errno catches values too large for long, which strtol would
    // otherwise clamp.
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high) {
        return false;
    }
    *out = static_cast<int>(value);
    return true;
}

// Fills the arguments of a command whose name is known; false on bad ones.
bool parse_arguments(AdminKind kind, const char* rest, AdminCommand* out) {
    char word[64];
    switch (kind) {
    case ADMIN_LOGIN:
    case ADMIN_MAP:
    case ADMIN_SAY:
        // The rest of the line, blanks inside included.
        text_copy(out->text, sizeof out->text, rest);
        return rest[0] != '\0';
    case ADMIN_KICK:
    case ADMIN_BAN: {
        if (!next_word(&rest, word, sizeof word) || !parse_int(word, 0, 255, &out->id)) {
            return false;
        }
        // The minutes are optional, so they are tried on a copy of the position. "/ban 3 10 spam"
        // gives 10 minutes and the reason "spam"; in "/ban 3 spam" the number fails to parse, rest
        // stays put and "spam" is the reason. A reason that begins with a number therefore loses
        // it to the minutes.
        const char* after = rest;
        if (kind == ADMIN_BAN && next_word(&after, word, sizeof word) &&
            parse_int(word, 0, 0x7FFFFFFF, &out->minutes)) {
            rest = after;
            if (out->minutes > ADMIN_BAN_MINUTES_MAX) {
                out->minutes = 0;
            }
        }
        text_copy(out->text, sizeof out->text, rest);
        return true;
    }
    case ADMIN_UNBAN: {
        in_addr parsed{};
        if (!next_word(&rest, word, sizeof word) || *rest != '\0' || inet_pton(AF_INET, word, &parsed) != 1) {
            return false;
        }
        out->address = ntohl(parsed.s_addr);
        return true;
    }
    case ADMIN_BOTS:
        return next_word(&rest, word, sizeof word) && *rest == '\0' && parse_int(word, 0, 32, &out->id);
    default:
        return *rest == '\0';
    }
}

} // namespace

// The result is cleared first, which leaves `kind` at ADMIN_LOGIN, the enum's zero. After a false
// return `kind` therefore means nothing and must not be acted on.
bool server_admin_parse(const char* line, AdminCommand* out) {
    *out = AdminCommand{};
    while (*line == ' ') {
        line++;
    }
    if (*line != '/') {
        return false;
    }
    const char* rest = line + 1;
    char name[16];
    // A lone "/", a blank right after the slash or a name of 16 or more characters ends here as an
    // unknown command, not as chat, so it is not relayed as a chat line.
    if (!next_word(&rest, name, sizeof name)) {
        out->kind = ADMIN_UNKNOWN;
        return true;
    }
    for (const CommandName& c : COMMANDS) {
        if (strcmp(c.name, name) != 0) {
            continue;
        }
        // Set before the arguments are read, so that a command that turns out ADMIN_BAD still
        // carries its usage.
        out->usage = c.usage;
        // A trailing blank is no argument.
        char trimmed[256];
        text_copy(trimmed, sizeof trimmed, rest);
        size_t length = strlen(trimmed);
        while (length > 0 && trimmed[length - 1] == ' ') {
            trimmed[--length] = '\0';
        }
        out->kind = parse_arguments(c.kind, trimmed, out) ? c.kind : ADMIN_BAD;
        if (out->kind == ADMIN_BAD) {
            out->text[0] = '\0'; // a bad login's text is still a password
        }
        return true;
    }
    out->kind = ADMIN_UNKNOWN;
    return true;
}

void server_admin_redact(const char* line, char* out, size_t room) {
    const char* at = line;
    while (*at == ' ') {
        at++;
    }
    // The character after the name is checked so that only the word "/login" itself is hidden;
    // "/loginx" is a different, unknown command and passes through whole. Leading blanks are
    // skipped just as the parser does.
    if (strncmp(at, "/login", 6) == 0 && (at[6] == ' ' || at[6] == '\0')) {
        text_copy(out, room, "/login (password not shown)");
        return;
    }
    text_copy(out, room, line);
}

double server_admin_delay(int failures) {
    if (failures <= 0) {
        return 0;
    }
    // One failure waits 1 s, four wait 8 s and six wait 32 s. From the seventh on, the doubling
    // would pass a minute, so it stays at 60; the cap also keeps the shift small however high the
    // count climbs.
    return failures >= 7 ? 60.0 : static_cast<double>(1 << (failures - 1));
}

bool server_admin_equal(const char* a, const char* b) {
    // Both texts go into zero-filled rooms of one size, then every byte is
    // compared without an early way out.
    constexpr size_t ROOM = 256;
    unsigned char x[ROOM] = {};
    unsigned char y[ROOM] = {};
    size_t la = strnlen(a, ROOM);
    size_t lb = strnlen(b, ROOM);
    memcpy(x, a, la < ROOM ? la : ROOM - 1);
    memcpy(y, b, lb < ROOM ? lb : ROOM - 1);
    // A text that fills the room was cut to 255 bytes, so two long texts could agree in their
    // copies. Starting from a nonzero difference makes such a text unequal to everything, even
    // itself.
    volatile unsigned difference = (la >= ROOM) | (lb >= ROOM);
    for (size_t i = 0; i < ROOM; i++) {
        difference = difference | static_cast<unsigned>(x[i] ^ y[i]);
    }
    return difference == 0;
}

AdminVerdict server_admin_check(AdminSession* session, const AdminCommand& command, const char* password,
                                double now, const char* who, const char* address) {
    // Bad and unknown commands take this path too, so a player who is not logged in is told to log
    // in and learns no usage text.
    if (command.kind != ADMIN_LOGIN) {
        return session == nullptr || session->logged_in ? ADMIN_ALLOWED : ADMIN_NEEDS_LOGIN;
    }
    if (session == nullptr) {
        return ADMIN_LOGGED_IN;
    }
    // Comes before the comparison so that an empty configured password can never be matched.
    if (password[0] == '\0') {
        return ADMIN_REMOTE_DISABLED;
    }
    // A try during the wait is neither counted nor does it extend the wait.
    if (now < session->locked_until) {
        // Not even compared: guessing faster than the delay gains nothing.
        return ADMIN_TOO_SOON;
    }
    if (!server_admin_equal(command.text, password)) {
        session->failures++;
        session->locked_until = now + server_admin_delay(session->failures);
        log_warn("wrong administrator password from %s (%s), %d in a row; the next try waits %.0f s", address,
                 who, session->failures, server_admin_delay(session->failures));
        return ADMIN_WRONG_PASSWORD;
    }
    session->logged_in = true;
    session->failures = 0;
    session->locked_until = 0;
    log_info("%s (%s) logged in as administrator", who, address);
    return ADMIN_LOGGED_IN;
}

const char* server_admin_verdict_text(AdminVerdict verdict) {
    switch (verdict) {
    case ADMIN_NEEDS_LOGIN:
        return "Log in first: /login PASSWORD";
    case ADMIN_LOGGED_IN:
        return "Logged in as administrator";
    case ADMIN_WRONG_PASSWORD:
        return "Wrong password";
    case ADMIN_TOO_SOON:
        return "Too many wrong passwords: wait before trying again";
    case ADMIN_REMOTE_DISABLED:
        return "Remote administration is off on this server";
    default:
        return "";
    }
}

// Written by hand rather than built from COMMANDS, so a new command has to be added in both
// places.
const char* server_admin_help() {
    return "/login PASSWORD, /kick ID [reason], /ban ID [minutes] [reason], /unban ADDRESS, /map NAME, "
           "/nextmap, /bots N, /say TEXT, /players";
}
