// Connects the modules that make sounds to the sound module. Debris (below the
// sound layer) and the received messages, effects and player physics (above
// it, but kept free of sound calls) name their sounds by file and call
// through hooks, as do the HUD's volume keys; this module fills the hooks at
// start-up and tells the sound module where bound players are.
#pragma once

// Installs every sound hook and the player lookup of bound sources. Safe with
// sound off (the plays then do nothing).
void soundlink_install();

// Installs the hooks at start-up (core/modules.h).
struct Module;
extern const Module soundlink_module;
