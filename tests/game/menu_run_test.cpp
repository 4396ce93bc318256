// The program's own start-up, loop and shutdown, run in this process on the
// shipped data with keys pushed into the window's queue as a player would
// press them: through every screen of the main menu and back, a race started
// from New Race and ridden with the throttle, and Quit.

#include "game_frames.h"

#include "game/game.h"
#include "render/render.h"
#include "sim/sim.h"
#include "track/track.h"
#include "support/test_support.h"
#include "ui/ui.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace game_frames;

void dump(const char* name)
{
    dump_frame("MENU_RUN_DUMP", name);
}

bool drawn_starting(const std::string& prefix)
{
    for (const std::string& t : texts)
        if (t.compare(0, prefix.size(), prefix) == 0)
            return true;
    return false;
}

// Near white: menu text and the selected row.
int white_pixels(float x0, float y0, float x1, float y1)
{
    return pixels(x0, y0, x1, y1, [](const uint8_t* p) { return p[0] > 160 && p[1] > 160 && p[2] > 160; });
}

// Light grey or brighter: text of a line a few pixels high, whose glyphs
// the texture's smaller levels blend with the dark box behind them.
int light_pixels(float x0, float y0, float x1, float y1)
{
    return pixels(x0, y0, x1, y1, [](const uint8_t* p) { return p[0] > 110 && p[1] > 110 && p[2] > 110; });
}

// The tachometer's needle.
int reddish_pixels(float x0, float y0, float x1, float y1)
{
    return pixels(x0, y0, x1, y1, [](const uint8_t* p) { return p[0] > 150 && p[1] < 60 && p[2] < 60; });
}

class MenuRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = record_in_fresh_home();
        user = home + "/share/Brakmoor";
    }
    void TearDown() override { stop_recording(); }
    std::string home, user;
};

