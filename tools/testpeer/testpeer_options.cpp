// The test peer's own options (see testpeer_options.h).
#include "testpeer_options.h"

#include "server_options.h"

#include "shared/log.h"
#include "shared/text.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Splits the command line in two: the test peer's own options land in a TestpeerOptions, and the
// remaining arguments are handed on for the server's parser. testpeer_options_take judges each
// value by itself. testpeer_options_check also needs the server's parsed options, so it runs after
// both parsers and judges the combination.
const char USAGE[] =
    "\n"
    "quarrybound-testpeer is the server with the test suite's tools:\n"
    "  --script FILE       send the timed messages of FILE (lines \"SECONDS KIND ARGS...\", the seconds\n"
    "                      counted from the moment the first client has the map and the game state)\n"
    "  --log FILE          write every received message, decoded, one line each\n"
    "  --load N            connect N simulated players who move, chat and dig\n"
    "  --duration S        length of the load run in seconds (required with --load)\n"
    "\n"
    "Script kinds: block_edit ID ACTION X Y Z | block_line ID X1 Y1 Z1 X2 Y2 Z2 |\n"
    "  chat ID TYPE TEXT... | fog RRGGBB | set_color ID RRGGBB | position X Y Z |\n"
    "  orientation X Y Z | raw HEX | disconnect [REASON [TEXT...]] | stop\n";

// Refuses a path that would not fit with its terminator, so a name is never cut short into that of
// another file.
bool copy_path(char* out, size_t room, const char* value) {
    if (value == nullptr || *value == '\0' || strlen(value) >= room) {
        return false;
    }
    text_copy(out, room, value);
    return true;
}

} // namespace

const char* testpeer_options_usage() {
    return USAGE;
}

// `rest` receives argv's own pointers, not copies, so argv must outlive it. A repeated option
// overwrites the earlier value.
bool testpeer_options_take(TestpeerOptions* options, int argc, char** argv, std::vector<char*>* rest) {
    rest->clear();
    for (int i = 0; i < argc; i++) {
        const char* option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok = true;
        if (i > 0 && strcmp(option, "--script") == 0) {
            ok = copy_path(options->script_path, sizeof options->script_path, value);
        } else if (i > 0 && strcmp(option, "--log") == 0) {
            ok = copy_path(options->log_path, sizeof options->log_path, value);
        } else if (i > 0 && strcmp(option, "--load") == 0) {
            char* end = nullptr;
            errno = 0;
            long n = value != nullptr ? strtol(value, &end, 10) : 0;
            // `end` marks where the number stopped: "12x" leaves it on the x and is refused. errno
            // catches a number too large for long.
            ok = value != nullptr && end != value && *end == '\0' && errno == 0 && n >= 1 &&
                 n <= SERVER_MAX_PLAYERS_LIMIT;
            options->load_players = static_cast<int>(n);
        } else if (i > 0 && strcmp(option, "--duration") == 0) {
            char* end = nullptr;
            float s = value != nullptr ? strtof(value, &end) : 0;
            // strtof turns an overflow into infinity, so isfinite refuses that as well as "inf"
            // and "nan".
            ok = value != nullptr && end != value && *end == '\0' && std::isfinite(s) && s > 0 && s <= 86400;
            options->load_duration = s;
        } else {
            rest->push_back(argv[i]);
            continue;
        }
        if (!ok) {
            log_error("bad or missing value for %s: %s (see --help)", option, value ? value : "(none)");
            return false;
        }
        // Steps over the value just consumed, so it is not taken for an argument.
        i++;
    }
    return true;
}

bool testpeer_options_check(const TestpeerOptions& options, const ServerOptions& server) {
    if (options.load_players > 0 && options.load_duration <= 0) {
        log_error("--load needs --duration: a load run is always bounded in time");
        return false;
    }
    // With 32 slots, 8 bots and 24 simulated players fit exactly; one more is refused.
    if (server.bots + options.load_players > server.max_players) {
        log_error("--bots %d and --load %d are more than the %d player slots (--max-players)", server.bots,
                  options.load_players, server.max_players);
        return false;
    }
    return true;
}
