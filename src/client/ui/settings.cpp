// The settings screen.
#include "ui/settings.h"

#include "audio/sound.h"
#include "core/config.h"
#include "microui/microui.h"
#include "shared/log.h"
#include "ui/menu.h"
#include "ui/screen.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

constexpr char HELP_TEXT[] = "To edit a value directly, [SHIFT]+LMB on its container to change it using the "
                             "keyboard. You can also drag on "
                             "a container to modify its value relative to its current one.\n\nWhen finished "
                             "click [Apply changes] so that "
                             "your settings are not lost.";

// Set by the "Apply changes" button while the frame is drawn and taken by settings_frame_end,
// which also clears it.
bool apply_requested = false;
// Leaving through a tab with changes not applied asks first; the tab's
// screen waits here meanwhile.
Screen* leave_to = nullptr;
enum LeaveChoice { LEAVE_NONE, LEAVE_APPLY, LEAVE_DISCARD, LEAVE_STAY };
// Written by the dialog's buttons during drawing and acted on in settings_frame_end; LEAVE_NONE
// means the question is still open.
LeaveChoice leave_choice = LEAVE_NONE;

// Draws the question while leave_to is set. The buttons only record a choice, because applying or
// switching here would happen in the middle of the frame.
void draw_leave_dialog(UiContext* ui, int width, float s) {
    if (!leave_to) {
        return;
    }
    static const char* const TITLE = "Unsaved settings";
    // Centred across the window, in sizes for a 600 pixel high one: at 800 x 600, s is 1 and the
    // box is 340 x 110 at (230, 240).
    UiRect forced = ui_rect(static_cast<int>((static_cast<float>(width) - 340 * s) / 2),
                            static_cast<int>(240 * s), static_cast<int>(340 * s), static_cast<int>(110 * s));
    // The toolkit keeps a window's rectangle from earlier frames and uses the one passed to
    // ui_begin_window only while the stored width is 0. Writing it here keeps the dialog in place
    // after a drag or a change of window size.
    UiContainer* cnt = ui_get_container(ui, TITLE);
    if (cnt && cnt->rect.w != 0) {
        cnt->rect = forced;
    }
    if (!ui_begin_window(ui, TITLE, forced, UI_OPT_NOCLOSE | UI_OPT_NORESIZE | UI_OPT_HOLDFOCUS)) {
        return;
    }
    cnt = ui_get_current_container(ui);
    cnt->rect = forced;
    ui_bring_to_front(ui, cnt);
    int one[1] = {-1};
    ui_layout_row(ui, 1, one, 0);
    ui_label(ui, "Apply the changed settings?");
    // Two equal buttons, and -1 stretches the last one to the right edge. With a body 320 wide and
    // spacing 4, the first two are 320 / 3 - 4 = 102 wide.
    int third = cnt->body.w / 3 - ui->style->spacing;
    int widths[3] = {third, third, -1};
    ui_layout_row(ui, 3, widths, 0);
    if (ui_button(ui, "Apply", 0, UI_OPT_ALIGNCENTER)) {
        leave_choice = LEAVE_APPLY;
    }
    if (ui_button(ui, "Discard", 0, UI_OPT_ALIGNCENTER)) {
        leave_choice = LEAVE_DISCARD;
    }
    if (ui_button(ui, "Stay", 0, UI_OPT_ALIGNCENTER)) {
        leave_choice = LEAVE_STAY;
    }
    ui_end_window(ui);
}

// The slider moves over preset indices, not values. The setting is written only when the slider
// reports a change, so a value lying between two presets survives being shown.
void draw_preset_slider(UiContext* ui, const SettingDescriptor& d) {
    int* value = static_cast<int*>(d.value);
    int n = d.preset_count;
    float index = static_cast<float>(settings_preset_index(d, *value));
    if (ui_slider(ui, &index, 0.0f, static_cast<float>(n - 1), "", 0) & UI_RES_CHANGE) {
        *value = d.presets[std::clamp(settings_round(index), 0, n - 1)];
    }
    // The slider got an empty format, so the preset's own text is drawn over its rectangle, using
    // the index as the slider has just left it.
    if (d.format_preset) {
        int k = std::clamp(settings_round(index), 0, n - 1);
        char text[64];
        d.format_preset(text, sizeof text, d.presets[k], k);
        ui_draw_control_text(ui, text, ui->last_rect, UI_COLOR_TEXT, UI_OPT_ALIGNCENTER);
    }
}

