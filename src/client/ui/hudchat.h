// The chat line: what is being typed, its edits, Tab completion and sending,
// and its stage on the input route. Every edit keeps the line within
// CHAT_INPUT_MAX characters.
#pragma once

struct InputEvent;
struct Module;

constexpr int CHAT_INPUT_MAX = 127; // characters

extern int chat_mode; // 0 closed, 1 global chat, 2 team chat
extern char chat_input[CHAT_INPUT_MAX + 1];

inline bool hud_chat_open() {
    return chat_mode != 0;
}

// The chat line is the first text entry on the input route: while it is open
// it takes the characters (appended), the editing keys (backspace, Tab, Enter,
// Escape, Control+V) and every other key press and repeat, so that typing
// moves nothing; releases pass on (no action stays held) and so do the actions
// that work on every screen.
extern const Module hud_chat_module;
// The chat module's input stage (exposed for tests).
bool hud_chat_input(const InputEvent& event);

// Appends one byte while the line is open and not full.
void hud_chat_append(char c);
// Appends as much of the text as fits (the clipboard has no bound).
void hud_chat_paste(const char* text);
void hud_chat_backspace();
// Tab: replaces the last word by its best completion; false when none.
bool hud_chat_complete();
// Enter: sends a non-empty line as a chat message of the open kind, then
// closes the line either way.
void hud_chat_submit();
void hud_chat_open_mode(int mode, const char* start);
void hud_chat_close();
// Once per frame: the opening key's character has arrived by now or never will.
void hud_chat_frame();

// The window's clipboard for Control+V, installed by the program.
extern const char* (*hud_clipboard_hook)();
