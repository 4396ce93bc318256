// The settings table: every record's name, kind, range, step and default,
// the bindings, the graphics presets, the per-bike graphics lists and the
// video mode list.

#include "files/files.h"
#include "support/test_support.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Compares the settings records, reached by label through setting_find or directly as globals,
// with literal expected values, then drives the functions that change them: graphics presets,
// video mode and appearance lists, and setters that take text. The records are shared global state
// and nothing here puts them back. The test of current_settings_text starts from the defaults, yet
// the preset test before it leaves its last column applied, so the tests rely on a fresh process
// for each. options_of joins a choice's list with |, so one comparison covers the count, order and
// spelling of the options.
std::string options_of(const choice_widget* c)
{
    // The separator goes before every option but the first, so two options give No|Yes and a list
    // without options gives an empty string, which is what the rows for run-time lists expect.
    std::string text;
    for (int i = 0; i < c->option_count; i++)
        text += (i ? "|" : "") + std::string(c->options[i]);
    return text;
}

// One expected slider. The label is the key passed to setting_find, and the numbers are compared
// for exact equality, so a record holding 0.33 rounded to single precision would not match the
// 0.33 written here.
struct slider_case {
    const char* label;
    double minimum, maximum, step, value;
};

// Rows are looked up by label, so their order is free. A slider added to the settings table
// without a row here gets only the general range check further down.
const slider_case sliders[] = {
    {"Minutes", 0, 60, 1, 0},
    {"Laps", 0, 50, 1, 5},
    {"Ghost Fade Distance", 0, 40, 1, 10},
    {"Field Of View", 10, 170, 1, 110},
    {"1st Person Height", 0, 1, 0.03125, 0},
    {"1st Person Angle", 0, 40, 1, 0},
    {"3rd Person Height", 0, 20, 1, 5},
    {"3rd Person Distance", 5, 40, 1, 10},
    {"Volume", 0, 10, 1, 10},
    {"Competitor Volume", 0, 10, 1, 8},
    {"Ground Geometric Detail", 0, 100, 1, 50},
    {"Ground Texture Levels", 0, 10, 1, 9},
    {"Model Geometric Detail", 0, 100, 1, 50},
    {"Model Texture Detail", 0, 10, 1, 9},
    {"Roost Density", 0, 1000, 10, 250},
    {"Stability", 0, 100, 1, 100},
    {"Auto Clutch RPMs", 0, 5000, 100, 5000},
    {"Braking Torque (Front)", 0, 500, 10, 250},
    {"Braking Torque (Rear)", 0, 500, 10, 250},
    {"Max Dab Speed (MPH)", 5, 60, 1, 20},
    {"Fork High Speed Compression Damping", 0, 100, 1, 50},
    {"Fork Low Speed Compression Damping", 0, 100, 1, 50},
    {"Fork High Speed Rebound Damping", 0, 100, 1, 50},
    {"Fork Low Speed Rebound Damping", 0, 100, 1, 50},
    {"Fork Spring Rate", 0, 100, 1, 50},
    {"Fork Preload", 0, 100, 1, 50},
    {"Fork Oil Level", 0, 100, 1, 50},
    {"Shock High Speed Compression Damping", 0, 100, 1, 50},
    {"Shock Low Speed Compression Damping", 0, 100, 1, 50},
    {"Shock High Speed Rebound Damping", 0, 100, 1, 50},
    {"Shock Low Speed Rebound Damping", 0, 100, 1, 50},
    {"Shock Spring Rate", 0, 100, 1, 50},
    {"Shock Preload", 0, 100, 1, 50},
    {"Countershaft Sprocket", -2, 2, 1, 0},
    {"Rear Sprocket", -2, 2, 1, 0},
    {"Rider Vertical Spring", 0, 100, 1, 50},
    {"Rider Vertical Damping", 0, 100, 1, 50},
    {"Rider Forward Spring", 0, 100, 1, 50},
    {"Rider Forward Damping", 0, 100, 1, 50},
    {"Rider Mass Distribution", 0.33, 0.5, 0.01, 0.33},
    {"Leveling", 0, 100, 1, 20},
    {"Roll Damping", 0, 100, 1, 60},
    {"Roll Limit Angle", 0, 180, 1, 45},
    {"Roll Limit Factor", 0, 64, 1, 10},
    {"Steering Damping", 0, 100, 1, 45},
    {"Steering Strength", 0, 100, 1, 75},
    {"Max Steering Force", 0, 1000, 5, 400},
    {"Direct Steering", 0, 1, 0.125, 1},
    {"Slow Damping Speed", 0, 100, 1, 40},
    {"Slow Damping Factor", 1, 10, 0.25, 2},
    {"Landing Damping Falloff", 0, 0.5, 0.0625, 0.25},
    {"Landing Damping Factor", 1, 3, 0.25, 2},
    {"Full Lock Speed", 1, 100, 1, 10},
    {"Restricted Lock Speed", 1, 100, 1, 50},
    {"Restricted Lock Angle", 0, 45, 0.125, 7.5},
};

