#include "app/gamepad.h"
#include "app/modules.h"
#include "app/window.h"
#include "core/config.h"
#include "core/input.h"
#include "core/keys.h"
#include "core/modules.h"
#include "game/hudstate.h"
#include "microui/microui.h"
#include "ui/hudchat.h"
#include "ui/playinput.h"
#include "ui/screen.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct KeyCall {
    int action_id, action, ctrl, key;
    bool operator==(const KeyCall&) const = default;
};

std::vector<KeyCall> calls;
std::vector<std::string> clicks;
bool screen_takes_keys = false;

Screen recording_screen() {
    Screen s{};
    s.on_input = [](const InputEvent& e) {
        if (e.kind == INPUT_KEY) {
            calls.push_back({e.action, e.press, e.ctrl, e.key});
            return screen_takes_keys;
        }
        if (e.kind == INPUT_MOUSE_BUTTON) {
            clicks.push_back(std::to_string(e.button) + ":" + std::to_string(e.press));
        }
        return false;
    };
    return s;
}

class Keys : public testing::Test {
  protected:
    Screen screen = recording_screen();
    void SetUp() override {
        settings_defaults(settings);
        config_load_text("");
        for (int& a : action_state) {
            a = 0;
        }
        calls.clear();
        clicks.clear();
        chat_mode = 0;
        chat_input[0] = 0;
        screen_takes_keys = false;
        current_screen = &screen;
        modules_use(client_module_table());
    }
    void TearDown() override { modules_clear(); }
    void press(int key, int mods = 0) { window_on_key(key, 0, GLFW_PRESS, mods); }
    void release(int key) { window_on_key(key, 0, GLFW_RELEASE, 0); }
    void repeat(int key) { window_on_key(key, 0, GLFW_REPEAT, 0); }
};

} // namespace

TEST_F(Keys, LeftShiftGivesTwoActionsAndTwoScreenCalls) {
    press(GLFW_KEY_LEFT_SHIFT, GLFW_MOD_CONTROL);
    EXPECT_EQ(action_state[ACTION_SPRINT], 1);
    EXPECT_EQ(action_state[ACTION_UI_SHIFT], 1);
    // The unnamed UI shift binding sorts before the named "Sprint".
    std::vector<KeyCall> expected = {{ACTION_UI_SHIFT, GLFW_PRESS, 2, GLFW_KEY_LEFT_SHIFT},
                                     {ACTION_SPRINT, GLFW_PRESS, 2, GLFW_KEY_LEFT_SHIFT}};
    EXPECT_EQ(calls, expected);
    release(GLFW_KEY_LEFT_SHIFT);
    EXPECT_EQ(action_state[ACTION_SPRINT], 0);
    EXPECT_EQ(action_state[ACTION_UI_SHIFT], 0);
}

TEST_F(Keys, MapTogglesOnPressAndScreenChangeClearsIt) {
    press(GLFW_KEY_M);
    release(GLFW_KEY_M);
    EXPECT_EQ(action_state[ACTION_VIEW_MAP], 1); // release ignored
    press(GLFW_KEY_M);
    EXPECT_EQ(action_state[ACTION_VIEW_MAP], 0);
    press(GLFW_KEY_M);
    EXPECT_EQ(action_state[ACTION_VIEW_MAP], 1);
    Screen other{};
    screen_set(&other);
    EXPECT_EQ(action_state[ACTION_VIEW_MAP], 0);
    current_screen = &screen;

    chat_mode = 1; // typing: M is a letter for the chat line, not the map
    calls.clear();
    press(GLFW_KEY_M);
    window_on_char('m');
    EXPECT_EQ(action_state[ACTION_VIEW_MAP], 0);
    EXPECT_STREQ(chat_input, "m");
    EXPECT_TRUE(calls.empty());
}

TEST_F(Keys, RepeatsChangeNothingAndUnboundKeysStillReachTheScreen) {
    press(GLFW_KEY_W);
    release(GLFW_KEY_W);
    repeat(GLFW_KEY_W);
    EXPECT_EQ(action_state[ACTION_MOVE_FORWARD], 0);
    EXPECT_EQ(calls.back(), (KeyCall{ACTION_MOVE_FORWARD, GLFW_REPEAT, 0, GLFW_KEY_W}));
    press(GLFW_KEY_K);
    EXPECT_EQ(calls.back(), (KeyCall{0, GLFW_PRESS, 0, GLFW_KEY_K}));
    // V is both sneak and the paste key.
    press(GLFW_KEY_V);
    EXPECT_EQ(action_state[ACTION_SNEAK], 1);
    EXPECT_EQ(action_state[ACTION_PASTE], 1);
}

