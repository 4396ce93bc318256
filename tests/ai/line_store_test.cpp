// The line store: lines files written and read back, rescaling of old
// counters, damaged files, expected times, the line a new one replaces,
// the crossing test, pruning and the robot roster.

#include "ai_fixture.h"

#include "support/test_support.h"

#include <filesystem>
#include <string>

namespace {

using ai_test::AiWorld;

// The per-user folder and a data folder for the whole test process, set
// before the file layer first looks for its data directories.
std::string user_root()
{
    // The path is built on the first call and returned unchanged after that, so every test in the
    // process shares one root and the environment is set just once.
    static std::string root;
    if (root.empty()) {
        root = test_support::temp_dir();
        // The variable gets the bare temporary folder, while the returned path gains a subfolder
        // two lines down. setenv copies the string, so appending to root later doesn't change what
        // was set.
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        setenv("QZ_HOME", test_support::temp_dir().c_str(), 1);
        root += "/Brakmoor";
        std::filesystem::create_directories(root);
    }
    return root;
}

// Runs the reader and writer on real files. Each test has its own track name and folder, so no
// test can read lines another one left. The track has four segments, which is why a matching
// header reads "ct03 4", and skill 1 is the one whose file is lines_amateur.
class LinesFile : public AiWorld {
protected:
    void SetUp() override
    {
        AiWorld::SetUp();
        // Static because each test gets a fresh fixture object; a plain member would restart and
        // give every test the same folder.
        static int counter;
        name = "linestrack" + std::to_string(++counter);
        folder = user_root() + "/" + name;
        std::filesystem::create_directories(folder);
        // This points into the buffer of name, so name must not change while a test runs.
        track_name = name.c_str();
        // Two first-lap segments (a flag gate between) and two lap segments.
        time_track({0, gate_flag + 1, 1}, {2, 0});
        // Both start in a state the tests can tell apart from success: writing is off until a test
        // turns it on, and -1 is no skill, so a later 1 shows that the read set it.
        learn_lines = 0;
        lines_loaded_skill = -1;
    }
    void TearDown() override
    {
        // Cleared before the fixture and its name string are destroyed, or the global would be
        // left pointing at freed memory.
        track_name = nullptr;
        learn_lines = 0;
        AiWorld::TearDown();
    }
    void write(const std::string& text) { test_support::write_file(folder + "/lines_amateur", text); }
    void read() { lines_read_file(1); }
    // Counts slots by their points alone; a slot with counters but no points is empty.
    int filled(int s)
    {
        int n = 0;
        for (int j = 0; j < line_slots_per_segment; j++)
            n += line_store_slot(s, j)->point_count > 0;
        return n;
    }
    // A file line of n points with the given counters.
    static std::string record(int n, const std::string& counters, float x = 0)
    {
        // The eight counters stand in the order recorded time, recorded pair time, runs, best
        // time, best pair time, time sum, pair time sum, failures.
        std::string text = std::to_string(n) + " " + counters + "\n";
        // Points lie 1 ft apart from x on, so a test can give a line its own x and recognise it
        // after reading.
        for (int k = 0; k < n; k++)
            text += "[" + std::to_string(x + float(k)) + " 1.5 -2] 33.25 0.125\n";
        return text;
    }