struct choice_case {
    const char* label;
    const char* options; // '|'-separated; empty for lists built at run time
    // Zero-based index into options, so 1 in a No|Yes row means Yes.
    int current;
};

// No comes first, so the index of such a choice doubles as a flag: 0 is off and 1 is on.
const char* const no_yes = "No|Yes";
// The Video Mode row holds just the two fixed entries, so it matches only while no display modes
// have been added to the list. Track and the four appearance lists likewise must still be empty.
const choice_case choices[] = {
    {"Track", "", 0},
    {"Record Demo", no_yes, 0},
    {"Robot Skill", "Novice|Amateur|Expert", 0},
    {"Backing Up Aborts Attempt", no_yes, 1},
    {"Playback Mode", "Playback Only|Race Against", 0},
    {"Video Mode", "Default Fullscreen|Windowed", 0},
    {"Hide 1st Person Rider", no_yes, 0},
    {"Rigid 3rd person camera", no_yes, 0},
    {"Ground Texture Resolution", "32x32|64x64|128x128|256x256|512x512|1024x1024", 2},
    {"Enable Ground Mipmaps", no_yes, 1},
    {"Compress Textures", "No|Yes|Always", 1},
    {"Terrain Rendering Method", "Software|Hardware/Copy|Hardware/Direct|Shaders/Copy|Shaders/Direct", 2},
    {"Use Shader Programs", no_yes, 1},
    {"Enable Lens Flares", no_yes, 1},
    {"Enable Reflections", no_yes, 1},
    {"Use Framebuffer Objects", no_yes, 1},
    {"Riding Gear", "", 0},
    {"Helmet", "", 0},
    {"Bike Graphics", "", 0},
    {"Wheel Graphics", "", 0},
    {"Arcade Physics", no_yes, 1},
    {"Front Brake", "Normal|Antilock", 1},
    {"Rear Brake", "Normal|Antilock", 0},
    {"Stop Wheelies", "No|Yes|Front Only", 0},
    {"Automatic Shifting", no_yes, 1},
    {"Dab When Stopped", no_yes, 1},
    {"Sticky Sit/Dab", no_yes, 0},
    {"Realign After Fall", no_yes, 1},
    {"Reversed Steering", no_yes, 1},
    {"Lean Indicator", no_yes, 1},
};

} // namespace

TEST(SettingsTable, SlidersHaveTheirRangeStepAndDefault)
{
    for (const slider_case& want : sliders) {
        SCOPED_TRACE(want.label);
        // A failed ASSERT leaves the whole test, so a label that is not found also ends the check
        // of the rows after it; the trace above tells which row it was.
        const setting_entry* e = setting_find(want.label);
        ASSERT_NE(e, nullptr);
        // The cast below is unchecked, so the kind has to be confirmed before the record is read
        // as a slider.
        ASSERT_EQ(e->kind, setting_kind_slider);
        const slider_widget* s = static_cast<const slider_widget*>(e->record);
        EXPECT_EQ(s->minimum, want.minimum);
        EXPECT_EQ(s->maximum, want.maximum);
        EXPECT_EQ(s->step, want.step);
        EXPECT_EQ(s->value, want.value);
        // The rectangle starts out at -1, the same corner value that the hand-built sliders in the
        // setter tests use.
        EXPECT_EQ(s->rect.x0, -1);
    }
}

