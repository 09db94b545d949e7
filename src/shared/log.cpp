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

// True for the bytes that would act on the terminal or break the line instead
// of being shown: C0 controls (line breaks, ESC, BEL), DEL, and the UTF-8 form
// of the C1 controls (U+0080 to U+009F), which some terminals obey as well.
static size_t control_length(const unsigned char* c, const unsigned char* end) {
    if (*c < 0x20 || *c == 0x7F) {
        return 1;
    }
    if (*c == 0xC2 && c + 1 < end && c[1] >= 0x80 && c[1] <= 0x9F) {
        return 2;
    }
    return 0;
}

// Writes the message with every control byte made visible as \xNN: texts from
// the network (chat, names, map names) cannot start a forged log line or send
// escape sequences to the terminal, and one message stays one line.
static void put_visible(FILE* out, const char* text, size_t length) {
    const auto* c = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = c + length;
    const unsigned char* run = c;
    while (c < end) {
        size_t control = control_length(c, end);
        if (control == 0) {
            c++;
            continue;
        }
        fwrite(run, 1, size_t(c - run), out);
        for (size_t i = 0; i < control; i++) {
            fprintf(out, "\\x%02X", c[i]);
        }
        c += control;
        run = c;
    }
    fwrite(run, 1, size_t(end - run), out);
}

void log_write(int level, const char* file, int line, const char* format, ...) {
    if (level < 0 || level > LOG_FATAL) {
        level = LOG_FATAL;
    }
    std::lock_guard<std::mutex> guard(log_mutex);
    if (level < log_level_threshold) {
        return;
    }
    // The message is formatted once, so that the filter sees the whole text
    // whatever its arguments were; long ones go to the heap.
    char small[1024];
    char* message = small;
    va_list args;
    va_start(args, format);
    int length = vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0) {
        length = 0;
        small[0] = 0;
    } else if (size_t(length) >= sizeof small) {
        message = static_cast<char*>(malloc(size_t(length) + 1));
        if (message) {
            va_start(args, format);
            vsnprintf(message, size_t(length) + 1, format, args);
            va_end(args);
        } else {
            message = small;
            length = int(sizeof small) - 1;
        }
    }

    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    const LevelInfo& info = LEVELS[level];

    char clock[16];
    strftime(clock, sizeof clock, "%H:%M:%S", &local);
    // Four-letter names get a second space so that the messages line up.
    const char* pad = info.name[4] == '\0' ? "  " : " ";
    if (log_console) {
        fprintf(stderr, "%s%s %s%s%s%s%s:%d: %s", WHITE, clock, info.colour, info.name, pad, GREY, file, line,
                RESET);
        put_visible(stderr, message, size_t(length));
        fputc('\n', stderr);
    }

    if (log_file) {
        char stamp[32];
        strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
        fprintf(log_file, "%s %-5s %s:%d: ", stamp, info.name, file, line);
        put_visible(log_file, message, size_t(length));
        fputc('\n', log_file);
    }
    if (message != small) {
        free(message);
    }
}

void log_fatal_alloc(const char* function, int line) {
    log_write(LOG_FATAL, __FILE_NAME__, __LINE__, "Critical error: memory allocation failed (%s:%d)",
              function, line);
    log_flush();
    exit(1);
}
