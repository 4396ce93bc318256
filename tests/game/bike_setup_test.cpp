// Bike setups: the setup keys and their settings, the old model names, the
// setup written and read back, the Stability preset rows, and the setup
// pushed into a bike with its unit conversions, refused while it moves.

#include "files/files.h"
#include "game/game.h"
#include "net/net.h"
#include "support/gl_context.h"
#include "support/test_support.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

namespace {

// The data and per-user folders, set once per process before the file
// layer looks; a few bike pictures so that the graphics lists have entries.
std::string folders()
{
    static std::string root;
    if (root.empty()) {
        root = test_support::temp_dir();
        std::filesystem::create_directories(root + "/user/Brakmoor");
        for (const char* name : {"jy250f-alt1.png", "jy250f-alt2.png", "450qxfv2013-stripes.png"})
            test_support::write_file(root + "/data/" + name, "not read");
        setenv("XDG_DATA_HOME", (root + "/user").c_str(), 1);
        setenv("QZ_HOME", (root + "/data").c_str(), 1);
        setenv("TOVL_LOGFILE", (root + "/log.txt").c_str(), 1);
    }
    return root;
}

std::string setup_text()
{
    std::string path = folders() + "/setup.txt";
    stream* s = stream_open(path.c_str(), "wb");
    EXPECT_NE(s, nullptr);
    write_setup(s);
    stream_close(s);
    return test_support::read_file(path);
}

int read_setup_text(const std::string& text)
{
    std::string path = folders() + "/setup.txt";
    test_support::write_file(path, text);
    stream* s = stream_open(path.c_str(), "rb");
    EXPECT_NE(s, nullptr);
    int taken = read_setup(s);
    stream_close(s);
    return taken;
}

const char* label_of(const setup_key& k)
{
    switch (k.kind) {
    case setup_value_text:
        return static_cast<const text_field_widget*>(k.record)->label;
    case setup_value_choice:
        return static_cast<const choice_widget*>(k.record)->label;
    case setup_value_real:
        return static_cast<const slider_widget*>(k.record)->label;
    }
    return "";
}

} // namespace

TEST(SetupKeys, EachKeyStoresItsSetting)
{
    const char* const want[setup_key_count][2] = {
        {"bike", "Bike"}, {"name", "Name"}, {"number", "Number"}, {"rider_texture", "Riding Gear"},
        {"head_texture", "Helmet"}, {"bike_texture", "Bike Graphics"}, {"wheel_texture", "Wheel Graphics"},
        {"stability", "Stability"}, {"leveling", "Leveling"}, {"roll_damping", "Roll Damping"},
        {"roll_limit_angle", "Roll Limit Angle"}, {"roll_limit_factor", "Roll Limit Factor"},
        {"steering_damping", "Steering Damping"}, {"steering_strength", "Steering Strength"},
        {"max_steering_force", "Max Steering Force"}, {"direct_steering", "Direct Steering"},
        {"slow_damping_speed", "Slow Damping Speed"}, {"slow_damping_factor", "Slow Damping Factor"},
        {"land_damping_falloff", "Landing Damping Falloff"}, {"land_damping_factor", "Landing Damping Factor"},
        {"full_lock_speed", "Full Lock Speed"}, {"restricted_lock_speed", "Restricted Lock Speed"},
        {"restricted_lock", "Restricted Lock Angle"}, {"arcade", "Arcade Physics"}, {"front_brake", "Front Brake"},
        {"rear_brake", "Rear Brake"}, {"stop_wheelies", "Stop Wheelies"}, {"auto_shift", "Automatic Shifting"},
        {"auto_dab", "Dab When Stopped"}, {"auto_align", "Realign After Fall"}, {"sticky_dab", "Sticky Sit/Dab"},
        {"reverse_steering", "Reversed Steering"}, {"lean_indicator", "Lean Indicator"},
        {"auto_clutch_rpms", "Auto Clutch RPMs"}, {"brake_torque", "Braking Torque (Front)"},
        {"rear_brake_torque", "Braking Torque (Rear)"}, {"max_dab_speed", "Max Dab Speed (MPH)"},
        {"front_sprocket_adjustment", "Countershaft Sprocket"}, {"rear_sprocket_adjustment", "Rear Sprocket"},
        {"fork_compression_adjustment", "Fork High Speed Compression Damping"},
        {"fork_slow_compression_adjustment", "Fork Low Speed Compression Damping"},
        {"fork_rebound_adjustment", "Fork High Speed Rebound Damping"},
        {"fork_slow_rebound_adjustment", "Fork Low Speed Rebound Damping"},
        {"fork_spring_rate_adjustment", "Fork Spring Rate"}, {"fork_preload_adjustment", "Fork Preload"},
        {"fork_oil_level_adjustment", "Fork Oil Level"},
        {"shock_compression_adjustment", "Shock High Speed Compression Damping"},
        {"shock_slow_compression_adjustment", "Shock Low Speed Compression Damping"},
        {"shock_rebound_adjustment", "Shock High Speed Rebound Damping"},
        {"shock_slow_rebound_adjustment", "Shock Low Speed Rebound Damping"},
        {"shock_spring_rate_adjustment", "Shock Spring Rate"}, {"shock_preload_adjustment", "Shock Preload"},
        {"rider_yspring", "Rider Vertical Spring"}, {"rider_ydamping", "Rider Vertical Damping"},
        {"rider_zspring", "Rider Forward Spring"}, {"rider_zdamping", "Rider Forward Damping"},
        {"rider_mass_distribution", "Rider Mass Distribution"},
    };
    std::set<const void*> records;
    for (int i = 0; i < setup_key_count; i++) {
        EXPECT_STREQ(setup_keys[i].key, want[i][0]);
        EXPECT_STREQ(label_of(setup_keys[i]), want[i][1]) << setup_keys[i].key;
        const setting_entry* e = setting_find(want[i][1]);
        ASSERT_NE(e, nullptr) << want[i][1];
        EXPECT_EQ(e->record, setup_keys[i].record);
        records.insert(setup_keys[i].record);
    }
    EXPECT_EQ(records.size(), size_t(setup_key_count));
}

