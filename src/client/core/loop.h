// Frame timing: physics runs in exact fixed steps from one accumulator, the
// other time-dependent updates in sub-steps of at most 1/60 s from another, so
// a slow frame is caught up by several small steps instead of one big one.
#pragma once

constexpr float PHYSICS_STEP = 1.0f / 60.0f;

struct FrameTiming {
    double frame_start; // time_now() at the start of the current frame
    float fixed_accumulator;
    float variable_accumulator;
    int frames_per_second;
};

extern FrameTiming frame_timing;

struct FrameSteps {
    int fixed_steps;
    int sub_steps;
    float sub_step_length;
};

// Adds dt to both accumulators and runs physics_step once per whole fixed step
// and sub_step(step) once per sub-step of length min(dt, 1/60). Either callback
// may be null. Returns what ran.
FrameSteps frame_run_steps(FrameTiming& timing, float dt, void (*physics_step)(),
                           void (*sub_step)(float step));

// The clock game time stamps are taken from (chat lines, notices, network
// statistics): seconds, 32-bit. Defaults to a monotonic clock; the program
// points it at the window clock at start-up so that the HUD compares like with
// like.
extern float (*game_clock)();
