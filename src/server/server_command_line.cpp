// Command-line parsing of the local game server. Every value is checked
// before it is used; a bad command line stops the server before it binds.
#include "server_command_line.h"
#include "server_config.h"

#include "shared/log.h"
#include "shared/text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The usage text below names the default port.
static_assert(ADDRESS_DEFAULT_PORT == 32887, "update the usage text");

// Turns the arguments of the process into a filled ServerOptions, or refuses them as a whole.
// Parsing makes two passes over argv: the first looks only for --config and loads that file into
// the options, the second walks the flags in order and overwrites what the file set. Small parsers
// check one kind of value each and write their result only once the text has passed. The first bad
// flag or value is logged and ends the parse with false, and by then the options may already hold
// earlier flags, so a caller must not use them after a failure.
static const char USAGE[] =
    "usage: quarrybound-server [options]\n"
    "  --port P            game port (default 32887)\n"
    "  --config FILE       read the settings of FILE (INI: [server] and [admin]); the other flags win\n"
    "  --bind ADDRESS      IPv4 address to listen on (default 127.0.0.1; 0.0.0.0 for every interface)\n"
    "  --map FILE          VXL map to serve (default: maps/quarry.vxl beside the executable;\n"
    "                      \"flat\" serves a flat floor)\n"
    "  --maps A,B,...      the map rotation: files or names of maps/ (replaces the configuration's)\n"
    "  --motd TEXT         greeting sent to each player who joins\n"
    "  --bans FILE         the ban list (default: bans.txt next to the configuration)\n"
    "  --mode ctf|tc       game mode: capture the intel or territory control (default ctf)\n"
    "  --team1 NAME        first team's name, at most 10 characters (default Blue)\n"
    "  --team2 NAME        second team's name (default Green)\n"
    "  --team1-color RRGGBB, --team2-color RRGGBB   team colours\n"
    "  --fog RRGGBB        fog and sky colour (default 80E8FF)\n"
    "  --name TEXT         server name shown in LAN discovery\n"
    "  --max-players N     player slots, 1 to 250 (default 32)\n"
    "  --only-v4           accept only protocol 4; others are disconnected with \"Wrong protocol\"\n"
    "  --challenge         send a challenge and check the reply\n"
    "  --version-request   ask every client for its version\n"
    "  --extensions        announce the server's extension list\n"
    "  --short-map-start   announce the map with the 4-byte start (no CRC, no cache lookup)\n"
    "  --record FILE       record the match as a demo (watch it with the client's --play)\n"
    "  --bots N            add N players of the server's own who walk between the bases (at most 32)\n"
    "  --max-seconds S     stop after S seconds\n"
    "  --capture-limit N   captures that win a capture-the-intel round, 1 to 255 (default 10)\n"
    "  --respawn-time S    seconds from a death to the next life, 0 to 60 (default 5)\n"
    "  --bots-passive      the bots stand where they spawn and never fight (targets for practice);\n"
    "                      SIGUSR1 makes them hold still from then on\n"
    "  --export-map FILE   write the map as it is when the server stops (VXL)\n"
    "  --bot-skill N       bots' aim, 0 (slow and wild) to 100 (quick and sure) (default 50)\n"
    "  --lan-ports A-B     probe ports answered with the LAN description (default 32882-32891;\n"
    "                      \"none\" answers on none)\n"
    "  --help              show this text\n";

// The text is a static constant, so the pointer stays valid for the whole run and must not be
// freed. Its ranges and defaults are written by hand: a changed limit in the parser has to be
// changed there too.
const char* server_command_line_usage() {
    return USAGE;
}

// Accepts a plain number of seconds above 0 and up to 86400, fractions included; on failure the
// output keeps its old value.
static bool parse_seconds(const char* text, float* out) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char* end = nullptr;
    // strtof stops at the first character it cannot use, so the end pointer must rest on the
    // terminating zero: "10" passes, while "10s" stops at the s and is refused. The finite test is
    // needed for "nan", which strtof accepts and which would slip through both range comparisons,
    // since any comparison with it is false.
    float value = strtof(text, &end);
    // A day is far beyond any bounded run; it keeps the clocks' sums exact.
    if (*end != '\0' || !std::isfinite(value) || value <= 0 || value > 86400) {
        return false;
    }
    *out = value;
    return true;
}