    std::string name, folder;
};

// Slots 3 and 10 of segment 0 must come back as slots 0 and 1, and slot 44 of segment 3 as slot 0:
// gaps between lines are not kept, but their order and their segment are.
TEST_F(LinesFile, RoundTripPacksEachSegmentsLinesWithNewIds)
{
    // The points pointer is carried over so the slot keeps the points just stored while all its
    // other fields are replaced. The values differ from one another, so two counters swapped in
    // the file would show.
    line_slot* a = store(0, 3, straight(0, 0, 4, 2.5f, -12.5f));
    *a = {a->points, 4, 300, 700, 12, 290, 650, 3600, 8400, 2, 77, 41};
    line_slot* b = store(0, 10, straight(5, 1, 2));
    *b = {b->points, 2, 310, 720, 0, line_time_none, line_time_none, 0, 0, 1, 5, 42};
    line_slot* c = store(3, 44, straight(-1, -1, 3, 0.5f));
    *c = {c->points, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 43};

    lines_write_file("lines_amateur");
    EXPECT_FALSE(test_support::file_exists(folder + "/lines_amateur")) << "nothing written without --learn";
    learn_lines = 1;
    lines_write_file("lines_amateur");
    ASSERT_TRUE(test_support::file_exists(folder + "/lines_amateur"));
    EXPECT_FALSE(test_support::file_exists(folder + "/lines_amateur.new")) << "written aside, then moved in";
    EXPECT_EQ(test_support::read_file(folder + "/lines_amateur").substr(0, 7), "ct03 4\n");

    // Copied now because the clear below empties the slot these points belong to.
    std::vector<line_point> first_points(a->points, a->points + 4);
    line_store_clear();
    EXPECT_EQ(filled(0), 0);
    // With the counter back at 0, the three lines read get ids 1, 2 and 3 in file order: two from
    // segment 0, then the one from segment 3.
    line_id_counter = 0;
    read();
    EXPECT_EQ(lines_loaded_skill, 1);

    EXPECT_EQ(filled(0), 2);
    EXPECT_EQ(filled(1), 0);
    EXPECT_EQ(filled(2), 0);
    EXPECT_EQ(filled(3), 1);
    const line_slot* r = line_store_slot(0, 0);
    EXPECT_EQ(r->point_count, 4);
    EXPECT_EQ(r->recorded_time, 300);
    EXPECT_EQ(r->recorded_pair_time, 700);
    EXPECT_EQ(r->runs, 12);
    EXPECT_EQ(r->best_time, 290);
    EXPECT_EQ(r->best_pair_time, 650);
    EXPECT_EQ(r->time_sum, 3600);
    EXPECT_EQ(r->pair_time_sum, 8400);
    EXPECT_EQ(r->failures, 2);
    EXPECT_EQ(r->line_id, 1);
    for (int k = 0; k < 4; k++) {
        EXPECT_NEAR(r->points[k].x, first_points[size_t(k)].x, 1e-5);
        EXPECT_NEAR(r->points[k].speed, -12.5f, 1e-5) << "airborne speeds keep their sign";
    }
    EXPECT_EQ(line_store_slot(0, 1)->recorded_time, 310);
    EXPECT_EQ(line_store_slot(0, 1)->line_id, 2);
    EXPECT_EQ(line_store_slot(3, 0)->failures, 8);
    EXPECT_EQ(line_store_slot(3, 0)->line_id, 3);
    EXPECT_EQ(line_store_slot(3, 0)->point_count, 3);
}

TEST_F(LinesFile, AFailedWriteKeepsTheOldFile)
{
    write("ct03 4\n1\n" + record(2, "1 2 3 4 5 6 7 8"));
    std::string old = test_support::read_file(folder + "/lines_amateur");
    // The file being written can't be made: a folder is in its way.
    std::filesystem::create_directories(folder + "/lines_amateur.saving");
    // With learn_lines off the writer does nothing, and the old text would survive without the
    // failure being tried.
    learn_lines = 1;
    store(0, 0, straight(0, 0, 3));
    lines_write_file("lines_amateur");
    EXPECT_EQ(test_support::read_file(folder + "/lines_amateur"), old);
}

// Two cases: a line whose runs and sums are too big, and one where the failures alone are.
TEST_F(LinesFile, OldCountersAreHalvedKeepingTheirAverages)
{
    // The closing zeros are the line counts of the three other segments.
    write("ct03 4\n2\n" + record(2, "100 200 200000 90 180 2000000000 2000000000 10") +
        record(2, "100 200 1 90 180 500 600 70000") + "0 0 0\n");
    read();
    const line_slot* big = line_store_slot(0, 0);
    // Halved five times: 200000 runs to 6250, the sums from 2e9 to 6.25e7.
    EXPECT_EQ(big->runs, 6250);
    EXPECT_EQ(big->pair_time_sum, 62500000);
    // Failures are halved along with the runs: 10 goes to 5, 2, 1, 0 and 0.
    EXPECT_EQ(big->failures, 0);
    // Both sides are 10000: 62500000 / 6250 and 2000000000 / 200000.
    EXPECT_EQ(big->time_sum / big->runs, 2000000000 / 200000) << "the average run survives the halving";
    const line_slot* failing = line_store_slot(0, 1);
    // Here 70000 failures are halved once and the rest stays as read. Halving the runs as well
    // would turn the single run into 0 and lose the average.
    EXPECT_EQ(failing->runs, 1);
    EXPECT_EQ(failing->failures, 35000);
    EXPECT_EQ(failing->time_sum, 500);
}

TEST_F(LinesFile, ASegmentCountOtherThanTheTracksIsIgnored)
{
    // One segment too many, one too few, another tag, and no count at all. The record that follows
    // is well formed, so only the header can be the reason nothing is stored.
    for (const char* header : {"ct03 5\n", "ct03 3\n", "ct02 4\n", "ct03\n"}) {
        line_store_clear();
        write(std::string(header) + "1\n" + record(2, "1 2 3 4 5 6 7 8"));
        read();
        EXPECT_EQ(filled(0), 0) << header;
    }
}

TEST_F(LinesFile, LinesPastTheSlotsAreReadPast)
{
    // Five lines more than the 45 slots. They still have to be parsed, or the count of the next
    // segment would be looked for in the middle of a record. The failures field holds each line's
    // index, so 44 in the last slot shows that the first 45 were kept in order.
    std::string text = "ct03 4\n50\n";
    for (int k = 0; k < 50; k++)
        text += record(3, "1 2 3 4 5 6 7 " + std::to_string(k), float(k));
    text += "1\n" + record(2, "9 9 9 9 9 9 9 9", 500) + "0\n0\n";
    write(text);
    read();
    EXPECT_EQ(filled(0), 45);
    EXPECT_EQ(line_store_slot(0, 44)->failures, 44);
    EXPECT_EQ(filled(1), 1);
    EXPECT_EQ(line_store_slot(1, 0)->recorded_time, 9);
    EXPECT_NEAR(line_store_slot(1, 0)->points[0].x, 500, 1e-4);
    EXPECT_EQ(line_store_slot(1, 0)->line_id, 46) << "ids only for stored lines";
}

TEST_F(LinesFile, DamagedRecordsKeepWhatWasReadBefore)
{
    // first and second are the lines expected in segments 0 and 1. Most damage ends the reading,
    // so segment 1 stays empty. The out-of-range point is different: 1e39 is above the largest
    // float, about 3.4e38, and costs only its own line, after which segment 1 is read as usual.
    struct {
        const char* what;
        std::string text;
        int first, second;
    } cases[] = {
        {"a point cut short empties its line, the one before stays",
            "ct03 4\n2\n" + record(2, "1 1 1 1 1 1 1 1") + "2 1 2 3 4 5 6 7 8\n[1 2 3] 4 5\n[1 2", 1, 0},
        {"a negative point count stops the file", "ct03 4\n2\n" + record(1, "1 1 1 1 1 1 1 1") +
            "-5 1 1 1 1 1 1 1 1\n1\n" + record(1, "1 1 1 1 1 1 1 1"), 1, 0},
        {"an absurd point count stops the file", "ct03 4\n1\n" + record(1, "1 1 1 1 1 1 1 1") +
            "1\n2000000000 1 1 1 1 1 1 1 1\n[0 0 0] 0 0\n", 1, 0},
        {"counters that don't read stop the file", "ct03 4\n1\n" + record(1, "1 1 1 1 1 1 1 1") +
            "1\n3 x 1\n" + record(1, "1 1 1 1 1 1 1 1"), 1, 0},
        {"a huge line count at the end of the file", "ct03 4\n1\n" + record(1, "1 1 1 1 1 1 1 1") +
            "2000000000\n", 1, 0},
        {"a point out of range", "ct03 4\n1\n1 1 1 1 1 1 1 1 1\n[1e39 0 0] 1 1\n1\n" +
            record(1, "1 1 1 1 1 1 1 1"), 0, 1},
    };
    for (const auto& c : cases) {
        // Without this, lines from the case before would be counted again.
        line_store_clear();
        write(c.text);
        read();
        EXPECT_EQ(filled(0), c.first) << c.what;
        EXPECT_EQ(filled(1), c.second) << c.what;
    }
}

TEST_F(LinesFile, NegativeCountersFromADamagedFileAreHeldAtZero)
{
    write("ct03 4\n1\n" + record(2, "100 200 -3 90 180 -500 -600 -7"));
    read();
    const line_slot* s = line_store_slot(0, 0);
    EXPECT_EQ(s->runs, 0);
    EXPECT_EQ(s->failures, 0);
    EXPECT_EQ(s->time_sum, 0);
    // No runs are left, so the estimate comes from the recorded pair time: 200 and a quarter more,
    // 250.
    EXPECT_GE(line_slot_expected_time(s), 0);
}

TEST_F(LinesFile, AnUnsafeTrackNameOpensNothing)
{
    write("ct03 4\n1\n" + record(2, "1 2 3 4 5 6 7 8"));
    std::string unsafe = "../" + name;
    // The global keeps only the pointer, so the string has to outlive the read and the write
    // below.
    track_name = unsafe.c_str();
    read();
    EXPECT_EQ(filled(0), 0);
    learn_lines = 1;
    store(0, 0, straight(0, 0, 2));
    lines_write_file("lines_unsafe");
    EXPECT_FALSE(test_support::file_exists(user_root() + "/lines_unsafe"));
    track_name = name.c_str();
    read();
    EXPECT_EQ(filled(0), 1);
}

// ---------------------------------------------------------------------------

TEST(LineSlot, ExpectedTime)
{
    // The wanted values follow one rule: the pair time, averaged over the runs or, without runs, a
    // quarter above the recorded one, plus 640 * failures / (runs + failures). For 3 runs and 1
    // failure that is 1000 / 3 = 333 plus 640 / 4 = 160.
    struct {
        int32_t pair_recorded, runs, pair_sum, failures, want;
    } cases[] = {
        {1000, 0, 0, 0, 1250},            // untested: a quarter more than recorded
        {1001, 0, 0, 0, 1251},            // truncated
        {1000, 0, 0, 2, 1250 + 640},      // untested with failures
        {1000, 4, 4000, 0, 1000},         // tested: the average
        {1000, 4, 4000, 4, 1000 + 320},   // half the runs failed
        {1000, 3, 1000, 1, 333 + 160},    // both parts truncated
    };
    for (const auto& c : cases) {
        line_slot s = {};
        line_slot_empty(&s);
        s.recorded_pair_time = c.pair_recorded;
        s.runs = c.runs;
        s.pair_time_sum = c.pair_sum;
        s.failures = c.failures;
        EXPECT_EQ(line_slot_expected_time(&s), c.want) << c.runs << " runs " << c.failures << " failures";
    }
}

// Works on a bare array of one segment's slots, without a track or the store. line_slot_to_evict
// returns the index of the slot to give up, or -1 when none may go.
class Eviction : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Zeroed first so that line_slot_empty never meets an indeterminate points pointer.
        for (auto& s : slots) {
            s = {};
            line_slot_empty(&s);
        }
    }
    void TearDown() override
    {
        for (auto& s : slots)
            line_slot_empty(&s);
    }
    // x places the start, which decides whether two lines count as sharing it. Without runs a line
    // is expected to take a quarter more than pair_time.
    void fill(int j, float x, int32_t pair_time, int runs = 0, int failures = 0)
    {
        line_slot& s = slots[j];
        s.points = static_cast<line_point*>(calloc(2, sizeof(line_point)));
        s.points[0] = {x, 0, 0, 10, 0};
        s.points[1] = {x + 1, 0, 0, 10, 0};
        s.point_count = 2;
        s.recorded_pair_time = pair_time;
        s.runs = runs;
        s.failures = failures;
        // Makes the average over the runs exactly pair_time, so only the failures add to the
        // expected time.
        s.pair_time_sum = pair_time * runs;
    }
    line_slot slots[line_slots_per_segment];
};

