// The line planner: the circle through a line's end, which lines join,
// line costs, the chain search with its ties and the plan rows.

#include "ai_fixture.h"

#include <cmath>

namespace {

using ai_test::AiWorld;

TEST(CircleCentre, ThroughThreePoints)
{
    // Three points of the circle of radius 5 round (3, -2).
    const float a[3] = {8, 4, -2}, b[3] = {3, 9, 3}, c[3] = {-2, 1, -2};
    float out[3];
    circle_center_xz(out, a, b, c);
    EXPECT_NEAR(out[0], 3, 1e-5);
    EXPECT_NEAR(out[2], -2, 1e-5);
    EXPECT_EQ(out[1], 4) << "at the first point's height";
}

TEST(CircleCentre, CollinearPointsPutItFarAcross)
{
    const float a[3] = {0, 0, 0}, b[3] = {2, 0, 0}, c[3] = {4, 0, 0};
    float out[3];
    circle_center_xz(out, a, b, c);
    // 1e6 step lengths from the first step's middle, at right angles to it.
    EXPECT_FLOAT_EQ(out[0], 1);
    EXPECT_FLOAT_EQ(out[2], -2e6f);
}

class Planner : public AiWorld {
protected:
    // A line of 4 points along +x in the lane at z, starting at x0.
    line_slot* lane(int s, int j, float z, float x0 = 0, float speed = 30)
    {
        return store(s, j, straight(x0, z, 4, 2, speed));
    }
    static void rate(line_slot* slot, int runs, int32_t sum, int failures = 0)
    {
        slot->runs = runs;
        slot->time_sum = sum;
        slot->failures = failures;
    }
    int32_t plan(int row, int s) { return line_plan[row * line_store_segments() + s]; }
};

TEST_F(Planner, ALineIsFollowedByOneStartingOnItsCircleAtSpeed)
{
    time_track({0}, {1});
    line_slot* end = lane(0, 0, 0);
    struct {
        float z, x0, speed;
        bool joins;
        const char* what;
    } cases[] = {
        {0, 50, 30, true, "same lane, further on"},
        {2.4f, 10, 30, true, "within 2.5 ft of the circle"},
        {2.6f, 10, 30, false, "outside the band"},
        {-2.6f, 10, 30, false, "outside on the other side"},
        {0, 10, 15, true, "15 ft/s slower"},
        {0, 10, 14, false, "more than 15 ft/s slower"},
        {0, 10, -20, true, "airborne speeds count by their size"},
    };
    for (const auto& c : cases) {
        line_slot* next = lane(1, 0, c.z, c.x0, c.speed);
        EXPECT_EQ(lines_join(end, next), c.joins) << c.what;
    }
    // The next line's first step must keep to the circle.
    line_slot* veering = store(1, 1, {{10, 0, 0, 30, 0}, {12, 0, 2.5f, 30, 0}});
    EXPECT_FALSE(lines_join(end, veering));
    line_slot* two = store(0, 1, straight(-4, 0, 2));
    EXPECT_FALSE(lines_join(two, lane(1, 2, 0))) << "a 2-point line joins nothing";
    EXPECT_FALSE(lines_join(end, store(1, 3, straight(10, 0, 1)))) << "nor is joined by a 1-point line";
}

TEST(LineCost, ByCostType)
{
    line_slot s = {};
    line_slot_empty(&s);
    s.runs = 10;
    s.failures = 30;
    s.time_sum = 10000;
    EXPECT_EQ(line_cost(&s, 0), 1480);
    EXPECT_EQ(line_cost(&s, 1), 1548);
    EXPECT_EQ(line_cost(&s, 2), 1640);
    EXPECT_EQ(line_cost(&s, 3), 12000);

    struct {
        int runs, failures, sum;
        int32_t want[4];
    } cases[] = {
        {0, 0, 0, {1000000, 1000000, 1000000, 0}},
        {4, 0, 400, {1000000, 1000000, 100, 7000}},
        {1, 0, 300, {1000000, 1000000, 300, 5000}},
        {5, 0, 500, {100, 100, 100, 7000}},
        {1, 5, 100, {1000000, 1000000, 740, 100000}},
        {2, 1, 200, {1000000, 1000000, 740, 7000}},
    };
    for (const auto& c : cases) {
        s.runs = c.runs;
        s.failures = c.failures;
        s.time_sum = c.sum;
        for (int type = 0; type < 4; type++)
            EXPECT_EQ(line_cost(&s, type), c.want[type]) << c.runs << "/" << c.failures << " type " << type;
    }
}

TEST_F(Planner, EqualChainsKeepTheLowerLine)
{
    // One first-lap segment and a two-segment lap; two lanes, each lane's
    // lines joining only their own lane.
    time_track({0}, {1, 2});
    line_slot* start_a = lane(0, 0, 0);
    line_slot* start_b = lane(0, 1, 20);
    rate(start_a, 5, 500);
    rate(start_b, 5, 500);
    line_slot* b0 = lane(1, 0, 20); // lane B: 100 + 200
    line_slot* a1 = lane(1, 1, 0);  // lane A: 200 + 100
    line_slot* b1 = lane(2, 0, 20);
    line_slot* a2 = lane(2, 1, 0);
    line_slot* a2_twin = lane(2, 2, 0); // the same cost as a2
    rate(b0, 5, 500);
    rate(b1, 5, 1000);
    rate(a1, 5, 1000);
    rate(a2, 5, 500);
    rate(a2_twin, 5, 500);

    static uint8_t back[2 * chain_table_size];
    static int32_t chain[chain_table_size];
    auto_pilot_link_segments(back, chain, 1, 2, 0);
    constexpr int L = line_slots_per_segment;
    EXPECT_EQ(chain[0 * L + 0], 300) << "lane B round the lap";
    EXPECT_EQ(chain[1 * L + 1], 300) << "lane A round the lap";
    EXPECT_EQ(chain[0 * L + 1], chain_cost_none) << "lanes don't mix";
    EXPECT_EQ(chain[5 * L + 5], chain_cost_none) << "an empty slot starts no chain";
    EXPECT_EQ(back[1 * chain_table_size + 1 * L + 1], 1) << "lane A's second segment: the lower of the twins";
    EXPECT_EQ(back[1 * chain_table_size + 0 * L + 1], chain_line_none);

    auto_pilot_plan_all();
    EXPECT_EQ(plan(0, 1), b0->line_id) << "the tie goes to the lower start";
    EXPECT_EQ(plan(0, 2), b1->line_id);
    EXPECT_EQ(plan(0, 0), start_b->line_id) << "the first lap leads into the lap's line";

    rate(a2, 5, 495); // lane A now a tick cheaper
    auto_pilot_plan_all();
    EXPECT_EQ(plan(0, 1), a1->line_id);
    EXPECT_EQ(plan(0, 2), a2->line_id);
    EXPECT_EQ(plan(0, 0), start_a->line_id);
    EXPECT_EQ(plan(1, 2), a2->line_id) << "cost type 1 agrees without failures";
}

TEST_F(Planner, LinesWithFewRunsChainButAreNotPlanned)
{
    time_track({0}, {1, 2});
    for (int s = 0; s < 3; s++)
        rate(lane(s, 0, 0), 2, 200);
    line_slot* tested = line_store_slot(2, 0);
    rate(tested, 5, 500);
    auto_pilot_plan_all();
    for (int row = 0; row < 3; row++) {
        EXPECT_EQ(plan(row, 0), 0) << row;
        EXPECT_EQ(plan(row, 1), 0) << row;
        EXPECT_EQ(plan(row, 2), tested->line_id) << "the one line with 5 runs, row " << row;
    }
}

TEST_F(Planner, AnEmptyStorePlansNothing)
{
    time_track({0, 1}, {2});
    for (int k = 0; k < 9; k++)
        line_plan[k] = 99;
    auto_pilot_plan_all();
    for (int k = 0; k < 9; k++)
        EXPECT_EQ(line_plan[k], 0) << k;
}

TEST_F(Planner, ABrokenLapChainPlansOnlyItsLoopLine)
{
    // Lap lines that never join: every closed chain costs nothing-at-all,
    // so the loop line is line 0 and the rest of the lap is empty.
    time_track({0}, {1, 2});
    line_slot* zero = lane(1, 0, 0);
    rate(zero, 5, 500);
    rate(lane(2, 0, 50), 5, 500);
    auto_pilot_plan_all();
    EXPECT_EQ(plan(0, 1), zero->line_id);
    EXPECT_EQ(plan(0, 2), 0);
}

} // namespace
