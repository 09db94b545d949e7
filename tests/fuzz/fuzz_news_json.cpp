// The news reader on arbitrary documents, including Base64 pictures that may
// or may not hold PNG data.
#include "discovery/discovery.h"
#include "fuzz_log.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = fuzz_log_quiet();
    (void)quiet;
    NewsItem* list = discovery_read_news(reinterpret_cast<const char*>(data), size);
    for (NewsItem* item = list; item; item = item->next) {
        if (strnlen(item->caption, sizeof item->caption) == sizeof item->caption ||
            strnlen(item->url, sizeof item->url) == sizeof item->url ||
            (item->picture.pixels == nullptr) != (item->picture.width == 0)) {
            abort();
        }
    }
    news_free(list);
    return 0;
}
