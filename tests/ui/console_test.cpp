// The console: the line editor and its history, the scroll-back, the chat
// rule offline, how command words match, and what each command family sets
// and prints, including the files it reads and writes.

#include "ui_fixture.h"

#include "files/files.h"
#include "game/game.h"
#include "net/net.h"
#include "sim/sim.h"
#include "support/terrain_files.h"
#include "support/test_support.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace ui_test;

// The per-user folder of the test process (set before the file layer looks).
std::string user_folder()
{
    // The result is rebuilt on each call from data_folder(), so a caller may use it as a path or,
    // as SetUp does, call it just to have the data folder in place.
    return track_test::data_folder() + "/user/Brakmoor";
}

// Tests reach the console in two ways: key(), type() and enter_line() go through console_input and
// so exercise the editor, while run() and run_one() hand the text straight to console_command. The
// state behind both is global. SetUp resets the parts named there but not the line history, nor
// settings such as draw_fps, so a test gives those their starting values itself.
class Console : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The path is dropped on purpose: the call matters because the folder has to be set before
        // anything opens a file.
        user_folder();
        set_menu_keys();
        message_ring_clear();
        // With head at slot 0 the first line a test prints lands in slot 0, which makes ring
        // positions predictable for the scroll tests.
        message_ring.head = 0;
        text_field_set(&console_line, "");
        console_line.caret = 0;
        // A clock of 100 s lies far beyond the two-second chat pause at the start of a run, so
        // chat sent at this time is not taken for spam.
        game_clock = 100.0;
        viewed_slot = 0;
        // With an empty viewed slot the commands for a viewed bike return 0; a test that needs a
        // bike puts its own record in.
        for (bike*& b : slot_bike)
            b = nullptr;
    }
    // Some tests leave a pointer to a record held by a local unique_ptr in slot_bike. That record
    // is gone once the test body ends, so the pointers must be dropped here before anything
    // follows them.
    void TearDown() override
    {
        for (bike*& b : slot_bike)
            b = nullptr;
    }

    // The key code is looked up in menu_keys, so this works only after set_menu_keys has run in
    // SetUp.
    void key(menu_key_index k) { console_input(menu_keys[k]); }
    void type(const char* text)
    {
        // The cast to uint8_t keeps a byte above 127 from turning into a negative code where char
        // is signed.
        for (const char* p = text; *p; p++)
            console_input(tovl_event_code(uint8_t(*p)));
    }
    // The text goes in at the caret of whatever the editor already holds. After a refused line,
    // which stays there, the editor must be emptied first or the two run together.
    void enter_line(const char* text)
    {
        type(text);
        key(mk_enter);
    }
    std::string line() const { return console_line.text; }
    std::string newest() const { return message_ring_line(1); }
    // Runs a command and gives what it printed, oldest first.
    std::vector<std::string> run(const char* text, int expect = 1)
    {
        // head is the slot the next line will go to, so the lines of this command are those from
        // the old head up to the new one, wrapping at message_ring_size. A command that printed
        // exactly a full ring would seem to print nothing.
        int head = message_ring.head;
        // A return of 1 means the command was taken, even when it printed an error or usage line;
        // 0 means no command accepted the text.
        EXPECT_EQ(console_command(text), expect) << text;
        std::vector<std::string> out;
        for (int k = head; k != message_ring.head; k = (k + 1) % message_ring_size)
            out.push_back(message_ring.lines[k]);
        return out;
    }
    std::string run_one(const char* text)
    {
        std::vector<std::string> out = run(text);
        EXPECT_EQ(out.size(), 1u) << text;
        // The count check above does not stop the test, so an empty result must be handled here:
        // back() on an empty vector is undefined.
        return out.empty() ? std::string() : out.back();
    }
};

// ---------------------------------------------------------------------------
// Line editor and history
// ---------------------------------------------------------------------------

TEST_F(Console, EnterRunsTheLineAndTheHistoryKeepsEditsAndTheTypedLine)
{
    draw_fps = 0;
    enter_line("/togglefps");
    EXPECT_EQ(draw_fps, 1);
    EXPECT_EQ(newest(), "FPS display ON");
    EXPECT_EQ(line(), "");
    EXPECT_EQ(console_line.caret, 0);
    enter_line("/togglefps");
    EXPECT_EQ(draw_fps, 0);
    enter_line("/toggletime");

    type("half typed");
    key(mk_up);
    EXPECT_EQ(line(), "/toggletime");
    // The caret goes to the end of the recalled line: "/toggletime" has 11 characters.
    EXPECT_EQ(console_line.caret, 11);
    // The history now holds /togglefps, /togglefps and /toggletime, oldest first. The two equal
    // lines are separate entries, so it takes two more Ups to reach the oldest.
    key(mk_up);
    key(mk_up);
    EXPECT_EQ(line(), "/togglefps");
    key(mk_up); // the oldest entry: Up stays there
    EXPECT_EQ(line(), "/togglefps");

    // An edit of a recalled line stays in its entry.
    console_input(8);
    // The two backspaces turn "/togglefps" into "/togglef", and typing "xx" then gives
    // "/togglefxx".
    console_input(8);
    type("xx");
    // The next newer entry had the same text before the edit. That it still reads "/togglefps"
    // shows the edit went into one entry only.
    key(mk_down);
    EXPECT_EQ(line(), "/togglefps");
    key(mk_up);
    EXPECT_EQ(line(), "/togglefxx");
    // Three Downs lead from the oldest entry, number 3, through 2 and 1 to entry 0, where the line
    // typed before the first Up was kept.
    key(mk_down);
    key(mk_down);
    key(mk_down);
    EXPECT_EQ(line(), "half typed");
    key(mk_down); // entry 0: Down stays there
    EXPECT_EQ(line(), "half typed");

    // Running a recalled line runs what is shown and empties the editor.
    key(mk_up);
    key(mk_enter);
    // This is the second /toggletime of the test: the first took draw_time from 0 to 1, this one
    // takes it back. The test therefore counts on draw_time being 0 at its start.
    EXPECT_EQ(draw_time, 0);
    EXPECT_EQ(line(), "");
    key(mk_up);
    EXPECT_EQ(line(), "/toggletime");
}

