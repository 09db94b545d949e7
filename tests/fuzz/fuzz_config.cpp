// config.ini on arbitrary text: read, save, read again. Whatever the text, what
// a save writes must read back as it was in memory (every kept entry, the name,
// the whole-number settings and the key bindings, byte for byte), and from the
// first save on the settings may not change through further saves (the two
// decimal settings are written with six decimals, so they settle after one).
#include "core/config.h"
#include "core/keys.h"
#include "fuzz_log.h"
#include "shared/file.h"
#include "shared/log.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string path_for_process() {
    char path[64];
    snprintf(path, sizeof path, "%s/qb_fuzz_config_%d.ini",
             access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp", static_cast<int>(getpid()));
    return path;
}

std::string read_all(const char* path) {
    char* text = file_load(path);
    std::string out = text ? text : "";
    free(text);
    return out;
}

// The settings with the bytes after the name's terminator cleared: they keep
// whatever longer name was read before and are never used.
Settings settings_seen() {
    Settings s = settings;
    size_t length = strnlen(s.name, sizeof s.name);
    memset(s.name + length, 0, sizeof s.name - length);
    return s;
}

// The same with the decimal settings cleared, for the exact comparison.
Settings settings_whole() {
    Settings s = settings_seen();
    s.mouse_sensitivity = 0;
    s.camera_fov = 0;
    return s;
}

std::vector<int> binding_keys() {
    std::vector<int> out;
    for (int i = 0; i < key_bindings.count; i++) {
        out.push_back(key_bindings.items[i].key);
    }
    return out;
}

std::string entries_text() {
    std::string out;
    for (int i = 0; i < config_entries.count; i++) {
        const ConfigEntry& e = config_entries.items[i];
        out += std::string("[") + e.section + "] <" + e.key + "> = <" + e.value + ">\n";
    }
    return out;
}

void fail(const char* what, const std::string& before, const std::string& after, const std::string& file) {
    fprintf(stderr, "config.ini: %s\n--- before\n%s--- after\n%s--- file\n%s\n", what, before.c_str(),
            after.c_str(), file.c_str());
    abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string path = [] {
        fuzz_log_quiet();
        return path_for_process();
    }();
    config_path = path.c_str();
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str(); // a file is read up to its first zero byte

    settings_defaults(settings);
    config_load_text(text.c_str());
    std::string file;
    Settings saved_settings{};
    std::string saved_entries;
    std::vector<int> saved_keys;
    Settings read_once{};
    for (int round = 0; round < 3; round++) {
        if (!config_save()) {
            abort();
        }
        // What the save wrote from: the entries as it updated them.
        saved_settings = settings_whole();
        saved_entries = entries_text();
        saved_keys = binding_keys();
        file = read_all(config_path);
        settings_defaults(settings);
        config_load_text(file.c_str());
        if (entries_text() != saved_entries) {
            fail("the entries read back differ from those saved", saved_entries, entries_text(), file);
        }
        Settings whole = settings_whole();
        if (memcmp(&whole, &saved_settings, sizeof whole) != 0 || binding_keys() != saved_keys) {
            fail("the settings read back differ from those saved", saved_settings.name, settings.name, file);
        }
        if (round == 0) {
            read_once = settings_seen();
        }
    }
    Settings again = settings_seen();
    if (memcmp(&read_once, &again, sizeof again) != 0) {
        fail("the settings change from one save to the next", "", "", file);
    }
    return 0;
}
