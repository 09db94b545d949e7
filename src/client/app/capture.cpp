/*
 * Turns a key press into a PNG of the finished frame, or into a map file. Screenshot presses are
 * counted on the main thread; the next 2D pass reads the frame once per press and starts one
 * detached thread for each, which flips, encodes and writes the picture. Finished results return
 * through a vector and a running-writer count sharing one mutex, and the main thread drains them
 * on each 2D pass to report them. Map export has no thread: it writes and reports before
 * returning.
 */
#include "app/capture.h"

#include "core/modules.h"
#include "game/gamestate.h"
#include "map/map.h"
#include "shared/file.h"
#include "shared/log.h"

#include <GL/glew.h>
#include <lodepng.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int CAPTURE_NAME_MAX = 127;

struct CaptureResult {
    char path[CAPTURE_NAME_MAX + 1];
    bool ok;
};

// Presses since the last 2D pass: each one gets its own file, even when two
// fall into the same frame.
int screenshots_pending = 0;
// Bounds memory and threads: at 1920 x 1080 each capture holds 16,588,800 bytes of pixels, so
// eight make about 133 MB. Presses beyond the limit are dropped.
constexpr int SCREENSHOTS_PENDING_MAX = 8;
std::mutex results_lock;
std::vector<CaptureResult> results; // finished screenshots waiting for the main thread
int writers_running = 0;            // guarded by results_lock

// The file name without its folder.
const char* base_name(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The confirmation, or the failure, as the newest chat line and in the log.
void confirm(const char* kind, bool ok, const char* path) {
    char line[256];
    if (ok && strcmp(kind, "screenshot") == 0) {
        snprintf(line, sizeof line, "Saved screenshot as screenshots/%s", base_name(path));
    } else if (ok) {
        snprintf(line, sizeof line, "Saved %s as %s", kind, path);
    } else {
        snprintf(line, sizeof line, "Could not save %s as %s", kind, path);
        log_error("%s", line);
    }
    // chat_add logs chat lines at INFO.
    chat_add(0, COLOR_RED, line);
}

// Runs on the writer thread and owns pixels, a block of two images: the first half is the frame as
// read, the second receives the flipped copy. At 800 x 600 the copy starts at byte 1,920,000.
void encode_and_write(uint8_t* pixels, int width, int height, CaptureResult result) {
    size_t image = static_cast<size_t>(width) * height * 4;
    uint8_t* flipped = pixels + image;
    screenshot_flip(pixels, flipped, width, height);
    unsigned char* png = nullptr;
    size_t png_size = 0;
    unsigned error = lodepng_encode32(&png, &png_size, flipped, static_cast<unsigned>(width),
                                      static_cast<unsigned>(height));
    bool ok = false;
    if (!error) {
        FILE* f = fopen(result.path, "wb");
        if (f) {
            ok = fwrite(png, 1, png_size, f) == png_size;
            // fclose comes first in the condition so the file is closed even after a short write;
            // buffered data can still fail to reach the disk here.
            ok = fclose(f) == 0 && ok;
        }
    } else {
        log_error("screenshot: PNG encoding failed (%u): %s", error, lodepng_error_text(error));
    }
    if (!ok) {
        remove(result.path); // no half-written or empty picture stays behind
    }
    free(png);
    free(pixels);
    result.ok = ok;
    // Result and count change under one lock, so whoever sees writers_running at 0 also finds
    // every result in the vector.
    std::lock_guard lock(results_lock);
    results.push_back(result);
    writers_running--;
}

void capture_draw_2d(float, float) {
    if (screenshots_pending > 0) {
        GLint viewport[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, viewport);
        // The count falls to zero here, so presses that share a frame yield several files of the
        // same picture.
        for (; screenshots_pending > 0; screenshots_pending--) {
            screenshot_capture_now(viewport[2], viewport[3]);
        }
    }
    capture_poll();
}

void capture_shutdown() {
    capture_wait(5.0);
}

} // namespace

const Module capture_module = {.name = "captures", .draw_2d = capture_draw_2d, .shutdown = capture_shutdown};

void screenshot_flip(const uint8_t* bottom_first, uint8_t* top_first, int width, int height) {
    size_t row = static_cast<size_t>(width) * 4;
    for (int y = 0; y < height; y++) {
        const uint8_t* src = bottom_first + static_cast<size_t>(height - 1 - y) * row;
        uint8_t* dst = top_first + static_cast<size_t>(y) * row;
        memcpy(dst, src, row);
        // Alpha sits at bytes 3, 7, 11 and so on of each row; whatever blending left there would
        // otherwise make the PNG partly transparent.
        for (size_t i = 3; i < row; i += 4) {
            dst[i] = 255;
        }
    }
}

void screenshot_take() {
    // Read at the end of the next 2D pass: the frame that is then on its way
    // to the screen, not whatever the buffer holds after the swap.
    if (screenshots_pending < SCREENSHOTS_PENDING_MAX) {
        screenshots_pending++;
    }
}

void screenshot_capture_now(int width, int height) {
    char base[64];
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(base, sizeof base, "screenshots/%Y-%m-%d_%H-%M-%S", &local);
    CaptureResult result = {};
    // The size is tested first, so an empty viewport claims no name. The path then stays empty
    // from the zeroed result, and the plain name is filled in for the message.
    if (width <= 0 || height <= 0 || !file_claim_name(base, ".png", result.path, sizeof result.path)) {
        if (!result.path[0]) {
            snprintf(result.path, sizeof result.path, "%s.png", base);
        }
        confirm("screenshot", false, result.path);
        return;
    }
    // Two images: as read (bottom row first) and the flipped copy.
    auto* pixels = static_cast<uint8_t*>(malloc(static_cast<size_t>(width) * height * 8));
    if (!pixels) {
        FATAL_ALLOC("keys");
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    {
        // Counted before the thread exists; otherwise capture_wait could see 0 while a picture is
        // still about to be written.
        std::lock_guard lock(results_lock);
        writers_running++;
    }
    std::thread(encode_and_write, pixels, width, height, result).detach();
}

void capture_poll() {
    std::vector<CaptureResult> done;
    {
        std::lock_guard lock(results_lock);
        // The swap keeps the lock short: chat and log work happens afterwards, without holding up
        // a writer.
        done.swap(results);
    }
    for (const CaptureResult& r : done) {
        confirm("screenshot", r.ok, r.path);
    }
}

void capture_wait(double seconds) {
    // The steady clock keeps the limit right when the system time is changed. With 0 seconds the
    // loop is skipped and only finished results are reported.
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        {
            std::lock_guard lock(results_lock);
            if (writers_running == 0) {
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    capture_poll();
}

void map_export() {
    char base[32], path[CAPTURE_NAME_MAX + 1] = "";
    snprintf(base, sizeof base, "vxl/%ld", static_cast<long>(time(nullptr)));
    size_t written = 0;
    if (file_claim_name(base, ".vxl", path, sizeof path)) {
        struct Export {
            const char* path;
            size_t written;
        } job{path, 0};
        // One consistent map: no edit lands halfway through the file.
        map_read(
            [](const VxlMap* map, void* user) {
                // The lambda captures nothing, so the path goes in and the byte count comes out
                // through user.
                auto* e = static_cast<Export*>(user);
                e->written = vxl_write_file(map, e->path);
                return e->written > 0;
            },
            &job);
        written = job.written;
    }
    if (!written) {
        if (!path[0]) {
            snprintf(path, sizeof path, "%s.vxl", base);
        } else {
            remove(path);
        }
    }
    confirm("map", written > 0, path);
}
