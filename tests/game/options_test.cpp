/*
 * Feeds made-up command lines to the option reader and checks the return status, the text on
 * standard error and the globals the options leave behind. The options write to globals shared by
 * the whole process, so the tests that go through parse first call reset_values, then parse, and
 * look at the values last. Tables of cases cover accepted and refused input, and single tests
 * cover the environment, the stop at an error and the cursor under the reader. The last tests walk
 * the program's own option list and check the early answers to help and version, which go to
 * standard output instead.
 */
#include "ai/ai.h"
#include "files/files.h"
#include "game/game.h"
#include "render/render.h"
#include "ui/ui.h"

#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Every value the options set, back at its start value.
void reset_values()
{
    // Resets the fields of run; the globals below live outside it and are put back one by one. A
    // new option that writes a global needs a line here, or its value leaks into the cases that
    // follow. mmx_available is not covered, so the table test sets it itself.
    run_options_reset();
    fugly_mode = no_vertex_arrays = learn_lines = debug_level = practice_mode = 0;
    // 77 lies outside the 0 to 4 that the detail cases expect, so a value the option did not touch
    // can be told from one it set: after --ground-texture-detail, texture_detail must still be 77.
    texture_detail = ground_texture_drop = roost_density = 77;
    erode_amount = 0.0f;
    terrain_lod_detail = 0.0025f;
    lod_scale = 1.0f;
    lod_bias = 0.0f;
    fake_lag = 0.0;
    fake_loss = 0;
    rotate_lineup = 0;
    editor_enabled = 0;
    windowed_size = {640, 480};
    draw_fps = draw_time = draw_render_stats = 0;
    draw_ping = 1;
    accurate_skip = 0;
    // Null stands for "not given"; the cases where --track or --record-audio comes last without a
    // value check for it.
    track_name = server_name = server_password = demo_play_path = nullptr;
    print_orientation = 0;
    // Differs from 0, so the case --physics-threads -2 shows that the option really stored 0.
    physics_threads = -1;
}

// What one run of the reader gave. In these tests a status of -1 means the game may go on
// starting, and 1 means the command line was refused.
struct parse_result {
    int status;
    std::string errors;
};

// Builds an argv like the one main gets and runs the reader on it. The caller passes only the
// options; the program name is put in front here.
parse_result parse(std::vector<std::string> args)
{
    // Static because the tests read values such as track_name after this function has returned,
    // and an option may keep a pointer into its argument. The next call replaces the strings, so
    // such pointers hold only until then.
    static std::vector<std::string> keep;
    keep = args;
    // This has to come before the pointers are taken, since inserting at the front moves the
    // strings.
    keep.insert(keep.begin(), "brakmoor");
    std::vector<char*> argv;
    for (std::string& a : keep)
        argv.push_back(a.data());
    // As in main, argv ends with a null pointer that the count leaves out: two options give a
    // count of 3 and four entries.
    argv.push_back(nullptr);
    testing::internal::CaptureStderr();
    int status = read_command_line(int(keep.size()), argv.data());
    return {status, testing::internal::GetCapturedStderr()};
}

// Makes a null pointer comparable: building a std::string from null is undefined, while "(null)"
// just fails the comparison and shows up in the message.
std::string text(const char* s)
{
    return s ? s : "(null)";
}

// One option form and what it must leave behind.
struct option_case {
    std::vector<std::string> args;
    // Runs after parse has returned and looks at the globals, so it sees the final state when a
    // case gives several options, as with --learn followed by --nolearn.
    std::function<bool()> check;
    const char* what;
};

