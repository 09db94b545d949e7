// Key bindings and input actions: every key event becomes numbered actions
// through the binding table; game code reads action_state, never keys.
#pragma once

#include "core/list.h"

constexpr int ACTION_COUNT = 48; // ids 0..47

enum Action {
    ACTION_NONE = 0,
    ACTION_MOVE_FORWARD = 1,
    ACTION_MOVE_BACKWARD = 2,
    ACTION_MOVE_LEFT = 3,
    ACTION_MOVE_RIGHT = 4,
    ACTION_SNEAK = 5,
    ACTION_CROUCH = 6,
    ACTION_SPRINT = 7,
    ACTION_JUMP = 8,
    ACTION_CUBE_COLOR_UP = 9,
    ACTION_CUBE_COLOR_DOWN = 10,
    ACTION_CUBE_COLOR_LEFT = 11,
    ACTION_CUBE_COLOR_RIGHT = 12,
    ACTION_VIEW_SCORE = 13,
    ACTION_QUIT_GAME = 14,
    ACTION_YES = 15,
    ACTION_NO = 16,
    ACTION_RELOAD = 17,
    ACTION_TOOL_SPADE = 18,
    ACTION_TOOL_BLOCK = 19,
    ACTION_TOOL_GUN = 20,
    ACTION_TOOL_GRENADE = 21,
    ACTION_CUBE_COLOR_SAMPLE = 22,
    ACTION_CHAT_GLOBAL = 23,
    ACTION_CAMERA_1 = 24, // offline camera-mode keys F1..F4
    ACTION_CAMERA_2 = 25,
    ACTION_CAMERA_3 = 26,
    ACTION_CAMERA_4 = 27,
    ACTION_CHANGE_TEAM = 28,
    ACTION_CHANGE_WEAPON = 29,
    ACTION_UI_RETURN = 30,
    ACTION_UI_BACKSPACE = 31,
    ACTION_VIEW_MAP = 32,
    ACTION_VOLUME_UP = 33,
    ACTION_VOLUME_DOWN = 34,
    ACTION_PASTE = 35,
    ACTION_FULLSCREEN = 36,
    ACTION_SCREENSHOT = 37,
    ACTION_CHAT_COMMAND = 38,
    ACTION_HIDE_HUD = 39,
    ACTION_LAST_TOOL = 40,
    ACTION_NETWORK_STATS = 41,
    ACTION_UI_SHIFT = 42,
    ACTION_SAVE_MAP = 43,
    ACTION_MENU_1 = 44,
    ACTION_MENU_2 = 45,
    ACTION_MENU_3 = 46,
    ACTION_RECORD_DEMO = 47, // starts and stops a demo recording of the game
};

struct KeyBinding {
    int action;
    int key;         // current GLFW key code
    int default_key; // restored by "Reset" on the controls screen
    int toggle;      // 1: each press flips the state, releases are ignored
    char config_name[24];
    char display_name[24];
    char category[24];
};

extern List<KeyBinding> key_bindings;
extern int action_state[ACTION_COUNT];

void bindings_register(int action, int default_key, const char* config_name, int toggle,
                       const char* display_name, const char* category);
// Empties the list and registers the default table in its fixed order, then
// sorts it by category and display name (unnamed bindings first).
void bindings_load_defaults();
void bindings_sort();
// The first binding with this configuration name, or nullptr.
KeyBinding* bindings_find_config(const char* config_name);
// The first binding of this action, or nullptr.
KeyBinding* bindings_find_action(int action);
// Another named binding on the same key as binding `index`, where the player
// made the clash (one of the two is off its default key: the defaults share
// keys on purpose); nullptr when there is none.
const KeyBinding* bindings_clash(int index);

// The actions that work on every screen, even while text is being typed:
// full screen, screenshot, map export.
bool keys_global_action(int action);

// Called on a press of those actions; the window installs the full-screen
// toggle, the capture module its screenshot and map-export functions.
extern void (*keys_fullscreen_hook)();
extern void (*keys_screenshot_hook)();
extern void (*keys_save_map_hook)();

// The module record of the last input stage: the game actions.
struct Module;
extern const Module keys_module;
