// Hands the window's services to the layers below it that cannot include it:
// the keyboard layout's key names (core/keyname.h) and the clock, titles,
// pointer and display changes the menu screens use (ui/menu.h).
#pragma once

void window_install_menu_hooks();