TEST(SettingsTable, ChoicesHaveTheirOptionsAndDefault)
{
    for (const choice_case& want : choices) {
        SCOPED_TRACE(want.label);
        const setting_entry* e = setting_find(want.label);
        ASSERT_NE(e, nullptr);
        // As with the sliders, the kind must be known before the cast, because a slider read as a
        // choice would give meaningless counts and pointers.
        ASSERT_EQ(e->kind, setting_kind_choice);
        const choice_widget* c = static_cast<const choice_widget*>(e->record);
        EXPECT_EQ(options_of(c), want.options);
        EXPECT_EQ(c->current, want.current);
    }
}

TEST(SettingsTable, GatesStartWithThePlayerAmongRobots)
{
    // Gate labels count from 1 and the setting_gate array from 0, so "Gate 20" must lead to
    // setting_gate[19].
    for (int n = 1; n <= gate_setting_count; n++) {
        std::string label = "Gate " + std::to_string(n);
        const setting_entry* e = setting_find(label.c_str());
        ASSERT_NE(e, nullptr) << label;
        const choice_widget* c = static_cast<const choice_widget*>(e->record);
        EXPECT_EQ(c, &setting_gate[n - 1]);
        EXPECT_EQ(options_of(c), "Empty|Human|Robot|Robot (2 stroke)|Robot (4 stroke)");
        // Gates 18 to 23 are taken at the start: the player stands at 20 and robots at 18, 19, 21,
        // 22 and 23. Gates 17 and 24 are the first empty ones on either side.
        const char* kind = n == 20 ? "Human" : (n >= 18 && n <= 23 ? "Robot" : "Empty");
        EXPECT_STREQ(choice_text(c), kind) << label;
    }
}

TEST(SettingsTable, EveryDefaultLiesInsideItsRangeAndNamesAreUnique)
{
    for (int i = 0; i < settings_table_count; i++) {
        const setting_entry* e = &settings_table[i];
        SCOPED_TRACE(setting_label(e));
        // Looking up an entry's own label must lead back to that same entry. With two entries
        // under one label the lookup could return only one of them, and the other would fail here.
        EXPECT_EQ(setting_find(setting_label(e)), e);
        if (e->kind == setting_kind_slider) {
            const slider_widget* s = static_cast<const slider_widget*>(e->record);
            // A step of zero would leave a slider stuck, and a negative one would turn its
            // direction round.
            EXPECT_GT(s->step, 0);
            EXPECT_LT(s->minimum, s->maximum);
            EXPECT_GE(s->value, s->minimum);
            EXPECT_LE(s->value, s->maximum);
        } else if (e->kind == setting_kind_choice) {
            const choice_widget* c = static_cast<const choice_widget*>(e->record);
            // Lists filled at run time have no options yet, and their index 0 is not below a count
            // of 0, so the upper bound is checked only once there is something to choose.
            if (c->option_count) {
                EXPECT_LT(c->current, c->option_count);
            }
            EXPECT_GE(c->current, 0);
        }
    }
    // Roll Limit Angle is in the table, but the same label with more text behind it must not be
    // found: a matching beginning is not enough.
    EXPECT_EQ(setting_find("Roll Limit Angle (degrees)"), nullptr);
}

