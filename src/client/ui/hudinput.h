// The game screen's input stage: opening the chat line, the exit prompt and
// its Y/N (with the pointer it frees), the volume keys and the debug keys that
// work without a server.
#pragma once

struct InputEvent;

constexpr int VOLUME_MAX = 10;

// The pointer is free and the exit prompt is shown.
extern bool pointer_released;

// The game screen's input stage: true takes the event (the game actions then
// never see it). Mouse, cursor and wheel pass on to the gameplay modules.
bool hud_input(const InputEvent& event);
// A key press or repeat of a bound action (0 for an unbound key); true when
// the HUD took it.
bool hud_keyboard(int action_id, int press, int ctrl, int key);

// Volume keys: the setting moves by delta within 0..10, the listener follows,
// and "Volume: %i" goes to the notice lines and the log.
void hud_volume_change(int delta);
// Applies the volume to the sound output (the sound module installs it).
extern void (*hud_volume_hook)(float gain);
// The window's pointer capture, installed by the program.
extern void (*hud_pointer_capture_hook)(bool on);
// Leaves the game for the server browser (the program installs it; without
// it the screen only switches).
extern void (*hud_leave_game_hook)();
