// The LAN answer reader on arbitrary datagrams (at most 512 bytes, as received).
#include "discovery/ping.h"
#include "fuzz_log.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

// Cuts the input to DISCOVERY_DATAGRAM bytes, gives it to lan_read_reply and, for an accepted
// reply, aborts if the name, map or game mode fills its array without a terminator.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = fuzz_log_quiet();
    (void)quiet;
    if (size > DISCOVERY_DATAGRAM) {
        size = DISCOVERY_DATAGRAM;
    }
    ServerEntry entry;
    // The entry has no initialiser here, so its strings are examined only after success.
    if (lan_read_reply(reinterpret_cast<const char*>(data), size, &entry)) {
        if (strnlen(entry.name, sizeof entry.name) == sizeof entry.name ||
            strnlen(entry.map, sizeof entry.map) == sizeof entry.map ||
            strnlen(entry.game_mode, sizeof entry.game_mode) == sizeof entry.game_mode) {
            abort();
        }
    }
    return 0;
}
