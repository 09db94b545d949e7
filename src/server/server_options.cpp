// The server's options record and the value checks (addresses, whole numbers)
// that both its readers, the configuration file and the command line, use.
#include "server_options.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>

bool server_address_is_ipv4(const char* address) {
    in_addr parsed{};
    return inet_pton(AF_INET, address, &parsed) == 1;
}

bool server_address_is_loopback(const char* address) {
    in_addr parsed{};
    if (inet_pton(AF_INET, address, &parsed) != 1) {
        return false;
    }
    return (ntohl(parsed.s_addr) >> 24) == 127;
}

bool server_option_number(const char* text, long low, long high, long* out) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    long value = strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high) {
        return false;
    }
    *out = value;
    return true;
}
