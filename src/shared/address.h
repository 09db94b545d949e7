// Server addresses: the one reader of the forms players and programs write
// ("ulo://host[:port]", "-ulo://...", "host:port", "host") and the one default
// game port, shared by the command line, the browser's address box, the
// discovery threads and the local server.
#pragma once

#include <cstdint>

constexpr uint16_t ADDRESS_DEFAULT_PORT = 32887;
constexpr int ADDRESS_HOST_MAX = 31; // characters of the host part

struct Address {
    char host[ADDRESS_HOST_MAX + 1]; // dotted address or host name, terminated
    uint32_t port;                   // 1..65535 whenever the text was read
};

// Why a text is not a server address (ADDRESS_OK when it is one).
enum AddressError {
    ADDRESS_OK = 0,
    ADDRESS_NOT_ADDRESS, // no scheme and not a bare host[:port]: e.g. a search text
    ADDRESS_EMPTY_HOST,
    ADDRESS_BAD_HOST, // characters no host name or IPv4 address has
    ADDRESS_HOST_TOO_LONG,
    ADDRESS_IPV6,     // "[::1]" and "::1": the game speaks IPv4 only
    ADDRESS_BAD_PORT, // missing digits, 0, or past 65535
    ADDRESS_JUNK,     // something after the port
};

// Reads an address in any of these forms:
//   "ulo://host[:port][/]"  the scheme may stand anywhere in the text, so the
//                           usage form "-ulo://..." and a desktop link's
//                           "ulo://..." read alike;
//   "host:port" and "host"  without a scheme, when host is an IPv4 address,
//                           "localhost" or a dotted host name.
// Behind the scheme a host without a dot is a packed 32-bit address, lowest
// byte first ("ulo://16777343" is 127.0.0.1), which LAN rows use. Without a
// port the port is ADDRESS_DEFAULT_PORT. `out` is written only on ADDRESS_OK.
AddressError address_read(const char* text, Address* out);
// A short English reason for a log line or a notice ("the port must be 1 to 65535").
const char* address_error_text(AddressError error);
// address_read(...) == ADDRESS_OK.
bool address_parse(const char* text, Address* out);
