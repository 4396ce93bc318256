#include "files/files.h"
#include "game/game.h"
#include "net/net.h"
#include "support/terrain_files.h"
#include "support/test_support.h"
#include "track/track.h"

#include <gtest/gtest.h>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

timing_gate two_gates[2];

// A timed track of two gates a lap: positions 0, 1 are lap 1, then two a lap.
void timed_track()
{
    gate_records = two_gates;
    gate_count = 2;
    first_lap_length = 2;
    normal_lap_length = 2;
    race_start_tick = 0;
    race_time_limit = 0;
    race_over = 0;
    udp_socket = -1;
    state_history_clear_all();
    for (int s = 0; s < rider_slot_count; s++) {
        slot_bike[s] = nullptr;
        slot_control[s] = 1;
    }
}

struct test_bike {
    std::unique_ptr<bike, decltype(&free)> b{static_cast<bike*>(calloc(1, sizeof(bike))), &free};
    test_bike(int slot, std::initializer_list<int> times)
    {
        grow_array_init(&b->gate_times, sizeof(int));
        for (int t : times)
            grow_array_append(&b->gate_times, &t);
        b->gates_passed = int(times.size());
        b->slot = slot;
        b->info.name = "testbike";
        snprintf(b->number, sizeof b->number, "%d", slot + 7);
        slot_bike[slot] = b.get();
    }
    ~test_bike()
    {
        grow_array_free(&b->gate_times);
        slot_bike[b->slot] = nullptr;
    }
};

// The running order as the classification would build it, without ending
// the race.
void lineup_of(std::initializer_list<int> slots)
{
    lineup_count = 0;
    for (int s : slots)
        lineup[lineup_count++] = {s, 0, 0};
}

TEST(Classification, OrderIsMoreGatesThenEarlierTickThenLowerSlot)
{
    timed_track();
    race_laps = race_final_laps = 1000;
    test_bike a(0, {100, 200});
    test_bike b(1, {100, 200, 300});
    test_bike c(2, {100, 190});
    test_bike d(3, {100, 200});
    for (int s = 0; s < 4; s++)
        slot_control[s] = 2; // auto pilot riders are never done offline: the race goes on
    update_classification();
    ASSERT_EQ(lineup_count, 4);
    int order[4];
    for (int i = 0; i < 4; i++)
        order[i] = lineup[i].slot;
    EXPECT_EQ(std::vector<int>(order, order + 4), (std::vector<int>{1, 2, 0, 3}));
    EXPECT_EQ(lineup[0].last_gate_tick, 300);
    EXPECT_EQ(race_over, 0);

    lineup_row x{5, 3, 10}, y{4, 3, 10};
    EXPECT_GT(compare_classification(&x, &y), 0);
    EXPECT_LT(compare_classification(&y, &x), 0);
}

// On a server's clock the race's ticks may stand past 2^31, where they read
// negative, or run through the wrap: the earlier passage still leads.
TEST(Classification, TheEarlierPassageLeadsOnTheWholeClock)
{
    const uint32_t bases[] = {0u, 0x80000000u - 195u, 0xFFFFFFFFu - 195u, 0xFFFFFFFFu - 189u, 0xC0000000u};
    for (uint32_t base : bases) {
        timed_track();
        race_laps = race_final_laps = 1000;
        race_start_tick = int(base - 1000u);
        race_clock = int(base + 400u);
        auto at = [&](uint32_t t) { return int(base + t); };
        test_bike a(0, {at(100), at(200)});
        test_bike b(1, {at(100), at(200), at(300)});
        test_bike c(2, {at(100), at(190)});
        for (int s = 0; s < 3; s++)
            slot_control[s] = 2;
        update_classification();
        ASSERT_EQ(lineup_count, 3);
        EXPECT_EQ((std::vector<int>{lineup[0].slot, lineup[1].slot, lineup[2].slot}), (std::vector<int>{1, 2, 0}))
            << "clock from " << base;
        lineup_row x{5, 3, at(190)}, y{4, 3, at(200)};
        EXPECT_LT(compare_classification(&x, &y), 0) << base;
        EXPECT_GT(compare_classification(&y, &x), 0) << base;
    }
}

TEST(Classification, AnEmptyRaceEndsAtOnceWithoutResults)
{
    std::string root = track_test::data_folder();
    timed_track();
    update_classification();
    EXPECT_EQ(race_over, 1);
    EXPECT_EQ(lineup_count, 0);
    EXPECT_FALSE(test_support::file_exists(root + "/user/Brakmoor/results.txt"));
}

TEST(Classification, HalfTimeAndTheLapsAfterTheTimeLimit)
{
    timed_track();
    race_laps = 2;
    race_time_limit = 600 * 128; // 10 minutes
    race_final_laps = race_half_lap = 1000000;
    // The leader has completed 2 laps (positions 0..3) at 5:00.
    test_bike leader(0, {1000, 2000, 3000, 4000});
    slot_control[0] = 2;
    race_clock = 300 * 128;
    update_classification();
    EXPECT_EQ(race_half_lap, 3);
    EXPECT_EQ(race_final_laps, 1000000);

    // Four laps done when the time runs out, the fifth finished after it.
    std::vector<int> times;
    for (int p = 0; p < 10; p++)
        times.push_back(p < 8 ? 9000 * (p + 1) : 600 * 128 + 1000 * (p - 7));
    test_bike runner(1, {});
    for (int t : times)
        grow_array_append(&runner.b->gate_times, &t);
    runner.b->gates_passed = 10;
    slot_control[1] = 2;
    race_clock = 600 * 128 + 5000;
    update_classification();
    EXPECT_EQ(race_final_laps, 7);
}