TEST_F(Eviction, TheSlowestReplaceableLineGoes)
{
    EXPECT_EQ(line_slot_to_evict(slots), -1) << "nothing to replace in an empty segment";
    // All these lines start far apart, so each counts at the same three quarters and the order of
    // their pair times decides.
    fill(2, 0, 1000);
    fill(5, 100, 1200);
    fill(9, 200, 1100);
    EXPECT_EQ(line_slot_to_evict(slots), 5);
    fill(7, 300, 1200);
    EXPECT_EQ(line_slot_to_evict(slots), 5) << "ties keep the lower slot";
}

TEST_F(Eviction, ALineSharingItsStartIsReplacedFirst)
{
    fill(0, 0, 1000);
    fill(1, 0.5f, 900); // starts within 2 ft of line 0
    fill(2, 100, 1200); // alone
    // Lines 0 and 1 keep their full expected times (1250 and 1125); line 2's
    // 1500 counts at three quarters, 1125.
    EXPECT_EQ(line_slot_to_evict(slots), 0);
}

TEST_F(Eviction, ProvenLinesAreKeptWhileFew)
{
    // Proven means more runs than failures, here 5 against 1. Each expects 1000 + j plus 640 / 6 =
    // 106, so the slowest is slot 21 with 1127.
    for (int j = 0; j < 22; j++)
        fill(j, float(100 * j), 1000 + j, 5, 1);
    EXPECT_EQ(line_slot_to_evict(slots), -1) << "22 proven lines and nothing else";
    fill(30, 5000, 10, 1, 1); // runs not above failures: not proven
    // Slot 30 expects only 10 + 320 = 330, far less than the others, and still goes, because it is
    // the one line not protected.
    EXPECT_EQ(line_slot_to_evict(slots), 30);
    line_slot_empty(&slots[30]);
    fill(22, 2200, 1, 5, 1); // the 23rd proven line: now any may go
    // The new line expects 1 + 106 = 107 and stays; with the protection gone, the choice falls on
    // the slowest of all.
    EXPECT_EQ(line_slot_to_evict(slots), 21);
}

