// The server program's course (see server_run.h).
#include "server_run.h"

#include "server_command_line.h"
#include "server_config.h"
#include "server_host.h"
#include "server_link.h"
#include "server_relay.h"

#include "shared/file.h"
#include "shared/log.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

// Takes the server program from its command line to its exit status. Options and the first map are
// settled before ENet starts, then the signal handlers are installed, the server starts and the
// loop steps it until there is a reason to stop. The handlers only set flags, which the loop reads
// between steps, so no server work runs in signal context. The optional extras hooks are called at
// fixed points along the way.
static volatile sig_atomic_t stop_signal = 0;

static volatile sig_atomic_t hold_signal = 0;

static void on_signal(int number) {
    stop_signal = number;
}

static void on_hold_signal(int) {
    hold_signal = 1;
}

// The maps live in maps/ beside the executable in the build's folder, and in
// the data directory when installed (bin/ and share/quarrybound/maps/).
static void maps_folder(char* out, size_t room) {
    char exe[400];
    // readlink does not end the text with a zero; asking for one byte less than the buffer leaves
    // room to add it.
    ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0) {
        snprintf(out, room, "maps");
        return;
    }
    exe[length] = '\0';
    char* slash = strrchr(exe, '/');
    if (slash != nullptr) {
        *slash = '\0';
    }
    snprintf(out, room, "%s/maps", exe);
    char installed[512];
    snprintf(installed, sizeof installed, "%s/../share/quarrybound/maps", exe);
    // The folder beside the executable wins whenever it exists. If neither exists, out keeps that
    // first path, and the lookups that follow fail with it in their messages.
    if (!file_exists(out) && file_exists(installed)) {
        snprintf(out, room, "%s", installed);
    }
}

// The map served first: --map, else the rotation's first entry, else the
// reference map (a flat one when it is missing).
static bool first_map(ServerOptions* options) {
    // An explicit path is taken unchecked here, and a rotation entry that cannot be found ends the
    // run. Only the default map falls back to the flat one.
    if (options->map_path[0] != '\0') {
        return true;
    }
    char folder[512];
    maps_folder(folder, sizeof folder);
    if (options->map_count > 0) {
        if (!server_config_map_path(options, options->maps[0], folder, options->map_path,
                                    sizeof options->map_path)) {
            log_error("map %s of the rotation not found (looked beside the configuration, in the working "
                      "folder and in %s)",
                      options->maps[0], folder);
            return false;
        }
        return true;
    }
    int n = snprintf(options->map_path, sizeof options->map_path, "%.400s/quarry.vxl", folder);
    if (n < 0 || !file_exists(options->map_path)) {
        log_warn("the reference map %s is missing: serving a flat map", options->map_path);
        snprintf(options->map_path, sizeof options->map_path, "flat");
    }
    return true;
}

// Returns 2 when the options, the map or the prepare hook fail, all before ENet is up, and 1 when
// ENet, the server or the started hook fail. Help and a normal stop return 0. Each exit after
// enet_initialize succeeds has to call enet_deinitialize.
int server_run(int argc, char** argv, const ServerRunExtras* extras) {
    static ServerOptions options;
    const char* more = extras != nullptr && extras->usage != nullptr ? extras->usage : "";
    if (!server_command_line_parse(&options, argc, argv)) {
        fprintf(stderr, "%s%s", server_command_line_usage(), more);
        return 2;
    }
    if (options.help) {
        fprintf(stdout, "%s%s", server_command_line_usage(), more);
        return 0;
    }
    // Runs before the prepare hook, so the hook sees map_path already filled in.
    if (!first_map(&options)) {
        return 2;
    }
    if (extras != nullptr && extras->prepare != nullptr && !extras->prepare(extras->user, options)) {
        return 2;
    }
    if (enet_initialize() != 0) {
        log_error("cannot initialise ENet");
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // SIGUSR1 makes the bots hold still from then on, so that a match can end
    // with a map nobody changes any more (the soak compares maps that way).
    struct sigaction hold {};
    hold.sa_handler = on_hold_signal;
    sigemptyset(&hold.sa_mask);
    sigaction(SIGUSR1, &hold, nullptr);
    // Writing to a closed pipe or socket then returns an error instead of ending the process.
    signal(SIGPIPE, SIG_IGN);

    static Server server;
    maps_folder(server.maps_folder, sizeof server.maps_folder);
    server.console = true;
    if (!server_start(&server, options)) {
        enet_deinitialize();
        return 1;
    }
    if (extras != nullptr && extras->started != nullptr && !extras->started(extras->user, &server)) {
        server_stop(&server);
        enet_deinitialize();
        return 1;
    }
    const char* why = nullptr;
    while (why == nullptr) {
        server_step(&server, 1);
        if (extras != nullptr && extras->step != nullptr) {
            extras->step(extras->user, &server);
        }
        // bots_passive doubles as the latch: hold_signal is never cleared, yet the message is
        // logged once.
        if (hold_signal != 0 && !server.options.bots_passive) {
            server.options.bots_passive = true;
            log_info("SIGUSR1: the bots hold still from now on");
        }
        // A signal takes precedence over the done hook, and the hook over the time limit. The
        // reason is looked for after the step, so at least one step always runs.
        if (stop_signal != 0) {
            why = stop_signal == SIGINT ? "SIGINT" : "SIGTERM";
        } else if (extras != nullptr && extras->done != nullptr &&
                   (why = extras->done(extras->user, &server)) != nullptr) {
            break;
        } else if (options.max_seconds > 0 && server_now(&server) >= options.max_seconds) {
            why = "--max-seconds";
        }
    }
    log_info("stopping on %s after %.1f s", why, server_now(&server));
    if (extras != nullptr && extras->stopping != nullptr) {
        extras->stopping(extras->user, &server);
    }
    server_stop(&server);
    enet_deinitialize();
    return 0;
}
