#include "shared/address.h"

#include <cstdio>
#include <cstring>

// Decimal digits from the start of text. Ports saturate just above the
// largest valid one so that no long number wraps round into range.
static uint32_t read_port(const char* text) {
    uint32_t value = 0;
    while (*text >= '0' && *text <= '9') {
        value = value * 10 + uint32_t(*text++ - '0');
        if (value > 65535) {
            return 65536;
        }
    }
    return value;
}

// A packed address wraps like an unsigned 32-bit conversion.
static uint32_t read_packed(const char* text) {
    uint32_t value = 0;
    while (*text >= '0' && *text <= '9') {
        value = value * 10 + uint32_t(*text++ - '0');
    }
    return value;
}

bool address_parse(const char* text, Address* out) {
    const char* scheme = text ? strstr(text, "ulo://") : nullptr;
    if (!scheme) {
        return false;
    }
    const char* rest = scheme + 6;
    const char* colon = strchr(rest, ':');
    out->port = colon ? read_port(colon + 1) : ADDRESS_DEFAULT_PORT;
    if (strchr(rest, '.')) {
        size_t length = colon ? size_t(colon - rest) : strlen(rest);
        if (length > size_t(ADDRESS_HOST_MAX)) {
            return false;
        }
        memcpy(out->host, rest, length);
        out->host[length] = 0;
    } else {
        uint32_t v = read_packed(rest);
        snprintf(out->host, sizeof out->host, "%u.%u.%u.%u", v & 255u, (v >> 8) & 255u, (v >> 16) & 255u,
                 v >> 24);
    }
    return true;
}