TEST_F(MenuRun, EveryScreenAndBackThenARaceFromNewRaceAndQuit)
{
    char arg0[] = "brakmoor", a1[] = "--nosound", a2[] = "--lock-fps", a3[] = "32", a4[] = "--width", a5[] = "320",
         a6[] = "--height", a7[] = "240", a8[] = "--track", a9[] = "rabbithill";
    char* argv[] = {arg0, a1, a2, a3, a4, a5, a6, a7, a8, a9, nullptr};
    ASSERT_EQ(game_startup(10, argv), -1) << test_support::read_file(user + "/lastlog.txt");
    main_loop_begin();

    // The main menu is open over the start-up race, ridden by an auto pilot.
    EXPECT_EQ(menu_screen, int(screen_main));
    ASSERT_TRUE(slot_bike[0]);
    EXPECT_EQ(slot_control[0], 2);
    passes(3);
    dump("main");
    // The main menu has no title: what its title corner holds is the race behind.
    const int behind_title = light_pixels(0.0f, 0.0f, 0.4f, 0.05f);
    EXPECT_TRUE(drawn("New Race"));
    EXPECT_TRUE(drawn("Quit"));
    EXPECT_GT(white_pixels(0.0f, 0.1f, 0.35f, 0.15f), 200); // the selected first row

    // Each row of the main menu opens its screen, whose title is drawn; the
    // screen's first row goes back.
    struct {
        int row;
        int screen;
        const char* title;
    } screens[] = {
        {0, screen_new_race, "New Race"},
        {1, screen_playback, "Playback Race"},
        {2, screen_series_list, "Points Series"},
        {3, screen_time_trial, "Time Trial"},
        {4, screen_multiplayer, "Multiplayer"},
        {5, screen_bike_setup, "Bike Setup"},
        {6, screen_graphics_sound, "Graphics/Sound Setup"},
        {7, screen_controls, "Customize Controls"},
    };
    for (const auto& s : screens) {
        for (int i = 0; i < s.row; i++)
            tap(SDL_SCANCODE_DOWN);
        EXPECT_EQ(menu_selection, s.row);
        tap(SDL_SCANCODE_RETURN);
        EXPECT_EQ(menu_screen, s.screen) << s.title;
        EXPECT_TRUE(drawn(s.title)) << s.title;
        dump(s.title);
        EXPECT_GT(light_pixels(0.0f, 0.0f, 0.4f, 0.05f), behind_title + 10) << s.title; // the title row
        tap(SDL_SCANCODE_RETURN); // Back
        EXPECT_EQ(menu_screen, int(screen_main)) << s.title;
        EXPECT_EQ(menu_selection, 0) << s.title;
    }

    // New Race, Start: the configured grid lines up with the player in it.
    tap(SDL_SCANCODE_RETURN);
    ASSERT_EQ(menu_screen, int(screen_new_race));
    tap(SDL_SCANCODE_DOWN);
    tap(SDL_SCANCODE_RETURN);
    ASSERT_EQ(menu_screen, int(screen_none));
    ASSERT_TRUE(viewed_slot >= 0 && viewed_slot < rider_slot_count);
    bike* player = slot_bike[viewed_slot];
    ASSERT_TRUE(player);
    EXPECT_EQ(slot_control[viewed_slot], 0);
    EXPECT_GT(lineup_count, 1);
    const dReal* p = dBodyGetPosition(bike_frame_body(player));
    double start[3] = {p[0], p[1], p[2]};

    // Hold the throttle through the start and a few seconds after it, in first
    // gear once the gate has dropped.
    push_key(SDL_SCANCODE_X, true);
    int frames = 0;
    while (race_clock < race_start_tick + 4 * 128 && frames < 2000) {
        ASSERT_TRUE(pass());
        frames++;
        if (race_clock > race_start_tick && race_clock < race_start_tick + 8 && bike_gear(player) == 0) {
            push_key(SDL_SCANCODE_UP, true);
            push_key(SDL_SCANCODE_UP, false);
        }
    }
    EXPECT_GE(race_clock, race_start_tick + 4 * 128);
    dump("race");
    // The pit board shows the lap and position, the tachometer's needle is
    // drawn at the bottom right.
    EXPECT_TRUE(drawn_starting("L1 P")) << "no pit board";
    EXPECT_GT(reddish_pixels(0.7f, 0.6f, 1.0f, 1.0f), 10) << "no tachometer needle";
    p = dBodyGetPosition(bike_frame_body(player));
    double moved = std::hypot(p[0] - start[0], p[2] - start[2]);
    EXPECT_GT(moved, 20.0) << "the player's bike did not ride away";
    push_key(SDL_SCANCODE_X, false);

    // Esc opens the main menu; its last row asks to quit, and a key then quits.
    tap(SDL_SCANCODE_ESCAPE);
    ASSERT_EQ(menu_screen, int(screen_main));
    for (int i = 0; i < 8; i++)
        tap(SDL_SCANCODE_DOWN);
    tap(SDL_SCANCODE_RETURN);
    EXPECT_EQ(menu_screen, int(screen_quit));
    EXPECT_EQ(quit_requested, 0); // Enter's own character does not answer the question
    push_key(SDL_SCANCODE_Y, true);
    bool running = true;
    for (int i = 0; i < 5 && running; i++)
        running = pass();
    EXPECT_FALSE(running);
    EXPECT_EQ(quit_requested, 1);
    EXPECT_EQ(game_shutdown(), 0);
    std::string config = test_support::read_file(user + "/config");
    EXPECT_NE(config.find("track=rabbithill"), std::string::npos) << config;
}

