// config.ini: every pair read is kept in file order (understood or not) so that
// a save writes back hand-edited and unknown entries in their places.
//
// How a value survives the file. inih strips whitespace from both ends of a
// value and cuts it at a ";" that follows whitespace (an inline comment), so
// the writer marks exactly those places with one extra backslash, which the
// reader takes away again:
//   - a ";" after whitespace and any backslashes gets one more backslash in
//     front: "a ;b" is written "a \;b", and "a \;b" is written "a \\;b"; so
//     does a ";" at the start, which follows the space of "key = ";
//   - whitespace at the start, after any backslashes, gets one more backslash
//     in front: " a" is written "\ a";
//   - whitespace at the end, before any backslashes, gets one more backslash
//     after it: "a " is written "a \".
// A backslash anywhere else is an ordinary character, so a file the game could
// read before reads the same now, except for a value that already held one of
// these marks (backslashes between whitespace and ";", at the start in front of
// whitespace or ";", or at the end after whitespace), which gives up one
// backslash there. "Whitespace" is what inih strips: isspace() in the C locale. A line
// break cannot stand in a one-line value: the writer writes it as a space.
#include "core/config.h"

#include "core/keys.h"
#include "shared/file.h"
#include "shared/log.h"

#include <ini.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

Settings settings;
Settings settings_edit;
List<ConfigEntry> config_entries;
List<SettingDescriptor> config_descriptors;
const char* config_path = "config.ini";

// Called when the settings are saved so that KV6 meshes are rebuilt with the
// new settings; installed by the model module.
void (*config_models_invalidate_hook)() = nullptr;

static void copy_cut(char* dst, const char* src, size_t size) {
    if (size == 0) {
        return;
    }
    size_t length = src ? strnlen(src, size - 1) : 0;
    if (length > 0) {
        memcpy(dst, src, length);
    }
    dst[length] = 0;
}

void settings_defaults(Settings& s) {
    memset(&s, 0, sizeof s);
    copy_cut(s.name, "DEV_CLIENT", sizeof s.name);
    s.ambient_occlusion = 0;
    s.render_distance = 128.0f;
    s.xres = 800;
    s.yres = 600;
    s.multisamples = 0;
    s.show_player_arms = 0;
    s.fullscreen = 0;
    s.greedy_meshing = 0;
    s.vsync = 0;
    // The look divides by 5 (sensitivity / 5 × 0.002 radians per pixel): 5 is
    // 0.002 rad per pixel.
    s.mouse_sensitivity = 5.0f;
    s.show_news = 1;
    s.show_fps = 0;
    s.volume = 10;
    s.voxlap_models = 0;
    s.force_displaylist = 0;
    s.inverty = 0;
    s.smooth_fog = 0;
    s.camera_fov = 70.0f;
    s.hold_down_sights = 0;
    s.chat_shadow = 0;
    // Readability and feedback a newcomer needs: on unless the player turns
    // them off (0 gives the plain picture).
    s.hud_outline = 1;
    s.hit_marker = 1;
}

// Integer keys of the "client" section and their fields.
struct IntKey {
    const char* key;
    int Settings::*field;
};

static constexpr IntKey INT_KEYS[] = {
    {"ambient_occlusion", &Settings::ambient_occlusion},
    {"xres", &Settings::xres},
    {"yres", &Settings::yres},
    {"multisamples", &Settings::multisamples},
    {"show_player_arms", &Settings::show_player_arms},
    {"greedy_meshing", &Settings::greedy_meshing},
    {"vsync", &Settings::vsync},
    {"show_news", &Settings::show_news},
    {"show_fps", &Settings::show_fps},
    {"voxlap_models", &Settings::voxlap_models},
    {"force_displaylist", &Settings::force_displaylist},
    {"inverty", &Settings::inverty},
    {"smooth_fog", &Settings::smooth_fog},
    {"hold_down_sights", &Settings::hold_down_sights},
    {"chat_shadow", &Settings::chat_shadow},
    {"hud_outline", &Settings::hud_outline},
    {"hit_marker", &Settings::hit_marker},
};

