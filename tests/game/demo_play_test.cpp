#include "demo_fixture.h"

#include <map>

namespace {

using namespace demo_test;

std::string v6_header(int riders, const std::string& track = "demotrack")
{
    std::string h = "QZ06 " + std::to_string(riders) + " 0 3 1800\n" + track + "\n";
    for (int r = 0; r < riders; r++)
        h += rider_block("ew125", std::to_string(10 + r), "Rider " + std::to_string(r));
    return h;
}

// Plays a file written into the per-user folder.
class DemoFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        track_test::data_folder();
        state_history_clear_all();
        time_trial_mode = 0;
        race_clock = 0;
        for (int& c : slot_control)
            c = 1;
    }
    void TearDown() override
    {
        demo_playback_close();
        demo_play_path = nullptr;
        time_trial_mode = 0;
    }
    int open(const std::string& bytes)
    {
        path = user_folder() + "test.qzdemo";
        test_support::write_file(path, bytes);
        demo_play_path = path.c_str();
        return demo_playback_open();
    }
    // Ticks stored in the slot, newest first.
    static std::vector<int> ticks(int slot)
    {
        std::vector<int> out;
        const state_history& h = slot_history[slot];
        for (int i = 0; i < state_history_length; i++) {
            int place = ((h.head - i) % state_history_length + state_history_length) % state_history_length;
            if (h.ticks[place] < 0)
                break;
            out.push_back(h.ticks[place]);
        }
        return out;
    }
    std::string path;
};

TEST_F(DemoFile, HeaderFillsTheRiderInfoAndTheRace)
{
    std::string h = "QZ06 2 7680 4 1900\ndemotrack\n"
                    "vrf250|gear.png|graphics.png|wheels.png|helmet.png\n1234\nFirst\nextra line\n\n"
                    "zk250f|../escape.png\n7\n\n\n";
    ASSERT_EQ(open(h), 1);
    EXPECT_NE(demo_playback_stream, nullptr);
    EXPECT_EQ(demo_version, 6);
    EXPECT_EQ(demo_rider_count, 2);
    EXPECT_EQ(race_time_limit, 7680);
    EXPECT_EQ(race_laps, 4);
    EXPECT_EQ(race_start_tick, 1900);
    EXPECT_STREQ(demo_play_track, "demotrack");
    EXPECT_EQ(demo_play_position, uint32_t(h.size()));
    EXPECT_EQ(demo_play_next_tick, 1);
    EXPECT_EQ(demo_play_first_tick, -1);
    const demo_rider& a = demo_rider_info[0];
    EXPECT_STREQ(a.model, "vrf250");
    EXPECT_STREQ(demo_rider_model(&a), "vrf250(2008)");
    EXPECT_STREQ(a.number, "123"); // three characters at most
    EXPECT_STREQ(a.name, "First");
    EXPECT_STREQ(a.riding_gear, "gear.png");
    EXPECT_STREQ(a.bike_graphics, "graphics.png");
    EXPECT_STREQ(a.wheels, "wheels.png");
    EXPECT_STREQ(a.helmet, "helmet.png");
    EXPECT_EQ(a.slot, -1);
    const demo_rider& b = demo_rider_info[1];
    EXPECT_STREQ(b.model, "zk250f");
    EXPECT_EQ(b.riding_gear, nullptr); // a name that leaves the data folders is not kept
    EXPECT_EQ(b.bike_graphics, nullptr); // fields not present stay unset
    EXPECT_STREQ(b.number, "7");
    EXPECT_STREQ(b.name, "");
    EXPECT_EQ(demo_rider_info[2].model, nullptr);

    EXPECT_EQ(demo_rider_take_slot(4), 0);
    EXPECT_EQ(demo_rider_take_slot(9), 1);
    EXPECT_EQ(demo_rider_take_slot(10), -1);
    EXPECT_EQ(demo_rider_info[1].slot, 9);

    // A header with only version, riders and time limit.
    ASSERT_EQ(open("QZ05 0 0\ndemotrack\n"), 1);
    EXPECT_EQ(race_start_tick, 1792);
    EXPECT_EQ(race_laps, 0);
}

