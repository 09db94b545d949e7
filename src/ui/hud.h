// The in-game screen: its callbacks (screen_game), the HUD's own state and
// the chat line. The overlay is drawn by the hud_* draw modules, in the order
// of hud_render_2d; what they draw is read from the game state (players, game
// state, network statistics, map transfer), never written.
#pragma once

#include <cstddef>
#include <cstdint>

struct InputEvent;
struct Module;
struct UiContext;

constexpr int CHAT_INPUT_MAX = 127; // characters
constexpr int VOLUME_MAX = 10;

extern int chat_mode; // 0 closed, 1 global chat, 2 team chat
extern char chat_input[CHAT_INPUT_MAX + 1];
// The pointer is free and the exit prompt is shown.
extern bool pointer_released;
// Window-clock time the game screen was entered (for "Playing for").
extern float hud_entered_time;

inline bool hud_chat_open() {
    return chat_mode != 0;
}
// Fills screen_game's callbacks. Once, at start-up.
void hud_install();

// Screen callbacks.
void hud_init();
void hud_render_3d();
void hud_render_2d(UiContext* ui, float sx, float sy);
// The game screen's input stage: true takes the event (the game actions then
// never see it). Mouse, cursor and wheel pass on to the gameplay modules.
bool hud_input(const InputEvent& event);
// A key press or repeat of a bound action (0 for an unbound key); true when
// the HUD took it.
bool hud_keyboard(int action_id, int press, int ctrl, int key);

// The chat line is the first text entry on the input route: while it is open
// it takes the characters (appended), the editing keys (backspace, Tab, Enter,
// Escape, Control+V) and every other key press and repeat, so that typing
// moves nothing; releases pass on (no action stays held) and so do the actions
// that work on every screen.
extern const Module hud_chat_module;
// The chat module's input stage (exposed for tests).
bool hud_chat_input(const InputEvent& event);

// The chat line (hudchat.cpp). Every edit keeps it within CHAT_INPUT_MAX.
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

// Best completion of a word among the candidates: over their common prefix
// each character scores 2 when equal, 1 when equal ignoring case ("*" in the
// word matches anything); the first mismatch scores the candidate 0. The
// highest positive score wins (the earlier candidate on a tie); null for none.
const char* chat_complete_from(const char* word, const char* const* candidates, int count);
// The game's candidates: connected players' names, the two team names and the
// chat commands.
const char* chat_complete(const char* word);

// Volume keys: the setting moves by delta within 0..10, the listener follows,
// and "Volume: %i" goes to the notice lines and the log.
void hud_volume_change(int delta);
// Applies the volume to the sound output (the sound module installs it).
extern void (*hud_volume_hook)(float gain);
// The window's pointer capture and clipboard, installed by the program.
extern void (*hud_pointer_capture_hook)(bool on);
extern const char* (*hud_clipboard_hook)();
// Leaves the game for the server browser (the program installs it; without
// it the screen only switches).
extern void (*hud_leave_game_hook)();
