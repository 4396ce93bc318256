/*
 * Checks the auto pilot's personality table, its option forcing, its crash marking and, above all,
 * how it picks the point to aim at. The fixture builds one bike with a frame body at (10, 2, 20)
 * and starts untimed; a test that needs gates calls time_track, which points the game's globals at
 * the fixture's own vectors. Target tests then set gates_passed, a current line or stored lines
 * and read the chosen point back. Gates, lines and start position have distinct coordinates, so
 * the result shows which source was used.
 */
#include "ai/ai.h"

#include "files/files.h"
#include "game/game.h"
#include "sim/sim.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

TEST(AutoPilotPersonality, FiveRows)
{
    struct {
        const char* name;
        int cost, leading_cost;
        float lead, low, high;
    } want[5] = {
        {"empty", 0, 0, 0, 0, 0},
        {"cruiser", 0, 0, 1, 0.2f, 0.4f},
        {"charger", 2, 1, 10, 0.2f, 0.4f},
        {"sprinter", 1, 0, 10, 0, 0.1f},
        {"tester", 3, 3, 1, 0.2f, 0.4f},
    };
    for (int i = 0; i < 5; i++) {
        const auto& row = auto_pilot_personality[i];
        EXPECT_STREQ(row.name, want[i].name);
        EXPECT_EQ(row.cost_type, want[i].cost);
        EXPECT_EQ(row.leading_cost_type, want[i].leading_cost);
        EXPECT_EQ(row.lead_threshold, want[i].lead);
        EXPECT_EQ(row.reaction_min, want[i].low);
        EXPECT_EQ(row.reaction_max, want[i].high);
    }
}

// A bike with just a frame body in a world of its own; the auto pilot's
// routines read only the frame, the inputs and the race fields.
class AutoPilot : public ::testing::Test {
protected:
    // Zeroed, so personality is 0 and the auto pilot does not ride this bike until a test sets
    // one.
    bike b = {};
    std::vector<timing_gate> gates = std::vector<timing_gate>(3);
    // First lap, then the lap repeated after it: entries 0 to 2 are ridden once, entries 3 to 5
    // again and again.
    std::vector<int> sequence = {0, 1, 2, 0, gate_flag + 1, 2};

    void SetUp() override
    {
        dInitODE2(0);
        world = dWorldCreate();
        b.frame = dBodyCreate(world);
        dBodySetPosition(b.frame, 10, 2, 20);
        grow_array_init(&b.gate_times, int(sizeof(int)));
        grow_array_init(&b.current_line, int(sizeof(line_point)));
        b.options = default_options;
        for (int g = 0; g < 3; g++)
            gates[g] = {float(g) * 100, 1, float(g) * -50, 0, 0, -1, 20, 0};
    }
    void TearDown() override
    {
        // Runs while the vectors still exist, so no global is left pointing into a destroyed
        // fixture.
        untime();
        grow_array_free(&b.gate_times);
        grow_array_free(&b.current_line);
        dWorldDestroy(world);
        dCloseODE();
    }
    void time_track()
    {
        // Borrowed pointers: neither vector may be resized while the track is timed.
        gate_records = gates.data();
        gate_count = 3;
        gate_sequence = sequence.data();
        first_lap_length = 3;
        normal_lap_length = 3;
        first_lap_segments = 3;
        // The flag gate ends no segment, so the repeated lap has two. With the first lap's three
        // that makes the 5 segments used to size and free the line store.
        normal_lap_segments = 2;
    }
    void untime()
    {
        gate_records = nullptr;
        gate_sequence = nullptr;
        gate_count = first_lap_length = normal_lap_length = first_lap_segments = normal_lap_segments = 0;
        if (line_store) {
            line_store_free(5);
        }
    }

    dWorldID world = nullptr;
};

TEST_F(AutoPilot, RidesOnlyBikesWithAPersonality)
{
    auto_pilot_update(&b);
    EXPECT_EQ(b.options, default_options);
    b.personality = 2;
    auto_pilot_update(&b);
    EXPECT_EQ(b.options & 0x3e, 0x3e) << "wheelie stops, both antilocks, automatic shifting";
    // The remaining low-byte bits must keep the rider's defaults.
    EXPECT_EQ(b.options & 0xc1, default_options & 0xc1);
}

TEST_F(AutoPilot, LearningCountsACrashOnceOnATimedTrack)
{
    b.incident = 1;
    auto_pilot_learn(&b);
    EXPECT_EQ(b.incident, 1) << "nothing on an untimed track";
    time_track();
    b.finished = 1;
    auto_pilot_learn(&b);
    EXPECT_EQ(b.incident, 1) << "nothing once finished";
    b.finished = 0;
    auto_pilot_learn(&b);
    // The step from 1 to 2 marks the crash as handled, which is why the second call changes
    // nothing.
    EXPECT_EQ(b.incident, 2);
    auto_pilot_learn(&b);
    EXPECT_EQ(b.incident, 2);
}