TEST_F(Console, HistoryHoldsTheNewest99Lines)
{
    // The number in each line tells the entries apart: after 101 lines the two oldest, 1 and 2,
    // have been pushed out and 3 to 101 remain.
    for (int k = 1; k <= 101; k++)
        enter_line(("/bbopt" + std::to_string(k)).c_str());
    EXPECT_EQ(billboard_optimize_lookahead, 101);
    key(mk_up);
    EXPECT_EQ(line(), "/bbopt101");
    // The first Up showed 101, so 98 more reach 101 - 98 = 3, the oldest line kept. One more Up
    // has nowhere to go.
    for (int i = 1; i < 99; i++)
        key(mk_up);
    EXPECT_EQ(line(), "/bbopt3");
    key(mk_up);
    EXPECT_EQ(line(), "/bbopt3");
    for (int i = 0; i < 99; i++)
        key(mk_down);
    EXPECT_EQ(line(), "");
}

TEST_F(Console, ARefusedLineStaysInTheEditorAndPrintsNothing)
{
    // Each text fails in its own way: a trailing space after an exact command, an unknown word, a
    // digit or letter right after a word that needs white space, and a slash with no word.
    for (const char* text : {"/addkey ", "/nosuchcommand", "/mapscale2", "/listfilesx", "/"}) {
        // The line refused in the previous round is still in the editor and would otherwise stand
        // in front of the new text.
        text_field_set(&console_line, "");
        console_line.caret = 0;
        int head = message_ring.head;
        enter_line(text);
        EXPECT_EQ(message_ring.head, head) << text;
        EXPECT_EQ(line(), text);
        EXPECT_EQ(console_line.caret, int(strlen(text)));
    }
    // Nothing was pushed: Up finds no older line.
    text_field_set(&console_line, "");
    // This needs an empty history, so it holds only when no earlier test in the same process has
    // run a line.
    key(mk_up);
    EXPECT_EQ(line(), "");
}

TEST_F(Console, PageKeysScrollWithinTheRing)
{
    message_scroll = 0;
    key(mk_page_down);
    EXPECT_EQ(message_scroll, 0);
    for (int i = 0; i < 1000; i++)
        key(mk_page_up);
    // Each press moves one line, and the scroll stops at 950, which still leaves the 50 rows of a
    // full screen: 1000 - 50.
    EXPECT_EQ(message_scroll, 950);
    key(mk_page_down);
    EXPECT_EQ(message_scroll, 949);
    EXPECT_EQ(line(), "");
}

TEST_F(Console, TheScreenShowsTheLinesBeforeTheScrollPosition)
{
    ASSERT_TRUE(open_view(800, 600));
    // The number in each line equals its slot, since head starts at 0, so the texts drawn tell
    // exactly which part of the ring is shown.
    for (int i = 0; i < 1000; i++)
        console_printf("line %d", i);
    menu_screen = screen_console;
    const char* marker = "^    ^    ^    ^    ^";

    message_scroll = 0;
    capture_texts();
    draw_menu();
    EXPECT_TRUE(drew("line 950"));
    EXPECT_TRUE(drew("line 999"));
    EXPECT_FALSE(drew("line 949"));
    EXPECT_FALSE(drew(marker));

    message_scroll = 10;
    capture_texts();
    draw_menu();
    EXPECT_TRUE(drew("line 940"));
    EXPECT_TRUE(drew("line 988"));
    EXPECT_FALSE(drew("line 989")); // the last row marks the scroll instead
    EXPECT_FALSE(drew("line 939"));
    EXPECT_TRUE(drew(marker));

    // Scrolled back over the ring's oldest entry, the rows wrap round.
    message_scroll = 950;
    capture_texts();
    draw_menu();
    EXPECT_TRUE(drew("line 0"));
    EXPECT_TRUE(drew("line 48"));
    // The observer, the screen and the scroll position are globals, so they are put back for the
    // tests that follow.
    text_draw_observer = nullptr;
    menu_screen = screen_none;
    message_scroll = 0;
}

// ---------------------------------------------------------------------------
// Chat
// ---------------------------------------------------------------------------