// Reads exactly six hex digits, in either case and without a leading # sign, into red, green and
// blue bytes. A bad digit returns before the output is touched, so the old colour stays whole.
static bool parse_rgb(const char* text, uint8_t out[3]) {
    if (text == nullptr || strlen(text) != 6) {
        return false;
    }
    unsigned value = 0;
    for (int i = 0; i < 6; i++) {
        char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return false;
        }
        // Each digit pushes the earlier ones up by four bits, so six digits fill 24 bits: "80E8FF"
        // becomes 0x80E8FF, which splits below into 0x80, 0xE8 and 0xFF, that is 128, 232 and 255.
        value = value << 4 | digit;
    }
    out[0] = value >> 16;
    out[1] = (value >> 8) & 0xFF;
    out[2] = value & 0xFF;
    return true;
}

// Refuses a text that does not fit instead of cutting it.
static bool copy_text(char* out, size_t room, const char* text) {
    // The terminating zero needs a place as well, so a text as long as the room is already too
    // long: a room of 32 bytes takes at most 31 characters. A null text, from a flag that ends the
    // command line, is refused here, which lets callers pass the value on unchecked.
    if (text == nullptr || strlen(text) >= room) {
        return false;
    }
    text_copy(out, room, text);
    return true;
}

// Takes "none", a single port or a range A-B, and stores it as an inclusive pair of first and last
// port.
static bool parse_lan_ports(const char* text, uint16_t* first, uint16_t* last) {
    if (text == nullptr) {
        return false;
    }
    // No port at all is stored as the range 1 to 0, whose first lies above its last, so no port
    // number falls inside it.
    if (strcmp(text, "none") == 0) {
        *first = 1;
        *last = 0;
        return true;
    }
    // The argument is const, and the split below writes a zero over the dash, so the work is done
    // on a copy. Text that does not fit the copy is refused.
    char copy[32];
    if (!copy_text(copy, sizeof copy, text)) {
        return false;
    }
    char* dash = strchr(copy, '-');
    long a, b;
    if (dash == nullptr) {
        if (!server_option_number(copy, 1, 65535, &a)) {
            return false;
        }
        // A single port is a range of one: "32885" gives 32885 for both ends.
        b = a;
    } else {
        *dash = '\0';
        // The order of the tests matters: a and b are compared only after both have been parsed.
        // The ends may lie at most 64 apart, which allows 65 ports; the default 32882-32891 has a
        // difference of 9 and covers 10. A reversed range such as 32891-32882 is refused.
        if (!server_option_number(copy, 1, 65535, &a) || !server_option_number(dash + 1, 1, 65535, &b) ||
            b < a || b - a > 64) {
            return false;
        }
    }
    *first = static_cast<uint16_t>(a);
    *last = static_cast<uint16_t>(b);
    return true;
}

// The configuration file comes first wherever --config stands, so that every
// other flag wins over it.
static bool read_config_first(ServerOptions* options, int argc, const char* const* argv) {
    // The bound leaves room for a file name, so a --config that ends the command line is passed
    // over here and refused by the main loop, which finds no value for it.
    for (int i = 1; i + 1 < argc; i++) {
        if (strcmp(argv[i], "--config") == 0) {
            ServerConfigReport report;
            // The report can be dropped because the reader logs each error itself.
            return server_config_read(options, argv[i + 1], &report);
        }
    }
    return true;
}

