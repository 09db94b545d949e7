// The four screens and the switch between them.
#include "ui/screen.h"

#include "core/config.h"
#include "core/keys.h"
#include "core/log.h"
#include "microui/microui.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

Screen screen_game = {};
Screen screen_servers = {};
Screen screen_settings = {};
Screen screen_controls = {};
Screen* current_screen = &screen_servers;
int (*screen_text_width_hook)(const char* text, int length, int height) = nullptr;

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
