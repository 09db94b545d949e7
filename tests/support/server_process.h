// A game server run by a test: the real executable (the product
// quarrybound-server, or quarrybound-testpeer for the scripted, logged and
// load runs) started on a free loopback port with a bounded run time, its
// stderr in a file of the test's own folder. start() returns once the
// server's loop answers on its port (the server's own state, not its log),
// or false when the process ended first.
#pragma once

#include "support_files.h"

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// The two programs, in the build's run folder.
std::string support_server_program();
std::string support_testpeer_program();

// A UDP port nobody uses right now on loopback.
uint16_t support_free_port();
// Whether a server's loop answers a discovery probe ("HELLO" gets "HI") on
// the game port within `wait_ms`.
bool support_server_answers(const char* address, uint16_t port, int wait_ms);

struct ServerProcess {
    std::string program = support_server_program();
    pid_t pid = -1;
    uint16_t port = 0;
    std::string dir, log_path;
    int status = -1;
    // With a console, the server's standard input is a pipe the test writes
    // command lines into; without, it is /dev/null.
    bool with_console = false;
    int console_fd = -1;
    TempDir folder;

    ServerProcess() = default;
    explicit ServerProcess(std::string executable) : program(std::move(executable)) {}
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    // Kills the process if it still runs.
    ~ServerProcess();

    // Starts the program with `--port P` (a free one, or `fixed_port`) and
    // the arguments, adding `--lan-ports none` and `--max-seconds 30` unless
    // they are given.
    bool start(std::vector<std::string> args, uint16_t fixed_port = 0);
    // Types one line on the server's console.
    bool console(const std::string& line);
    std::string log() const;
    // Reaps the process if it has ended; true while it runs.
    bool running();
    // Waits until the server's stderr holds the text; false after `seconds`.
    bool wait_log(const std::string& text, double seconds);
    // Waits for the process to end by itself; false after `seconds`.
    bool wait_exit(double seconds);
};
