#include "files/files.h"
#include "game/game.h"
#include "support/gl_context.h"
#include "support/race_world.h"
#include "support/terrain_files.h"
#include "support/test_support.h"
#include "track/track.h"
#include "ui/ui.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <cstring>
#include <set>
#include <string>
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
        race_test::open_world();
    }
    void TearDown() override
    {
        race_test::close_world();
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

// A start gate a long way off the field (1e12 ft once went through a
// float-to-int conversion no int holds) is refused with a console line: the
// grid runs across the middle and every bike stands on the ground.
TEST_F(RaceReset, AStartGateNoGridHoldsIsRefusedAndTheBikesStandOnTheField)
{
    std::string root = track_test::data_folder();
    test_support::write_file(root + "/gridtrack/timing_gates",
        "startinggate:\n[1e12 0 1e12] 0\n[-3e9 0 nan] 0\ncheckpoints:\n");
    slot_kind[0] = 1;
    slot_kind[1] = 2;
    reset_race(slot_kind, 0, 0, 0, 3, 0);
    ASSERT_STREQ(track_name, "gridtrack");
    EXPECT_EQ(start_gate_piece_count, 0);
    // Every bike's model warns on the console after it: look a long way back.
    EXPECT_TRUE(track_test::console_has("Warning: a start gate piece has a bad position or heading", 200));
    float side = the_terrain->field_size;
    for (int m = 0; m < 2; m++) {
        ASSERT_NE(slot_bike[m], nullptr);
        const dReal* p = dBodyGetPosition(bike_frame_body(slot_bike[m]));
        EXPECT_GT(p[0], 0.0);
        EXPECT_LT(p[0], side);
        EXPECT_GT(p[2], 0.0);
        EXPECT_LT(p[2], side);
        EXPECT_GT(p[1], 0.0);
        EXPECT_LT(p[1], 6.0);
    }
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

// ---------------------------------------------------------------------------
// Demos in the race set-up
// ---------------------------------------------------------------------------

namespace {

std::string user_file(const std::string& name)
{
    return std::string(data_dir(0)) + name;
}

uint32_t u32_at(const std::string& in, size_t at)
{
    uint32_t v = 0;
    for (int k = 0; k < 4; k++)
        v |= uint32_t(uint8_t(in[at + size_t(k)])) << (8 * k);
    return v;
}

// Where the body starts: after `lines` header lines.
size_t body_start(const std::string& bytes, int lines)
{
    size_t at = 0;
    for (int k = 0; k < lines && at != std::string::npos; k++) {
        at = bytes.find('\n', at);
        if (at != std::string::npos)
            at++;
    }
    return at;
}

class RaceResetDemos : public RaceReset {
protected:
    void SetUp() override
    {
        RaceReset::SetUp();
        demo_backups = 0;
        demo_name[0] = 0;
        demo_play_path = nullptr;
        race_clock = 0;
    }
    void TearDown() override
    {
        demo_record_stop();
        demo_playback_close();
        demo_play_path = nullptr;
        RaceReset::TearDown();
    }
};

TEST_F(RaceResetDemos, RecordedRaceIsPlayedBackByItsOwnRidersInTheEmptySlots)
{
    for (int s = 0; s < 3; s++)
        slot_kind[s] = 2;
    reset_race(slot_kind, 0, 1, 0, 4, 0);
    ASSERT_NE(demo_record_stream, nullptr);
    int start = race_start_tick;
    std::string models[3];
    for (int s = 0; s < 3; s++)
        models[s] = bike_model_name(slot_bike[s]);

    // The header counts the riders made, and the starting states are in
    // the file before the first tick (the file being saved, which takes the
    // demo's place when it is closed).
    std::string bytes = test_support::read_file(user_file("demos/default.qzdemo.saving"));
    std::string first_line = "QZ06 3 0 4 " + std::to_string(start) + "\ngridtrack\n";
    ASSERT_EQ(bytes.compare(0, first_line.size(), first_line), 0) << bytes.substr(0, 40);
    size_t at = body_start(bytes, 2 + 4 * 3);
    ASSERT_EQ(bytes.size(), at + demo_chunk_header_bytes + 3 * demo_record_bytes);
    EXPECT_EQ(u32_at(bytes, at), uint32_t(3 * demo_record_bytes)); // the first length stands plain
    EXPECT_EQ(u32_at(bytes, at + 4), 0u);
    for (int r = 0; r < 3; r++) {
        size_t record = at + demo_chunk_header_bytes + size_t(r) * demo_record_bytes;
        EXPECT_EQ(uint8_t(bytes[record]), r);
        EXPECT_EQ(u32_at(bytes, record + 1), 0u);
    }
    for (int n = 0; n < 200; n++)
        race_tick();

    // Played back with every slot empty: no auto pilot rider is added, the
    // demo's riders take slots 0..2, asleep and driven from their histories,
    // and the race takes the demo's laps and start tick.
    for (int& k : slot_kind)
        k = 0;
    race_clock = 5000;
    reset_race(slot_kind, 1, 0, 0, 1, 0);
    EXPECT_EQ(demo_record_stream, nullptr);
    ASSERT_NE(demo_playback_stream, nullptr);
    EXPECT_EQ(demo_rider_count, 3);
    EXPECT_EQ(race_clock, 0);
    EXPECT_EQ(race_laps, 4);
    EXPECT_EQ(race_start_tick, start);
    EXPECT_EQ(viewed_slot, 0);
    EXPECT_EQ(lineup_count, 3);
    for (int s = 0; s < 3; s++) {
        ASSERT_NE(slot_bike[s], nullptr) << s;
        EXPECT_EQ(slot_control[s], 1);
        EXPECT_EQ(demo_rider_info[s].slot, s);
        EXPECT_EQ(models[s], bike_model_name(slot_bike[s]));
        EXPECT_FALSE(bike_is_awake(slot_bike[s]));
        EXPECT_FLOAT_EQ(bike_roll_damping(slot_bike[s]), 100.0f);
        EXPECT_FLOAT_EQ(slot_bike[s]->full_lock_speed, 5.0f);
        EXPECT_FLOAT_EQ(slot_bike[s]->restricted_lock_speed, 50.0f);
        EXPECT_FLOAT_EQ(slot_bike[s]->restricted_lock_angle, 0.04363323f);
        // The first chunks are read: half a second ahead of the clock.
        const state_history& h = slot_history[s];
        EXPECT_GE(h.ticks[h.head], 48) << s;
        EXPECT_LE(h.ticks[h.head], 64 + 16) << s;
    }
    EXPECT_EQ(slot_bike[3], nullptr);

    // With the player in slot 0 the demo's riders follow in slots 1..3.
    slot_kind[0] = 1;
    reset_race(slot_kind, 1, 0, 0, 1, 0);
    ASSERT_NE(slot_bike[0], nullptr);
    EXPECT_EQ(slot_control[0], 0);
    EXPECT_EQ(viewed_slot, 0);
    for (int s = 1; s <= 3; s++) {
        ASSERT_NE(slot_bike[s], nullptr) << s;
        EXPECT_EQ(slot_control[s], 1);
        EXPECT_EQ(demo_rider_info[s - 1].slot, s);
        EXPECT_EQ(models[s - 1], bike_model_name(slot_bike[s]));
    }
    EXPECT_EQ(slot_bike[4], nullptr);

    // A new race closes the demo being played.
    reset_race(slot_kind, 0, 0, 0, 1, 0);
    EXPECT_EQ(demo_playback_stream, nullptr);
    EXPECT_EQ(demo_rider_count, 0);
    EXPECT_EQ(slot_bike[1], nullptr);
}

TEST_F(RaceResetDemos, ThePlayedDemoBringsItsOwnTrack)
{
    track_test::track_folder folder;
    track_test::write_track(track_test::data_folder() + "/othertrack", folder);
    test_support::write_file(track_test::data_folder() + "/othertrack/desc", "Other Track\n");
    data_index_reset();
    ASSERT_EQ(build_track_list(data_file_list()), 2);
    int grid = -1, other = -1;
    for (int i = 0; i < track_count; i++) {
        if (!strcmp(track_folders[i], "gridtrack"))
            grid = i;
        if (!strcmp(track_folders[i], "othertrack"))
            other = i;
    }
    ASSERT_GE(grid, 0);
    ASSERT_GE(other, 0);

    setting_track.current = grid;
    slot_kind[0] = slot_kind[1] = 2;
    reset_race(slot_kind, 0, 1, 0, 3, 0);
    ASSERT_STREQ(track_name, "gridtrack");
    for (int n = 0; n < 50; n++)
        race_tick();

    // The Track choice says the other track; the demo's own is loaded.
    setting_track.current = other;
    for (int& k : slot_kind)
        k = 0;
    reset_race(slot_kind, 1, 0, 0, 3, 0);
    EXPECT_STREQ(track_name, "gridtrack");
    EXPECT_EQ(demo_rider_count, 2);
    EXPECT_NE(slot_bike[1], nullptr);
    // Without the play flag the Track choice counts.
    reset_race(slot_kind, 0, 0, 0, 3, 0);
    EXPECT_STREQ(track_name, "othertrack");
    EXPECT_EQ(demo_playback_stream, nullptr);
}

TEST_F(RaceResetDemos, PlayingTheDefaultDemoDoesNotRecordOverIt)
{
    slot_kind[0] = slot_kind[1] = 2;
    reset_race(slot_kind, 0, 1, 0, 3, 0);
    for (int n = 0; n < 100; n++)
        race_tick();
    reset_race(slot_kind, 0, 0, 0, 3, 0);
    std::string recorded = test_support::read_file(user_file("demos/default.qzdemo"));
    ASSERT_GT(recorded.size(), 200u);

    // Asked to play the default demo and to record: the demo plays, and
    // the recording that would replace it as it plays is not made.
    for (int& k : slot_kind)
        k = 0;
    reset_race(slot_kind, 1, 1, 0, 3, 0);
    ASSERT_NE(demo_playback_stream, nullptr);
    EXPECT_EQ(demo_record_stream, nullptr);
    ASSERT_NE(slot_bike[1], nullptr);
    EXPECT_EQ(slot_control[1], 1);
    for (int n = 0; n < 100; n++)
        race_tick();
    EXPECT_EQ(test_support::read_file(user_file("demos/default.qzdemo")), recorded);

    // A demo played under another name is recorded over as usual.
    std::filesystem::copy_file(user_file("demos/default.qzdemo"), user_file("demos/kept.qzdemo"));
    std::string kept = user_file("demos/kept.qzdemo");
    demo_play_path = kept.c_str();
    reset_race(slot_kind, 1, 1, 0, 3, 0);
    ASSERT_NE(demo_playback_stream, nullptr);
    EXPECT_NE(demo_record_stream, nullptr);
}

TEST_F(RaceResetDemos, ADemoOfAnUnlistedFolderSetsUpNoRaceAndAMissingDemoAnOrdinaryOne)
{
    // A folder with a track in it that the track list does not hold.
    track_test::track_folder folder;
    track_test::write_track(track_test::data_folder() + "/elsewhere", folder);
    std::filesystem::create_directories(user_file("demos"));
    test_support::write_file(user_file("demos/default.qzdemo"),
        "QZ06 1 0 3 1800\nelsewhere\new125||||\n7\nSomeone\n\n");
    slot_kind[0] = 2;
    reset_race(slot_kind, 0, 0, 0, 3, 0);
    ASSERT_NE(slot_bike[0], nullptr);

    reset_race(slot_kind, 1, 0, 0, 3, 0);
    EXPECT_TRUE(track_test::console_has("Demo track elsewhere is not installed"));
    EXPECT_EQ(slot_bike[0], nullptr);
    EXPECT_EQ(demo_playback_stream, nullptr);
    EXPECT_EQ(demo_rider_count, 0);
    EXPECT_STREQ(track_name, "gridtrack"); // the loaded track is kept

    // No demo to play: the race is set up from the slot kinds.
    std::filesystem::remove(user_file("demos/default.qzdemo"));
    for (int& k : slot_kind)
        k = 0;
    reset_race(slot_kind, 1, 0, 0, 3, 0);
    EXPECT_EQ(demo_playback_stream, nullptr);
    ASSERT_NE(slot_bike[0], nullptr);
    EXPECT_EQ(slot_control[0], 2);
}

TEST_F(RaceResetDemos, ANewRaceEndsTheRecordingAndATimeTrialStartsUnrecorded)
{
    slot_kind[0] = 2;
    reset_race(slot_kind, 0, 1, 0, 3, 0);
    ASSERT_NE(demo_record_stream, nullptr);
    for (int n = 0; n < 20; n++)
        race_tick();
    reset_race(slot_kind, 0, 0, 0, 3, 0);
    EXPECT_EQ(demo_record_stream, nullptr);
    // The chunks of ticks 0 and 16 made it into the file, and the stop's
    // chunk of tick 20 with the snapshot of that tick: the race to its end.
    std::string bytes = test_support::read_file(user_file("demos/default.qzdemo"));
    size_t at = body_start(bytes, 2 + 4);
    ASSERT_EQ(bytes.size(), at + 3 * demo_chunk_header_bytes + 6 * demo_record_bytes);
    size_t last = at + 2 * demo_chunk_header_bytes + 5 * demo_record_bytes;
    EXPECT_EQ(u32_at(bytes, last + 4), 20u);
    EXPECT_EQ(u32_at(bytes, last + demo_chunk_header_bytes + 1), 20u);

    // A time trial's restart flushes and closes the attempt's recording;
    // the next one starts when the player completes a lap.
    reset_race(nullptr, 0, 1, 0, 1, 0);
    EXPECT_EQ(demo_record_stream, nullptr);
    bytes = test_support::read_file(user_file("gridtrack/lastlap.qzdemo"));
    ASSERT_EQ(bytes.compare(0, 7, "QZ06 1 "), 0);
    at = body_start(bytes, 2 + 4);
    ASSERT_EQ(bytes.size(), at + demo_chunk_header_bytes + demo_record_bytes);
    EXPECT_EQ(u32_at(bytes, at + 4), 38400u);
}

} // namespace
