// The three toolkit screens' start-up (see menuscreens.h).
#include "ui/menuscreens.h"

#include "core/modules.h"
#include "ui/browser.h"
#include "ui/controls.h"
#include "ui/favourites.h"
#include "ui/screen.h"
#include "ui/settings.h"

void menu_screens_init() {
    browser_init();
    settings_screen_init();
    controls_screen_init();
    favourites_load();
}

// The toolkit screens' contexts first: the screens' start-up fills them.
static void menu_screens_start() {
    screen_init_contexts();
    menu_screens_init();
}

const Module menu_screens_module = {.name = "menu screens", .init = menu_screens_start};
