// The module table: the lists of the table in use, walked in their order.
#include "core/modules.h"

#include "shared/log.h"

#include <iterator>

namespace {

// The table every walk below reads. Until modules_use fills it, its lists are empty and the walks
// do nothing.
ModuleTable table;

// One traversal: its name for the log, its list, and whether a record fills
// its hook.
struct Traversal {
    const char* name;
    // A pointer to member, so modules_check can pick the same list out of whichever table it is
    // given, not just the one in use.
    ModuleList ModuleTable::*list;
    bool (*fills)(const Module& m);
};

// The lifetimes and steps lists serve two hooks each, and one of the two is enough to belong
// there. A list without a row here is not checked by modules_check.
const Traversal traversals[] = {
    {"setup", &ModuleTable::setup, [](const Module& m) { return m.init != nullptr; }},
    {"lifetimes", &ModuleTable::lifetimes,
     [](const Module& m) { return m.connection_start != nullptr || m.map_start != nullptr; }},
    {"input", &ModuleTable::input, [](const Module& m) { return m.input != nullptr; }},
    {"steps", &ModuleTable::steps,
     [](const Module& m) { return m.fixed_step != nullptr || m.sub_step != nullptr; }},
    {"3D draws", &ModuleTable::draws_3d, [](const Module& m) { return m.draw_3d != nullptr; }},
    {"2D draws", &ModuleTable::draws_2d, [](const Module& m) { return m.draw_2d != nullptr; }},
    {"services", &ModuleTable::services, [](const Module& m) { return m.service != nullptr; }},
    {"shutdown", &ModuleTable::shutdown, [](const Module& m) { return m.shutdown != nullptr; }},
};

// Compares addresses, so two records with the same name still count as different modules.
bool listed(ModuleList list, const Module* module) {
    for (const Module* m : list) {
        if (m == module) {
            return true;
        }
    }
    return false;
}

} // namespace

// The check reports to the log only: its fault count is dropped and the table is installed either
// way, which is why the walks below test each hook before calling it.
void modules_use(const ModuleTable& next) {
    modules_check(next);
    table = next;
}

void modules_clear() {
    table = {};
}

const ModuleTable& modules_table() {
    return table;
}

// Works in two passes. The first goes through the lists, reports entries without a fitting hook
// and repeated entries, and collects the records; the second looks for hooks whose list lacks the
// record. A module that stands in no list at all cannot be noticed. Returns the number of faults,
// 0 for none.
int modules_check(const ModuleTable& checked) {
    int faults = 0;
    // Every record of the table once, in the order first met.
    const Module* records[256];
    size_t count = 0;
    for (const Traversal& t : traversals) {
        ModuleList list = checked.*t.list;
        for (size_t i = 0; i < list.size(); i++) {
            if (!t.fills(*list[i])) {
                log_error("Module %s stands in the %s list but has no hook there", list[i]->name, t.name);
                faults++;
            }
            // list.first(i) holds the entries before this one, so only the repeat is reported: A,
            // B, A gives one fault, at index 2.
            if (listed(list.first(i), list[i])) {
                log_error("Module %s stands twice in the %s list", list[i]->name, t.name);
                faults++;
            } else if (!listed({records, count}, list[i]) && count < std::size(records)) {
                records[count++] = list[i];
            }
        }
    }
    // Example: a record listed only under input that also has a draw_2d hook adds one fault here,
    // for the 2D draws list.
    for (const Module* m : ModuleList(records, count)) {
        for (const Traversal& t : traversals) {
            if (t.fills(*m) && !listed(checked.*t.list, m)) {
                log_error("Module %s has a hook of the %s list but is not in it", m->name, t.name);
                faults++;
            }
        }
    }
    return faults;
}

void modules_init() {
    for (const Module* m : table.setup) {
        if (m->init) {
            m->init();
        }
    }
}

void modules_connection_start() {
    for (const Module* m : table.lifetimes) {
        // A record may be in this list for its map_start alone, so a null hook is normal here.
        if (m->connection_start) {
            m->connection_start();
        }
    }
}

void modules_map_start() {
    for (const Module* m : table.lifetimes) {
        if (m->map_start) {
            m->map_start();
        }
    }
}

void modules_fixed_step() {
    for (const Module* m : table.steps) {
        if (m->fixed_step) {
            m->fixed_step();
        }
    }
}

void modules_sub_step(float step) {
    for (const Module* m : table.steps) {
        if (m->sub_step) {
            m->sub_step(step);
        }
    }
}

void modules_draw_3d() {
    for (const Module* m : table.draws_3d) {
        if (m->draw_3d) {
            m->draw_3d();
        }
    }
}

void modules_draw_2d(float scale_x, float scale_y) {
    for (const Module* m : table.draws_2d) {
        if (m->draw_2d) {
            m->draw_2d(scale_x, scale_y);
        }
    }
}

void modules_services() {
    for (const Module* m : table.services) {
        if (m->service) {
            m->service();
        }
    }
}

// List order is priority: the first hook to return true ends the walk, and later stages never see
// the event. False means no stage took it.
bool modules_input(const InputEvent& event) {
    // A hook may switch screens or change bindings; the table itself only
    // changes at start-up, so walking its list stays valid.
    for (const Module* m : table.input) {
        if (m->input && m->input(event)) {
            return true;
        }
    }
    return false;
}

// Follows the shutdown list's own order, which is not derived from the setup list.
void modules_shutdown() {
    for (const Module* m : table.shutdown) {
        if (m->shutdown) {
            m->shutdown();
        }
    }
}
