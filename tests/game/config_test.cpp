// The configuration file: reading every kind of key, the fixed order and the
// exact text of what is written, the round trip, and the binding forms.

#include "files/files.h"
#include "game/game.h"
#include "platform/platform.h"
#include "platform/window_local.h"
#include "support/test_support.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The per-user folder, set once per process before the file layer looks.
std::string user_folder()
{
    // The test folder is kept in a static, so the tests of one process share one root and the
    // environment below is set on the first call alone.
    static std::string folder;
    if (folder.empty()) {
        std::string root = test_support::temp_dir();
        // XDG_DATA_HOME below points at the "user" folder above this one, and Brakmoor is the part
        // the game adds to it. The closing slash lets callers append a file name directly.
        folder = root + "/user/Brakmoor/";
        std::filesystem::create_directories(folder);
        std::filesystem::create_directories(root + "/data");
        setenv("XDG_DATA_HOME", (root + "/user").c_str(), 1);
        setenv("QZ_HOME", (root + "/data").c_str(), 1);
        setenv("TOVL_LOGFILE", (root + "/log.txt").c_str(), 1);
    }
    return folder;
}

// Goes through a real file because read_config takes no text. A setting the text leaves out keeps
// its value, so several calls within one test build on each other.
void read_config_text(const std::string& text)
{
    test_support::write_file(user_folder() + "config", text);
    read_config();
}

std::string written_config()
{
    // Called for its side effect: the environment has to point into the test folder before
    // write_config looks for its path.
    user_folder();
    write_config();
    return test_support::read_file(user_folder() + "config");
}

// Splits at "\n" alone, so a "\r" would stay visible at the end of a line. The newline that ends
// the text adds no empty last line.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> keys_of(const std::string& text)
{
    std::vector<std::string> keys;
    // Cuts at the first '=', so a value holding another one does not matter. A line without '='
    // comes back whole, which would show up as a wrong key in the comparison.
    for (const std::string& line : lines_of(text))
        keys.push_back(line.substr(0, line.find('=')));
    return keys;
}

} // namespace

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

TEST(ReadConfig, EveryKindOfValue)
{
    // One file mixes plain integers, switches, choices, sliders and texts. The yres line ends in
    // "\r\n" to show that the carriage return is not taken as part of the number.
    read_config_text("xres=1024\nyres=768\r\ndraw_fps=1\ndraw_ping=0\nspy=1\n"
                     "record=Yes\nskill=Amateur\nminutes=12.5\nlaps=999\nslot05=Robot (2 stroke)\nslot19=Empty\n"
                     "ghost_fade_distance=-4\ntime_trial_abort=No\nserver_name=example.org\n"
                     "server_name_hist03=old.example.org\nground_texture_dim=512x512\nfov=75\n"
                     "billboard_optimize_lookahead=3\nmessage_lines=9\ndemo_backups=4\nmap_scale=0.01\n"
                     "playback_mode=Race Against\ntrack=hillside\n");
    EXPECT_EQ(windowed_size.width, 1024);
    EXPECT_EQ(windowed_size.height, 768);
    EXPECT_EQ(draw_fps, 1);
    EXPECT_EQ(draw_ping, 0);
    EXPECT_EQ(spy_mode, 1);
    EXPECT_STREQ(choice_text(&setting_record_demo), "Yes");
    EXPECT_STREQ(choice_text(&setting_robot_skill), "Amateur");
    EXPECT_EQ(setting_minutes.value, 12.5);
    EXPECT_EQ(setting_laps.value, 50); // clamped to the slider
    EXPECT_STREQ(choice_text(&setting_gate[5]), "Robot (2 stroke)");
    EXPECT_STREQ(choice_text(&setting_gate[19]), "Empty");
    // The -4 in the file lies below the slider's lower end, so it becomes 0.
    EXPECT_EQ(setting_ghost_fade_distance.value, 0);
    EXPECT_STREQ(choice_text(&setting_backing_up_aborts_attempt), "No");
    EXPECT_STREQ(setting_server.text, "example.org");
    EXPECT_STREQ(server_history[3], "old.example.org");
    EXPECT_STREQ(choice_text(&setting_ground_texture_resolution), "512x512");
    EXPECT_EQ(setting_field_of_view.value, 75);
    EXPECT_EQ(billboard_optimize_lookahead, 3);
    EXPECT_EQ(message_lines, 9);
    EXPECT_EQ(demo_backups, 4);
    // 0.01 is raised to the smallest scale allowed, 0.125. The upper end, 8, is tested further
    // down.
    EXPECT_EQ(map_scale, 0.125f);
    EXPECT_STREQ(choice_text(&setting_playback_mode), "Race Against");
    EXPECT_STREQ(configured_track, "hillside");
}