TEST_F(DemoFile, RefusedHeaders)
{
    const char* refused[] = {
        "",
        "QZ06 1 0 3 0\n",                          // no track line
        "QZ06 0 0 3 0\ndemotrack",                 // track line without its newline
        "QZ06 1 0 3 0\ndemotrack\newx|a\n12\n",    // rider block cut short
        "QZ07 0 0 3 0\ndemotrack\n",               // unknown version
        "QZ03 0 0 3 0\ndemotrack\n",
        "QZ06 0\ndemotrack\n",                     // fewer than three numbers
        "XY06 0 0 3 0\ndemotrack\n",
        "QZ06 161 0 3 0\ndemotrack\n",             // more riders than slots
        "QZ06 -1 0 3 0\ndemotrack\n",
        "QZ06 0 0 3 0\n../../etc\n",               // a track outside the data folders
        "QZ06 0 0 3 0\n\n",
    };
    for (const char* h : refused) {
        EXPECT_EQ(open(h), 0) << h;
        EXPECT_EQ(demo_playback_stream, nullptr);
        EXPECT_EQ(demo_play_track, nullptr);
        EXPECT_EQ(demo_rider_count, 0);
        EXPECT_EQ(demo_rider_info[0].model, nullptr);
    }
    // A line and its newline must fit in 1023 bytes.
    std::string long_line = "QZ06 1 0 3 0\ndemotrack\new125\n1\n" + std::string(1023, 'a') + "\n\n";
    EXPECT_EQ(open(long_line), 0);
    std::string fits = "QZ06 1 0 3 0\ndemotrack\new125\n1\n" + std::string(1022, 'a') + "\n\n";
    EXPECT_EQ(open(fits), 1);
    EXPECT_EQ(strlen(demo_rider_info[0].name), 1022u);
    demo_play_path = "/nonexistent/demo.qzdemo";
    EXPECT_EQ(demo_playback_open(), 0);
}

// The rider tables hold 160: a header of a full field is taken with every
// rider's block, one more is refused.
TEST_F(DemoFile, AHeaderOfAFullFieldOfRidersIsTaken)
{
    struct row {
        int riders;
        int taken;
    } rows[] = {{159, 1}, {160, 1}, {161, 0}};
    for (const row& r : rows) {
        EXPECT_EQ(open(v6_header(r.riders)), r.taken) << r.riders << " riders";
        EXPECT_EQ(demo_rider_count, r.taken ? r.riders : 0) << r.riders << " riders";
        if (!r.taken)
            continue;
        const demo_rider& last = demo_rider_info[r.riders - 1];
        EXPECT_STREQ(last.model, "ew125");
        EXPECT_STREQ(last.number, std::to_string(10 + r.riders - 1).substr(0, 3).c_str());
        EXPECT_STREQ(last.name, ("Rider " + std::to_string(r.riders - 1)).c_str());
    }
}

TEST_F(DemoFile, ReadsSixtyFourTicksAheadOfTheClock)
{
    chunk_writer w;
    for (uint32_t t = 100; t < 400; t++)
        w.chunk(t, 1, chunk_writer::record(0, t, marked_state(int(t & 0xff))));
    std::string h = v6_header(1);
    ASSERT_EQ(open(h + w.bytes), 1);
    demo_rider_info[0].slot = 5;
    race_clock = 7;
    demo_playback_read();
    // The first state chunk sets the race clock to its tick.
    EXPECT_EQ(race_clock, 100);
    EXPECT_EQ(demo_play_first_tick, 100);
    EXPECT_EQ(demo_play_next_tick, 165);
    std::vector<int> t = ticks(5);
    ASSERT_EQ(t.size(), 66u);
    EXPECT_EQ(t.front(), 165);
    EXPECT_EQ(t.back(), 100);
    EXPECT_EQ(slot_history[5].states[slot_history[5].head][0], 165);
    EXPECT_EQ(demo_play_position, uint32_t(h.size() + 66 * 53));
    race_clock = 101;
    demo_playback_read();
    EXPECT_EQ(demo_play_next_tick, 166);
}

TEST_F(DemoFile, AtMostOneHundredTwentyEightChunksACall)
{
    chunk_writer w;
    for (uint32_t k = 0; k < 300; k++)
        w.chunk(0, 1, chunk_writer::record(0, k, marked_state(1)));
    std::string h = v6_header(1);
    ASSERT_EQ(open(h + w.bytes), 1);
    demo_rider_info[0].slot = 0;
    demo_playback_read();
    EXPECT_EQ(demo_play_position, uint32_t(h.size() + 128 * 53));
    EXPECT_EQ(ticks(0).size(), 128u);
    demo_playback_read();
    EXPECT_EQ(demo_play_position, uint32_t(h.size() + 256 * 53));
}

