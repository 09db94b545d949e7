// Helpers for end-to-end tests: the real executables in fresh working folders,
// their logs, real X input through xdotool and screenshots of the window.
// The test script runs every test inside a network namespace with nothing but
// loopback, and with DISPLAY pointing at a virtual X server.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

struct E2eProcess {
    pid_t pid = -1;
    std::string output; // file receiving the process's stdout and stderr
};

// A fresh working folder under the build tree holding the run folder's
// resources (fonts, kv6, png, wav, maps) as links and a copy of config.ini.
std::string e2e_workdir(const std::string& name, bool with_config = true);

// Starts argv[0] (a path) in the folder with the output going to a file and
// the standard input read from `input` (a server's console: a FIFO).
E2eProcess e2e_spawn(const std::vector<std::string>& argv, const std::string& folder,
                     const std::string& input = "/dev/null");
// Waits for the process to end; returns its exit status, or -1 on time-out
// (the process is then killed).
int e2e_wait(E2eProcess& process, double timeout_seconds);
// Stops the process (SIGTERM, then SIGKILL after a grace period).
void e2e_stop(E2eProcess& process);
bool e2e_running(const E2eProcess& process);

std::string e2e_read(const std::string& path);
// Waits until the file contains the text; returns whether it did in time.
bool e2e_wait_for_text(const std::string& path, const std::string& text, double timeout_seconds);

// Runs a command and returns its standard output (trailing newline removed).
std::string e2e_run(const std::string& command);
// The X window id of the first visible window whose name matches (and, when a
// process is given, that belongs to it), waiting for it.
std::string e2e_find_window(const std::string& name, double timeout_seconds,
                            const E2eProcess* owner = nullptr);
// Sends a key through xdotool to the window (focusing it first).
void e2e_key(const std::string& window, const std::string& keysym);
// Window size from the X server, as "WxH".
std::string e2e_window_size(const std::string& window);
// Saves a PNG of the window's contents; returns false when it could not.
bool e2e_screenshot(const std::string& window, const std::string& png_path);

// The daily log's file name for today, "logs/%m-%d-%Y.log".
std::string e2e_daily_log_name();
// A free UDP port on 127.0.0.1.
int e2e_free_udp_port();