TEST_F(AutoPilot, TargetIsTheNextGateWithoutLines)
{
    time_track();
    float out[3];
    b.gates_passed = 1;
    auto_pilot_target_point(&b, out, 0);
    EXPECT_EQ(out[0], 100.0f);
    EXPECT_EQ(out[2], -50.0f);
    // 4 - 3 = 1 into the repeated lap, so entry 3 + 1 is read and its flag must be stripped to
    // give gate 1.
    b.gates_passed = 4; // the second lap's flag gate on gate 1
    auto_pilot_target_point(&b, out, 0);
    EXPECT_EQ(out[0], 100.0f);
    b.gates_passed = 8; // third lap, position 2: gate 2
    auto_pilot_target_point(&b, out, 0);
    EXPECT_EQ(out[0], 200.0f);
    EXPECT_EQ(out[1], 1.0f);
}

TEST_F(AutoPilot, TargetWithoutGatesIsAheadOfTheBike)
{
    // Filled with -1 so that a coordinate left unwritten fails the checks.
    float out[3] = {-1, -1, -1};
    auto_pilot_target_point(&b, out, 0);
    EXPECT_FLOAT_EQ(out[0], 10);
    EXPECT_FLOAT_EQ(out[1], 2);
    EXPECT_FLOAT_EQ(out[2], 0) << "20 ft toward -z";
}

TEST_F(AutoPilot, AnAutoPilotBikeAimsAtItsLinesTarget)
{
    time_track();
    b.personality = 1;
    for (int i = 0; i < 6; i++) {
        line_point p = {float(i), 0, float(-10 * i), 30, 0};
        grow_array_append(&b.current_line, &p);
    }
    b.line_target = 3;
    float out[3];
    auto_pilot_target_point(&b, out, 0);
    EXPECT_EQ(out[0], 3.0f);
    EXPECT_EQ(out[2], -30.0f);
    // The line has six points, so index 6 equals its count; x = 200 is gate 2, not the last
    // point's 5.
    b.line_target = 6; // past the line's end: the next gate
    b.gates_passed = 2;
    auto_pilot_target_point(&b, out, 0);
    EXPECT_EQ(out[0], 200.0f);
}

TEST_F(AutoPilot, AnotherBikeLooksFourPointsAlongTheFastestLine)
{
    time_track();
    // Five segments of slots, and three plan entries for each segment. Slots are emptied
    // explicitly below instead of relying on zeroed memory.
    line_store = static_cast<line_slot*>(calloc(5 * line_slots_per_segment, sizeof(line_slot)));
    line_plan = static_cast<int32_t*>(calloc(15, sizeof(int32_t)));
    for (int k = 0; k < 5 * line_slots_per_segment; k++)
        line_slot_empty(&line_store[k]);
    // Segment 1 holds a slow line and a fast one.
    auto store = [](line_slot* slot, int points, float x0, int time) {
        slot->points = static_cast<line_point*>(calloc(size_t(points), sizeof(line_point)));
        for (int i = 0; i < points; i++)
            slot->points[i] = {x0 + float(i), 0, float(-5 * i), 20, 0};
        slot->point_count = points;
        slot->recorded_time = time;
    };
    store(&line_store[1 * line_slots_per_segment + 2], 10, 1000, 900);
    // Faster, yet neither first stored nor in the lowest slot, so only a choice by time gives x
    // below 10.
    store(&line_store[1 * line_slots_per_segment + 7], 10, 0, 600);
    b.gates_passed = 1;
    dBodySetPosition(b.frame, 2.1, 0, -10); // nearest point 2
    float out[3];
    auto_pilot_target_point(&b, out, 0);
    // Point 2 + 4 is point 6, at (6, -30).
    EXPECT_EQ(out[0], 6.0f);
    EXPECT_EQ(out[2], -30.0f);
    // Near the end, with no line in the next segment: the nearest point.
    dBodySetPosition(b.frame, 8, 0, -40);
    // Nearest is point 8, and 8 + 4 = 12 runs past the ten points.
    auto_pilot_target_point(&b, out, 0);
    EXPECT_EQ(out[0], 8.0f);
    EXPECT_EQ(out[2], -40.0f);
    // With one there, on along it: 8 + 4 is two points into the next line.
    store(&line_store[2 * line_slots_per_segment + 0], 10, 500, 700);
    auto_pilot_target_point(&b, out, 0);
    EXPECT_EQ(out[0], 502.0f);
    // At the line's last point the next segment is searched instead.
    dBodySetPosition(b.frame, 9, 0, -45);
    // Counting on from point 9 would give 9 + 4 - 10 = 3, x = 503; a fresh search starts at point
    // 0 and gives 504.
    auto_pilot_target_point(&b, out, 0);
    EXPECT_EQ(out[0], 504.0f) << "nearest of the next line is its first point, 4 ahead";
}

} // namespace
