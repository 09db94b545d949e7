// The game screen's input stage (see hudinput.h). Movement, tools, weapons, the menus' choices and the
// camera's own input belong to the gameplay modules further down the route.
#include "ui/hudinput.h"
#include "core/config.h"
#include "core/input.h"
#include "core/keys.h"
#include "game/gamestate.h"
#include "game/hudstate.h"
#include "game/player.h"
#include "net/network.h"
#include "render/camera.h"
#include "shared/log.h"
#include "ui/hudchat.h"
#include "ui/screen.h"

#include <algorithm>
#include <cstdio>

// Turns the game screen's key presses into chat opening, the exit prompt, volume steps and offline
// debug actions. hud_input passes key events to hud_keyboard, whose result tells the route whether
// the event is used up. pointer_released is the prompt's whole state: the quit key toggles it, and
// it decides what yes and no mean. The hooks may be null and are tested before each call.
bool pointer_released = false;
void (*hud_volume_hook)(float gain) = nullptr;
void (*hud_pointer_capture_hook)(bool on) = nullptr;
void (*hud_leave_game_hook)() = nullptr;

namespace {

// Changes flag and capture together, since they are opposites: a released pointer means capture
// off.
void set_pointer(bool released) {
    pointer_released = released;
    if (hud_pointer_capture_hook) {
        hud_pointer_capture_hook(!released);
    }
}

void debug_key(int action_id) {
    switch (action_id) {
    case ACTION_CAMERA_1:
    case ACTION_CAMERA_2:
    case ACTION_CAMERA_3:
    case ACTION_CAMERA_4:
        // Relies on the four camera actions being consecutive and in the order of the camera
        // modes: ACTION_CAMERA_3 gives mode 2.
        camera.mode = action_id - ACTION_CAMERA_1;
        break;
    case ACTION_SNEAK:
        log_info("%f,%f,%f,%f,%f", static_cast<double>(camera.pos.x), static_cast<double>(camera.pos.y),
                 static_cast<double>(camera.pos.z), static_cast<double>(camera.yaw),
                 static_cast<double>(camera.pitch));
        player_local().pos = glm::vec3(256, 63, 256);
        break;
    case ACTION_CROUCH:
        player_local().alive = !player_local().alive;
        break;
    default:
        break;
    }
}

} // namespace

void hud_volume_change(int delta) {
    // At 10 another step up stays at 10, yet the hook and the notice still run. The hook gets
    // tenths: 7 becomes 0.7.
    settings.volume = std::clamp(settings.volume + delta, 0, VOLUME_MAX);
    if (hud_volume_hook) {
        hud_volume_hook(static_cast<float>(settings.volume) / 10.0f);
    }
    char line[32];
    snprintf(line, sizeof line, "Volume: %i", settings.volume);
    chat_add(1, COLOR_RED, line);
    log_info("%s", line);
}

bool hud_keyboard(int action_id, int press, int, int) {
    // Repeats and releases pass on, so holding a volume key moves one step only.
    if (press != INPUT_PRESS) {
        return false;
    }
    switch (action_id) {
    case ACTION_CHAT_GLOBAL:
        hud_chat_open_mode(1, nullptr);
        return true;
    case ACTION_CHAT_COMMAND:
        // The slash is pasted in, and pasting does not use up the skipped character; the key's own
        // character is dropped, so the line does not start with two slashes.
        hud_chat_open_mode(1, "/");
        return true;
    case ACTION_YES:
        if (pointer_released) {
            // Clears the prompt before leaving, so that it is not still up afterwards.
            set_pointer(false);
            if (hud_leave_game_hook) {
                hud_leave_game_hook();
            } else {
                screen_set(&screen_servers);
            }
        } else {
            hud_chat_open_mode(2, nullptr);
        }
        return true;
    case ACTION_NO:
        if (pointer_released) {
            set_pointer(false);
            return true;
        }
        // Without the prompt the key is left to the later stages.
        return false;
    case ACTION_QUIT_GAME:
        // An open menu is closed first; it takes a second press to bring up the prompt.
        if (menu_mode != MENU_NONE) {
            menu_mode = MENU_NONE;
        } else {
            set_pointer(!pointer_released);
        }
        return true;
    case ACTION_VOLUME_UP:
        hud_volume_change(1);
        return true;
    case ACTION_VOLUME_DOWN:
        hud_volume_change(-1);
        return true;
    default:
        break;
    }
    // Only keys not handled above get here, and the event still passes on after a debug action.
    if (!network_connected) {
        debug_key(action_id);
    }
    return false;
}

bool hud_input(const InputEvent& event) {
    if (event.kind == INPUT_KEY) {
        return hud_keyboard(event.action, event.press, event.ctrl, event.key);
    }
    return false;
}
