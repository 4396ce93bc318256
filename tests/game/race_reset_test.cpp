#include "files/files.h"
#include "game/game.h"
#include "support/gl_context.h"
#include "support/terrain_files.h"
#include "support/test_support.h"
#include "track/track.h"
#include "ui/ui.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

namespace {

TEST(StartOrder, ShuffledTheSameWayForTheSameSeed)
{
    make_start_order(0);
    std::vector<int> first(start_order, start_order + 80);
    make_start_order(0);
    EXPECT_EQ(std::vector<int>(start_order, start_order + 80), first);
    EXPECT_EQ(std::set<int>(first.begin(), first.end()).size(), 80u);
    // The exchange with an earlier place only: every row moves, and the
    // permutation is one cycle through all 80 rows.
    int length = 0, i = 0;
    do {
        EXPECT_NE(first[size_t(i)], i);
        i = first[size_t(i)];
        length++;
    } while (i != 0 && length <= 80);
    EXPECT_EQ(length, 80);
    make_start_order(38400);
    EXPECT_NE(std::vector<int>(start_order, start_order + 80), first);
    EXPECT_EQ(start_order_cursor, 0);
}

TEST(StartGrid, RowsBehindTheStartPositions)
{
    start_gate_piece_count = 12;
    for (int i = 0; i < 12; i++) {
        start_gate_pieces[i].pivot[0] = 100.0f + 3.5f * i;
        start_gate_pieces[i].pivot[2] = 50.0f;
        start_gate_pieces[i].yaw = 0.3f;
    }
    float x, z, a;
    grid_position(15, 12, &x, &z, &a);
    EXPECT_FLOAT_EQ(a, 0.3f);
    EXPECT_FLOAT_EQ(x, 100.0f + 3.5f * 3 + std::sin(0.3f) * 10.625f);
    EXPECT_FLOAT_EQ(z, 50.0f + std::cos(0.3f) * 10.625f);
    grid_position(3, 12, &x, &z, &a);
    EXPECT_FLOAT_EQ(x, 100.0f + 3.5f * 3 + std::sin(0.3f) * 0.625f);
    EXPECT_FLOAT_EQ(z, 50.0f + std::cos(0.3f) * 0.625f);
    start_gate_piece_count = 0;
}

class RaceReset : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string root = track_test::data_folder();
        ASSERT_TRUE(render_test::gl_context_open());
        track_test::track_folder folder;
        track_test::write_track(root + "/gridtrack", folder);
        test_support::write_file(root + "/gridtrack/desc", "Grid Track\n");
        ASSERT_GE(build_track_list(data_file_list()), 1);
        setting_track.current = 0;
        ASSERT_STREQ(track_folders[0], "gridtrack");
        the_terrain = track_test::new_terrain();
        dInitODE2(0);
        ode_world = dWorldCreate();
        dWorldSetGravity(ode_world, 0, -32, 0);
        contact_group = dJointGroupCreate(0);
        for (int i = 0; i < rider_slot_count; i++)
            slot_kind[i] = 0;
    }
    void TearDown() override
    {
        for (bike*& b : slot_bike)
            if (b) {
                bike_free(b);
                b = nullptr;
            }
        free_track();
        dJointGroupDestroy(contact_group);
        dWorldDestroy(ode_world);
        dCloseODE();
    }
};

