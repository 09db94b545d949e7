// Gamepad polling: button edges become actions (and mouse clicks for A and B),
// the left stick's directions press and release the movement actions, the
// right stick moves a virtual cursor.
#pragma once

struct GamepadState {
    unsigned char buttons[15];
    float axes[6];
};

extern GamepadState gamepad_previous;
extern float virtual_cursor[2];

// Applies one frame's gamepad state against the previous one and stores it.
void gamepad_apply(const GamepadState& state);
// Reads the state of gamepad_id from the window system and applies it.
void gamepad_poll();
