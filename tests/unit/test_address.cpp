#include "shared/address.h"
#include "shared/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// The command line, the browser's address box, the pings and the local server
// all read addresses through this one table of forms.
TEST(Address, ReadsEveryWrittenFormOfAServerAddress) {
    struct Case {
        const char* text;
        const char* host;
        uint32_t port;
    } cases[] = {
        {"ulo://1.2.3.4", "1.2.3.4", ADDRESS_DEFAULT_PORT},
        {"ulo://127.0.0.1:32887", "127.0.0.1", 32887},  // a desktop link
        {"-ulo://127.0.0.1:32887", "127.0.0.1", 32887}, // the usage line's form
        {"xulo://1.2.3.4:100", "1.2.3.4", 100},         // the scheme is looked for
        {"ulo://127.0.0.1:32887/", "127.0.0.1", 32887}, // some handlers add a slash
        {"ulo://16909060:32887", "4.3.2.1", 32887},     // packed, lowest byte first
        {"ulo://16777343", "127.0.0.1", ADDRESS_DEFAULT_PORT},
        {"ulo://local.host:7", "local.host", 7},
        {"ulo://localhost:7", "localhost", 7},
        {"127.0.0.1:32887", "127.0.0.1", 32887}, // typed into the address box
        {"  127.0.0.1:40000 ", "127.0.0.1", 40000},
        {"127.0.0.1", "127.0.0.1", ADDRESS_DEFAULT_PORT},
        {"localhost", "localhost", ADDRESS_DEFAULT_PORT},
        {"play.example.org:1", "play.example.org", 1},
        {"ulo://1.2.3.4:65535", "1.2.3.4", 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Address a{};
        ASSERT_EQ(address_read(c.text, &a), ADDRESS_OK);
        EXPECT_STREQ(a.host, c.host);
        EXPECT_EQ(a.port, c.port);
    }
    // The longest host that fits, exactly.
    std::string host(ADDRESS_HOST_MAX - 4, 'a');
    Address a{};
    EXPECT_TRUE(address_parse(("ulo://" + host + ".com:1").c_str(), &a));
    EXPECT_EQ(std::string(a.host), host + ".com");
}

TEST(Address, RefusesWhatIsNotAnAddressWithItsReason) {
    struct Case {
        const char* text;
        AddressError error;
    } cases[] = {
        // Search texts stay search texts: the browser filters by them.
        {"ctf", ADDRESS_NOT_ADDRESS},
        {"quarry", ADDRESS_NOT_ADDRESS},
        {"", ADDRESS_NOT_ADDRESS},
        {nullptr, ADDRESS_NOT_ADDRESS},
        {"1.2", ADDRESS_NOT_ADDRESS},
        {"my server", ADDRESS_NOT_ADDRESS},
        // Ports out of range: none wraps round to a valid one (70000 would be 4464).
        {"ulo://1.2.3.4:0", ADDRESS_BAD_PORT},
        {"ulo://1.2.3.4:65536", ADDRESS_BAD_PORT},
        {"ulo://1.2.3.4:4294967376", ADDRESS_BAD_PORT},
        {"127.0.0.1:70000", ADDRESS_BAD_PORT},
        {"ulo://1.2.3.4:", ADDRESS_BAD_PORT},
        // Junk after the port.
        {"ulo://127.0.0.1:45x", ADDRESS_JUNK},
        {"127.0.0.1:32887 now", ADDRESS_JUNK},
        {"ulo://127.0.0.1:32887//", ADDRESS_JUNK},
        // An empty or broken host.
        {"ulo://", ADDRESS_EMPTY_HOST},
        {"ulo://:32887", ADDRESS_EMPTY_HOST},
        {"ulo://256.1.1.1", ADDRESS_BAD_HOST},
        {"ulo://1.2.3", ADDRESS_BAD_HOST},
        {"ulo://a b.c", ADDRESS_BAD_HOST},
        {"ulo://a.very.long.host.name.that.does.not.fit:1", ADDRESS_HOST_TOO_LONG},
        // IPv6-looking text is refused as such, not read as host "" port 0.
        {"ulo://[::1]:32887", ADDRESS_IPV6},
        {"::1", ADDRESS_IPV6},
        {"fe80::1:32887", ADDRESS_IPV6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        Address a{};
        strcpy(a.host, "untouched");
        EXPECT_EQ(address_read(c.text, &a), c.error);
        EXPECT_STREQ(a.host, "untouched");
        EXPECT_STRNE(address_error_text(c.error), address_error_text(ADDRESS_OK));
    }
}

TEST(TextCopy, CutsTerminatesAndReportsTheLength) {
    char buffer[6];
    EXPECT_EQ(text_copy(buffer, sizeof buffer, "hello"), 5u);
    EXPECT_STREQ(buffer, "hello");
    EXPECT_EQ(text_copy(buffer, sizeof buffer, "hello world"), 11u);
    EXPECT_STREQ(buffer, "hello");
    EXPECT_EQ(text_copy(buffer, sizeof buffer, nullptr), 0u);
    EXPECT_STREQ(buffer, "");
    buffer[0] = 'x';
    EXPECT_EQ(text_copy(buffer, 0, "abc"), 3u);
    EXPECT_EQ(buffer[0], 'x'); // nothing written without room
    EXPECT_EQ(text_copy(buffer, 1, "abc"), 3u);
    EXPECT_STREQ(buffer, "");
}
