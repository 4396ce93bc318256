#include "bike_fixture.h"

#include "game/game.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A timed track: a first lap of five positions and normal laps of four.
// Flag gates (gate_flag + g) are passed like any gate but do not end a
// segment.
class BikeGates : public sim_test::BikeWorld {
protected:
    std::vector<timing_gate> gates = std::vector<timing_gate>(4);
    std::vector<int> sequence = {0, 1, gate_flag + 2, 3, 0, 1, 2, gate_flag + 3, 0};

    void SetUp() override
    {
        BikeWorld::SetUp();
        gate_records = gates.data();
        gate_count = 4;
        gate_sequence = sequence.data();
        first_lap_length = 5;
        normal_lap_length = 4;
        first_lap_segments = 4;
        normal_lap_segments = 3;
        race_start_tick = 100;
        race_final_laps = 2;
        lineup_count = 0;
    }
    void TearDown() override
    {
        gate_records = nullptr;
        gate_sequence = nullptr;
        gate_count = first_lap_length = normal_lap_length = first_lap_segments = normal_lap_segments = 0;
        lineup_count = 0;
        for (bike*& s : slot_bike)
            s = nullptr;
        BikeWorld::TearDown();
    }

    // Passes positions 0 .. n - 1, one every `step` ticks from `first`.
    static void ride(bike* b, int n, int first, int step)
    {
        for (int p = 0; p < n; p++)
            bike_set_gate_time(b, p, first + p * step);
        b->gates_passed = n;
    }
};

TEST_F(BikeGates, GateTimesGrowWithGapsOfMinusOne)
{
    bike* b = make();
    EXPECT_EQ(bike_gate_time(b, -1), -1);
    EXPECT_EQ(bike_gate_time(b, 0), -1);
    bike_set_gate_time(b, 5, 777);
    EXPECT_EQ(b->gate_times.count, 6);
    for (int p = 0; p < 5; p++)
        EXPECT_EQ(bike_gate_time(b, p), -1) << p;
    EXPECT_EQ(bike_gate_time(b, 5), 777);
    EXPECT_EQ(bike_gate_time(b, 6), -1);
    bike_set_gate_time(b, 2, 300);
    EXPECT_EQ(bike_gate_time(b, 2), 300);
    EXPECT_EQ(b->gate_times.count, 6);
    bike_set_gate_time(b, 40, 9); // past the first capacity of 16
    EXPECT_EQ(b->gate_times.count, 41);
    EXPECT_EQ(bike_gate_time(b, 40), 9);
    EXPECT_EQ(bike_gate_time(b, 5), 777);
    bike_set_gate_time(b, -3, 1); // nothing to store
    EXPECT_EQ(b->gate_times.count, 41);
    // A position no race reaches (say from a bad packet) is not stored and
    // does not grow the array.
    bike_set_gate_time(b, 2000000000, 5);
    EXPECT_EQ(b->gate_times.count, 41);
    EXPECT_EQ(bike_gate_time(b, 2000000000), -1);
    bike_set_gate_time(b, 65535, 5);
    EXPECT_EQ(b->gate_times.count, 65536);
}

TEST_F(BikeGates, SettingTheCountForgetsLaterPassages)
{
    bike* b = make();
    ride(b, 7, 200, 50);
    b->finished = 1;
    b->incident = 2;
    bike_set_gates_passed(b, 3);
    EXPECT_EQ(bike_gates_passed(b), 3);
    EXPECT_EQ(b->finished, 0);
    EXPECT_EQ(b->incident, 0);
    EXPECT_EQ(b->gate_times.count, 3);
    EXPECT_EQ(bike_gate_time(b, 2), 300);
    EXPECT_EQ(bike_gate_time(b, 3), -1);
    // Going up keeps the finish and the times there are.
    b->finished = 1;
    bike_set_gates_passed(b, 4);
    EXPECT_EQ(b->finished, 1);
    EXPECT_EQ(b->gate_times.count, 3);
    EXPECT_EQ(bike_gates_passed(b), 4);
}

TEST_F(BikeGates, LapsAndGatesWithinTheLap)
{
    bike* b = make();
    const int laps[][3] = {
        // positions passed, laps done, gate in lap
        {0, 0, 0}, {4, 0, 4}, {5, 1, 1}, {8, 1, 4}, {9, 2, 1}, {12, 2, 4}, {13, 3, 1}};
    for (auto& c : laps) {
        b->gates_passed = c[0];
        EXPECT_EQ(bike_lap_and_gate(b), c[1]) << c[0];
        EXPECT_EQ(bike_gate_in_lap(b), c[2]) << c[0];
    }
    gate_count = 0;
    b->gates_passed = 9;
    EXPECT_EQ(bike_lap_and_gate(b), 0);
    EXPECT_EQ(bike_gate_in_lap(b), 0);
    EXPECT_EQ(bike_lap_time(b, 1), 0.0f);
}

