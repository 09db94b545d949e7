// The three toolkit screens behind the tab row: the server browser, the
// settings and the controls.
#pragma once

// Fills the three screens' records and reads the favourites (start-up, after
// config_load and before the first screen_set).
void menu_screens_init();

// The module record: its init gives the toolkit screens their contexts
// (screen_init_contexts) and runs menu_screens_init.
struct Module;
extern const Module menu_screens_module;
