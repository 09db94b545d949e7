#include "app/gamepad.h"

#include "app/window.h"
#include "core/input.h"
#include "core/keys.h"
#include "core/modules.h"

#include <GLFW/glfw3.h>

GamepadState gamepad_previous;
float virtual_cursor[2] = {0, 0};

namespace {

struct ButtonAction {
    int button;
    int action;
};

// Checked in this order.
constexpr ButtonAction BUTTON_ACTIONS[] = {
    {GLFW_GAMEPAD_BUTTON_DPAD_UP, ACTION_TOOL_SPADE},
    {GLFW_GAMEPAD_BUTTON_DPAD_DOWN, ACTION_TOOL_GUN},
    {GLFW_GAMEPAD_BUTTON_DPAD_LEFT, ACTION_TOOL_GRENADE},
    {GLFW_GAMEPAD_BUTTON_DPAD_RIGHT, ACTION_TOOL_BLOCK},
    {GLFW_GAMEPAD_BUTTON_START, ACTION_QUIT_GAME},
    {GLFW_GAMEPAD_BUTTON_RIGHT_BUMPER, ACTION_JUMP},
    {GLFW_GAMEPAD_BUTTON_LEFT_THUMB, ACTION_CROUCH},
    {GLFW_GAMEPAD_BUTTON_LEFT_BUMPER, ACTION_SPRINT},
    {GLFW_GAMEPAD_BUTTON_X, ACTION_RELOAD},
};

// The left stick's four directions, each a movement action that a stick past
// a quarter of its travel holds like a key.
struct StickAction {
    int axis;
    float sign;
    int action;
};

constexpr float STICK_THRESHOLD = 0.25f;

constexpr StickAction STICK_ACTIONS[] = {
    {GLFW_GAMEPAD_AXIS_LEFT_Y, -1.0f, ACTION_MOVE_FORWARD},
    {GLFW_GAMEPAD_AXIS_LEFT_Y, 1.0f, ACTION_MOVE_BACKWARD},
    {GLFW_GAMEPAD_AXIS_LEFT_X, -1.0f, ACTION_MOVE_LEFT},
    {GLFW_GAMEPAD_AXIS_LEFT_X, 1.0f, ACTION_MOVE_RIGHT},
};

bool stick_held(const GamepadState& state, const StickAction& s) {
    return s.sign * state.axes[s.axis] > STICK_THRESHOLD;
}

// The same event a key bound to the action sends, without a key code.
void send_action(int action, bool press) {
    InputEvent event{};
    event.kind = INPUT_KEY;
    event.source = INPUT_FROM_GAMEPAD;
    event.press = press ? INPUT_PRESS : INPUT_RELEASE;
    event.action = action;
    modules_input(event);
}

void click(int button, bool press) {
    // Delivered exactly like a mouse click: the position is the window
    // system's cursor position at that moment.
    window_on_mouse_button(button, press ? GLFW_PRESS : GLFW_RELEASE, 0);
}

} // namespace

void gamepad_apply(const GamepadState& state) {
    for (const ButtonAction& b : BUTTON_ACTIONS) {
        bool now = state.buttons[b.button];
        bool before = gamepad_previous.buttons[b.button];
        if (now != before) {
            send_action(b.action, now);
        }
    }
    // The stick takes the route of the keys: a direction that starts or stops
    // being held is one press or release, so the chat line or a focused text
    // box takes it like a typed key and a centred stick leaves the keyboard's
    // movement alone.
    for (const StickAction& s : STICK_ACTIONS) {
        bool now = stick_held(state, s);
        bool before = stick_held(gamepad_previous, s);
        if (now != before) {
            send_action(s.action, now);
        }
    }

    virtual_cursor[0] += 15.0f * state.axes[GLFW_GAMEPAD_AXIS_RIGHT_X];
    virtual_cursor[1] += 15.0f * state.axes[GLFW_GAMEPAD_AXIS_RIGHT_Y];
    window_cursor_event(virtual_cursor[0], virtual_cursor[1]);

    const int MOUSE[2][2] = {{GLFW_GAMEPAD_BUTTON_A, GLFW_MOUSE_BUTTON_LEFT},
                             {GLFW_GAMEPAD_BUTTON_B, GLFW_MOUSE_BUTTON_RIGHT}};
    for (const auto& m : MOUSE) {
        bool now = state.buttons[m[0]];
        bool before = gamepad_previous.buttons[m[0]];
        if (now != before) {
            click(m[1], now);
        }
    }
    gamepad_previous = state;
}

void gamepad_poll() {
    if (!gamepad_present) {
        return;
    }
    GLFWgamepadstate raw;
    if (!glfwJoystickIsGamepad(gamepad_id) || !glfwGetGamepadState(gamepad_id, &raw)) {
        return;
    }
    GamepadState state;
    for (int i = 0; i < 15; i++) {
        state.buttons[i] = raw.buttons[i];
    }
    for (int i = 0; i < 6; i++) {
        state.axes[i] = raw.axes[i];
    }
    gamepad_apply(state);
}
