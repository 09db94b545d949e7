// The server's configuration file: every key read into its option, each bad
// value refused with the file, the line and what was expected, unknown keys
// and sections warned about and skipped, and the flags winning over the file.
#include "server_command_line.h"
#include "server_config.h"
#include "server_options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Feeds the configuration reader literal text and the command line parser real temporary files,
// then checks what lands in the options. This helper puts the options back to their defaults
// before each read, so a value can't leak in from an earlier text, and gives the reader the name
// host.ini, which the error messages must repeat. The report is left to the caller, so a test that
// counts errors or warnings declares a new one per read. The last two tests work on disk: one on
// the precedence of flags over the file, one on where maps and the ban list are looked for.
bool read(const std::string& text, ServerOptions* options, ServerConfigReport* report) {
    *options = ServerOptions{};
    return server_config_read_text(options, "host.ini", text.c_str(), report);
}

TEST(ServerConfig, EveryKeyReachesItsOption) {
    ServerOptions o;
    ServerConfigReport report;
    // The values carry edge cases of their own: a semicolon opens a comment at the start of a line
    // but is plain text inside motd, blanks around the entries of maps are trimmed, and the spaces
    // inside name and password survive.
    ASSERT_TRUE(read("; a friend's server\n"
                     "[server]\n"
                     "name = Friday quarry\n"
                     "port = 40123\n"
                     "bind = 0.0.0.0\n"
                     "max_players = 12\n"
                     "mode = tc\n"
                     "maps = quarry, maps/pit.vxl ,flat\n"
                     "capture_limit = 3\n"
                     "respawn_time = 0\n"
                     "bots = 4\n"
                     "bot_skill = 80\n"
                     "   motd = Welcome; be nice\n" // indented: still a key, not a continuation
                     "\n"
                     "[admin]\n"
                     "# never shown\n"
                     "password = s3cret pass\n",
                     &o, &report))
        << report.first_error;
    // An unknown key is skipped with a warning and the read still succeeds, so zero warnings is
    // what shows that each key was recognised.
    EXPECT_EQ(report.warnings, 0);
    EXPECT_STREQ(o.name, "Friday quarry");
    EXPECT_EQ(o.port, 40123);
    EXPECT_STREQ(o.bind, "0.0.0.0");
    EXPECT_EQ(o.max_players, 12);
    EXPECT_EQ(o.mode, 1);
    ASSERT_EQ(o.map_count, 3);
    EXPECT_STREQ(o.maps[0], "quarry");
    EXPECT_STREQ(o.maps[1], "maps/pit.vxl");
    EXPECT_STREQ(o.maps[2], "flat");
    EXPECT_EQ(o.capture_limit, 3);
    EXPECT_EQ(o.respawn_seconds, 0);
    EXPECT_EQ(o.bots, 4);
    EXPECT_EQ(o.bot_skill, 80);
    EXPECT_STREQ(o.motd, "Welcome; be nice");
    EXPECT_STREQ(o.admin_password, "s3cret pass");
}