TEST_F(Keys, UiKeyFlagsFollowPressRepeatAndRelease) {
    static UiContext ui;
    ui_init(&ui);
    screen.ui = &ui;
    press(GLFW_KEY_BACKSPACE);
    EXPECT_EQ(ui.key_down & UI_KEY_BACKSPACE, UI_KEY_BACKSPACE);
    EXPECT_EQ(ui.key_pressed & UI_KEY_BACKSPACE, UI_KEY_BACKSPACE);
    EXPECT_EQ(action_state[ACTION_UI_BACKSPACE], 1);
    ui.key_pressed = 0;
    repeat(GLFW_KEY_BACKSPACE); // held backspace keeps deleting in text fields
    EXPECT_EQ(ui.key_pressed & UI_KEY_BACKSPACE, UI_KEY_BACKSPACE);
    release(GLFW_KEY_BACKSPACE);
    EXPECT_EQ(ui.key_down & UI_KEY_BACKSPACE, 0);
    EXPECT_EQ(action_state[ACTION_UI_BACKSPACE], 0);
    press(GLFW_KEY_ENTER);
    EXPECT_EQ(ui.key_pressed & UI_KEY_RETURN, UI_KEY_RETURN);
    // Characters: only the low byte of a code point is kept.
    window_on_char('a');
    window_on_char(0x263A); // low byte 0x3A ':'
    EXPECT_STREQ(ui.input_text, "a:");
    window_on_scroll(0, -1);
    EXPECT_EQ(ui.scroll_delta.y, 50);
    screen.ui = nullptr;
}

TEST_F(Keys, CharactersGoToTheOpenChatLine) {
    chat_input[0] = 0;
    window_on_char('h');
    EXPECT_STREQ(chat_input, "");
    chat_mode = 1;
    window_on_char('h');
    window_on_char('i');
    EXPECT_STREQ(chat_input, "hi");
    chat_mode = 0;
}

TEST_F(Keys, GamepadEdgesBecomeActionsAndClicks) {
    GamepadState state{};
    gamepad_apply(state);
    calls.clear();
    state.buttons[GLFW_GAMEPAD_BUTTON_DPAD_UP] = 1;
    state.buttons[GLFW_GAMEPAD_BUTTON_A] = 1;
    state.axes[GLFW_GAMEPAD_AXIS_LEFT_Y] = -0.5f;
    state.axes[GLFW_GAMEPAD_AXIS_LEFT_X] = 0.2f;
    gamepad_apply(state);
    EXPECT_EQ(action_state[ACTION_TOOL_SPADE], 1);
    EXPECT_EQ(action_state[ACTION_MOVE_FORWARD], 1);
    EXPECT_EQ(action_state[ACTION_MOVE_RIGHT], 0);
    // The stick's direction travels the route as a press, like the button.
    std::vector<KeyCall> expected_calls = {{ACTION_TOOL_SPADE, INPUT_PRESS, 0, 0},
                                           {ACTION_MOVE_FORWARD, INPUT_PRESS, 0, 0}};
    EXPECT_EQ(calls, expected_calls);
    gamepad_apply(state); // held: nothing new
    EXPECT_EQ(calls.size(), 2u);
    state.buttons[GLFW_GAMEPAD_BUTTON_DPAD_UP] = 0;
    state.buttons[GLFW_GAMEPAD_BUTTON_A] = 0;
    gamepad_apply(state);
    EXPECT_EQ(calls.back(), (KeyCall{ACTION_TOOL_SPADE, INPUT_RELEASE, 0, 0}));
    EXPECT_EQ(action_state[ACTION_TOOL_SPADE], 0);
    std::vector<std::string> expected_clicks = {"0:1", "0:0"}; // press, release
    EXPECT_EQ(clicks, expected_clicks);
    state.axes[GLFW_GAMEPAD_AXIS_LEFT_Y] = 0;
    gamepad_apply(state);
    EXPECT_EQ(calls.back(), (KeyCall{ACTION_MOVE_FORWARD, INPUT_RELEASE, 0, 0}));
    EXPECT_EQ(action_state[ACTION_MOVE_FORWARD], 0);
    // A centred stick leaves what the keyboard holds alone.
    press(GLFW_KEY_A);
    gamepad_apply(state);
    EXPECT_EQ(action_state[ACTION_MOVE_LEFT], 1);
}

