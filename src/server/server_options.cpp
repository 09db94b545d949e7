// The server's options record and the address checks that both its readers
// (the configuration file and the command line) use.
#include "server_options.h"

#include <arpa/inet.h>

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
