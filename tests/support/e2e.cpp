/*
 * Drives real programs from a test: it builds a scratch folder, forks a program into it with the
 * output sent to a file, then follows the file, the process and its X window by polling. An
 * E2eProcess carries the pid and the output path from e2e_spawn to the later calls, and e2e_wait
 * sets the pid to -1 once the process is collected. The window helpers run xdotool through e2e_run
 * and hand the window id around as decimal text, which e2e_screenshot turns back into a number for
 * Xlib.
 */
#include "e2e.h"

#include "support_files.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <lodepng.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Read from the steady clock, so a change of the system time cannot stretch or cut a time limit.
// Only the difference between two results has a meaning.
double now_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

// The process id in the folder name keeps test programs running at the same time apart. A second
// call with the same name in one process wipes the first folder.
std::string e2e_workdir(const std::string& name, bool with_config) {
    fs::path dir = fs::path(QB_BINARY_DIR) / "e2e" / (name + "-" + std::to_string(getpid()));
    std::error_code ec;
    // Removes the links of an old folder, not the resources they point to. Errors here, in the
    // linking and in the config copy go into ec and are ignored, while create_directories throws.
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    for (const char* sub : {"fonts", "kv6", "png", "wav", "maps"}) {
        fs::path from = fs::path(QB_RUN_DIR) / sub;
        if (fs::exists(from)) {
            fs::create_directory_symlink(from, dir / sub, ec);
        }
    }
    if (with_config) {
        fs::copy_file(fs::path(QB_RUN_DIR) / "config.ini", dir / "config.ini",
                      fs::copy_options::overwrite_existing, ec);
    }
    return dir.string();
}