TEST(Straddles, SidesOfALine)
{
    // The line runs along the x axis, so the sign of z alone tells the side. Zero goes with the
    // positive side, which is why a point on the line and one at z = -1 straddle it, but two
    // points on the line do not.
    const float a[3] = {0, 0, 0}, b[3] = {10, 0, 0};
    struct {
        float c[3], d[3];
        bool want;
        const char* what;
    } cases[] = {
        {{2, 0, 1}, {8, 0, -1}, true, "one each side"},
        {{2, 0, 1}, {8, 0, 3}, false, "both on one side"},
        {{2, 0, 0}, {8, 0, -1}, true, "c on the line counts as the non-negative side"},
        {{2, 0, 0}, {8, 0, 0}, false, "both on the line"},
        {{2, 5, -1}, {8, -5, -2}, false, "heights don't count"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(straddles_line_xz(a, b, c.c, c.d), c.want) << c.what;
}

// The track gives three store indices: 0 and 1 belong to the first lap, 2 to the lap. The tests
// rely on this, as pruning treats the two kinds differently.
class Pruning : public AiWorld {
protected:
    void SetUp() override
    {
        AiWorld::SetUp();
        time_track({0, 1}, {2});
    }
    // Line j of store index s: a short run across x at its own z lane.
    void lane(int s, int j, float z, int32_t pair_time)
    {
        // z is constant along the line, so lanes at different z never cross.
        line_slot* slot = store(s, j, {{0, 0, z, 10, 0}, {10, 0, z, 10, 0}, {20, 0, z, 10, 0}});
        slot->recorded_pair_time = pair_time;
    }
};

TEST_F(Pruning, AFullSegmentWithoutCrossingsLosesOnlyTheReplaceableLine)
{
    // Fills all 45 slots. Lanes 3 ft apart are beyond the 2 ft within which starts count as
    // shared, so only slot 17 stands out, with an expected 1875 against 1250.
    for (int j = 0; j < 45; j++)
        lane(0, j, 3.0f * float(j), 1000 + (j == 17 ? 500 : 0));
    lines_prune();
    for (int j = 0; j < 45; j++)
        EXPECT_EQ(line_store_slot(0, j)->point_count > 0, j != 17) << j;
}

TEST_F(Pruning, TheFasterOfTwoCrossingLinesGoesAndThenTheSlowest)
{
    for (int pass = 0; pass < 2; pass++) {
        line_store_clear();
        for (int j = 0; j < 44; j++)
            lane(0, j, 3.0f * float(j), 1000 + (j == 30 ? 500 : 0));
        // Line 7 runs diagonally across line 3's lane.
        line_slot* seven = store(0, 7, {{0, 0, 8, 10, 0}, {10, 0, 10, 10, 0}, {20, 0, 8, 10, 0}});
        seven->recorded_pair_time = pass == 0 ? 900 : 1100;
        lines_prune();
        int emptied = pass == 0 ? 7 : 3;
        for (int j = 0; j < 44; j++)
            EXPECT_EQ(line_store_slot(0, j)->point_count > 0, j != emptied && j != 30) << "pass " << pass << " slot " << j;
    }
}

TEST_F(Pruning, CrowdedLapSegmentsAndSparseSegmentsStay)
{
    // As many lines as segment 0 has in the crossing test, where two are lost, so only the kind of
    // segment can spare these.
    for (int j = 0; j < 44; j++)
        lane(2, j, 3.0f * float(j), 1000);
    // Rising times give this segment a clear slowest line, slot 42, which stays because of the
    // count alone.
    for (int j = 0; j < 43; j++)
        lane(1, j, 3.0f * float(j), 1000 + j);
    lines_prune();
    int lap = 0, sparse = 0;
    for (int j = 0; j < 45; j++) {
        lap += line_store_slot(2, j)->point_count > 0;
        sparse += line_store_slot(1, j)->point_count > 0;
    }
    EXPECT_EQ(lap, 44) << "later laps are not pruned";
    EXPECT_EQ(sparse, 43) << "43 lines are few enough";
}

// ---------------------------------------------------------------------------

TEST(RobotRoster, TellingRowsAndBlocks)
{
    // Null matches only null. The pointers are tested before strcmp, which must not be given a
    // null.
    auto same = [](const char* a, const char* b) { return (!a && !b) || (a && b && strcmp(a, b) == 0); };
    struct {
        int row;
        robot_roster_row want;
    } rows[] = {
        {0, {"20", "charger", "zk125", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr}},
        {3, {"23", "charger", "zk125", nullptr, nullptr, "@zk125-alt1.png", "@wheels-alt1.png"}},
        {15, {"35", "charger", "ew125", nullptr, nullptr, "@ew125-alt1.png", "@wheels-alt1.png"}},
        {23, {"43", "cruiser", "vrf250", nullptr, nullptr, nullptr, nullptr}},
        {39, {"59", "cruiser", "jy250f_se(2006)", nullptr, nullptr, nullptr, nullptr}},
        {61, {"81", "sprinter", "vrf250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@vrf250-alt2.png",
                 "@wheels-alt2.png"}},
        {79, {"99", "sprinter", "ewz250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@ewz250-alt1.png",
                 "@wheels-alt1.png"}},
    };
    for (const auto& r : rows) {
        const robot_roster_row& got = robot_roster[r.row];
        EXPECT_STREQ(got.number, r.want.number) << r.row;
        EXPECT_STREQ(got.personality, r.want.personality) << r.row;
        EXPECT_STREQ(got.model, r.want.model) << r.row;
        EXPECT_TRUE(same(got.body_texture, r.want.body_texture)) << r.row;
        EXPECT_TRUE(same(got.head_texture, r.want.head_texture)) << r.row;
        EXPECT_TRUE(same(got.bike_texture, r.want.bike_texture)) << r.row;
        EXPECT_TRUE(same(got.wheels_texture, r.want.wheels_texture)) << r.row;
    }
    // Counts the rows below 60 that have a bike texture of their own; rows 3 and 15 above are two
    // of them.
    int skinned = 0;
    for (int r = 0; r < robot_roster_count; r++) {
        const robot_roster_row& row = robot_roster[r];
        EXPECT_EQ(std::stoi(row.number), 20 + r);
        // Rows 0 to 19 and 40 to 59 are chargers, 20 to 39 cruisers and the rest sprinters.
        const char* want = r < 20 || (r >= 40 && r < 60) ? "charger" : r < 40 ? "cruiser" : "sprinter";
        EXPECT_STREQ(row.personality, want) << r;
        // Every model is a bike of the table, by its name or an old one.
        bool known = bike_info_lookup(row.model) != nullptr;
        // An old name counts only if the current name it stands for is itself in the bike table.
        for (const model_alias& alias : old_model_alias)
            known = known || (strcmp(alias.old_name, row.model) == 0 && bike_info_lookup(alias.current_name));
        EXPECT_TRUE(known) << row.model;
        // Row 23 is compared with row 43 and row 43 with row 23. Only the models match; the
        // personalities of the two blocks differ.
        if (r >= 20 && r < 60) {
            EXPECT_STREQ(row.model, robot_roster[r < 40 ? r + 20 : r - 20].model) << "the two 250 blocks match";
        }
        if (r < 60)
            skinned += row.bike_texture != nullptr;
        else
            EXPECT_TRUE(row.body_texture && row.head_texture && row.bike_texture && row.wheels_texture) << r;
    }
    EXPECT_EQ(skinned, 4);
}

} // namespace