TEST_F(RaceReset, SlotKindsLapsAndTheStartTick)
{
    slot_kind[0] = 1; // the player
    slot_kind[1] = 2;
    slot_kind[2] = 3; // an auto pilot rider on a 125
    slot_kind[4] = 1; // a second player counts as empty
    race_clock = 1234;
    reset_race(slot_kind, 0, 0, 0, 5, 0);
    ASSERT_STREQ(track_name, "gridtrack");
    EXPECT_EQ(time_trial_mode, 0);
    EXPECT_EQ(race_clock, 0);
    EXPECT_EQ(race_laps, 5);
    EXPECT_EQ(race_final_laps, 5);
    EXPECT_EQ(race_half_lap, 3);
    EXPECT_EQ(race_over, 0);
    EXPECT_EQ(start_countdown, 640);
    EXPECT_GE(race_start_tick, 13 * 128);
    EXPECT_LT(race_start_tick, 15 * 128);
    EXPECT_EQ(viewed_slot, 0);
    ASSERT_NE(slot_bike[0], nullptr);
    EXPECT_EQ(slot_control[0], 0);
    ASSERT_NE(slot_bike[1], nullptr);
    EXPECT_EQ(slot_control[1], 2);
    EXPECT_STREQ(slot_rider_info[1].name, "Roborider");
    ASSERT_NE(slot_bike[2], nullptr);
    EXPECT_NE(strstr(bike_model_name(slot_bike[2]), "125"), nullptr) << bike_model_name(slot_bike[2]);
    EXPECT_EQ(slot_bike[3], nullptr);
    EXPECT_EQ(slot_bike[4], nullptr);
    EXPECT_EQ(slot_control[4], 1);
    EXPECT_EQ(lineup_count, 3);
    // The slot kinds handed in are read, not changed.
    EXPECT_EQ(slot_kind[4], 1);

    // Without start positions the grid runs across the middle of the
    // terrain, 5 ft apart, each bike resting on the ground.
    const dReal* first = dBodyGetPosition(bike_frame_body(slot_bike[0]));
    float side = the_terrain->field_size;
    EXPECT_NEAR(first[0], side / 2, 1.0);
    EXPECT_NEAR(first[2], side / 2, 6.0);
    for (int m = 0; m < 3; m++) {
        const dReal* p = dBodyGetPosition(bike_frame_body(slot_bike[m]));
        EXPECT_NEAR(p[0] - first[0], 5.0 * m, 0.01);
        EXPECT_NEAR(p[2], first[2], 1.0);
        EXPECT_GT(p[1], 0.0);
        EXPECT_LT(p[1], 6.0);
    }

    // The same clock gives the same start order and the same start tick.
    int start = race_start_tick;
    race_clock = 1234;
    reset_race(slot_kind, 0, 0, 10 * 60 * 128, 2, 0);
    EXPECT_EQ(race_start_tick, start);
    EXPECT_EQ(race_final_laps, 1000000);
    EXPECT_EQ(race_half_lap, 1000000);
    EXPECT_EQ(race_time_limit, 10 * 60 * 128);
}

TEST_F(RaceReset, AnEmptyGridGetsAnAutoPilotRiderAndATimeTrialOnlyThePlayer)
{
    race_clock = 0;
    reset_race(slot_kind, 0, 0, 0, 3, 0);
    ASSERT_NE(slot_bike[0], nullptr);
    EXPECT_EQ(slot_control[0], 2);
    EXPECT_EQ(lineup_count, 1);

    reset_race(nullptr, 0, 0, 0, 1, 0);
    EXPECT_EQ(time_trial_mode, 1);
    EXPECT_EQ(race_clock, 38400);
    ASSERT_NE(slot_bike[0], nullptr);
    EXPECT_EQ(slot_control[0], 0);
    EXPECT_EQ(viewed_slot, 0);
    for (int m = 1; m < rider_slot_count; m++)
        EXPECT_EQ(slot_bike[m], nullptr);
}

TEST_F(RaceReset, AMissingTrackLeavesNoRiders)
{
    slot_kind[0] = 2;
    reset_race(slot_kind, 0, 0, 0, 3, 0);
    ASSERT_NE(slot_bike[0], nullptr);
    // The list's own name goes back afterwards, so the list frees what it made.
    const char* listed = track_folders[0];
    track_folders[0] = "nosuchtrack";
    reset_race(slot_kind, 0, 0, 0, 3, 0);
    EXPECT_EQ(track_name, nullptr);
    EXPECT_EQ(slot_bike[0], nullptr);
    EXPECT_EQ(track_loaded(), 0);
    track_folders[0] = listed;
}

} // namespace

namespace {

TEST_F(RaceReset, StepRunsOneTickOnlyWhilePaused)
{
    slot_kind[0] = 1;
    reset_race(slot_kind, 0, 0, 0, 3, 0);
    control_bindings_reset();
    binding_step.key_name = ".";
    binding_step.key_code = 0x1034;
    menu_screen = -1;
    view_mode = 0;
    paused = 0;
    int clock = race_clock;
    input_dispatch(0x1034, 1);
    EXPECT_EQ(race_clock, clock);
    paused = 1;
    input_dispatch(0x1034, 1);
    EXPECT_EQ(race_clock, clock + 1);
    input_dispatch(0x1034, 0);
    EXPECT_EQ(race_clock, clock + 1);
}

} // namespace
