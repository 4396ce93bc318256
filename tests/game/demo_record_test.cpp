#include "demo_fixture.h"

#include <csignal>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace demo_test;

struct chunk {
    uint32_t word, length, tick;
    int type;
    std::string payload;
};

// The header's text lines up to and including the last rider block's empty
// line; the rest of the file is the body.
std::vector<std::string> header_lines(const std::string& file, int riders, size_t* body)
{
    std::vector<std::string> lines;
    size_t at = 0;
    int empty_lines = 0;
    while (at < file.size() && (lines.size() < 2 || empty_lines < riders)) {
        size_t end = file.find('\n', at);
        lines.push_back(file.substr(at, end - at));
        if (lines.size() > 2 && lines.back().empty())
            empty_lines++;
        at = end + 1;
    }
    *body = at;
    return lines;
}

std::vector<chunk> body_chunks(const std::string& file, size_t at)
{
    std::vector<chunk> chunks;
    uint32_t last = 0;
    while (at + 9 <= file.size()) {
        chunk c;
        c.word = get_u32(file, at);
        c.length = c.word ^ last;
        c.tick = get_u32(file, at + 4);
        c.type = uint8_t(file[at + 8]);
        c.payload = file.substr(at + 9, c.length);
        EXPECT_EQ(c.payload.size(), c.length);
        last = c.length;
        at += 9 + c.length;
        chunks.push_back(c);
    }
    EXPECT_EQ(at, file.size());
    return chunks;
}

std::string packed(int slot)
{
    uint8_t s[bike_state_bytes];
    bike_state_pack(slot_bike[slot], s);
    return std::string(reinterpret_cast<char*>(s), sizeof s);
}

class DemoRecording : public DemoRace {};

TEST_F(DemoRecording, HeaderChunksEverySixteenTicksAndRecordsOfEveryRider)
{
    start_race(3);
    slot_rider_info[1].name = "Second Rider";
    race_time_limit = 0;
    demo_record_start();
    ASSERT_NE(demo_record_stream, nullptr);
    demo_record_write(1);

    // What the riders' states were at each sampled tick.
    std::map<int, std::vector<std::string>> states;
    for (int s = 0; s < 3; s++)
        states[0].push_back(packed(s));
    for (int n = 0; n < 100; n++) {
        race_tick();
        if (race_clock % 4 == 0)
            for (int s = 0; s < 3; s++)
                states[race_clock].push_back(packed(s));
    }
    demo_record_stop();
    EXPECT_EQ(demo_record_stream, nullptr);

    std::string file = test_support::read_file(user_file("demos/default.qzdemo"));
    size_t body = 0;
    std::vector<std::string> lines = header_lines(file, 3, &body);
    ASSERT_EQ(lines.size(), 2u + 3 * 4);
    EXPECT_EQ(lines[0], "QZ06 3 0 3 " + std::to_string(race_start_tick));
    EXPECT_EQ(lines[1], "demotrack");
    for (int s = 0; s < 3; s++) {
        const bike* b = slot_bike[s];
        auto text = [](const char* t) { return std::string(t ? t : ""); };
        std::string fields = text(bike_model_name(b)) + "|" + text(bike_rider_texture_name(b)) + "|" +
                             text(bike_texture_name(b)) + "|" + text(bike_wheels_texture_name(b)) + "|" +
                             text(bike_helmet_texture_name(b));
        EXPECT_EQ(lines[size_t(2 + 4 * s)], fields);
        EXPECT_EQ(lines[size_t(3 + 4 * s)], bike_number(b));
        EXPECT_EQ(lines[size_t(4 + 4 * s)], slot_rider_info[s].name ? slot_rider_info[s].name : "");
        EXPECT_EQ(lines[size_t(5 + 4 * s)], "");
    }
    EXPECT_EQ(lines[8], "Second Rider");

    std::vector<chunk> chunks = body_chunks(file, body);
    // The forced chunk at tick 0, one every 16 ticks up to 96, and the one
    // the stop wrote at tick 100 with the snapshot still waiting for the
    // chunk of tick 112: the recording ends where the race stood.
    ASSERT_EQ(chunks.size(), 8u);
    EXPECT_EQ(chunks[0].word, 3u * 44); // the first length is stored plain
    for (size_t k = 0; k + 1 < chunks.size(); k++) {
        const chunk& c = chunks[k];
        EXPECT_EQ(c.type, 1);
        EXPECT_EQ(c.tick, 16 * k);
        int per_rider = k == 0 ? 1 : 4;
        ASSERT_EQ(c.length, uint32_t(44 * 3 * per_rider));
        if (k > 0) {
            EXPECT_EQ(c.word, c.length ^ chunks[k - 1].length);
        }
        // Riders in ordinal order, each rider's snapshots oldest first.
        for (int r = 0; r < 3; r++) {
            for (int i = 0; i < per_rider; i++) {
                size_t at = size_t(44 * (r * per_rider + i));
                int tick = k == 0 ? 0 : int(16 * (k - 1) + 4 * (i + 1));
                EXPECT_EQ(uint8_t(c.payload[at]), r);
                EXPECT_EQ(get_u32(c.payload, at + 1), uint32_t(tick));
                EXPECT_EQ(c.payload.substr(at + 5, 39), states[tick][size_t(r)]) << "chunk " << k << " rider " << r;
            }
        }
    }
    const chunk& last = chunks.back();
    EXPECT_EQ(last.tick, 100u);
    EXPECT_EQ(last.word, last.length ^ chunks[6].length);
    ASSERT_EQ(last.length, uint32_t(44 * 3));
    for (int r = 0; r < 3; r++) {
        size_t at = size_t(44 * r);
        EXPECT_EQ(uint8_t(last.payload[at]), r);
        EXPECT_EQ(get_u32(last.payload, at + 1), 100u);
        EXPECT_EQ(last.payload.substr(at + 5, 39), states[100][size_t(r)]) << "rider " << r;
    }
    for (int s = 0; s < 3; s++)
        EXPECT_EQ(slot_history[s].unsaved, 0);
}

