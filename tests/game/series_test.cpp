#include "demo_fixture.h"

#include <numeric>

namespace {

using namespace demo_test;

struct event_text {
    std::string name, track;
    int minutes = 0, laps = 3;
    std::vector<int> moto, round; // 40 each unless a test wants fewer
};

std::string points(const std::vector<int>& v)
{
    std::string s;
    for (int p : v)
        s += std::to_string(p) + " ";
    return s + "\n";
}

std::vector<int> descending(int first)
{
    std::vector<int> v(40, 0);
    for (int i = 0; i < 40 && first - i > 0; i++)
        v[size_t(i)] = first - i;
    return v;
}

std::string series_text(const std::string& name, int riders, const std::string& skill, const std::vector<int>& numbers,
    const std::vector<event_text>& events, int claimed_events = -1000)
{
    std::string s = name + "\n" + std::to_string(riders) + " " + skill + "\n" + points(numbers);
    s += std::to_string(claimed_events != -1000 ? claimed_events : int(events.size())) + "\n";
    for (const event_text& e : events)
        s += e.name + " " + e.track + " " + std::to_string(e.minutes) + " " + std::to_string(e.laps) + "\n" +
             points(e.moto) + points(e.round);
    return s;
}

const char* folders[] = {"hills", "valley"};

class SeriesFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        track_test::data_folder();
        saved_folders = track_folders;
        saved_count = track_count;
        track_folders = folders;
        track_count = 2;
        memory_files_clear();
    }
    void TearDown() override
    {
        series_free_all();
        memory_files_clear();
        track_folders = saved_folders;
        track_count = saved_count;
    }
    int read(const std::string& text, series* out, const char* name = "series/test.series")
    {
        stream* s = stream_open_memory(text.data(), text.size());
        int ok = series_read(s, name, out);
        stream_close(s);
        return ok;
    }
    event_text event(const std::string& name, const std::string& track = "hills", int round_first = 0)
    {
        event_text e;
        e.name = name;
        e.track = track;
        e.moto = descending(25);
        e.round = round_first ? descending(round_first) : std::vector<int>(40, 0);
        return e;
    }
    const char** saved_folders = nullptr;
    int saved_count = 0;
};

TEST_F(SeriesFiles, AGoodFileReadsInFull)
{
    event_text a = event("\"Opening Round\"", "valley", 0);
    a.minutes = 12;
    a.laps = 2;
    event_text b = event("Finale", "hills", 50);
    series sr;
    ASSERT_EQ(read(series_text("\"Spring Cup\"", 3, "Amateur", {7, 12, 33}, {a, b}), &sr), 1);
    EXPECT_STREQ(sr.name, "Spring Cup");
    EXPECT_STREQ(sr.standings_path, "@series/test.series_standings");
    EXPECT_EQ(sr.rider_count, 3);
    EXPECT_EQ(sr.skill, 1);
    EXPECT_EQ(sr.bike_numbers[2], 33);
    ASSERT_EQ(sr.event_count, 2);
    EXPECT_EQ(sr.completed, 0);
    EXPECT_STREQ(sr.events[0].name, "Opening Round");
    EXPECT_EQ(sr.events[0].track, 1);
    EXPECT_EQ(sr.events[0].minutes, 12);
    EXPECT_EQ(sr.events[0].laps, 2);
    EXPECT_EQ(sr.events[0].moto_points[0], 25);
    EXPECT_EQ(sr.events[0].moto_points[39], 0);
    EXPECT_EQ(sr.events[0].moto_points[40], 0);
    EXPECT_EQ(sr.events[1].round_points[1], 49);
    EXPECT_EQ(sr.events[1].finish[3], 3); // not placed
    free(sr.events);
    free(sr.standings_path);

    // Skill words: any other word means Expert.
    const std::pair<const char*, int> skills[] = {{"Novice", 0}, {"Amateur", 1}, {"Expert", 2}, {"Legend", 2}};
    for (auto [word, skill] : skills) {
        ASSERT_EQ(read(series_text("S", 1, word, {5}, {event("E")}), &sr), 1);
        EXPECT_EQ(sr.skill, skill) << word;
        free(sr.events);
        free(sr.standings_path);
    }
}

