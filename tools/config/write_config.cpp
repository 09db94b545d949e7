// Writes a config.ini holding the default settings and key bindings, exactly
// as the game itself saves them. The build puts one into the run folder.
#include "core/config.h"
#include "core/keys.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s <config.ini to write>\n", argv[0]);
        return 2;
    }
    settings_defaults(settings);
    config_load_text("");
    config_path = argv[1];
    return config_save() ? 0 : 1;
}