TEST_F(Console, ChatOfflineIsRefusedAsSpamOrNotSent)
{
    ASSERT_EQ(udp_socket, -1);
    // The first two seconds of the run count as just after a chat line.
    game_clock = 1.5;
    enter_line("hello");
    EXPECT_EQ(newest(), "No one likes a spammer");
    // A line refused as spam stays in the editor, so the player can press Enter again later; the
    // next step does just that without retyping.
    EXPECT_EQ(line(), "hello");

    game_clock = 10.0;
    key(mk_enter);
    EXPECT_EQ(newest(), "Not connected to server");
    EXPECT_EQ(line(), "");
    // The time is noted even though there was no connection to send on, so an unsent line also
    // starts the two-second pause.
    EXPECT_DOUBLE_EQ(last_chat_time, 10.0);

    game_clock = 12.0; // exactly 2 s later is still too soon
    enter_line("again");
    EXPECT_EQ(newest(), "No one likes a spammer");
    EXPECT_EQ(line(), "again");
    // A refused line does not restart the pause. It still counts from 10.0, which is why a line at
    // 12.5 goes through.
    EXPECT_DOUBLE_EQ(last_chat_time, 10.0);

    // An empty line is chat as well, and goes into the history.
    game_clock = 12.5;
    text_field_set(&console_line, "");
    console_line.caret = 0;
    key(mk_enter);
    EXPECT_EQ(newest(), "Not connected to server");
    key(mk_up);
    EXPECT_EQ(line(), "");
    // The entry below the empty line is "hello": "again" was refused as spam and never entered the
    // history.
    key(mk_up);
    EXPECT_EQ(line(), "hello");
}

// Lines typed on the game's standard input run as console lines: a command
// with its '/', any other line as chat; the editor's line is left alone.
TEST_F(Console, LinesFromStandardInputRunAsConsoleLines)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // The real standard input is kept in a spare descriptor, because dup2 closes descriptor 0 when
    // it puts the pipe's read end there.
    int kept = dup(0);
    ASSERT_GE(kept, 0);
    ASSERT_EQ(dup2(ends[0], 0), 0);
    console_terminal_open();
    text_field_set(&console_line, "half typed");
    draw_fps = 0;
    // The second line is cut off on purpose. The first poll may run only the finished command and
    // has to hold "hello from the termi" until the newline arrives.
    std::string typed = "/togglefps\nhello from the termi";
    ASSERT_EQ(write(ends[1], typed.data(), typed.size()), ssize_t(typed.size()));
    console_terminal_poll();
    EXPECT_EQ(draw_fps, 1);
    EXPECT_EQ(newest(), "FPS display ON");
    // The rest of the line completes the held text, and only now does it run as chat.
    ASSERT_EQ(write(ends[1], "nal\n", 4), 4);
    console_terminal_poll();
    EXPECT_EQ(newest(), "Not connected to server");
    EXPECT_DOUBLE_EQ(last_chat_time, game_clock);
    EXPECT_EQ(line(), "half typed");
    // Standard input is restored before the pipe is closed, so descriptor 0 never refers to a dead
    // pipe.
    dup2(kept, 0);
    for (int fd : {kept, ends[0], ends[1]})
        close(fd);
}

// ---------------------------------------------------------------------------
// Command matching and the simple commands
// ---------------------------------------------------------------------------

TEST_F(Console, CommandWordsMatchByTheirKind)
{
    // Prefix rows take their argument right after the word.
    EXPECT_EQ(run_one("/bbopt12"), "Billboard optimization window is now 12");
    EXPECT_EQ(billboard_optimize_lookahead, 12);
    // A backslash is accepted in place of the slash, and white space before the number is skipped.
    EXPECT_EQ(run_one("\\bbopt 7"), "Billboard optimization window is now 7");
    // No number can be read from "x", so the value stays at 7 and the line reports the value in
    // force.
    EXPECT_EQ(run_one("/bbopt x"), "Billboard optimization window is now 7");
    EXPECT_EQ(billboard_optimize_lookahead, 7);
    // "/fovea" starts with "/fov", so it is taken as that command with the argument "ea"; that is
    // no number, hence the usage line.
    EXPECT_EQ(run_one("/fovea"), "Usage: fov <degrees>");

    // Word rows skip white space before the word and need it after.
    EXPECT_EQ(run_one("/  messagelines   9"), "Maximum showing messages is now 9");
    EXPECT_EQ(message_lines, 9);
    EXPECT_TRUE(run("/messagelines9", 0).empty());
    EXPECT_EQ(message_lines, 9);

    // Exact rows compare the whole text.
    forcereload = 0;
    EXPECT_TRUE(run("/forcereload now", 0).empty());
    EXPECT_EQ(forcereload, 0);
    EXPECT_EQ(run_one("/forcereload"), "Track will be reloaded on next restart");
    EXPECT_EQ(forcereload, 1);
    // Letter case counts in command words.
    EXPECT_TRUE(run("/ToggleFps", 0).empty());
}

// value points at the global that the command flips, so the loop can both set it beforehand and
// check it afterwards.
struct switch_case {
    const char* command;
    int* value;
    const char* label;
} switches[] = {
    {"/togglespy", &spy_mode, "Spy mode"},
    {"/togglekeycam", &keycam_mode, "Keycam mode"},
    {"/togglefps", &draw_fps, "FPS display"},
    {"/toggletime", &draw_time, "Time display"},
    {"/toggleping", &draw_ping, "Ping display"},
};