// Controls derive their ids from an address or a label. Rows that pass a local float or an empty
// label would share an id, so the address held in d.value is pushed first to tell them apart; the
// float cases pass the setting's own address and need no push.
void draw_control(UiContext* ui, const SettingDescriptor& d) {
    switch (settings_control_of(d)) {
    case SETTING_CONTROL_CHECKBOX:
        ui_push_id(ui, &d.value, sizeof d.value);
        ui_checkbox(ui, "", static_cast<int*>(d.value));
        ui_pop_id(ui);
        break;
    case SETTING_CONTROL_PRESETS:
        ui_push_id(ui, &d.value, sizeof d.value);
        draw_preset_slider(ui, d);
        ui_pop_id(ui);
        break;
    case SETTING_CONTROL_INT_NUMBER: {
        // The toolkit edits floats, so the integer makes a round trip through f; a result below 0
        // is stored as 0.
        int* value = static_cast<int*>(d.value);
        float f = static_cast<float>(*value);
        ui_push_id(ui, &d.value, sizeof d.value);
        ui_number(ui, &f, 1.0f, "%.0f", 0);
        ui_pop_id(ui);
        int rounded = settings_round(f);
        *value = rounded > 0 ? rounded : 0;
        break;
    }
    case SETTING_CONTROL_INT_SLIDER: {
        int* value = static_cast<int*>(d.value);
        float f = static_cast<float>(*value);
        ui_push_id(ui, &d.value, sizeof d.value);
        ui_slider(ui, &f, static_cast<float>(d.min), static_cast<float>(d.max), "%.0f", 0);
        ui_pop_id(ui);
        *value = settings_round(f);
        break;
    }
    case SETTING_CONTROL_FLOAT_NUMBER: {
        // A number control has no range of its own, so the lower bound is enforced after each
        // edit; there is no upper one.
        float* value = static_cast<float*>(d.value);
        ui_number(ui, value, 0.1f, "%.2f", 0);
        *value = std::max(*value, static_cast<float>(d.min));
        break;
    }
    case SETTING_CONTROL_FLOAT_SLIDER:
        ui_slider(ui, static_cast<float*>(d.value), static_cast<float>(d.min), static_cast<float>(d.max),
                  "%.2f", 0);
        break;
    default: {
        char* text = static_cast<char*>(d.value);
        // d.max counts characters and the extra byte holds the terminator: a maximum of 15 needs a
        // buffer of 16 bytes behind d.value.
        ui_textbox_raw(ui, text, d.max + 1, ui_get_id(ui, &d.value, sizeof d.value), ui_layout_next(ui), 0);
        break;
    }
    }
}

// Fills the third cell of the row. The popup is handled before the button, so a click shows it
// from the next frame on.
void draw_help(UiContext* ui, const SettingDescriptor& d) {
    if (!d.help[0]) {
        // A row without help must still use up its cell, or the next widget would land in it.
        ui_layout_next(ui);
        return;
    }
    ui_push_id(ui, &d.value, sizeof d.value);
    if (ui_begin_popup(ui, "Help")) {
        int w[1] = {menu_text_width(ui, d.help)};
        ui_layout_row(ui, 1, w, 0);
        ui_text(ui, d.help);
        ui_end_popup(ui);
    }
    if (ui_button(ui, "?", 0, UI_OPT_ALIGNCENTER)) {
        ui_open_popup(ui, "Help");
    }
    ui_pop_id(ui);
}

} // namespace

// The limits are tested before the cast, since converting NaN or an out-of-range float to int is
// undefined. INT_MAX as a float is 2147483648, hence >= and not >. NaN gives 0.
int settings_round(float value) {
    float r = std::round(value); // halves away from zero
    if (!(r == r)) {
        return 0;
    }
    if (r >= static_cast<float>(INT_MAX)) {
        return INT_MAX;
    }
    if (r <= static_cast<float>(INT_MIN)) {
        return INT_MIN;
    }
    return static_cast<int>(r);
}

// With presets {0, 2, 4, 8}, the value 5 gives index 2 and -1 gives 0. The scan starts at 1, so a
// descriptor without presets also gives 0 and the table is not read.
int settings_preset_index(const SettingDescriptor& d, int value) {
    int index = 0;
    for (int i = 1; i < d.preset_count; i++) {
        if (d.presets[i] <= value) {
            index = i;
        }
    }
    return index;
}

// The order of the tests matters: an integer with range 0..1 becomes a checkbox even if it has
// presets, and presets win over a slider. A maximum of INT_MAX stands for no upper limit.
int settings_control_of(const SettingDescriptor& d) {
    if (d.kind == SETTING_INT) {
        if (d.min == 0 && d.max == 1) {
            return SETTING_CONTROL_CHECKBOX;
        }
        if (d.preset_count > 0) {
            return SETTING_CONTROL_PRESETS;
        }
        return d.max == INT_MAX ? SETTING_CONTROL_INT_NUMBER : SETTING_CONTROL_INT_SLIDER;
    }
    if (d.kind == SETTING_FLOAT) {
        return d.max == INT_MAX ? SETTING_CONTROL_FLOAT_NUMBER : SETTING_CONTROL_FLOAT_SLIDER;
    }
    return SETTING_CONTROL_TEXTBOX;
}

