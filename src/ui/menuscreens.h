// The three toolkit screens behind the tab row: the server browser, the
// settings and the controls.
#pragma once

// Fills the three screens' records and reads the favourites (start-up, after
// config_load and before the first screen_set).
void menu_screens_init();
