// The one window with its OpenGL context: creation, the event callbacks that
// turn the window system's input into input events, the program clock, pointer capture, clipboard, titles and
// display modes.
#pragma once

#include "shared/version.h"

struct GLFWwindow;

// Passed around instead of the raw handle.
struct WindowHolder {
    GLFWwindow* handle;
};

extern WindowHolder window_holder;
extern bool gamepad_present;
extern int gamepad_id;

// Initialises GLFW and opens the window from the settings; fatal on failure.
void window_create();
// Installs the input callbacks (after the window is shown and current).
void window_install_callbacks();
void window_shutdown();
bool window_should_close();
// Sets the close flag, as the window's close button does: the loop ends and
// the program exits with status 0.
void window_request_close();

// Seconds since the window system started, as a float.
float time_now();

void pointer_capture(bool on);
bool pointer_captured();
// The clipboard's text, or nullptr when it holds none.
const char* clipboard_text();
void window_set_title(const char* title);

void display_toggle_fullscreen();
void display_apply_settings();

// Sets the swap interval from the vsync setting (values above 1 are a frame cap).
void window_apply_swap_interval();

// The event handlers, callable directly so that tests can feed events. Each
// turns the window system's event into one InputEvent (core/input.h) and sends
// it along the input route (core/modules.h); a key bound to several actions
// sends one event per action, in binding-list order.
void window_on_key(int key, int scancode, int action, int mods);
void window_on_char(unsigned int codepoint);
void window_on_mouse_button(int button, int action, int mods);
void window_on_cursor(double x, double y);
void window_on_scroll(double x, double y);
// A cursor move that is not the window system's (the gamepad's virtual cursor).
void window_cursor_event(double x, double y);
void window_on_framebuffer(int width, int height);

// Called when the framebuffer size changes, for caches that depend on it
// (the font renderer drops its text textures).
extern void (*window_resize_hook)(int width, int height);