TEST(ReadConfig, WhatIsIgnored)
{
    // Keys must match exactly: a longer name, other capitals or a leading space is a different
    // key. Choices are just as strict, so "Expert " with its trailing space and "yes" in small
    // letters select nothing. A number that does not parse, or is nan, leaves the old value.
    read_config_text("fov2=20\nFOV=20\n fov=20\nno equals sign\nskill=Expert \nrecord=yes\nlaps=many\n"
                     "xres=wide\nmap_scale=nan\nslot40=Robot\nslot5=Robot\nslot000=Robot\n"
                     "ground_texture_distance=5\nserver_name_hist16=x\nmessage_lines=\n");
    // The values expected from here on are the compiled-in defaults. The test therefore needs
    // settings that no earlier test in the same process has changed.
    EXPECT_EQ(setting_field_of_view.value, 110);
    EXPECT_STREQ(choice_text(&setting_robot_skill), "Novice");
    EXPECT_STREQ(choice_text(&setting_record_demo), "No");
    EXPECT_EQ(setting_laps.value, 5);
    EXPECT_EQ(windowed_size.width, 640);
    EXPECT_EQ(map_scale, 1.0f);
    // slot5 is not slot05: the gate number needs its two digits, so gate 5 stays Empty.
    EXPECT_STREQ(choice_text(&setting_gate[5]), "Empty");
    EXPECT_EQ(message_lines, 5);
    // A file that is not there changes nothing either.
    std::filesystem::remove(user_folder() + "config");
    read_config();
    EXPECT_EQ(setting_field_of_view.value, 110);
}

TEST(ReadConfig, ValuesKeepEverythingAfterTheFirstEquals)
{
    // Both carriage returns at the end are dropped, but the space before them belongs to the value
    // and stays. The second '=' is ordinary text.
    read_config_text("server_name=a=b \r\r\n");
    EXPECT_STREQ(setting_server.text, "a=b ");
    read_config_text("map_scale=100\nxres=99999999999\n");
    EXPECT_EQ(map_scale, 8.0f);
    // 99999999999 does not fit in an int and ends at the largest one, 2^31 - 1, instead of
    // wrapping to some other width.
    EXPECT_EQ(windowed_size.width, 2147483647);
}

TEST(ReadConfig, LongTextsAreCutOrIgnored)
{
    std::string long_server(300, 's');
    std::string history_127(127, 'h');
    std::string history_126(126, 'k');
    // The two kinds of text treat excess differently. The server field cuts 300 characters down to
    // the 127 it holds, while a history entry that is too long is dropped whole and the old entry
    // stays. The lengths 126 and 127 stand on either side of that limit.
    read_config_text("server_name=" + long_server + "\nserver_name_hist00=" + history_127 +
                     "\nserver_name_hist01=" + history_126 + "\n");
    EXPECT_EQ(std::string(setting_server.text), std::string(127, 's'));
    EXPECT_STREQ(server_history[0], default_server_name); // 127 characters or more: ignored
    EXPECT_EQ(std::string(server_history[1]), history_126);
}

