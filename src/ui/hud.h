// In-game HUD state that the input layer needs: whether the chat line is open
// and the line being typed.
#pragma once

constexpr int CHAT_INPUT_MAX = 127; // characters

extern int chat_mode; // 0 closed, 1 global chat, 2 team chat
extern char chat_input[CHAT_INPUT_MAX + 1];

inline bool hud_chat_open() {
    return chat_mode != 0;
}
// Appends one byte to the chat line while it is open and not full.
void hud_chat_append(char c);

// The chat line is the first text entry on the input route: while it is open
// it takes the characters (appended) and every key press and repeat, so that
// typing moves nothing; releases pass on (no action stays held) and so do the
// actions that work on every screen.
struct Module;
extern const Module hud_chat_module;
