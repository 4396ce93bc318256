// The menu screens: each draws without GL errors and shows its title;
// menu_key moves between screens, starts nothing it cannot, quits from the
// quit screen, captures bindings and keeps the server history.

#include "ui_fixture.h"

#include "files/files.h"
#include "game/game.h"
#include "net/net.h"
#include "sim/sim.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace ui_test;

// One row of the table that drives the first test. The loop sets menu_screen to the number
// directly and searches the captured texts for the string. "New Race" stands in two rows because
// the main menu has a row of that name, so that string alone does not tell the two screens apart.
struct screen_case {
    int screen;
    const char* shown; // a text the screen draws (its title)
} screens[] = {
    {screen_main, "New Race"},
    {screen_new_race, "New Race"},
    {screen_playback, "Playback Race"},
    {screen_series_list, "Points Series"},
    {screen_series_event, "Enter Next Event"},
    {screen_time_trial, "Time Trial"},
    {screen_bike_setup, "Bike Setup"},
    {screen_suspension, "Suspension and Gearing"},
    {screen_stability, "Advanced Stability Setup"},
    {screen_controls, "Customize Controls"},
    {screen_graphics_sound, "Graphics/Sound Setup"},
    {screen_advanced_graphics, "Advanced Graphics Setup"},
    {screen_multiplayer, "Multiplayer"},
    {screen_console, "> "},
    {screen_quit, "Press any key to exit or ESC to keep playing"},
};

TEST(MenuScreens, EachDrawsItsTitleWithoutGlErrors)
{
    ASSERT_TRUE(open_view(800, 600));
    // glGetError hands back one recorded error and clears it, so it is called until none is left.
    // Otherwise an error raised while opening the view would be blamed on the first screen.
    while (glGetError() != GL_NO_ERROR) {
    }
    for (const screen_case& sc : screens) {
        capture_texts();
        menu_screen = sc.screen;
        menu_selection = 1;
        draw_menu();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << sc.screen;
        EXPECT_TRUE(drew(sc.shown)) << sc.screen << " should show " << sc.shown;
    }
    // No menu, or a number that is no screen: nothing drawn.
    for (int screen : {-1, 14, 17, 40}) {
        // Starting a new capture also drops the texts of the previous draw. Without it the quit
        // screen's texts would still be in the list and the emptiness check would fail.
        capture_texts();
        menu_screen = screen;
        draw_menu();
        EXPECT_TRUE(texts.empty()) << screen;
    }
    // The observer is a global, so it is unhooked here to keep later drawing in the same process
    // out of this capture.
    text_draw_observer = nullptr;
}

TEST(MenuScreens, ScreensShowTheirRowsAndLiveTexts)
{
    ASSERT_TRUE(open_view(1280, 720));
    capture_texts();
    menu_screen = screen_main;
    // At clock 0 the notice is at full alpha; it has faded out by 10 seconds.
    game_clock = 0;
    draw_menu();
    for (const char* row : {"Playback Race", "Points Series", "Multiplayer", "Bike Setup", "Graphics/Sound Setup",
             "Customize Controls", "Quit", "Brakmoor 0.1 snapshot",
             "endorsed by or affiliated with any of the subjects depicted."})
        EXPECT_TRUE(drew(row)) << row;

    capture_texts();
    menu_screen = screen_new_race;
    draw_menu();
    EXPECT_TRUE(drew("Gate 40"));
    EXPECT_TRUE(drew("Robot Skill"));
    EXPECT_TRUE(drew("5.00")); // Laps

    // Every row of a settings screen has a rectangle after drawing, in row order.
    menu_screen = screen_advanced_graphics;
    draw_menu();
    // The list is an array of rectangle pointers ended by a null pointer. Drawing gives the
    // rectangles their positions, so draw_menu has to run before they are read.
    const widget_rect* const* rows = menu_hover_list();
    int n = 0;
    for (; rows[n]; n++) {
        EXPECT_GT(rows[n]->x1, rows[n]->x0) << n;
        if (n) {
            EXPECT_GT(rows[n]->y0, rows[n - 1]->y0) << n;
        }
    }
    // Indices run from 0 to 12. Row 12, the last, is the reflections row that
    // RowsEditTheirSettings reaches with 10 + 2 presses of down.
    EXPECT_EQ(n, 13);

    capture_texts();
    menu_screen = screen_graphics_sound;
    draw_menu();
    EXPECT_TRUE(drew(current_settings_text()));
    EXPECT_TRUE(drew("Some settings will not take effect until next restart"));
    text_draw_observer = nullptr;
}

