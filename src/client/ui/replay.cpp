// The replay of a demo file (see replay.h).
#include "ui/replay.h"

#include "core/config.h"
#include "core/input.h"
#include "core/keys.h"
#include "core/modules.h"
#include "game/demostart.h"
#include "game/gamestate.h"
#include "gfx/font.h"
#include "net/network.h"
#include "net/record.h"
#include "shared/log.h"
#include "shared/protocol/demo.h"
#include "ui/huddraw.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cstdio>
#include <ctime>

namespace {

DemoPlayback playback = {};
bool running = false;
bool ended_notice = false;

constexpr float SEEK_SHORT = 10.0f; // seconds
constexpr float SEEK_LONG = 60.0f;

void on_recorded_disconnect() {
    big_notice_set("The recorded connection ended here", COLOR_YELLOW, 5.0f);
}

void replay_sub_step(float step) {
    if (!running) {
        return;
    }
    demo_playback_update(&playback, step);
    if (playback.finished && !ended_notice) {
        ended_notice = true;
        big_notice_set(playback.reader.error[0] ? "Replay ended: the demo file is damaged"
                                                : "Replay finished",
                       playback.reader.error[0] ? COLOR_RED : COLOR_WHITE, 10.0f);
    }
}

// The record key: a demo of the game from now on, into demos/ under the
// date and time, or the end of the recording that runs.
bool record_key(const InputEvent& event) {
    if (event.kind != INPUT_KEY || event.action != ACTION_RECORD_DEMO) {
        return false;
    }
    if (event.press != INPUT_PRESS) {
        return true;
    }
    char line[300];
    if (record_active()) {
        snprintf(line, sizeof line, "Demo saved: %s", record_path());
        record_stop();
        big_notice_set(line, COLOR_WHITE, 3.0f);
        return true;
    }
    // The name is claimed before anything is written: a second recording
    // within the same second gets a name of its own instead of replacing the
    // first.
    char path[128];
    if (!record_claim_demo_name(time(nullptr), path, sizeof path)) {
        log_error("No free demo name in demos/");
        big_notice_set("No demo recorded: see the log", COLOR_RED, 3.0f);
    } else if (record_start_now(path, demostart_write)) {
        snprintf(line, sizeof line, "Recording a demo to %s", path);
        big_notice_set(line, COLOR_WHITE, 3.0f);
    } else {
        remove(path); // the claimed name stays free for the next try
        big_notice_set("No demo recorded: see the log", COLOR_RED, 3.0f);
    }
    return true;
}

bool replay_input(const InputEvent& event) {
    if (!running) {
        return record_key(event);
    }
    if (event.kind != INPUT_KEY || event.source != INPUT_FROM_KEYBOARD) {
        return false;
    }
    bool press = event.press == INPUT_PRESS || event.press == INPUT_REPEAT;
    switch (event.key) {
    case GLFW_KEY_P:
        if (event.press == INPUT_PRESS) {
            playback.paused = !playback.paused;
            log_info(playback.paused ? "Replay paused at %.1f s" : "Replay goes on at %.1f s",
                     playback.clock_ms / 1000.0);
        }
        return true;
    case GLFW_KEY_UP:
        if (event.press == INPUT_PRESS) {
            demo_playback_set_speed(&playback, playback.speed * 2.0f);
            log_info("Replay speed %gx", double(playback.speed));
        }
        return true;
    case GLFW_KEY_DOWN:
        if (event.press == INPUT_PRESS) {
            demo_playback_set_speed(&playback, playback.speed * 0.5f);
            log_info("Replay speed %gx", double(playback.speed));
        }
        return true;
    case GLFW_KEY_RIGHT:
    case GLFW_KEY_PAGE_DOWN:
        if (press) {
            demo_playback_seek(&playback, event.key == GLFW_KEY_RIGHT ? SEEK_SHORT : SEEK_LONG);
            log_info("Replay seeks to %.1f s", playback.clock_ms / 1000.0);
        }
        return true;
    default:
        return false;
    }
}

void replay_draw_2d(float, float scale_y) {
    if (!running) {
        return;
    }
    char line[96];
    int seconds = int(playback.clock_ms / 1000.0);
    if (playback.finished) {
        snprintf(line, sizeof line, "REPLAY  finished at %d:%02d", seconds / 60, seconds % 60);
    } else if (playback.paused) {
        snprintf(line, sizeof line, "REPLAY  paused at %d:%02d  (P: go on)", seconds / 60, seconds % 60);
    } else {
        snprintf(line, sizeof line, "REPLAY  %gx  %d:%02d", double(playback.speed), seconds / 60,
                 seconds % 60);
    }
    // At the top centre: the notices and the kill feed fill the top left.
    float size = 18.0f * scale_y;
    float width = float(settings.xres);
    glColor4ub(255, 200, 60, 255);
    hud_text_centered(line, width / 2, float(settings.yres) - 8.0f * scale_y, size);
    glColor4ub(255, 255, 255, 255);
}

void replay_shutdown() {
    replay_stop();
}

} // namespace

const Module replay_module = {.name = "replay",
                              .sub_step = replay_sub_step,
                              .draw_2d = replay_draw_2d,
                              .input = replay_input,
                              .shutdown = replay_shutdown};

bool replay_start(const char* path) {
    replay_stop();
    if (!demo_playback_start(&playback, path, network_dispatch)) {
        return false;
    }
    playback.on_disconnect = on_recorded_disconnect;
    // A replay is a recorded connection: it starts from the state every
    // connection starts from (nothing of the last game's players, teams or
    // messages); its own map start then starts the round.
    modules_connection_start();
    network_connection.replaying = true;
    running = true;
    ended_notice = false;
    return true;
}

bool replay_running() {
    return running;
}

void replay_stop() {
    if (running) {
        demo_playback_stop(&playback);
        network_connection.replaying = false;
        running = false;
    }
}
