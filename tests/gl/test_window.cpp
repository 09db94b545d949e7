// The window layer against a real window on the virtual X server: key names,
// the clipboard pasted into a UI text field by Control+V, the full-screen
// toggle and the framebuffer event that follows it.
#include "app/menuhooks.h"
#include "app/modules.h"
#include "app/window.h"
#include "core/config.h"
#include "core/keyname.h"
#include "core/keys.h"
#include "core/modules.h"
#include "microui/microui.h"
#include "ui/screen.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

class Window : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        settings_defaults(settings);
        config_load_text("");
        window_create();
        window_install_callbacks();
        modules_use(client_module_table());
    }
    static void TearDownTestSuite() {
        modules_clear();
        window_shutdown();
    }

    // Polls events until the condition holds or about two seconds passed.
    template <typename F>
    static bool pump_until(F&& condition) {
        for (int i = 0; i < 200; i++) {
            glfwPollEvents();
            if (condition()) {
                return true;
            }
            glfwWaitEventsTimeout(0.01);
        }
        return false;
    }
};

} // namespace

TEST_F(Window, KeyNamesComeFromTheKeyboardLayoutOrTheTable) {
    window_install_menu_hooks();
    ASSERT_NE(key_layout_name_hook, nullptr);
    // Printable keys: the layout's name (shown as the key cap's capital).
    EXPECT_STREQ(key_layout_name_hook(GLFW_KEY_A), "a");
    EXPECT_STREQ(key_display_name(GLFW_KEY_A), "A");
    EXPECT_STREQ(key_display_name(GLFW_KEY_1), "1");
    // The layout names none of these; the table does.
    EXPECT_EQ(key_layout_name_hook(GLFW_KEY_F1), nullptr);
    EXPECT_STREQ(key_display_name(GLFW_KEY_F1), "F1");
    EXPECT_STREQ(key_display_name(GLFW_KEY_SPACE), "Space");
    EXPECT_STREQ(key_display_name(GLFW_KEY_LEFT_SHIFT), "Left Shift");
    EXPECT_STREQ(key_display_name(GLFW_KEY_KP_ADD), "Keypad +");
}

TEST_F(Window, ControlVPastesTheClipboardIntoTheTextField) {
    static UiContext ui;
    static Screen screen{};
    screen.ui = &ui;
    screen_set(&screen);
    glfwSetClipboardString(window_holder.handle, "127.0.0.1");
    ASSERT_NE(clipboard_text(), nullptr);
    window_on_key(GLFW_KEY_V, 0, GLFW_PRESS, 0); // without Control: sneak, no paste
    EXPECT_STREQ(ui.input_text, "");
    window_on_key(GLFW_KEY_V, 0, GLFW_RELEASE, 0);
    window_on_key(GLFW_KEY_V, 0, GLFW_PRESS, GLFW_MOD_CONTROL);
    EXPECT_STREQ(ui.input_text, "127.0.0.1");
    screen.ui = nullptr;
}

TEST_F(Window, FullScreenToggleAndTheResizeEventUpdateTheSizeInMemory) {
    float before = time_now();
    ASSERT_TRUE(pump_until([] { return true; }));
    EXPECT_EQ(settings.fullscreen, 0);
    display_toggle_fullscreen();
    EXPECT_EQ(settings.fullscreen, 1);
    const GLFWvidmode* mode = glfwGetVideoMode(glfwGetPrimaryMonitor());
    ASSERT_NE(mode, nullptr);
    EXPECT_TRUE(pump_until([&] { return settings.xres == mode->width && settings.yres == mode->height; }))
        << settings.xres << "x" << settings.yres;
    settings.xres = 1024; // whatever the size was, leaving full screen gives 800 x 600
    display_toggle_fullscreen();
    EXPECT_EQ(settings.fullscreen, 0);
    EXPECT_TRUE(pump_until([] { return settings.xres == 800 && settings.yres == 600; }))
        << settings.xres << "x" << settings.yres;
    EXPECT_GT(time_now(), before);
}