TEST(ReadConfig, TheRestOfAnOverLongLineIsNoLineOfItsOwn)
{
    // The line's first 1023 bytes are read; what follows up to its end is
    // skipped rather than read as a line with a key of its own.
    std::string line = "server_name_hist02=" + std::string(1100, 'x') + "fov=20\n";
    // The key and its '=' take 19 bytes, so the first 1023 bytes hold 1004 of the 1100 x's. The
    // other 96 and the "fov=20" behind them are skipped. The laps line shows that reading picks up
    // again at the next real line.
    read_config_text(line + "laps=7\n");
    EXPECT_EQ(setting_field_of_view.value, 110);
    EXPECT_EQ(setting_laps.value, 7);
    // The part that was read is still a value of 1004 characters, over the limit for a history
    // entry, so the entry stays empty.
    EXPECT_STREQ(server_history[2], "");
}

TEST(ReadConfig, TrackNamesThatLeaveTheDataFoldersAreRefused)
{
    // "a/../../b" starts inside the data folder but climbs one level more than it went down, so
    // looking at the start of the name is not enough. After each refusal the default track must
    // still stand.
    for (const char* bad : {"../../etc", "/etc", "a/../../b", ""}) {
        read_config_text(std::string("track=") + bad + "\n");
        EXPECT_STREQ(configured_track, "rabbithill") << bad;
    }
    // A slash by itself is no reason to refuse: a relative path that stays below the data folder
    // is kept as written.
    read_config_text("track=tracks/mudbowl\n");
    EXPECT_STREQ(configured_track, "tracks/mudbowl");
}

TEST(ReadConfig, OldFramebufferChoiceSetsTheRenderingMethod)
{
    // Starts with No because the method is Hardware/Direct by default. Starting with Yes would
    // pass even if the line did nothing.
    read_config_text("use_fbo=No\n");
    EXPECT_STREQ(choice_text(&setting_use_framebuffer_objects), "No");
    EXPECT_STREQ(choice_text(&setting_terrain_rendering_method), "Hardware/Copy");
    read_config_text("use_fbo=Yes\n");
    EXPECT_STREQ(choice_text(&setting_terrain_rendering_method), "Hardware/Direct");
    // A later render_texture line wins over it.
    read_config_text("use_fbo=No\nrender_texture=Shaders/Copy\n");
    EXPECT_STREQ(choice_text(&setting_terrain_rendering_method), "Shaders/Copy");
    // A word that is neither Yes nor No leaves the method alone, so the choice made by the
    // previous read is still there.
    read_config_text("use_fbo=maybe\n");
    EXPECT_STREQ(choice_text(&setting_terrain_rendering_method), "Shaders/Copy");
}

TEST(ReadConfig, SetupLinesGoToTheSetupReader)
{
    // Setting stability also fills in the settings that depend on it from a preset. The
    // roll_damping line comes after it, so 66 replaces the preset's figure, while roll_limit_angle
    // has no line here and shows the preset value.
    read_config_text("name=Sam Sideways\nstability=0\nroll_damping=66\nrear_brake=Antilock\n");
    EXPECT_STREQ(setting_name.text, "Sam Sideways");
    EXPECT_EQ(setting_stability.value, 0);
    EXPECT_EQ(setting_roll_limit_angle.value, 90); // the preset at 0
    EXPECT_EQ(setting_roll_damping.value, 66);
    EXPECT_STREQ(choice_text(&setting_rear_brake), "Antilock");
}

// ---------------------------------------------------------------------------
// Bindings
// ---------------------------------------------------------------------------

