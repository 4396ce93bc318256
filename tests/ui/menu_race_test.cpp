// The menu rows that start races, on a small generated track: New Race
// rides the gates, Time Trial puts the player alone near the end of the
// first lap, Playback Race hands the chosen demo to the race set-up, and the
// points-series screens start each event from the last event's result.

#include "ui_fixture.h"

#include "ai/ai.h"
#include "game/demo_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace ui_test;

void press(menu_key_index key, int times = 1)
{
    for (int i = 0; i < times; i++)
        menu_key(menu_keys[key]);
}

// The slots that hold a bike.
std::vector<int> occupied()
{
    std::vector<int> slots;
    for (int s = 0; s < rider_slot_count; s++)
        if (slot_bike[s])
            slots.push_back(s);
    return slots;
}

bool printed(const char* text)
{
    for (int k = 1; k <= message_ring_size; k++)
        if (strcmp(message_ring_line(k), text) == 0)
            return true;
    return false;
}

class MenuRace : public demo_test::DemoRace {
protected:
    void SetUp() override
    {
        DemoRace::SetUp();
        set_menu_keys();
        menu_screen_changed = 0;
        rotate_lineup = 0;
        for (choice_widget& g : setting_gate)
            g.current = 0;
        setting_record_demo.current = 0;
        setting_robot_skill.current = 0;
        setting_minutes.value = 0;
        setting_laps.value = 4;
    }
    void TearDown() override
    {
        series_free_all();
        memory_files_clear();
        demo_list = demo_list_names = nullptr;
        demo_count = 0;
        DemoRace::TearDown();
    }
};

TEST_F(MenuRace, NewRaceStartRidesTheGatesOnTheTrack)
{
    setting_gate[0].current = 1; // Human
    setting_gate[2].current = 2; // Robot
    menu_open(screen_new_race);
    press(mk_down);
    press(mk_enter);
    EXPECT_EQ(menu_screen, screen_none);
    ASSERT_STREQ(track_name, "demotrack");
    EXPECT_EQ(occupied(), (std::vector<int>{0, 2}));
    EXPECT_EQ(slot_control[0], 0);
    EXPECT_EQ(slot_control[2], 2);
    EXPECT_EQ(viewed_slot, 0);
    EXPECT_EQ(time_trial_mode, 0);
    EXPECT_EQ(race_laps, 4);
    EXPECT_EQ(race_half_lap, 2);
    EXPECT_EQ(race_time_limit, 0);
    EXPECT_EQ(lineup_count, 2);
    // The race's request table holds the gates it was started with.
    EXPECT_EQ(slot_kind[0], 1);
    EXPECT_EQ(slot_kind[1], 0);
    EXPECT_EQ(slot_kind[2], 2);

    // With minutes the race has a time limit in ticks and no lap count yet;
    // the Human moved to Gate 2 starts there.
    setting_minutes.value = 2;
    setting_gate[0].current = 0;
    setting_gate[1].current = 1;
    menu_open(screen_new_race);
    press(mk_down);
    press(mk_enter);
    EXPECT_EQ(race_time_limit, 2 * 60 * 128);
    EXPECT_EQ(race_final_laps, 1000000);
    EXPECT_EQ(occupied(), (std::vector<int>{1, 2}));
    EXPECT_EQ(slot_control[1], 0);
    EXPECT_EQ(viewed_slot, 1);
}

TEST_F(MenuRace, TimeTrialStartsThePlayerAlone)
{
    setting_gate[0].current = 2;
    setting_gate[1].current = 2;
    setting_robot_skill.current = 1;
    menu_open(screen_time_trial);
    press(mk_down);
    press(mk_enter);
    EXPECT_EQ(menu_screen, screen_none);
    EXPECT_EQ(time_trial_mode, 1);
    EXPECT_EQ(race_clock, 38400);
    EXPECT_EQ(race_laps, 1000);
    EXPECT_EQ(occupied(), (std::vector<int>{0}));
    EXPECT_EQ(slot_control[0], 0);
    EXPECT_EQ(viewed_slot, 0);
    EXPECT_EQ(lines_loaded_skill, 1);
}

