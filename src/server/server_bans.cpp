// The ban list and its file. Lines are tab-separated (names hold spaces, and
// every control character is replaced before a text is stored), so a name or
// a reason can never start a line of its own.
#include "server_bans.h"

#include "shared/log.h"
#include "shared/text.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// A line holds an address, a time, a name and a reason.
constexpr size_t BAN_LINE_MAX = 200;

// Makes a text fit for the tab-separated file: a tab or line break inside it becomes a blank. The
// cast matters where char is signed, since bytes of 0x80 and up would be negative there and be
// blanked along with the control characters. A null text is stored as an empty one.
static void copy_clean(char* out, size_t room, const char* text) {
    text_copy(out, room, text ? text : "");
    for (char* c = out; *c; c++) {
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) {
            *c = ' ';
        }
    }
}

// Splits the line in place by overwriting its tabs, so the caller's buffer is changed. Address and
// time are required; a missing name or reason stays null and copy_clean turns it into an empty
// text. `ban` is written only once both required fields have proved valid.
static bool parse_line(char* line, ServerBan* ban) {
    char* fields[4] = {};
    int count = 0;
    char* at = line;
    while (count < 4) {
        fields[count++] = at;
        char* tab = strchr(at, '\t');
        if (tab == nullptr) {
            break;
        }
        *tab = '\0';
        at = tab + 1;
    }
    if (count < 2) {
        return false;
    }
    in_addr parsed{};
    if (inet_pton(AF_INET, fields[0], &parsed) != 1) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    long long until = strtoll(fields[1], &end, 10);
    if (errno != 0 || end == fields[1] || *end != '\0' || until < 0) {
        return false;
    }
    *ban = ServerBan{};
    ban->address = ntohl(parsed.s_addr);
    ban->until = until;
    copy_clean(ban->name, sizeof ban->name, fields[2]);
    copy_clean(ban->reason, sizeof ban->reason, fields[3]);
    return true;
}

bool server_bans_load(ServerBans* bans, const char* path, int64_t now) {
    bans->count = 0;
    text_copy(bans->path, sizeof bans->path, path);
    FILE* file = fopen(path, "r");
    if (file == nullptr) {
        // No file yet is the normal state of a server that has never banned anyone, hence success
        // with an empty list.
        if (errno == ENOENT) {
            return true;
        }
        log_error("cannot read the ban list %s: %s", path, strerror(errno));
        return false;
    }
    // Room for BAN_LINE_MAX characters, the line break and the terminator. A line written by
    // server_bans_save stays well below: 15 for the address, 19 for the time, 16 for the name, 63
    // for the reason and 3 tabs make 116.
    char line[BAN_LINE_MAX + 2];
    int number = 0;
    int expired = 0;
    while (fgets(line, sizeof line, file) != nullptr) {
        number++;
        size_t length = strlen(line);
        if (length > 0 && line[length - 1] == '\n') {
            line[--length] = '\0';
        } else if (!feof(file)) {
            log_warn("%s:%d: line longer than %zu characters; skipped", path, number, BAN_LINE_MAX);
            // Reads away the remainder of the long line; otherwise the next fgets would return its
            // tail as if it were a line of its own.
            int c;
            while ((c = fgetc(file)) != EOF && c != '\n') {
            }
            continue;
        }
        if (length == 0 || line[0] == '#') {
            continue;
        }
        ServerBan ban;
        if (!parse_line(line, &ban)) {
            log_warn("%s:%d: expected ADDRESS<tab>UNTIL<tab>NAME<tab>REASON; skipped", path, number);
        } else if (ban.until != 0 && ban.until <= now) {
            expired++;
        } else if (bans->count == SERVER_BANS_MAX) {
            log_warn("%s: more than %d bans; the rest are skipped", path, SERVER_BANS_MAX);
            break;
        } else {
            bans->bans[bans->count++] = ban;
        }
    }
    fclose(file);
    log_info("%d ban%s from %s (%d expired)", bans->count, bans->count == 1 ? "" : "s", path, expired);
    return true;
}