TEST(ServerConfig, BadLinesNameTheFileTheLineAndWhatWasExpected) {
    struct Case {
        const char* line;
        const char* expected; // part of the message
    };
    // Held in a variable because the table keeps just its c_str() pointer. At 307 characters the
    // line must be refused for its length.
    const std::string long_line = "motd = " + std::string(300, 'x');
    // Several values sit one step past a limit, such as 251 for 250, 61 for 60 and 33 for 32. The
    // number in 12ab must fill the whole value, and the list from a to q has seventeen entries,
    // refused with the same message as an empty entry.
    const Case cases[] = {
        {"port = 0", "a whole number from 1 to 65535"},
        {"port = 70000", "a whole number from 1 to 65535"},
        {"port = 12ab", "a whole number"},
        {"port =", "a whole number"},
        {"bind = localhost", "an IPv4 address"},
        {"bind = 127.0.0.256", "an IPv4 address"},
        {"max_players = 251", "from 1 to 250"},
        {"mode = deathmatch", "ctf or tc"},
        {"maps = quarry,,flat", "comma-separated list"},
        {"maps = a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q", "comma-separated list"},
        {"capture_limit = 0", "from 1 to 255"},
        {"respawn_time = 61", "from 0 to 60"},
        {"bots = 33", "from 0 to 32"},
        {"bot_skill = -1", "from 0 to 100"},
        {"name = ", "a text of 1 to 31"},
        {"name = a name far longer than thirty-one characters", "a text of 1 to 31"},
        {"motd = bell\a", "without control characters"},
        {"port 40000", "[section], key = value"},
        {"[server", "[section], key = value"},
        {long_line.c_str(), "at most"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ServerOptions o;
        ServerConfigReport report;
        EXPECT_FALSE(read(std::string("[server]\nname = ok\n") + c.line + "\nport = 40001\n", &o, &report));
        EXPECT_EQ(report.errors, 1);
        EXPECT_NE(strstr(report.first_error, "host.ini:3: expected"), nullptr) << report.first_error;
        EXPECT_NE(strstr(report.first_error, c.expected), nullptr) << report.first_error;
    }
}

TEST(ServerConfig, UnknownKeysAndSectionsAreWarnedAndSkipped) {
    ServerOptions o;
    ServerConfigReport report;
    ASSERT_TRUE(read("stray = 1\n[server]\nport = 40002\nfrobnicate = yes\n[mods]\na = 1\nb = 2\n[admin]\n"
                     "port = 9\n",
                     &o, &report));
    // stray, frobnicate, [mods] once for its two keys, port in [admin].
    EXPECT_EQ(report.warnings, 4);
    // The port = 9 under [admin] is unknown in that section, so it must not replace the value read
    // under [server].
    EXPECT_EQ(o.port, 40002);
}

TEST(ServerConfig, FlagsWinOverTheFileWhereverConfigStands) {
    // mkstemp writes the name it picks over the six X's, so this has to be a writable array and
    // not a pointer to a literal.
    char path[] = "/tmp/qb_server_config_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const char text[] = "[server]\nname = From the file\nport = 40003\nmaps = flat, quarry\nmotd = hi\n";
    // One less than sizeof leaves the terminating zero out of the file.
    ASSERT_EQ(write(fd, text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
    close(fd);
    // With --config last, a parser that simply applied its arguments in order would let the file
    // overwrite the port and the motd.
    for (bool config_first : {true, false}) {
        SCOPED_TRACE(config_first ? "--config first" : "--config last");
        // The port and the motd stand in both places and must come from the flags. The name and
        // the maps stand in the file alone and must still arrive.
        std::vector<const char*> args = {"quarrybound-server", "--port", "40004", "--motd", "from the flag"};
        if (config_first) {
            // Inserted after index 0, which stays the program's name.
            args.insert(args.begin() + 1, {"--config", path});
        } else {
            args.insert(args.end(), {"--config", path});
        }
        ServerOptions o;
        ASSERT_TRUE(server_command_line_parse(&o, static_cast<int>(args.size()), args.data()));
        EXPECT_EQ(o.port, 40004);
        EXPECT_STREQ(o.motd, "from the flag");
        EXPECT_STREQ(o.name, "From the file");
        EXPECT_EQ(o.map_count, 2);
        EXPECT_STREQ(o.config_path, path);
    }
    // --map replaces the file's rotation with itself.
    const char* args[] = {"quarrybound-server", "--config", path, "--map", "flat"};
    ServerOptions o;
    ASSERT_TRUE(server_command_line_parse(&o, 5, args));
    // The file lists two maps, so a count of one shows the flag replaced the list and did not add
    // to it.
    ASSERT_EQ(o.map_count, 1);
    EXPECT_STREQ(o.map_path, "flat");
    unlink(path);

    const char* missing[] = {"quarrybound-server", "--config", "/nonexistent/server.ini"};
    EXPECT_FALSE(server_command_line_parse(&o, 3, missing));
}

TEST(ServerConfig, RotationEntriesAreFoundBesideTheConfigurationThenInMaps) {
    char folder[] = "/tmp/qb_server_maps_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string config = std::string(folder) + "/conf";
    std::string maps = std::string(folder) + "/maps";
    ASSERT_EQ(mkdir(config.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(maps.c_str(), 0700), 0);
    // pit lies in both folders and hill in maps alone, so the two lookups tell the search order
    // apart. Empty files will do, since what is checked is the path found.
    for (const std::string& file : {config + "/pit.vxl", maps + "/pit.vxl", maps + "/hill.vxl"}) {
        FILE* f = fopen(file.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fclose(f);
    }
    ServerOptions o;
    // The folder of this path is what the search starts from; server.ini itself is never created.
    snprintf(o.config_path, sizeof o.config_path, "%s/server.ini", config.c_str());
    char out[512];
    ASSERT_TRUE(server_config_map_path(&o, "pit", maps.c_str(), out, sizeof out));
    EXPECT_EQ(std::string(out), config + "/pit.vxl");
    ASSERT_TRUE(server_config_map_path(&o, "hill.vxl", maps.c_str(), out, sizeof out));
    EXPECT_EQ(std::string(out), maps + "/hill.vxl");
    // flat has no file in either folder and comes back unchanged, while cliffs, which has none
    // either, is refused.
    ASSERT_TRUE(server_config_map_path(&o, "flat", maps.c_str(), out, sizeof out));
    EXPECT_STREQ(out, "flat");
    EXPECT_FALSE(server_config_map_path(&o, "cliffs", maps.c_str(), out, sizeof out));

    server_config_map_name("maps/pit.vxl", out, sizeof out);
    EXPECT_STREQ(out, "pit");
    server_config_bans_path(&o, out, sizeof out);
    EXPECT_EQ(std::string(out), config + "/bans.txt");
    // The folders still hold files, so a plain rmdir would fail.
    std::string cleanup = "rm -rf " + std::string(folder);
    EXPECT_EQ(system(cleanup.c_str()), 0);
}

} // namespace