TEST_F(SeriesFiles, FaultyFilesAreDropped)
{
    event_text few = event("Short");
    few.moto.resize(39);
    event_text unknown = event("Elsewhere", "nosuchtrack");
    std::vector<int> many(159);
    std::iota(many.begin(), many.end(), 1);
    std::vector<int> too_many(160);
    std::iota(too_many.begin(), too_many.end(), 1);
    struct row {
        std::string text;
        int ok;
    } rows[] = {
        {series_text("S", 159, "Expert", many, {event("E")}), 1},      // 159 riders and the player: 160
        {series_text("S", 160, "Expert", too_many, {event("E")}), 0},  // one too many
        {series_text("S", -1, "Expert", {}, {event("E")}), 0},
        {series_text("S", 1, "Expert", {5}, {few}), 0},                // 39 moto points
        {series_text("S", 1, "Expert", {5}, {event("E"), unknown}), 0}, // a track not installed
        {series_text("S", 1, "Expert", {5}, {event("E")}, 1000000000), 0}, // claims far more events
        {series_text("S", 2, "Expert", {5}, {event("E")}), 0},         // a bike number missing
        {series_text("S", 1, "Expert", {5}, {event("E")}, -2), 0},
        {"\"Open quote\n1 Expert 5 1", 0},
        {"S 1 Expert five 1", 0},
        {"", 0},
        {"\"" + std::string(1024, 'x') + "\" 1 Expert 5 0", 0},        // a text over 1023
        {"\"" + std::string(1023, 'x') + "\" 1 Expert 5 0", 1},
    };
    for (const row& r : rows) {
        series sr;
        EXPECT_EQ(read(r.text, &sr), r.ok) << r.text.substr(0, 80);
        if (r.ok) {
            free(sr.events);
            free(sr.standings_path);
        }
    }
}

TEST_F(SeriesFiles, LoaderTakesGoodSeriesFilesAndTheirStandings)
{
    std::string good = series_text("Good", 2, "Novice", {1, 2}, {event("One"), event("Two", "valley", 10)});
    std::string bad = series_text("Bad", 2, "Novice", {1, 2}, {event("One", "nosuchtrack")});
    memory_file_add("series/good.series", good.data(), good.size());
    memory_file_add("series/bad.series", bad.data(), bad.size());
    memory_file_add("series/notes.txt", "x", 1);
    std::string user = user_folder();
    std::filesystem::create_directories(user + "series");
    test_support::write_file(user + "series/good.series_standings", "3 1 2 \n1 2\n");
    pending_series = 4;
    EXPECT_EQ(load_series_files(), 1);
    ASSERT_EQ(series_count, 1);
    EXPECT_STREQ(series_table[0].name, "Good");
    EXPECT_EQ(pending_series, -1);
    EXPECT_EQ(pending_series_event, -1);
    // The second standings line is short: only the first event counts.
    const series& sr = series_table[0];
    EXPECT_EQ(sr.completed, 1);
    EXPECT_EQ(sr.events[0].finish[0], 2);
    EXPECT_EQ(sr.events[0].finish[1], 0);
    EXPECT_EQ(sr.events[0].finish[2], 1);
    EXPECT_EQ(sr.events[1].finish[0], 2);
}

TEST_F(SeriesFiles, StandingsRoundTripAndClampedPositions)
{
    series sr;
    ASSERT_EQ(read(series_text("S", 3, "Expert", {1, 2, 3}, {event("A"), event("B"), event("C")}), &sr), 1);
    const char* text = "2 1 4 3 \n4 3 2 1 \n99 -5 1 2 \n";
    stream* in = stream_open_memory(text, strlen(text));
    series_read_standings(in, &sr);
    stream_close(in);
    EXPECT_EQ(sr.completed, 3);
    EXPECT_EQ(sr.events[2].finish[0], 3); // beyond the field: not placed
    EXPECT_EQ(sr.events[2].finish[1], 0);

    std::string path = user_folder() + "standings_round_trip";
    stream* out = stream_open(path.c_str(), "wb");
    ASSERT_EQ(series_write_standings(out, &sr), 1);
    stream_close(out);
    EXPECT_EQ(test_support::read_file(path), "2 1 4 3 \n4 3 2 1 \n4 1 1 2 \n");

    series again;
    ASSERT_EQ(read(series_text("S", 3, "Expert", {1, 2, 3}, {event("A"), event("B"), event("C")}), &again), 1);
    stream* back = stream_open(path.c_str(), "rb");
    series_read_standings(back, &again);
    stream_close(back);
    ASSERT_EQ(again.completed, 3);
    for (int e = 0; e < 3; e++)
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(again.events[e].finish[k], sr.events[e].finish[k]);
    free(sr.events);
    free(sr.standings_path);
    free(again.events);
    free(again.standings_path);
}