TEST(SettingsTable, TextFieldsAndTheBikeList)
{
    EXPECT_STREQ(setting_name.text, "Pat Dirtbiker");
    // The length counts characters without the terminator: the text setter test below keeps 63 of
    // 100 characters in this field.
    EXPECT_EQ(setting_name.max_length, 63);
    EXPECT_EQ(setting_name.insert, 1);
    EXPECT_STREQ(setting_number.text, "999");
    EXPECT_EQ(setting_number.max_length, 3);
    EXPECT_NE(setting_number.insert, 1);
    EXPECT_EQ(setting_server.max_length, 127);
    EXPECT_STREQ(setting_server.text, default_server_name);
    EXPECT_STREQ(server_history[0], default_server_name);
    EXPECT_EQ(setting_find("Server")->record, &setting_server);

    ASSERT_EQ(setting_bike.option_count, 45);
    EXPECT_STREQ(choice_text(&setting_bike), "450qxf(2013)");
    // Entries deep in the list and at its very end (44 of 45, counted from 0) are pinned, so a
    // bike inserted or dropped ahead of them shows up as a shift.
    EXPECT_STREQ(setting_bike.options[35], "jy250f_se(2006)");
    EXPECT_STREQ(setting_bike.options[44], "kd50jy");
    // The prefixes are indexed with the bike's option number, so a bike added to one list needs an
    // entry at the same place in the other.
    EXPECT_EQ(bike_graphics_prefix_count, setting_bike.option_count);
}

TEST(SettingsTable, BindingsInScreenOrderWithTheirDefaultKeys)
{
    // The array is sized by binding_count. If that count grows without a new row here, the missing
    // row holds null pointers and the string comparison fails; too many rows do not compile.
    const char* const want[binding_count][2] = {
        {"Throttle", "x"}, {"Front Brake", "c"}, {"Rear Brake", "v"}, {"Left", "left"}, {"Right", "right"},
        {"Clutch", "z"}, {"Upshift", "up"}, {"Downshift", "down"}, {"Sit/Dab", "right ctrl"}, {"Back up", "b"},
        {"Lean Forward", "n"}, {"Lean Backward", "m"}, {"Pause", "pause"}, {"Step", "."}, {"Rewind", "\\"},
        {"Skip", "/"}, {"Previous Bike", "["}, {"Next Bike", "]"}, {"Chat", "t"}, {"Screenshot", "s"},
    };
    // Bindings are read from their own table by position and not through setting_find, where
    // "Front Brake" and "Rear Brake" name the antilock choices instead.
    for (int i = 0; i < binding_count; i++) {
        const binding_setting* b = binding_table[i];
        EXPECT_STREQ(b->label, want[i][0]);
        EXPECT_STREQ(b->key_name, want[i][1]);
        // By default a binding has a key but no axis; the limits still start at 0 and 1.
        EXPECT_EQ(b->axis_name, nullptr);
        EXPECT_EQ(b->axis, nullptr);
        EXPECT_EQ(b->axis_low, 0.0f);
        EXPECT_EQ(b->axis_high, 1.0f);
    }
    // Comparing addresses shows that the ends of the table are the named globals themselves, not
    // copies with equal labels, so a change to either one is seen through the other.
    EXPECT_EQ(binding_table[0], &binding_throttle);
    EXPECT_EQ(binding_table[19], &binding_screenshot);
}

TEST(SettingsTable, ButtonLabels)
{
    EXPECT_STREQ(button_graphics_sound_setup.label, "Graphics/Sound Setup");
    EXPECT_STREQ(button_back_controls.label, "Back to Main Menu");
    EXPECT_STREQ(button_back_from_stability.label, "Back to Bike Setup Menu");
    EXPECT_STREQ(button_back_from_advanced_graphics.label, "Back to Graphics/Sound Menu");
    EXPECT_STREQ(button_switch_video_mode.label, "Switch To Selected Mode Now");
    // The buttons follow the preset column order: 0 is Compatibility and 3 is High Detail, the
    // same numbers apply_graphics_preset takes.
    EXPECT_STREQ(button_graphics_preset[0].label, "Use Compatibility Settings");
    EXPECT_STREQ(button_graphics_preset[3].label, "Use High Detail Settings");
    EXPECT_STREQ(console_line.label, "> ");
    EXPECT_EQ(console_line.max_length, 119);
    EXPECT_EQ(console_line.insert, 1);
    EXPECT_EQ(button_quit.rect.x1, -1);
}

// ---------------------------------------------------------------------------
// Graphics presets
// ---------------------------------------------------------------------------