// While the client races, the Multiplayer screen lists the server race's
// riders with their pings in milliseconds.
TEST(MenuScreens, MultiplayerListsTheRidersWhileRacing)
{
    ASSERT_TRUE(open_view(1280, 720));
    menu_screen = screen_multiplayer;
    capture_texts();
    draw_menu();
    EXPECT_TRUE(drew("Connect"));
    EXPECT_FALSE(drew("Slot"));

    // The racing state is built by hand from globals: a socket number that is not negative,
    // together with join_racing. Both are put back at the end, the socket to -1, because other
    // tests draw and use the same screen.
    udp_socket = 5;
    join_state = join_racing;
    // The two occupied slots are not adjacent, so the list has to skip the ones between them. That
    // is why "2" and "7" are expected as slot numbers and "3" is not.
    net_slot_kind[2] = 1;
    net_slot_kind[7] = 5;
    slot_rider_info[2] = {"ew125", "7", "Me", nullptr, nullptr, nullptr, nullptr};
    slot_rider_info[7] = {"jy250f(2008)", "21", "Remote", nullptr, nullptr, nullptr, nullptr};
    // Pings are not stored in milliseconds. The expected text is "125", which makes one unit 1/128
    // second: 16 * 1000 / 128 = 125.
    slot_ping[7] = 16;
    capture_texts();
    draw_menu();
    for (const char* text : {"Disconnect", "Slot", "Ping", "No.", "Bike", "Name", "2", "7", "Me", "21", "Remote",
             "jy250f(2008)", "125"})
        EXPECT_TRUE(drew(text)) << text;
    EXPECT_FALSE(drew("3"));
    udp_socket = -1;
    join_state = 0;
    text_draw_observer = nullptr;
}

TEST(MenuScreens, MainMenuNoticeFadesBetweenNineAndTenSeconds)
{
    ASSERT_TRUE(open_view(640, 480));
    const char* notice = "Although this software depicts real objects and places, it is not";
    // The expected alpha is 10 - clock held between 0 and 1: clock 9 gives 1, 9.5 gives 0.5, and
    // 20 would give -10 and is held at 0.
    struct fade_case {
        double clock;
        float alpha;
    } cases[] = {{0, 1}, {9, 1}, {9.5, 0.5}, {10, 0}, {20, 0}};
    for (const fade_case& c : cases) {
        capture_texts();
        game_clock = c.clock;
        menu_screen = screen_main;
        draw_menu();
        bool found = false;
        // Matching on red 1 as well as on the text picks out the white drawing of the line, so a
        // copy of it in another colour is not measured.
        for (const drawn_text& t : texts)
            if (t.text == notice && t.r == 1) {
                EXPECT_NEAR(t.a, c.alpha, 1e-6) << c.clock;
                found = true;
            }
        // This also holds at clocks 10 and 20: the line is still drawn once its alpha is 0, not
        // left out.
        EXPECT_TRUE(found);
    }
    text_draw_observer = nullptr;
}