TEST_F(BikeGates, LapTimes)
{
    bike* b = make();
    ride(b, 9, 228, 64); // lap 1 ends at position 4 (tick 484), lap 2 at 8 (tick 740)
    EXPECT_FLOAT_EQ(bike_lap_time(b, 1), float((484 - 100) * tick_length));
    EXPECT_FLOAT_EQ(bike_lap_time(b, 2), 2.0f);
    EXPECT_FLOAT_EQ(bike_lap_time(b, -1), 2.0f) << "the last lap completed";
    EXPECT_EQ(bike_lap_time(b, 0), 0.0f);
    EXPECT_EQ(bike_lap_time(b, 3), 0.0f);
    bike_set_gate_time(b, 4, -1); // a missed lap-end gate
    EXPECT_EQ(bike_lap_time(b, 2), 0.0f);
    EXPECT_EQ(bike_lap_time(b, 1), 0.0f);
    bike_set_gates_passed(b, 4);
    EXPECT_EQ(bike_lap_time(b, -1), 0.0f);
}

TEST_F(BikeGates, RidersFinishAtTheirFirstLapEndAfterTheLeader)
{
    // Two laps: the final gate is position 8.
    bike* leader = make("vrf450(2013)", 0, "1");
    bike* close = make("vrf450(2013)", 1, "2");
    bike* lapped = make("vrf450(2013)", 2, "3");
    slot_bike[0] = leader;
    slot_bike[1] = close;
    slot_bike[2] = lapped;
    lineup[0] = {0, 9, 1000};
    lineup_count = 3;

    ride(leader, 8, 200, 100);
    EXPECT_EQ(bike_check_finished(leader), 0) << "the leader is still on the last lap";
    ride(leader, 9, 200, 100); // crosses the line at tick 1000
    EXPECT_EQ(bike_check_finished(leader), 1);
    EXPECT_EQ(leader->finished, 1);

    // Still on its last lap when the leader finished: done at its lap end.
    ride(close, 7, 220, 110);
    EXPECT_EQ(bike_check_finished(close), 0);
    ride(close, 9, 220, 110); // position 8 at tick 1100
    EXPECT_EQ(bike_check_finished(close), 1);

    // A lap down: finishes when it completes the lap it is on (position 4
    // after the leader's finish), not two laps later.
    ride(lapped, 4, 700, 60);
    EXPECT_EQ(bike_check_finished(lapped), 0);
    ride(lapped, 5, 800, 60); // position 4 at tick 1040
    EXPECT_EQ(bike_check_finished(lapped), 1);
    // Latched.
    bike_set_gate_time(lapped, 4, 10);
    EXPECT_EQ(bike_check_finished(lapped), 1);
}

TEST_F(BikeGates, NobodyFinishesBeforeTheLeaderOrWithoutOne)
{
    bike* b = make();
    ride(b, 9, 200, 100);
    EXPECT_EQ(bike_check_finished(b), 0) << "no running order";
    slot_bike[4] = nullptr;
    lineup[0] = {4, 9, 1000};
    lineup_count = 1;
    EXPECT_EQ(bike_check_finished(b), 0) << "the leader's slot has no bike";
    slot_bike[0] = b;
    lineup[0] = {0, 9, 1000};
    bike_set_gate_time(b, 8, -1);
    EXPECT_EQ(bike_check_finished(b), 0) << "the leader's final gate has no time";
    EXPECT_EQ(b->finished, 0);
}