// A demo named on the command line picks its own track and is played from
// the start, its riders driven from the recording, under the main menu.
TEST_F(MenuRun, ADemoOnTheCommandLineIsPlayedOnItsTrack)
{
    // Two riders on Rabbit Hill, three laps, the gate at tick 1800; one
    // chunk of states at tick 0.
    std::string demo = "QZ06 2 0 3 1800\nrabbithill\n";
    for (int r = 0; r < 2; r++)
        demo += "ew125|gear.png|graphics.png|wheels.png|helmet.png\n" + std::to_string(40 + r) + "\nRider " +
                std::to_string(r) + "\n\n";
    std::string path = home + "/race.qzdemo";
    test_support::write_file(path, demo);
    char arg0[] = "brakmoor", a1[] = "--nosound", a2[] = "--width", a3[] = "160", a4[] = "--height", a5[] = "120";
    std::vector<char> a6(path.begin(), path.end());
    a6.push_back(0);
    char* argv[] = {arg0, a1, a2, a3, a4, a5, a6.data(), nullptr};
    ASSERT_EQ(game_startup(7, argv), -1) << test_support::read_file(user + "/lastlog.txt");
    EXPECT_STREQ(track_name, "rabbithill");
    EXPECT_NE(demo_playback_stream, nullptr);
    EXPECT_EQ(race_start_tick, 1800);
    EXPECT_EQ(race_laps, 3);
    for (int s = 0; s < 2; s++) {
        ASSERT_NE(slot_bike[s], nullptr) << s;
        EXPECT_EQ(slot_control[s], 1) << s; // from the recording, not the auto pilot
        EXPECT_STREQ(bike_number(slot_bike[s]), std::to_string(40 + s).c_str());
    }
    EXPECT_EQ(slot_bike[2], nullptr);
    EXPECT_EQ(menu_screen, int(screen_main));
    EXPECT_EQ(demo_play_path, nullptr);
    EXPECT_EQ(game_shutdown(), 0);
}

// The demos in the per-user folder are listed on Playback Race as soon as
// the screen opens.
TEST_F(MenuRun, ThePlaybackListShowsTheDemosWhenItOpens)
{
    test_support::write_file(user + "/demos/Saturday heat.qzdemo", "QZ06 1 0 3 1800\nrabbithill\n");
    test_support::write_file(user + "/demos/practice.qzdemo", "QZ06 1 0 3 1800\nrabbithill\n");
    char arg0[] = "brakmoor", a1[] = "--nosound", a2[] = "--width", a3[] = "320", a4[] = "--height", a5[] = "240",
         a6[] = "--track", a7[] = "rabbithill";
    char* argv[] = {arg0, a1, a2, a3, a4, a5, a6, a7, nullptr};
    ASSERT_EQ(game_startup(8, argv), -1) << test_support::read_file(user + "/lastlog.txt");
    main_loop_begin();
    passes(2);
    tap(SDL_SCANCODE_DOWN);
    tap(SDL_SCANCODE_RETURN);
    ASSERT_EQ(menu_screen, int(screen_playback));
    EXPECT_TRUE(drawn("Saturday heat"));
    EXPECT_TRUE(drawn("practice"));
    EXPECT_EQ(game_shutdown(), 0);
}

// A demo that cannot be read leaves the game to start as without one.
TEST_F(MenuRun, AnUnreadableDemoStartsTheUsualRace)
{
    std::string path = home + "/missing.qzdemo";
    char arg0[] = "brakmoor", a1[] = "--nosound", a2[] = "--track", a3[] = "rabbithill";
    std::vector<char> a4(path.begin(), path.end());
    a4.push_back(0);
    char* argv[] = {arg0, a1, a2, a3, a4.data(), nullptr};
    ASSERT_EQ(game_startup(5, argv), -1);
    EXPECT_STREQ(track_name, "rabbithill");
    EXPECT_EQ(demo_playback_stream, nullptr);
    ASSERT_NE(slot_bike[0], nullptr);
    EXPECT_EQ(slot_control[0], 2);
    EXPECT_NE(test_support::read_file(user + "/lastlog.txt").find("Can't play the demo"), std::string::npos);
    EXPECT_EQ(game_shutdown(), 0);
}

} // namespace