TEST(MenuKeys, NavigationBetweenScreensAndTheQuitScreen)
{
    set_menu_keys();
    menu_screen = screen_main;
    menu_selection = 0;
    menu_screen_changed = 0;
    menu_key(menu_keys[mk_enter]);
    EXPECT_EQ(menu_screen, screen_new_race);
    menu_key(menu_keys[mk_up]); // clamped at the first row
    EXPECT_EQ(menu_selection, 0);
    menu_key(menu_keys[mk_enter]); // Back to Main Menu
    EXPECT_EQ(menu_screen, screen_main);

    struct row_case {
        int row, screen;
    } rows[] = {{1, screen_playback}, {2, screen_series_list}, {3, screen_time_trial}, {4, screen_multiplayer},
        {5, screen_bike_setup}, {6, screen_graphics_sound}, {7, screen_controls}};
    // The row is the number of down presses needed, since menu_open starts at selection 0. Space
    // is used to choose here, so it must act like enter on these rows.
    for (const row_case& r : rows) {
        menu_open(screen_main);
        for (int i = 0; i < r.row; i++)
            menu_key(menu_keys[mk_down]);
        menu_key(' ');
        EXPECT_EQ(menu_screen, r.screen) << r.row;
        EXPECT_EQ(menu_selection, 0);
    }

    // Bike Setup -> Suspension and Gearing -> back; Graphics -> Advanced -> back.
    menu_open(screen_bike_setup);
    menu_key(menu_keys[mk_down]);
    menu_key(menu_keys[mk_enter]);
    EXPECT_EQ(menu_screen, screen_suspension);
    menu_key(menu_keys[mk_enter]);
    EXPECT_EQ(menu_screen, screen_bike_setup);
    menu_open(screen_graphics_sound);
    menu_key(menu_keys[mk_down]);
    menu_key(menu_keys[mk_enter]);
    EXPECT_EQ(menu_screen, screen_advanced_graphics);
    menu_key(menu_keys[mk_enter]);
    EXPECT_EQ(menu_screen, screen_graphics_sound);

    // Quit: the key that chose it (and its character) does not exit.
    menu_open(screen_main);
    // More presses than there are rows, to show that the selection stops at the last row, 8, and
    // does not wrap to the top.
    for (int i = 0; i < 20; i++)
        menu_key(menu_keys[mk_down]);
    EXPECT_EQ(menu_selection, 8);
    menu_key(menu_keys[mk_enter]);
    EXPECT_EQ(menu_screen, screen_quit);
    // Changing screen sets this flag, and while it is set the quit screen ignores keys. One press
    // of enter can arrive twice, as a key and then as character 13; without the flag the second
    // arrival would exit before the prompt was seen.
    EXPECT_EQ(menu_screen_changed, 1);
    menu_key(13);
    EXPECT_EQ(quit_requested, 0);
    menu_screen_changed = 0; // the next frame
    menu_key('a');
    EXPECT_EQ(quit_requested, 1);
}

TEST(MenuKeys, RowsEditTheirSettings)
{
    set_menu_keys();
    menu_open(screen_new_race);
    // Six presses reach row 6, Laps; the gate rows follow it, so one more press lands on
    // setting_gate[0].
    for (int i = 0; i < 6; i++)
        menu_key(menu_keys[mk_down]);
    double laps = setting_laps.value;
    menu_key(menu_keys[mk_right]);
    EXPECT_EQ(setting_laps.value, laps + 1);
    menu_key(menu_keys[mk_down]); // Gate 1
    menu_key(menu_keys[mk_right]);
    EXPECT_STREQ(choice_text(&setting_gate[0]), "Human");

    menu_open(screen_advanced_graphics);
    for (int i = 0; i < 10; i++)
        menu_key(menu_keys[mk_down]);
    menu_key(menu_keys[mk_left]);
    // The key press must update the live variable along with the setting; the setting is a double
    // and the variable takes its integer part.
    EXPECT_EQ(roost_density, int(setting_roost_density.value));
    menu_key(menu_keys[mk_down]);
    menu_key(menu_keys[mk_down]);
    int before = setting_enable_reflections.current;
    menu_key(menu_keys[mk_right]);
    // With two choices, right wraps round, so the result is the opposite of wherever the setting
    // began: 0 gives 1 and 1 gives 0. The live flag has to follow in the same key press.
    EXPECT_EQ(reflections_enabled, 1 - before);

    // Graphics presets: the Normal column.
    menu_open(screen_graphics_sound);
    for (int i = 0; i < 4; i++)
        menu_key(menu_keys[mk_down]);
    menu_key(menu_keys[mk_enter]);
    EXPECT_STREQ(current_settings_text(), "Current Settings: Normal");

    // Stability: '*' opens the advanced screen, a step refills it.
    menu_open(screen_bike_setup);
    for (int i = 0; i < 10; i++)
        menu_key(menu_keys[mk_down]);
    setting_stability.value = 100;
    apply_stability_preset(100);
    double leveling = setting_leveling.value;
    menu_key(menu_keys[mk_left]);
    EXPECT_EQ(setting_stability.value, 99);
    // The expected leveling comes from the preset function itself. Preset and setting are then put
    // back to 100, because otherwise leveling would already hold the expected value and the key
    // press would prove nothing.
    apply_stability_preset(99);
    double expected = setting_leveling.value;
    apply_stability_preset(100);
    setting_stability.value = 100;
    menu_key(menu_keys[mk_left]);
    EXPECT_EQ(setting_leveling.value, expected);
    (void)leveling;
    menu_key('*');
    EXPECT_EQ(menu_screen, screen_stability);

    // Name and Number take typed characters.
    menu_open(screen_bike_setup);
    for (int i = 0; i < 5; i++)
        menu_key(menu_keys[mk_down]);
    // With the caret at the start the typed character lands in text[0], whatever number the field
    // held before.
    setting_number.caret = 0;
    menu_key('4');
    EXPECT_EQ(setting_number.text[0], '4');
}