// Flags are applied from left to right, so of two flags that set the same option the later one
// wins. Options named neither in the file nor by a flag keep what the caller put in them.
bool server_command_line_parse(ServerOptions* options, int argc, const char* const* argv) {
    if (!read_config_first(options, argc, argv)) {
        return false;
    }
    for (int i = 1; i < argc; i++) {
        const char* option = argv[i];
        // Null when the flag is the last argument; the value parsers have to cope with that.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok = true;
        // Flags are assumed to take a value; a plain switch must clear this, or the argument after
        // it would be skipped as its value.
        bool takes_value = true;
        long number = 0;
        if (strcmp(option, "--help") == 0 || strcmp(option, "-h") == 0) {
            // Help does not end the parse: a bad flag after it still makes the whole command line
            // fail.
            options->help = true;
            takes_value = false;
        } else if (strcmp(option, "--only-v4") == 0) {
            options->only_v4 = true;
            takes_value = false;
        } else if (strcmp(option, "--challenge") == 0) {
            options->challenge = true;
            takes_value = false;
        } else if (strcmp(option, "--version-request") == 0) {
            options->version_request = true;
            takes_value = false;
        } else if (strcmp(option, "--extensions") == 0) {
            options->extensions = true;
            takes_value = false;
        } else if (strcmp(option, "--short-map-start") == 0) {
            options->short_map_start = true;
            takes_value = false;
        } else if (strcmp(option, "--port") == 0) {
            ok = server_option_number(value, 1, 65535, &number);
            options->port = static_cast<uint16_t>(number);
        } else if (strcmp(option, "--bind") == 0) {
            ok = value != nullptr && server_address_is_ipv4(value) &&
                 copy_text(options->bind, sizeof options->bind, value);
        } else if (strcmp(option, "--config") == 0) {
            ok = value != nullptr; // read before the other flags
        } else if (strcmp(option, "--map") == 0) {
            // One map is also a rotation of its own, so it replaces the list from the
            // configuration. The value goes through the list parser, which refuses an empty one.
            ok = copy_text(options->map_path, sizeof options->map_path, value) &&
                 server_config_set_maps(options, value);
        } else if (strcmp(option, "--maps") == 0) {
            ok = value != nullptr && server_config_set_maps(options, value);
            // Clearing the single map lets the later flag win: "--map a --maps b,c" ends with no
            // map path and the rotation b, c, while "--maps b,c --map a" ends with a in both.
            options->map_path[0] = '\0'; // the first of the list is served
        } else if (strcmp(option, "--motd") == 0) {
            ok = copy_text(options->motd, sizeof options->motd, value);
        } else if (strcmp(option, "--bans") == 0) {
            // An empty path is refused because server_config_bans_path takes an empty one to mean
            // that none was given.
            ok = value != nullptr && *value != '\0' &&
                 copy_text(options->bans_path, sizeof options->bans_path, value);
        } else if (strcmp(option, "--mode") == 0) {
            if (value != nullptr && strcmp(value, "ctf") == 0) {
                options->mode = 0;
            } else if (value != nullptr && strcmp(value, "tc") == 0) {
                options->mode = 1;
            } else {
                ok = false;
            }
        } else if (strcmp(option, "--team1") == 0 || strcmp(option, "--team2") == 0) {
            // The seventh character is the team's digit, so '1' gives index 0 and '2' gives index
            // 1. The same index works for the colour flags below, which share the prefix.
            int team = option[6] - '1';
            ok = value != nullptr && *value != '\0' &&
                 copy_text(options->team_names[team], sizeof options->team_names[team], value);
        } else if (strcmp(option, "--team1-color") == 0 || strcmp(option, "--team2-color") == 0) {
            ok = parse_rgb(value, options->team_colors[option[6] - '1']);
        } else if (strcmp(option, "--fog") == 0) {
            ok = parse_rgb(value, options->fog);
        } else if (strcmp(option, "--name") == 0) {
            ok = copy_text(options->name, sizeof options->name, value);
        } else if (strcmp(option, "--max-players") == 0) {
            ok = server_option_number(value, 1, SERVER_MAX_PLAYERS_LIMIT, &number);
            options->max_players = static_cast<int>(number);
        } else if (strcmp(option, "--record") == 0) {
            ok = copy_text(options->record_path, sizeof options->record_path, value);
        } else if (strcmp(option, "--bots-passive") == 0) {
            options->bots_passive = true;
            takes_value = false;
        } else if (strcmp(option, "--export-map") == 0) {
            ok = copy_text(options->export_path, sizeof options->export_path, value);
        } else if (strcmp(option, "--bots") == 0) {
            ok = server_option_number(value, 0, SERVER_BOTS_MAX, &number);
            options->bots = static_cast<int>(number);
        } else if (strcmp(option, "--max-seconds") == 0) {
            ok = parse_seconds(value, &options->max_seconds);
        } else if (strcmp(option, "--capture-limit") == 0) {
            ok = server_option_number(value, 1, 255, &number);
            options->capture_limit = static_cast<int>(number);
        } else if (strcmp(option, "--respawn-time") == 0) {
            ok = server_option_number(value, 0, 60, &number);
            options->respawn_seconds = static_cast<int>(number);
        } else if (strcmp(option, "--bot-skill") == 0) {
            ok = server_option_number(value, 0, 100, &number);
            options->bot_skill = static_cast<int>(number);
        } else if (strcmp(option, "--lan-ports") == 0) {
            ok = parse_lan_ports(value, &options->lan_first, &options->lan_last);
        } else {
            log_error("unknown option %s (see --help)", option);
            return false;
        }
        // The one exit for every refused value. Some branches above have stored a converted number
        // by now, but the false return comes before anything reads it.
        if (!ok) {
            log_error("bad or missing value for %s: %s (see --help)", option, value ? value : "(none)");
            return false;
        }
        // Steps over the value, so that it is not read as a flag in the next round.
        if (takes_value) {
            i++;
        }
    }
    return true;
}