TEST_F(Console, SwitchesFlipBetweenZeroAndOne)
{
    for (const switch_case& c : switches) {
        *c.value = 5;
        // Starting from 5 shows that a switch treats any non-zero value as on: the first flip must
        // give 0, not some value worked out from 5.
        EXPECT_EQ(run_one(c.command), std::string(c.label) + " OFF");
        EXPECT_EQ(*c.value, 0);
        EXPECT_EQ(run_one(c.command), std::string(c.label) + " ON");
        EXPECT_EQ(*c.value, 1);
    }
}

// The rows run in order and share state: "/messagelines many" prints 12 only because the row
// before set it. For the map scale, numbers outside 0.125 to 8 are clamped, even -inf, while nan
// counts as no number and changes nothing.
struct number_case {
    const char* command;
    const char* printed;
} numbers[] = {
    {"/messagelines 12", "Maximum showing messages is now 12"},
    {"/messagelines many", "Maximum showing messages is now 12"},
    {"/demobackups 3", "Now keeping 3 demo backups"},
    {"/demobackups", "Now keeping 3 demo backups"},
    {"/mapscale 2.5", "Map scale set to 2.500000"},
    {"/mapscale nan", "Map scale set to 2.500000"},
    {"/mapscale", "Map scale set to 2.500000"},
    {"/mapscale 0.01", "Map scale set to 0.125000"},
    {"/mapscale 100", "Map scale set to 8.000000"},
    {"/mapscale -inf", "Map scale set to 0.125000"},
};

TEST_F(Console, NumberCommandsKeepTheValueWhenNothingScans)
{
    message_lines = 5;
    demo_backups = 0;
    map_scale = 1.0f;
    for (const number_case& c : numbers)
        EXPECT_EQ(run_one(c.command), c.printed) << c.command;
    // These are the values left by the last row that changed each setting; for the map scale that
    // is the clamped -inf.
    EXPECT_EQ(message_lines, 12);
    EXPECT_EQ(demo_backups, 3);
    EXPECT_FLOAT_EQ(map_scale, 0.125f);
}

TEST_F(Console, RenderStatsFovAndFrameHistogram)
{
    draw_render_stats = 0;
    // All six peaks start non-zero, so one that was not cleared would show in the sum below.
    render_stat_max = {1, 2, 3, 4, 5, 6};
    EXPECT_TRUE(run("/renderstats").empty());
    EXPECT_EQ(draw_render_stats, 1);
    EXPECT_EQ(render_stat_max.ground_polygons + render_stat_max.model_polygons + render_stat_max.billboards +
                  render_stat_max.decals + render_stat_max.texture_changes + render_stat_max.shader_changes,
        0);

    setting_field_of_view.value = 110;
    EXPECT_EQ(run_one("/fov 75"), "fov set");
    EXPECT_DOUBLE_EQ(setting_field_of_view.value, 75);
    // A value out of range is not an error: it is cut to 170 and reported as set. Missing and nan
    // arguments leave the setting alone and print the usage line.
    EXPECT_EQ(run_one("/fov 500"), "fov set");
    EXPECT_DOUBLE_EQ(setting_field_of_view.value, 170);
    EXPECT_EQ(run_one("/fov"), "Usage: fov <degrees>");
    EXPECT_EQ(run_one("/fov nan"), "Usage: fov <degrees>");
    EXPECT_DOUBLE_EQ(setting_field_of_view.value, 170);

    // Bin i gets 10 * i + 1, so every bin differs and a swapped pair would show. Bin 0 is printed
    // under 128 and each next one under half of that, down to bin 7 under 1.
    for (int i = 0; i < 8; i++)
        frame_step_histogram[i] = 10 * i + 1;
    EXPECT_EQ(run_one("/fpshist"), "128=1 64=11 32=21 16=31 8=41 4=51 2=61 1=71 ");
    // Printing empties the bins, so the next /fpshist covers only the time since this one.
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(frame_step_histogram[i], 0);
    EXPECT_EQ(run_one("/fpshist"), "128=0 64=0 32=0 16=0 8=0 4=0 2=0 1=0 ");
}

// Offline the file is opened and the request is refused at the queue; the
// file stays open for a later connection.
TEST_F(Console, SendfileOfflineOpensTheFileButSendsNothing)
{
    test_support::write_data("outgoing/notes.txt", "lap notes");
    EXPECT_EQ(run("/sendfile notes.txt"), (std::vector<std::string>{"Not connected to server", "Sending file"}));
    EXPECT_NE(outgoing_file, nullptr);
    EXPECT_STREQ(namefile_text, "namefile notes.txt");
    // A bad name is rejected before the running transfer is touched: the next command still finds
    // one to stop.
    EXPECT_EQ(run_one("/sendfile no/tes.txt"), "Filename may only contain alphanumeric characters, '_' or '.'");
    // The old transfer is ended before the new file is tried, so a failed open leaves neither file
    // nor name behind.
    EXPECT_EQ(run("/sendfile absent.txt"), (std::vector<std::string>{"Stopping previous transfer", "Can't open file"}));
    EXPECT_EQ(outgoing_file, nullptr);
    EXPECT_EQ(namefile_text[0], 0);
}

// ---------------------------------------------------------------------------
// Commands of the viewed bike: the free camera's aim and the exhaust pipe
// ---------------------------------------------------------------------------

