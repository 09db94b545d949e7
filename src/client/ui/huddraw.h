// The HUD's draw modules and their shared helpers. Every position is in window
// pixels, origin bottom left; "units" are multiples of sy = height / 600.
// Colours are packed red | green << 8 | blue << 16 as in the game state.
#pragma once

#include <cstdint>

struct Player;

// The frame's layout: window size and the two scale factors.
struct HudFrame {
    float width, height;
    float sx, sy;
    float now;
    float entered; // when the game screen was entered
};

void hud_color(uint32_t rgb, uint8_t alpha = 255);
// Text with its top-left corner at (x, y), in font type 0 unless given.
void hud_text(const char* text, float x, float y, float size, int type = 0);
// Text centred horizontally on cx.
void hud_text_centered(const char* text, float cx, float y, float size, int type = 0);
float hud_text_width(const char* text, float size, int type = 0);

// The player whose view is shown: the followed player in the spectator
// modes, otherwise the local player; null before the local player exists.
const Player* hud_viewed_player();
bool hud_following_other();
// Whether the crosshair and the gun overlays are drawn: first person, or
// following a player in first person.
bool hud_first_person_view();

// The overlay items, each drawing what the state holds (hudoverlay.cpp,
// hudscore.cpp, hudmap.cpp).
void hud_draw_netstats(const HudFrame& f);
// Draws the loading screen and returns true while a map downloads.
bool hud_draw_loading(const HudFrame& f);
void hud_draw_menus(const HudFrame& f);
void hud_draw_scoreboard(const HudFrame& f);
void hud_draw_spectator(const HudFrame& f);
void hud_draw_respawn(const HudFrame& f);
void hud_draw_crosshair(const HudFrame& f);
void hud_draw_health(const HudFrame& f);
void hud_draw_counter(const HudFrame& f);
void hud_draw_palette(const HudFrame& f);
void hud_draw_territory_bar(const HudFrame& f);
void hud_draw_map(const HudFrame& f);
void hud_draw_chat(const HudFrame& f);
void hud_draw_big_notice(const HudFrame& f);
void hud_draw_controls(const HudFrame& f);
void hud_draw_exit_prompt(const HudFrame& f);
void hud_draw_target(const HudFrame& f);
// This frame's crosshair ray (range 128) from the camera, leaving out the
// player whose eyes the camera looks out of.
struct RayHit;
void hud_crosshair_ray(RayHit* hit, float now);

// Where the chat's lines sit (their bottom edges, pixels from the bottom of
// a window `height` high, u = height / 600): the base at 0.15 of the height;
// while typing, "Global:" or "Team:" 20 units above it and the typed line 10
// units above it, and the log's newest line above both.
struct HudChatLayout {
    float base, label_bottom, input_bottom, log_bottom;
};
HudChatLayout hud_chat_layout(float height, float u, bool typing);

// The network statistics' three texts ("out: %i b/s", "in: %i b/s",
// "ping: %i") of the last whole second (sample 1; sample 0 is the second
// still being counted).
void hud_netstats_lines(char out[3][32]);
void hud_draw_fps(const HudFrame& f);
