// The frame the toolkit screens share, their pictures and the opener of web
// addresses.
#include "ui/menu.h"

#include "core/input.h"
#include "core/keys.h"
#include "gfx/texture.h"
#include "net/connect.h"
#include "shared/log.h"
#include "shared/version.h"
#include "ui/screen.h"

#include <GL/glew.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Draws the frame the toolkit screens have in common, runs the quit question and hands web
// addresses to the desktop. The quit question lives in two flags: one keeps the prompt on screen,
// the other remembers a click on Yes until the frame is over. Keys answer through menu_quit_input
// and act at once, while clicks are seen during drawing and wait for menu_quit_frame_end.
// Window-system services are reached through menu_platform, whose members used here are tested for
// null before each call.
extern char** environ;

MenuPlatform menu_platform = {};

namespace {

// A texture whose name is 0 was never loaded; callers get null for it instead of a picture that
// cannot be drawn.
Texture* loaded(TextureId id) {
    return textures[id].name ? &textures[id] : nullptr;
}

bool quit_asking = false;
// Set while the prompt is being drawn and consumed at the frame's end, so that quitting never
// interrupts a window that is still open in the toolkit.
bool quit_chosen = false;

void quit_now() {
    // Cleared first, so the prompt also goes away when no quit service is installed.
    quit_asking = false;
    log_info("Quit from the menus");
    if (menu_platform.quit) {
        menu_platform.quit();
    }
}

} // namespace

void menu_quit_ask() {
    quit_asking = true;
}

bool menu_quit_asking() {
    return quit_asking;
}

void menu_draw_quit_prompt(UiContext* ui, int width, float s) {
    if (!quit_asking) {
        return;
    }
    static const char* const TITLE = "Quit";
    // Centred across and scaled by s: with width 1600 and s = 2 the box is 600 by 200 at x = (1600
    // - 600) / 2 = 500, y = 500.
    UiRect forced = ui_rect(static_cast<int>((static_cast<float>(width) - 300 * s) / 2),
                            static_cast<int>(250 * s), static_cast<int>(300 * s), static_cast<int>(100 * s));
    UiContainer* cnt = ui_get_container(ui, TITLE);
    // The toolkit keeps a window's rectangle between frames, so a window already laid out must be
    // overwritten to follow a resize. One with width 0 takes the rectangle from ui_begin_window.
    if (cnt && cnt->rect.w != 0) {
        cnt->rect = forced;
    }
    if (!ui_begin_window(ui, TITLE, forced, UI_OPT_NOCLOSE | UI_OPT_NORESIZE | UI_OPT_HOLDFOCUS)) {
        return;
    }
    cnt = ui_get_current_container(ui);
    cnt->rect = forced;
    // Raised every frame, or a click on another window would leave the question hidden behind it.
    ui_bring_to_front(ui, cnt);
    int one[1] = {-1};
    ui_layout_row(ui, 1, one, 0);
    menu_button_colored(ui, "EXIT GAME? Y/N", 0, UI_OPT_ALIGNCENTER | UI_OPT_NOINTERACT | UI_OPT_NOFRAME,
                        ui_color(255, 0, 0, 255));
    // Yes takes half the body less the padding, and No, with -1, the rest up to the right edge. A
    // body 290 wide with padding 5 gives Yes 140.
    int halves[2] = {static_cast<int>(0.5f * static_cast<float>(cnt->body.w)) - ui->style->padding, -1};
    ui_layout_row(ui, 2, halves, 0);
    if (ui_button(ui, "Yes", 0, UI_OPT_ALIGNCENTER)) {
        quit_chosen = true;
    }
    if (ui_button(ui, "No", 0, UI_OPT_ALIGNCENTER)) {
        quit_asking = false;
    }
    ui_end_window(ui);
}

bool menu_quit_input(const InputEvent& event) {
    // Releases and repeats are left alone, so holding the quit key does not flip the question on
    // and off.
    if (event.kind != INPUT_KEY || event.press != INPUT_PRESS) {
        return false;
    }
    if (!quit_asking) {
        if (event.action == ACTION_QUIT_GAME) {
            quit_asking = true;
            return true;
        }
        return false;
    }
    switch (event.action) {
    case ACTION_YES:
        quit_now();
        return true;
    case ACTION_NO:
    // The key that opened the question also dismisses it. Keys other than these fall through as
    // not taken and reach the later handlers.
    case ACTION_QUIT_GAME:
        quit_asking = false;
        return true;
    default:
        return false;
    }
}

void menu_quit_frame_end() {
    if (quit_chosen) {
        // Reset before quitting, so one click leads to one call even if the program runs further
        // frames.
        quit_chosen = false;
        quit_now();
    }
}

void menu_draw_background(int width, int height) {
    // Without pictures (tests, a failed load) the toolkit draws on its own.
    if (!textures[TEXTURE_UI_BG].name) {
        return;
    }
    float t = menu_platform.time ? menu_platform.time() : 0.0f;
    float w = static_cast<float>(width), h = static_cast<float>(height);
    glColor3f(0.5f, 0.5f, 0.5f);
    // The texture offset grows by one whole tile per 32 units of the clock, and the extent is
    // counted in tiles: a width of 1024 shows 1024 / 512 = 2 of them.
    texture_draw_sub(&textures[TEXTURE_UI_BG], 0, h, w, h, t / 32.0f, t / 32.0f, w / 512.0f, h / 512.0f);
    // The GL colour persists, so without this reset whatever is drawn next would be tinted grey
    // too.
    glColor3f(1, 1, 1);
}

