/*
 * Owns the GLFW window and turns its callbacks into InputEvents. A static cb_ function drops the
 * window argument and calls the matching window_on_ handler; the input handlers fill an InputEvent
 * and hand it to modules_input, while the framebuffer handler updates the viewport and settings.
 * The functions share window_holder, whose null handle means no window, and the global settings,
 * which are read for sizes and written back on resize. window_create must come first, because the
 * callbacks, the swap interval and the viewport need its window or its current context.
 */
#include "app/window.h"

#include "core/config.h"
#include "core/input.h"
#include "core/keys.h"
#include "core/modules.h"
#include "shared/log.h"
#include "ui/screen.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>

WindowHolder window_holder = {nullptr};
bool gamepad_present = false;
int gamepad_id = 0;
void (*window_resize_hook)(int width, int height) = nullptr;

static void on_error(int code, const char* description) {
    log_fatal("Major error occured: [%i] %s", code, description);
    // Wait for one character only when a person is at a console; a test or a
    // desktop launcher has none and must not hang here.
    if (isatty(STDIN_FILENO)) {
        getchar();
    }
}

static void on_joystick(int id, int event) {
    if (event == GLFW_CONNECTED) {
        gamepad_present = true;
        gamepad_id = id;
        const char* name = glfwGetJoystickName(id);
        // GLFW may return a null name, and a null for %s would be undefined behaviour.
        log_info("Joystick detected: %s", name ? name : "");
    } else if (event == GLFW_DISCONNECTED) {
        gamepad_present = false;
        const char* name = glfwGetJoystickName(gamepad_id);
        log_info("Joystick removed: %s", name ? name : "");
    }
}

// What went wrong while the window system started, for the one line that
// tells the player why the game cannot open.
static char init_error[256];

static void on_init_error(int, const char* description) {
    // The text is copied because GLFW's description lasts only until the callback returns; it is
    // cut to 255 characters, and a later error replaces an earlier one.
    snprintf(init_error, sizeof init_error, "%s", description ? description : "");
}

void window_create() {
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    // Without a display the window system fails to start; that is the
    // player's situation to fix, said once and plainly, not a crash report.
    glfwSetErrorCallback(on_init_error);
    if (!glfwInit()) {
        log_error("Quarrybound needs a graphical display to run (%s)",
                  init_error[0] ? init_error : "the window system could not start");
        exit(1);
    }
    glfwSetErrorCallback(on_error);
    glfwSetJoystickCallback(on_joystick);
    if (settings.multisamples > 0) {
        glfwWindowHint(GLFW_SAMPLES, settings.multisamples);
    }
    glfwWindowHint(GLFW_COCOA_RETINA_FRAMEBUFFER, GLFW_FALSE);
    GLFWmonitor* monitor = settings.fullscreen ? glfwGetPrimaryMonitor() : nullptr;
    window_holder.handle = glfwCreateWindow(settings.xres, settings.yres, WINDOW_TITLE, monitor, nullptr);
    if (!window_holder.handle) {
        log_fatal("Could not open window");
        glfwTerminate();
        exit(1);
    }
    const GLFWvidmode* mode = glfwGetVideoMode(glfwGetPrimaryMonitor());
    // Centres the window: 800 by 600 on a 1920 by 1080 desktop lands at (560, 240). A full-screen
    // window has no position to set.
    if (mode && !settings.fullscreen) {
        glfwSetWindowPos(window_holder.handle, static_cast<int>((mode->width - settings.xres) * 0.5),
                         static_cast<int>((mode->height - settings.yres) * 0.5));
    }
    glfwShowWindow(window_holder.handle);
    // OpenGL and glfwSwapInterval act on the calling thread's current context, so this has to
    // precede them.
    glfwMakeContextCurrent(window_holder.handle);
    keys_fullscreen_hook = display_toggle_fullscreen;
    screen_clipboard_hook = clipboard_text;
}

static void cb_framebuffer(GLFWwindow*, int width, int height) {
    window_on_framebuffer(width, height);
}
static void cb_cursor(GLFWwindow*, double x, double y) {
    window_on_cursor(x, y);
}
static void cb_key(GLFWwindow*, int key, int scancode, int action, int mods) {
    window_on_key(key, scancode, action, mods);
}
static void cb_mouse(GLFWwindow*, int button, int action, int mods) {
    window_on_mouse_button(button, action, mods);
}
static void cb_scroll(GLFWwindow*, double x, double y) {
    window_on_scroll(x, y);
}
static void cb_char(GLFWwindow*, unsigned int codepoint) {
    window_on_char(codepoint);
}

