// Gate passage, the finish and line learning: which positions a front
// wheel registers, the finish latch, the line a human rider's ride stores,
// and the runs and failures charged to the lines auto pilot riders follow.

#include "ai_fixture.h"

namespace {

using ai_test::AiWorld;

constexpr float heading_x = -1.5707963f; // yaw that points a bike along +x

class Gates : public AiWorld {
protected:
    void SetUp() override
    {
        AiWorld::SetUp();
        // Gates 0, 1, 2 at x = 100, 200, 300; a three-gate first lap and a
        // three-gate lap.
        time_track({0, 1, 2}, {0, 1, 2});
        race_final_laps = 2;
    }
    // The frame placed so the front wheel (2 ft ahead) is at (x, z).
    static void wheel_at(bike* b, float x, float z) { place(b, x - 2, z); }
    static int time_of(const bike* b, int p) { return bike_gate_time(b, p); }

    // Rides the bike along +x at the speed from x0 to x1 (front wheel),
    // one tick at a time, running the learning step as the race does.
    void ride(bike* b, float x0, float x1, float speed, float z = 0)
    {
        set_velocity(b, speed, 0, 0);
        on_ground(b);
        for (float x = x0; x <= x1; x += speed * float(tick_length)) {
            wheel_at(b, x, z);
            auto_pilot_learn(b);
            race_clock++;
        }
    }
};

TEST_F(Gates, TheFrontWheelPassesWithinTheRadiusOnThePlanesSide)
{
    bike* b = make_bike(0, 0, 0, heading_x);
    struct {
        float x, z;
        bool passes;
        const char* what;
    } cases[] = {
        {95, 0, false, "in front of the gate's plane"},
        {101, 10.5f, false, "beside the gate, outside its radius"},
        {101, -9.5f, true, "past the plane, within the radius"},
        {100, 0, true, "on the plane counts"},
    };
    for (const auto& c : cases) {
        bike_set_gates_passed(b, 0);
        b->gate_times.count = 0;
        b->incident = 1;
        race_clock = 77;
        wheel_at(b, c.x, c.z);
        auto_pilot_learn(b);
        EXPECT_EQ(b->gates_passed, c.passes ? 1 : 0) << c.what;
        EXPECT_EQ(time_of(b, 0), c.passes ? 77 : -1) << c.what;
        EXPECT_EQ(b->incident, c.passes ? 0 : 2) << c.what;
    }
    ASSERT_EQ(lineup_count, 1) << "the running order is rebuilt after a passage";
    EXPECT_EQ(lineup[0].slot, 0);
    EXPECT_EQ(lineup[0].gates_passed, 1);
}

TEST_F(Gates, ASkippedGateStaysUntimedAndAMissedOneCanBeTakenLater)
{
    bike* b = make_bike(0, 0, 0, heading_x);
    race_clock = 100;
    wheel_at(b, 201, 0); // gate 1, position 1: the next but one
    auto_pilot_learn(b);
    EXPECT_EQ(b->gates_passed, 2);
    EXPECT_EQ(time_of(b, 0), -1);
    EXPECT_EQ(time_of(b, 1), 100);

    race_clock = 200;
    wheel_at(b, 101, 0); // back at gate 0, whose position has no time
    auto_pilot_learn(b);
    EXPECT_EQ(time_of(b, 0), 200) << "a position without a time is taken going back";
    EXPECT_EQ(b->gates_passed, 1);

    race_clock = 300;
    wheel_at(b, 201, 0);
    auto_pilot_learn(b);
    EXPECT_EQ(b->gates_passed, 2);
    wheel_at(b, 101, 0); // gate 0 again, but its position is timed now
    auto_pilot_learn(b);
    EXPECT_EQ(b->gates_passed, 2) << "a timed earlier position is passed over";
}

TEST_F(Gates, NoGateOfTheNextLapBeforeTheLapsFinish)
{
    bike* b = make_bike(0, 0, 0, heading_x);
    for (int p = 0; p < 2; p++)
        bike_set_gate_time(b, p, 10 * (p + 1));
    b->gates_passed = 2; // due at gate 2, the first lap's finish
    wheel_at(b, 101, 0); // gate 0: position 3, the next lap's first gate
    auto_pilot_learn(b);
    EXPECT_EQ(b->gates_passed, 2);
    EXPECT_EQ(time_of(b, 3), -1);
    wheel_at(b, 301, 0);
    auto_pilot_learn(b);
    EXPECT_EQ(b->gates_passed, 3);
}

TEST_F(Gates, AShortLapsGateCountsOnceWhileTheWheelIsOnIt)
{
    // With three gates a lap, position 5 is gate 2 again: passing position
    // 2 must not count the next lap's finish as well.
    bike* b = make_bike(0, 0, 0, heading_x);
    for (int p = 0; p < 2; p++)
        bike_set_gate_time(b, p, 10 * (p + 1));
    b->gates_passed = 2;
    race_clock = 1000;
    for (float x = 300; x <= 310; x += 1) {
        wheel_at(b, x, 0);
        auto_pilot_learn(b);
        race_clock++;
    }
    EXPECT_EQ(b->gates_passed, 3);
    EXPECT_EQ(time_of(b, 5), -1);
}

TEST_F(Gates, TheFinishLatchesAtTheLastLapsEnd)
{
    bike* b = make_bike(0, 0, 0, heading_x);
    ride(b, 50, 320, 40);
    EXPECT_EQ(b->gates_passed, 3);
    EXPECT_EQ(b->finished, 0) << "one lap of two";
    ride(b, 50, 320, 40);
    EXPECT_EQ(b->gates_passed, 6);
    EXPECT_EQ(b->finished, 1);
    int before = b->gate_times.count;
    ride(b, 50, 320, 40);
    EXPECT_EQ(b->gates_passed, 6) << "nothing more once finished";
    EXPECT_EQ(b->gate_times.count, before);
}

TEST_F(Gates, OthersFinishAtTheirLapEndOnceTheLeaderHas)
{
    bike* leader = make_bike(0, 0, 0, heading_x);
    bike* other = make_bike(1, 0, 30, heading_x);
    for (int p = 0; p < 6; p++)
        bike_set_gate_time(leader, p, p + 1);
    leader->gates_passed = 6;
    leader->finished = 1;
    update_classification();
    ride(other, 50, 320, 40);
    EXPECT_EQ(other->finished, 1) << "its first lap ends after the leader's finish";
}

TEST_F(Gates, AHumanRidersPathBecomesALine)
{
    bike* b = make_bike(0, 0, 0, heading_x);
    ride(b, 50, 305, 40);
    ASSERT_EQ(b->gates_passed, 3);
    int t0 = time_of(b, 0), t1 = time_of(b, 1), t2 = time_of(b, 2);

    // Passing gate 1 stored segment 0 (from the start), passing gate 2
    // segment 1 (gate 0 to gate 1).
    const line_slot* first = line_store_slot(0, 0);
    ASSERT_GT(first->point_count, 0);
    EXPECT_EQ(first->recorded_time, t0);
    EXPECT_EQ(first->recorded_pair_time, t1);
    const line_slot* second = line_store_slot(1, 0);
    ASSERT_GT(second->point_count, 0);
    EXPECT_EQ(second->recorded_time, t1 - t0);
    EXPECT_EQ(second->recorded_pair_time, t2 - t0);
    EXPECT_EQ(second->runs, 0);
    EXPECT_EQ(second->best_time, line_time_none);
    EXPECT_NE(second->line_id, first->line_id);
    // Points every 32 ticks between the two gates, on the ridden path.
    EXPECT_NEAR(second->point_count, (t1 - t0) / 32, 1);
    for (int k = 0; k < second->point_count; k++) {
        EXPECT_GE(second->points[k].x, 96);
        EXPECT_LE(second->points[k].x, 200);
        EXPECT_NEAR(second->points[k].speed, 40, 1e-3);
    }

    // The same ride again is a duplicate: nothing new is stored.
    bike_set_gates_passed(b, 0);
    b->gate_times.count = 0;
    b->recorder_even.count = b->recorder_odd.count = 0;
    race_clock = 0;
    ride(b, 50, 305, 40);
    EXPECT_EQ(line_store_slot(1, 1)->point_count, 0);
    EXPECT_EQ(line_store_slot(0, 1)->point_count, 0);
}

TEST_F(Gates, ACrashCancelsTheSegmentsLine)
{
    bike* b = make_bike(0, 0, 0, heading_x);
    ride(b, 50, 150, 40);
    b->incident = 1; // a crash between gates 0 and 1
    ride(b, 150, 305, 40);
    EXPECT_GT(line_store_slot(0, 0)->point_count, 0);
    EXPECT_EQ(line_store_slot(1, 0)->point_count, 0);
}

TEST_F(Gates, AirborneRecordingIsNegative)
{
    bike* b = make_bike(0, 0, 0, heading_x);
    set_velocity(b, 20, 0, 0);
    wheel_at(b, 50, 0);
    race_clock = 64;
    auto_pilot_learn(b);
    ASSERT_EQ(b->recorder_even.count, 1);
    EXPECT_FLOAT_EQ(grow_array_at<line_point>(&b->recorder_even, 0)->speed, -20);
    race_clock = 65;
    auto_pilot_learn(b);
    EXPECT_EQ(b->recorder_even.count, 1) << "a point every 32 ticks";
}

class AutoPilotRuns : public Gates {
protected:
    // An auto pilot bike riding its current line along +x at 40 ft/s, on
    // line 7 in segment 0 and line 8 in segment 1.
    bike* rider(float z = 0)
    {
        bike* b = make_bike(0, 0, z, heading_x);
        b->personality = 1;
        std::vector<line_point> path = straight(0, 0, 200, 2, 45);
        set_line(b, path, 199);
        store(0, 0, straight(0, 0, 3), 7);
        store(1, 0, straight(100, 0, 3), 8);
        b->last_line_ids[0] = 7;
        b->last_line_ids[1] = 8;
        return b;
    }
};

TEST_F(AutoPilotRuns, ARunAlongTheLineIsCredited)
{
    bike* b = rider();
    ride(b, 50, 205, 40);
    const line_slot* line = line_store_slot(0, 0);
    int t0 = time_of(b, 0), t1 = time_of(b, 1);
    EXPECT_EQ(line->runs, 1);
    EXPECT_EQ(line->best_time, t0);
    EXPECT_EQ(line->best_pair_time, t1);
    EXPECT_EQ(line->time_sum, t0);
    EXPECT_EQ(line->pair_time_sum, t1);
    EXPECT_EQ(line->failures, 0);
    EXPECT_EQ(line_store_slot(0, 1)->point_count, 0) << "auto pilot rides store no lines";
}

TEST_F(AutoPilotRuns, RidingOffTheLineChargesIt)
{
    bike* b = rider();
    ride(b, 50, 150, 40);
    ride(b, 150, 205, 40, 6); // 6 ft beside the line at gate 1
    EXPECT_EQ(line_store_slot(1, 0)->failures, 1) << "the line of the segment that ended";
    EXPECT_EQ(line_store_slot(0, 0)->runs, 0);
    for (int id : b->last_line_ids)
        EXPECT_EQ(id, 0);
}

TEST_F(AutoPilotRuns, ACrashJustAfterAGateChargesBothLines)
{
    bike* b = rider();
    b->last_line_ids[0] = 0; // segment 0 neither credited nor charged
    ride(b, 50, 101, 40);
    ASSERT_EQ(b->gates_passed, 1);
    b->last_line_ids[0] = 7;
    race_clock = time_of(b, 0) + 64;
    b->incident = 1;
    auto_pilot_learn(b);
    EXPECT_EQ(b->incident, 2);
    EXPECT_EQ(line_store_slot(1, 0)->failures, 1) << "the line it is on";
    EXPECT_EQ(line_store_slot(0, 0)->failures, 1) << "the line it just left";
}

} // namespace
