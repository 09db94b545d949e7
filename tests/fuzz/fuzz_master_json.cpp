// The master-list reader on arbitrary documents: rows, totals and the address map.
#include "discovery/discovery.h"
#include "discovery/ping.h"
#include "fuzz_log.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

// Reads the input as a master list, then aborts if a row in the shared server_list has an
// unterminated name or identifier or a ping other than -1, or if the returned map has more targets
// than there are rows.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = fuzz_log_quiet();
    (void)quiet;
    PingMap* map = discovery_read_master_list(reinterpret_cast<const char*>(data), size);
    {
        std::lock_guard<std::mutex> guard(server_list_lock);
        for (int i = 0; i < server_count; i++) {
            const ServerEntry& row = server_list[i];
            if (strnlen(row.name, sizeof row.name) == sizeof row.name ||
                strnlen(row.identifier, sizeof row.identifier) == sizeof row.identifier || row.ping != -1) {
                abort();
            }
        }
    }
    // Fewer targets than rows is accepted, and so is a null map.
    if (map && map->targets.count > server_count) {
        abort();
    }
    ping_map_free(map);
    return 0;
}
