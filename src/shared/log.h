// Levelled, thread-safe logging to the console and to the daily log file.
// Every module logs through the lower-case shorthands below, which pass the
// module's own file name and line.
#pragma once

#include <cstdlib>

enum LogLevel {
    LOG_TRACE = 0,
    LOG_DEBUG = 1,
    LOG_INFO = 2,
    LOG_WARN = 3,
    LOG_ERROR = 4,
    LOG_FATAL = 5,
};

// Messages below the threshold are dropped without any output.
void log_set_threshold(int level);
int log_threshold();
// Opens the log file for appending; returns false when it cannot be opened
// (the logger then writes to the console only).
bool log_open_file(const char* path);
void log_close_file();
// Flushes the log file, if one is open (at exit; lines are not flushed one by one).
void log_flush();
// Turns the console output off or back on (on at start); an open log file
// still gets every line. The fuzz targets log into /dev/null this way, so that
// the formatting of hostile values is still exercised.
void log_set_console(bool on);

void log_write(int level, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

#define log_trace(...) log_write(LOG_TRACE, __FILE_NAME__, __LINE__, __VA_ARGS__)
#define log_debug(...) log_write(LOG_DEBUG, __FILE_NAME__, __LINE__, __VA_ARGS__)
#define log_info(...) log_write(LOG_INFO, __FILE_NAME__, __LINE__, __VA_ARGS__)
#define log_warn(...) log_write(LOG_WARN, __FILE_NAME__, __LINE__, __VA_ARGS__)
#define log_error(...) log_write(LOG_ERROR, __FILE_NAME__, __LINE__, __VA_ARGS__)
#define log_fatal(...) log_write(LOG_FATAL, __FILE_NAME__, __LINE__, __VA_ARGS__)

// The one way every module reports an allocation it cannot go on without.
[[noreturn]] void log_fatal_alloc(const char* function, int line);
#define FATAL_ALLOC(function) log_fatal_alloc(function, __LINE__)