TEST_F(SeriesFiles, RoundsRankTheMotoPointsSinceTheLastRound)
{
    // Three riders and the player; event 1 closes no round, event 2 does,
    // event 3 closes the next round on its own.
    series sr;
    ASSERT_EQ(read(series_text("S", 3, "Expert", {1, 2, 3},
                       {event("A"), event("B", "hills", 20), event("C", "hills", 20)}),
                  &sr),
        1);
    // Moto points 25, 24, 23, 22 by position.
    int finishes[3][4] = {
        {0, 1, 2, 3}, // entry 0 wins event 1
        {3, 2, 0, 1}, // entry 2 wins event 2
        {3, 2, 1, 0}, // the player wins event 3
    };
    for (int e = 0; e < 3; e++)
        for (int k = 0; k < 4; k++)
            sr.events[e].finish[k] = finishes[e][k];
    sr.completed = 3;
    series_compute_rounds(&sr);
    // After two events: entry 0 47, entry 1 47, entry 2 48, player 45.
    // Entries 0 and 1 tie; entry 1 finished better in event 2.
    EXPECT_EQ(sr.events[1].round_position[2], 0);
    EXPECT_EQ(sr.events[1].round_position[1], 1);
    EXPECT_EQ(sr.events[1].round_position[0], 2);
    EXPECT_EQ(sr.events[1].round_position[3], 3);
    // Event 3 counts afresh: its own order.
    EXPECT_EQ(sr.events[2].round_position[3], 0);
    EXPECT_EQ(sr.events[2].round_position[2], 1);
    EXPECT_EQ(sr.events[2].round_position[1], 2);
    EXPECT_EQ(sr.events[2].round_position[0], 3);
    free(sr.events);
    free(sr.standings_path);
}

TEST_F(SeriesFiles, EveryEntryGetsOneRoundPositionWhenRidersScoreNothing)
{
    // Points for the first two places only; both events close a round.
    event_text a = event("A", "hills", 20), b = event("B", "hills", 20);
    a.moto = b.moto = std::vector<int>(40, 0);
    a.moto[0] = b.moto[0] = 10;
    a.moto[1] = b.moto[1] = 5;
    series sr;
    ASSERT_EQ(read(series_text("S", 3, "Expert", {1, 2, 3}, {a, b}), &sr), 1);
    for (int k = 0; k < 4; k++)
        sr.events[0].finish[k] = sr.events[1].finish[k] = k;
    sr.completed = 2;
    series_compute_rounds(&sr);
    // Entries 2 and 3 score nothing in the second round: each still gets
    // its own place, and no entry is ranked twice.
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(sr.events[0].round_position[k], k);
        EXPECT_EQ(sr.events[1].round_position[k], k);
    }
    free(sr.events);
    free(sr.standings_path);
}

class SeriesEvent : public DemoRace {
protected:
    void SetUp() override
    {
        DemoRace::SetUp();
        std::string text = series_text("Cup", 3, "Expert", {7, 12, 33},
            {event_of("A"), event_of("B"), event_of("C")});
        std::string user = user_folder();
        std::filesystem::create_directories(user + "series");
        std::filesystem::remove(user + "series/cup.series_standings");
        memory_file_add("series/cup.series", text.data(), text.size());
        ASSERT_EQ(load_series_files(), 1);
        ASSERT_EQ(series_count, 1);
        standings = user + "series/cup.series_standings";
    }
    void TearDown() override
    {
        series_free_all();
        memory_files_clear();
        DemoRace::TearDown();
    }
    static event_text event_of(const std::string& name)
    {
        event_text e;
        e.name = name;
        e.track = "demotrack";
        e.moto = descending(25);
        e.round = std::vector<int>(40, 0);
        return e;
    }
    // Bikes in slots 0.. with these numbers; slot 0 is the player.
    void riders(const std::vector<const char*>& numbers)
    {
        lineup_count = 0;
        for (size_t i = 0; i < numbers.size(); i++) {
            int s = int(i);
            slot_bike[s] = bike_create("ew125", s, numbers[i], nullptr, nullptr, nullptr, nullptr);
            slot_control[s] = s == 0 ? 0 : 2;
        }
    }
    void order(const std::vector<int>& slots)
    {
        lineup_count = int(slots.size());
        for (size_t r = 0; r < slots.size(); r++)
            final_classification[r] = lineup[r] = lineup_row{slots[r], 0, 0};
    }
    std::string standings;
};

