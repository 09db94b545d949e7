// quarrybound-server: the local game server. It serves a map on loopback,
// relays what its players do, and doubles as the scripted test peer and the
// load generator of the test suite. Every run can be bounded (--max-seconds,
// --duration); SIGINT and SIGTERM end it gracefully.
#include "server_config.h"
#include "server_host.h"
#include "server_hosting.h"
#include "server_link.h"
#include "server_load.h"
#include "server_msglog.h"
#include "server_relay.h"
#include "server_script.h"

#include "shared/file.h"
#include "shared/log.h"

#include <climits>
#include <csignal>
#include <cstring>
#include <unistd.h>

static volatile sig_atomic_t stop_signal = 0;

static volatile sig_atomic_t hold_signal = 0;

static void on_signal(int number) {
    stop_signal = number;
}

static void on_hold_signal(int) {
    hold_signal = 1;
}

// With a message log every received message is described before the relay
// handles it.
// A login's line says only that one came: the password reaches no log.
static void logged_message(Server* server, int id, const uint8_t* data, size_t length) {
    if (server_hosting_is_login(data, length)) {
        server_message_log(server, "player %d PacketChat /login (the password is not logged)", id);
    } else {
        server_log_message(server, id, data, length);
    }
    server_handle_message(server, id, data, length);
}

// The maps live in maps/ beside the executable in the build's folder, and in
// the data directory when installed (bin/ and share/quarrybound/maps/).
static void maps_folder(char* out, size_t room) {
    char exe[400];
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
    if (!file_exists(out) && file_exists(installed)) {
        snprintf(out, room, "%s", installed);
    }
}

// The map served first: --map, else the rotation's first entry, else the
// reference map (a flat one when it is missing).
static bool first_map(ServerOptions* options) {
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

int main(int argc, char** argv) {
    static ServerOptions options;
    if (!server_options_parse(&options, argc, argv)) {
        fputs(server_options_usage(), stderr);
        return 2;
    }
    if (options.help) {
        fputs(server_options_usage(), stdout);
        return 0;
    }
    if (!first_map(&options)) {
        return 2;
    }
    Script script;
    script.next = 0;
    if (options.script_path[0] != '\0' && !server_script_load(&script, options.script_path)) {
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
    signal(SIGPIPE, SIG_IGN);

    static Server server;
    if (options.log_path[0] != '\0') {
        server.message_log = fopen(options.log_path, "w");
        if (server.message_log == nullptr) {
            log_error("cannot create the message log %s", options.log_path);
            enet_deinitialize();
            return 1;
        }
    }
    maps_folder(server.maps_folder, sizeof server.maps_folder);
    server.console = true;
    if (!server_start(&server, options)) {
        enet_deinitialize();
        return 1;
    }
    if (server.message_log != nullptr) {
        server.hooks.message = logged_message;
    }
    if (options.load_players > 0) {
        server_load_start(options);
    }
    const char* why = nullptr;
    while (why == nullptr) {
        server_step(&server, 1);
        server_script_run(&server, &script);
        if (hold_signal != 0 && !server.options.bots_passive) {
            server.options.bots_passive = true;
            log_info("SIGUSR1: the bots hold still from now on");
        }
        if (stop_signal != 0) {
            why = stop_signal == SIGINT ? "SIGINT" : "SIGTERM";
        } else if (server.stop_requested) {
            why = "the script's stop";
        } else if (options.load_players > 0 && server_load_done()) {
            why = "the end of the load run";
        } else if (options.max_seconds > 0 && server_now(&server) >= options.max_seconds) {
            why = "--max-seconds";
        }
    }
    log_info("stopping on %s after %.1f s", why, server_now(&server));
    if (options.load_players > 0) {
        server_load_stop();
    }
    server_stop(&server);
    enet_deinitialize();
    return 0;
}