// Stopped between samples, the recording still ends on the riders as they
// stand: the last snapshot is of the tick the race was stopped at.
TEST_F(DemoRecording, StoppedBetweenSamplesEndsOnTheRidersAsTheyStand)
{
    start_race(2);
    demo_record_start();
    ASSERT_NE(demo_record_stream, nullptr);
    demo_record_write(1);
    for (int n = 0; n < 38; n++)
        race_tick();
    ASSERT_EQ(race_clock % 4, 2);
    std::string now[2] = {packed(0), packed(1)};
    demo_record_stop();
    std::string file = test_support::read_file(user_file("demos/default.qzdemo"));
    size_t body = 0;
    header_lines(file, 2, &body);
    std::vector<chunk> chunks = body_chunks(file, body);
    ASSERT_FALSE(chunks.empty());
    const chunk& last = chunks.back();
    EXPECT_EQ(last.tick, uint32_t(race_clock));
    // Ticks 36 and 38 for each rider: the one sampled since the chunk of
    // tick 32 and the one taken at the stop.
    ASSERT_EQ(last.length, uint32_t(44 * 4));
    for (int r = 0; r < 2; r++) {
        EXPECT_EQ(get_u32(last.payload, size_t(88 * r + 1)), uint32_t(race_clock - 2));
        EXPECT_EQ(get_u32(last.payload, size_t(88 * r + 44 + 1)), uint32_t(race_clock));
        EXPECT_EQ(last.payload.substr(size_t(88 * r + 44 + 5), 39), now[r]) << "rider " << r;
    }
}

// The disk fills up mid-race: the console says so at the tick the write
// failed, the recording ends there, and the demo on the disk is the race up
// to the last whole chunk (the old default demo and its backup moved down).
TEST_F(DemoRecording, AFullDiskEndsTheRecordingWithTheRaceSoFar)
{
    std::string dir = user_file("demos/");
    std::filesystem::create_directories(dir);
    test_support::write_file(dir + "default.qzdemo", "old default");
    demo_backups = 1;
    start_race(2);
    demo_record_start();
    ASSERT_NE(demo_record_stream, nullptr);
    demo_record_write(1);
    while (race_clock < 64)
        race_tick();
    // The chunk of tick 80: its header, then rider 0's four records, then
    // rider 1's; the third write is rider 0's second record.
    message_ring_clear();
    file_fault_set(3, 0);
    while (race_clock < 79)
        race_tick();
    EXPECT_NE(demo_record_stream, nullptr);
    race_tick();
    file_fault_set(0, 0);
    EXPECT_EQ(demo_record_stream, nullptr) << "the recording ends at the failed write";
    EXPECT_STREQ(message_ring_line(1), "Can't write 'demos/default.qzdemo'");
    while (race_clock < 160)
        race_tick();
    demo_record_stop();
    EXPECT_STRNE(message_ring_line(2), "Can't write 'demos/default.qzdemo'");

    std::string file = test_support::read_file(dir + "default.qzdemo");
    size_t body = 0;
    std::vector<std::string> lines = header_lines(file, 2, &body);
    EXPECT_EQ(lines[0].substr(0, 7), "QZ06 2 ");
    std::vector<chunk> chunks = body_chunks(file, body); // every chunk whole, nothing after the last
    ASSERT_EQ(chunks.size(), 5u);
    EXPECT_EQ(chunks.back().tick, 64u);
    EXPECT_EQ(test_support::read_file(dir + "default00.qzdemo"), "old default");
    EXPECT_FALSE(test_support::file_exists(dir + "default.qzdemo.saving"));
    demo_backups = 0;
}