void window_install_callbacks() {
    GLFWwindow* w = window_holder.handle;
    glfwSetFramebufferSizeCallback(w, cb_framebuffer);
    glfwSetCursorPosCallback(w, cb_cursor);
    glfwSetKeyCallback(w, cb_key);
    glfwSetMouseButtonCallback(w, cb_mouse);
    glfwSetScrollCallback(w, cb_scroll);
    glfwSetCharCallback(w, cb_char);
    // Raw motion skips the desktop's pointer acceleration and takes effect only while the cursor
    // is disabled, that is, captured.
    if (glfwRawMouseMotionSupported()) {
        glfwSetInputMode(w, GLFW_RAW_MOUSE_MOTION, GLFW_TRUE);
    }
}

void window_shutdown() {
    if (window_holder.handle) {
        // glfwTerminate destroys the window with its context, so clearing the handle stops the
        // guarded functions here from using it and makes a second call do nothing.
        glfwTerminate();
        window_holder.handle = nullptr;
    }
}

bool window_should_close() {
    return glfwWindowShouldClose(window_holder.handle);
}

void window_request_close() {
    glfwSetWindowShouldClose(window_holder.handle, GLFW_TRUE);
}

float time_now() {
    // A float's step grows with the running time: from 16384 seconds on, about four and a half
    // hours, it is 1/512 of a second.
    return static_cast<float>(glfwGetTime());
}

void pointer_capture(bool on) {
    if (window_holder.handle) {
        glfwSetInputMode(window_holder.handle, GLFW_CURSOR, on ? GLFW_CURSOR_DISABLED : GLFW_CURSOR_NORMAL);
    }
}

bool pointer_captured() {
    return window_holder.handle &&
           glfwGetInputMode(window_holder.handle, GLFW_CURSOR) == GLFW_CURSOR_DISABLED;
}

const char* clipboard_text() {
    if (!window_holder.handle) {
        return nullptr;
    }
    // GLFW owns the returned string, which stays valid only until the next clipboard call or
    // shutdown; a caller that keeps it must copy it.
    return glfwGetClipboardString(window_holder.handle);
}

void window_set_title(const char* title) {
    if (window_holder.handle) {
        glfwSetWindowTitle(window_holder.handle, title);
    }
}

void window_apply_swap_interval() {
    // A setting of 0 swaps at once and 1 waits for a refresh; 60, being a frame cap, gives
    // interval 0 so that waiting does not interfere with it.
    glfwSwapInterval(settings.vsync <= 1 ? settings.vsync : 0);
}

void display_toggle_fullscreen() {
    if (!window_holder.handle) {
        return;
    }
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if (!mode) {
        return;
    }
    if (settings.fullscreen) {
        // Leaving full screen ignores settings.xres and yres and uses a fixed 800 by 600, centred:
        // at (560, 240) for a 1920 by 1080 mode.
        glfwSetWindowMonitor(window_holder.handle, nullptr, (mode->width - 800) / 2, (mode->height - 600) / 2,
                             800, 600, GLFW_DONT_CARE);
        settings.fullscreen = 0;
    } else {
        // The monitor's present mode is reused, so the display keeps its resolution and refresh
        // rate.
        glfwSetWindowMonitor(window_holder.handle, monitor, 0, 0, mode->width, mode->height,
                             mode->refreshRate);
        settings.fullscreen = 1;
    }
}

void display_apply_settings() {
    if (!window_holder.handle) {
        return;
    }
    // The sample count applies to windows created later: the next start.
    glfwWindowHint(GLFW_SAMPLES, settings.multisamples);
    glfwSetWindowSize(window_holder.handle, settings.xres, settings.yres);
    window_apply_swap_interval();
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if (!mode) {
        return;
    }
    if (settings.fullscreen) {
        // Unlike the toggle, this asks for the player's chosen resolution and keeps only the
        // present refresh rate.
        glfwSetWindowMonitor(window_holder.handle, monitor, 0, 0, settings.xres, settings.yres,
                             mode->refreshRate);
    } else {
        glfwSetWindowMonitor(window_holder.handle, nullptr, (mode->width - settings.xres) / 2,
                             (mode->height - settings.yres) / 2, settings.xres, settings.yres,
                             GLFW_DONT_CARE);
    }
}