TEST_F(MenuRace, PlaybackHandsTheChosenDemoToTheRace)
{
    std::string user = demo_test::user_folder();
    std::filesystem::create_directories(user + "demos");
    std::string header = "QZ06 1 0 3 1800\ndemotrack\n" + demo_test::rider_block("ew125", "10", "Rider");
    test_support::write_file(user + "demos/default.qzdemo", header);
    test_support::write_file(user + "demos/race.qzdemo", header);
    static const char* files[] = {"demos/default.qzdemo", "demos/race.qzdemo", nullptr};
    static const char* names[] = {"default", "race", nullptr};
    demo_list = files;
    demo_list_names = names;
    demo_count = 2;
    playback_page = 0;
    playback_fill_rows();

    // Racing against the default demo: the player takes the first Human
    // gate (Gate 3), and the demo is not recorded over while it plays.
    setting_gate[2].current = 1;
    setting_gate[5].current = 1;
    setting_playback_mode.current = 1;
    setting_record_demo.current = 1;
    message_ring_clear();
    menu_open(screen_playback);
    press(mk_down, 3);
    press(mk_enter);
    EXPECT_EQ(menu_screen, screen_none);
    EXPECT_TRUE(printed("Can't record and play from same file - recording disabled"));
    ASSERT_NE(slot_bike[2], nullptr);
    EXPECT_EQ(slot_control[2], 0);
    EXPECT_EQ(viewed_slot, 2);
    EXPECT_EQ(slot_bike[5], nullptr); // only the first Human gate counts
    EXPECT_EQ(demo_record_stream, nullptr);
    EXPECT_EQ(demo_play_path, nullptr); // the menu's path is let go after the set-up

    // Watching the other demo: no local rider at all.
    setting_playback_mode.current = 0;
    message_ring_clear();
    menu_open(screen_playback);
    press(mk_down, 4);
    press(mk_enter);
    EXPECT_EQ(menu_screen, screen_none);
    EXPECT_FALSE(printed("Can't record and play from same file - recording disabled"));
    EXPECT_FALSE(occupied().empty());
    for (int s : occupied())
        EXPECT_NE(slot_control[s], 0) << s;
    EXPECT_EQ(demo_play_path, nullptr);
}

// ---------------------------------------------------------------------------
// Points series
// ---------------------------------------------------------------------------

std::string points(int first)
{
    std::string s;
    for (int i = 0; i < 40; i++)
        s += std::to_string(first - i > 0 ? first - i : 0) + " ";
    return s + "\n";
}

// A series of three riders (numbers 7, 12 and 33) and these events, all on
// the test track: name, minutes, laps.
struct event_line {
    const char* name;
    int minutes, laps;
};
std::string series_file(const char* name, const std::vector<event_line>& events)
{
    std::string s = std::string("\"") + name + "\"\n3 Expert\n7 12 33\n" + std::to_string(events.size()) + "\n";
    for (const event_line& e : events)
        s += std::string(e.name) + " demotrack " + std::to_string(e.minutes) + " " + std::to_string(e.laps) + "\n" +
             points(25) + points(0);
    return s;
}

class MenuSeries : public MenuRace {
protected:
    void SetUp() override
    {
        MenuRace::SetUp();
        ASSERT_TRUE(open_view(800, 600));
        user = demo_test::user_folder();
        std::filesystem::create_directories(user + "series");
        std::filesystem::remove(user + "series/cup.series_standings");
        series_page = 0;
    }
    void load(const std::vector<std::pair<std::string, std::string>>& files)
    {
        texts_kept.clear();
        for (const auto& f : files) {
            texts_kept.push_back(f.second);
            memory_file_add(f.first.c_str(), texts_kept.back().data(), texts_kept.back().size());
        }
        ASSERT_EQ(load_series_files(), 1);
    }
    void open_event_screen()
    {
        menu_open(screen_series_event);
    }
    std::string heading()
    {
        capture_texts();
        draw_menu();
        for (const drawn_text& t : texts)
            if (t.text.rfind("Next Event: ", 0) == 0 || t.text.find(" Final Standings") != std::string::npos)
                return t.text;
        return "";
    }
    std::string number_in(int slot) { return slot_bike[slot] ? bike_number(slot_bike[slot]) : "(none)"; }
    std::string user;
    std::vector<std::string> texts_kept;
};