// A bike record that holds only its class: all the two commands read.
std::unique_ptr<bike> bike_of_class(const char* cls)
{
    // The record is zeroed as raw memory and never passes through bike_create, so it has no
    // simulated body. It suits only commands that need nothing beyond the class, and must not be
    // given to bike_free.
    auto b = std::make_unique<bike>();
    memset(static_cast<void*>(b.get()), 0, sizeof(bike));
    b->info.class_name = cls;
    return b;
}

TEST_F(Console, CamangleAimsTheFreeCameraOfAViewedBike)
{
    free_camera = {};
    // The turning rates start non-zero to show that aiming also stops the camera; otherwise it
    // would drift away from the angles just set.
    free_camera.yaw_rate = 3;
    free_camera.pitch_rate = 4;
    EXPECT_TRUE(run("/camangle 90 -45", 0).empty());

    auto b = bike_of_class("450f");
    // Slot 3 rather than 0 shows that the command follows viewed_slot.
    viewed_slot = 3;
    slot_bike[3] = b.get();
    EXPECT_EQ(run_one("/camangle 90 -45"), "Camera aimed");
    // The command takes degrees and the camera holds radians: 90 becomes pi / 2 and -45 becomes
    // -pi / 4.
    EXPECT_NEAR(free_camera.yaw, M_PI / 2, 1e-6);
    EXPECT_NEAR(free_camera.pitch, -M_PI / 4, 1e-6);
    EXPECT_EQ(free_camera.yaw_rate, 0.0f);
    EXPECT_EQ(free_camera.pitch_rate, 0.0f);

    // Both numbers must be present and usable. If either is not, the whole command is dropped and
    // the earlier aim stays.
    for (const char* bad : {"/camangle 10", "/camangle", "/camangle a b", "/camangle nan 3"}) {
        EXPECT_EQ(run_one(bad), "Usage: camangle <yaw> <pitch>") << bad;
        EXPECT_NEAR(free_camera.yaw, M_PI / 2, 1e-6) << bad;
    }
}

// The numbers stand in the order the command takes them. Reading stops at the first word that is
// no number, so "3 x 0.1" sets only the length and 0.1 is ignored. An infinite length is replaced
// by the class default, but the 0.5 after it is still used.
struct pipe_case {
    const char* cls;
    const char* command;
    float length, spread, gain;
    int first, last;
} pipes[] = {
    {"450f", "/pipe", 5.0f, 0.9182072f, -0.85f, 0, 15},
    {"250f", "/pipe", 5.0f, 0.9182072f, -0.85f, 0, 15},
    {"250", "/pipe", 1.75f, 0.3f, -0.75f, 0, 15},
    {"125", "/pipe 2.5", 2.5f, 0.3f, -0.75f, 0, 15},
    {"450f", "/pipe 3 0.5 -0.5 2 5", 3.0f, 0.5f, -0.5f, 2, 5},
    {"450f", "/pipe 3 x 0.1", 3.0f, 0.9182072f, -0.85f, 0, 15},
    {"450f", "/pipe inf 0.5", 5.0f, 0.5f, -0.85f, 0, 15},
};

TEST_F(Console, PipeSetsTheTapsFromTheClassDefaultsAndTheNumbersGiven)
{
    EXPECT_TRUE(run("/pipe", 0).empty());
    for (const pipe_case& c : pipes) {
        auto b = bike_of_class(c.cls);
        viewed_slot = 7;
        slot_bike[7] = b.get();
        engine_sound& sound = slot_engine_sound[7];
        // Both tap arrays start with the same odd values, so a tap the command should leave alone,
        // or wrongly leaves alone, shows up in the comparison.
        for (pipe_tap& t : sound.pipe)
            t = {12345, 9.0f};
        EXPECT_EQ(run_one(c.command), "Pipe updated");

        auto expected = std::make_unique<engine_sound>();
        for (pipe_tap& t : expected->pipe)
            t = {12345, 9.0f};
        // The expected taps come from set_pipe_taps itself. The loop thus checks which arguments
        // the command passes on, not the formula for the taps.
        set_pipe_taps(expected.get(), c.length, c.spread, c.gain, c.first, c.last);
        for (int i = 0; i < engine_pipe_tap_count; i++) {
            EXPECT_EQ(sound.pipe[i].delay, expected->pipe[i].delay) << c.cls << " " << c.command << " tap " << i;
            EXPECT_EQ(sound.pipe[i].gain, expected->pipe[i].gain) << c.cls << " " << c.command << " tap " << i;
        }
        // The record is freed at the end of this round, so the slot must let go of it first.
        slot_bike[7] = nullptr;
    }
    // The defaults themselves reach the taps: tap 0 has the whole length.
    EXPECT_FLOAT_EQ(slot_engine_sound[7].pipe[0].gain, -0.85f / 16);
}

// ---------------------------------------------------------------------------
// Keyframes
// ---------------------------------------------------------------------------

class Keyframes : public Console {
protected:
    // This override replaces the one in Console, so the base version has to be called by hand or
    // the keys and the message ring would not be set up.
    void SetUp() override
    {
        Console::SetUp();
        keyframe_list.count = 0;
        free_camera = {};
        setting_field_of_view.value = 110;
    }
    // /addkey takes no arguments and reads the clock and the camera from globals. x serves as a
    // label that tells keyframes of the same tick apart.
    void add_at(int tick, float x = 0)
    {
        race_clock = tick;
        free_camera.x = x;
        EXPECT_EQ(run_one("/addkey"), "Keyframe added");
    }
    std::vector<int> ticks() const
    {
        std::vector<int> out;
        for (int i = 0; i < keyframe_list.count; i++)
            out.push_back(grow_array_at<keyframe>(&keyframe_list, i)->tick);
        return out;
    }
};