static void config_apply_client(const char* key, const char* value) {
    for (const IntKey& k : INT_KEYS) {
        if (strcmp(key, k.key) == 0) {
            settings.*k.field = atoi(value);
            return;
        }
    }
    if (strcmp(key, "name") == 0) {
        copy_cut(settings.name, value, sizeof settings.name);
    } else if (strcmp(key, "windowed") == 0) {
        settings.fullscreen = atoi(value) == 0 ? 1 : 0;
    } else if (strcmp(key, "vol") == 0) {
        int v = atoi(value);
        settings.volume = v <= 0 ? 0 : v >= 10 ? 10 : v;
    } else if (strcmp(key, "mouse_sensitivity") == 0 || strcmp(key, "camera_fov") == 0) {
        // "nan" and "inf" read as numbers but would turn the view or the look
        // into NaN: such a value keeps the setting as it was.
        float v = static_cast<float>(atof(value));
        if (!std::isfinite(v)) {
            log_warn("config.ini: %s = %s is not a number, ignored", key, value);
        } else if (key[0] == 'm') {
            settings.mouse_sensitivity = v;
        } else {
            settings.camera_fov = v > 100.0f ? 100.0f : v < 70.0f ? 70.0f : v;
        }
    }
}

static bool config_space(char c) {
    return isspace(static_cast<unsigned char>(c)) != 0;
}

// Where a run of backslashes [start, end) in `text` of `length` bytes carries
// the mark of one extra backslash (see the top of the file). The three places
// exclude each other: what follows the run is whitespace, a ";" or the end.
static bool config_marked_run(const char* text, size_t start, size_t end, size_t length) {
    bool after_space = start > 0 && config_space(text[start - 1]);
    if (end == length) {
        return after_space;
    }
    if (text[end] == ';') {
        // The value's line reads "key = value": its start follows a space too.
        return start == 0 || after_space;
    }
    return start == 0 && config_space(text[end]);
}

// The value as it is written, into `out` of at least 2 × strlen(value) + 2
// bytes (every character a backslash and a mark at the end, at worst).
static void config_escape(char* out, const char* value) {
    size_t length = strlen(value);
    size_t n = 0;
    size_t i = 0;
    for (;;) {
        // The run of backslashes from i (often empty), then the character after it.
        size_t end = i;
        while (end < length && value[end] == '\\') {
            end++;
        }
        size_t count = end - i + (config_marked_run(value, i, end, length) ? 1 : 0);
        for (size_t k = 0; k < count; k++) {
            out[n++] = '\\';
        }
        if (end == length) {
            break;
        }
        out[n++] = value[end];
        i = end + 1;
    }
    out[n] = 0;
}

// Undoes config_escape in place on a value as inih hands it over.
static void config_unescape(char* value) {
    size_t length = strlen(value);
    size_t n = 0;
    size_t i = 0;
    while (i < length) {
        if (value[i] != '\\') {
            value[n++] = value[i++];
            continue;
        }
        size_t end = i;
        while (end < length && value[end] == '\\') {
            end++;
        }
        size_t keep = end - i - (config_marked_run(value, i, end, length) ? 1 : 0);
        for (size_t k = 0; k < keep; k++) {
            value[n++] = '\\';
        }
        i = end;
    }
    value[n] = 0;
}

static int config_on_pair(void*, const char* section, const char* key, const char* raw_value) {
    // A key that does not fit could not be written back as it was read (and
    // cut, it might turn into another key at the next start): it is not kept.
    if (strlen(key) >= CONFIG_TEXT) {
        log_warn("config.ini: key '%.40s...' is longer than %i characters, ignored", key, CONFIG_TEXT - 1);
        return 1;
    }
    char value[INI_MAX_LINE + 1];
    copy_cut(value, raw_value, sizeof value);
    config_unescape(value);

    ConfigEntry entry;
    copy_cut(entry.section, section, sizeof entry.section);
    copy_cut(entry.key, key, sizeof entry.key);
    copy_cut(entry.value, value, sizeof entry.value);
    list_add(config_entries, entry);

    if (strcmp(section, "client") == 0) {
        config_apply_client(key, value);
    } else if (strcmp(section, "controls") == 0) {
        KeyBinding* binding = bindings_find_config(key);
        if (binding) {
            log_debug("found override for %s, from %i to %i", binding->config_name, binding->key,
                      atoi(value));
            binding->key = static_cast<int>(strtol(value, nullptr, 0));
        }
    }
    return 1; // never stop early
}

static void preset_resolution(char* buffer, int size, int value, int) {
    if (value == 800 || value == 600) {
        snprintf(buffer, static_cast<size_t>(size), "default: %ipx", value);
    } else {
        snprintf(buffer, static_cast<size_t>(size), "%ipx", value);
    }
}

static void preset_vsync(char* buffer, int size, int value, int) {
    if (value == 0) {
        snprintf(buffer, static_cast<size_t>(size), "disabled");
    } else if (value == 1) {
        snprintf(buffer, static_cast<size_t>(size), "enabled");
    } else {
        snprintf(buffer, static_cast<size_t>(size), "max %i fps", value);
    }
}

