/*
 * Hands the module table's fixed and sub-step walks to the frame stepper.
 */
#include "core/tick.h"

#include "core/modules.h"

FrameSteps tick_run(FrameTiming& timing, float dt) {
    return frame_run_steps(timing, dt, modules_fixed_step, modules_sub_step);
}