TEST_F(DemoRecording, LengthsChainThroughTextChunksAndEmptyBoundaries)
{
    start_race(1);
    demo_record_start();
    demo_record_write(1); // tick 0: one snapshot, 44 bytes
    for (int n = 0; n < 16; n++)
        race_tick();      // tick 16: four snapshots, 176 bytes
    demo_record_text("hi");
    for (int n = 0; n < 16; n++)
        race_tick();      // tick 32: 176 bytes
    // The same tick again: its snapshot is already stored, so nothing new
    // is written and the chain's operand stays 176.
    demo_record_write(0);
    for (int n = 0; n < 16; n++)
        race_tick();      // tick 48: 176 bytes
    demo_record_stop();

    std::string file = test_support::read_file(user_file("demos/default.qzdemo"));
    size_t body = 0;
    header_lines(file, 1, &body);
    std::vector<chunk> chunks = body_chunks(file, body);
    ASSERT_EQ(chunks.size(), 5u);
    // 44, 176 ^ 44, 2 ^ 176, 176 ^ 2, 176 ^ 176.
    const uint32_t words[5] = {44, 156, 178, 178, 0};
    const uint32_t ticks[5] = {0, 16, 16, 32, 48};
    for (size_t k = 0; k < 5; k++) {
        EXPECT_EQ(chunks[k].word, words[k]) << k;
        EXPECT_EQ(chunks[k].tick, ticks[k]) << k;
    }
    EXPECT_EQ(chunks[2].type, 2);
    EXPECT_EQ(chunks[2].payload, "hi");
}

TEST_F(DemoRecording, OnlySimulatedRidersAreRecordedOffline)
{
    start_race(3);
    slot_control[1] = 1; // a history-driven rider (a ghost, a demo rider)
    EXPECT_EQ(demo_slot_recorded(0), 1);
    EXPECT_EQ(demo_slot_recorded(1), 0);
    EXPECT_EQ(demo_slot_recorded(3), 0); // no bike
    demo_record_start();
    demo_record_write(1);
    demo_record_stop();
    std::string file = test_support::read_file(user_file("demos/default.qzdemo"));
    size_t body = 0;
    std::vector<std::string> lines = header_lines(file, 2, &body);
    EXPECT_EQ(lines[0].substr(0, 7), "QZ06 2 ");
    std::vector<chunk> chunks = body_chunks(file, body);
    ASSERT_EQ(chunks.size(), 1u);
    ASSERT_EQ(chunks[0].length, 88u);
    // Ordinals count recorded riders: slot 2 is rider 1.
    EXPECT_EQ(uint8_t(chunks[0].payload[0]), 0);
    EXPECT_EQ(uint8_t(chunks[0].payload[44]), 1);
    EXPECT_EQ(chunks[0].payload.substr(44 + 5, 39), packed(2));
}

TEST_F(DemoRecording, TimeTrialRecordsTheLapBesideTheTrack)
{
    start_race(1);
    time_trial_mode = 1;
    demo_record_start();
    demo_record_write(1);
    demo_record_stop();
    time_trial_mode = 0;
    std::string file = test_support::read_file(user_file("demotrack/lastlap.qzdemo"));
    EXPECT_EQ(file.substr(0, 7), "QZ06 1 ");
}

