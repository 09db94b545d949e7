// The game screen's gameplay input: the team and weapon menus' keys that
// join the game or change team and weapon, the mouse look, the held mouse
// buttons and the follow camera's clicks. Offered after the HUD's own keys;
// only while the game screen is current.
#pragma once

#include <cstdint>

struct InputEvent;

// The choice of key 1, 2 or 3 (n = 0, 1, 2) in the open menu: before the
// local player exists the team menu leads to the weapon menu and the weapon
// menu sends the join message; afterwards they send a team or weapon change.
void play_menu_choose(int n);
// The input hook (exposed for tests). True when it took the event.
bool play_input(const InputEvent& event);

struct Module;
extern const Module play_input_module;
