// The game's version, shown in the window title and compared with the newest
// release by the update check.
#pragma once

constexpr char GAME_VERSION[] = "v0.1.5";
constexpr char WINDOW_TITLE[] = "Quarrybound v0.1.5";
