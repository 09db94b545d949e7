// The client's module table: the lists of every traversal (see core/modules.h).
#pragma once

struct ModuleTable;

// The table of the whole program, for modules_use() at start-up.
const ModuleTable& client_module_table();