static void cursor_position(double* x, double* y) {
    *x = 0;
    *y = 0;
    if (window_holder.handle) {
        glfwGetCursorPos(window_holder.handle, x, y);
    }
}

void window_on_key(int key, int /*scancode*/, int action, int mods) {
    InputEvent event{};
    event.kind = INPUT_KEY;
    event.source = INPUT_FROM_KEYBOARD;
    event.key = key;
    event.ctrl = (mods & GLFW_MOD_CONTROL) ? 2 : 0;
    if (action == GLFW_PRESS) {
        event.press = INPUT_PRESS;
    } else if (action == GLFW_RELEASE) {
        event.press = INPUT_RELEASE;
    } else if (action == GLFW_REPEAT) {
        event.press = INPUT_REPEAT;
    } else {
        return;
    }
    // Collect first: a handler may change the bindings or the screen.
    int actions[64];
    int found = 0;
    // Only the first 64 bindings of a key are taken, the size of the array.
    for (int i = 0; i < key_bindings.count && found < 64; i++) {
        if (key_bindings.items[i].key == key) {
            actions[found++] = key_bindings.items[i].action;
        }
    }
    if (found == 0) {
        // Unbound keys still reach the screens (action 0), so text screens
        // and the controls screen can react to any key.
        modules_input(event);
        return;
    }
    // The same event goes out once per action; a key bound to two actions makes two trips along
    // the route, and the second starts even if a stage took the first.
    for (int i = 0; i < found; i++) {
        event.action = actions[i];
        modules_input(event);
    }
}

void window_on_char(unsigned int codepoint) {
    InputEvent event{};
    event.kind = INPUT_CHAR;
    event.source = INPUT_FROM_KEYBOARD;
    event.codepoint = codepoint;
    modules_input(event);
}

void window_on_mouse_button(int button, int action, int mods) {
    InputEvent event{};
    event.kind = INPUT_MOUSE_BUTTON;
    event.source = INPUT_FROM_MOUSE;
    event.ctrl = (mods & GLFW_MOD_CONTROL) ? 2 : 0;
    // Right becomes 2, middle 1 and left 0, which differs from GLFW's own numbering, where right
    // is 1 and middle 2.
    event.button = button == GLFW_MOUSE_BUTTON_RIGHT ? 2 : button == GLFW_MOUSE_BUTTON_MIDDLE ? 1 : 0;
    if (action == GLFW_PRESS) {
        event.press = INPUT_PRESS;
    } else if (action == GLFW_RELEASE) {
        event.press = INPUT_RELEASE;
    } else {
        return;
    }
    // GLFW's button callback carries no position, so it is asked for here.
    cursor_position(&event.x, &event.y);
    modules_input(event);
}

void window_on_cursor(double x, double y) {
    // The right stick drives the cursor while a gamepad is present.
    if (gamepad_present) {
        return;
    }
    window_cursor_event(x, y);
}

void window_cursor_event(double x, double y) {
    InputEvent event{};
    event.kind = INPUT_CURSOR;
    // window_on_cursor gets here only with no gamepad present, so its moves are marked as the
    // mouse's.
    event.source = gamepad_present ? INPUT_FROM_GAMEPAD : INPUT_FROM_MOUSE;
    event.x = x;
    event.y = y;
    modules_input(event);
}

void window_on_scroll(double x, double y) {
    InputEvent event{};
    event.kind = INPUT_SCROLL;
    event.source = INPUT_FROM_MOUSE;
    // For a scroll event x and y hold the wheel offsets, not a cursor position.
    event.x = x;
    event.y = y;
    modules_input(event);
}

void window_on_framebuffer(int width, int height) {
    if (window_resize_hook) {
        window_resize_hook(width, height);
    }
    glViewport(0, 0, width, height);
    // The settings follow the size the window really got, so a later display_apply_settings starts
    // from it.
    settings.xres = width;
    settings.yres = height;
    if (window_holder.handle) {
        window_apply_swap_interval();
    }
}
