// The binding table, the action states and the global key handler.
#include "core/keys.h"

#include "core/input.h"
#include "core/modules.h"
#include "shared/text.h"

#include <algorithm>
#include <cstring>

// The storage starts with null items, which bindings_load_defaults reads as "not created yet". The
// find functions and bindings_clash return pointers straight into this array, so an add, a clear
// or a sort can leave such a pointer stale or on another binding.
List<KeyBinding> key_bindings;
// Indexed by action id. keys_press and keys_release write only 0 or 1 here, and all bindings of
// one action share its single slot.
int action_state[ACTION_COUNT];
void (*keys_fullscreen_hook)() = nullptr;
void (*keys_screenshot_hook)() = nullptr;
void (*keys_save_map_hook)() = nullptr;

// Appends one binding whose current key equals its default key. Neither the action nor the key is
// checked for duplicates, because one action may have several keys and one key several actions.
// The list stays unsorted until bindings_sort runs.
void bindings_register(int action, int default_key, const char* config_name, int toggle,
                       const char* display_name, const char* category) {
    KeyBinding b{};
    b.action = action;
    b.key = default_key;
    b.default_key = default_key;
    b.toggle = toggle;
    text_copy(b.config_name, sizeof b.config_name, config_name);
    text_copy(b.display_name, sizeof b.display_name, display_name);
    text_copy(b.category, sizeof b.category, category);
    list_add(key_bindings, b);
}

void bindings_load_defaults() {
    // Both branches leave the list empty, so a second call replaces the bindings instead of
    // doubling them, and keys changed since the last load return to their defaults. list_create
    // only resets the fields without freeing, hence list_clear for a list that already owns
    // storage.
    if (key_bindings.items) {
        list_clear(key_bindings);
    } else {
        list_create(key_bindings);
    }
    struct Row {
        int action;
        const char* config_name;
        const char* display_name;
        const char* category;
        int key;
        int toggle;
    };
    // Registration order matters: it decides which binding of an action is
    // "first" and the order of several actions sharing a key.
    static constexpr Row TABLE[] = {
        {1, "move_forward", "Forward", "Movement", 87, 0},
        {2, "move_backward", "Backward", "Movement", 83, 0},
        {3, "move_left", "Left", "Movement", 65, 0},
        {4, "move_right", "Right", "Movement", 68, 0},
        {8, "jump", "Jump", "Movement", 32, 0},
        {7, "sprint", "Sprint", "Movement", 340, 0},
        {42, "", "", "", 340, 0},
        {9, "cube_color_up", "Color up", "Block", 265, 0},
        {10, "cube_color_down", "Color down", "Block", 264, 0},
        {11, "cube_color_left", "Color left", "Block", 263, 0},
        {12, "cube_color_right", "Color right", "Block", 262, 0},
        {31, "", "", "", 259, 0},
        {18, "tool_spade", "Select spade", "Tools & Weapons", 49, 0},
        {19, "tool_block", "Select block", "Tools & Weapons", 50, 0},
        {20, "tool_gun", "Select gun", "Tools & Weapons", 51, 0},
        {21, "tool_grenade", "Select grenade", "Tools & Weapons", 52, 0},
        {13, "view_score", "Score", "Information", 258, 0},
        {14, "quit_game", "Quit", "Game", 256, 0},
        {32, "view_map", "Map", "Information", 77, 1},
        {6, "crouch", "Crouch", "Movement", 341, 0},
        {5, "sneak", "Sneak", "Movement", 86, 0},
        {30, "", "", "", 257, 0},
        {24, "", "", "", 290, 0},
        {25, "", "", "", 291, 0},
        {26, "", "", "", 292, 0},
        {27, "", "", "", 293, 0},
        {15, "", "", "", 89, 0},
        {15, "", "", "", 90, 0},
        {16, "", "", "", 78, 0},
        {33, "volume_up", "Volume up", "Game", 334, 0},
        {34, "volume_down", "Volume down", "Game", 333, 0},
        {35, "", "", "", 86, 0},
        {17, "reload", "Reload", "Tools & Weapons", 82, 0},
        {23, "chat_global", "Chat", "Game", 84, 0},
        {36, "fullscreen", "Fullscreen", "Game", 300, 0},
        {37, "screenshot", "Screenshot", "Game", 294, 0},
        {28, "change_team", "Team select", "Game", 44, 0},
        {29, "change_weapon", "Gun select", "Tools & Weapons", 46, 0},
        {22, "cube_color_sample", "Pick color", "Block", 69, 0},
        {38, "chat_command", "Command", "Game", 47, 0},
        {39, "hide_hud", "Hide HUD", "Game", 295, 1},
        {40, "last_tool", "Last tool", "Tools & Weapons", 81, 0},
        {41, "network_stats", "Network stats", "Information", 301, 1},
        {43, "save_map", "Save map", "Game", 298, 0},
        {47, "record_demo", "Record demo", "Game", 296, 0},
        {44, "", "", "", 49, 0},
        {45, "", "", "", 50, 0},
        {46, "", "", "", 51, 0},
    };
    for (const Row& r : TABLE) {
        bindings_register(r.action, r.key, r.config_name, r.toggle, r.display_name, r.category);
    }
    bindings_sort();
}

