// Test helpers shared by the discovery tests: a real HTTP server process on a
// loopback port (test_http_peer.py) serving files from a scratch folder, and a
// capture of the log lines written meanwhile.
#pragma once

#include "shared/log.h"

#include "support_files.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

inline void write_whole(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

inline std::string scratch_folder() {
    char pattern[] = "/tmp/qb-disc-XXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? made : "/tmp";
}

struct HttpPeer {
    std::string folder = scratch_folder();
    pid_t pid = -1;
    int port = 0;

    // Starts the server; port stays 0 when it did not come up within 10 s.
    void start() {
        std::string script = std::string(QB_SOURCE_DIR) + "/tests/unit/test_http_peer.py";
        char* argv[] = {const_cast<char*>("python3"), const_cast<char*>(script.c_str()),
                        const_cast<char*>(folder.c_str()), nullptr};
        if (posix_spawnp(&pid, "python3", nullptr, nullptr, argv, environ) != 0) {
            pid = -1;
            return;
        }
        for (int i = 0; i < 1000 && port == 0; i++) {
            std::string text = support_read_text(folder + "/port");
            if (!text.empty()) {
                port = atoi(text.c_str());
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }

    void serve(const std::string& path, const std::string& body) {
        std::string name = path;
        for (char& c : name) {
            if (c == '/') {
                c = '_';
            }
        }
        write_whole(folder + "/" + name, body);
    }

    // The next `count` requests for path are answered with `code`.
    // The next count requests of path get this status, after delay seconds.
    void answer_status(const std::string& path, int code, int count, double delay = 0) {
        std::string name = path;
        for (char& c : name) {
            if (c == '/') {
                c = '_';
            }
        }
        write_whole(folder + "/" + name + ".status",
                    std::to_string(code) + " " + std::to_string(count) + " " + std::to_string(delay));
    }

    std::string requests() { return support_read_text(folder + "/requests.log"); }

    int count_requests(const std::string& path) {
        std::istringstream lines(requests());
        std::string line;
        int n = 0;
        while (std::getline(lines, line)) {
            n += line.rfind(path + " ", 0) == 0;
        }
        return n;
    }

    std::string host() { return "127.0.0.1:" + std::to_string(port); }

    ~HttpPeer() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        std::string command = "rm -rf '" + folder + "'";
        if (system(command.c_str()) != 0) {
            fprintf(stderr, "could not remove %s\n", folder.c_str());
        }
    }
};

// Sends the log to a file of its own for the capture's lifetime.
struct LogCapture {
    std::string path = scratch_folder() + "/test.log";
    LogCapture() { log_open_file(path.c_str()); }
    std::string text() {
        log_flush();
        return support_read_text(path);
    }
    ~LogCapture() { log_close_file(); }
};

inline int count_of(const std::string& haystack, const std::string& needle) {
    int n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) {
        n++;
    }
    return n;
}
