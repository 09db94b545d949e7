// Server addresses: the one parser of "ulo://host[:port]" and the one default
// game port, shared by the client, the discovery threads and the local server.
#pragma once

#include <cstdint>

constexpr uint16_t ADDRESS_DEFAULT_PORT = 32887;
constexpr int ADDRESS_HOST_MAX = 31; // characters of the host part

struct Address {
    char host[ADDRESS_HOST_MAX + 1]; // dotted address or host name, terminated
    uint32_t port;                   // as written: may be 0 or above 65535
};

// Parses "...ulo://host[:port]": the scheme may stand anywhere in the text
// (the usage form is "-ulo://..."). A host with a dot is taken as written up
// to the colon; otherwise the digits are a packed 32-bit address, lowest byte
// first ("16777343" is 127.0.0.1). The port is the decimal digits after the
// colon (reading stops at the first other character; values past 32 bits stay
// above 65535 instead of wrapping round to a valid port); without a colon it
// is ADDRESS_DEFAULT_PORT. False without the scheme or with a host longer than
// ADDRESS_HOST_MAX.
bool address_parse(const char* text, Address* out);

// True for a port a connection can use (1..65535).
inline bool address_port_valid(uint32_t port) {
    return port >= 1 && port <= 65535;
}