// The child changes into the folder before it opens anything, so relative input and program paths
// count from there. If fork fails, the pid stays -1 and e2e_wait and e2e_running treat the process
// as not running.
E2eProcess e2e_spawn(const std::vector<std::string>& argv, const std::string& folder,
                     const std::string& input) {
    E2eProcess p;
    // Numbers the output files across the whole test program, so starting the same program twice
    // in one folder gives, say, server-0.out and server-1.out.
    static int counter = 0;
    p.output =
        folder + "/" + fs::path(argv[0]).filename().string() + "-" + std::to_string(counter++) + ".out";
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) {
            // _exit leaves without running the exit handlers or flushing the stdio buffers that
            // the child inherited from the test program.
            _exit(127);
        }
        int in = open(input.c_str(), O_RDONLY);
        if (in < 0) {
            _exit(127);
        }
        int out = open(p.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        // execv wants a null-terminated array of non-const pointers. They point into argv's
        // strings, which stay alive until the program image is replaced.
        std::vector<char*> args;
        for (const auto& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    p.pid = pid;
    return p;
}

// Polls every 20 ms, since waitpid has no time limit of its own. A process that is not running
// gives -1 at once, the same value as a time-out.
int e2e_wait(E2eProcess& process, double timeout_seconds) {
    if (process.pid <= 0) {
        return -1;
    }
    double end = now_seconds() + timeout_seconds;
    while (now_seconds() < end) {
        int status = 0;
        pid_t r = waitpid(process.pid, &status, WNOHANG);
        if (r == process.pid) {
            process.pid = -1;
            // A death by signal is reported the way shells do it: SIGTERM, number 15, gives 128 +
            // 15 = 143.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(process.pid, SIGKILL);
    waitpid(process.pid, nullptr, 0);
    process.pid = -1;
    return -1;
}

// With WNOHANG, waitpid returns 0 while the child is alive. Once the child has ended, this call
// collects it, so its exit status can no longer be had from e2e_wait.
bool e2e_running(const E2eProcess& process) {
    if (process.pid <= 0) {
        return false;
    }
    return waitpid(process.pid, nullptr, WNOHANG) == 0;
}

void e2e_stop(E2eProcess& process) {
    // The guard matters: kill with a pid of -1 would signal every process the user may signal.
    if (process.pid <= 0) {
        return;
    }
    kill(process.pid, SIGTERM);
    if (e2e_wait(process, 5.0) == -1 && process.pid > 0) {
        kill(process.pid, SIGKILL);
        waitpid(process.pid, nullptr, 0);
        process.pid = -1;
    }
}

std::string e2e_read(const std::string& path) {
    return support_read_text(path);
}

// Rereads the whole file on each pass. The test comes before the clock check, so even a time limit
// of zero looks once.
bool e2e_wait_for_text(const std::string& path, const std::string& text, double timeout_seconds) {
    double end = now_seconds() + timeout_seconds;
    do {
        if (e2e_read(path).find(text) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    } while (now_seconds() < end);
    return false;
}

// The command goes through the shell, so pipes and redirections work and the caller does the
// quoting. The exit status is dropped: a failed command shows up only as empty or partial output.
std::string e2e_run(const std::string& command) {
    std::string out;
    FILE* f = popen(command.c_str(), "r");
    if (!f) {
        return out;
    }
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) {
        out.append(buffer, n);
    }
    pclose(f);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    return out;
}

// The name is a regular expression anchored at both ends, so "Quarrybound.*" matches titles that
// begin with that word. It sits inside single quotes and must not contain one. Returns an empty
// string on time-out.
std::string e2e_find_window(const std::string& name, double timeout_seconds, const E2eProcess* owner) {
    // Other programs may have windows of the same name open: the window system
    // library records its process id on every window, so ask for ours.
    std::string pid = owner ? " --pid " + std::to_string(owner->pid) : "";
    double end = now_seconds() + timeout_seconds;
    do {
        // --all: xdotool matches any one of the conditions by default.
        std::string id = e2e_run("xdotool search --all --onlyvisible" + pid + " --name '^" + name +
                                 "$' 2>/dev/null | head -n 1");
        if (!id.empty()) {
            return id;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (now_seconds() < end);
    return "";
}

// No window id is given to the key command, so the key goes to whatever has the focus; --sync
// makes xdotool wait until the focus has really moved.
void e2e_key(const std::string& window, const std::string& keysym) {
    e2e_run("xdotool windowfocus --sync " + window + " 2>/dev/null; xdotool key --clearmodifiers " + keysym);
}

std::string e2e_window_size(const std::string& window) {
    std::string geometry = e2e_run("xdotool getwindowgeometry " + window + " 2>/dev/null");
    // The text after the 10 characters of "Geometry: " runs to the end of the output, whose
    // newline e2e_run has removed: "Geometry: 800x600" gives "800x600".
    size_t at = geometry.find("Geometry: ");
    return at == std::string::npos ? "" : geometry.substr(at + 10);
}

namespace {

// A window that closed meanwhile is an error for the caller, not the end of
// the test program (Xlib's default handler exits).
int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

} // namespace

bool e2e_screenshot(const std::string& window, const std::string& png_path) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return false;
    }
    // The handler applies to the whole process and stays installed. With it, a vanished window
    // makes the Xlib calls below return zero or null.
    XSetErrorHandler(ignore_x_error);
    Window w = static_cast<Window>(strtoul(window.c_str(), nullptr, 10));
    XWindowAttributes attributes;
    bool ok = false;
    if (XGetWindowAttributes(display, w, &attributes)) {
        XImage* image = XGetImage(display, w, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        if (image) {
            std::vector<unsigned char> rgba(static_cast<size_t>(attributes.width) * attributes.height * 4);
            for (int y = 0; y < attributes.height; y++) {
                for (int x = 0; x < attributes.width; x++) {
                    unsigned long pixel = XGetPixel(image, x, y);
                    // Rows are stored top to bottom with four bytes a pixel: at width 800, x = 5
                    // and y = 2 start at byte (2 * 800 + 5) * 4 = 6420.
                    unsigned char* p = &rgba[(static_cast<size_t>(y) * attributes.width + x) * 4];
                    // The shifts fit pixels with red in bits 16 to 23, green in 8 to 15 and blue
                    // in 0 to 7, so 0x336699 becomes 0x33, 0x66, 0x99. Alpha is set to opaque.
                    p[0] = static_cast<unsigned char>((pixel & image->red_mask) >> 16);
                    p[1] = static_cast<unsigned char>((pixel & image->green_mask) >> 8);
                    p[2] = static_cast<unsigned char>(pixel & image->blue_mask);
                    p[3] = 255;
                }
            }
            ok = lodepng_encode32_file(png_path.c_str(), rgba.data(), static_cast<unsigned>(attributes.width),
                                       static_cast<unsigned>(attributes.height)) == 0;
            XDestroyImage(image);
        }
    }
    XCloseDisplay(display);
    return ok;
}

// Uses the local date at the moment of the call, so a test running across midnight gets a
// different name afterwards.
std::string e2e_daily_log_name() {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char name[64];
    strftime(name, sizeof name, "logs/%m-%d-%Y.log", &local);
    return name;
}

// Binding to port 0 lets the kernel pick the number, and getsockname reads it back. The socket is
// closed before returning so that a server can bind the port. Returns 0 if the bind fails.
int e2e_free_udp_port() {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        socklen_t len = sizeof addr;
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
    }
    close(s);
    return port;
}
