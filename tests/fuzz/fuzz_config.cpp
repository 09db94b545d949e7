// config.ini on arbitrary text: read, save, read again. Whatever the text,
// once saved it must keep the same settings and key bindings through every
// further save, so that a file survives being saved any number of times.
#include "core/config.h"
#include "core/file.h"
#include "core/keys.h"
#include "core/log.h"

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

// The saved file with the spaces at line ends dropped: a value cut to its
// length may end in spaces, which the reader strips anyway.
std::string read_all(const char* path) {
    char* text = file_load(path);
    std::string out;
    for (const char* c = text; c && *c; c++) {
        if (*c == '\r' || *c == '\n') {
            while (!out.empty() && out.back() == ' ') {
                out.pop_back();
            }
        }
        out += *c;
    }
    free(text);
    return out;
}

// The settings with the bytes after the name's terminator cleared (they keep
// whatever longer name was read before and are never used) and the name's
// trailing spaces dropped: a name cut to its length may end in spaces, which
// an INI value cannot hold.
Settings settings_seen() {
    Settings s = settings;
    size_t length = strnlen(s.name, sizeof s.name);
    while (length > 0 && s.name[length - 1] == ' ') {
        length--;
    }
    memset(s.name + length, 0, sizeof s.name - length);
    return s;
}

std::vector<int> binding_keys() {
    std::vector<int> out;
    for (int i = 0; i < key_bindings.count; i++) {
        out.push_back(key_bindings.items[i].key);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string path = [] {
        log_set_threshold(LOG_FATAL + 1);
        return path_for_process();
    }();
    config_path = path.c_str();
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str(); // a file is read up to its first zero byte

    settings_defaults(settings);
    config_load_text(text.c_str());
    if (!config_save()) {
        abort();
    }
    std::string first = read_all(config_path);
    settings_defaults(settings);
    config_load_text(first.c_str());
    Settings read_once = settings_seen();
    std::vector<int> keys_once = binding_keys();
    if (!config_save()) {
        abort();
    }
    std::string second = read_all(config_path);
    settings_defaults(settings);
    config_load_text(second.c_str());
    if (!config_save()) {
        abort();
    }
    std::string third = read_all(config_path);
    Settings again = settings_seen();
    // The kept text itself may take more saves to settle (a value whose cut
    // leaves " ;" reads back as a comment), but what it means may not change.
    if (memcmp(&read_once, &again, sizeof again) != 0 || keys_once != binding_keys()) {
        fprintf(stderr, "config.ini changes from one save to the next:\n--- \n%s\n--- \n%s\n", second.c_str(),
                third.c_str());
        abort();
    }
    return 0;
}
