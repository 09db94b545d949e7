// Feeds arbitrary bytes to the HTTP response parser as if a server had sent
// them and closed the connection.
#include "discovery/http.h"
#include "fuzz_log.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = fuzz_log_quiet();
    (void)quiet;
    HttpRequest request = {};
    request.socket = -1;
    // Exactly as large as the bytes plus the terminator, so any read past the
    // response shows up under AddressSanitizer.
    request.response = static_cast<char*>(malloc(size + 1));
    if (!request.response) {
        return 0;
    }
    if (size) {
        memcpy(request.response, data, size);
    }
    request.response_length = size;
    request.response_capacity = size + 1;
    http_parse_response(&request);
    if (request.status == HTTP_COMPLETED) {
        // The body lies inside the response and ends with a terminator.
        if (request.body < request.response || request.body + request.body_size != request.response + size ||
            request.body[request.body_size] != '\0') {
            abort();
        }
    }
    if (strlen(request.reason_phrase) >= sizeof request.reason_phrase ||
        strlen(request.content_type) >= sizeof request.content_type) {
        abort();
    }
    free(request.response);
    return 0;
}