namespace {

// Every value of the table, sliders by value and choices by index.
std::vector<double> snapshot()
{
    // Every entry adds exactly one value, with 0 standing in for the other kinds, so values[i]
    // belongs to settings_table[i]. A change to a text field therefore goes unnoticed in a
    // snapshot.
    std::vector<double> values;
    for (int i = 0; i < settings_table_count; i++) {
        const setting_entry& e = settings_table[i];
        if (e.kind == setting_kind_slider)
            values.push_back(static_cast<const slider_widget*>(e.record)->value);
        else if (e.kind == setting_kind_choice)
            values.push_back(static_cast<const choice_widget*>(e.record)->current);
        else
            values.push_back(0);
    }
    return values;
}

// Finds an entry by the address of its record and gives its position, which is also its position
// in a snapshot. The result is -1 if no entry holds that record.
int table_index(const void* record)
{
    for (int i = 0; i < settings_table_count; i++)
        if (settings_table[i].record == record)
            return i;
    return -1;
}

} // namespace

TEST(GraphicsPresets, EachColumnSetsExactlyItsTwelveSettings)
{
    // The order must be that of the columns in the want table below, since both are read with the
    // same index r.
    const char* const preset_labels[graphics_preset_rows] = {
        "Ground Geometric Detail", "Ground Texture Levels", "Ground Texture Resolution", "Enable Ground Mipmaps",
        "Compress Textures", "Terrain Rendering Method", "Use Shader Programs", "Model Geometric Detail",
        "Model Texture Detail", "Enable Lens Flares", "Enable Reflections", "Roost Density",
    };
    std::vector<int> preset_rows;
    for (const char* label : preset_labels)
        preset_rows.push_back(table_index(setting_find(label)->record));

    // Compatibility, High FPS, Normal, High Detail as the Graphics screen shows them.
    const char* const want[graphics_preset_count][graphics_preset_rows] = {
        {"70", "9", "64x64", "Yes", "No", "Software", "Yes", "50", "9", "Yes", "Yes", "1000"},
        {"50", "7", "64x64", "Yes", "Yes", "Hardware/Direct", "No", "25", "7", "No", "No", "0"},
        {"70", "9", "128x128", "Yes", "Yes", "Shaders/Direct", "Yes", "50", "9", "Yes", "Yes", "1000"},
        {"90", "10", "256x256", "Yes", "No", "Shaders/Direct", "Yes", "75", "10", "Yes", "Yes", "1000"},
    };
    // The presets are applied one on top of the other with no reset between them, so a setting
    // that a preset failed to write would keep the previous value. Roost Density, for example,
    // must go 1000, 0, 1000, 1000.
    for (int p = 0; p < graphics_preset_count; p++) {
        SCOPED_TRACE(graphics_preset_names[p]);
        std::vector<double> before = snapshot();
        apply_graphics_preset(p);
        std::vector<double> after = snapshot();
        // First half of the check: whatever is not among the twelve must be the same before and
        // after.
        for (int i = 0; i < settings_table_count; i++) {
            bool listed = false;
            for (int r : preset_rows)
                listed = listed || r == i;
            if (!listed) {
                EXPECT_EQ(after[size_t(i)], before[size_t(i)]) << setting_label(&settings_table[i]);
            }
        }
        // Second half: each of the twelve must show the text from its column, whether it is a
        // slider or a choice.
        for (int r = 0; r < graphics_preset_rows; r++) {
            const setting_entry* e = setting_find(preset_labels[r]);
            // The cast to int drops the decimals that to_string would print for a double, so 70
            // reads "70" and not "70.000000".
            std::string shown = e->kind == setting_kind_slider
                                    ? std::to_string(int(static_cast<const slider_widget*>(e->record)->value))
                                    : choice_text(static_cast<const choice_widget*>(e->record));
            EXPECT_EQ(shown, want[p][r]) << preset_labels[r];
        }
        // Reading the settings back must name the column just applied, which also means that no
        // two columns may be alike.
        EXPECT_EQ(current_graphics_preset(), p);
    }
}