TEST(SetupKeys, ForeignKeysAreNotTaken)
{
    EXPECT_EQ(parse_setup_key("fov", "20"), 0);
    EXPECT_EQ(parse_setup_key("Leveling", "20"), 0);
    EXPECT_EQ(parse_setup_key("leveling ", "20"), 0);
    EXPECT_EQ(setting_leveling.value, 20);
    // A setup key with a value that does not read is still a setup key.
    EXPECT_EQ(parse_setup_key("leveling", "lots"), 1);
    EXPECT_EQ(setting_leveling.value, 20);
    EXPECT_EQ(parse_setup_key("front_brake", "antilock"), 1);
    EXPECT_STREQ(choice_text(&setting_front_brake), "Antilock");
    EXPECT_EQ(parse_setup_key("leveling", "250"), 1);
    EXPECT_EQ(setting_leveling.value, 100);
    EXPECT_EQ(parse_setup_key("number", "12345"), 1);
    EXPECT_STREQ(setting_number.text, "123");
}

TEST(SetupKeys, OldModelNamesSelectTheirModelAndResetItsGraphics)
{
    folders();
    setting_bike_graphics.current = 1;
    EXPECT_EQ(parse_setup_key("bike", "jy250f"), 1);
    EXPECT_STREQ(choice_text(&setting_bike), "jy250f(2008)");
    ASSERT_EQ(setting_bike_graphics.option_count, 3); // default, alt1, alt2
    EXPECT_EQ(setting_bike_graphics.current, 0);
    EXPECT_EQ(parse_setup_key("bike_texture", "alt2"), 1);
    EXPECT_STREQ(choice_text(&setting_bike_graphics), "alt2");

    for (const char* old_name : {"vrf250", "zk250f", "ewz250"}) {
        parse_setup_key("bike", old_name);
        EXPECT_STREQ(choice_text(&setting_bike), (std::string(old_name) + "(2008)").c_str());
    }
    parse_setup_key("bike", "450qxf(2013)");
    EXPECT_EQ(setting_bike.current, 0);
    EXPECT_EQ(setting_bike_graphics.option_count, 2); // default, stripes
}