TEST_F(Keyframes, AddKeepsTickOrderAndRecordsTheFreeCamera)
{
    add_at(200, 1);
    add_at(100, 2);
    add_at(200, 3); // after the one of the same tick
    add_at(0, 4);
    add_at(100, 5);
    EXPECT_EQ(ticks(), (std::vector<int>{0, 100, 100, 200, 200}));
    std::vector<float> xs;
    for (int i = 0; i < keyframe_list.count; i++)
        xs.push_back(grow_array_at<keyframe>(&keyframe_list, i)->position[0]);
    // The labels show the order within a tick: at 100 the keyframe labelled 2 came before 5, and
    // at 200 the one labelled 1 before 3.
    EXPECT_EQ(xs, (std::vector<float>{4, 2, 5, 1, 3}));

    // More than the list's first room of 16.
    for (int k = 0; k < 20; k++)
        add_at(1000 + k);
    EXPECT_EQ(keyframe_list.count, 25);
    EXPECT_EQ(ticks().back(), 1019);

    keyframe_list.count = 0;
    free_camera = {1, 2, 3, float(M_PI / 2), float(M_PI / 2), 0, 0, 90, 0};
    setting_field_of_view.value = 60;
    race_clock = 256;
    EXPECT_EQ(run_one("/addkey"), "Keyframe added");
    const keyframe& k = *grow_array_at<keyframe>(&keyframe_list, 0);
    // Yaw and pitch are both 90 degrees, so each half angle is 45 degrees and each component is a
    // product of two factors of size 0.7071, which gives 0.5 with a sign.
    EXPECT_NEAR(k.orientation[0], 0.5f, 1e-6f);
    EXPECT_NEAR(k.orientation[1], 0.5f, 1e-6f);
    EXPECT_NEAR(k.orientation[2], -0.5f, 1e-6f);
    EXPECT_NEAR(k.orientation[3], 0.5f, 1e-6f);
    EXPECT_EQ(k.fov, 60.0f);
    // The list shows seconds, not ticks: tick 256 is 2.00 s, at 128 ticks a second.
    EXPECT_EQ(run_one("/listkeys"), "pos = { 1.00, 2.00, 3.00 }, rot = { 0.50, 0.50, -0.50, 0.50 }, time = 2.00");

    EXPECT_EQ(run_one("/clearkeys"), "Keyframes cleared");
    EXPECT_EQ(keyframe_list.count, 0);
    EXPECT_TRUE(run("/listkeys").empty());
}

// before and after list the ticks around one /deletekey at the given clock. At 145 both 90 and 200
// are 55 ticks away; at 146 the distances are 56 and 54, so 200 goes. An empty list is no error
// and prints the same message.
struct delete_case {
    int clock;
    std::vector<int> before, after;
} deletions[] = {
    {100, {0, 90, 200}, {0, 200}},
    {145, {90, 200}, {200}}, // a tie removes the earlier
    {146, {90, 200}, {90}},
    {50, {90, 200}, {200}},  // before every keyframe: the first goes
    {300, {90, 200}, {90}},  // after every keyframe: the last goes
    {200, {90, 200, 300}, {90, 300}},
    {100, {90}, {}},
    {100, {}, {}},
};

TEST_F(Keyframes, DeleteRemovesTheNearestKeyframe)
{
    for (const delete_case& c : deletions) {
        keyframe_list.count = 0;
        for (int t : c.before)
            add_at(t);
        // add_at moves race_clock, so the clock of the case can be set only after the keyframes
        // are in.
        race_clock = c.clock;
        EXPECT_EQ(run_one("/deletekey"), "Keyframe deleted");
        EXPECT_EQ(ticks(), c.after) << "clock " << c.clock;
    }
    keyframe_list.count = 0;
    add_at(10);
    add_at(20);
    race_clock = 19;
    EXPECT_EQ(run_one("/rmkey"), "Keyframe deleted");
    EXPECT_EQ(ticks(), std::vector<int>{10});
}

// ---------------------------------------------------------------------------
// Demo name
// ---------------------------------------------------------------------------

