// Watching a demo: the recorded messages are fed to the network dispatcher at
// their times (no server; nothing is sent), on the game screen, with keys of
// its own while the replay runs:
//   P pause and go on, Up / Down double and halve the speed (1/4 x to 8 x),
//   Right 10 s forward, Page Down 60 s forward.
// The HUD shows that it is a replay, its speed and where it stands.
// Outside a replay the record key (F7 by default) starts a demo of the game
// being played, into demos/, and stops it.
#pragma once

#include "core/modules.h"

// Opens the demo and starts the replay; false (with the reason logged) when
// the file cannot be played.
bool replay_start(const char* path);
bool replay_running();
void replay_stop();

// The record: the messages, the HUD line and the keys (see core/modules.h).
extern const Module replay_module;
