// The screen interface: the frame and the input route only ever call the
// current screen's callbacks. Four screens exist for the whole run.
#pragma once

struct InputEvent;
struct UiContext;
struct Texture;

struct Screen {
    void (*on_enter)();
    void (*draw_3d)();
    // scale_x = xres / 800, scale_y = yres / 600
    void (*draw_2d)(UiContext* ui, float scale_x, float scale_y);
    // Every input event that text entry did not take (core/input.h): keys
    // once per bound action (action 0 for an unbound key), characters, mouse
    // buttons, cursor moves and the wheel, keyboard and gamepad alike. True
    // takes the event: the game actions then never see it.
    bool (*on_input)(const InputEvent& event);
    // Picture for UI icon ids 0..62; square tells whether to draw it square.
    Texture* (*icon_texture)(int icon_id, bool* square);
    // After the frame's toolkit pass has ended and its commands are drawn: the
    // place for work that must not run inside the drawing (joins, connects).
    void (*on_frame_end)();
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

// Asks for a switch once the current frame is over: a switch from inside the
// drawing would reset the context being drawn. The last request wins.
void screen_request(Screen* screen);
// The switch asked for in this frame (nullptr for none); a frame-end callback
// may hold it back with screen_request(nullptr).
Screen* screen_requested();
// Runs the frame-end callback of the current screen, then the requested switch.
void screen_frame_end();

// Text measurers installed into every toolkit context. The height follows the
// window height; the width is measured by the font renderer when present.
int screen_text_height();
extern int (*screen_text_width_hook)(const char* text, int length, int height);

// The UI toolkit's key flag of an action (UI_KEY_RETURN, UI_KEY_BACKSPACE,
// UI_KEY_SHIFT), 0 when it has none.
int screen_ui_flag(int action);
// Hands an event to a toolkit context the way the toolkit expects it: key
// flags down on press and repeat and up on release, Control+paste as text,
// characters as one byte (the low byte of the code point), mouse buttons with
// their position, cursor moves, the wheel (one notch down is +50).
void screen_feed_toolkit(UiContext* ui, const InputEvent& event);
// The clipboard's text for Control+paste, installed by the window (may stay
// null: nothing is pasted).
extern const char* (*screen_clipboard_hook)();

// The input stages the screens own (see core/modules.h): a focused text box
// of the current screen (text entry), the current screen's toolkit, and the
// current screen itself.
struct Module;
extern const Module screen_text_box_module;
extern const Module screen_toolkit_module;
extern const Module screen_input_module;