TEST_F(DemoFile, TextChunksPrintAndAChunkStillArrivingIsReadWhenWhole)
{
    chunk_writer w;
    w.chunk(5, 2, "rider 12 says hello");
    w.chunk(50, 1, chunk_writer::record(0, 50, marked_state(3)) + chunk_writer::record(0, 54, marked_state(4)));
    std::string h = v6_header(1);
    std::string whole = h + w.bytes;
    // Only part of the state chunk is there yet.
    ASSERT_EQ(open(whole.substr(0, whole.size() - 30)), 1);
    demo_rider_info[0].slot = 2;
    race_clock = 3;
    demo_playback_read();
    EXPECT_TRUE(track_test::console_has("rider 12 says hello"));
    EXPECT_EQ(race_clock, 3); // a text chunk does not move the clock
    EXPECT_EQ(demo_play_next_tick, 1);
    EXPECT_EQ(demo_play_first_tick, -1);
    EXPECT_TRUE(ticks(2).empty());
    uint32_t after_text = uint32_t(h.size() + 9 + 19);
    EXPECT_EQ(demo_play_position, after_text);
    demo_playback_read();
    EXPECT_EQ(demo_play_position, after_text);

    // The rest arrives: the chunk is read from its start.
    test_support::write_file(path, whole);
    demo_playback_read();
    EXPECT_EQ(race_clock, 50);
    EXPECT_EQ(ticks(2), (std::vector<int>{54, 50}));
    EXPECT_EQ(demo_play_position, uint32_t(whole.size()));
}

TEST_F(DemoFile, GhostLapIsPlayedFromTheStartOfTheAttempt)
{
    chunk_writer w;
    w.chunk(100, 1, chunk_writer::record(0, 100, marked_state(1)) + chunk_writer::record(1, 104, marked_state(2)));
    w.chunk(116, 1, chunk_writer::record(0, 116, marked_state(3)));
    ASSERT_EQ(open(v6_header(2) + w.bytes), 1);
    demo_rider_info[0].slot = 1;
    demo_rider_info[1].slot = 2;
    time_trial_mode = 1;
    race_clock = 38400;
    demo_playback_read();
    EXPECT_EQ(race_clock, 38400);
    EXPECT_EQ(demo_play_tick_offset, 38300);
    EXPECT_EQ(ticks(1), (std::vector<int>{38416, 38400}));
    EXPECT_EQ(ticks(2), (std::vector<int>{38404}));
    EXPECT_EQ(demo_play_next_tick, 38416);
}

TEST_F(DemoFile, HostileChunksArePassedOverWithoutHarm)
{
    chunk_writer w;
    std::string good = chunk_writer::record(0, 20, marked_state(9));
    // Ordinals past the header's riders and past every slot, a negative
    // tick, then a good record in the same chunk.
    w.chunk(20, 1, chunk_writer::record(1, 21, marked_state(1)) + chunk_writer::record(200, 22, marked_state(1)) +
                       chunk_writer::record(0, 0xffffffffu, marked_state(1)) + good);
    w.chunk(24, 1, std::string(50, 'x'));                 // not a whole number of records
    w.chunk(0xfffffff0u, 1, chunk_writer::record(0, 30, marked_state(1))); // a tick out of range
    w.chunk(28, 7, "unknown type");
    w.chunk(30, 2, std::string(5000, 'z'));                // longer than a console line
    w.chunk(32, 1, chunk_writer::record(0, 32, marked_state(8)));
    std::string h = v6_header(1);
    ASSERT_EQ(open(h + w.bytes), 1);
    demo_rider_info[0].slot = 3;
    demo_rider_info[1].slot = 4; // not a rider of this demo
    demo_playback_read();
    EXPECT_EQ(ticks(3), (std::vector<int>{32, 20}));
    EXPECT_TRUE(ticks(4).empty());
    EXPECT_EQ(demo_play_position, uint32_t(h.size() + w.bytes.size()));
    EXPECT_TRUE(track_test::console_has(std::string(100, 'z')));
    EXPECT_EQ(race_clock, 20);
    EXPECT_EQ(demo_play_next_tick, 32);
}

TEST_F(DemoFile, AChunkLongerThanTheFileEndsTheDemoThere)
{
    chunk_writer w;
    w.chunk(10, 1, chunk_writer::record(0, 10, marked_state(1)));
    std::string bytes = v6_header(1) + w.bytes;
    size_t bad_at = bytes.size();
    put_u32(bytes, 0x7ffffff0u ^ w.last); // a length far past the end
    put_u32(bytes, 12);
    bytes.push_back(1);
    bytes += chunk_writer::record(0, 12, marked_state(2));
    ASSERT_EQ(open(bytes), 1);
    demo_rider_info[0].slot = 0;
    for (int k = 0; k < 3; k++)
        demo_playback_read();
    EXPECT_EQ(ticks(0), (std::vector<int>{10}));
    EXPECT_EQ(demo_play_position, uint32_t(bad_at));

    // Arbitrary bytes after a good header: nothing breaks.
    std::string noise = v6_header(2);
    uint32_t x = 12345;
    for (int k = 0; k < 4000; k++) {
        x = x * 1103515245u + 12345u;
        noise.push_back(char(x >> 23));
    }
    ASSERT_EQ(open(noise), 1);
    demo_rider_info[0].slot = 0;
    demo_rider_info[1].slot = 159;
    for (int k = 0; k < 20; k++) {
        race_clock += 50;
        demo_playback_read();
    }
    for (int t : ticks(0))
        EXPECT_GE(t, 0);
}