TEST_F(Console, NamedemoNamesTheRecordingInProgress)
{
    demo_name[0] = 0;
    demo_record_stream = nullptr;
    time_trial_mode = 0;
    EXPECT_EQ(run_one("/namedemo race1"), "Not currently recording a demo");
    EXPECT_STREQ(demo_name, "");

    // The command only has to find a recording stream open, so a stream over one byte of memory is
    // enough. The bytes are static and outlive it.
    static const char bytes[] = "x";
    demo_record_stream = stream_open_memory(bytes, 1);
    ASSERT_NE(demo_record_stream, nullptr);
    // In time trial mode an open stream does not count as a demo recording.
    time_trial_mode = 1;
    EXPECT_EQ(run_one("/namedemo race1"), "Not currently recording a demo");
    time_trial_mode = 0;

    EXPECT_EQ(run_one("/namedemo race1"), "Demo name updated");
    EXPECT_STREQ(demo_name, "race1.qzdemo");
    // Spaces before the name are skipped, the name ends at the next space, and an extension that
    // is already there is not added twice.
    EXPECT_EQ(run_one("/namedemo   final.qzdemo and more"), "Demo name updated");
    EXPECT_STREQ(demo_name, "final.qzdemo");
    EXPECT_EQ(run_one("/namedemo"), "Demo name updated");
    EXPECT_STREQ(demo_name, ".qzdemo");

    // Names that would leave the demos folder are not taken.
    EXPECT_EQ(run_one("/namedemo ../../escape"), "Bad demo name");
    EXPECT_STREQ(demo_name, ".qzdemo");
    // 1017 letters and the 7 characters of ".qzdemo" make 1024, which is too long. The name is
    // refused whole rather than cut, and the old one stays.
    std::string long_name = "/namedemo " + std::string(1017, 'a');
    EXPECT_EQ(run_one(long_name.c_str()), "Name too long");
    EXPECT_STREQ(demo_name, ".qzdemo");

    stream_close(demo_record_stream);
    demo_record_stream = nullptr;
}

// ---------------------------------------------------------------------------
// Setup files, the file list and the track information file
// ---------------------------------------------------------------------------

TEST_F(Console, SetupsAreWrittenAndReadBackUnderTheSetupsFolder)
{
    setting_fork_spring_rate.value = 40;
    // The spaces around the name are trimmed: the file is found as plain "mine".
    EXPECT_EQ(run_one("/writesetup  mine  "), "Setup written");
    std::string path = user_folder() + "/setups/mine";
    ASSERT_TRUE(test_support::file_exists(path));
    std::string text = test_support::read_file(path);
    EXPECT_NE(text.find(std::string(setup_keys[0].key) + "="), std::string::npos);

    // The setting is moved away from the saved 40, so getting 40 back proves that the value came
    // from the file.
    setting_fork_spring_rate.value = 55;
    EXPECT_EQ(run_one("/readsetup mine"), "Setup updated");
    EXPECT_DOUBLE_EQ(setting_fork_spring_rate.value, 40);

    EXPECT_EQ(run_one("/readsetup missing"), "Error reading setup");
    EXPECT_EQ(run_one("/readsetup"), "Error reading setup");

    // A name that climbs out of the setups folder reaches no file.
    test_support::write_file(user_folder() + "/outside", "fork_spring_rate=77\n");
    EXPECT_EQ(run_one("/readsetup ../outside"), "Error reading setup");
    EXPECT_DOUBLE_EQ(setting_fork_spring_rate.value, 40);
    // A refused write still returns 1 and prints nothing, so the missing file is the only sign of
    // the refusal.
    EXPECT_TRUE(run("/writesetup ../escaped").empty());
    EXPECT_FALSE(test_support::file_exists(user_folder() + "/escaped"));
    EXPECT_TRUE(run("/writesetup ..").empty());
}

TEST_F(Console, ReadsetupPushesTheSetupIntoALocallyRiddenViewedBike)
{
    ASSERT_TRUE(open_view(320, 240));
    // ODE must be initialised before the first world is made, and the world and contact group
    // exist before the bike is created.
    dInitODE2(0);
    ode_world = dWorldCreate();
    dWorldSetGravity(ode_world, 0, -32, 0);
    contact_group = dJointGroupCreate(0);
    bike* b = bike_create("vrf450(2013)", 0, "7", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(b, nullptr);
    viewed_slot = 0;
    slot_bike[0] = b;
    // Control value 0 marks the slot as ridden on this machine, the case in which /readsetup
    // passes the setup on to the bike.
    slot_control[0] = 0;
    test_support::write_file(user_folder() + "/setups/soft", "leveling=61\n");
    test_support::write_file(user_folder() + "/setups/hard", "leveling=17\n");

    EXPECT_EQ(run_one("/readsetup soft"), "Setup updated");
    EXPECT_DOUBLE_EQ(setting_leveling.value, 61);
    EXPECT_FLOAT_EQ(bike_leveling(b), 61);

    // An auto pilot's bike keeps its own; the setting still changes.
    slot_control[0] = 2;
    EXPECT_EQ(run_one("/readsetup hard"), "Setup updated");
    EXPECT_DOUBLE_EQ(setting_leveling.value, 17);
    EXPECT_FLOAT_EQ(bike_leveling(b), 61);

    // A setup that does not read still pushes the settings in force.
    slot_control[0] = 0;
    // The setting is still 17 from "hard" while the bike kept 61, so the bike's change to 17 shows
    // that the push happens even after a failed read.
    EXPECT_EQ(run_one("/readsetup missing"), "Error reading setup");
    EXPECT_FLOAT_EQ(bike_leveling(b), 17);

    // The slot is emptied before the bike is freed. The contact group and the world go after the
    // bike, and dCloseODE comes last.
    slot_bike[0] = nullptr;
    bike_free(b);
    dJointGroupDestroy(contact_group);
    dWorldDestroy(ode_world);
    dCloseODE();
    ode_world = nullptr;
    contact_group = nullptr;
}

TEST_F(Console, ListfilesPrintsTheIndexEntriesHoldingTheArgument)
{
    ASSERT_TRUE(memory_file_add("Tracks/Hill/terrain.hf", "1", 1));
    ASSERT_TRUE(memory_file_add("demos/mytrack.qzdemo", "1", 1));
    ASSERT_TRUE(memory_file_add("sounds/engine.wav", "1", 1));
    std::vector<std::string> listed = run("/listfiles");
    std::vector<std::string> all;
    char buffer[1024];
    // data_index_describe gives a false result past the last entry, which ends the loop. Without
    // an argument /listfiles must match this walk in content and order.
    for (int i = 0; data_index_describe(i, buffer, int(sizeof buffer)); i++)
        all.push_back(buffer);
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(listed, all);
    // Matching ignores letter case and looks anywhere in the name, so "TRACK" finds both "Tracks/"
    // and "mytrack". The result is sorted so that the check does not depend on index order;
    // capitals sort first.
    std::vector<std::string> found = run("/listfiles TRACK");
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"Tracks/Hill/terrain.hf -> memory:Tracks/Hill/terrain.hf",
                         "demos/mytrack.qzdemo -> memory:demos/mytrack.qzdemo"}));
    EXPECT_TRUE(run("/listfiles nothing-like-this").empty());
    memory_files_clear();
}