TEST(GraphicsPresets, CurrentSettingsNamesTheMatchingColumnOrCustom)
{
    // Ground Geometric Detail starts at 50, which only the High FPS column shares, and that column
    // wants 7 Ground Texture Levels where the default is 9, so no column matches.
    EXPECT_STREQ(current_settings_text(), "Current Settings: Custom"); // the compiled-in defaults
    apply_graphics_preset(0);
    EXPECT_STREQ(current_settings_text(), "Current Settings: Compatibility");
    apply_graphics_preset(1);
    EXPECT_STREQ(current_settings_text(), "Current Settings: High FPS");
    apply_graphics_preset(3);
    EXPECT_STREQ(current_settings_text(), "Current Settings: High Detail");
    apply_graphics_preset(2);
    EXPECT_STREQ(current_settings_text(), "Current Settings: Normal");
    // Settings outside the presets do not matter; one preset setting does.
    setting_volume.value = 3;
    EXPECT_STREQ(current_settings_text(), "Current Settings: Normal");
    // The Normal column sets 1000, so 990 is a single slider step of 10 away, and that is enough
    // to lose the match.
    setting_roost_density.value = 990;
    EXPECT_STREQ(current_settings_text(), "Current Settings: Custom");
    apply_graphics_preset(7); // no such column: nothing changes
    // No column holds 990, so it could not have survived if any preset had been applied.
    EXPECT_EQ(setting_roost_density.value, 990);
}

TEST(StopWheelies, OptionBitsForEachChoice)
{
    ASSERT_EQ(setting_stop_wheelies.option_count, 3);
    // The values are indexed by the choice, not equal to it: Yes (1) gives 3, both low bits, while
    // Front Only (2) gives 2, just the upper one of them.
    EXPECT_EQ(stop_wheelies_values[0], 0);
    EXPECT_EQ(stop_wheelies_values[1], 3);
    EXPECT_EQ(stop_wheelies_values[2], 2);
    EXPECT_STREQ(setting_stop_wheelies.options[2], "Front Only");
}

// ---------------------------------------------------------------------------
// Video modes
// ---------------------------------------------------------------------------

TEST(VideoModes, OnlyTheDesktopDepthIsListedAfterTheTwoFixedModes)
{
    // The row of zeros ends the list. 1280x720 appears at 16 and at 32 bits and must be listed
    // once, from its 32-bit row; the 8-bit 640x480 must vanish.
    const tovl_display_mode modes[] = {
        {1920, 1080, 32}, {1280, 720, 16}, {1280, 720, 32}, {800, 600, 32}, {640, 480, 8}, {0, 0, 0},
    };
    video_mode_list_from(modes);
    // Two fixed entries plus the three 32-bit modes.
    ASSERT_EQ(setting_video_mode.option_count, 5);
    EXPECT_EQ(options_of(&setting_video_mode), "Default Fullscreen|Windowed|1920x1080|1280x720|800x600");
    // The sizes run parallel to the options, so the fixed entries take up slots 0 and 1 with zeros
    // and the first real mode has its size in slot 2.
    EXPECT_EQ(video_mode_sizes[0].width, 0);
    EXPECT_EQ(video_mode_sizes[1].height, 0);
    EXPECT_EQ(video_mode_sizes[2].width, 1920);
    EXPECT_EQ(video_mode_sizes[2].height, 1080);
    EXPECT_EQ(video_mode_sizes[4].width, 800);
    EXPECT_EQ(video_mode_sizes[4].height, 600);
}

TEST(VideoModes, EmptyOrMissingListLeavesTheFixedModes)
{
    const tovl_display_mode empty[] = {{0, 0, 0}};
    video_mode_list_from(empty);
    EXPECT_EQ(options_of(&setting_video_mode), "Default Fullscreen|Windowed");
    // An index other than 0 is chosen first, to show that a rebuild keeps a choice that still
    // exists in the new list.
    setting_video_mode.current = 1;
    video_mode_list_from(nullptr);
    EXPECT_EQ(options_of(&setting_video_mode), "Default Fullscreen|Windowed");
    EXPECT_EQ(setting_video_mode.current, 1);
    // The size for windowed mode is kept apart from video_mode_sizes, whose slot for Windowed
    // holds zero.
    EXPECT_EQ(windowed_size.width, 640);
    EXPECT_EQ(windowed_size.height, 480);
}