// Walks the list in its current order and returns the first match; an index outside the list gives
// nullptr. Example: Jump (default 32) moved to 87 clashes with Forward, since 87 differs from
// Jump's default. Asked from Forward's side the answer is Jump, because the test looks at both
// bindings.
const KeyBinding* bindings_clash(int index) {
    if (index < 0 || index >= key_bindings.count) {
        return nullptr;
    }
    const KeyBinding& b = key_bindings.items[index];
    for (int i = 0; i < key_bindings.count; i++) {
        const KeyBinding& other = key_bindings.items[i];
        // Two bindings of one action on the same key are no clash, as either would trigger the
        // same thing. The last condition drops pairs where both still sit on their defaults.
        if (i != index && other.display_name[0] && other.key == b.key && other.action != b.action &&
            (b.key != b.default_key || other.key != other.default_key)) {
            return &other;
        }
    }
    return nullptr;
}

// Reorders the records in place, so an index or pointer taken before the call may name a different
// binding afterwards.
void bindings_sort() {
    // A stable sort keeps the registration order among equal names, so the
    // first binding of an action stays the same one on every start.
    std::stable_sort(key_bindings.items, key_bindings.items + key_bindings.count,
                     [](const KeyBinding& a, const KeyBinding& b) {
                         // Category decides first and the display name only breaks ties, so
                         // "Block" comes before "Game", and within "Block" "Color down" comes
                         // before "Color left". strcmp compares bytes, so capitals sort before
                         // small letters.
                         int c = strcmp(a.category, b.category);
                         if (c != 0) {
                             return c < 0;
                         }
                         return strcmp(a.display_name, b.display_name) < 0;
                     });
}

KeyBinding* bindings_find_config(const char* config_name) {
    for (int i = 0; i < key_bindings.count; i++) {
        // Bindings without a configuration name are skipped, so a search for an empty name finds
        // nothing instead of the first unnamed binding.
        if (key_bindings.items[i].config_name[0] &&
            strcmp(key_bindings.items[i].config_name, config_name) == 0) {
            return &key_bindings.items[i];
        }
    }
    return nullptr;
}

// "First" means first in the sorted list, not in the default table. The press and release code
// takes the toggle flag from this binding, so bindings of one action should agree on it.
KeyBinding* bindings_find_action(int action) {
    for (int i = 0; i < key_bindings.count; i++) {
        if (key_bindings.items[i].action == action) {
            return &key_bindings.items[i];
        }
    }
    return nullptr;
}

// Indexes action_state without a check of its own and relies on the range test in keys_input. An
// action with no binding keeps its state.
static void keys_release(int action) {
    KeyBinding* b = bindings_find_action(action);
    if (b && !b->toggle) {
        action_state[action] = 0;
    }
}

// An action without any binding is ignored entirely: no state change and no hook. The state is
// written before the hook runs, so a hook already sees the new value.
static void keys_press(int action) {
    KeyBinding* b = bindings_find_action(action);
    if (!b) {
        return;
    }
    if (b->toggle) {
        // For example Map (action 32, toggle 1) goes from 0 to 1 on the first press, keeps 1
        // through the release, and returns to 0 on the second press.
        action_state[action] = !action_state[action];
    } else {
        action_state[action] = 1;
    }
    switch (action) {
    case ACTION_FULLSCREEN:
        // The hooks are null until another module installs them; until then a press only sets the
        // action state.
        if (keys_fullscreen_hook) {
            keys_fullscreen_hook();
        }
        break;
    case ACTION_SCREENSHOT:
        if (keys_screenshot_hook) {
            keys_screenshot_hook();
        }
        break;
    case ACTION_SAVE_MAP:
        if (keys_save_map_hook) {
            keys_save_map_hook();
        }
        break;
    default:
        break;
    }
}

// Names the same three actions that the switch in keys_press runs hooks for, so the two must
// change together.
bool keys_global_action(int action) {
    return action == ACTION_FULLSCREEN || action == ACTION_SCREENSHOT || action == ACTION_SAVE_MAP;
}

// The last stage of the input route: key and gamepad events that nothing
// before took become action states. A press sets the action (or flips a
// toggle) and runs the actions that work on every screen; a release clears it
// (toggles ignore releases); a repeat changes nothing.
static bool keys_input(const InputEvent& event) {
    // Returning false leaves the event untaken, so modules_input moves on to the next stage, if
    // any.
    if (event.kind != INPUT_KEY) {
        return false;
    }
    // Keeps the index inside action_state: ids 1 to 47 pass, while 0 (an unbound key) and anything
    // from 48 up are dropped.
    if (event.action > 0 && event.action < ACTION_COUNT) {
        if (event.press == INPUT_PRESS) {
            keys_press(event.action);
        } else if (event.press == INPUT_RELEASE) {
            keys_release(event.action);
        }
    }
    // Takes every key event, including unbound keys and repeats, so a stage listed after this one
    // would get none.
    return true;
}

const Module keys_module = {.name = "game actions", .input = keys_input};
