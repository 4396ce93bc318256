#include "game/game.h"

#include <gtest/gtest.h>

namespace {

TEST(FrameTiming, StepsCapsAndSleeps)
{
    double sleep;
    // A normal frame advances by its own length.
    EXPECT_DOUBLE_EQ(frame_step_seconds(0.02, 0, 0.0f, 0, &sleep), 0.02);
    EXPECT_EQ(sleep, 0.0);
    // A one-second stall advances the race by 0.125 s only.
    EXPECT_DOUBLE_EQ(frame_step_seconds(1.0, 0, 0.0f, 0, &sleep), 0.125);
    // Shorter than a tick: no step yet, sleep the rest of the tick.
    EXPECT_EQ(frame_step_seconds(0.002, 0, 0.0f, 0, &sleep), 0.0);
    EXPECT_DOUBLE_EQ(sleep, 1.0 / 128 - 0.002);
    // Lock-fps gives exactly 1/r whatever the real time, waiting when early.
    EXPECT_DOUBLE_EQ(frame_step_seconds(0.01, 0, 30.0f, 0, &sleep), 1.0 / 30.0f);
    EXPECT_NEAR(sleep, 1.0 / 30.0f - 0.01, 1e-12);
    EXPECT_DOUBLE_EQ(frame_step_seconds(0.5, 0, 30.0f, 0, &sleep), 1.0 / 30.0f);
    EXPECT_EQ(sleep, 0.0);
    // Zero or less is off.
    EXPECT_DOUBLE_EQ(frame_step_seconds(0.05, 0, 0.0f, 0, &sleep), 0.05);
    EXPECT_DOUBLE_EQ(frame_step_seconds(0.05, 0, -5.0f, 0, &sleep), 0.05);
    // Warp: 100 ticks a frame, no sleep, and lock-fps comes first.
    EXPECT_DOUBLE_EQ(frame_step_seconds(0.001, 0, 0.0f, 1, &sleep), 100.0 / 128);
    EXPECT_EQ(sleep, 0.0);
    EXPECT_DOUBLE_EQ(frame_step_seconds(0.001, 0, 10.0f, 1, &sleep), 0.1);
    // Online neither lock-fps nor warp applies.
    EXPECT_DOUBLE_EQ(frame_step_seconds(0.3, 1, 30.0f, 1, &sleep), 0.125);
}

// A locked rate far above what a frame can show still moves the race clock
// a tick within a few frames (1e17 gave steps that left a clock of minutes
// unchanged, so no tick, and no input, ever ran); a rate far below it sleeps
// at most a second.
TEST(FrameTiming, LockFpsOutsideWhatAFrameCanTakeIsHeldToItsRange)
{
    double sleep;
    for (float rate : {1e17f, 1e30f, INFINITY}) {
        double target = 600.0, simulated = target;
        int frames = 0;
        while (target - simulated < 1.0 / 128 && frames < 100) {
            target += frame_step_seconds(0.0, 0, rate, 0, &sleep);
            frames++;
        }
        EXPECT_LT(frames, 100) << rate;
        EXPECT_DOUBLE_EQ(frame_step_seconds(0.0, 0, rate, 0, &sleep), 1.0 / 1000) << rate;
    }
    EXPECT_DOUBLE_EQ(frame_step_seconds(0.0, 0, 1e-6f, 0, &sleep), 1.0);
    EXPECT_DOUBLE_EQ(sleep, 1.0);
}

TEST(FrameTiming, LockFpsAdvancesTicksOnAverage)
{
    // 30 frames at 30 fps run 128 ticks, whatever each frame really took.
    double sleep, target = 0, simulated = 0;
    int ticks = 0;
    for (int frame = 0; frame < 30; frame++) {
        target += frame_step_seconds(frame % 2 ? 0.001 : 0.2, 0, 30.0f, 0, &sleep);
        while (simulated < target) {
            simulated += tick_length;
            ticks++;
        }
    }
    EXPECT_NEAR(ticks, 128, 1);
}

TEST(FrameTiming, OnlineScaling)
{
    // Ten ticks behind before the start: up to four times as fast.
    EXPECT_DOUBLE_EQ(online_step_scale(10 - 1, 1), 1 + 3 * (9 / 128.0));
    EXPECT_NEAR(online_step_scale(10, 1), 1 + 3 * 0.078125, 1e-12);
    EXPECT_NEAR(online_step_scale(9, 0), 1 + 0.125 * 0.5625, 1e-12);
    EXPECT_NEAR(online_step_scale(-1, 0), 0.5 + 0.5 * (1 - 0.0078125), 1e-12);
    EXPECT_DOUBLE_EQ(online_step_scale(1000, 1), 4.0);
    EXPECT_DOUBLE_EQ(online_step_scale(1000, 0), 1.125);
    EXPECT_DOUBLE_EQ(online_step_scale(-1000, 0), 0.5);
}

TEST(FrameTiming, HistogramBuckets)
{
    EXPECT_EQ(frame_histogram_bucket(0.001), 0);
    EXPECT_EQ(frame_histogram_bucket(1.0 / 128), 1);
    EXPECT_EQ(frame_histogram_bucket(0.02), 2);
    EXPECT_EQ(frame_histogram_bucket(0.49), 6);
    EXPECT_EQ(frame_histogram_bucket(0.5), 7);
}

} // namespace

// --warp restarts a race once its leader has finished; a race with neither
// laps nor a time limit never finishes, so it never restarts (and not every
// frame, as a final lap count of 0 would have it).
TEST(FrameTiming, WarpRestartsOnlyARaceThatCanEnd)
{
    run_options_reset();
    run.warp = 1;
    view_mode = 0;
    lineup_count = 0; // the leader has no laps
    race_time_limit = 0;
    race_laps = 0;
    race_final_laps = 0;
    EXPECT_EQ(warp_restart_due(), 0);
    race_laps = 2;
    EXPECT_EQ(warp_restart_due(), 1); // 0 laps done of a final count of 0
    race_final_laps = 2;
    EXPECT_EQ(warp_restart_due(), 0);
    race_final_laps = 0;
    run.warp = 0;
    EXPECT_EQ(warp_restart_due(), 0);
    run.warp = 1;
    view_mode = 5;
    EXPECT_EQ(warp_restart_due(), 0);
    view_mode = 0;
    run_options_reset();
}
