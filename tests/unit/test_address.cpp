#include "shared/address.h"
#include "shared/text.h"

#include <gtest/gtest.h>

#include <string>

// The client's connect and the browser's pings read addresses the same way.
TEST(Address, ParsesDottedNamedAndPackedHosts) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        uint32_t port;
    } cases[] = {
        {"ulo://1.2.3.4", true, "1.2.3.4", ADDRESS_DEFAULT_PORT},
        {"ulo://16909060:32887", true, "4.3.2.1", 32887},
        {"xulo://1.2.3.4:100", true, "1.2.3.4", 100},
        {"-ulo://127.0.0.1:32887", true, "127.0.0.1", 32887},
        {"ulo://16777343:40000", true, "127.0.0.1", 40000},
        {"ulo://127.0.0.1:45x", true, "127.0.0.1", 45},
        {"ulo://local.host:7", true, "local.host", 7},
        {"ulo://1.2.3.4:", true, "1.2.3.4", 0},
        // Long ports stay out of range instead of wrapping to 4464 or 80.
        {"ulo://1.2.3.4:70000", true, "1.2.3.4", 65536},
        {"ulo://1.2.3.4:4294967376", true, "1.2.3.4", 65536},
        {"ulo://a.very.long.host.name.that.does.not.fit:1", false, "", 0},
        {"1.2.3.4:32887", false, "", 0},
        {"", false, "", 0},
        {nullptr, false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        Address a{};
        ASSERT_EQ(address_parse(c.text, &a), c.ok);
        if (c.ok) {
            EXPECT_STREQ(a.host, c.host);
            EXPECT_EQ(a.port, c.port);
            EXPECT_EQ(address_port_valid(a.port), c.port >= 1 && c.port <= 65535);
        }
    }
    // The longest host that fits, exactly.
    std::string host(ADDRESS_HOST_MAX - 4, 'a');
    Address a{};
    EXPECT_TRUE(address_parse(("ulo://" + host + ".com:1").c_str(), &a));
    EXPECT_EQ(std::string(a.host), host + ".com");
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