TEST(MenuKeys, StartsGoThroughTheirActionAndCloseTheMenu)
{
    set_menu_keys();
    menu_open(screen_new_race);
    menu_key(menu_keys[mk_down]);
    menu_key(menu_keys[mk_enter]);
    EXPECT_EQ(menu_screen, screen_none);

    menu_open(screen_time_trial);
    menu_key(menu_keys[mk_down]);
    menu_key(menu_keys[mk_enter]);
    EXPECT_EQ(menu_screen, screen_none);

    // The track row opens the choice list and comes back to its screen.
    menu_open(screen_time_trial);
    menu_key(menu_keys[mk_down]);
    menu_key(menu_keys[mk_down]);
    menu_key(menu_keys[mk_enter]);
    // Choosing the track row replaces the menu screen with the shared choice list, whose first row
    // is Cancel. The list has to remember which screen opened it in order to return there.
    EXPECT_EQ(menu_screen, screen_choice_list);
    EXPECT_STREQ(choice_list.title, "Choose Track");
    menu_key(menu_keys[mk_enter]); // Cancel
    EXPECT_EQ(menu_screen, screen_time_trial);
}

TEST(MenuKeys, RotatedLineupMovesEachGateOnByTheRotation)
{
    set_menu_keys();
    // The gate settings are globals that other tests change, so they are all cleared first; a
    // leftover 2 would break the last check.
    for (int i = 0; i < gate_setting_count; i++)
        setting_gate[i].current = 0;
    setting_gate[20].current = 1; // Gate 21 Human
    setting_gate[39].current = 2; // Gate 40 Robot
    // The rotation is applied when the race is started from the menu, not when this is set. Index
    // 20 moves to 20 + 1 = 21 and leaves 0 behind.
    rotate_lineup = 1;
    menu_open(screen_new_race);
    menu_key(menu_keys[mk_down]);
    menu_key(menu_keys[mk_enter]);
    EXPECT_EQ(setting_gate[21].current, 1);
    EXPECT_EQ(setting_gate[20].current, 0);
    // Index 39 moves to 39 + 1 = 40, past the last gate. It must not wrap round to the first gate,
    // so no gate setting may still hold 2.
    for (int i = 0; i < gate_setting_count; i++)
        EXPECT_NE(setting_gate[i].current, 2) << i; // Gate 40's robot moved to slot 40
    rotate_lineup = 0;
}

TEST(BindingCapture, EnterStartsItAndAKeyCompletesIt)
{
    ASSERT_TRUE(open_view(640, 480));
    set_menu_keys();
    menu_open(screen_controls);
    menu_key(menu_keys[mk_down]);
    menu_key(' '); // space does not start a capture
    EXPECT_EQ(binding_capture, nullptr);
    menu_key(menu_keys[mk_enter]);
    // binding_capture points at the binding being set and is null when no capture is running,
    // which makes it both the state flag and the target of the next key.
    ASSERT_EQ(binding_capture, &binding_throttle);

    capture_texts();
    draw_menu();
    EXPECT_TRUE(drew("<<PRESS A KEY>>"));

    tovl_event_code code;
    ASSERT_EQ(tovl_input_code_from_name(nullptr, &code, "q"), 1);
    // An axis is put in first so that completing the capture with a key has to clear it; the check
    // for a null axis_name below would otherwise pass without any work.
    binding_throttle.axis_name = "joystick axis 1";
    binding_capture_key(nullptr, code);
    EXPECT_EQ(binding_capture, nullptr);
    EXPECT_EQ(binding_throttle.key_code, code);
    ASSERT_NE(binding_throttle.key_name, nullptr);
    EXPECT_STREQ(binding_throttle.key_name, tovl_input_name_from_code(nullptr, code));
    EXPECT_EQ(binding_throttle.axis_name, nullptr);

    capture_texts();
    draw_menu();
    EXPECT_TRUE(drew(binding_throttle.key_name));
    EXPECT_FALSE(drew("<<PRESS A KEY>>"));

    // A binding with an axis shows its direction; with nothing, "None".
    binding_front_brake.key_name = nullptr;
    binding_front_brake.axis_name = "pedal";
    // The sign of axis_high picks the direction shown after the axis name; -1 gives "(Negative)".
    binding_front_brake.axis_high = -1;
    binding_rear_brake.key_name = nullptr;
    capture_texts();
    draw_menu();
    EXPECT_TRUE(drew("pedal (Negative)"));
    EXPECT_TRUE(drew("None"));
    text_draw_observer = nullptr;
}