TEST(KeyBindings, EveryForm)
{
    // One accepted text and the binding it must give. A binding has either a key or an axis, so
    // one of the two names is null in each row. Key rows expect the plain range 0 to 1.
    struct binding_case {
        const char* text;
        const char* key;  // null: none
        const char* axis; // null: none
        float low, high;
    };
    // Blanks in front are skipped and "(k)" is taken off once, so a second one becomes part of the
    // key's name. The first ')' closes a range, which leaves "a)b" as an axis name. A range may
    // run downward when its high end is negative, as in 0.25 to -0.75.
    const binding_case cases[] = {
        {"(k)space", "space", nullptr, 0, 1},
        {"space", "space", nullptr, 0, 1},
        {"  \t(k)left shift", "left shift", nullptr, 0, 1},
        {"(k)", "", nullptr, 0, 1},
        {"", "", nullptr, 0, 1},
        {"(-1,1)Joystick1 axis 2", nullptr, "Joystick1 axis 2", -1, 1},
        {"(0.25,-0.75)cursor axis 1", nullptr, "cursor axis 1", 0.25f, -0.75f},
        {"(-0.0625,-0.9375)Joystick1 axis 0", nullptr, "Joystick1 axis 0", -0.0625f, -0.9375f},
        {"( 0.5, 1)x", nullptr, "x", 0.5f, 1},
        {"(0,1)", nullptr, "", 0, 1},
        {"(0.5,1)a)b", nullptr, "a)b", 0.5f, 1},
        {"(k)(k)x", "(k)x", nullptr, 0, 1},
        {"k)x", "k)x", nullptr, 0, 1},
    };
    for (const binding_case& c : cases) {
        SCOPED_TRACE(c.text);
        // Works on a copy, so the real pause binding is left alone. The code 99 and the low end 5
        // are leftovers that a successful parse has to clear.
        binding_setting b = binding_pause;
        b.key_code = 99;
        b.axis_low = 5;
        EXPECT_EQ(parse_key_binding(&b, c.text), 1);
        if (c.key)
            EXPECT_STREQ(b.key_name, c.key);
        else
            EXPECT_EQ(b.key_name, nullptr);
        if (c.axis)
            EXPECT_STREQ(b.axis_name, c.axis);
        else
            EXPECT_EQ(b.axis_name, nullptr);
        // Parsing stores names only. The code and the axis pointer go back to zero and null
        // because the old ones belonged to the old name; resolve_bindings looks up the code later,
        // when there is a window.
        EXPECT_EQ(b.key_code, 0u);
        EXPECT_EQ(b.axis, nullptr);
        EXPECT_EQ(b.axis_low, c.low);
        EXPECT_EQ(b.axis_high, c.high);
        EXPECT_STREQ(b.label, "Pause");
    }
}

// Text in brackets other than "(k)" is an axis range or nothing: no key is
// named like that, so taking it as a key name would leave the control dead.
// A range must be two finite numbers within the axis's travel (-1..1) with a
// direction; anything else leaves the binding as it was.
TEST(KeyBindings, RangesThatAreNoAxisRangeAreRefused)
{
    // The direction rule follows the sign of the high end: 0.75 to 0.25 is refused because a
    // positive high end must lie above the low one, while 0.25 to -0.75 is accepted in the table
    // above. A lone "(" is refused too, since an opening bracket is not read as the start of a key
    // name.
    const char* const refused[] = {
        "(nan,inf)joy0axis1",     // not finite
        "(1e30,-1e30)joy99axis99", // beyond the travel, low above high
        "(nan,1)axis",
        "(1,inf)axis",
        "(-inf,inf)axis",
        "(-1.5,1)axis",           // beyond the travel
        "(0,1.0001)axis",
        "( 2, 3)x",
        "(0.5,0.5)axis",          // no width
        "(0.75,0.25)axis",        // no direction: high above 0 but below low
        "( 2 , 3)x",              // the comma must follow the number
        "(1)axis",                // one number
        "(1,2axis",               // no ')'
        "(a,b)axis",              // not numbers
        "()axis",
        "(",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        binding_setting b = binding_pause;
        // The binding starts out complete and valid, and each field is compared after the call. A
        // parser that stored the name or one end of the range before finding the mistake would
        // fail here, so the whole text has to be checked before anything is changed.
        b.key_name = "pause";
        b.key_code = 99;
        b.axis_low = 0.0f;
        b.axis_high = 1.0f;
        EXPECT_EQ(parse_key_binding(&b, text), 0);
        EXPECT_STREQ(b.key_name, "pause");
        EXPECT_EQ(b.key_code, 99u);
        EXPECT_EQ(b.axis_name, nullptr);
        EXPECT_EQ(b.axis_low, 0.0f);
        EXPECT_EQ(b.axis_high, 1.0f);
    }
}

