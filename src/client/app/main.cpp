// Program entry: start-up in its fixed order, then the frame loop
// (app/frame.h), and the exit handler.
#include "app/capture.h"
#include "app/frame.h"
#include "app/menuhooks.h"
#include "app/modules.h"
#include "app/window.h"
#include "core/config.h"
#include "core/keys.h"
#include "core/modules.h"
#include "discovery/discovery.h"
#include "discovery/ping.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "gfx/font.h"
#include "gfx/tesselator.h"
#include "gfx/texture.h"
#include "map/debris.h"
#include "map/map.h"
#include "net/maptransfer.h"
#include "net/network.h"
#include "net/record.h"
#include "render/camera.h"
#include "render/chunk.h"
#include "render/world.h"
#include "shared/log.h"
#include "shared/protocol/packets.h"
#include "shared/version.h"
#include "ui/hud.h"
#include "ui/hudchat.h"
#include "ui/hudinput.h"
#include "ui/menuscreens.h"
#include "ui/replay.h"
#include "ui/screen.h"
#include "ui/uipass.h"
#include "ui/uitext.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

namespace {

// Set by SIGINT and SIGTERM: the loop ends as if the window had been closed,
// so the exit handler still disconnects from the server gracefully.
volatile sig_atomic_t quit_requested = 0;

void on_quit_signal(int) {
    quit_requested = 1;
}

void make_folders() {
    for (const char* folder : {"logs", "cache", "screenshots", "vxl", "demos"}) {
        struct stat st;
        if (stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) {
            mkdir(folder, 0755); // failures are not reported
        }
    }
}

void open_daily_log() {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char path[64];
    strftime(path, sizeof path, "logs/%m-%d-%Y.log", &local);
    log_open_file(path);
}

void gl_state_init() {
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glClearDepth(1.0);
    glDepthFunc(GL_LEQUAL);
    glShadeModel(GL_SMOOTH);
    glDisable(GL_FOG);
}

// The hooks through which lower layers reach the window, the screens and the
// capture, set before any module starts.
void hooks_install() {
    // Game-state times (chat lines, notices) use the window clock like the HUD.
    game_clock = time_now;
    network_on_server_disconnect = [] { screen_set(&screen_servers); };
    // Baked text depends on the window size: drop it before the new viewport.
    window_resize_hook = [](int, int) { font_cache_clear(); };
    hud_pointer_capture_hook = pointer_capture;
    hud_clipboard_hook = clipboard_text;
    window_install_menu_hooks();
    keys_screenshot_hook = screenshot_take;
    keys_save_map_hook = map_export;
}

// What needs the window and its GL context stays here; every subsystem starts
// from its module's init, in table order (core/modules.h, app/modules.cpp).
void subsystems_init() {
    gl_state_init();
    hooks_install();
    modules_use(client_module_table());
    modules_init();
    screen_set(&screen_servers);
}

void shutdown_handler() {
    ping_stop();
    if (network_connected) {
        network_disconnect();
    }
    // The window is closing anyway: the server's acknowledgement may take
    // its time here.
    network_disconnect_wait(NETWORK_DISCONNECT_WAIT_MS / 1000.0);
    discovery_shutdown();
    modules_shutdown();
    window_shutdown();
    log_flush();
}

// The usage and version texts, answered before anything else starts, so that
// they work without a display and leave no files behind.
bool answer_informational(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            printf("Usage: quarrybound                              [server browser]\n"
                   "       quarrybound ulo://<ip>:<port>            [join a server; also -ulo://,\n"
                   "                                                 <ip>:<port> or <ip>]\n"
                   "       quarrybound --record FILE ulo://<ip>:<port>  [record a demo]\n"
                   "       quarrybound --play FILE                  [watch a demo]\n"
                   "       quarrybound --version                    [print the version]\n");
            return true;
        }
        if (strcmp(argv[i], "--version") == 0) {
            printf("Quarrybound %s (protocol %u and %u)\n", GAME_VERSION, PROTOCOL_VERSION_FIRST,
                   PROTOCOL_VERSION_SECOND);
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (answer_informational(argc, argv)) {
        return 0;
    }
    settings_defaults(settings);
    make_folders();
    log_set_threshold(LOG_INFO);
    open_daily_log();
    srand(static_cast<unsigned>(time(nullptr)));
    log_info("Game started!");
    config_load();

    window_create();
    window_install_callbacks();
    if (glewInit() != GLEW_OK) {
        log_error("Could not load extended OpenGL functions!");
    }
    log_info("Vendor: %s", reinterpret_cast<const char*>(glGetString(GL_VENDOR)));
    log_info("Renderer: %s", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    log_info("Version: %s", reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    if (settings.multisamples > 0) {
        glEnable(GL_MULTISAMPLE);
        log_info("MSAAx%i on", settings.multisamples);
    }
    while (glGetError() != GL_NO_ERROR) {
    }

    subsystems_init();
    atexit(shutdown_handler);
    signal(SIGINT, on_quit_signal);
    signal(SIGTERM, on_quit_signal);
    window_apply_swap_interval();

    // Demo options come first and are taken out; what stays is the address.
    const char* record_file = nullptr;
    const char* play_file = nullptr;
    int rest = 1;
    while (rest + 1 < argc && (strcmp(argv[rest], "--record") == 0 || strcmp(argv[rest], "--play") == 0)) {
        (strcmp(argv[rest], "--record") == 0 ? record_file : play_file) = argv[rest + 1];
        rest += 2;
    }
    if (play_file) {
        if (!replay_start(play_file)) {
            exit(1);
        }
        screen_set(&screen_game);
    } else if (rest < argc) {
        if (record_file) {
            record_arm(record_file);
        }
        // Any written form of an address (shared/address.h).
        if (!network_connect_argument(argv[rest])) {
            exit(1);
        }
        screen_set(&screen_game);
    } else if (record_file) {
        // Recording starts with the connection made from the browser.
        record_arm(record_file);
    }

    frame_loop(&quit_requested);
    return 0;
}