TEST(VideoModes, AnIndexPastAShorterListGoesBackToTheFirstMode)
{
    const tovl_display_mode three[] = {{1024, 768, 24}, {800, 600, 24}, {640, 480, 24}, {0, 0, 0}};
    video_mode_list_from(three);
    ASSERT_TRUE(choice_set_by_name(&setting_video_mode, "640x480"));
    // The third mode of the list comes after the two fixed entries, so its index is 2 + 2 = 4.
    EXPECT_EQ(setting_video_mode.current, 4);
    const tovl_display_mode one[] = {{1024, 768, 24}, {0, 0, 0}};
    // Now only three options are left, with indexes 0 to 2, so the old 4 points past the end and
    // must fall back to 0.
    video_mode_list_from(one);
    EXPECT_EQ(setting_video_mode.current, 0);
}

// ---------------------------------------------------------------------------
// Run-time appearance lists
// ---------------------------------------------------------------------------

namespace {

// A data folder with a few picture files, set before the file layer looks.
void make_pictures()
{
    std::string root = test_support::temp_dir();
    std::filesystem::create_directories(root + "/user/Brakmoor");
    // Two variants for one bike prefix and one for another, plus a _norm file that must not be
    // listed as a variant of its own, and one file each for rider body, wheels and rider head.
    for (const char* name : {"zk125-red.png", "zk125-blue.png", "vr125-green.png", "zk125-red_norm.png",
                             "rider_body-alt1.png", "wheels-gold.png", "rider_head-alt2.png"})
        test_support::write_file(root + "/data/" + name, "not read");
    // The last argument makes setenv replace a value that is already set, so folders from the
    // surrounding environment do not leak into the lists.
    setenv("QZ_HOME", (root + "/data").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/user").c_str(), 1);
    setenv("TOVL_LOGFILE", (root + "/log.txt").c_str(), 1);
}

} // namespace

TEST(AppearanceLists, SmallBikesShareTheGraphicsOfTheirBigBrothers)
{
    make_pictures();
    ASSERT_TRUE(choice_set_by_name(&setting_bike, "kd50zk"));
    // The small bike has no pictures under its own name; its prefix points at the 125, whose files
    // it then lists.
    EXPECT_STREQ(bike_graphics_prefixes[setting_bike.current], "zk125-");
    // Start from a later index, so that the return to 0 is the work of the new listing.
    setting_bike_graphics.current = 2;
    list_bike_graphics(setting_bike.current);
    EXPECT_EQ(setting_bike_graphics.current, 0);
    std::vector<std::string> names;
    for (int i = 0; i < setting_bike_graphics.option_count; i++)
        names.push_back(setting_bike_graphics.options[i]);
    // "default" plus the two variants: the _norm file and the green one, which has another bike's
    // prefix, stay out.
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "default");
    // Either order is accepted for the variants, as a directory listing promises none; only
    // "default" has a fixed place.
    EXPECT_TRUE((names[1] == "red" && names[2] == "blue") || (names[1] == "blue" && names[2] == "red"));
    EXPECT_EQ(appearance_texture_path(&setting_bike_graphics), nullptr); // "default"
    setting_bike_graphics.current = names[1] == "red" ? 1 : 2;
    // The path is put together as "@", the bike's prefix, the variant name and ".png".
    EXPECT_STREQ(appearance_texture_path(&setting_bike_graphics), "@zk125-red.png");
    // A choice that is not an appearance list has no texture path, so the result is null.
    EXPECT_EQ(appearance_texture_path(&setting_bike), nullptr);

    list_bike_graphics(-1); // no such option: unchanged
    list_bike_graphics(bike_graphics_prefix_count);
    EXPECT_EQ(setting_bike_graphics.option_count, 3);
}