// Taking a fresh copy drops edits left from an earlier visit. Discard relies on this: it only
// switches screens and leaves settings_edit as it is.
void settings_enter() {
    menu_cancel_connect();
    settings_edit = settings;
    apply_requested = false;
    leave_to = nullptr;
    leave_choice = LEAVE_NONE;
}

bool settings_unapplied() {
    // Both records are whole copies of each other until a control edits one.
    return memcmp(&settings_edit, &settings, sizeof settings) != 0;
}

// The copy comes first because the volume is then read from the active record. Afterwards both
// records are equal, so settings_unapplied is false and a tab switch goes through unasked.
void settings_apply() {
    settings = settings_edit;
    if (menu_platform.apply_display) {
        menu_platform.apply_display();
    }
    sound_set_volume(settings.volume);
    config_save();
    log_info("Settings applied");
}

void settings_draw(UiContext* ui, float, float) {
    // The layout follows the active settings, so an edited resolution moves nothing until it is
    // applied.
    int width = settings.xres;
    int height = settings.yres;
    menu_draw_background(width, height);
    if (!menu_begin_main(ui, width, height)) {
        return;
    }
    menu_tab_row(ui, MENU_TAB_SETTINGS, "", UI_OPT_ALIGNRIGHT | UI_OPT_NOINTERACT);
    int one[1] = {-1};
    ui_layout_row(ui, 1, one, -1);
    ui_begin_panel(ui, "Content", 0);
    if (ui_header(ui, "All settings")) {
        float w = static_cast<float>(ui_get_current_container(ui)->body.w);
        // Negative widths are measured from the right edge. For w = 800 they are 520, -40 and -1:
        // the label takes 520 pixels, the control ends about 40 before the edge and the help
        // button fills the rest.
        int widths[3] = {static_cast<int>(0.65f * w), static_cast<int>(-0.05f * w), -1};
        for (int i = 0; i < config_descriptors.count; i++) {
            const SettingDescriptor& d = config_descriptors.items[i];
            ui_layout_row(ui, 3, widths, 0);
            ui_text(ui, d.label);
            draw_control(ui, d);
            draw_help(ui, d);
        }
        ui_layout_row(ui, 3, widths, 0);
        // Skips the label column, so that the button stands under the controls.
        ui_layout_next(ui);
        if (ui_button(ui, "Apply changes", 0, UI_OPT_ALIGNCENTER)) {
            apply_requested = true;
        }
    }
    if (ui_header(ui, "Help")) {
        ui_layout_row(ui, 1, one, -1);
        ui_text(ui, HELP_TEXT);
    }
    ui_end_panel(ui);
    ui_end_window(ui);
    draw_leave_dialog(ui, width, static_cast<float>(height) / 600.0f);
}

// Runs before the requested switch is carried out, which is why screen_request(nullptr) can still
// cancel it. Applying comes first, so "Apply changes" followed by a tab in the same frame raises
// no question.
static void settings_frame_end() {
    // Applied after the frame: the window size changes under the next one.
    if (apply_requested) {
        apply_requested = false;
        settings_apply();
    }
    // A tab was clicked with changes not applied: hold the switch and ask.
    Screen* next = screen_requested();
    if (next && next != &screen_settings && !leave_to && settings_unapplied()) {
        leave_to = next;
        screen_request(nullptr);
        return;
    }
    if (leave_to && leave_choice != LEAVE_NONE) {
        // The dialog's state is cleared before acting on it. Apply and Discard then ask again for
        // the stored screen; Stay asks for nothing and keeps the edits.
        Screen* target = leave_to;
        LeaveChoice choice = leave_choice;
        leave_to = nullptr;
        leave_choice = LEAVE_NONE;
        if (choice == LEAVE_APPLY) {
            settings_apply();
        }
        if (choice != LEAVE_STAY) {
            screen_request(target);
        }
    } else if (leave_to && next) {
        screen_request(nullptr); // the question stands until it is answered
    }
}

void settings_screen_init() {
    screen_settings.on_enter = settings_enter;
    screen_settings.draw_2d = settings_draw;
    screen_settings.icon_texture = menu_icon_texture;
    screen_settings.on_frame_end = settings_frame_end;
}
