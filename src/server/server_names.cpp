// Name suffixes.
#include "server_names.h"

#include <cstdio>
#include <cstring>

// Tries the name as it stands, then with the suffixes 2 to 999 in turn, and writes back the first
// candidate that is free; if none is, it returns false and leaves the name unchanged.
bool server_name_unique(char* name, bool (*taken)(const char* name, void* context), void* context) {
    if (!taken(name, context)) {
        return false;
    }
    // 256 slots: some number up to 257 is always free.
    for (int number = 2; number < 1000; number++) {
        char suffix[8];
        int digits = snprintf(suffix, sizeof suffix, "%d", number);
        size_t keep = strnlen(name, SERVER_NAME_ROOM - 1);
        if (keep + digits > SERVER_NAME_ROOM - 1) {
            // A 16-character name keeps 15 characters before "2" but 14 before "10".
            keep = SERVER_NAME_ROOM - 1 - digits;
        }
        char candidate[SERVER_NAME_ROOM];
        snprintf(candidate, sizeof candidate, "%.*s%s", static_cast<int>(keep), name, suffix);
        if (!taken(candidate, context)) {
            memcpy(name, candidate, sizeof candidate);
            return true;
        }
    }
    return false;
}
