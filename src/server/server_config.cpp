// The configuration reader. inih splits the lines; this file feeds it one
// line at a time (so that every message names its line) and turns each pair
// into an option through one table of keys.
#include "server_config.h"

#include "shared/file.h"
#include "shared/log.h"
#include "shared/text.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ini.h>
#include <initializer_list>

namespace {

// Reads INI text into ServerOptions and answers questions about paths that depend on the
// configuration's place. The text is loaded whole, handed to inih line by line, and each pair that
// comes back is looked up in one table, checked by its kind and stored. A Reader carries the
// position, the line number and the report through both inih callbacks, so a message can name the
// line being read. Bad values are counted and reading goes on, so one run logs many mistakes;
// unknown keys and sections only warn. The rotation parser is shared with the command line, and
// the path helpers need the configuration path set first to look beside that file.
enum KeyKind { KEY_TEXT, KEY_NUMBER, KEY_ADDRESS, KEY_MODE, KEY_MAPS };

// One accepted setting: where it stands in the file and what its value must look like. The limits
// are unused, and zero, for the kinds that are neither text nor number.
struct Key {
    const char* section;
    const char* key;
    KeyKind kind;
    long low, high; // numbers: the range; texts: the least and most length
};

// A new setting needs a row here and, unless it is of the maps kind, a branch in store(); with the
// row alone its value would be checked and then dropped. store() compares the key without its
// section, so a key name must not appear in two sections.
constexpr Key KEYS[] = {
    {"server", "name", KEY_TEXT, 1, 31},
    {"server", "port", KEY_NUMBER, 1, 65535},
    {"server", "bind", KEY_ADDRESS, 0, 0},
    {"server", "max_players", KEY_NUMBER, 1, SERVER_MAX_PLAYERS_LIMIT},
    {"server", "mode", KEY_MODE, 0, 0},
    {"server", "maps", KEY_MAPS, 0, 0},
    {"server", "capture_limit", KEY_NUMBER, 1, 255},
    {"server", "respawn_time", KEY_NUMBER, 0, 60},
    {"server", "bots", KEY_NUMBER, 0, SERVER_BOTS_MAX},
    {"server", "bot_skill", KEY_NUMBER, 0, 100},
    {"server", "motd", KEY_TEXT, 0, SERVER_MOTD_MAX},
    {"admin", "password", KEY_TEXT, 0, SERVER_PASSWORD_MAX},
};

// inih's line room, less the line break and the terminating zero.
constexpr size_t LINE_MAX = INI_MAX_LINE - 2;

// The same object is handed to inih twice, as the stream for read_line and as the user pointer for
// on_pair; that is how the pair handler knows the line number. It only borrows its pointers, which
// must outlive the parse.
struct Reader {
    ServerOptions* options;
    const char* name;
    const char* text;
    // Offset in the text of the next character not yet read.
    size_t at;
    int line;               // of the line last handed to inih
    int first_refused_line; // the first line the pair handler refused, or 0
    // The last unknown section that was warned about; empty at the start, which no section name
    // reaching the comparison can equal.
    char warned_section[64];
    ServerConfigReport* report;
};

// The separate declaration carries the attribute that makes the compiler check the arguments
// against the format; GCC does not accept it in this position on a definition.
void report_error(Reader* r, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Logs every error with its file and line, but keeps only the first in the report, so the test for
// zero has to come before the count goes up.
void report_error(Reader* r, const char* format, ...) {
    char what[200];
    va_list args;
    va_start(args, format);
    vsnprintf(what, sizeof what, format, args);
    va_end(args);
    if (r->report->errors == 0) {
        snprintf(r->report->first_error, sizeof r->report->first_error, "%s:%d: %s", r->name, r->line, what);
    }
    r->report->errors++;
    log_error("%s:%d: %s", r->name, r->line, what);
}

// One line per call, its leading blanks removed: inih would take an indented
// line for the continuation of the value above, which nobody writing this
// file means. A line too long for inih is refused here rather than cut.
char* read_line(char* out, int room, void* stream) {
    Reader* r = static_cast<Reader*>(stream);
    // A null return tells inih that the text has ended.
    if (r->text[r->at] == '\0') {
        return nullptr;
    }
    r->line++;
    const char* start = r->text + r->at;
    const char* end = strchr(start, '\n');
    size_t length = end ? static_cast<size_t>(end - start) : strlen(start);
    // The position moves on before the blanks are trimmed, while the length still covers the whole
    // line. With "a=1\nb=2" the first call moves it to 4; the second finds no line break, adds
    // only 3 and leaves it at 7, on the terminating zero, where the next call stops.
    r->at += length + (end ? 1 : 0);
    while (length > 0 && (*start == ' ' || *start == '\t')) {
        start++;
        length--;
    }
    if (length > LINE_MAX || length + 2 > static_cast<size_t>(room)) {
        report_error(r, "expected a line of at most %zu characters", LINE_MAX);
        // The refused line goes to inih as a blank one, so reading continues and later mistakes
        // are reported too; the error is already counted.
        length = 0;
    }
    memcpy(out, start, length);
    // A line break is added even when the last line of the text had none, so inih always receives
    // a complete line.
    out[length] = '\n';
    out[length + 1] = '\0';
    return out;
}

// Stores a checked value; the numbers' ranges come from the table.
void store(ServerOptions* o, const Key& k, const char* value, long number) {
    // The chain relies on check() having passed the value. For kinds other than numbers the number
    // is 0 and is not used.
    const char* key = k.key;
    if (strcmp(key, "name") == 0) {
        text_copy(o->name, sizeof o->name, value);
    } else if (strcmp(key, "port") == 0) {
        o->port = static_cast<uint16_t>(number);
    } else if (strcmp(key, "bind") == 0) {
        text_copy(o->bind, sizeof o->bind, value);
    } else if (strcmp(key, "max_players") == 0) {
        o->max_players = static_cast<int>(number);
    } else if (strcmp(key, "mode") == 0) {
        // Only "ctf" and "tc" get this far, so whatever is not "tc" is 0.
        o->mode = strcmp(value, "tc") == 0 ? 1 : 0;
    } else if (strcmp(key, "capture_limit") == 0) {
        o->capture_limit = static_cast<int>(number);
    } else if (strcmp(key, "respawn_time") == 0) {
        o->respawn_seconds = static_cast<int>(number);
    } else if (strcmp(key, "bots") == 0) {
        o->bots = static_cast<int>(number);
    } else if (strcmp(key, "bot_skill") == 0) {
        o->bot_skill = static_cast<int>(number);
    } else if (strcmp(key, "motd") == 0) {
        text_copy(o->motd, sizeof o->motd, value);
    } else if (strcmp(key, "password") == 0) {
        text_copy(o->admin_password, sizeof o->admin_password, value);
    }
}

// Checks one value against its key; on failure says what was expected.
bool check(ServerOptions* o, const Key& k, const char* value, char* expected, size_t room) {
    long number = 0;
    switch (k.kind) {
    case KEY_TEXT: {
        size_t length = strlen(value);
        bool control = false;
        for (const char* c = value; *c; c++) {
            // The cast keeps bytes of 0x80 and above, as in UTF-8 letters, from counting as
            // control characters where char is signed and they would be negative.
            control = control || static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F;
        }
        // Lengths are in bytes, so an accented letter in UTF-8 counts as two. A least length of 0
        // allows an empty text, which the name with its least of 1 does not.
        if (length < static_cast<size_t>(k.low) || length > static_cast<size_t>(k.high) || control) {
            snprintf(expected, room, "a text of %ld to %ld characters without control characters", k.low,
                     k.high);
            return false;
        }
        break;
    }
    case KEY_NUMBER:
        if (!server_option_number(value, k.low, k.high, &number)) {
            snprintf(expected, room, "a whole number from %ld to %ld", k.low, k.high);
            return false;
        }
        break;
    case KEY_ADDRESS:
        if (!server_address_is_ipv4(value)) {
            snprintf(expected, room, "an IPv4 address such as 127.0.0.1 or 0.0.0.0");
            return false;
        }
        break;
    case KEY_MODE:
        if (strcmp(value, "ctf") != 0 && strcmp(value, "tc") != 0) {
            snprintf(expected, room, "ctf or tc");
            return false;
        }
        break;
    case KEY_MAPS:
        // The list parser both checks and stores, hence the return below that bypasses store().
        if (!server_config_set_maps(o, value)) {
            snprintf(expected, room, "a comma-separated list of 1 to %d map files or names",
                     SERVER_ROTATION_MAX);
            return false;
        }
        return true;
    }
    store(o, k, value, number);
    return true;
}

// Sections are known through the table alone, so the first row of a new section is enough to
// introduce it.
bool is_known_section(const char* section) {
    for (const Key& k : KEYS) {
        if (strcmp(k.section, section) == 0) {
            return true;
        }
    }
    return false;
}

// Called by inih for each pair. Nonzero means accepted and 0 marks the line as an error; unknown
// names return 1 because they are only warnings. A key given twice is stored twice, so the later
// line wins.
int on_pair(void* user, const char* section, const char* name, const char* value) {
    Reader* r = static_cast<Reader*>(user);
    // Keys above the first section header arrive with an empty section name. They pass this test,
    // match no row of the table and get their own warning at the end.
    if (section[0] != '\0' && !is_known_section(section)) {
        // Told once at the section's first key rather than once per key.
        if (strcmp(r->warned_section, section) != 0) {
            r->report->warnings++;
            log_warn("%s:%d: unknown section [%s]; its keys are ignored", r->name, r->line, section);
            text_copy(r->warned_section, sizeof r->warned_section, section);
        }
        return 1;
    }
    for (const Key& k : KEYS) {
        if (strcmp(k.section, section) != 0 || strcmp(k.key, name) != 0) {
            continue;
        }
        char expected[160];
        if (!check(r->options, k, value, expected, sizeof expected)) {
            // For "port = 70000" this reads: expected a whole number from 1 to 65535 for port, not
            // "70000".
            report_error(r, "expected %s for %s, not \"%s\"", expected, name, value);
            // Only the first refusal is kept, because it is compared with inih's result, which is
            // also the first bad line.
            if (r->first_refused_line == 0) {
                r->first_refused_line = r->line;
            }
            return 0;
        }
        return 1;
    }
    r->report->warnings++;
    if (section[0] == '\0') {
        log_warn("%s:%d: key %s outside any section; ignored", r->name, r->line, name);
    } else {
        log_warn("%s:%d: unknown key %s in [%s]; ignored", r->name, r->line, name, section);
    }
    return 1;
}

} // namespace

bool server_config_set_maps(ServerOptions* options, const char* list) {
    // Entries are gathered here and copied to the options only when the whole list is good, so a
    // bad one leaves the old rotation in place.
    char entries[SERVER_ROTATION_MAX][SERVER_ROTATION_ENTRY];
    int count = 0;
    const char* at = list;
    while (true) {
        const char* comma = strchr(at, ',');
        size_t length = comma ? static_cast<size_t>(comma - at) : strlen(at);
        // Blanks around an entry are dropped: in "quarry, flat" the second piece is " flat" with
        // length 5, which becomes "flat" with length 4. Blanks inside a name stay.
        while (length > 0 && (*at == ' ' || *at == '\t')) {
            at++;
            length--;
        }
        while (length > 0 && (at[length - 1] == ' ' || at[length - 1] == '\t')) {
            length--;
        }
        // The count is tested before the entry is written, which keeps the index inside the array.
        // The empty case also catches an empty list and a trailing comma, as in "quarry,"; a name
        // as long as the room is refused because its zero would not fit.
        if (length == 0 || length >= SERVER_ROTATION_ENTRY || count == SERVER_ROTATION_MAX) {
            return false;
        }
        memcpy(entries[count], at, length);
        entries[count][length] = '\0';
        count++;
        if (comma == nullptr) {
            break;
        }
        at = comma + 1;
    }
    memcpy(options->maps, entries, sizeof entries);
    options->map_count = count;
    return true;
}

bool server_config_read_text(ServerOptions* options, const char* name, const char* text,
                             ServerConfigReport* report) {
    *report = ServerConfigReport{};
    Reader reader{options, name, text, 0, 0, 0, "", report};
    // inih returns the first line it found wrong; one before the first the
    // handler refused is one it could not split (the handler never saw it).
    // Only the first such line is known.
    int result = ini_parse_stream(read_line, &reader, on_pair, &reader);
    if (result > 0 && result != reader.first_refused_line) {
        // After the parse the counter stands at the end of the text, so it is set back for the
        // message.
        reader.line = result;
        report_error(&reader, "expected [section], key = value, or a comment starting with ; or #");
    }
    // The count decides rather than inih's result, which does not show lines that were too long,
    // since those reached it as blank ones.
    return report->errors == 0;
}

bool server_config_read(ServerOptions* options, const char* path, ServerConfigReport* report) {
    *report = ServerConfigReport{};
    size_t size = 0;
    char* text = file_try_load(path, &size, 1 << 20);
    if (text == nullptr) {
        // There is no line to name yet, so the report is filled by hand instead of through
        // report_error.
        snprintf(report->first_error, sizeof report->first_error, "cannot read the configuration %s", path);
        report->errors = 1;
        log_error("%s", report->first_error);
        return false;
    }
    // Everything after this works on zero-terminated text, so a zero byte in the middle would make
    // the rest of the file vanish without a message.
    if (strlen(text) != size) {
        free(text);
        snprintf(report->first_error, sizeof report->first_error, "%s holds a zero byte: not a text file",
                 path);
        report->errors = 1;
        log_error("%s", report->first_error);
        return false;
    }
    // Set before the text is read, so the path stays in the options even when a line turns out
    // bad.
    text_copy(options->config_path, sizeof options->config_path, path);
    bool ok = server_config_read_text(options, path, text, report);
    free(text);
    return ok;
}

// "conf/server.ini" gives "conf", and "server.ini" or no configuration gives ".".
void server_config_folder(const ServerOptions* options, char* out, size_t room) {
    const char* slash = strrchr(options->config_path, '/');
    if (options->config_path[0] == '\0' || slash == nullptr) {
        text_copy(out, room, ".");
    } else if (slash == options->config_path) {
        // For a file directly under the root the part before the slash is empty, so the slash
        // itself is the folder.
        text_copy(out, room, "/");
    } else {
        snprintf(out, room, "%.*s", static_cast<int>(slash - options->config_path), options->config_path);
    }
}

bool server_config_map_path(const ServerOptions* options, const char* entry, const char* maps_folder,
                            char* out, size_t room) {
    if (strcmp(entry, "flat") == 0) {
        text_copy(out, room, entry);
        return true;
    }
    char folder[512];
    server_config_folder(options, folder, sizeof folder);
    // The null in the middle stands for the entry as given, with no folder before it. For "pit"
    // with the configuration in conf and the folder maps, the order is conf/pit, conf/pit.vxl,
    // pit, pit.vxl, maps/pit, maps/pit.vxl.
    const char* folders[3] = {folder, nullptr, maps_folder};
    for (const char* f : folders) {
        if (entry[0] == '/' && f != nullptr) {
            continue; // an absolute path is tried as given only
        }
        for (const char* suffix : {"", ".vxl"}) {
            char candidate[1024];
            int n = f ? snprintf(candidate, sizeof candidate, "%s/%s%s", f, entry, suffix)
                      : snprintf(candidate, sizeof candidate, "%s%s", entry, suffix);
            // snprintf returns the length it needed, so a value at or above the size means the
            // path was cut. Such a candidate is skipped, as a cut path could name some other file;
            // the same goes for one that would not fit the caller's buffer.
            if (n > 0 && static_cast<size_t>(n) < sizeof candidate && static_cast<size_t>(n) < room &&
                file_exists(candidate)) {
                text_copy(out, room, candidate);
                return true;
            }
        }
    }
    return false;
}

void server_config_map_name(const char* entry, char* out, size_t room) {
    const char* slash = strrchr(entry, '/');
    const char* base = slash ? slash + 1 : entry;
    size_t length = strlen(base);
    // The length test keeps a file called just ".vxl" from ending up with an empty name. For
    // "maps/pit.vxl" the base has 7 characters, of which 3 remain.
    if (length > 4 && strcmp(base + length - 4, ".vxl") == 0) {
        length -= 4;
    }
    snprintf(out, room, "%.*s", static_cast<int>(length), base);
}

// A path from --bans is used as it stands, relative to the working directory and not to the
// configuration's folder.
void server_config_bans_path(const ServerOptions* options, char* out, size_t room) {
    if (options->bans_path[0] != '\0') {
        text_copy(out, room, options->bans_path);
        return;
    }
    char folder[512];
    server_config_folder(options, folder, sizeof folder);
    snprintf(out, room, "%s/bans.txt", folder);
}
