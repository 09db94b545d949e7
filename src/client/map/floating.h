// The floating-block worker and the map layer's start-up: the layer above
// the store (map.h) and the debris list, which both stay below it.
#pragma once

#include "map/map.h"

// Start-up, after the settings are loaded and before anything reads the map:
// the flat floor map, the floating-check and debris queues, the debris list,
// and the floating-block worker thread (detached, runs for the whole process).
void map_init();
// The same without starting the worker (tests and tools).
void map_init_tables();
// Starts the floating-block worker (map_init does this).
void map_start_floating_worker();

// One support test, as the worker runs it: when the piece holding the cell no
// longer reaches y = 0 or 1 it is removed from the map and a DebrisGroup is
// pushed onto debris_queue. Returns whether that happened.
bool map_floating_check(FloatingCheck cell);

// The worker's thread body: map_floating_check for every queued cell, forever.
void floating_block_worker();

// The module record: its init is map_init.
struct Module;
extern const Module map_module;
