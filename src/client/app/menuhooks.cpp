/*
 * Plain pointer assignments connect the hooks; the key-name hook alone goes through an adapter,
 * which finds the key's scancode and returns null for keys without a printable name.
 */
#include "app/menuhooks.h"

#include "app/window.h"
#include "core/keyname.h"
#include "ui/menu.h"

#include <GLFW/glfw3.h>

static const char* layout_key_name(int key) {
    return glfwGetKeyName(key, glfwGetKeyScancode(key));
}

void window_install_menu_hooks() {
    key_layout_name_hook = layout_key_name;
    menu_platform.time = time_now;
    menu_platform.set_title = window_set_title;
    menu_platform.pointer_captured = pointer_captured;
    menu_platform.pointer_capture = pointer_capture;
    menu_platform.apply_display = display_apply_settings;
    menu_platform.quit = window_request_close;
}