TEST_F(BikeGates, RealGatesAcrossLaps)
{
    // Real gates at positions 0, 1, 3, 4 | 5, 6, 7 (flag), 8 | 9, 10, 11 (flag), 12 ...
    const int cases[][2] = {{-5, 0}, {0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {7, 6}, {8, 6},
        {9, 7}, {10, 8}, {11, 9}, {12, 9}, {13, 10}};
    for (auto& c : cases)
        EXPECT_EQ(count_real_gates(c[0]), c[1]) << c[0];
}


// A race on a server's 32-bit clock: ticks that stand past 2^31 read
// negative, and one through the wrap passes 0xFFFFFFFF, which is -1 as the
// int that holds it; every passage is a passage and ticks compare by their
// difference.
struct wide_case {
    const char* name;
    uint32_t first; // tick of the first passage
};

class WideGates : public BikeGates, public ::testing::WithParamInterface<wide_case> {};

TEST_P(WideGates, EveryTickIsAPassageAndTimesCompareByDifference)
{
    const uint32_t first = GetParam().first;
    race_start_tick = int(first - 384u);
    auto tick = [&](uint32_t after) { return int(first + after); };
    bike* leader = make("vrf450(2013)", 0, "1");
    bike* other = make("vrf450(2013)", 1, "2");
    slot_bike[0] = leader;
    slot_bike[1] = other;
    lineup[0] = {0, 9, 0};
    lineup_count = 2;
    // The leader one passage every 64 ticks from the first, the other 10
    // ticks behind it at each.
    for (int p = 0; p < 9; p++) {
        bike_pass_gate(leader, p, tick(uint32_t(p) * 64u));
        bike_pass_gate(other, p, tick(uint32_t(p) * 64u + 10u));
    }
    leader->gates_passed = other->gates_passed = 9;
    for (int p = 0; p < 9; p++) {
        EXPECT_TRUE(bike_gate_passed(leader, p)) << p;
        EXPECT_EQ(uint32_t(bike_gate_time(leader, p)), first + uint32_t(p) * 64u) << p;
    }
    EXPECT_FALSE(bike_gate_passed(leader, 9));
    EXPECT_FALSE(bike_gate_passed(leader, -1));
    // Lap 1 from the drop (384 ticks before the first passage) to position 4.
    EXPECT_FLOAT_EQ(bike_lap_time(leader, 1), float((384 + 4 * 64) * tick_length));
    EXPECT_FLOAT_EQ(bike_lap_time(leader, 2), 2.0f);
    EXPECT_FLOAT_EQ(bike_lap_time(other, 2), 2.0f);
    // The leader crossed the line first; the other finishes at its line.
    EXPECT_EQ(bike_check_finished(leader), 1);
    EXPECT_EQ(bike_check_finished(other), 1);
    EXPECT_EQ(other->finished, 1);
}

INSTANTIATE_TEST_SUITE_P(Clocks, WideGates,
    ::testing::Values(wide_case{"from_0", 1000u}, wide_case{"past_2_to_the_31", 0x80000000u - 516u},
        wide_case{"the_last_tick_is_a_passage", 0xFFFFFFFFu - 4u * 64u},
        wide_case{"through_the_wrap", 0xFFFFFFFFu - 300u}, wide_case{"high_on_the_clock", 0xC0000000u}),
    [](const ::testing::TestParamInfo<wide_case>& i) { return std::string(i.param.name); });

TEST_F(BikeGates, APassageAtTheLastTickOfTheClockIsKeptApartFromAMissedGate)
{
    bike* b = make();
    bike* c = make("vrf450(2013)", 1, "2");
    bike_pass_gate(b, 2, -1); // the clock's 0xFFFFFFFF; 0 and 1 were missed
    EXPECT_FALSE(bike_gate_passed(b, 0));
    EXPECT_FALSE(bike_gate_passed(b, 1));
    EXPECT_TRUE(bike_gate_passed(b, 2));
    EXPECT_EQ(bike_gate_time(b, 2), -1);
    EXPECT_FALSE(bike_gate_passed(c, 2)) << "another bike's position";
    // A new time for the position, a cut below it, or a reset forget it.
    bike_set_gate_time(b, 2, -1);
    EXPECT_FALSE(bike_gate_passed(b, 2));
    bike_pass_gate(b, 2, -1);
    bike_pass_gate(b, 3, 0);
    bike_set_gates_passed(b, 2);
    bike_set_gate_time(b, 4, 5);
    EXPECT_FALSE(bike_gate_passed(b, 2)) << "refilled after the cut";
    EXPECT_TRUE(bike_gate_passed(b, 4));
    bike_pass_gate(b, 5, -1);
    bike_reset(b);
    bike_set_gate_time(b, 6, 9);
    EXPECT_FALSE(bike_gate_passed(b, 5)) << "a reset bike passed nothing yet";
    // A new time at another position keeps the mark.
    bike_pass_gate(b, 7, -1);
    bike_set_gate_time(b, 3, 100);
    EXPECT_TRUE(bike_gate_passed(b, 7));
}

} // namespace