TEST(DemoBackups, RotationByTheBackupSetting)
{
    std::string dir = user_folder() + "demos/";
    auto backup = [&](int k) {
        char name[32];
        snprintf(name, sizeof name, "default%02d.qzdemo", k);
        return dir + name;
    };
    struct row {
        int setting;
        int kept; // backups 00..kept-1 shift by one, the default becomes 00
    } rows[] = {{0, 0}, {1, 1}, {3, 3}, {150, 100}};
    for (const row& r : rows) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        test_support::write_file(dir + "default.qzdemo", "old default");
        for (int k = 0; k < 100; k++)
            test_support::write_file(backup(k), "backup " + std::to_string(k));
        demo_backups = r.setting;
        time_trial_mode = 0;
        demo_record_start();
        demo_record_stop();
        EXPECT_EQ(test_support::read_file(dir + "default.qzdemo").substr(0, 4), "QZ06") << r.setting;
        if (r.kept == 0) {
            EXPECT_EQ(test_support::read_file(backup(0)), "backup 0");
            continue;
        }
        EXPECT_EQ(test_support::read_file(backup(0)), "old default") << r.setting;
        for (int k = 1; k < r.kept; k++)
            EXPECT_EQ(test_support::read_file(backup(k)), "backup " + std::to_string(k - 1)) << r.setting;
        for (int k = r.kept; k < 100; k++)
            EXPECT_EQ(test_support::read_file(backup(k)), "backup " + std::to_string(k)) << r.setting;
        EXPECT_FALSE(test_support::file_exists(dir + "default100.qzdemo"));
    }
    demo_backups = 0;
}

// Races killed while they were recorded add nothing and take nothing: the
// default demo and its backups stay as they were; the next race recorded
// whole moves them down by one.
TEST(DemoBackups, KilledRecordingsLeaveTheBackupsAndOnlyAWholeOneMovesThem)
{
    std::string dir = user_folder() + "demos/";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    test_support::write_file(dir + "default.qzdemo", "old default");
    for (int k = 0; k < 3; k++)
        test_support::write_file(dir + "default0" + std::to_string(k) + ".qzdemo", "backup " + std::to_string(k));
    demo_backups = 3;
    time_trial_mode = 0;
    for (int kill = 0; kill < 3; kill++) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            demo_record_start();
            demo_record_text("half a race");
            raise(SIGKILL);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(test_support::read_file(dir + "default.qzdemo"), "old default") << kill;
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(test_support::read_file(dir + "default0" + std::to_string(k) + ".qzdemo"),
                "backup " + std::to_string(k)) << kill;
    }
    // While a recording goes on, nothing has moved either.
    demo_record_start();
    ASSERT_NE(demo_record_stream, nullptr);
    demo_record_text("a whole race");
    EXPECT_EQ(test_support::read_file(dir + "default.qzdemo"), "old default");
    EXPECT_EQ(test_support::read_file(dir + "default00.qzdemo"), "backup 0");
    demo_record_stop();
    std::string now = test_support::read_file(dir + "default.qzdemo");
    EXPECT_EQ(now.substr(0, 4), "QZ06");
    EXPECT_NE(now.find("a whole race"), std::string::npos);
    EXPECT_EQ(test_support::read_file(dir + "default00.qzdemo"), "old default");
    EXPECT_EQ(test_support::read_file(dir + "default01.qzdemo"), "backup 0");
    EXPECT_EQ(test_support::read_file(dir + "default02.qzdemo"), "backup 1");
    EXPECT_FALSE(test_support::file_exists(dir + "default03.qzdemo"));
    EXPECT_FALSE(test_support::file_exists(dir + "default.qzdemo.saving"));
    demo_backups = 0;
}

TEST(DemoNames, NamedDemoTakesOverTheRecording)
{
    std::string dir = user_folder() + "demos/";
    EXPECT_EQ(demo_set_name("race1"), 1);
    EXPECT_STREQ(demo_name, "race1.qzdemo");
    EXPECT_EQ(demo_set_name("final.qzdemo"), 1);
    EXPECT_STREQ(demo_name, "final.qzdemo");
    EXPECT_EQ(demo_set_name(""), 1);
    EXPECT_STREQ(demo_name, ".qzdemo");
    // A name that leaves the demos folder changes nothing.
    EXPECT_EQ(demo_set_name("../../escape"), 0);
    EXPECT_STREQ(demo_name, ".qzdemo");

    ASSERT_EQ(demo_set_name("mine"), 1);
    time_trial_mode = 0;
    demo_backups = 0;
    demo_record_start();
    ASSERT_NE(demo_record_stream, nullptr);
    demo_record_stop();
    EXPECT_TRUE(test_support::file_exists(dir + "mine.qzdemo"));
    EXPECT_FALSE(test_support::file_exists(dir + "default.qzdemo"));
    EXPECT_EQ(demo_name[0], 0);
}

} // namespace
