// The settings screen: one row per setting descriptor on the editing copy,
// each with the control its kind, range and presets call for, a help popup,
// and "Apply changes", which makes the copy the active settings, changes the
// display mode and the volume, and writes config.ini.
#pragma once

struct SettingDescriptor;
struct UiContext;

// Fills the screen_settings record.
void settings_screen_init();
void settings_enter();
void settings_draw(UiContext* ui, float scale_x, float scale_y);
// Copies the editing copy into the active settings and acts on it.
void settings_apply();

// The preset a value shows: the largest i in 1..n-1 with presets[i] <= value,
// else 0.
int settings_preset_index(const SettingDescriptor& d, int value);
// A slider's float as the integer it stores: nearest, halves away from zero.
int settings_round(float value);

enum SettingControl {
    SETTING_CONTROL_TEXTBOX,
    SETTING_CONTROL_CHECKBOX,
    SETTING_CONTROL_PRESETS,
    SETTING_CONTROL_INT_NUMBER, // unbounded integer, dragged or typed
    SETTING_CONTROL_INT_SLIDER,
    SETTING_CONTROL_FLOAT_NUMBER,
    SETTING_CONTROL_FLOAT_SLIDER,
};
// The editing copy differs from the active settings: leaving through a tab
// then asks "Apply the changed settings?" (Apply, Discard, Stay) first.
bool settings_unapplied();
// The control a descriptor is drawn with.
int settings_control_of(const SettingDescriptor& d);
