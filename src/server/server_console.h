// The server's console: administration lines read from a file descriptor
// (standard input) without ever blocking the game loop. Lines are bounded;
// a longer one is dropped whole with a warning, and the end of the input
// (a closed pipe, /dev/null under a service manager) ends the reading.
#pragma once

#include <cstddef>

constexpr size_t SERVER_CONSOLE_LINE_MAX = 255;

struct ServerConsole {
    int fd; // < 0: none or closed
    char buffer[SERVER_CONSOLE_LINE_MAX + 1];
    size_t used;
    bool overlong; // the line being read is too long: skip to its end
};

void server_console_open(ServerConsole* console, int fd);

// Reads what the descriptor has (one read at most, only when poll says it is
// readable) and hands each whole line, without its line break, to `line`.
// Returns the number of lines handed over.
int server_console_poll(ServerConsole* console, void (*line)(void* context, const char* text), void* context);
