// The four screens and the switch between them.
#include "ui/screen.h"

#include "core/config.h"
#include "core/input.h"
#include "core/keys.h"
#include "core/modules.h"
#include "microui/microui.h"
#include "shared/log.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

Screen screen_game = {};
Screen screen_servers = {};
Screen screen_settings = {};
Screen screen_controls = {};
Screen* current_screen = &screen_servers;
static Screen* requested_screen = nullptr;
int (*screen_text_width_hook)(const char* text, int length, int height) = nullptr;
const char* (*screen_clipboard_hook)() = nullptr;

int screen_text_height() {
    return static_cast<int>(std::lround(16.0 * settings.yres / 600.0));
}

static int measure_height(UiFont) {
    return screen_text_height();
}

static int measure_width(UiFont, const char* text, int length) {
    if (length < 0) {
        length = static_cast<int>(strlen(text));
    }
    int height = screen_text_height();
    if (screen_text_width_hook) {
        return screen_text_width_hook(text, length, height);
    }
    // The game's fonts are fixed-width: about nine sixteenths of the height
    // per character, which is what the font renderer measures as well.
    return length * height * 9 / 16;
}

static UiContext* allocate_context() {
    auto* ui = static_cast<UiContext*>(calloc(1, sizeof(UiContext)));
    if (!ui) {
        FATAL_ALLOC("screen_init_contexts");
    }
    return ui;
}

void screen_init_contexts() {
    screen_game.shows_world = true;
    // The toolkit screens own one context each for the whole run.
    if (!screen_servers.ui) {
        screen_servers.ui = allocate_context();
        screen_controls.ui = allocate_context();
        screen_settings.ui = allocate_context();
    }
}

void screen_set(Screen* screen) {
    requested_screen = nullptr;
    // Toggled actions (map view, hidden HUD, statistics) never carry over.
    for (int i = 0; i < key_bindings.count; i++) {
        const KeyBinding& b = key_bindings.items[i];
        if (b.toggle && b.action > 0 && b.action < ACTION_COUNT) {
            action_state[b.action] = 0;
        }
    }
    current_screen = screen;
    if (UiContext* ui = screen->ui) {
        memset(ui, 0, sizeof *ui);
        ui_init(ui);
        ui->text_width = measure_width;
        ui->text_height = measure_height;
        ui->style->colors[UI_COLOR_PANELBG] = ui_color(10, 10, 10, 192);
        ui->style->colors[UI_COLOR_BUTTONHOVER] = ui_color(95, 95, 70, 255);
        ui->style->colors[UI_COLOR_SCROLLTHUMB] = ui_color(128, 128, 128, 255);
    }
    if (screen->on_enter) {
        screen->on_enter();
    }
}

int screen_ui_flag(int action) {
    switch (action) {
    case ACTION_UI_RETURN:
        return UI_KEY_RETURN;
    case ACTION_UI_BACKSPACE:
        return UI_KEY_BACKSPACE;
    case ACTION_UI_SHIFT:
        return UI_KEY_SHIFT;
    default:
        return 0;
    }
}

// A text box holds one line of text: control characters (a pasted line break
// or tab, or a character whose low byte is one) are not typed into it.
static bool screen_control_byte(unsigned char c) {
    return c < 32 || c == 127;
}

void screen_feed_toolkit(UiContext* ui, const InputEvent& event) {
    static const int UI_BUTTON[3] = {UI_MOUSE_LEFT, UI_MOUSE_MIDDLE, UI_MOUSE_RIGHT};
    switch (event.kind) {
    case INPUT_KEY: {
        int flag = screen_ui_flag(event.action);
        if (flag) {
            if (event.press == INPUT_RELEASE) {
                ui_input_keyup(ui, flag);
            } else {
                ui_input_keydown(ui, flag);
            }
        } else if (event.action == ACTION_PASTE && event.press == INPUT_PRESS && event.ctrl) {
            const char* text = screen_clipboard_hook ? screen_clipboard_hook() : nullptr;
            if (text) {
                std::string line;
                for (const char* c = text; *c; c++) {
                    if (!screen_control_byte(static_cast<unsigned char>(*c))) {
                        line += *c;
                    }
                }
                ui_input_text(ui, line.c_str());
            }
        }
        break;
    }
    case INPUT_CHAR: {
        char text[2] = {static_cast<char>(event.codepoint & 0xFF), 0};
        if (!screen_control_byte(static_cast<unsigned char>(text[0]))) {
            ui_input_text(ui, text);
        }
        break;
    }
    case INPUT_MOUSE_BUTTON: {
        int x = static_cast<int>(event.x);
        int y = static_cast<int>(event.y);
        int button = UI_BUTTON[event.button >= 0 && event.button < 3 ? event.button : 0];
        if (event.press == INPUT_RELEASE) {
            ui_input_mouseup(ui, x, y, button);
        } else {
            ui_input_mousedown(ui, x, y, button);
        }
        break;
    }
    case INPUT_CURSOR:
        ui_input_mousemove(ui, static_cast<int>(event.x), static_cast<int>(event.y));
        break;
    case INPUT_SCROLL:
        ui_input_scroll(ui, static_cast<int>(event.x * -50), static_cast<int>(event.y * -50));
        break;
    }
}

// Only controls that hold their focus (text boxes) keep it once the mouse
// button is up; a pressed button or a dragged slider has it only while the
// button is down.
static bool text_box_focused(const UiContext* ui) {
    return ui && ui->focus != 0 && ui->mouse_down == 0;
}

// While a text box has the focus, key presses and repeats are typing: the
// toolkit gets them and nothing after it does. Releases pass on so that no
// action stays held, and so do the actions that work on every screen.
static bool text_box_input(const InputEvent& event) {
    UiContext* ui = current_screen ? current_screen->ui : nullptr;
    if (!text_box_focused(ui) || event.kind != INPUT_KEY || event.press == INPUT_RELEASE ||
        keys_global_action(event.action)) {
        return false;
    }
    screen_feed_toolkit(ui, event);
    return true;
}

static bool toolkit_input(const InputEvent& event) {
    if (current_screen && current_screen->ui) {
        screen_feed_toolkit(current_screen->ui, event);
    }
    return false;
}

static bool screen_input(const InputEvent& event) {
    return current_screen && current_screen->on_input && current_screen->on_input(event);
}

const Module screen_text_box_module = {.name = "text box", .input = text_box_input};
const Module screen_toolkit_module = {.name = "ui toolkit", .input = toolkit_input};
const Module screen_input_module = {.name = "screen", .input = screen_input};
void screen_request(Screen* screen) {
    requested_screen = screen;
}

Screen* screen_requested() {
    return requested_screen;
}

void screen_frame_end() {
    if (current_screen->on_frame_end) {
        current_screen->on_frame_end();
    }
    if (Screen* next = requested_screen) {
        requested_screen = nullptr;
        screen_set(next);
    }
}
