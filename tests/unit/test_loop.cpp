/*
 * Checks how frame time is split into fixed steps of 1/60 s and variable sub-steps, and what the
 * accumulators carry over.
 */
#include "core/loop.h"

#include <gtest/gtest.h>

TEST(FrameSteps, FortyMillisecondsRunTwoOfEachAndCarryTheRest) {
    FrameTiming t = {0.0, 0.0f, 0.0f, 0};
    FrameSteps ran = frame_run_steps(t, 0.040f, nullptr, nullptr);
    EXPECT_EQ(ran.fixed_steps, 2);
    EXPECT_EQ(ran.sub_steps, 2);
    EXPECT_FLOAT_EQ(ran.sub_step_length, 1.0f / 60.0f);
    // Two steps use 33.3 ms of the 40 ms, leaving about 6.7 ms in each accumulator.
    EXPECT_NEAR(t.fixed_accumulator, 0.040f - 2.0f / 60.0f, 1e-6);
    EXPECT_NEAR(t.variable_accumulator, 0.040f - 2.0f / 60.0f, 1e-6);
}

TEST(FrameSteps, ZeroFrameRunsNothingUnlessTimeWasCarried) {
    FrameTiming t = {0.0, 0.0f, 0.0f, 0};
    FrameSteps ran = frame_run_steps(t, 0.0f, nullptr, nullptr);
    EXPECT_EQ(ran.fixed_steps, 0);
    EXPECT_EQ(ran.sub_steps, 0);
    // 20 ms exceeds one 16.7 ms step, so the fixed side runs even in an empty frame.
    t.fixed_accumulator = 0.02f;
    t.variable_accumulator = 0.02f;
    ran = frame_run_steps(t, 0.0f, nullptr, nullptr);
    EXPECT_EQ(ran.fixed_steps, 1);
    EXPECT_EQ(ran.sub_steps, 0);
}

TEST(FrameSteps, ShortFramesUseTheirOwnLengthAndCallbacksRun) {
    static int physics = 0;
    static float sub_total = 0;
    physics = 0;
    sub_total = 0;
    FrameTiming t = {0.0, 0.0f, 0.0f, 0};
    // 31 frames make 155 ms, or 9.3 steps; 30 would end right on the ninth, where float rounding
    // could decide.
    for (int i = 0; i < 31; i++) {
        frame_run_steps(
            t, 0.005f, [] { physics++; }, [](float s) { sub_total += s; });
    }
    EXPECT_EQ(physics, 9); // 155 ms hold nine whole 1/60 s steps
    EXPECT_NEAR(sub_total, 0.155f, 1e-4);
}