TEST(AppearanceLists, StartUpListsFillAllFour)
{
    make_pictures();
    // The bike has to be chosen before the lists are built, since the graphics list follows the
    // selected bike: with vr125 it holds green and neither red nor blue.
    ASSERT_TRUE(choice_set_by_name(&setting_bike, "vr125"));
    list_appearance_variants();
    EXPECT_EQ(options_of(&setting_riding_gear), "default|alt1");
    EXPECT_EQ(options_of(&setting_helmet), "default|alt2");
    EXPECT_EQ(options_of(&setting_bike_graphics), "default|green");
    EXPECT_EQ(options_of(&setting_wheel_graphics), "default|gold");
    setting_wheel_graphics.current = 1;
    EXPECT_STREQ(appearance_texture_path(&setting_wheel_graphics), "@wheels-gold.png");
}

// ---------------------------------------------------------------------------
// Setting values from text
// ---------------------------------------------------------------------------

TEST(WidgetSetters, ChoiceByExactOptionText)
{
    EXPECT_TRUE(choice_set_by_name(&setting_robot_skill, "Expert"));
    EXPECT_EQ(setting_robot_skill.current, 2);
    // Case and trailing blanks count, and a refused name must leave the choice at Expert.
    EXPECT_FALSE(choice_set_by_name(&setting_robot_skill, "expert"));
    EXPECT_FALSE(choice_set_by_name(&setting_robot_skill, "Expert "));
    EXPECT_EQ(setting_robot_skill.current, 2);
    EXPECT_FALSE(choice_set_by_name(&setting_track, "anything")); // no options yet
    // With no options the text is an empty string and not null, so callers can print it directly.
    EXPECT_STREQ(choice_text(&setting_track), "");
}

TEST(WidgetSetters, SliderFromTextIsClampedAndNonNumbersAreRefused)
{
    // The numbers are value 5, step 1, minimum 0 and maximum 50.
    slider_widget s = {"s", 5, 1, 0, 50, {-1, -1, -1, -1}, 0, 0};
    EXPECT_TRUE(slider_set_from_text(&s, "999"));
    EXPECT_EQ(s.value, 50);
    EXPECT_TRUE(slider_set_from_text(&s, "-3.5"));
    EXPECT_EQ(s.value, 0);
    // Leading blanks and trailing letters are tolerated, and the value is not rounded to the step
    // of 1.
    EXPECT_TRUE(slider_set_from_text(&s, " 12.25xyz"));
    EXPECT_EQ(s.value, 12.25);
    EXPECT_FALSE(slider_set_from_text(&s, "abc"));
    EXPECT_FALSE(slider_set_from_text(&s, ""));
    // NaN needs a refusal of its own: it compares false with both limits, so clamping alone would
    // let it through. Infinity below does compare, and ends up at the maximum.
    EXPECT_FALSE(slider_set_from_text(&s, "nan"));
    EXPECT_EQ(s.value, 12.25);
    EXPECT_TRUE(slider_set_from_text(&s, "inf"));
    EXPECT_EQ(s.value, 50);
    // Values pass through single precision, as the menus store them.
    slider_widget m = {"m", 0.33, 0.01, 0.33, 0.5, {-1, -1, -1, -1}, 0, 0};
    EXPECT_TRUE(slider_set_from_text(&m, "0.34"));
    // 0.34 has no exact binary form, and as a float it becomes about 0.3400000036, so comparing
    // with the plain double 0.34 would fail. 12.25 above is exact in both types.
    EXPECT_EQ(m.value, double(0.34f));
}

TEST(WidgetSetters, TextIsCutToTheFieldLength)
{
    text_field_set(&setting_number, "12345");
    EXPECT_STREQ(setting_number.text, "123");
    // The caret stands at the end of "123"; the next text has only one character, so the caret
    // must be pulled back to 1.
    setting_number.caret = 3;
    text_field_set(&setting_number, "7");
    EXPECT_STREQ(setting_number.text, "7");
    // This place held the 3 of "123". The terminator after "7" sits at index 1, so a zero here
    // shows that the old tail is cleared as well.
    EXPECT_EQ(setting_number.text[2], 0);
    EXPECT_EQ(setting_number.caret, 1); // never past the end of the text
    std::string long_name(100, 'n');
    text_field_set(&setting_name, long_name.c_str());
    EXPECT_EQ(std::string(setting_name.text), std::string(63, 'n'));
}
