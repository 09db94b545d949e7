// Favourite servers in config.ini: loaded once, rewritten on every change.
#include "ui/favourites.h"

#include "core/config.h"
#include "discovery/discovery.h"
#include "shared/log.h"
#include "shared/text.h"

#include <cstdio>
#include <cstring>

namespace {

// Kept in step with discovery's pins, in the order they were added.
struct Favourite {
    char identifier[CONFIG_TEXT];
    char name[CONFIG_TEXT];
};
// Only the first favourite_count slots are in use, without gaps; a slot's position decides its
// number in config.ini.
Favourite favourites[DISCOVERY_PINS_MAX];
int favourite_count = 0;

int favourite_index(const char* identifier) {
    for (int i = 0; i < favourite_count; i++) {
        if (strcmp(favourites[i].identifier, identifier) == 0) {
            return i;
        }
    }
    return -1;
}

// Text from the network that goes into config.ini: a control character would
// start a line of its own and " ;" an inline comment, so neither is written.
bool storable(const char* text) {
    for (const char* c = text; *c; c++) {
        // The cast matters where char is signed: bytes above 127, as in UTF-8 names, would be
        // negative and count as control characters.
        if (static_cast<unsigned char>(*c) < 32 || *c == 127 || *c == ';') {
            return false;
        }
    }
    return true;
}

// Replaces what storable would refuse, so "A;B" becomes "A?B". The result is cut to size - 1
// characters and terminated; size must be at least 1.
void clean_name(char* out, size_t size, const char* name) {
    size_t n = 0;
    for (const char* c = name; *c && n + 1 < size; c++) {
        bool bad = static_cast<unsigned char>(*c) < 32 || *c == 127 || *c == ';';
        out[n++] = bad ? '?' : *c;
    }
    out[n] = 0;
}

// A duplicate or a full list is ignored silently, so of two equal lines in config.ini the first
// wins. The identifier is not checked here; both callers do that first.
void favourite_add(const char* identifier, const char* name) {
    if (favourite_count >= DISCOVERY_PINS_MAX || favourite_index(identifier) >= 0) {
        return;
    }
    Favourite& f = favourites[favourite_count++];
    text_copy(f.identifier, sizeof f.identifier, identifier);
    clean_name(f.name, sizeof f.name, name ? name : "");
    discovery_pin(f.identifier, f.name);
}

void append_entry(const char* key, const char* value) {
    ConfigEntry entry = {};
    text_copy(entry.section, sizeof entry.section, FAVOURITES_SECTION);
    text_copy(entry.key, sizeof entry.key, key);
    text_copy(entry.value, sizeof entry.value, value);
    list_add(config_entries, entry);
}

} // namespace

void favourites_load() {
    // Both lists are emptied together, so loading again does not leave old pins behind.
    favourite_count = 0;
    discovery_pins_clear();
    for (int i = 0; i < config_entries.count; i++) {
        const ConfigEntry& e = config_entries.items[i];
        if (strcmp(e.section, FAVOURITES_SECTION) != 0 || strncmp(e.key, "server", 6) != 0) {
            continue;
        }
        // "server3" leaves "3" and is taken as a server; "server3_name" leaves "3_name" and is
        // skipped. The order comes from the entries, not from the number.
        const char* number = e.key + 6;
        if (!*number || strchr(number, '_')) {
            continue; // a name line; read with its server below
        }
        if (!storable(e.value) || !strstr(e.value, "ulo://")) {
            log_warn("favourites: %s = %s is not a server address, ignored", e.key, e.value);
            continue;
        }
        char name_key[CONFIG_TEXT + 8];
        snprintf(name_key, sizeof name_key, "%s_name", e.key);
        const char* name = config_entry_get(FAVOURITES_SECTION, name_key);
        favourite_add(e.value, name ? name : "");
    }
}

bool favourites_has(const char* identifier) {
    return favourite_index(identifier) >= 0;
}

void favourites_store() {
    // Drop the section's old lines, keeping every other entry in its place.
    int kept = 0;
    // Compacts in place: kept never passes i, so no entry is overwritten before it is read.
    for (int i = 0; i < config_entries.count; i++) {
        if (strcmp(config_entries.items[i].section, FAVOURITES_SECTION) != 0) {
            config_entries.items[kept++] = config_entries.items[i];
        }
    }
    config_entries.count = kept;
    for (int i = 0; i < favourite_count; i++) {
        char key[CONFIG_TEXT];
        // Numbers follow the position and start at 1, so after server2 of three is removed, the
        // old server3 is written as server2.
        snprintf(key, sizeof key, "server%i", i + 1);
        append_entry(key, favourites[i].identifier);
        char name_key[CONFIG_TEXT];
        snprintf(name_key, sizeof name_key, "server%i_name", i + 1);
        append_entry(name_key, favourites[i].name);
    }
}

bool favourites_toggle(const char* identifier, const char* name) {
    int i = favourite_index(identifier);
    if (i >= 0) {
        // Closes the gap: removing index 1 of 4 moves two entries down, removing the last moves
        // none. identifier is read again below, so it must not point into this array.
        memmove(&favourites[i], &favourites[i + 1],
                sizeof(Favourite) * static_cast<size_t>(favourite_count - i - 1));
        favourite_count--;
        discovery_unpin(identifier);
        log_info("Favourite removed: %s", identifier);
    } else {
        // A longer identifier would be cut when copied and then no longer match the server it came
        // from.
        if (!identifier[0] || !storable(identifier) || strlen(identifier) >= CONFIG_TEXT ||
            !strstr(identifier, "ulo://")) {
            char shown[40];
            clean_name(shown, sizeof shown, identifier);
            log_warn("Server %s cannot be kept as a favourite", shown);
            return false;
        }
        // Tested here because favourite_add gives no sign of a full list, and the success lines
        // below would run anyway.
        if (favourite_count >= DISCOVERY_PINS_MAX) {
            log_warn("At most %i favourites can be kept", DISCOVERY_PINS_MAX);
            return false;
        }
        favourite_add(identifier, name);
        log_info("Favourite added: %s", identifier);
    }
    // The entries must be rewritten before the save, or the file would keep the old section.
    favourites_store();
    config_save();
    return true;
}
