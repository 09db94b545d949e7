#include "app/gamepad.h"
#include "app/window.h"
#include "core/config.h"
#include "core/keys.h"
#include "microui/microui.h"
#include "ui/hud.h"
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

Screen recording_screen() {
    Screen s{};
    s.on_key = [](int id, int action, int ctrl, int key) { calls.push_back({id, action, ctrl, key}); };
    s.on_mouse_button = [](double, double, int button, int action, int) {
        clicks.push_back(std::to_string(button) + ":" + std::to_string(action));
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
        current_screen = &screen;
    }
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

    chat_mode = 1; // typing: M is a letter, not the map
    press(GLFW_KEY_M);
    EXPECT_EQ(action_state[ACTION_VIEW_MAP], 0);
    EXPECT_EQ(calls.back(), (KeyCall{ACTION_VIEW_MAP, GLFW_PRESS, 0, GLFW_KEY_M}));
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
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (KeyCall{ACTION_TOOL_SPADE, 0, 0, 0}));
    gamepad_apply(state); // held: nothing new
    EXPECT_EQ(calls.size(), 1u);
    state.buttons[GLFW_GAMEPAD_BUTTON_DPAD_UP] = 0;
    state.buttons[GLFW_GAMEPAD_BUTTON_A] = 0;
    gamepad_apply(state);
    EXPECT_EQ(calls.back(), (KeyCall{ACTION_TOOL_SPADE, 1, 0, 0}));
    EXPECT_EQ(action_state[ACTION_TOOL_SPADE], 0);
    std::vector<std::string> expected_clicks = {"0:0", "0:1"};
    EXPECT_EQ(clicks, expected_clicks);
}