// Covers accepted input, including values that are changed on the way in. Some are pulled into
// range without a word: --texture-detail 9 becomes 4 and --erode=250 becomes 100. --fake-lag takes
// milliseconds and stores seconds, so 250 gives 0.25 and 2500 stops at 1.0. Others, such as
// --width wide or a final --track, leave the start value and still count as accepted.
TEST(CommandLine, EveryOptionSetsItsValue)
{
    mmx_available = 1;
    const option_case cases[] = {
        {{"--fugly"}, [] { return fugly_mode == 1; }, "fugly"},
        {{"--nosound"}, [] { return run.no_sound == 1; }, "nosound"},
        {{"--novertexarrays"}, [] { return no_vertex_arrays == 1; }, "novertexarrays"},
        {{"--learn"}, [] { return learn_lines == 1; }, "learn"},
        {{"--learn", "--nolearn"}, [] { return learn_lines == 0; }, "nolearn"},
        {{"--nommx"}, [] { return mmx_available == 0; }, "nommx"},
        {{"--debug"}, [] { return debug_level == 1; }, "debug"},
        {{"--super-debug"}, [] { return debug_level == 2; }, "super-debug"},
        {{"--practice"}, [] { return practice_mode == 1; }, "practice"},
        {{"--warp"}, [] { return run.warp == 1; }, "warp"},
        {{"--texture-detail", "9"}, [] { return texture_detail == 4 && ground_texture_drop == 4; }, "texture-detail"},
        {{"--texture-detail=2"}, [] { return texture_detail == 2 && ground_texture_drop == 2; }, "texture-detail="},
        {{"--ground-texture-detail", "-3"}, [] { return ground_texture_drop == 0 && texture_detail == 77; },
            "ground-texture-detail"},
        {{"--roostfrequency", "5000"}, [] { return roost_density == 1000; }, "roostfrequency"},
        {{"--erode=250"}, [] { return erode_amount == 100.0f; }, "erode"},
        {{"--erode", "12.5"}, [] { return erode_amount == 12.5f; }, "erode value"},
        {{"--detail", "0.05"}, [] { return terrain_lod_detail == 0.05f; }, "detail"},
        {{"--detail", "0.00125"}, [] { return terrain_lod_detail == 0.00125f; }, "detail finest"},
        {{"--max-detail-distance", "400"}, [] { return terrain_lod_detail == 0.0025f; }, "max-detail-distance"},
        {{"--lod-scale", "0"}, [] { return lod_scale == 0.000001f; }, "lod-scale"},
        {{"--lod-bias", "12.5"}, [] { return lod_bias == 12.5f; }, "lod-bias"},
        {{"--lod-bias", "50"}, [] { return lod_bias == 50.0f; }, "lod-bias greatest"},
        {{"--lock-fps", "30"}, [] { return run.lock_fps == 30.0f; }, "lock-fps"},
        // 1e17 once gave frames too short for the clock to move: no tick ran.
        {{"--lock-fps", "1e17"}, [] { return run.lock_fps == 1000.0f; }, "lock-fps huge"},
        {{"--lock-fps", "0.0001"}, [] { return run.lock_fps == 1.0f; }, "lock-fps tiny"},
        {{"--lock-fps", "nan"}, [] { return run.lock_fps == 0.0f; }, "lock-fps no number"},
        {{"--fake-lag", "2500"}, [] { return fake_lag == 1.0; }, "fake-lag"},
        {{"--fake-lag=250"}, [] { return std::abs(fake_lag - 0.25) < 1e-9; }, "fake-lag ms"},
        {{"--fake-loss", "150"}, [] { return fake_loss == 100; }, "fake-loss"},
        {{"--physics-threads", "3"}, [] { return physics_threads == 3; }, "physics-threads"},
        {{"--physics-threads=40"}, [] { return physics_threads == 16; }, "physics-threads most"},
        {{"--physics-threads", "-2"}, [] { return physics_threads == 0; }, "physics-threads off"},
        {{"--record-audio", "@capture.raw"}, [] { return text(run.record_audio_path) == "@capture.raw"; },
            "record-audio"},
        {{"--record-audio"}, [] { return run.record_audio_path == nullptr; }, "record-audio last"},
        {{"--record-video"}, [] { return run.record_video == 1; }, "record-video"},
        {{"--rotate-lineup", "3"}, [] { return rotate_lineup == 3; }, "rotate-lineup"},
        {{"--rotate-lineup", "x"}, [] { return rotate_lineup == 0; }, "rotate-lineup unread"},
        {{"--editor"}, [] { return editor_enabled == 1; }, "editor"},
        {{"--hidden-pause"}, [] { return run.pause_text_shown == 0; }, "hidden-pause"},
        {{"--hidden-hud"}, [] { return run.hud_shown == 0; }, "hidden-hud"},
        {{"--width", "800", "--height=600"}, [] { return windowed_size.width == 800 && windowed_size.height == 600; },
            "width height"},
        {{"--width", "wide"}, [] { return windowed_size.width == 640; }, "width unread"},
        {{"--depth", "32", "--zdepth", "24"}, [] { return run.colour_bits == 32 && run.depth_bits == 24; }, "depth"},
        {{"--depth=abc"}, [] { return run.colour_bits == 0; }, "depth no digits"},
        {{"--draw-fps", "1", "--draw-time", "2", "--draw-ping", "0", "--draw-render-stats", "5"},
            [] { return draw_fps == 1 && draw_time == 2 && draw_ping == 0 && draw_render_stats == 5; }, "draw-*"},
        {{"--accurate-skip"}, [] { return accurate_skip == 1; }, "accurate-skip"},
        {{"--track", "-odd"}, [] { return text(track_name) == "-odd"; }, "track takes a dash value"},
        {{"--track=rabbithill"}, [] { return text(track_name) == "rabbithill"; }, "track="},
        {{"--track"}, [] { return track_name == nullptr; }, "track last"},
        {{"--connect", "brakmoor:race.example:19800"}, [] { return text(server_name) == "race.example:19800"; },
            "connect prefix"},
        {{"--connect=host"}, [] { return text(server_name) == "host"; }, "connect="},
        {{"--password", "secret"}, [] { return text(server_password) == "secret"; }, "password"},
        {{"--chase-center", "1,2.5,-3"},
            [] { return run.chase_centre[0] == 1.0f && run.chase_centre[1] == 2.5f && run.chase_centre[2] == -3.0f; },
            "chase-center"},
        {{"--glfinish"}, [] { return run.glfinish == 1; }, "glfinish"},
        {{"--print-orientation"}, [] { return print_orientation == 1; }, "print-orientation"},
        {{"demo.qzdemo"}, [] { return text(demo_play_path) == "demo.qzdemo"; }, "a file"},
        {{"--", "-starts-with-dash.qzdemo"}, [] { return text(demo_play_path) == "-starts-with-dash.qzdemo"; },
            "-- then a file"},
        {{"--"}, [] { return demo_play_path == nullptr; }, "lone -- last"},
        {{"--", "--fugly"}, [] { return fugly_mode == 0 && text(demo_play_path) == "--fugly"; }, "options end at --"},
    };
    for (const option_case& c : cases) {
        reset_values();
        // The --nommx case leaves this at 0, and reset_values does not restore it.
        mmx_available = 1;
        parse_result r = parse(c.args);
        EXPECT_EQ(r.status, -1) << c.what << ": " << r.errors;
        EXPECT_TRUE(c.check()) << c.what;
        // Even the cases whose value can't be read must stay silent here; an option that prints a
        // notice needs a test of its own.
        EXPECT_EQ(r.errors, "") << c.what;
    }
}

