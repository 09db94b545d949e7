// The in-game screen: its callbacks (screen_game). The chat line
// (hudchat.h), the input stage (hudinput.h) and the 3D models (hud3d.h) are
// its parts; the overlay is drawn by the hud_* draw modules, in the order
// of hud_render_2d; what they draw is read from the game state (players, game
// state, network statistics, map transfer), never written.
#pragma once

struct UiContext;

// Window-clock time the game screen was entered (for "Playing for").
extern float hud_entered_time;

// Fills screen_game's callbacks. Once, at start-up.
void hud_install();
// The module record: its init is hud_install.
struct Module;
extern const Module hud_module;

// Screen callbacks (the 3D one is hud3d.h's, the input one hudinput.h's).
void hud_init();
void hud_render_2d(UiContext* ui, float sx, float sy);
// Whether the first-person model is drawn: the local player is present and
// on a team, or the camera rides in a followed player's eyes (a spectator's
// too); while a team or weapon menu is open only outside first person (the
// menu's models take the space in front of the camera).
bool hud_view_model_shown();
