// The module table: an array of record pointers kept sorted by order.
#include "core/modules.h"

#include "shared/log.h"

namespace {

const Module* table[MODULES_MAX];
int table_count = 0;

} // namespace

void modules_register(const Module* module) {
    if (!module) {
        return;
    }
    for (int i = 0; i < table_count; i++) {
        if (table[i] == module) {
            log_warn("Module %s registered twice, ignored", module->name);
            return;
        }
    }
    if (table_count >= MODULES_MAX) {
        log_error("Module table full (%i), %s not registered", MODULES_MAX, module->name);
        return;
    }
    // Insert after every record of lower or equal order.
    int at = table_count;
    while (at > 0 && table[at - 1]->order > module->order) {
        table[at] = table[at - 1];
        at--;
    }
    table[at] = module;
    table_count++;
}

void modules_clear() {
    table_count = 0;
}

int modules_count() {
    return table_count;
}

const Module* modules_at(int index) {
    return index >= 0 && index < table_count ? table[index] : nullptr;
}

void modules_init() {
    for (int i = 0; i < table_count; i++) {
        if (table[i]->init) {
            table[i]->init();
        }
    }
}

void modules_connection_start() {
    for (int i = 0; i < table_count; i++) {
        if (table[i]->connection_start) {
            table[i]->connection_start();
        }
    }
}

void modules_map_start() {
    for (int i = 0; i < table_count; i++) {
        if (table[i]->map_start) {
            table[i]->map_start();
        }
    }
}

void modules_fixed_step() {
    for (int i = 0; i < table_count; i++) {
        if (table[i]->fixed_step) {
            table[i]->fixed_step();
        }
    }
}

void modules_sub_step(float step) {
    for (int i = 0; i < table_count; i++) {
        if (table[i]->sub_step) {
            table[i]->sub_step(step);
        }
    }
}

void modules_draw_3d() {
    for (int i = 0; i < table_count; i++) {
        if (table[i]->draw_3d) {
            table[i]->draw_3d();
        }
    }
}

void modules_draw_2d(float scale_x, float scale_y) {
    for (int i = 0; i < table_count; i++) {
        if (table[i]->draw_2d) {
            table[i]->draw_2d(scale_x, scale_y);
        }
    }
}

bool modules_input(const InputEvent& event) {
    // A hook may switch screens or change bindings; the table itself only
    // changes at start-up, so walking it by index stays valid.
    for (int i = 0; i < table_count; i++) {
        if (table[i]->input && table[i]->input(event)) {
            return true;
        }
    }
    return false;
}

void modules_shutdown() {
    for (int i = table_count - 1; i >= 0; i--) {
        if (table[i]->shutdown) {
            table[i]->shutdown();
        }
    }
}
