// The controls screen.
#include "ui/controls.h"

#include "core/config.h"
#include "core/input.h"
#include "core/keyname.h"
#include "core/keys.h"
#include "microui/microui.h"
#include "shared/log.h"
#include "shared/text.h"
#include "ui/menu.h"
#include "ui/screen.h"

#include <cstdio>
#include <cstring>

namespace {

// Set by a click in controls_draw and consumed by controls_key on a later event. Entering the
// screen clears it, so no wait carries over to the next visit.
int rebind_target = -1;

} // namespace

int controls_rebind_target() {
    return rebind_target;
}

void controls_enter() {
    menu_cancel_connect();
    rebind_target = -1;
}

bool controls_key(int, int, int, int key) {
    // With no binding waiting, the key is refused with false, so it stays free for other uses.
    if (rebind_target < 0 || rebind_target >= key_bindings.count) {
        rebind_target = -1;
        return false;
    }
    KeyBinding& b = key_bindings.items[rebind_target];
    log_info("%s bound to %s (%i)", b.config_name, key_display_name(key), key);
    b.key = key;
    rebind_target = -1;
    config_save();
    return true;
}

bool controls_input(const InputEvent& event) {
    // Gamepad buttons carry no key code to bind.
    if (event.kind != INPUT_KEY || event.source != INPUT_FROM_KEYBOARD) {
        return false;
    }
    return controls_key(event.action, event.press, event.ctrl, event.key);
}

void controls_draw(UiContext* ui, float, float) {
    int width = settings.xres;
    int height = settings.yres;
    menu_draw_background(width, height);
    if (!menu_begin_main(ui, width, height)) {
        return;
    }
    menu_tab_row(ui, MENU_TAB_CONTROLS, "", UI_OPT_ALIGNRIGHT | UI_OPT_NOINTERACT);
    int one[1] = {-1};
    ui_layout_row(ui, 1, one, -1);
    ui_begin_panel(ui, "Content", 0);
    const char* category = nullptr;
    bool expanded = false;
    // Half as wide again as the label, which leaves a margin around the centred text: 40 pixels of
    // text give 60.
    int reset_width = static_cast<int>(1.5f * static_cast<float>(menu_text_width(ui, "Reset")));
    for (int i = 0; i < key_bindings.count; i++) {
        KeyBinding& b = key_bindings.items[i];
        if (!b.display_name[0]) {
            continue;
        }
        // A header is drawn when the category differs from that of the previous named binding, so
        // bindings of one category must be adjacent in the list or its header appears twice.
        if (!category || strcmp(category, b.category) != 0) {
            category = b.category;
            expanded = ui_header(ui, b.category) != 0;
        }
        if (!expanded) {
            continue;
        }
        float w = static_cast<float>(ui_get_current_container(ui)->body.w);
        // Read once per row: a Reset click below changes b.key after the row has been laid out
        // with four cells.
        bool changed = b.key != b.default_key;
        if (changed) {
            // With w = 400 the name gets 260 pixels, the negative width ends the key button about
            // 20 pixels before the right edge, and the last cell takes the rest.
            int widths[4] = {static_cast<int>(0.65f * w), reset_width, static_cast<int>(-0.05f * w), -1};
            ui_layout_row(ui, 4, widths, 0);
        } else {
            int widths[3] = {static_cast<int>(0.65f * w), static_cast<int>(-0.05f * w), -1};
            ui_layout_row(ui, 3, widths, 0);
        }
        ui_push_id(ui, b.display_name, sizeof b.display_name);
        // A key another action uses too is said on the row at once, so the
        // player sees the clash he made (and can put it right).
        const KeyBinding* clash = bindings_clash(i);
        if (clash) {
            char label[64];
            snprintf(label, sizeof label, "%s (also %s)", b.display_name, clash->display_name);
            // The style is shared by all controls, so the colour is put back straight after this
            // label.
            ui->style->colors[UI_COLOR_TEXT] = MENU_TEXT_CLASH;
            ui_text(ui, label);
            ui->style->colors[UI_COLOR_TEXT] = MENU_TEXT_NORMAL;
        } else {
            ui_text(ui, b.display_name);
        }
        if (changed && ui_button(ui, "Reset", 0, UI_OPT_ALIGNCENTER)) {
            b.key = b.default_key;
            // Ends a wait on this row too, or the next key would overwrite the default just
            // restored.
            if (rebind_target == i) {
                rebind_target = -1;
            }
            config_save();
        }
        char name[32];
        text_copy(name, sizeof name, key_display_name(b.key));
        UiColor color = rebind_target == i ? MENU_TEXT_WAITING : MENU_TEXT_NORMAL;
        if (menu_button_colored(ui, name, 0, UI_OPT_ALIGNCENTER, color)) {
            // A second click on the waiting key cancels; a click on another row moves the wait
            // there.
            rebind_target = rebind_target == i ? -1 : i;
        }
        ui_pop_id(ui);
        // microui derives a popup's id from its name and the id scope, so opening and drawing
        // "Help" must both happen inside this one.
        ui_push_id(ui, b.config_name, sizeof b.config_name);
        if (ui_begin_popup(ui, "Help")) {
            int help_width[1] = {menu_text_width(ui, b.config_name)};
            ui_layout_row(ui, 1, help_width, 0);
            ui_text(ui, b.config_name);
            ui_end_popup(ui);
        }
        if (ui_button(ui, "?", 0, UI_OPT_ALIGNCENTER)) {
            ui_open_popup(ui, "Help");
        }
        ui_pop_id(ui);
    }
    ui_end_panel(ui);
    ui_end_window(ui);
}

void controls_screen_init() {
    screen_controls.on_enter = controls_enter;
    screen_controls.draw_2d = controls_draw;
    screen_controls.on_input = controls_input;
    screen_controls.icon_texture = menu_icon_texture;
}
