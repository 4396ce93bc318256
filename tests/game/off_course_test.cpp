#include "files/files.h"
#include "game/game.h"
#include "net/net.h"

#include <gtest/gtest.h>
#include <initializer_list>

namespace {

struct test_bike {
    bike b;
    test_bike(std::initializer_list<int> times, int passed)
    {
        grow_array_init(&b.gate_times, sizeof(int));
        for (int t : times)
            grow_array_append(&b.gate_times, &t);
        b.gates_passed = passed;
    }
    ~test_bike() { grow_array_free(&b.gate_times); }
};

void set_lineup(std::initializer_list<int> slots)
{
    lineup_count = 0;
    for (int s : slots)
        lineup[lineup_count++] = {s, 0, 0};
}

TEST(SegmentOffCourse, ComparesWithTheFirstRiderWhoRodeTheSpan)
{
    off_course_bias = 10.0f;
    off_course_scale = 1.5f;
    race_start_tick = 100;
    race_clock = 5000;

    // Reference: 256 ticks (2 s) between positions 1 and 2.
    test_bike leader({200, 300, 556, 800}, 4);
    test_bike no_times({-1, -1, -1}, 3);
    slot_bike[0] = nullptr;
    slot_bike[1] = &no_times.b;
    slot_bike[2] = &leader.b;
    set_lineup({0, 1, 2});

    // Rider passed position 1 at 1000. Allowed: (1000 + 384) / 128 + 10 s
    // = 20.8125 s, i.e. tick 2664.
    struct {
        int time_at_2; // -1: not passed yet, race_clock is used
        int clock;
        int expected;
    } cases[] = {
        {2663, 5000, 0},
        {2664, 5000, 1},
        {-1, 2600, 0},
        {-1, 2700, 1},
    };
    for (const auto& c : cases) {
        race_clock = c.clock;
        test_bike rider({150, 1000, c.time_at_2}, c.time_at_2 == -1 ? 2 : 3);
        EXPECT_EQ(segment_off_course(&rider.b, 2), c.expected) << c.time_at_2 << " " << c.clock;
    }
}

TEST(SegmentOffCourse, StartTickWhenNoEarlierTimeAndZeroWithoutReference)
{
    off_course_bias = 10.0f;
    off_course_scale = 1.5f;
    race_start_tick = 128;
    race_clock = 0;
    test_bike leader({128 + 256, 900}, 2);
    slot_bike[3] = &leader.b;
    set_lineup({3});

    // Position 0: no earlier time, so t0 is the start tick. Allowed:
    // (128 + 1.5 * ... ) needs a time at n - 1 = -1, which no rider has.
    test_bike rider({100000}, 1);
    EXPECT_EQ(segment_off_course(&rider.b, 0), 0);

    // Position 1 with gaps: t0 falls back over missing times (n-1..n-3).
    test_bike gappy({-1, 100000}, 2);
    // t0 = race_start_tick (position 0 missing); reference r = 900 - 384.
    // limit = (128 + 774) / 128 + 10 = 17.05 s = tick 2182.
    EXPECT_EQ(segment_off_course(&gappy.b, 1), 1);
    test_bike quick({-1, 2000}, 2);
    EXPECT_EQ(segment_off_course(&quick.b, 1), 0);

    set_lineup({});
    EXPECT_EQ(segment_off_course(&gappy.b, 1), 0);
}

} // namespace