// Versions 4 and 5: one block per tick, a state per rider in slot order.
struct old_version {
    int version;
    int size;
};

class OldDemo : public DemoRace, public ::testing::WithParamInterface<old_version> {};

TEST_P(OldDemo, BlocksGoToTheHistoryDrivenSlotsAndSeekByTheBlockSize)
{
    const old_version v = GetParam();
    start_race(2);
    make_history_driven();
    // Three riders in the header, two history-driven slots: the third
    // rider's states are read and dropped.
    std::string h = "QZ0" + std::to_string(v.version) + " 3 0 2\ndemotrack\n";
    for (int r = 0; r < 3; r++)
        h += "ew125|||\n" + std::to_string(r) + "\n";
    std::string body;
    const int blocks = 300;
    for (int k = 0; k < blocks; k++)
        for (int r = 0; r < 3; r++)
            body += marked_state((k * 3 + r) & 0xff, v.size);
    std::string path = user_folder() + "old.qzdemo";
    test_support::write_file(path, h + body);
    demo_play_path = path.c_str();
    ASSERT_EQ(demo_playback_open(), 1);
    EXPECT_EQ(demo_version, v.version);
    EXPECT_EQ(race_start_tick, 1792);
    EXPECT_EQ(race_laps, 2);
    state_history_clear_all();
    race_clock = 0;
    demo_playback_read();
    auto marker_at = [](int slot, int tick) {
        const state_history& hs = slot_history[slot];
        for (int i = 0; i < state_history_length; i++)
            if (hs.ticks[i] == tick)
                return int(hs.states[i][0]);
        return -1;
    };
    EXPECT_EQ(demo_play_next_tick, 9);
    for (int k = 0; k <= 8; k++) {
        EXPECT_EQ(marker_at(0, k), (k * 3) & 0xff);
        EXPECT_EQ(marker_at(1, k), (k * 3 + 1) & 0xff);
    }
    if (v.size < bike_state_bytes) { // the old form fills only its own bytes
        EXPECT_EQ(slot_history[0].states[slot_history[0].head][v.size], 0);
    }
    EXPECT_EQ(slot_engine_sound[0].volume_factor, 1.0f);

    for (int n = 0; n < 200; n++)
        race_tick();
    EXPECT_EQ(race_clock, 200);
    // Back one second: T = 200 - 128 - 1; the stream stands at block T.
    demo_seek(-1.0f);
    EXPECT_EQ(race_clock, 72);
    EXPECT_EQ(marker_at(0, 71), (71 * 3) & 0xff);
    EXPECT_EQ(marker_at(1, 71), (71 * 3 + 1) & 0xff);
    EXPECT_EQ(marker_at(0, 70), -1); // the history starts again at T
    // Forward without --accurate-skip jumps the stream the same way.
    accurate_skip = 0;
    demo_seek(1.0f);
    EXPECT_EQ(race_clock, 72 + 127 + 1);
    EXPECT_EQ(marker_at(1, 199), (199 * 3 + 1) & 0xff);
    EXPECT_EQ(marker_at(1, 198), -1);

    // Past the end of the file the riders fall silent.
    race_clock = blocks + 20;
    demo_playback_read();
    EXPECT_EQ(slot_engine_sound[0].volume_factor, 0.0f);
    EXPECT_EQ(slot_engine_sound[1].volume_factor, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Versions, OldDemo, ::testing::Values(old_version{4, 26}, old_version{5, 39}));

// A recorded race played back: seeking forward runs the same ticks as
// playing straight on, and seeking back lands on the same poses.
class DemoSeek : public DemoRace {
protected:
    using poses = std::vector<std::vector<double>>;

    static poses bike_poses()
    {
        poses out;
        for (int s = 0; s < 3; s++) {
            std::vector<double> p;
            bike* b = slot_bike[s];
            for (dBodyID body : {b->frame, b->rider, b->front_wheel, b->rear_wheel}) {
                const dReal* x = dBodyGetPosition(body);
                const dReal* q = dBodyGetQuaternion(body);
                p.insert(p.end(), {x[0], x[1], x[2], q[0], q[1], q[2], q[3]});
            }
            out.push_back(p);
        }
        return out;
    }

    void open_recording()
    {
        demo_play_path = nullptr;
        ASSERT_EQ(demo_playback_open(), 1);
        for (int s = 0; s < 3; s++)
            ASSERT_EQ(demo_rider_take_slot(s), s);
        race_clock = 0;
        state_history_clear_all();
        demo_playback_read();
    }

    void expect_same(const poses& a, const poses& b, int tick)
    {
        ASSERT_EQ(a.size(), b.size());
        for (size_t s = 0; s < a.size(); s++)
            for (size_t k = 0; k < a[s].size(); k++)
                ASSERT_NEAR(a[s][k], b[s][k], 1e-9) << "tick " << tick << " rider " << s << " value " << k;
    }
};

TEST_F(DemoSeek, ForwardAndBackLandOnTheStatesOfStraightPlayback)
{
    start_race(3);
    demo_record_start();
    demo_record_write(1);
    for (int n = 0; n < 450; n++)
        race_tick();
    demo_record_stop();

    make_history_driven();
    open_recording();
    EXPECT_EQ(race_clock, 0);
    std::map<int, poses> straight;
    while (race_clock < 400) {
        race_tick();
        straight[race_clock] = bike_poses();
    }

    open_recording();
    demo_seek(1.0f);
    EXPECT_EQ(race_clock, 128);
    expect_same(bike_poses(), straight[128], 128);
    demo_seek(1.0f);
    EXPECT_EQ(race_clock, 256);
    expect_same(bike_poses(), straight[256], 256);
    uint32_t ahead = demo_play_position;

    // Back one second: T = 256 - 128 - 1 = 127, one tick run after it.
    demo_seek(-1.0f);
    EXPECT_EQ(race_clock, 128);
    EXPECT_LT(demo_play_position, ahead);
    expect_same(bike_poses(), straight[128], 128);
    // The chain's operand is right: playing on reads the same chunks.
    while (race_clock < 380)
        race_tick();
    expect_same(bike_poses(), straight[380], 380);

    // Half a second in, back a second: tick 0.
    demo_seek(-1.0f);
    demo_seek(-1.0f);
    demo_seek(-1.0f);
    EXPECT_EQ(race_clock, 1);
    expect_same(bike_poses(), straight[1], 1);
}

TEST_F(DemoSeek, RewindForgetsLaterPassagesAndRefusesWhileAnyoneIsSimulated)
{
    start_race(3);
    demo_record_start();
    demo_record_write(1);
    for (int n = 0; n < 300; n++)
        race_tick();
    // Seeking is refused while recording.
    int clock = race_clock;
    make_history_driven();
    demo_play_path = nullptr;
    demo_seek(-1.0f);
    EXPECT_EQ(race_clock, clock);
    demo_record_stop();

    open_recording();
    while (race_clock < 290)
        race_tick();
    bike* b = slot_bike[0];
    bike_set_gates_passed(b, 0);
    bike_set_gate_time(b, 0, 100);
    bike_set_gate_time(b, 1, 250);
    bike_set_gates_passed(b, 2);
    race_over = 1;

    // One rider simulated: refused.
    slot_control[2] = 2;
    demo_seek(-1.0f);
    EXPECT_EQ(race_clock, 290);
    slot_control[2] = 1;

    demo_seek(-1.0f); // T = 161: the passage at 250 is forgotten
    EXPECT_EQ(race_clock, 162);
    EXPECT_EQ(bike_gates_passed(b), 1);
    EXPECT_EQ(bike_gate_time(b, 0), 100);
    EXPECT_EQ(race_over, 0);
}

TEST_F(DemoRace, CommandLineDemoNamesTheTrack)
{
    std::string path = user_folder() + "cmdline.qzdemo";
    test_support::write_file(path, v6_header(1));
    track_name = nullptr;
    EXPECT_EQ(demo_play_start(path.c_str()), 1);
    EXPECT_STREQ(track_name, "demotrack");
    EXPECT_EQ(demo_playback_stream, nullptr); // closed again for the race set-up
    EXPECT_STREQ(demo_rider_info[0].number, "10");
    EXPECT_EQ(demo_play_start("/nonexistent.qzdemo"), 0);
    EXPECT_STREQ(track_name, "demotrack");
    demo_play_path = nullptr;
}

} // namespace