bool server_bans_save(const ServerBans* bans) {
    char temporary[sizeof bans->path + 8];
    snprintf(temporary, sizeof temporary, "%s.new", bans->path);
    FILE* file = fopen(temporary, "w");
    if (file == nullptr) {
        log_error("cannot write the ban list %s: %s", temporary, strerror(errno));
        return false;
    }
    // The leading '#' makes server_bans_load pass over this heading.
    bool ok = fputs("# address\tuntil (Unix seconds, 0: for good)\tname\treason\n", file) >= 0;
    for (int i = 0; i < bans->count && ok; i++) {
        const ServerBan& b = bans->bans[i];
        in_addr address{htonl(b.address)};
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &address, text, sizeof text);
        ok = fprintf(file, "%s\t%" PRId64 "\t%s\t%s\n", text, b.until, b.name, b.reason) > 0;
    }
    // The order counts: fflush hands the buffered text to the system, and only then can fsync push
    // it to the disk. Both come before the rename, so the list's real name never points at text
    // that was not yet written out.
    ok = fflush(file) == 0 && ok && fsync(fileno(file)) == 0;
    // fclose stands first so that the file is closed even when an earlier write failed.
    ok = fclose(file) == 0 && ok;
    if (!ok || rename(temporary, bans->path) != 0) {
        log_error("cannot write the ban list %s: %s", bans->path, strerror(errno));
        // The previous list is still in place under its own name; only the unfinished copy goes.
        unlink(temporary);
        return false;
    }
    return true;
}

// An address already listed has its entry overwritten, so a renewal works even when the list is
// full. `name` and `reason` must not point into that entry, because it is cleared before they are
// copied.
bool server_bans_add(ServerBans* bans, uint32_t address, int minutes, const char* name, const char* reason,
                     int64_t now) {
    ServerBan* ban = nullptr;
    for (int i = 0; i < bans->count; i++) {
        if (bans->bans[i].address == address) {
            ban = &bans->bans[i];
        }
    }
    if (ban == nullptr) {
        if (bans->count == SERVER_BANS_MAX) {
            return false;
        }
        ban = &bans->bans[bans->count++];
    }
    *ban = ServerBan{};
    ban->address = address;
    // Widened to 64 bits before the multiplication, so a large number of minutes cannot overflow
    // int. With now at 1000, 10 minutes end at 1600.
    ban->until = minutes > 0 ? now + int64_t{minutes} * 60 : 0;
    copy_clean(ban->name, sizeof ban->name, name);
    copy_clean(ban->reason, sizeof ban->reason, reason);
    return true;
}

bool server_bans_remove(ServerBans* bans, uint32_t address) {
    for (int i = 0; i < bans->count; i++) {
        if (bans->bans[i].address == address) {
            // The last ban fills the gap, so the list keeps no order and any pointer into it may
            // now show another ban.
            bans->bans[i] = bans->bans[--bans->count];
            return true;
        }
    }
    return false;
}

// The returned pointer lies inside the list and holds only until the list is next changed, which
// another find may do by dropping expired bans. Those are dropped in memory alone; the file keeps
// them until the next save.
const ServerBan* server_bans_find(ServerBans* bans, uint32_t address, int64_t now) {
    for (int i = 0; i < bans->count; i++) {
        ServerBan& b = bans->bans[i];
        if (b.until != 0 && b.until <= now) {
            // The last ban moves into this slot and has not been looked at yet, so i steps back to
            // visit the slot again.
            bans->bans[i--] = bans->bans[--bans->count];
        } else if (b.address == address) {
            return &b;
        }
    }
    return nullptr;
}

void server_bans_describe(const ServerBan* ban, char* out, size_t room) {
    const char* reason = ban->reason[0] ? ban->reason : "no reason given";
    if (ban->until == 0) {
        snprintf(out, room, "Banned: %s", reason);
        return;
    }
    time_t until = static_cast<time_t>(ban->until);
    tm utc{};
    gmtime_r(&until, &utc);
    char when[32];
    strftime(when, sizeof when, "%Y-%m-%d %H:%M UTC", &utc);
    snprintf(out, room, "Banned: %s (until %s)", reason, when);
}
