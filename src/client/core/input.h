// The input event: every key, character, mouse button, cursor move, wheel
// turn, gamepad button and left-stick direction becomes one of these, and all
// of them take one route (the input list of the module table in
// app/modules.cpp): text entry, the UI toolkit, the current screen, the game
// actions. The first stage that takes an event ends its trip.
#pragma once

#include <cstdint>

enum InputKind : uint8_t {
    INPUT_KEY,          // a key, gamepad button or stick direction, per bound action
    INPUT_CHAR,         // a typed character
    INPUT_MOUSE_BUTTON, // a mouse button (gamepad A and B arrive as these too)
    INPUT_CURSOR,       // the pointer moved (or the gamepad's virtual cursor)
    INPUT_SCROLL,       // the wheel turned
};

// One press convention for every source (the window system's own codes).
enum InputPress : uint8_t {
    INPUT_RELEASE = 0,
    INPUT_PRESS = 1,
    INPUT_REPEAT = 2, // a held key; mouse and gamepad buttons never repeat
};

enum InputSource : uint8_t {
    INPUT_FROM_KEYBOARD,
    INPUT_FROM_MOUSE,
    INPUT_FROM_GAMEPAD,
};

struct InputEvent {
    InputKind kind;
    InputSource source;
    InputPress press;   // keys and buttons
    int action;         // keys: the bound action id, 0 for an unbound key
    int key;            // keys: the raw key code, 0 for a gamepad button
    int button;         // mouse buttons: 0 left, 1 middle, 2 right
    int ctrl;           // 2 while Control is held, otherwise 0
    unsigned codepoint; // characters: the code point (its low byte is the text)
    double x, y;        // cursor and mouse buttons: the position in window pixels;
                        // scroll: the offsets
};