TEST_F(Keys, WithTheChatLineOpenTypingMovesNothing) {
    static int fullscreen_toggles;
    fullscreen_toggles = 0;
    keys_fullscreen_hook = [] { fullscreen_toggles++; };
    press(GLFW_KEY_D); // held from before the chat line opened
    chat_mode = 1;
    calls.clear();
    press(GLFW_KEY_W);
    window_on_char('w');
    repeat(GLFW_KEY_W);
    EXPECT_EQ(action_state[ACTION_MOVE_FORWARD], 0);
    EXPECT_STREQ(chat_input, "w");
    EXPECT_TRUE(calls.empty()); // taken by the chat line: the screen never saw it
    // Releases pass on, so nothing held before stays held.
    release(GLFW_KEY_D);
    EXPECT_EQ(action_state[ACTION_MOVE_RIGHT], 0);
    // Full screen works while typing.
    press(GLFW_KEY_F11);
    EXPECT_EQ(fullscreen_toggles, 1);
    // Closed again: the same key moves.
    chat_mode = 0;
    press(GLFW_KEY_W);
    EXPECT_EQ(action_state[ACTION_MOVE_FORWARD], 1);
    keys_fullscreen_hook = nullptr;
}

TEST_F(Keys, GamepadAndKeyboardPressesGiveTheSameActionStates) {
    // A button, or a left-stick axis pushed to `push` when button is -1.
    struct Pair {
        int button, axis;
        float push;
        int key, action;
    };
    constexpr int STICK = -1;
    const Pair pairs[] = {
        {GLFW_GAMEPAD_BUTTON_DPAD_UP, 0, 0, GLFW_KEY_1, ACTION_TOOL_SPADE},
        {GLFW_GAMEPAD_BUTTON_DPAD_DOWN, 0, 0, GLFW_KEY_3, ACTION_TOOL_GUN},
        {GLFW_GAMEPAD_BUTTON_DPAD_LEFT, 0, 0, GLFW_KEY_4, ACTION_TOOL_GRENADE},
        {GLFW_GAMEPAD_BUTTON_DPAD_RIGHT, 0, 0, GLFW_KEY_2, ACTION_TOOL_BLOCK},
        {GLFW_GAMEPAD_BUTTON_START, 0, 0, GLFW_KEY_ESCAPE, ACTION_QUIT_GAME},
        {GLFW_GAMEPAD_BUTTON_RIGHT_BUMPER, 0, 0, GLFW_KEY_SPACE, ACTION_JUMP},
        {GLFW_GAMEPAD_BUTTON_LEFT_THUMB, 0, 0, GLFW_KEY_LEFT_CONTROL, ACTION_CROUCH},
        {GLFW_GAMEPAD_BUTTON_LEFT_BUMPER, 0, 0, GLFW_KEY_LEFT_SHIFT, ACTION_SPRINT},
        {GLFW_GAMEPAD_BUTTON_X, 0, 0, GLFW_KEY_R, ACTION_RELOAD},
        {STICK, GLFW_GAMEPAD_AXIS_LEFT_Y, -0.8f, GLFW_KEY_W, ACTION_MOVE_FORWARD},
        {STICK, GLFW_GAMEPAD_AXIS_LEFT_Y, 0.8f, GLFW_KEY_S, ACTION_MOVE_BACKWARD},
        {STICK, GLFW_GAMEPAD_AXIS_LEFT_X, -0.8f, GLFW_KEY_A, ACTION_MOVE_LEFT},
        {STICK, GLFW_GAMEPAD_AXIS_LEFT_X, 0.8f, GLFW_KEY_D, ACTION_MOVE_RIGHT},
    };
    auto hold = [](GamepadState& state, const Pair& p, bool held) {
        if (p.button == STICK) {
            state.axes[p.axis] = held ? p.push : 0.0f;
        } else {
            state.buttons[p.button] = held;
        }
    };
    // What the screen and the action state see of this action, per source.
    auto trace = [](int action) {
        std::string seen;
        for (const KeyCall& c : calls) {
            if (c.action_id == action) {
                seen += std::to_string(c.action) + ",";
            }
        }
        return seen + "state=" + std::to_string(action_state[action]);
    };
    for (int chat : {0, 1}) {
        for (const Pair& p : pairs) {
            SCOPED_TRACE(std::to_string(p.action) + (chat ? " with the chat line open" : ""));
            chat_mode = chat;
            calls.clear();
            press(p.key);
            std::string pressed_by_key = trace(p.action);
            release(p.key);
            std::string released_by_key = trace(p.action);

            GamepadState state{};
            gamepad_apply(state);
            chat_mode = chat; // Escape closed the line: open it again for the button
            calls.clear();
            hold(state, p, true);
            gamepad_apply(state);
            EXPECT_EQ(trace(p.action), pressed_by_key);
            hold(state, p, false);
            gamepad_apply(state);
            EXPECT_EQ(trace(p.action), released_by_key);
            EXPECT_EQ(pressed_by_key, chat ? "state=0" : "1,state=1");
        }
    }
}

