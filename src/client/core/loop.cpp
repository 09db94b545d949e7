/*
 * Turns uneven frame times into regular updates. Each call adds dt to two accumulators, then
 * drains one in fixed steps and the other in sub-steps; the remainders stay in the caller's
 * FrameTiming for the next frame.
 */
#include "core/loop.h"

#include <algorithm>
#include <chrono>

FrameTiming frame_timing = {0.0, 0.0f, 0.0f, 0};

static float monotonic_seconds() {
    using clock = std::chrono::steady_clock;
    // Set on the first call, so the clock counts from there.
    static const clock::time_point start = clock::now();
    return std::chrono::duration<float>(clock::now() - start).count();
}

float (*game_clock)() = monotonic_seconds;

FrameSteps frame_run_steps(FrameTiming& timing, float dt, void (*physics_step)(),
                           void (*sub_step)(float step)) {
    FrameSteps ran = {0, 0, 0.0f};
    timing.fixed_accumulator += dt;
    timing.variable_accumulator += dt;
    while (timing.fixed_accumulator >= PHYSICS_STEP) {
        timing.fixed_accumulator -= PHYSICS_STEP;
        if (physics_step) {
            physics_step();
        }
        ran.fixed_steps++;
    }
    float step = std::min(dt, 1.0f / 60.0f);
    ran.sub_step_length = step;
    // A zero step would never drain the accumulator and the loop would not end.
    if (step > 0 && timing.variable_accumulator >= step) {
        while (timing.variable_accumulator >= step) {
            timing.variable_accumulator -= step;
            if (sub_step) {
                sub_step(step);
            }
            ran.sub_steps++;
        }
    }
    return ran;
}
