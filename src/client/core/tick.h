// The tick: one frame's share of simulated time. The fixed 1/60 s steps and
// the variable sub-steps of frame_run_steps (core/loop.h) each walk the module
// table, so within one step the modules run in table order: players, weapons
// and grenades, effects, debris, the camera, the chunk flush.
#pragma once

#include "core/loop.h"

// Advances the simulation by dt seconds of frame time. Returns what ran.
FrameSteps tick_run(FrameTiming& timing, float dt);
