// The screen interface: the main loop and the window callbacks only ever call
// the current screen's callbacks. Four screens exist for the whole run.
#pragma once

struct UiContext;
struct Texture;

struct Screen {
    void (*on_enter)();
    void (*draw_3d)();
    // scale_x = xres / 800, scale_y = yres / 600
    void (*draw_2d)(UiContext* ui, float scale_x, float scale_y);
    // action id (0 for an unbound key), GLFW action (press 1, release 0,
    // repeat 2; gamepad: 0 press, 1 release), ctrl (2 or 0), raw key code
    void (*on_key)(int action_id, int action, int ctrl, int key);
    void (*on_cursor_move)(double x, double y);
    // button 0 left, 1 middle, 2 right; action 0 press, 1 release
    void (*on_mouse_button)(double x, double y, int button, int action, int ctrl);
    void (*on_scroll)(double y_offset);
    // Picture for UI icon ids 0..62; square tells whether to draw it square.
    Texture* (*icon_texture)(int icon_id, bool* square);
    bool shows_world;
    bool shows_view_model; // set by draw_2d each frame
    UiContext* ui;
};

extern Screen screen_game;
extern Screen screen_servers;
extern Screen screen_settings;
extern Screen screen_controls;
extern Screen* current_screen;

// Allocates the three toolkit contexts (once, at start-up).
void screen_init_contexts();
// Makes the screen current: clears toggled actions, resets its UI context with
// the house style and text measurers, then calls on_enter.
void screen_set(Screen* screen);

// Text measurers installed into every toolkit context. The height follows the
// window height; the width is measured by the font renderer when present.
int screen_text_height();
extern int (*screen_text_width_hook)(const char* text, int length, int height);