TEST(ServerHistory, ConnectAddsOnceAndPageKeysBrowse)
{
    set_menu_keys();
    memset(server_history, 0, sizeof server_history);
    text_field_set(&setting_server, "one.example");
    menu_open(screen_multiplayer);
    menu_key(menu_keys[mk_down]);
    menu_key(menu_keys[mk_enter]); // Connect
    EXPECT_EQ(menu_screen, screen_none);
    // Entry 0 is the newest name, and an empty string marks an unused entry.
    EXPECT_STREQ(server_history[0], "one.example");
    menu_open(screen_multiplayer);
    menu_key(menu_keys[mk_down]);
    menu_key(menu_keys[mk_enter]); // the same name is not added twice
    EXPECT_STREQ(server_history[1], "");

    text_field_set(&setting_server, "two.example");
    server_history_add(setting_server.text);
    EXPECT_STREQ(server_history[0], "two.example");
    EXPECT_STREQ(server_history[1], "one.example");

    // The field shows entry 0: one page up skips it and shows the older one.
    menu_open(screen_multiplayer);
    for (int i = 0; i < 3; i++)
        menu_key(menu_keys[mk_down]);
    // -1 means browsing has not begun. The first page up reaches entry 0, "two.example", finds it
    // already in the field and goes on to entry 1. The second finds entry 2 empty and stays, so
    // page down then returns to entry 0.
    server_history_browse = -1;
    menu_key(menu_keys[mk_page_up]);
    EXPECT_STREQ(setting_server.text, "one.example");
    menu_key(menu_keys[mk_page_up]); // nothing older: unchanged
    EXPECT_STREQ(setting_server.text, "one.example");
    menu_key(menu_keys[mk_page_down]);
    EXPECT_STREQ(setting_server.text, "two.example");

    // Sixteen entries at most: the oldest drops out.
    for (int i = 0; i < 20; i++) {
        // The buffer is reused for each name, so the history has to copy the text and not keep the
        // pointer.
        char name[32];
        snprintf(name, sizeof name, "s%d", i);
        server_history_add(name);
    }
    // After s0 to s19, entry i holds s(19 - i), so the last of the sixteen entries, 15, holds s4.
    EXPECT_STREQ(server_history[0], "s19");
    EXPECT_STREQ(server_history[15], "s4");

    // An empty history leaves the text as it is.
    memset(server_history, 0, sizeof server_history);
    text_field_set(&setting_server, "typed");
    server_history_browse = -1;
    // The server row is still selected from the steps above. Entry 0 is empty, so there is nothing
    // to put in place of the typed text.
    menu_key(menu_keys[mk_page_up]);
    EXPECT_STREQ(setting_server.text, "typed");
}

} // namespace

