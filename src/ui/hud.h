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