// From the file as the start-up reads it: each refused line says so on the
// console once, and its control keeps its compiled-in key.
TEST(KeyBindings, ARefusedLineKeepsTheDefaultAndSaysSo)
{
    // The rest of the test compares against these two compiled-in keys, so it stops here if they
    // are not in place.
    ASSERT_STREQ(binding_throttle.key_name, "x");
    ASSERT_STREQ(binding_front_brake.key_name, "c");
    // Emptied first so that the lines counted below come from this one read.
    message_ring_clear();
    read_config_text("throttle_key=(nan,inf)joy0axis1\nfront_brake_key=(1e30,-1e30)joy99axis99\n"
                     "rear_brake_key=(-1,1)Joystick1 axis 3\n");
    EXPECT_STREQ(binding_throttle.key_name, "x");
    EXPECT_EQ(binding_throttle.axis_name, nullptr);
    EXPECT_STREQ(binding_front_brake.key_name, "c");
    EXPECT_EQ(binding_front_brake.axis_name, nullptr);
    EXPECT_EQ(binding_front_brake.axis_low, 0.0f);
    EXPECT_EQ(binding_front_brake.axis_high, 1.0f);
    // The third line is valid and must still be applied after two refused ones, without a message
    // of its own.
    EXPECT_STREQ(binding_rear_brake.axis_name, "Joystick1 axis 3");

    EXPECT_STREQ(message_ring_line(1),
                 "Warning: front_brake_key=(1e30,-1e30)joy99axis99 is no axis range within -1..1; binding kept");
    EXPECT_STREQ(message_ring_line(2),
                 "Warning: throttle_key=(nan,inf)joy0axis1 is no axis range within -1..1; binding kept");
    EXPECT_STREQ(message_ring_line(3), "");

    // What is written next keeps the defaults, so the next start has them.
    std::string text = written_config();
    // The newline on both sides makes this match a whole line, not the tail of a longer key or a
    // value that merely begins the same way.
    EXPECT_NE(text.find("\nthrottle_key=(k)x\n"), std::string::npos);
    EXPECT_NE(text.find("\nfront_brake_key=(k)c\n"), std::string::npos);
}

// One settings line once stopped the game at every start: a stick number
// beyond any table of sticks, resolved when the window opens. It binds
// nothing; the other bindings still resolve.
TEST(KeyBindings, AStickNumberBeyondTheSticksBindsNothing)
{
    // The last argument 0 keeps a video driver already chosen in the environment. Otherwise the
    // offscreen one lets the window open on a machine without a display.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // The numbers sit at the edges of 32 bits: 4294967295 is 2^32 - 1, which has the same bits as
    // -1, and 2147483648 is 2^31, one more than an int can hold. The backspace line is the control
    // case.
    read_config_text("throttle_key=(k)Joystick4294967295 button 1\nfront_brake_key=(k)Joystick-1 button 1\n"
                     "rear_brake_key=(k)Joystick2147483648 button 1\nrewind_key=(k)backspace\n");
    control_bindings_reset();
    tovl_window* window = tovl_window_open("bindings", 64, 64, 32);
    ASSERT_NE(window, nullptr);
    // Codes are cleared just before the call, so a value other than 0 afterwards can only come
    // from resolve_bindings.
    binding_throttle.key_code = 0;
    binding_front_brake.key_code = 0;
    binding_rear_brake.key_code = 0;
    binding_rewind.key_code = 0;
    resolve_bindings(window);
    EXPECT_EQ(binding_throttle.key_code, 0u);
    EXPECT_EQ(binding_front_brake.key_code, 0u);
    EXPECT_EQ(binding_rear_brake.key_code, 0u);
    // The rewind key comes after the three bad names in the file and still gets a code, so a name
    // that resolves to nothing does not end the pass.
    EXPECT_NE(binding_rewind.key_code, 0u);
    tovl_window_close(window);
}