namespace {

// The points series shipped with Rabbit Hill: Points Series lists them, the
// first one's standings screen opens, and Enter Next Event starts its first
// event with the series' own field, laps and title; its standings are kept
// in the per-user folder once the event is closed.
TEST_F(MenuRun, TheShippedSeriesIsListedAndStartsItsFirstEvent)
{
    char arg0[] = "brakmoor", a1[] = "--nosound", a2[] = "--lock-fps", a3[] = "32", a4[] = "--width", a5[] = "320",
         a6[] = "--height", a7[] = "240", a8[] = "--track", a9[] = "rabbithill";
    char* argv[] = {arg0, a1, a2, a3, a4, a5, a6, a7, a8, a9, nullptr};
    ASSERT_EQ(game_startup(10, argv), -1) << test_support::read_file(user + "/lastlog.txt");
    main_loop_begin();
    ASSERT_EQ(series_count, 2);
    EXPECT_STREQ(series_table[0].name, "Rabbit Hill Club Series");
    EXPECT_STREQ(series_table[1].name, "Rabbit Hill Masters");

    tap(SDL_SCANCODE_DOWN);
    tap(SDL_SCANCODE_DOWN);
    tap(SDL_SCANCODE_RETURN);
    ASSERT_EQ(menu_screen, int(screen_series_list));
    EXPECT_TRUE(drawn("Rabbit Hill Club Series"));
    EXPECT_TRUE(drawn("Rabbit Hill Masters"));
    tap(SDL_SCANCODE_DOWN); // past the hidden Previous Page to the first series
    tap(SDL_SCANCODE_RETURN);
    ASSERT_EQ(menu_screen, int(screen_series_event));
    EXPECT_TRUE(drawn("Enter Next Event"));
    tap(SDL_SCANCODE_DOWN);
    tap(SDL_SCANCODE_RETURN);
    ASSERT_EQ(menu_screen, int(screen_none));
    EXPECT_EQ(pending_series, 0);
    EXPECT_EQ(pending_series_event, 0);

    // The first event: two laps, no time limit, the five riders of the
    // series by their numbers and the player, titled with the event's name.
    EXPECT_EQ(race_laps, 2);
    EXPECT_EQ(race_time_limit, 0);
    std::vector<std::string> numbers;
    int player = -1;
    for (int s = 0; s < rider_slot_count; s++)
        if (slot_bike[s]) {
            if (slot_control[s] == 0)
                player = s;
            else
                numbers.push_back(bike_number(slot_bike[s]));
        }
    EXPECT_GE(player, 0);
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<std::string>{"20", "24", "33", "41", "56"}));
    passes(2);
    EXPECT_TRUE(drawn("Club Moto 1"));

    // Leaving for a new race closes the pending event, and the standings
    // file in the per-user folder holds its one line.
    EXPECT_EQ(game_shutdown(), 0);
    std::string standings = test_support::read_file(user + "/rabbithill-club.series_standings");
    EXPECT_EQ(std::count(standings.begin(), standings.end(), '\n'), 1) << standings;
}

} // namespace

namespace {

// The run's key frame list and the trackside camera list are made empty at
// start-up with room for 16 rows, the one key frame list that the console
// fills; a new track's camera list replaces the old one, and shutdown frees
// both.
TEST_F(MenuRun, KeyFramesAndCamerasLiveFromStartUpToShutdown)
{
    char arg0[] = "brakmoor", a1[] = "--nosound", a2[] = "--track", a3[] = "rabbithill";
    char* argv[] = {arg0, a1, a2, a3, nullptr};
    ASSERT_EQ(game_startup(4, argv), -1) << test_support::read_file(user + "/lastlog.txt");
    ASSERT_NE(keyframe_list.items, nullptr);
    EXPECT_EQ(keyframe_list.element_size, int(sizeof(keyframe)));
    EXPECT_GE(keyframe_list.capacity, 16);
    ASSERT_NE(camera_list.items, nullptr);
    const int cameras = camera_list.count;
    EXPECT_GT(cameras, 0); // the shipped track's cameras

    const void* list = keyframe_list.items;
    EXPECT_EQ(console_command("/addkey"), 1);
    EXPECT_EQ(keyframe_list.count, 1);
    EXPECT_EQ(keyframe_list.items, list);

    // Freeing the track leaves its cameras; loading it again reads them anew.
    free_track();
    EXPECT_EQ(camera_list.count, cameras);
    EXPECT_EQ(load_track(), 1);
    EXPECT_EQ(camera_list.count, cameras);

    EXPECT_EQ(game_shutdown(), 0);
    EXPECT_EQ(keyframe_list.items, nullptr);
    EXPECT_EQ(keyframe_list.count, 0);
    EXPECT_EQ(camera_list.items, nullptr);
}

} // namespace
