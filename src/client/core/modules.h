// The module table: every part of the client that takes part in the frame
// has one record of lifecycle hooks, the way a screen is a record of
// callbacks, and the table lists the records once per traversal, in the
// order that traversal runs them. The tick (core/tick.h), the frame
// (app/frame.h) and the input route only walk the table; they know no module
// by name.
//
// How to add a module:
//   1. In your module, define one record and declare it in your header:
//        const Module weapons_module = {.name = "weapons",
//                                       .map_start = weapons_map_start,
//                                       .fixed_step = weapons_fixed_step,
//                                       .sub_step = weapons_sub_step,
//                                       .input = weapons_input};
//      Every hook may stay null; fill only what the module does.
//   2. In app/modules.cpp, add the record to the list of every traversal
//      whose hook it fills, at the place it must run. The lists are written
//      out there in words; modules_check() names a hook left out of its list.
//
// Main thread only: the table is chosen at start-up, the traversals run from
// the main loop; none of it takes a lock.
#pragma once

#include <span>

struct InputEvent;

struct Module {
    const char* name; // for the log
    // Once at start-up, once the window and its GL context exist: whole-run
    // state is set up here.
    void (*init)();
    // A connection attempt (or a replay) begins: the module's connection
    // state goes back to its start.
    void (*connection_start)();
    // A new map arrives (PacketMapStart): the module's round state goes back
    // to its start.
    void (*map_start)();
    // One fixed physics step of 1/60 s.
    void (*fixed_step)();
    // One variable sub-step of `step` seconds (at most 1/60).
    void (*sub_step)(float step);
    // In the world's 3D projection, inside the fog, after the terrain.
    void (*draw_3d)();
    // In the 2D pass (window pixels, y up); scale_x = xres / 800, scale_y = yres / 600.
    void (*draw_2d)(float scale_x, float scale_y);
    // Once per frame after the 2D pass: work that draws nothing (sound).
    void (*service)();
    // An input event; true takes it, and no later hook sees it.
    bool (*input)(const InputEvent& event);
    // Once, when the program ends (before the window closes).
    void (*shutdown)();
};

using ModuleList = std::span<const Module* const>;

// One list per traversal. A record may stand in several lists (a module that
// steps and takes input stands in both), and once in each.
struct ModuleTable {
    ModuleList setup;     // init
    ModuleList lifetimes; // connection_start, and map_start in the same order
    ModuleList input;     // the input route: input
    ModuleList steps;     // fixed_step, then sub_step
    ModuleList draws_3d;  // draw_3d
    ModuleList draws_2d;  // draw_2d
    ModuleList services;  // service
    ModuleList shutdown;  // shutdown
};

// The table the traversals walk from now on. Its lists are kept by view, so
// they must outlive their use (static arrays). A table that fails
// modules_check() is used all the same, after the log has said why.
void modules_use(const ModuleTable& table);
// The empty table (tests start from it).
void modules_clear();
const ModuleTable& modules_table();

// Logs every fault of a table and returns how many: a record in a list whose
// hook it lacks, a record twice in one list, a hook of a listed record that
// its traversal's list leaves out.
int modules_check(const ModuleTable& table);

// The traversals.
void modules_init();
void modules_connection_start();
void modules_map_start();
void modules_fixed_step();
void modules_sub_step(float step);
void modules_draw_3d();
void modules_draw_2d(float scale_x, float scale_y);
void modules_services();
// True when a hook took the event.
bool modules_input(const InputEvent& event);
void modules_shutdown();
