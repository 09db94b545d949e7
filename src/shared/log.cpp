// The logger: one mutex serialises the console part and the file part of each
// message, so both outputs show whole lines in the same order.
#include "shared/log.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace {

struct LevelInfo {
    const char* name;
    const char* colour; // ANSI escape for the console
};

constexpr LevelInfo LEVELS[] = {
    {"TRACE", "\x1b[92m"}, // bright green
    {"DEBUG", "\x1b[96m"}, // bright cyan
    {"INFO", "\x1b[92m"},  // bright green
    {"WARN", "\x1b[33m"},  // dark yellow
    {"ERROR", "\x1b[91m"}, // bright red
    {"FATAL", "\x1b[91m"}, // bright red
};

constexpr const char* WHITE = "\x1b[97m";
constexpr const char* GREY = "\x1b[90m";
constexpr const char* RESET = "\x1b[0m";

std::mutex log_mutex;
int log_level_threshold = LOG_INFO;
FILE* log_file = nullptr;
bool log_console = true;

} // namespace

void log_set_threshold(int level) {
    std::lock_guard<std::mutex> guard(log_mutex);
    log_level_threshold = level;
}

void log_set_console(bool on) {
    std::lock_guard<std::mutex> guard(log_mutex);
    log_console = on;
}

int log_threshold() {
    std::lock_guard<std::mutex> guard(log_mutex);
    return log_level_threshold;
}

bool log_open_file(const char* path) {
    std::lock_guard<std::mutex> guard(log_mutex);
    if (log_file) {
        fclose(log_file);
    }
    log_file = fopen(path, "a");
    return log_file != nullptr;
}

void log_close_file() {
    std::lock_guard<std::mutex> guard(log_mutex);
    if (log_file) {
        fclose(log_file);
        log_file = nullptr;
    }
}

void log_flush() {
    std::lock_guard<std::mutex> guard(log_mutex);
    if (log_file) {
        fflush(log_file);
    }
    fflush(stderr);
}

void log_write(int level, const char* file, int line, const char* format, ...) {
    if (level < 0 || level > LOG_FATAL) {
        level = LOG_FATAL;
    }
    std::lock_guard<std::mutex> guard(log_mutex);
    if (level < log_level_threshold) {
        return;
    }
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    const LevelInfo& info = LEVELS[level];

    char clock[16];
    strftime(clock, sizeof clock, "%H:%M:%S", &local);
    // Four-letter names get a second space so that the messages line up.
    const char* pad = info.name[4] == '\0' ? "  " : " ";
    va_list args;
    if (log_console) {
        fprintf(stderr, "%s%s %s%s%s%s%s:%d: %s", WHITE, clock, info.colour, info.name, pad, GREY, file, line,
                RESET);
        va_start(args, format);
        vfprintf(stderr, format, args);
        va_end(args);
        fputc('\n', stderr);
    }

    if (log_file) {
        char stamp[32];
        strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
        fprintf(log_file, "%s %-5s %s:%d: ", stamp, info.name, file, line);
        va_start(args, format);
        vfprintf(log_file, format, args);
        va_end(args);
        fputc('\n', log_file);
    }
}

void log_fatal_alloc(const char* function, int line) {
    log_write(LOG_FATAL, __FILE_NAME__, __LINE__, "Critical error: memory allocation failed (%s:%d)",
              function, line);
    log_flush();
    exit(1);
}