TEST(KeyBindings, ReadWrittenAndUnboundOnesLeftOut)
{
    // Covers an axis, a key with an empty name, a prefixed key and a bare one. The file's
    // console_key belongs to binding_chat.
    read_config_text("throttle_key=(-1,1)Joystick1 axis 1\nfront_brake_key=(k)\nrewind_key=(k)backspace\n"
                     "console_key=y\n");
    EXPECT_EQ(binding_throttle.key_name, nullptr);
    EXPECT_STREQ(binding_throttle.axis_name, "Joystick1 axis 1");
    EXPECT_EQ(binding_throttle.axis_low, -1.0f);
    EXPECT_EQ(binding_throttle.axis_high, 1.0f);
    EXPECT_STREQ(binding_front_brake.key_name, "");
    EXPECT_STREQ(binding_rewind.key_name, "backspace");
    EXPECT_STREQ(binding_chat.key_name, "y");

    // An empty key name and a null one are different things when written: the empty one gives the
    // line "front_brake_key=(k)", while a binding with neither name gives no line at all.
    binding_step.key_name = nullptr; // neither key nor axis
    std::string text = written_config();
    EXPECT_NE(text.find("\nthrottle_key=(-1.000000,1.000000)Joystick1 axis 1\n"), std::string::npos);
    EXPECT_NE(text.find("\nfront_brake_key=(k)\n"), std::string::npos);
    EXPECT_NE(text.find("\nrewind_key=(k)backspace\n"), std::string::npos);
    // The bare "y" that was read comes back with its "(k)" in front, the one form used for keys
    // when writing.
    EXPECT_NE(text.find("\nconsole_key=(k)y\n"), std::string::npos);
    EXPECT_EQ(text.find("step_key="), std::string::npos);
    // use_fbo is accepted when reading but not written. The choice it made is carried on by the
    // render_texture line.
    EXPECT_EQ(text.find("use_fbo"), std::string::npos);
    EXPECT_EQ(text.find("ground_texture_distance"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

TEST(WriteConfig, KeysInTheirFixedOrder)
{
    // The list is built in the order the file must have. It includes step_key, so the bindings
    // have to be at their defaults: one without a name would drop out of the file.
    std::vector<std::string> want = {"xres", "yres", "draw_fps", "draw_time", "draw_ping", "spy", "track",
                                     "record", "skill", "minutes", "laps"};
    char key[32];
    for (int i = 0; i < 40; i++) {
        snprintf(key, sizeof key, "slot%02d", i);
        want.push_back(key);
    }
    for (const char* k : {"ghost_fade_distance", "time_trial_abort"})
        want.push_back(k);
    // Takes the setup keys from the game's own table, so a key added there is expected here
    // without a change. The test fixes where the block stands, not the order inside it.
    for (const setup_key& k : setup_keys)
        want.push_back(k.key);
    want.push_back("video_mode");
    want.push_back("server_name");
    for (int i = 0; i < 16; i++) {
        snprintf(key, sizeof key, "server_name_hist%02d", i);
        want.push_back(key);
    }
    for (const char* k :
         {"ground_detail", "ground_texture_detail", "ground_texture_dim", "ground_mipmaps", "texture_compress",
          "render_texture", "use_shader", "roost_density", "lens_flare", "reflections", "hide_rider",
          "rigid_camera", "model_detail", "model_texture_detail", "fov", "first_person_height",
          "first_person_angle", "third_person_height", "third_person_distance", "volume", "comp_volume",
          "playback_mode", "billboard_optimize_lookahead", "message_lines", "demo_backups", "map_scale",
          "throttle_key", "front_brake_key", "rear_brake_key", "left_key", "right_key", "clutch_key",
          "upshift_key", "downshift_key", "dab_key", "back_up_key", "lean_forward_key", "lean_backward_key",
          "pause_key", "step_key", "rewind_key", "skip_key", "prev_key", "next_key", "console_key",
          "screenshot_key"})
        want.push_back(k);
    // Comparing whole lists catches a missing, extra, repeated or misplaced key in one check.
    EXPECT_EQ(keys_of(written_config()), want);
}

TEST(WriteConfig, ExactTextOfTheDefaults)
{
    std::string text = written_config();
    // Slider values are written with six decimals, even whole ones such as laps, while switches
    // and window sizes are plain integers and choices are written as their text.
    EXPECT_EQ(text.substr(0, text.find("slot00=")), "xres=640\nyres=480\ndraw_fps=0\ndraw_time=0\ndraw_ping=1\n"
                                                    "spy=0\ntrack=rabbithill\nrecord=No\nskill=Novice\n"
                                                    "minutes=0.000000\nlaps=5.000000\n");
    EXPECT_NE(text.find("\nslot16=Empty\nslot17=Robot\nslot18=Robot\nslot19=Human\nslot20=Robot\nslot21=Robot\n"
                        "slot22=Robot\nslot23=Empty\n"),
              std::string::npos);
    EXPECT_NE(text.find("\nslot39=Empty\nghost_fade_distance=10.000000\ntime_trial_abort=Yes\n"
                        "bike=450qxf(2013)\nname=Pat Dirtbiker\nnumber=999\n"),
              std::string::npos);
    EXPECT_NE(text.find("\nrider_mass_distribution=0.330000\nvideo_mode=Default Fullscreen\n"
                        "server_name=race.brakmoor.net\nserver_name_hist00=race.brakmoor.net\n"
                        "server_name_hist01=\n"),
              std::string::npos);
    EXPECT_NE(text.find("\nserver_name_hist15=\nground_detail=50.000000\nground_texture_detail=9.000000\n"
                        "ground_texture_dim=128x128\nground_mipmaps=Yes\ntexture_compress=Yes\n"
                        "render_texture=Hardware/Direct\nuse_shader=Yes\nroost_density=250.000000\n"),
              std::string::npos);
    // The tail runs to the end of the file, so the comparison also shows that nothing follows
    // screenshot_key. If playback_mode were missing, npos + 1 would wrap to 0 and the whole text
    // would be compared, which fails.
    std::string tail = text.substr(text.find("\nplayback_mode=") + 1);
    EXPECT_EQ(tail, "playback_mode=Playback Only\nbillboard_optimize_lookahead=8\nmessage_lines=5\n"
                    "demo_backups=0\nmap_scale=1.000000\nthrottle_key=(k)x\nfront_brake_key=(k)c\n"
                    "rear_brake_key=(k)v\nleft_key=(k)left\nright_key=(k)right\nclutch_key=(k)z\n"
                    "upshift_key=(k)up\ndownshift_key=(k)down\ndab_key=(k)right ctrl\nback_up_key=(k)b\n"
                    "lean_forward_key=(k)n\nlean_backward_key=(k)m\npause_key=(k)pause\nstep_key=(k).\n"
                    "rewind_key=(k)\\\nskip_key=(k)/\nprev_key=(k)[\nnext_key=(k)]\nconsole_key=(k)t\n"
                    "screenshot_key=(k)s\n");
}

TEST(WriteConfig, TheTrackIsTheFolderOfTheCurrentChoice)
{
    // Static because the globals set below keep pointing at these arrays after the test has
    // returned.
    static const char* folders[] = {"tracks/alpha", "tracks/beta"};
    static const char* names[] = {"Alpha", "Beta"};
    track_folders = folders;
    track_display_names = names;
    track_count = 2;
    setting_track.options = names;
    setting_track.option_count = 2;
    // Index 1 picks "Beta" on the menu, but the file must hold the entry with the same index in
    // track_folders. Both arrays therefore have to stay in the same order.
    setting_track.current = 1;
    EXPECT_NE(written_config().find("\ntrack=tracks/beta\n"), std::string::npos);
}

TEST(WriteConfig, ReadingWhatWasWrittenGivesTheSameSettings)
{
    user_folder();
    list_appearance_variants(); // as start-up does before the file is read
    windowed_size = {800, 600};
    draw_time = 1;
    spy_mode = 1;
    setting_robot_skill.current = 2;
    setting_minutes.value = 17;
    setting_gate[0].current = 4;
    setting_gate[19].current = 0;
    setting_server.text[0] = 0;
    text_field_set(&setting_server, "play.example.net");
    // Uses the last of the 16 entries, where a loop that stops one short would show.
    snprintf(server_history[15], server_history_size, "last.example.net");
    setting_ground_texture_resolution.current = 5;
    setting_terrain_rendering_method.current = 4;
    setting_roost_density.value = 730;
    setting_third_person_distance.value = 22;
    setting_competitor_volume.value = 3;
    message_lines = 12;
    demo_backups = 7;
    map_scale = 2.5f;
    setting_stability.value = 37;
    // Chosen apart from what stability sets by itself, so the check after reading can tell a saved
    // value from a preset.
    setting_roll_damping.value = 13;
    setting_stop_wheelies.current = 2;
    // As a float this is not exactly 0.41, but six decimals print it as 0.410000. The final
    // comparison is between texts, so the tiny difference does not matter.
    setting_rider_mass_distribution.value = double(0.41f);
    text_field_set(&setting_name, "Round Trip");
    parse_key_binding(&binding_left, "(-0.5,-1)Joystick1 axis 0");
    parse_key_binding(&binding_next_bike, "(k)page down");
    std::string first = written_config();

    // Everything back to other values, then the file read again.
    windowed_size = {1, 1};
    // Each setting changed above gets a different value here. Otherwise one that read_config
    // passed over would still hold the right value and the test would not notice.
    draw_time = spy_mode = 0;
    setting_robot_skill.current = 0;
    setting_minutes.value = 0;
    setting_gate[0].current = setting_gate[19].current = 1;
    text_field_set(&setting_server, "x");
    server_history[15][0] = 0;
    setting_ground_texture_resolution.current = setting_terrain_rendering_method.current = 0;
    setting_roost_density.value = setting_third_person_distance.value = setting_competitor_volume.value = 5;
    message_lines = demo_backups = 1;
    map_scale = 1;
    setting_stability.value = setting_roll_damping.value = 100;
    setting_stop_wheelies.current = 0;
    setting_rider_mass_distribution.value = 0.5;
    text_field_set(&setting_name, "y");
    // Turns the axis binding into a key binding, so reading the file has to switch its kind back
    // as well as its range.
    parse_key_binding(&binding_left, "q");
    parse_key_binding(&binding_next_bike, "w");

    read_config();
    EXPECT_EQ(windowed_size.width, 800);
    EXPECT_EQ(setting_robot_skill.current, 2);
    EXPECT_EQ(setting_gate[0].current, 4);
    EXPECT_STREQ(server_history[15], "last.example.net");
    EXPECT_EQ(setting_stability.value, 37);
    EXPECT_EQ(setting_roll_damping.value, 13); // the saved value over the preset
    EXPECT_STREQ(binding_left.axis_name, "Joystick1 axis 0");
    EXPECT_EQ(binding_left.axis_high, -1.0f);
    EXPECT_EQ(map_scale, 2.5f);
    // Writing again and comparing the full text covers the settings that have no check of their
    // own above, such as the roost density and the rider's name.
    EXPECT_EQ(written_config(), first);
}

TEST(WriteConfig, AFileThatCannotBeMadeIsPassedOver)
{
    // A folder stands where the file would go: nothing is written there and
    // nothing fails loudly.
    std::string folder = user_folder();
    // The folder stays after the test, so a test that runs later in the same process would find
    // the path of its config file taken.
    std::filesystem::create_directories(folder + "config");
    write_config();
    // Still being a folder shows that write_config neither removed nor replaced what stood in its
    // way.
    EXPECT_TRUE(std::filesystem::is_directory(folder + "config"));
}