TEST_F(SeriesEvent, FinishingOrderGoesIntoTheEventAndTheStandingsFile)
{
    // The player rides number 12, as series rider 1 does: both entries
    // are filled, with consecutive positions. Number 33 is not in the race.
    riders({"12", "7", "99"});
    order({2, 0, 1});
    race_over = 1;
    pending_series = 0;
    pending_series_event = 0;
    series_record_event();
    const series& sr = series_table[0];
    EXPECT_EQ(sr.completed, 1);
    const int* f = sr.events[0].finish;
    EXPECT_EQ(f[3], 0); // the player
    EXPECT_EQ(f[1], 1); // number 12
    EXPECT_EQ(f[0], 2); // number 7
    EXPECT_EQ(f[2], 3); // number 33: not placed
    EXPECT_EQ(pending_series, -1);
    EXPECT_EQ(pending_series_event, -1);
    EXPECT_EQ(test_support::read_file(standings), "3 2 4 1 \n");

    // An event that is no longer the next one only clears the pending one.
    pending_series = 0;
    pending_series_event = 0;
    series_record_event();
    EXPECT_EQ(series_table[0].completed, 1);
    EXPECT_EQ(pending_series, -1);

    // Nothing pending: nothing happens.
    series_record_event();
    EXPECT_EQ(series_table[0].completed, 1);

    // The second event, recorded before the race is over: the player has
    // not finished and is not placed, so number 12 leads the series riders.
    race_over = 0;
    pending_series = 0;
    pending_series_event = 1;
    series_record_event();
    EXPECT_EQ(series_table[0].completed, 2);
    EXPECT_EQ(series_table[0].events[1].finish[3], 3);
    EXPECT_EQ(series_table[0].events[1].finish[1], 0);
    EXPECT_EQ(series_table[0].events[1].finish[0], 1);
    EXPECT_EQ(test_support::read_file(standings), "3 2 4 1 \n2 1 4 4 \n");

    // The third event before the race is over, the player having finished
    // without cutting: placed where the running order has the player.
    slot_bike[0]->finished = 1;
    pending_series = 0;
    pending_series_event = 2;
    series_record_event();
    EXPECT_EQ(series_table[0].completed, 3);
    EXPECT_EQ(series_table[0].events[2].finish[3], 0);
    EXPECT_EQ(series_table[0].events[2].finish[1], 1);
    EXPECT_EQ(series_table[0].events[2].finish[0], 2);

    // Loaded again, the standings give back every event.
    series_free_all();
    ASSERT_EQ(load_series_files(), 1);
    EXPECT_EQ(series_table[0].completed, 3);
    EXPECT_EQ(series_table[0].events[0].finish[3], 0);
    EXPECT_EQ(series_table[0].events[1].finish[3], 3);
    EXPECT_EQ(series_table[0].events[2].finish[0], 2);

    // Every event recorded: a pending index past the last one is refused.
    pending_series = 0;
    pending_series_event = 3;
    series_record_event();
    EXPECT_EQ(series_table[0].completed, 3);
    EXPECT_EQ(pending_series, -1);
}

TEST(SeriesStart, GateTablesForSmallAndLargeFields)
{
    int gates[rider_slot_count];
    // Up to 14 riders: every other gate from slot 6, then slot 0.
    for (int riders : {0, 3, 14}) {
        ASSERT_EQ(series_start_gates(riders, gates), 16) << riders;
        for (int i = 0; i < 15; i++)
            EXPECT_EQ(gates[i], 6 + 2 * i) << i;
        EXPECT_EQ(gates[15], 0);
    }
    // Larger fields fan out from gate slot 10, then fill 20..39; a field
    // beyond forty lines up in the slots behind, so every entry has a slot
    // of its own.
    ASSERT_EQ(series_start_gates(15, gates), rider_slot_count);
    const int fan[20] = {10, 9, 11, 8, 12, 7, 13, 6, 14, 5, 15, 4, 16, 3, 17, 2, 18, 1, 19, 0};
    for (int i = 0; i < 20; i++)
        EXPECT_EQ(gates[i], fan[i]) << i;
    for (int i = 20; i < rider_slot_count; i++)
        EXPECT_EQ(gates[i], i) << i;
}

