// The in-game screen's state that game code and message handlers write and the
// HUD draws: the open team or weapon menu and the respawn countdown's seconds.
// Plain data; the HUD (ui/hud.h) owns the drawing.
#pragma once

#include <cstdint>

enum MenuMode { MENU_NONE = 0, MENU_TEAM = 1, MENU_WEAPON = 2 };

enum HitMarkerKind { HIT_MARKER_NONE = 0, HIT_MARKER_BODY = 1, HIT_MARKER_HEAD = 2 };
struct HitMarker {
    float time = -1.0f; // of the last own hit; < 0 for none
    HitMarkerKind kind = HIT_MARKER_NONE;
};

// What one connection holds; every connection attempt starts it afresh.
struct HudStateConnection {
    // The team picked in the team menu before the local player exists (its
    // colour tints the weapon models); 0, 1 or 255.
    uint8_t menu_team = 0;
    // The hit marker at the crosshair (hit_marker_note, hit_marker_at).
    HitMarker hit_marker;
};
// What one round holds; every map start starts it afresh (its state data
// then opens the team menu).
struct HudStateRound {
    int menu_mode = MENU_NONE;
};
extern HudStateConnection hud_state_connection;
extern HudStateRound hud_state_round;
// Their fields under the names the game reads.
extern int& menu_mode;
extern uint8_t& menu_team;

// The respawn countdown (respawn_countdown, set by the kill handler): whole
// seconds left at `now`, rounded up so that the count reads 3, 2, 1 and never
// shows 0; 0 once the time has passed.
int respawn_countdown_left(float now);
// The count at `now`, and whether it changed since the last call that returned
// true (the HUD beeps on each change).
bool respawn_countdown_tick(float now, int* count);
// The beep for an announced count: "wav/beep1.wav" for 1, "wav/beep2.wav" for
// 2 and 3, null above.
const char* respawn_beep(int count);

// Names of the hit-box parts for the target line: 0 torso, 1 head, 2 arms, 3 legs.
const char* hud_body_part_name(int part);

// The hit marker at the crosshair: the local player's own shot or strike hit
// a player (his own hit test says so; what others hit never marks), shown for
// HIT_MARKER_SECONDS, a different one for the head.
constexpr float HIT_MARKER_SECONDS = 0.3f;
// A hit found by a hit test of player `shooter` on body part `part` (0 torso,
// 1 head, 2 arms, 3 legs, 4 melee).
void hit_marker_note(int shooter, int part, float now);
// What the marker shows at `now`.
HitMarkerKind hit_marker_at(float now);

// The module record: every connection attempt forgets the picked team and the
// last hit, every map start closes the menus.
struct Module;
extern const Module hud_state_module;