// The password can come from the environment, so that it need not stand in
// the process list; the option still wins, and an empty variable is none.
TEST(CommandLine, PasswordFromTheEnvironmentUnlessGiven)
{
    reset_values();
    setenv("BRAKMOOR_PASSWORD", "from-env", 1);
    EXPECT_EQ(parse({"--fugly"}).status, -1);
    EXPECT_EQ(text(server_password), "from-env");
    // Without this, server_password would still hold the value from the environment and the next
    // check would prove less.
    reset_values();
    EXPECT_EQ(parse({"--password=typed"}).status, -1);
    EXPECT_EQ(text(server_password), "typed");
    reset_values();
    setenv("BRAKMOOR_PASSWORD", "", 1);
    EXPECT_EQ(parse({}).status, -1);
    EXPECT_EQ(server_password, nullptr);
    // The environment belongs to the whole process, so a variable left set would reach later
    // tests. The checks above are EXPECTs, which don't end the test, so this line runs even when
    // one fails.
    unsetenv("BRAKMOOR_PASSWORD");
}

// Kept out of the table because it writes to standard error and is accepted all the same. The
// --fugly behind it shows that reading goes on after the notice.
TEST(CommandLine, BikesIsAcceptedWithItsNotice)
{
    reset_values();
    parse_result r = parse({"--bikes", "4", "--fugly"});
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.errors, "--bikes doesn't do anything anymore\n");
    EXPECT_EQ(fugly_mode, 1);
}

