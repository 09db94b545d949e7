// The frame: the passes that draw one picture, the main loop around them and
// the frame-rate cap. The passes run in this order:
//   1. the world: chunk uploads, clear, the 3D projection, then (unless a map
//      is downloading) the terrain and the debris inside the fog, followed by
//      the modules' 3D draws in table order (models and players, effects,
//      the first-person item) still inside the fog;
//   2. the current screen's own 3D draw;
//   3. the 2D pass: the current screen (through its UI context when it has
//      one), then the modules' 2D draws in table order (the HUD, overlays).
// Main thread only.
#pragma once

#include <csignal>

// Draws one frame as above.
void frame_render();
// Sleeps out the rest of the frame when vsync is a frame cap (above 1).
void frame_cap();
// Runs frames until the window closes or *quit becomes non-zero: tick (when
// the screen shows the world), render, network and discovery updates, swap,
// events, gamepad, cap.
void frame_loop(const volatile sig_atomic_t* quit);
