#include "shared/address.h"

#include <cstdio>
#include <cstring>

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_host_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.';
}

// A packed address wraps like an unsigned 32-bit conversion.
uint32_t read_packed(const char* text, const char* end) {
    uint32_t value = 0;
    for (; text < end; text++) {
        value = value * 10 + uint32_t(*text - '0');
    }
    return value;
}

// Four dot-separated numbers of at most 255.
bool is_ipv4(const char* host, const char* end) {
    int parts = 0;
    const char* p = host;
    while (p < end) {
        int value = 0;
        int digits = 0;
        while (p < end && is_digit(*p)) {
            value = value * 10 + (*p++ - '0');
            // Stopping at a fourth digit also keeps value from overflowing on a long run of
            // digits.
            if (++digits > 3) {
                return false;
            }
        }
        if (digits == 0 || value > 255) {
            return false;
        }
        parts++;
        if (p < end) {
            if (*p != '.') {
                return false;
            }
            p++;
            // A dot must be followed by another number, so "1.2.3.4." is refused although it has
            // four parts.
            if (p == end) {
                return false;
            }
        }
    }
    return parts == 4;
}

// The text after the host: nothing, or ':' and a port, then at most one '/'.
AddressError read_port(const char* text, uint32_t* port) {
    if (*text != ':') {
        *port = ADDRESS_DEFAULT_PORT;
    } else {
        text++;
        uint32_t value = 0;
        int digits = 0;
        while (is_digit(*text)) {
            // Saturates just above the largest port, so no long number wraps
            // round into range.
            value = value > 65535 ? 65536 : value * 10 + uint32_t(*text - '0');
            text++;
            digits++;
        }
        // Port 0 is refused, and so is a ':' with no digits after it.
        if (digits == 0 || value == 0 || value > 65535) {
            return ADDRESS_BAD_PORT;
        }
        *port = value;
    }
    if (*text == '/') {
        text++;
    }
    // Whatever follows the optional slash is an error, so "host.net:32887/x" gives ADDRESS_JUNK.
    return *text ? ADDRESS_JUNK : ADDRESS_OK;
}

} // namespace

AddressError address_read(const char* text, Address* out) {
    if (!text) {
        return ADDRESS_NOT_ADDRESS;
    }
    // The scheme may stand anywhere in the text; what comes before it is ignored. Blanks are
    // trimmed only when there is no scheme.
    const char* scheme = strstr(text, "ulo://");
    const char* from = scheme ? scheme + 6 : text;
    size_t size = strlen(from);
    if (!scheme) {
        // People type addresses with blanks around them now and then.
        while (*from == ' ') {
            from++;
            size--;
        }
        while (size > 0 && from[size - 1] == ' ') {
            size--;
        }
    }
    char copy[128];
    // Equal size is refused too, because the copy needs one more byte for its terminating zero.
    if (size >= sizeof copy) {
        return scheme ? ADDRESS_JUNK : ADDRESS_NOT_ADDRESS;
    }
    memcpy(copy, from, size);
    copy[size] = 0;

    const char* host = copy;
    const char* colon = strchr(host, ':');
    // A host with a port has one colon, so a second colon or an opening bracket marks IPv6. This
    // must precede the split, which would cut "::1" to an empty host.
    if (host[0] == '[' || (colon && strchr(colon + 1, ':'))) {
        return ADDRESS_IPV6;
    }
    size_t length = strcspn(host, ":/");
    const char* end = host + length;
    if (length == 0) {
        return scheme ? ADDRESS_EMPTY_HOST : ADDRESS_NOT_ADDRESS;
    }
    for (const char* c = host; c < end; c++) {
        if (!is_host_char(*c)) {
            return scheme ? ADDRESS_BAD_HOST : ADDRESS_NOT_ADDRESS;
        }
    }
    bool dotted = memchr(host, '.', length) != nullptr;
    bool numeric = strspn(host, "0123456789.") >= length;
    bool local = length == 9 && strncmp(host, "localhost", 9) == 0;
    bool named = dotted && !numeric && host[0] != '.' && end[-1] != '.' && !strstr(copy, "..");
    if (numeric && dotted && !is_ipv4(host, end)) {
        return scheme ? ADDRESS_BAD_HOST : ADDRESS_NOT_ADDRESS;
    }
    if (!scheme && !(local || named || (numeric && dotted))) {
        // Without the scheme only what is plainly a host counts, so that a
        // search text ("ctf", "quarry") stays a search text.
        return ADDRESS_NOT_ADDRESS;
    }
    // With the scheme a plain number is also accepted, as a packed address.
    if (scheme && !(local || named || numeric)) {
        return ADDRESS_BAD_HOST;
    }
    if (length > size_t(ADDRESS_HOST_MAX)) {
        return ADDRESS_HOST_TOO_LONG;
    }
    uint32_t port = 0;
    AddressError error = read_port(end, &port);
    if (error != ADDRESS_OK) {
        return error;
    }
    if (dotted || local) {
        memcpy(out->host, host, length);
        out->host[length] = 0;
    } else {
        uint32_t v = read_packed(host, end);
        snprintf(out->host, sizeof out->host, "%u.%u.%u.%u", v & 255u, (v >> 8) & 255u, (v >> 16) & 255u,
                 v >> 24);
    }
    out->port = port;
    return ADDRESS_OK;
}

const char* address_error_text(AddressError error) {
    switch (error) {
    case ADDRESS_OK:
        return "a server address";
    case ADDRESS_NOT_ADDRESS:
        return "not a server address (write ulo://host:port or host:port)";
    case ADDRESS_EMPTY_HOST:
        return "the host is missing";
    case ADDRESS_BAD_HOST:
        return "the host is not an IPv4 address or host name";
    case ADDRESS_HOST_TOO_LONG:
        return "the host is too long";
    case ADDRESS_IPV6:
        return "IPv6 addresses are not supported, use an IPv4 address";
    case ADDRESS_BAD_PORT:
        return "the port must be a number from 1 to 65535";
    case ADDRESS_JUNK:
        return "unexpected text after the port";
    }
    // Reached only by a value outside the cases above.
    return "not a server address";
}

bool address_parse(const char* text, Address* out) {
    return address_read(text, out) == ADDRESS_OK;
}