TEST_F(MenuSeries, EventsStartFromTheirGatesAndRecordTheirResults)
{
    load({{"series/cup.series", series_file("Cup", {{"Opener", 0, 2}, {"Decider", 1, 3}})}});
    ASSERT_EQ(series_count, 1);

    // Main menu -> Points Series -> the one series (Prev Page is hidden on
    // the first page, so down goes straight to it).
    menu_open(screen_main);
    press(mk_down, 2);
    press(mk_enter);
    ASSERT_EQ(menu_screen, screen_series_list);
    press(mk_down);
    EXPECT_EQ(menu_selection, 2);
    press(mk_enter);
    ASSERT_EQ(menu_screen, screen_series_event);
    EXPECT_EQ(series_chosen, 0);
    EXPECT_EQ(heading(), "Next Event: Opener");

    // The first event: the series riders in series order, the player after them.
    setting_track.current = -1;
    press(mk_down);
    press(mk_enter);
    EXPECT_EQ(menu_screen, screen_none);
    EXPECT_EQ(pending_series, 0);
    EXPECT_EQ(pending_series_event, 0);
    EXPECT_EQ(series_table[0].completed, 0); // pending, not recorded by its own start
    EXPECT_EQ(setting_track.current, 0);
    ASSERT_STREQ(track_name, "demotrack");
    EXPECT_EQ(occupied(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(number_in(0), "7");
    EXPECT_EQ(number_in(1), "12");
    EXPECT_EQ(number_in(2), "33");
    for (int s = 0; s < 3; s++)
        EXPECT_EQ(slot_control[s], 2) << s;
    EXPECT_EQ(slot_control[3], 0);
    EXPECT_EQ(viewed_slot, 3);
    EXPECT_EQ(race_laps, 2);
    EXPECT_EQ(race_time_limit, 0);
    EXPECT_EQ(lines_loaded_skill, 2); // Expert

    // Entering again while this event is pending starts nothing.
    bike* player = slot_bike[3];
    open_event_screen();
    press(mk_down);
    press(mk_enter);
    EXPECT_EQ(menu_screen, screen_series_event);
    EXPECT_EQ(slot_bike[3], player);

    // The race ends: 12 wins, then the player, 7 and 33.
    const int order[4] = {1, 3, 0, 2};
    for (int r = 0; r < 4; r++)
        final_classification[r] = lineup[r] = lineup_row{order[r], 0, 0};
    lineup_count = 4;
    race_over = 1;
    series_record_event();
    EXPECT_EQ(series_table[0].completed, 1);
    EXPECT_EQ(test_support::read_file(user + "series/cup.series_standings"), "3 1 4 2 \n");
    EXPECT_EQ(heading(), "Next Event: Decider");

    // The second event's gates: the last finisher (33) takes the first gate
    // of the table (slot 6), then 7, the player and the winner, every
    // other gate.
    race_over = 0;
    open_event_screen();
    press(mk_down);
    press(mk_enter);
    EXPECT_EQ(menu_screen, screen_none);
    EXPECT_EQ(pending_series, 0);
    EXPECT_EQ(pending_series_event, 1);
    EXPECT_EQ(occupied(), (std::vector<int>{6, 8, 10, 12}));
    EXPECT_EQ(number_in(6), "33");
    EXPECT_EQ(number_in(8), "7");
    EXPECT_EQ(number_in(12), "12");
    EXPECT_EQ(slot_control[10], 0);
    EXPECT_EQ(viewed_slot, 10);
    EXPECT_EQ(race_time_limit, 60 * 128);
    EXPECT_EQ(race_laps, 3);

    // Its result is recorded like the first one's.
    const int second[4] = {10, 6, 12, 8};
    for (int r = 0; r < 4; r++)
        final_classification[r] = lineup[r] = lineup_row{second[r], 0, 0};
    race_over = 1;
    series_record_event();
    EXPECT_EQ(series_table[0].completed, 2);
    EXPECT_EQ(test_support::read_file(user + "series/cup.series_standings"), "3 1 4 2 \n4 3 2 1 \n");
    open_event_screen();
    EXPECT_EQ(heading(), "Cup Final Standings");
}

TEST_F(MenuSeries, NoEventLeftStartsNothingUntilThePointsAreReset)
{
    load({{"series/cup.series", series_file("Cup", {{"Only", 0, 2}})}});
    ASSERT_EQ(series_count, 1);
    reset_race(slot_kind, 0, 0, 0, 5, 0);
    bike* before = slot_bike[0];
    series_table[0].completed = 1;
    series_chosen = 0;

    // Enter and Practice close the menu and start nothing.
    for (int row : {1, 2}) {
        open_event_screen();
        press(mk_down, row);
        press(mk_enter);
        EXPECT_EQ(menu_screen, screen_none) << row;
        EXPECT_EQ(slot_bike[0], before) << row;
        EXPECT_EQ(pending_series, -1) << row;
        EXPECT_EQ(race_laps, 5) << row;
    }

    // Reset Points: the series starts over (in memory) and stays open.
    open_event_screen();
    press(mk_down, 3);
    press(mk_enter);
    EXPECT_EQ(menu_screen, screen_series_event);
    EXPECT_EQ(series_table[0].completed, 0);
    EXPECT_EQ(heading(), "Next Event: Only");

    // Practice starts the event without making it pending.
    menu_selection = 0;
    press(mk_down, 2);
    press(mk_enter);
    EXPECT_EQ(menu_screen, screen_none);
    EXPECT_EQ(pending_series, -1);
    EXPECT_EQ(occupied(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(race_laps, 2);
}

TEST_F(MenuSeries, TheListPagesTwentySeriesAtATime)
{
    std::vector<std::pair<std::string, std::string>> files;
    char name[32], title[32];
    for (int i = 0; i < 21; i++) {
        snprintf(name, sizeof name, "series/s%02d.series", i);
        snprintf(title, sizeof title, "Series %02d", i);
        files.push_back({name, series_file(title, {{"Only", 0, 2}})});
    }
    load(files);
    ASSERT_EQ(series_count, 21);

    menu_open(screen_series_list);
    capture_texts();
    draw_menu();
    EXPECT_TRUE(drew("Series 00"));
    EXPECT_TRUE(drew("Series 19"));
    EXPECT_FALSE(drew("Series 20"));
    EXPECT_FALSE(drew("Prev Page"));
    EXPECT_TRUE(drew("Next Page"));

    // Up and down pass over the hidden Prev Page.
    press(mk_down);
    EXPECT_EQ(menu_selection, 2);
    press(mk_up);
    EXPECT_EQ(menu_selection, 0);
    press(mk_down, 21);
    EXPECT_EQ(menu_selection, 22);
    press(mk_enter);
    EXPECT_EQ(series_page, 1);

    // The last page: one series; the hidden Next Page and the empty rows
    // are passed over, and moving down past them turns back.
    capture_texts();
    draw_menu();
    EXPECT_TRUE(drew("Series 20"));
    EXPECT_FALSE(drew("Series 00"));
    EXPECT_TRUE(drew("Prev Page"));
    EXPECT_FALSE(drew("Next Page"));
    press(mk_up);
    EXPECT_EQ(menu_selection, 2);
    press(mk_down);
    EXPECT_EQ(menu_selection, 2);
    press(mk_enter);
    EXPECT_EQ(menu_screen, screen_series_event);
    EXPECT_EQ(series_chosen, 20);

    // Back, and Prev Page returns to the first page.
    press(mk_enter);
    ASSERT_EQ(menu_screen, screen_series_list);
    press(mk_down);
    EXPECT_EQ(menu_selection, 1);
    press(mk_enter);
    EXPECT_EQ(series_page, 0);
}

} // namespace
