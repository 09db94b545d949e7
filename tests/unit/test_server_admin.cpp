// Administration: the command parser, the permission rule (nothing without a
// login, the console needs none, wrong passwords slow the next try), and the
// ban list's file (round trip, expiry, hostile lines).
#include "server_admin.h"
#include "server_bans.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Command lines are parsed into an AdminCommand, which is then checked against a session, the
// configured password and the time; the ban tests pass lists through a real file in a temporary
// folder. Time is always an argument, so waits and expiry are tested without sleeping. A session
// carries the login and the failure count from one check to the next, so the order of the checks
// within a test matters. A ban list has to be loaded before it is saved, since the load is what
// gives it its path.
TEST(ServerAdmin, ParsesEachCommandAndRefusesBadArguments) {
    struct Case {
        const char* line;
        AdminKind kind;
        int id, minutes;
        const char* text;
    };
    // Zero minutes means a ban for good. After /ban a second word that is no number starts the
    // reason, so "griefing" is kept as text, while a number that is too large is dropped from the
    // reason. Ids end at 255, which is why 256 is refused.
    const Case cases[] = {
        {"/login open sesame", ADMIN_LOGIN, 0, 0, "open sesame"},
        {"/login", ADMIN_BAD, 0, 0, ""},
        {"/kick 3", ADMIN_KICK, 3, 0, ""},
        {"/kick 3 spawn camping  ", ADMIN_KICK, 3, 0, "spawn camping"},
        {"/kick three", ADMIN_BAD, 0, 0, ""},
        {"/kick 256", ADMIN_BAD, 0, 0, ""},
        {"/ban 7", ADMIN_BAN, 7, 0, ""},
        {"/ban 7 30 griefing the base", ADMIN_BAN, 7, 30, "griefing the base"},
        {"/ban 7 griefing", ADMIN_BAN, 7, 0, "griefing"},
        {"/ban 7 99999999 forever", ADMIN_BAN, 7, 0, "forever"}, // past a year: for good
        {"/unban 127.0.0.5", ADMIN_UNBAN, 0, 0, ""},
        {"/unban somebody", ADMIN_BAD, 0, 0, ""},
        {"/map pit", ADMIN_MAP, 0, 0, "pit"},
        {"/map", ADMIN_BAD, 0, 0, ""},
        {"/nextmap", ADMIN_NEXTMAP, 0, 0, ""},
        {"/nextmap now", ADMIN_BAD, 0, 0, ""},
        {"/bots 12", ADMIN_BOTS, 12, 0, ""},
        {"/bots 33", ADMIN_BAD, 0, 0, ""},
        {"/say Round two in a minute", ADMIN_SAY, 0, 0, "Round two in a minute"},
        {"/players", ADMIN_PLAYERS, 0, 0, ""},
        {"/teleport 3", ADMIN_UNKNOWN, 0, 0, ""},
        {"/", ADMIN_UNKNOWN, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        AdminCommand command;
        // True means only that the line is a command, not that it is valid: unknown and malformed
        // ones return true as well and are told apart by kind.
        ASSERT_TRUE(server_admin_parse(c.line, &command));
        EXPECT_EQ(command.kind, c.kind);
        EXPECT_EQ(command.id, c.id);
        EXPECT_EQ(command.minutes, c.minutes);
        EXPECT_STREQ(command.text, c.text);
        // A refused command must bring a usage text that can be shown to the sender.
        if (c.kind == ADMIN_BAD) {
            EXPECT_NE(command.usage, nullptr);
        }
    }
    AdminCommand command;
    EXPECT_FALSE(server_admin_parse("hello /kick 3", &command)); // chat, relayed
    ASSERT_TRUE(server_admin_parse("/unban 127.1.2.3", &command));
    EXPECT_EQ(command.address, 0x7F010203u);

    char shown[64];
    server_admin_redact("/login hunter2", shown, sizeof shown);
    EXPECT_EQ(strstr(shown, "hunter2"), nullptr);
    // The command word has to match in full; a longer word that merely begins with /login is left
    // as it was.
    server_admin_redact("/loginx is chat", shown, sizeof shown);
    EXPECT_STREQ(shown, "/loginx is chat");
}

TEST(ServerAdmin, NothingRunsWithoutALoginAndTheConsoleNeedsNone) {
    AdminCommand kick, login;
    ASSERT_TRUE(server_admin_parse("/kick 1", &kick));
    ASSERT_TRUE(server_admin_parse("/login right", &login));
    // The login is kept in this session, so the same kick is refused before the login and allowed
    // after it. A null session stands for the console.
    AdminSession player{};
    EXPECT_EQ(server_admin_check(&player, kick, "right", 0, "p", "127.0.0.9"), ADMIN_NEEDS_LOGIN);
    EXPECT_EQ(server_admin_check(nullptr, kick, "right", 0, "console", "console"), ADMIN_ALLOWED);
    EXPECT_EQ(server_admin_check(&player, login, "right", 0, "p", "127.0.0.9"), ADMIN_LOGGED_IN);
    EXPECT_EQ(server_admin_check(&player, kick, "right", 0, "p", "127.0.0.9"), ADMIN_ALLOWED);

    // Without a configured password nobody logs in from the chat, not even
    // with an empty one.
    AdminSession other{};
    AdminCommand empty;
    // The parser refuses /login without a password, so a valid command is parsed and its text
    // blanked afterwards. Two empty strings compare as equal, so a missing password needs its own
    // refusal before any comparison.
    ASSERT_TRUE(server_admin_parse("/login x", &empty));
    empty.text[0] = '\0';
    EXPECT_EQ(server_admin_check(&other, empty, "", 0, "q", "127.0.0.8"), ADMIN_REMOTE_DISABLED);
    EXPECT_EQ(server_admin_check(&other, kick, "", 0, "q", "127.0.0.8"), ADMIN_NEEDS_LOGIN);
}

TEST(ServerAdmin, WrongPasswordsMakeTheNextTryWaitLonger) {
    AdminCommand wrong, right;
    ASSERT_TRUE(server_admin_parse("/login guess", &wrong));
    ASSERT_TRUE(server_admin_parse("/login right", &right));
    AdminSession s{};
    double now = 100;
    // The first failure, at 100, costs one second: 100.5 is too soon and 101 is compared again.
    // The early try does not restart the wait.
    EXPECT_EQ(server_admin_check(&s, wrong, "right", now, "p", "127.0.0.9"), ADMIN_WRONG_PASSWORD);
    // The right password right away is not even compared.
    EXPECT_EQ(server_admin_check(&s, right, "right", now + 0.5, "p", "127.0.0.9"), ADMIN_TOO_SOON);
    EXPECT_FALSE(s.logged_in);
    now += 1;
    EXPECT_EQ(server_admin_check(&s, wrong, "right", now, "p", "127.0.0.9"), ADMIN_WRONG_PASSWORD);
    // The second failure, at 101, costs two seconds, so 102.9 is refused and 103 is accepted.
    // Success then sets the failure count back to 0.
    EXPECT_EQ(server_admin_check(&s, right, "right", now + 1.9, "p", "127.0.0.9"), ADMIN_TOO_SOON);
    EXPECT_EQ(server_admin_check(&s, right, "right", now + 2, "p", "127.0.0.9"), ADMIN_LOGGED_IN);
    EXPECT_EQ(s.failures, 0);
    // The wait does not go on doubling with each failure: after 30 of them it is 60 seconds.
    EXPECT_EQ(server_admin_delay(30), 60);

    struct Pair {
        const char *a, *b;
        bool equal;
    };
    const std::string long_a(300, 'a');
    // The shortened word is tried on both sides, so a comparison that stops at the end of either
    // string would be noticed.
    const Pair pairs[] = {{"right", "right", true},
                          {"right", "righ", false},
                          {"righ", "right", false},
                          {"", "", true},
                          {"", "x", false},
                          {"Right", "right", false},
                          {long_a.c_str(), long_a.c_str(), false}}; // past the room: never equal
    for (const Pair& p : pairs) {
        EXPECT_EQ(server_admin_equal(p.a, p.b), p.equal) << p.a << " / " << p.b;
    }
}

// A temporary folder that lives as long as the test's scope. The whole folder is removed at the
// end, so files that a save leaves beside the list go too.
struct BanFile {
    char folder[32] = "/tmp/qb_bans_XXXXXX";
    std::string path;
    BanFile() {
        // mkdtemp replaces the X characters in the array itself, so the path can only be built
        // afterwards. EXPECT is used because ASSERT returns from the function, which a constructor
        // does not allow.
        EXPECT_NE(mkdtemp(folder), nullptr);
        path = std::string(folder) + "/bans.txt";
    }
    ~BanFile() { EXPECT_EQ(system(("rm -rf " + std::string(folder)).c_str()), 0); }
    void write(const char* text) {
        FILE* f = fopen(path.c_str(), "w");
        // A failure here leaves only this helper; the calling test runs on.
        ASSERT_NE(f, nullptr);
        fputs(text, f);
        fclose(f);
    }
};

TEST(ServerBans, SurviveTheFileAndExpire) {
    BanFile file;
    static ServerBans bans, again;
    const int64_t now = 1'800'000'000;
    ASSERT_TRUE(server_bans_load(&bans, file.path.c_str(), now)); // no file yet: empty
    EXPECT_EQ(bans.count, 0);
    // The line break in the reason would split the entry in a file of one ban per line. It has to
    // come back as a space.
    ASSERT_TRUE(server_bans_add(&bans, 0x7F000005, 0, "Grief er", "tnt\nFATAL forged line", now));
    ASSERT_TRUE(server_bans_add(&bans, 0x7F000006, 30, "Short", "", now));
    // The newer ban replaces the older one, even though it is shorter: until becomes now + 600,
    // not now + 1800.
    ASSERT_TRUE(server_bans_add(&bans, 0x7F000006, 10, "Short", "renewed", now)); // one entry per address
    ASSERT_TRUE(server_bans_save(&bans));
    // No ".new" file may stay beside the list once the save has succeeded.
    EXPECT_NE(access((file.path + ".new").c_str(), F_OK), 0);

    ASSERT_TRUE(server_bans_load(&again, file.path.c_str(), now + 60));
    ASSERT_EQ(again.count, 2);
    const ServerBan* good = server_bans_find(&again, 0x7F000005, now + 60);
    ASSERT_NE(good, nullptr);
    EXPECT_STREQ(good->name, "Grief er");
    EXPECT_STREQ(good->reason, "tnt FATAL forged line");
    EXPECT_EQ(good->until, 0);
    const ServerBan* short_ban = server_bans_find(&again, 0x7F000006, now + 60);
    ASSERT_NE(short_ban, nullptr);
    EXPECT_EQ(short_ban->until, now + 600);
    EXPECT_STREQ(short_ban->reason, "renewed");
    EXPECT_EQ(server_bans_find(&again, 0x7F000007, now), nullptr);

    char text[128];
    server_bans_describe(short_ban, text, sizeof text);
    EXPECT_STREQ(text, "Banned: renewed (until 2027-01-15 08:10 UTC)");
    // Ten minutes later the short ban is over, both in memory and when read.
    EXPECT_EQ(server_bans_find(&again, 0x7F000006, now + 600), nullptr);
    ASSERT_TRUE(server_bans_load(&again, file.path.c_str(), now + 600));
    EXPECT_EQ(again.count, 1);

    EXPECT_TRUE(server_bans_remove(&again, 0x7F000005));
    EXPECT_FALSE(server_bans_remove(&again, 0x7F000005));
    ASSERT_TRUE(server_bans_save(&again));
    // Loaded with the earlier time, at which the short ban would still hold. The list is empty all
    // the same, because the expired entry was dropped on the last load and so was not saved again.
    // The two entries bans held before are replaced.
    ASSERT_TRUE(server_bans_load(&bans, file.path.c_str(), now));
    EXPECT_EQ(bans.count, 0);
}

TEST(ServerBans, BadLinesAreSkippedNotTrusted) {
    BanFile file;
    const std::string long_line(400, 'x');
    file.write(("# comment\n"
                "127.0.0.1\t0\tok\treason\n"
                "not-an-address\t0\tx\ty\n"
                "127.0.0.2\t-5\tx\ty\n"
                "127.0.0.3\tsoon\tx\ty\n" +
                long_line +
                "\n"
                "127.0.0.4\t0\n"
                "127.0.0.5")
                   .c_str()); // the last line has no line break
    static ServerBans bans;
    ASSERT_TRUE(server_bans_load(&bans, file.path.c_str(), 0));
    ASSERT_EQ(bans.count, 2);
    // The count alone would not tell which lines were kept, so both addresses are looked up. Their
    // end time is 0, which means for good and does not expire at time 0.
    EXPECT_NE(server_bans_find(&bans, 0x7F000001, 0), nullptr);
    EXPECT_NE(server_bans_find(&bans, 0x7F000004, 0), nullptr);
    EXPECT_EQ(server_bans_find(&bans, 0x7F000005, 0), nullptr); // no time: not a ban
}

} // namespace
