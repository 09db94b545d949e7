// The game's side of sound: the modules below the game that make sounds (debris,
// received messages) name them by file, and the sound module needs to know
// where bound players are. This module connects both at start-up.
#pragma once

// Installs the sound hooks of debris and of the message handlers, and the
// player lookup of bound sources. Safe to call with sound off (the plays do
// nothing then).
void gamesound_install();

// Installs the hooks at start-up (core/modules.h).
struct Module;
extern const Module gamesound_module;
