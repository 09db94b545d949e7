// The three toolkit screens' start-up (see menuscreens.h).
#include "ui/menuscreens.h"

#include "ui/browser.h"
#include "ui/controls.h"
#include "ui/favourites.h"
#include "ui/settings.h"

void menu_screens_init() {
    browser_init();
    settings_screen_init();
    controls_screen_init();
    favourites_load();
}
