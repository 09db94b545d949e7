// The settings record and config.ini: defaults, loading (inih's in-memory
// parser), saving with every line that was read kept in place, and the table
// that describes each setting to the settings screen.
#pragma once

#include "core/list.h"

constexpr int CONFIG_TEXT = 32; // 31 characters and the terminating zero

struct Settings {
    char name[16];
    int ambient_occlusion;
    float render_distance; // blocks; the far plane is this + 64
    int xres;
    int yres;
    int multisamples;
    int show_player_arms;
    int fullscreen; // stored inverted as "windowed"
    int greedy_meshing;
    int vsync; // 0 off, 1 vertical blank, n > 1 cap at n frames per second
    float mouse_sensitivity;
    int show_news;
    int show_fps;
    int volume; // tenths, 0..10
    int voxlap_models;
    int force_displaylist;
    int inverty;
    int smooth_fog;
    float camera_fov; // degrees, 70..100
    int hold_down_sights;
    int chat_shadow;
    int hud_outline; // a dark one-pixel outline under the HUD's texts and the palette frame
    int hit_marker;  // a mark at the crosshair when the own shot hits a player
};

// The active settings, read by the whole program, and the copy the settings
// screen edits until its changes are applied.
extern Settings settings;
extern Settings settings_edit;

struct ConfigEntry {
    char section[CONFIG_TEXT];
    char key[CONFIG_TEXT];
    char value[CONFIG_TEXT];
};

enum SettingKind { SETTING_TEXT = 0, SETTING_INT = 1, SETTING_FLOAT = 2 };

using PresetFormatter = void (*)(char* buffer, int size, int value, int index);

struct SettingDescriptor {
    void* value; // a field of settings_edit
    int kind;
    int min, max; // for text, max is the maximum length
    char label[CONFIG_TEXT];
    char help[CONFIG_TEXT];
    int presets[8];
    int preset_count; // 0 = free entry within min..max
    PresetFormatter format_preset;
};

extern List<ConfigEntry> config_entries;
extern List<SettingDescriptor> config_descriptors;

// The path config_load and config_save use; "config.ini" in the working folder.
extern const char* config_path;

// Called when the settings are saved so that KV6 meshes are rebuilt with the
// new settings; installed by the model drawing.
extern void (*config_models_invalidate_hook)();

void settings_defaults(Settings& s);
// Reads config.ini (fatal when missing), registers the key bindings first.
void config_load();
// Loads from text already in memory (used by config_load and by tests).
void config_load_text(const char* text);
// Writes the active settings, the key bindings and every kept entry back.
// Returns false when the file cannot be written.
bool config_save();

// The value of the first entry with this section and key, or nullptr. Used for
// sections other modules own, such as the deployment settings.
const char* config_entry_get(const char* section, const char* key);
