// A game server run by a test (see server_process.h).
#include "server_process.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <enet/enet.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

// Starts a server executable as a child process and follows it through three channels: its process
// state, its log file and a UDP probe on its game port. start() picks the port, completes the
// arguments, forks, and then probes until the server answers. The waits poll running(), which
// reaps the child and clears pid, so the destructor kills only a process not yet reaped.
std::string support_server_program() {
    return QB_RUN_DIR "/quarrybound-server";
}

std::string support_testpeer_program() {
    return QB_RUN_DIR "/quarrybound-testpeer";
}

// Binding to port 0 makes the system choose a free port, which is read back; the socket is closed
// so that the server can bind it.
uint16_t support_free_port() {
    ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    ENetAddress a{};
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = 0;
    enet_socket_bind(s, &a);
    enet_socket_get_address(s, &a);
    enet_socket_destroy(s);
    return a.port;
}

bool support_server_answers(const char* address, uint16_t port, int wait_ms) {
    ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    if (s == ENET_SOCKET_NULL) {
        return false;
    }
    ENetAddress to{};
    enet_address_set_host_ip(&to, address);
    to.port = port;
    char hello[] = "HELLO";
    ENetBuffer out{hello, 5};
    bool answered = false;
    if (enet_socket_send(s, &to, &out, 1) == 5) {
        uint32_t wait = ENET_SOCKET_WAIT_RECEIVE;
        // The wait also returns 0 on a timeout, so the flags it writes back must show that
        // something arrived.
        if (enet_socket_wait(s, &wait, static_cast<uint32_t>(wait_ms)) == 0 &&
            (wait & ENET_SOCKET_WAIT_RECEIVE)) {
            char data[16];
            ENetBuffer in{data, sizeof data};
            ENetAddress from{};
            int got = enet_socket_receive(s, &from, &in, 1);
            answered = got == 2 && memcmp(data, "HI", 2) == 0 && from.port == port;
        }
    }
    enet_socket_destroy(s);
    return answered;
}

ServerProcess::~ServerProcess() {
    if (console_fd >= 0) {
        close(console_fd);
    }
    if (pid > 0) {
        // The kill is followed by a wait so that no zombie process stays behind.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

bool ServerProcess::start(std::vector<std::string> args, uint16_t fixed_port) {
    dir = folder.path;
    log_path = dir + "/server.log";
    port = fixed_port != 0 ? fixed_port : support_free_port();
    int console_pipe[2] = {-1, -1};
    if (with_console && pipe(console_pipe) != 0) {
        return false;
    }
    // The program path goes first because execv takes it from argv[0]; the caller's arguments
    // follow the port.
    args.insert(args.begin(), {program, "--port", std::to_string(port)});
    bool has_lan = false, has_max = false;
    for (const std::string& a : args) {
        has_lan = has_lan || a == "--lan-ports";
        has_max = has_max || a == "--max-seconds";
    }
    if (!has_lan) {
        args.insert(args.end(), {"--lan-ports", "none"});
    }
    if (!has_max) {
        args.insert(args.end(), {"--max-seconds", "30"});
    }
    pid = fork();
    if (pid == 0) {
        // Truncates the file, so a second start() begins with an empty log.
        int fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        int input = with_console ? console_pipe[0] : open("/dev/null", O_RDONLY);
        dup2(input, 0);
        if (with_console) {
            // If the child kept this write end, its own input would never reach an end after the
            // test closes the console.
            close(console_pipe[1]);
        }
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and buffered output copied
        // from the test process, and start() then sees the child as ended.
        _exit(127);
    }
    if (with_console) {
        close(console_pipe[0]);
        console_fd = console_pipe[1];
    }
    // Ready when its loop answers a discovery probe on the game port (which
    // adds no player and writes no message-log line).
    std::string address = "127.0.0.1";
    for (size_t i = 0; i + 1 < args.size(); i++) {
        if (args[i] == "--bind" && args[i + 1] != "0.0.0.0") {
            address = args[i + 1];
        }
    }
    auto until = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < until) {
        // Checked before each probe, so a server that fails at startup ends the wait early instead
        // of using up the 10 seconds.
        if (!running()) {
            return false;
        }
        if (support_server_answers(address.c_str(), port, 20)) {
            return true;
        }
    }
    return false;
}

bool ServerProcess::console(const std::string& line) {
    std::string text = line + "\n";
    return console_fd >= 0 &&
           write(console_fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

std::string ServerProcess::log() const {
    return support_read_text(log_path);
}

bool ServerProcess::running() {
    // WNOHANG gives 0 while the child runs and its pid once it has ended. The wait status is kept
    // in `status`, and pid becomes -1 so that a number the system may reuse is not signalled
    // later.
    if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
    }
    return pid > 0;
}

bool ServerProcess::wait_log(const std::string& text, double seconds) {
    auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
        if (log().find(text) != std::string::npos) {
            return true;
        }
        if (!running()) {
            // The server may have written the text between the read above and its end, so the log
            // is read once more.
            return log().find(text) != std::string::npos;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool ServerProcess::wait_exit(double seconds) {
    auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
        if (!running()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}
