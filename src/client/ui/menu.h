// What the three toolkit screens (server browser, settings, controls) share:
// the drifting background, the centred window "Main" with its tab row, the
// text colours, the icon pictures, and the few window-system services they
// need, which the window module installs (the menus sit below it).
#pragma once

#include "microui/microui.h"

struct Screen;
struct Texture;

// Installed by the window module at start-up; each may stay null (tests).
struct MenuPlatform {
    float (*time)();
    void (*set_title)(const char* title);
    bool (*pointer_captured)();
    void (*pointer_capture)(bool on);
    // Sample-count hint, window size, swap interval, full-screen placement.
    void (*apply_display)();
    // Ends the program as closing the window does.
    void (*quit)();
};
extern MenuPlatform menu_platform;

constexpr UiColor MENU_TEXT_NORMAL = {230, 230, 230, 255};
constexpr UiColor MENU_TEXT_CURRENT = {255, 255, 0, 255};
constexpr UiColor MENU_TEXT_WAITING = {255, 0, 0, 255};
constexpr UiColor MENU_TEXT_CLASH = {255, 160, 40, 255}; // a key two actions share

// Window options: no title, no resize, no frame.
constexpr int MENU_MAIN_OPTIONS = UI_OPT_NOTITLE | UI_OPT_NORESIZE | UI_OPT_NOFRAME;

enum MenuTab { MENU_TAB_SERVERS = 0, MENU_TAB_SETTINGS = 1, MENU_TAB_CONTROLS = 2 };

// The background: bg.png tinted grey, tiled every 512 pixels, drifting
// diagonally with the clock. Drawn at once, under the toolkit's commands.
void menu_draw_background(int width, int height);

// The window "Main" forced to the middle three quarters of the window; false
// when it is not open (then nothing else is drawn).
bool menu_begin_main(UiContext* ui, int width, int height);
// The tab row: the current tab yellow and inert, the others switch screens
// once the frame is over. Then a cell that shows `info` (may be empty) with
// the options given; on the server browser a last cell "Quit" asks whether to
// quit.
void menu_tab_row(UiContext* ui, int current, const char* info, int info_options);

// The quit question, in the in-game exit prompt's words and keys:
// "EXIT GAME? Y/N"; Y (or its Yes button) quits, N, Escape or No stays.
void menu_quit_ask();
bool menu_quit_asking();
// Drawn over everything while asked; a click on Yes quits after the frame.
void menu_draw_quit_prompt(UiContext* ui, int width, float s);
// Y, N and Escape while the question stands; Escape asks it otherwise. True
// when the event was taken.
struct InputEvent;
bool menu_quit_input(const InputEvent& event);
// The frame's end: quits when Yes was chosen during the frame.
void menu_quit_frame_end();
// Leaving the browser for another tab gives up a connection still being
// tried from it (and its title).
void menu_cancel_connect();
// The window's title (nothing without the window module).
void menu_set_title(const char* title);
// A text's width in the toolkit's font.
int menu_text_width(UiContext* ui, const char* text);
// A button drawn with a text colour of its own.
int menu_button_colored(UiContext* ui, const char* label, int icon, int options, UiColor color);

// Icons 2 (check box), 3 (collapsed), 4 (expanded); any other id none.
Texture* menu_icon_texture(int icon_id, bool* square);
// join.png and wait.png (the browser's icons 16 and 17).
Texture* menu_join_texture();
Texture* menu_wait_texture();

// Only http:// and https:// addresses are handed to the desktop's opener.
bool menu_url_is_web(const char* url);
// Starts the desktop's opener (xdg-open) with the address as its one argument,
// without a shell; false when the address is refused or nothing could start.
bool menu_open_url(const char* url);