namespace {

using namespace ui_test;

TEST(PlaybackList, TwentyOneDemosGiveASecondPageWithOneRow)
{
    ASSERT_TRUE(open_view(800, 600));
    set_menu_keys();
    // The global demo lists point into these arrays, so they are static to outlive the test body
    // even if an assertion leaves it early.
    static char names[21][16];
    static const char* files[21];
    static const char* shown[21];
    for (int i = 0; i < 21; i++) {
        snprintf(names[i], sizeof names[i], "demo%02d", i);
        files[i] = names[i];
        shown[i] = names[i];
    }
    demo_list = files;
    demo_list_names = shown;
    demo_count = 21;
    playback_page = 0;
    // The rows are built from the list, the count and the page, so this has to come after all of
    // them are set.
    playback_fill_rows();
    menu_open(screen_playback);
    // Rows 3 to 22 are the twenty demos of a page and row 23 is Next Page. Demos 0 to 19 fill the
    // first page, which leaves demo 20 alone on the second.
    menu_selection = 23;
    menu_key(menu_keys[mk_enter]); // Next Page
    EXPECT_EQ(playback_page, 1);
    menu_key(menu_keys[mk_enter]); // already the last page
    EXPECT_EQ(playback_page, 1);
    capture_texts();
    draw_menu();
    EXPECT_TRUE(drew("demo20"));
    EXPECT_FALSE(drew("demo00"));
    EXPECT_GT(playback_rows[0].rect.x1, 0);
    // An x0 of -1 marks a row that was not drawn. Rows 1 to 19 are empty on this page, so moving
    // up from 23 goes straight to 3, the row of the one demo.
    for (int i = 1; i < 20; i++)
        EXPECT_EQ(playback_rows[i].rect.x0, -1) << i;
    // Up from Next Page skips the 19 empty rows; down comes back.
    menu_key(menu_keys[mk_up]);
    EXPECT_EQ(menu_selection, 3);
    menu_key(menu_keys[mk_down]);
    EXPECT_EQ(menu_selection, 23);
    // Picking the demo closes the menu.
    menu_key(menu_keys[mk_up]);
    menu_key(menu_keys[mk_enter]);
    EXPECT_EQ(menu_screen, screen_none);
    text_draw_observer = nullptr;
    demo_list = demo_list_names = nullptr;
    demo_count = 0;
}

TEST(BikeSettings, PushedOnlyIntoALocallyDrivenViewedBike)
{
    set_menu_keys();
    // The bike has bodies in the ODE world, so the library, the world and the contact group have
    // to exist before bike_create.
    dInitODE2(0);
    ode_world = dWorldCreate();
    contact_group = dJointGroupCreate(0);
    bike* b = bike_create("vrf450(2013)", 0, "7", nullptr, nullptr, nullptr, nullptr);
    slot_bike[0] = b;
    int* control = slot_control;
    viewed_slot = 0;
    // Control 0 together with viewed_slot 0 makes this the locally driven bike in view, the case
    // in which a changed setting is passed on.
    control[0] = 0;

    // Advanced Stability: Leveling goes straight to the bike.
    setting_leveling.value = 20;
    menu_open(screen_stability);
    menu_key(menu_keys[mk_down]);
    menu_key(menu_keys[mk_right]);
    EXPECT_EQ(setting_leveling.value, 21);
    EXPECT_FLOAT_EQ(bike_leveling(b), 21);

    // Driven by the auto pilot: the setting changes, the bike does not.
    control[0] = 2;
    menu_key(menu_keys[mk_right]);
    EXPECT_EQ(setting_leveling.value, 22);
    EXPECT_FLOAT_EQ(bike_leveling(b), 21);

    // Bike Setup options: Stop Wheelies gives the bike its option bits.
    control[0] = 0;
    menu_open(screen_bike_setup);
    // Row 18 is Stop Wheelies. Its choice is set to 0 just before the key press so that the first
    // step right lands on Yes.
    for (int i = 0; i < 18; i++)
        menu_key(menu_keys[mk_down]);
    setting_stop_wheelies.current = 0;
    menu_key(menu_keys[mk_right]); // Yes
    // The bike gets option bits, not the choice index: Yes is choice 1 but gives 3, and Front Only
    // is choice 2 and gives 2.
    EXPECT_EQ(bike_stop_wheelies(b), 3);
    menu_key(menu_keys[mk_right]); // Front Only
    EXPECT_EQ(bike_stop_wheelies(b), 2);

    // The slot is emptied before the bike is freed so that the global does not keep a dangling
    // pointer. The ODE objects follow in reverse order of creation, with the library closed last.
    slot_bike[0] = nullptr;
    bike_free(b);
    dJointGroupDestroy(contact_group);
    dWorldDestroy(ode_world);
    dCloseODE();
}

} // namespace