TEST_F(SeriesEvent, NextEventSlotKindsFollowThePreviousResult)
{
    int kinds[rider_slot_count];
    // The first event: the riders by number in series order, then the player.
    ASSERT_EQ(series_event_slot_kinds(0, kinds), 1);
    EXPECT_EQ(kinds[0], 1007);
    EXPECT_EQ(kinds[1], 1012);
    EXPECT_EQ(kinds[2], 1033);
    EXPECT_EQ(kinds[3], 1);
    for (int i = 4; i < rider_slot_count; i++)
        EXPECT_EQ(kinds[i], 0) << i;

    // Riders finishing 2nd, 0th and 1st and the player last (3): the
    // player takes slot 6, then rider 0 slot 8, rider 2 slot 10, rider 1 slot 12.
    series& sr = series_table[0];
    const int finish[4] = {2, 0, 1, 3};
    for (int k = 0; k < 4; k++)
        sr.events[0].finish[k] = finish[k];
    sr.completed = 1;
    ASSERT_EQ(series_event_slot_kinds(0, kinds), 1);
    int set = 0;
    for (int i = 0; i < rider_slot_count; i++)
        set += kinds[i] != 0;
    EXPECT_EQ(set, 4);
    EXPECT_EQ(kinds[6], 1);
    EXPECT_EQ(kinds[8], 1007);
    EXPECT_EQ(kinds[10], 1033);
    EXPECT_EQ(kinds[12], 1012);

    // Riders who were not placed share the last place, in series order; a
    // number a slot kind cannot carry asks for any roster rider.
    sr.bike_numbers[1] = -5;
    const int unplaced[4] = {3, 3, 0, 1};
    for (int k = 0; k < 4; k++)
        sr.events[0].finish[k] = unplaced[k];
    ASSERT_EQ(series_event_slot_kinds(0, kinds), 1);
    EXPECT_EQ(kinds[6], 1007);
    EXPECT_EQ(kinds[8], 2);
    EXPECT_EQ(kinds[10], 1);
    EXPECT_EQ(kinds[12], 1033);

    // The pending event's name titles the race; none when nothing is
    // pending or the index is out of range.
    pending_series = 0;
    pending_series_event = 1;
    EXPECT_STREQ(series_pending_event_name(), "B");
    pending_series_event = 3;
    EXPECT_EQ(series_pending_event_name(), nullptr);
    pending_series = -1;
    pending_series_event = -1;
    EXPECT_EQ(series_pending_event_name(), nullptr);

    // No event left, or no such series: nothing to start.
    sr.completed = 3;
    EXPECT_EQ(series_event_slot_kinds(0, kinds), 0);
    EXPECT_EQ(start_series_event(0), 0);
    EXPECT_EQ(series_event_slot_kinds(1, kinds), 0);
    EXPECT_EQ(series_event_slot_kinds(-1, kinds), 0);
    for (int i = 0; i < rider_slot_count; i++)
        EXPECT_EQ(kinds[i], 0) << i;
}

TEST(SeriesStart, AFieldOfMoreThanFortyKeepsEveryRider)
{
    static series_event events[2];
    static series sr;
    sr = series{};
    sr.name = "Big";
    sr.event_count = 2;
    sr.events = events;
    sr.completed = 1;
    sr.rider_count = 60;
    for (int k = 0; k < 60; k++)
        sr.bike_numbers[k] = 100 + k;
    // Rider k finished in place k; the player last.
    for (int k = 0; k <= 60; k++)
        events[0].finish[k] = k;
    series_table = &sr;
    series_count = 1;
    int kinds[rider_slot_count];
    ASSERT_EQ(series_event_slot_kinds(0, kinds), 1);
    series_table = nullptr;
    series_count = 0;
    std::vector<int> seen;
    for (int i = 0; i < rider_slot_count; i++)
        if (kinds[i])
            seen.push_back(kinds[i]);
    EXPECT_EQ(seen.size(), 61u);
    EXPECT_EQ(kinds[10], 1); // the player, last, takes the first gate
    EXPECT_EQ(kinds[9], 1000 + 159);
    EXPECT_EQ(kinds[39], 1000 + 100 + 21); // the fortieth gate: the rider placed 22nd
    EXPECT_EQ(kinds[40], 1000 + 100 + 20);
    EXPECT_EQ(kinds[60], 1000 + 100 + 0); // the winner last of all
}

} // namespace
