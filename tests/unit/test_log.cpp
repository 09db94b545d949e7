/*
 * Checks the log's file and console formats and its threshold, then what the file loader gives for
 * empty, binary and missing files. The log test sends one set of calls to a temporary file and to
 * captured stderr, and matches both against patterns because the timestamps vary.
 */
#include "shared/file.h"
#include "shared/log.h"

#include "support_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {} // namespace

TEST(Log, FileAndConsoleFormats) {
    std::string path = testing::TempDir() + "qb_log_test.log";
    // Removed first so that lines from an earlier run cannot reach the checks below.
    std::remove(path.c_str());
    ASSERT_TRUE(log_open_file(path.c_str()));
    log_set_threshold(LOG_INFO);
    testing::internal::CaptureStderr();
    log_write(LOG_DEBUG, "main.c", 7, "hidden %d", 1);
    log_write(LOG_INFO, "main.c", 12, "hello %s", "world");
    log_write(LOG_ERROR, "net.c", 3, "bad");
    std::string console = testing::internal::GetCapturedStderr();
    // Closed before the file is read back, so that nothing is still waiting in a buffer.
    log_close_file();

    std::string file = support_read_text(path);
    std::regex line1(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d INFO  main\.c:12: hello world\n)");
    std::regex line2(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d ERROR net\.c:3: bad\n$)");
    EXPECT_TRUE(std::regex_search(file, line1)) << file;
    EXPECT_TRUE(std::regex_search(file, line2)) << file;
    EXPECT_EQ(file.find("hidden"), std::string::npos);

    // Console: white time, coloured level with padding, grey location, message in the default colours.
    std::regex info(R"(\x1b\[97m\d\d:\d\d:\d\d \x1b\[92mINFO  \x1b\[90mmain\.c:12: \x1b\[0mhello world\n)");
    std::regex error(R"(\x1b\[91mERROR \x1b\[90mnet\.c:3: \x1b\[0mbad\n)");
    EXPECT_TRUE(std::regex_search(console, info)) << console;
    EXPECT_TRUE(std::regex_search(console, error)) << console;
    EXPECT_EQ(console.find("hidden"), std::string::npos);
    // Two newlines for three writes: the debug line leaves not even a blank one.
    EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 2);
}

TEST(File, LoadAddsTerminatingZero) {
    std::string path = testing::TempDir() + "qb_file_test.bin";
    { std::ofstream out(path, std::ios::binary); }
    // Starts non-zero, so the 0 expected below must come from the loader.
    size_t size = 99;
    char* empty = file_load(path.c_str(), &size);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(empty[0], 0);
    free(empty);
    {
        std::ofstream out(path, std::ios::binary);
        out.write("ab\0c", 4);
    }
    char* data = file_load(path.c_str(), &size);
    EXPECT_EQ(size, 4u);
    // Reads one byte past size on purpose: four data bytes, the inner zero included, then the
    // added terminator.
    EXPECT_EQ(std::string(data, 5), std::string("ab\0c\0", 5));
    free(data);
}

TEST(FileDeathTest, MissingFileIsFatal) {
    EXPECT_EXIT(file_load("/nonexistent/qb/file"), testing::ExitedWithCode(1),
                "ERROR: failed to open '/nonexistent/qb/file', exiting");
}
