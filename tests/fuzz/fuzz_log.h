// The log of a fuzz target: every line, down to trace, is formatted into
// /dev/null instead of the console, so that what hostile input makes the code
// log is still printed (and checked by the sanitizers) without flooding the
// campaign's output or slowing it down.
#pragma once

#include "shared/log.h"

inline bool fuzz_log_quiet() {
    log_set_console(false);
    log_set_threshold(LOG_TRACE);
    return log_open_file("/dev/null");
}