// A small generated track with two start positions and three timing gates.
class TrackInfo : public Console {
protected:
    void SetUp() override
    {
        Console::SetUp();
        ASSERT_TRUE(open_view(320, 240));
        name = "rabbithill";
        std::string folder = user_folder() + "/" + name;
        track_test::track_folder f;
        track_test::write_track(folder, f);
        // The expected file follows from this text: two starting positions give gatecount=2, the
        // four entries of the first lap firstlap=4 and the three of the normal lap normallap=3.
        test_support::write_file(folder + "/timing_gates",
            "startinggate:\n[ 300 1 150 ] 0\n[ 310 1 150 ] 0\n"
            "checkpoints:\n"
            "20 [ 100 0 50 ] [ 1 0 0 ]\n"
            "20 [ 300 0 50 ] [ 0 0 1 ]\n"
            "20 [ 300 0 250 ] [ -1 0 0 ]\n"
            "firstlap:\n0 1 2 0\nnormallap:\n1 2 0\n");
        saved = the_terrain;
        t = track_test::new_terrain();
        the_terrain = t;
        setting_terrain_rendering_method.current = 0;
        editor_enabled = 0;
        // track_name points into the fixture's own string, so it must be reset before the fixture
        // is destroyed.
        track_name = name.c_str();
        ASSERT_EQ(load_track(), 1);
    }
    void TearDown() override
    {
        // The track is freed while the_terrain still refers to the terrain it was loaded into;
        // only then is the earlier terrain put back and this one deleted.
        free_track();
        the_terrain = saved;
        track_test::delete_terrain(t);
        track_name = nullptr;
        track_folders = nullptr;
        track_count = 0;
        setting_track.options = nullptr;
        setting_track.option_count = 0;
        Console::TearDown();
    }
    // The digest is written as two lowercase hex digits per byte, and hex has room for those and
    // the ending null. Only the display name differs between the checks.
    std::string expected(const std::string& long_name) const
    {
        std::string hash;
        char hex[3];
        for (uint8_t b : track_digest) {
            snprintf(hex, sizeof hex, "%02x", b);
            hash += hex;
        }
        return "dir=rabbithill\nlongname=" + long_name + "\nfirstlap=4\nnormallap=3\ngatecount=2\nhash=" + hash +
            "\n";
    }
    std::string name;
    terrain* t = nullptr;
    terrain* saved = nullptr;
};

TEST_F(TrackInfo, SavetrackinfoWritesTheSixLinesOfTheLoadedTrack)
{
    // The digest of the loaded files is in the file, not zeros.
    bool any = false;
    for (uint8_t b : track_digest)
        any = any || b != 0;
    ASSERT_TRUE(any);

    // The two arrays run in parallel: the folder's index in track_folders, here 1, picks its
    // display name in setting_track.options.
    static const char* folders[] = {"other", "rabbithill"};
    static const char* names[] = {"Other Place", "Rabbit Hill"};
    track_folders = folders;
    track_count = 2;
    setting_track.options = names;
    setting_track.option_count = 2;
    EXPECT_EQ(run_one("/savetrackinfo"), "Track info saved to rabbithill.trackinfo");
    std::string path = user_folder() + "/rabbithill.trackinfo";
    ASSERT_TRUE(test_support::file_exists(path));
    EXPECT_EQ(test_support::read_file(path), expected("Rabbit Hill"));

    // A folder the track list does not hold is its own display name.
    track_folders[1] = "rabbithill2";
    EXPECT_EQ(run_one("/savetrackinfo"), "Track info saved to rabbithill.trackinfo");
    EXPECT_EQ(test_support::read_file(path), expected("rabbithill"));
    track_folders[1] = "rabbithill";
}

TEST_F(Console, SavetrackinfoWithoutATrackDoesNothing)
{
    track_name = nullptr;
    EXPECT_TRUE(run("/savetrackinfo").empty());
    // With an empty track name the path would shrink to the bare extension, so that is the file to
    // look for.
    EXPECT_FALSE(test_support::file_exists(user_folder() + "/.trackinfo"));
}

} // namespace