static void preset_msaa(char* buffer, int size, int value, int index) {
    if (index == 0) {
        snprintf(buffer, static_cast<size_t>(size), "No MSAA");
    } else {
        snprintf(buffer, static_cast<size_t>(size), "%ix MSAA", value);
    }
}

static void descriptor_add(void* value, int kind, int min, int max, const char* label, const char* help,
                           std::initializer_list<int> presets = {}, PresetFormatter format = nullptr) {
    SettingDescriptor d{};
    d.value = value;
    d.kind = kind;
    d.min = min;
    d.max = max;
    copy_cut(d.label, label, sizeof d.label);
    copy_cut(d.help, help, sizeof d.help);
    for (int p : presets) {
        if (d.preset_count < 8) {
            d.presets[d.preset_count++] = p;
        }
    }
    d.format_preset = format;
    list_add(config_descriptors, d);
}

static void config_build_descriptors() {
    if (config_descriptors.items) {
        list_clear(config_descriptors);
    } else {
        list_create(config_descriptors);
    }
    constexpr int BIG = 2147483647;
    Settings& e = settings_edit;
    descriptor_add(e.name, SETTING_TEXT, 0, 15, "Name", "Ingame player name");
    descriptor_add(&e.mouse_sensitivity, SETTING_FLOAT, 0, BIG, "Mouse sensitivity", "");
    descriptor_add(&e.camera_fov, SETTING_FLOAT, 70, 100, "Camera FOV", "Field of View in degrees");
    descriptor_add(&e.volume, SETTING_INT, 0, 10, "Volume", "");
    descriptor_add(&e.xres, SETTING_INT, 0, BIG, "Game width", "Default: 800",
                   {640, 800, 854, 1024, 1280, 1920, 3840}, preset_resolution);
    descriptor_add(&e.yres, SETTING_INT, 0, BIG, "Game height", "Default: 600",
                   {480, 600, 720, 768, 1024, 1080, 2160}, preset_resolution);
    descriptor_add(&e.vsync, SETTING_INT, 0, BIG, "V-Sync", "Limits your game's fps",
                   {0, 1, 60, 120, 144, 240}, preset_vsync);
    descriptor_add(&e.fullscreen, SETTING_INT, 0, 1, "Fullscreen", "");
    descriptor_add(&e.multisamples, SETTING_INT, 0, 16, "Multisamples", "Smooth out block edges",
                   {0, 2, 4, 8, 16}, preset_msaa);
    descriptor_add(&e.chat_shadow, SETTING_INT, 0, 1, "Chat shadow", "Dark chat background");
    descriptor_add(&e.hud_outline, SETTING_INT, 0, 1, "HUD outline", "Dark edge under HUD text");
    descriptor_add(&e.hit_marker, SETTING_INT, 0, 1, "Hit marker", "Mark hits at the crosshair");
    descriptor_add(&e.voxlap_models, SETTING_INT, 0, 1, "Voxlap models", "Render models like in voxlap");
    descriptor_add(&e.hold_down_sights, SETTING_INT, 0, 1, "Hold down sights", "Only aim while pressing RMB");
    descriptor_add(&e.greedy_meshing, SETTING_INT, 0, 1, "Greedy meshing", "Join similar mesh faces");
    descriptor_add(&e.force_displaylist, SETTING_INT, 0, 1, "Force Displaylist",
                   "Enable this on buggy drivers");
    descriptor_add(&e.smooth_fog, SETTING_INT, 0, 1, "Smooth fog", "Enable this on buggy drivers");
    descriptor_add(&e.ambient_occlusion, SETTING_INT, 0, 1, "Ambient occlusion",
                   "(won't work with greedy mesh)");
    descriptor_add(&e.show_fps, SETTING_INT, 0, 1, "Show fps", "Show current fps and ping ingame");
    descriptor_add(&e.inverty, SETTING_INT, 0, 1, "Invert y", "Invert vertical mouse movement");
    descriptor_add(&e.show_news, SETTING_INT, 0, 1, "Show news", "Show news on server list");
}

void config_load_text(const char* text) {
    if (config_entries.items) {
        list_clear(config_entries);
    } else {
        list_create(config_entries);
    }
    bindings_load_defaults();
    ini_parse_string(text, config_on_pair, nullptr);
    config_build_descriptors();
}

void config_load() {
    char* text = file_load(config_path);
    config_load_text(text);
    free(text);
}