TEST_F(Keys, AFocusedTextBoxTakesTypingAndATakingScreenStopsTheGameActions) {
    static UiContext ui;
    ui_init(&ui);
    screen.ui = &ui;
    ui.focus = 42; // a text box holds the focus, the mouse is up
    press(GLFW_KEY_W);
    window_on_char('w');
    press(GLFW_KEY_BACKSPACE);
    EXPECT_EQ(action_state[ACTION_MOVE_FORWARD], 0);
    EXPECT_EQ(action_state[ACTION_UI_BACKSPACE], 0);
    EXPECT_EQ(ui.key_pressed & UI_KEY_BACKSPACE, UI_KEY_BACKSPACE);
    EXPECT_STREQ(ui.input_text, "w");
    EXPECT_TRUE(calls.empty());
    ui.focus = 0;
    screen.ui = nullptr;

    screen_takes_keys = true;
    press(GLFW_KEY_W);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(action_state[ACTION_MOVE_FORWARD], 0);
}

// Rebinding Jump onto W makes the clash show on both rows ("also Forward",
// "also Jump"); the defaults' own shared keys (left Shift) are no clash.
TEST_F(Keys, AKeyRebindOntoAnotherActionsKeyIsAClash) {
    auto index_of = [](int action) {
        KeyBinding* b = bindings_find_action(action);
        return b ? static_cast<int>(b - key_bindings.items) : -1;
    };
    int jump = index_of(ACTION_JUMP), forward = index_of(ACTION_MOVE_FORWARD);
    ASSERT_GE(jump, 0);
    ASSERT_GE(forward, 0);
    for (int i = 0; i < key_bindings.count; i++) {
        EXPECT_EQ(bindings_clash(i), nullptr) << key_bindings.items[i].config_name << " clashes by default";
    }
    key_bindings.items[jump].key = key_bindings.items[forward].key;
    ASSERT_NE(bindings_clash(jump), nullptr);
    EXPECT_STREQ(bindings_clash(jump)->display_name, key_bindings.items[forward].display_name);
    ASSERT_NE(bindings_clash(forward), nullptr);
    EXPECT_STREQ(bindings_clash(forward)->display_name, key_bindings.items[jump].display_name);
    key_bindings.items[jump].key = key_bindings.items[jump].default_key;
    EXPECT_EQ(bindings_clash(jump), nullptr);
    EXPECT_EQ(bindings_clash(forward), nullptr);
    EXPECT_EQ(bindings_clash(-1), nullptr);
}

// The number keys both choose in the team and weapon menus and select tools:
// a press that chose in a menu is taken whole, so it does not switch the held
// tool too; with the menu closed the same key selects the tool again.
TEST_F(Keys, ANumberKeyThatChoosesInAMenuSelectsNoTool) {
    current_screen = &screen_game;
    auto event = [](int action, InputPress press) {
        InputEvent e{};
        e.kind = INPUT_KEY;
        e.source = INPUT_FROM_KEYBOARD;
        e.press = press;
        e.action = action;
        e.key = GLFW_KEY_1;
        return e;
    };
    menu_mode = MENU_WEAPON;
    EXPECT_TRUE(play_input(event(ACTION_MENU_1, INPUT_PRESS)));
    EXPECT_EQ(menu_mode, MENU_NONE) << "the choice closed the menu";
    EXPECT_TRUE(play_input(event(ACTION_TOOL_SPADE, INPUT_PRESS))) << "the same press selects no tool";
    EXPECT_FALSE(play_input(event(ACTION_MENU_1, INPUT_RELEASE)));
    EXPECT_FALSE(play_input(event(ACTION_TOOL_SPADE, INPUT_RELEASE)));
    // The next press, with no menu open, is the tool key it always was.
    EXPECT_FALSE(play_input(event(ACTION_MENU_1, INPUT_PRESS)));
    EXPECT_FALSE(play_input(event(ACTION_TOOL_SPADE, INPUT_PRESS)));
    current_screen = &screen;
}