TEST(Classification, CuttingPenaltyFinalOrderAndResults)
{
    std::string root = track_test::data_folder();
    timed_track();
    track_name = "testtrack";
    race_laps = race_final_laps = 2;
    race_half_lap = 1;
    race_clock = 10000;
    // The field rides positions 1 to 3 in 10 s (1280 ticks). The cutter
    // misses position 2 and is at 3 just 7 s after 1: 10 + 1 - 7 = 4 s.
    test_bike x(0, {1024, 2048, 2688, 3328});
    test_bike y(1, {1152, 2176, 2816, 3456});
    test_bike cutter(2, {1088, 2112, -1, 3008});
    lineup_of({0, 1, 2});
    EXPECT_EQ(expected_segment_time(1, 3), 1280);
    EXPECT_EQ(expected_segment_time(-1, 0), (1024 + 1152 + 1088) / 3);
    // History-driven riders with nothing stored are done offline.
    update_classification();
    ASSERT_EQ(race_over, 1);
    EXPECT_EQ(lineup[0].slot, 2); // on the road the cutter leads
    EXPECT_EQ(final_classification[0].slot, 0);
    EXPECT_EQ(final_classification[1].slot, 1);
    EXPECT_EQ(final_classification[2].slot, 2);
    EXPECT_EQ(final_classification[2].last_gate_tick, 3008 + 512);
    EXPECT_EQ(final_classification[2].gates_passed, 4); // less than a best lap: no lap taken away

    std::string results = test_support::read_file(root + "/user/Brakmoor/results.txt");
    std::string first = "Time=0.00|Laps=2|Track=testtrack|Date=";
    ASSERT_EQ(results.compare(0, first.size(), first), 0) << results;
    size_t header = results.find("\r\n") + 2;
    std::string rest = results.substr(header);
    EXPECT_EQ(rest,
        " No. |         Bike | Laps | Total Time | BLap |  Best Time\r\n"
        "   7 |     testbike |    2 |   0:26.000 |    2 |   0:10.000\r\n"
        "   8 |     testbike |    2 |   0:27.000 |    2 |   0:10.000\r\n"
        "   9 |     testbike |    2 |   0:27.500 |    2 |   0:07.000\r\n"
        "\r\n4\r\n   8.000   16.000\r\n  21.000   26.000\r\n"
        "\r\n4\r\n   9.000   17.000\r\n  22.000   27.000\r\n"
        "\r\n4\r\n   8.500   16.500\r\n      -1   23.500\r\n");
    track_name = nullptr;
}

TEST(Classification, PenaltyTakesWholeLapsAtTheBestLapTime)
{
    track_test::data_folder();
    timed_track();
    race_laps = race_final_laps = 3;
    race_clock = 100000;
    test_bike field(0, {12800, 25600, 50200, 51200, 64000, 76800});
    // The cutter skips position 2 and is at 3 ten seconds after 1; its best
    // lap from lap 2 on is that short lap 2 (1280 ticks).
    test_bike cutter(1, {12800, 25600, -1, 26880, 39680, 52480});
    lineup_of({0, 1});
    EXPECT_EQ(expected_segment_time(1, 3), 51200 - 25600);
    lineup_of({});
    EXPECT_EQ(expected_segment_time(1, 3), 7680); // nobody to go by: a minute
    update_classification();
    ASSERT_EQ(race_over, 1);
    // Penalty 25600 + 128 - 1280 = 24448 ticks: a best lap comes off while
    // the penalty is larger and the rider is past lap 1.
    const lineup_row& row = final_classification[1];
    ASSERT_EQ(row.slot, 1);
    EXPECT_EQ(row.gates_passed, 2);
    EXPECT_EQ(row.last_gate_tick, 52480 + 24448 - 2 * 1280);
    EXPECT_EQ(final_classification[0].slot, 0);
}

// A rider penalised from three laps to one keeps, in the results file, the
// best of the laps it rode before the penalty: lap 2 of 10 s.
TEST(Classification, ResultsKeepThePenalisedRidersBestLap)
{
    std::string root = track_test::data_folder();
    timed_track();
    track_name = "testtrack";
    race_laps = race_final_laps = 3;
    race_clock = 100000;
    test_bike field(0, {12800, 25600, 50200, 51200, 64000, 76800});
    test_bike cutter(1, {12800, 25600, -1, 26880, 39680, 52480});
    field.b->finished = 1;
    cutter.b->finished = 1;
    lineup_of({0, 1});
    update_classification();
    ASSERT_EQ(race_over, 1);
    ASSERT_EQ(final_classification[1].slot, 1);
    ASSERT_EQ(final_classification[1].gates_passed, 2);
    std::string results = test_support::read_file(root + "/user/Brakmoor/results.txt");
    // The cutter (number 8): one lap left after the penalty, lap 2 its best.
    EXPECT_NE(results.find("   8 |     testbike |    1 |   9:41.000 |    2 |   0:10.000\r\n"), std::string::npos)
        << results;
    // The field's laps 2 and 3 are equal: the earlier is its best.
    EXPECT_NE(results.find("   7 |     testbike |    3 |  10:00.000 |    2 |   3:20.000\r\n"), std::string::npos)
        << results;
    track_name = nullptr;
}

} // namespace