TEST(CommandLine, BadValuesPrintTheOptionsLineAndFail)
{
    // The whole of standard error is compared, so one mistake must give exactly one message. A
    // missing value and an unreadable one read the same, and the option is named without its "=".
    // Unlike the options that clamp, --detail and --lod-bias refuse what is out of range: 0.125 /
    // 100 = 0.00125 is the finest detail accepted, so 0.001 fails.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--texture-detail", "x"}, "Bad arg for --texture-detail\n"},
        {{"--ground-texture-detail"}, "Bad arg for --ground-texture-detail\n"},
        {{"--roostfrequency", "many"}, "Bad arg for --roostfrequency\n"},
        {{"--erode="}, "Bad arg for --erode\n"},
        {{"--detail", "fine"}, "Bad arg for --detail\n"},
        // Only what Ground Geometric Detail can give, 0.125 / (1 to 100).
        {{"--detail", "-3.5"}, "Bad arg for --detail\n"},
        {{"--detail", "0"}, "Bad arg for --detail\n"},
        {{"--detail", "0.001"}, "Bad arg for --detail\n"},
        {{"--detail", "0.2"}, "Bad arg for --detail\n"},
        {{"--detail", "nan"}, "Bad arg for --detail\n"},
        {{"--max-detail-distance", "far"}, "Bad arg for --max-detail-distance\n"},
        {{"--lod-scale", "big"}, "Bad arg for --lod-scale\n"},
        {{"--lod-bias"}, "Bad arg for --lod-bias\n"},
        // Only what Model Geometric Detail can give, 0 to 50.
        {{"--lod-bias", "-7"}, "Bad arg for --lod-bias\n"},
        {{"--lod-bias", "51"}, "Bad arg for --lod-bias\n"},
        {{"--lod-bias", "inf"}, "Bad arg for --lod-bias\n"},
        {{"--lock-fps", "fast"}, "Bad arg for --lock-fps\n"},
        {{"--lock-fps"}, "Bad arg for --lock-fps\n"},
        {{"--fake-lag", "lots"}, "Bad arg for --fake-lag\n"},
        {{"--fake-loss", "some"}, "Bad arg for --fake-loss\n"},
        {{"--physics-threads", "many"}, "Bad arg for --physics-threads\n"},
        {{"--chase-center", "1,2"}, "Bad arg for --chase-center\n"},
        {{"--chase-center"}, "Bad arg for --chase-center\n"},
        {{"--unknown"}, "bad option '--unknown' (--help lists the options)\n"},
        {{"-x"}, "bad option '-x' (--help lists the options)\n"},
        {{"--fuglyx"}, "bad option '--fuglyx' (--help lists the options)\n"},
        {{"one.qzdemo", "two.qzdemo"}, "Too many files!\n"},
        {{"--", "one.qzdemo", "two.qzdemo"}, "Too many files!\n"},
    };
    for (const auto& c : cases) {
        reset_values();
        parse_result r = parse(c.args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.errors, c.message);
    }
}