bool menu_begin_main(UiContext* ui, int width, int height) {
    UiRect forced = ui_rect(static_cast<int>(0.125f * static_cast<float>(width)), 0,
                            static_cast<int>(0.75f * static_cast<float>(width)), height);
    // Forced before the window begins, so that this frame's layout uses it.
    UiContainer* main = ui_get_container(ui, "Main");
    if (main) {
        main->rect = forced;
    }
    return ui_begin_window(ui, "Main", forced, MENU_MAIN_OPTIONS) != 0;
}

void menu_cancel_connect() {
    // Without a pending attempt the title stays as it is, since it may belong to something else.
    if (!connect_pending()) {
        return;
    }
    connect_cancel();
    menu_set_title(WINDOW_TITLE);
}

void menu_set_title(const char* title) {
    if (menu_platform.set_title) {
        menu_platform.set_title(title);
    }
}

int menu_text_width(UiContext* ui, const char* text) {
    return ui->text_width(ui->style->font, text, -1);
}

int menu_button_colored(UiContext* ui, const char* label, int icon, int options, UiColor color) {
    // The toolkit reads the text colour from the style while it emits the button, so the colour is
    // swapped around the call. Afterwards it becomes MENU_TEXT_NORMAL, not whatever was set
    // before.
    ui->style->colors[UI_COLOR_TEXT] = color;
    int result = ui_button(ui, label, icon, options);
    ui->style->colors[UI_COLOR_TEXT] = MENU_TEXT_NORMAL;
    return result;
}

void menu_tab_row(UiContext* ui, int current, const char* info, int info_options) {
    static const char* const LABELS[3] = {"Servers", "Settings", "Controls"};
    Screen* const targets[3] = {&screen_servers, &screen_settings, &screen_controls};
    int widths[5];
    for (int i = 0; i < 3; i++) {
        widths[i] = static_cast<int>(1.5f * static_cast<float>(menu_text_width(ui, LABELS[i])));
    }
    bool quit_cell = current == MENU_TAB_SERVERS;
    int quit_width = static_cast<int>(1.5f * static_cast<float>(menu_text_width(ui, "Quit")));
    // A negative width is measured from the right edge. If "Quit" measures 40, the info cell gets
    // -60 and stops short by the room the last cell needs; without that cell, -1 lets it fill the
    // row.
    widths[3] = quit_cell ? -quit_width : -1;
    widths[4] = -1;
    ui_layout_row(ui, quit_cell ? 5 : 4, widths, 0);
    for (int i = 0; i < 3; i++) {
        if (i == current) {
            menu_button_colored(ui, LABELS[i], 0, UI_OPT_ALIGNCENTER | UI_OPT_NOINTERACT, MENU_TEXT_CURRENT);
        } else if (ui_button(ui, LABELS[i], 0, UI_OPT_ALIGNCENTER)) {
            // Only a request: screen_set wipes the target's toolkit context, which must not happen
            // in the middle of a layout. screen_frame_end makes the switch.
            screen_request(targets[i]);
        }
    }
    ui->style->colors[UI_COLOR_TEXT] = MENU_TEXT_NORMAL;
    ui_button(ui, info, 0, info_options);
    // The tab is tested first, so on the other tabs the button is not even laid out and the row
    // keeps its four cells.
    if (quit_cell && ui_button(ui, "Quit", 0, UI_OPT_ALIGNCENTER)) {
        menu_quit_ask();
    }
}

Texture* menu_icon_texture(int icon_id, bool* square) {
    if (square) {
        *square = false;
    }
    switch (icon_id) {
    case UI_ICON_CHECK:
        return loaded(TEXTURE_UI_BOX_CHECK);
    case UI_ICON_COLLAPSED:
        return loaded(TEXTURE_UI_COLLAPSED);
    case UI_ICON_EXPANDED:
        return loaded(TEXTURE_UI_EXPANDED);
    default:
        return nullptr;
    }
}

Texture* menu_join_texture() {
    return loaded(TEXTURE_UI_JOIN);
}

Texture* menu_wait_texture() {
    return loaded(TEXTURE_UI_WAIT);
}

bool menu_url_is_web(const char* url) {
    return strncmp(url, "http://", 7) == 0 || strncmp(url, "https://", 8) == 0;
}

bool menu_open_url(const char* url) {
    if (!menu_url_is_web(url)) {
        log_warn("Not opening %.64s: only http and https addresses are opened", url);
        return false;
    }
    // Control characters never belong in an address handed to another program.
    for (const char* c = url; *c; c++) {
        // Where char is signed, UTF-8 bytes would be negative and count as below 32; the cast
        // keeps them out of this test.
        if (static_cast<unsigned char>(*c) < 32 || *c == 127) {
            log_warn("Not opening an address with control characters");
            return false;
        }
    }
    char program[] = "xdg-open";
    char* argv[] = {program, const_cast<char*>(url), nullptr};
    pid_t pid;
    // posix_spawnp returns the error number itself rather than setting errno. Zero means the child
    // was started, not that a page was opened.
    int error = posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
    if (error != 0) {
        log_warn("Could not start %s: %s", program, strerror(error));
        return false;
    }
    log_info("Opening %s", url);
    // Reaped by a thread of its own, so that the frame never waits for it.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
}