TEST(SetupFiles, WrittenInOrderAndReadBack)
{
    folders();
    list_appearance_variants();
    std::string defaults = setup_text();
    EXPECT_EQ(defaults.substr(0, defaults.find("leveling=")),
              "bike=450qxf(2013)\nname=Pat Dirtbiker\nnumber=999\nrider_texture=default\nhead_texture=default\n"
              "bike_texture=default\nwheel_texture=default\nstability=100.000000\n");
    EXPECT_NE(defaults.find("\nrestricted_lock=7.500000\narcade=Yes\nfront_brake=Antilock\nrear_brake=Normal\n"
                            "stop_wheelies=No\nauto_shift=Yes\nauto_dab=Yes\nauto_align=Yes\nsticky_dab=No\n"
                            "reverse_steering=Yes\nlean_indicator=Yes\nauto_clutch_rpms=5000.000000\n"),
              std::string::npos);
    EXPECT_EQ(defaults.substr(defaults.find("rider_yspring=")),
              "rider_yspring=50.000000\nrider_ydamping=50.000000\nrider_zspring=50.000000\n"
              "rider_zdamping=50.000000\nrider_mass_distribution=0.330000\n");

    // Every setting changed, written, changed again and read back.
    choice_set_by_name(&setting_bike, "jy250f(2009)");
    list_bike_graphics(setting_bike.current);
    text_field_set(&setting_name, "Setup Tester");
    text_field_set(&setting_number, "42");
    for (const setup_key& k : setup_keys)
        if (k.kind == setup_value_real) {
            slider_widget* s = static_cast<slider_widget*>(k.record);
            s->value = s->minimum + s->step;
        } else if (k.kind == setup_value_choice && k.record != &setting_bike) {
            choice_widget* c = static_cast<choice_widget*>(k.record);
            if (c->option_count > 1)
                c->current = c->option_count - 1;
        }
    std::string changed = setup_text();
    for (const setup_key& k : setup_keys)
        if (k.kind == setup_value_real)
            static_cast<slider_widget*>(k.record)->value = static_cast<slider_widget*>(k.record)->maximum;
        else if (k.kind == setup_value_choice)
            static_cast<choice_widget*>(k.record)->current = 0;
    text_field_set(&setting_name, "x");

    EXPECT_EQ(read_setup_text(changed + "fov=20\nno equals\n"), setup_key_count);
    EXPECT_EQ(setup_text(), changed);
    EXPECT_EQ(setting_stability.value, 1);
    EXPECT_EQ(setting_roll_damping.value, 1); // the saved value, not the preset's
}

TEST(StabilityPresets, RowsBetweenTheirColumns)
{
    apply_stability_preset(37);
    EXPECT_NEAR(setting_roll_damping.value, 58.5, 1e-4);
    EXPECT_NEAR(setting_restricted_lock_angle.value, 10.75, 1e-4);
    EXPECT_NEAR(setting_roll_limit_angle.value, 45, 1e-4);
    EXPECT_NEAR(setting_roll_limit_factor.value, 5 + 0.85 * 5, 1e-4);
    EXPECT_NEAR(setting_landing_damping_falloff.value, 0.125 + 0.85 * 0.125, 1e-5);

    apply_stability_preset(50); // halfway between the 40 and 60 columns
    EXPECT_NEAR(setting_roll_damping.value, 65, 1e-4);
    EXPECT_NEAR(setting_roll_limit_factor.value, 21, 1e-4);
    EXPECT_NEAR(setting_slow_damping_factor.value, 1.75, 1e-5);
    EXPECT_NEAR(setting_restricted_lock_angle.value, 7.5, 1e-4);

    apply_stability_preset(100);
    EXPECT_EQ(setting_direct_steering.value, 0);
    EXPECT_EQ(setting_roll_damping.value, 80);
    apply_stability_preset(99);
    EXPECT_GT(setting_direct_steering.value, 0);
    for (int s : {0, 20, 40, 79, 80}) {
        apply_stability_preset(s);
        EXPECT_EQ(setting_direct_steering.value, 1) << s;
    }
    // Outside 0..100 the end columns hold.
    apply_stability_preset(250);
    EXPECT_EQ(setting_roll_limit_angle.value, 35);
    apply_stability_preset(-40);
    EXPECT_EQ(setting_roll_limit_angle.value, 90);
}

TEST(StabilityPresets, ASetupOfOnlyStabilityZeroGivesColumnZero)
{
    folders();
    EXPECT_EQ(read_setup_text("stability=0\n"), 1);
    const float column0[stability_preset_rows] = {20, 40, 90, 0, 45, 75, 1, 400, 40, 1, 0, 1, 10, 50, 45};
    for (int r = 0; r < stability_preset_rows; r++)
        EXPECT_EQ(stability_presets[r].setting->value, column0[r]) << stability_presets[r].setting->label;
    const float column5[stability_preset_rows] = {20, 80, 35, 32, 45, 75, 0, 400, 40, 2, 0.25f, 2, 10, 50, 5};
    EXPECT_EQ(read_setup_text("stability=100.000000\r\n"), 1);
    for (int r = 0; r < stability_preset_rows; r++)
        EXPECT_EQ(stability_presets[r].setting->value, column5[r]) << stability_presets[r].setting->label;
    // Stability that does not read applies nothing.
    setting_roll_damping.value = 3;
    read_setup_text("stability=high\n");
    EXPECT_EQ(setting_roll_damping.value, 3);
}