// Updates the first entry with this section and key, or appends one. (A key of
// the same name in another section, such as a mod's own "name", is not the
// setting: it is read from this section only, so it is written there too.)
static void config_set_entry(const char* section, const char* key, const char* value) {
    for (int i = 0; i < config_entries.count; i++) {
        ConfigEntry& e = config_entries.items[i];
        if (strcmp(e.section, section) == 0 && strcmp(e.key, key) == 0) {
            copy_cut(e.value, value, sizeof e.value);
            return;
        }
    }
    ConfigEntry entry;
    copy_cut(entry.section, section, sizeof entry.section);
    copy_cut(entry.key, key, sizeof entry.key);
    copy_cut(entry.value, value, sizeof entry.value);
    list_add(config_entries, entry);
}

bool config_save() {
    if (config_models_invalidate_hook) {
        config_models_invalidate_hook();
    }
    if (!config_entries.items) {
        list_create(config_entries);
    }
    char value[64];
    auto set_int = [&](const char* key, int v) {
        snprintf(value, sizeof value, "%i", v);
        config_set_entry("client", key, value);
    };
    auto set_float = [&](const char* key, float v) {
        snprintf(value, sizeof value, "%0.6f", static_cast<double>(v));
        config_set_entry("client", key, value);
    };
    const Settings& s = settings;
    config_set_entry("client", "name", s.name);
    set_int("xres", s.xres);
    set_int("yres", s.yres);
    set_int("windowed", 1 - s.fullscreen);
    set_int("multisamples", s.multisamples);
    set_int("greedy_meshing", s.greedy_meshing);
    set_int("vsync", s.vsync);
    set_float("mouse_sensitivity", s.mouse_sensitivity);
    set_int("show_news", s.show_news);
    set_int("vol", s.volume);
    set_int("show_fps", s.show_fps);
    set_int("voxlap_models", s.voxlap_models);
    set_int("force_displaylist", s.force_displaylist);
    set_int("inverty", s.inverty);
    set_int("smooth_fog", s.smooth_fog);
    set_int("ambient_occlusion", s.ambient_occlusion);
    set_float("camera_fov", s.camera_fov);
    set_int("hold_down_sights", s.hold_down_sights);
    set_int("chat_shadow", s.chat_shadow);
    set_int("hud_outline", s.hud_outline);
    set_int("hit_marker", s.hit_marker);
    set_int("show_player_arms", s.show_player_arms);

    for (int i = 0; i < key_bindings.count; i++) {
        const KeyBinding& b = key_bindings.items[i];
        if (b.config_name[0]) {
            snprintf(value, sizeof value, "%i", b.key);
            config_set_entry("controls", b.config_name, value);
        }
    }

    // Written beside the old file and renamed over it once whole: a full disk
    // leaves the old settings, bindings and foreign entries as they were.
    FileSave save;
    if (!file_save_begin(&save, config_path)) {
        // Reported rather than silent: the user's changes would otherwise be
        // lost without a trace.
        log_error("could not write '%s', settings not saved", config_path);
        return false;
    }
    FILE* f = save.file;
    const char* last_section = "";
    if (config_entries.count > 0 && !config_entries.items[0].section[0]) {
        // Entries before any section start the file: a blank first line keeps
        // a key that begins like a byte order mark from losing those bytes.
        fputs("\r\n", f);
    }
    for (int i = 0; i < config_entries.count; i++) {
        const ConfigEntry& e = config_entries.items[i];
        if (strcmp(e.section, last_section) != 0) {
            fprintf(f, "\r\n[%s]\r\n", e.section);
            last_section = e.section;
        }
        char line_value[CONFIG_TEXT];
        copy_cut(line_value, e.value, sizeof line_value);
        if (strchr(line_value, '\n')) {
            log_warn("config.ini: the line break in %s is written as a space", e.key);
            for (char* c = line_value; *c; c++) {
                *c = *c == '\n' ? ' ' : *c;
            }
        }
        char written[2 * CONFIG_TEXT + 2];
        config_escape(written, line_value);
        // An empty key is written without the padding, which would make the
        // line read as the continuation of the line above.
        fprintf(f, "%-*s= %s\r\n", e.key[0] ? 31 : 0, e.key, written);
    }
    bool ok = file_save_commit(&save);
    if (!ok) {
        log_error("could not write '%s', settings not saved", config_path);
    }
    return ok;
}

const char* config_entry_get(const char* section, const char* key) {
    for (int i = 0; i < config_entries.count; i++) {
        const ConfigEntry& e = config_entries.items[i];
        if (strcmp(e.section, section) == 0 && strcmp(e.key, key) == 0) {
            return e.value;
        }
    }
    return nullptr;
}