// Options take effect as they are read, so those before an error have already been applied;
// --fugly stands after the bad value and must stay unset.
TEST(CommandLine, AnOptionErrorStopsReadingAtOnce)
{
    reset_values();
    parse_result r = parse({"--lock-fps", "x", "--fugly"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(fugly_mode, 0);
}

TEST(CommandLine, MatchOptionMovesTheCursor)
{
    // Strings rather than literals, because argv holds pointers to writable characters.
    std::string a[] = {"--track", "--fugly", "--", "--track=x"};
    char* argv[] = {a[0].data(), a[1].data(), a[2].data(), a[3].data()};
    // Four arguments left and the options not yet ended. There is no program name here: the cursor
    // starts at the first option.
    command_line_cursor c{4, argv, 0};
    const char* value = nullptr;
    // The value form takes the next argument even though it is an option.
    EXPECT_EQ(match_option(&c, "track", &value), 1);
    EXPECT_STREQ(value, "--fugly");
    // The option and its value are both used up: 4 - 2 leaves "--" and "--track=x".
    EXPECT_EQ(c.left, 2);
    // A flag never notices "--"; the value form ends the options there.
    EXPECT_EQ(match_option(&c, "fugly", nullptr), 0);
    EXPECT_EQ(match_option(&c, "track", &value), 0);
    EXPECT_EQ(c.ended, 1);
    // The "--" itself was consumed, although the call reported no match.
    EXPECT_EQ(c.left, 1);
    // The next argument is --track=x, which would match by its text; it is refused only because
    // the options have ended.
    EXPECT_EQ(match_option(&c, "track", &value), 0);
}

} // namespace

namespace {

// Every option --help lists is one the reader takes (with a value where it
// wants one), so the list names no option that would be refused.
TEST(CommandLine, EveryListedOptionIsRead)
{
    // Goes through the program's own table, so an option added there is tested without a change
    // here, unless it refuses the value chosen below.
    for (int i = 0; i < command_option_count; i++) {
        const command_option& o = command_options[i];
        std::string name = o.name;
        if (name == "help" || name == "version" || name == "open-home")
            continue; // they end the run; the program's own tests run them
        std::vector<std::string> args{"--" + name};
        // "1" will do for the other options that want a value, but --detail refuses anything above
        // 0.125 and --chase-center needs three numbers. A new option with a narrower range needs
        // its own value here.
        if (o.value)
            args.push_back(name == "detail" ? "0.1" : name == "chase-center" ? "1,2,3" : "1");
        reset_values();
        parse_result r = parse(args);
        EXPECT_EQ(r.status, -1) << name << ": " << r.errors;
        // Looks only for the refusal, since an accepted option may print a notice, as --bikes
        // does.
        EXPECT_EQ(r.errors.find("bad option"), std::string::npos) << name;
    }
}

// --help, -h and --version are answered before the start, wherever they
// stand among the options, but not as an option's value or after "--".
TEST(CommandLine, HelpAndVersionAreAnsweredUnlessTheyAreValues)
{
    // Status 0 means the question was answered and the run can end; -1 means there was nothing to
    // answer and the start goes on. In --track --help the second word is the track's name, so it
    // must not bring up the help.
    const struct {
        std::vector<std::string> args;
        int status;
        const char* starts; // what standard output begins with
    } cases[] = {
        {{"--help"}, 0, "Usage: brakmoor"},
        {{"-h"}, 0, "Usage: brakmoor"},
        {{"--fugly", "--width", "320", "-h"}, 0, "Usage: brakmoor"},
        {{"--version"}, 0, "Brakmoor "},
        {{"--track", "--help"}, -1, ""},
        {{"--password=-h"}, -1, ""},
        {{"--", "--version"}, -1, ""},
        {{"--fugly"}, -1, ""},
    };
    for (const auto& c : cases) {
        // A copy, as the cases are const. It can be local, unlike the one in parse, because
        // nothing is read through these pointers after the loop body.
        std::vector<std::string> keep = c.args;
        keep.insert(keep.begin(), "brakmoor");
        std::vector<char*> argv;
        for (std::string& a : keep)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        int status = command_line_answer(int(keep.size()), argv.data());
        // Ends the capture before the checks, so that their failure messages reach the real
        // output.
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, c.status) << c.args.back();
        EXPECT_EQ(out.compare(0, strlen(c.starts), c.starts), 0) << out;
        // When nothing was answered, nothing may be printed either; the comparison above looks
        // only at how the output begins.
        if (c.status < 0) {
            EXPECT_EQ(out, "");
        }
    }
}

} // namespace
