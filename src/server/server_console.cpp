// The console reader. poll() with no wait before each read keeps the loop
// from blocking without switching the descriptor to non-blocking mode, which
// would change it for the shell that shares the terminal too.
#include "server_console.h"

#include "shared/log.h"

#include <cstring>
#include <poll.h>
#include <unistd.h>

void server_console_open(ServerConsole* console, int fd) {
    *console = ServerConsole{};
    console->fd = fd;
}

int server_console_poll(ServerConsole* console, void (*line)(void* context, const char* text),
                        void* context) {
    if (console->fd < 0) {
        return 0;
    }
    // A server started in the background of an interactive shell would be
    // stopped by the terminal on its first read: it reads only while in the
    // foreground.
    if (isatty(console->fd) && tcgetpgrp(console->fd) != getpgrp()) {
        return 0;
    }
    pollfd ready{console->fd, POLLIN, 0};
    if (poll(&ready, 1, 0) <= 0 || (ready.revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
        return 0;
    }
    char chunk[512];
    ssize_t got = read(console->fd, chunk, sizeof chunk);
    if (got <= 0) {
        // The end of the input: no console from here on.
        console->fd = -1;
        return 0;
    }
    int lines = 0;
    for (ssize_t i = 0; i < got; i++) {
        char c = chunk[i];
        if (c == '\n') {
            if (console->overlong) {
                log_warn("console line longer than %zu characters ignored", SERVER_CONSOLE_LINE_MAX);
            } else {
                if (console->used > 0 && console->buffer[console->used - 1] == '\r') {
                    console->used--;
                }
                console->buffer[console->used] = '\0';
                line(context, console->buffer);
                lines++;
            }
            console->used = 0;
            console->overlong = false;
        } else if (console->used == SERVER_CONSOLE_LINE_MAX) {
            console->overlong = true;
        } else if (!console->overlong) {
            console->buffer[console->used++] = c;
        }
    }
    return lines;
}
