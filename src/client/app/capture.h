// Screenshots and map export, on every screen. F5 asks for a screenshot: the
// finished frame is read at the end of the next 2D pass, before the buffers
// swap, so the file shows what the player saw; flipping, encoding and writing
// run on a thread of their own and the result is confirmed (or reported as a
// failure) in the chat lines and the log a frame or two later. F9 writes the
// map in memory to vxl/ at once, under the map's read lock.
//
// Names: "screenshots/%Y-%m-%d_%H-%M-%S.png" and "vxl/%ld.vxl"; a second
// capture within the same second gets "_2", "_3" ... before the extension
// instead of replacing the first. Main thread, except the encoder.
#pragma once

#include <cstddef>
#include <cstdint>

struct Module;
extern const Module capture_module;

// The key handler's entries (keys_screenshot_hook, keys_save_map_hook).
void screenshot_take();
void map_export();

// Reads the current frame now (the capture module calls it at the end of the
// 2D pass when a screenshot is pending) and hands it to the encoder.
void screenshot_capture_now(int width, int height);
// Confirms finished screenshots in the chat lines and the log.
void capture_poll();
// Waits (at most `seconds`) for screenshots still being written.
void capture_wait(double seconds);

// Bottom-row-first RGBA (as GL reads it) to a top-row-first copy with every
// alpha byte set to 255.
void screenshot_flip(const uint8_t* bottom_first, uint8_t* top_first, int width, int height);
