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
    // The root is made on the first call and kept, so later calls return the same folder and
    // repeat none of the environment changes. Tests in one process therefore share setup.txt and
    // the pictures.
    static std::string root;
    if (root.empty()) {
        root = test_support::temp_dir();
        std::filesystem::create_directories(root + "/user/Brakmoor");
        // The contents are not image data, so the graphics lists have to come from the file names
        // alone: two entries for jy250f and one for 450qxf(2013), whose year is spelled v2013 in
        // the file name.
        for (const char* name : {"jy250f-alt1.png", "jy250f-alt2.png", "450qxfv2013-stripes.png"})
            test_support::write_file(root + "/data/" + name, "not read");
        setenv("XDG_DATA_HOME", (root + "/user").c_str(), 1);
        setenv("QZ_HOME", (root + "/data").c_str(), 1);
        setenv("TOVL_LOGFILE", (root + "/log.txt").c_str(), 1);
    }
    return root;
}

// Returns the current settings as write_setup puts them down, by way of a real file. That file is
// the one read_setup_text overwrites, so a caller has to keep the returned string, not the path,
// to compare later.
std::string setup_text()
{
    std::string path = folders() + "/setup.txt";
    stream* s = stream_open(path.c_str(), "wb");
    EXPECT_NE(s, nullptr);
    write_setup(s);
    stream_close(s);
    return test_support::read_file(path);
}

// Changes the global settings through read_setup and returns its count of keys taken. Lines with
// an unknown key or no equals sign do not add to that count.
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

// The record is an untyped pointer and the kind alone says which widget it points to, so each cast
// has to match its kind. An unknown kind gives an empty label, which matches none of the wanted
// ones.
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

// Ties three things together for each key: its place in setup_keys, the label on its widget, and
// the entry setting_find returns for that label.
TEST(SetupKeys, EachKeyStoresItsSetting)
{
    // Rows are compared by index, so their order is that of setup_keys. A row too many does not
    // compile; a row too few leaves a null pair, which fails the string comparison.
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
        // The lookup goes by label, and the entry must hold the very same widget as the setup key.
        // Otherwise the two would work on separate values. The null check has to stop the test
        // because the entry is read next.
        const setting_entry* e = setting_find(want[i][1]);
        ASSERT_NE(e, nullptr) << want[i][1];
        EXPECT_EQ(e->record, setup_keys[i].record);
        records.insert(setup_keys[i].record);
    }
    // The set drops duplicates, so a smaller size means that two keys point at one widget.
    EXPECT_EQ(records.size(), size_t(setup_key_count));
}

TEST(SetupKeys, ForeignKeysAreNotTaken)
{
    // Keys match exactly: an unknown name, a different case and a trailing space each return 0.
    EXPECT_EQ(parse_setup_key("fov", "20"), 0);
    EXPECT_EQ(parse_setup_key("Leveling", "20"), 0);
    EXPECT_EQ(parse_setup_key("leveling ", "20"), 0);
    // 20 is the starting value of Leveling; nothing in this test has set it, so the test needs the
    // setting untouched beforehand.
    EXPECT_EQ(setting_leveling.value, 20);
    // A setup key with a value that does not read is still a setup key.
    EXPECT_EQ(parse_setup_key("leveling", "lots"), 1);
    // The return value tells whether the key was recognised, not whether its value was usable;
    // unreadable text leaves the slider where it was.
    EXPECT_EQ(setting_leveling.value, 20);
    EXPECT_EQ(parse_setup_key("front_brake", "antilock"), 1);
    EXPECT_STREQ(choice_text(&setting_front_brake), "Antilock");
    // A number beyond the slider's range is clamped, not refused: 250 becomes 100.
    EXPECT_EQ(parse_setup_key("leveling", "250"), 1);
    EXPECT_EQ(setting_leveling.value, 100);
    // The number field keeps three characters and cuts the rest, so 12345 is stored as 123.
    EXPECT_EQ(parse_setup_key("number", "12345"), 1);
    EXPECT_STREQ(setting_number.text, "123");
}

TEST(SetupKeys, OldModelNamesSelectTheirModelAndResetItsGraphics)
{
    folders();
    // Start from an entry other than the default, so that the return to 0 after the bike changes
    // can be seen.
    setting_bike_graphics.current = 1;
    EXPECT_EQ(parse_setup_key("bike", "jy250f"), 1);
    EXPECT_STREQ(choice_text(&setting_bike), "jy250f(2008)");
    ASSERT_EQ(setting_bike_graphics.option_count, 3); // default, alt1, alt2
    EXPECT_EQ(setting_bike_graphics.current, 0);
    // A picture name can only be found among those of the selected model, so bike has to be set
    // before bike_texture. The setup file keeps the same order.
    EXPECT_EQ(parse_setup_key("bike_texture", "alt2"), 1);
    EXPECT_STREQ(choice_text(&setting_bike_graphics), "alt2");

    for (const char* old_name : {"vrf250", "zk250f", "ewz250"}) {
        // A model name without a year selects the 2008 model, so vrf250 becomes vrf250(2008).
        parse_setup_key("bike", old_name);
        EXPECT_STREQ(choice_text(&setting_bike), (std::string(old_name) + "(2008)").c_str());
    }
    // A name that already carries its year is taken as it stands. The graphics list is rebuilt for
    // this model too, so the two jy250f pictures are gone from it.
    parse_setup_key("bike", "450qxf(2013)");
    EXPECT_EQ(setting_bike.current, 0);
    EXPECT_EQ(setting_bike_graphics.option_count, 2); // default, stripes
}

// The first half expects the starting values, so it needs a process in which no other test has
// changed the settings; ForeignKeysAreNotTaken, for one, leaves the number at 123. The second half
// checks that a written setup survives a round trip.
TEST(SetupFiles, WrittenInOrderAndReadBack)
{
    folders();
    list_appearance_variants();
    std::string defaults = setup_text();
    // Sliders are written with six decimals and choices by the text of their option, not by index.
    EXPECT_EQ(defaults.substr(0, defaults.find("leveling=")),
              "bike=450qxf(2013)\nname=Pat Dirtbiker\nnumber=999\nrider_texture=default\nhead_texture=default\n"
              "bike_texture=default\nwheel_texture=default\nstability=100.000000\n");
    // The leading newline pins restricted_lock to the start of a line, and the unbroken text pins
    // the order of the keys that follow it.
    EXPECT_NE(defaults.find("\nrestricted_lock=7.500000\narcade=Yes\nfront_brake=Antilock\nrear_brake=Normal\n"
                            "stop_wheelies=No\nauto_shift=Yes\nauto_dab=Yes\nauto_align=Yes\nsticky_dab=No\n"
                            "reverse_steering=Yes\nlean_indicator=Yes\nauto_clutch_rpms=5000.000000\n"),
              std::string::npos);
    // This runs to the end of the text, so anything written after rider_mass_distribution would
    // fail here.
    EXPECT_EQ(defaults.substr(defaults.find("rider_yspring=")),
              "rider_yspring=50.000000\nrider_ydamping=50.000000\nrider_zspring=50.000000\n"
              "rider_zdamping=50.000000\nrider_mass_distribution=0.330000\n");

    // Every setting changed, written, changed again and read back.
    choice_set_by_name(&setting_bike, "jy250f(2009)");
    // The bike was chosen directly, not through parse_setup_key, so its graphics are listed by
    // hand here. Without that, the loop below could pick an entry belonging to the previous model.
    list_bike_graphics(setting_bike.current);
    text_field_set(&setting_name, "Setup Tester");
    text_field_set(&setting_number, "42");
    for (const setup_key& k : setup_keys)
        if (k.kind == setup_value_real) {
            slider_widget* s = static_cast<slider_widget*>(k.record);
            // One step above the minimum, which is neither the default checked above for Stability
            // nor the maximum that is stored before reading back. Stability and Roll Damping both
            // come to 1 this way.
            s->value = s->minimum + s->step;
        } else if (k.kind == setup_value_choice && k.record != &setting_bike) {
            // Take the last option, which differs from the 0 stored before reading back. A list
            // with a single entry has nothing to change to. The bike is left out because the
            // graphics list depends on it.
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
    // Only the name is spoiled among the text fields; the number still holds 42 when the file is
    // read.
    text_field_set(&setting_name, "x");

    // The two added lines must be passed over without ending the read or being counted, so the
    // result is still one per setup key.
    EXPECT_EQ(read_setup_text(changed + "fov=20\nno equals\n"), setup_key_count);
    // Comparing the text written again covers every key at once, including the graphics choice,
    // which can only match if the bike's own list was in place when it was read.
    EXPECT_EQ(setup_text(), changed);
    EXPECT_EQ(setting_stability.value, 1);
    EXPECT_EQ(setting_roll_damping.value, 1); // the saved value, not the preset's
}

TEST(StabilityPresets, RowsBetweenTheirColumns)
{
    // 37 lies 17/20 = 0.85 of the way from the 20 column to the 40 column. The roll limit factor
    // goes from 5 to 10 between them, so it becomes 5 + 0.85 * 5 = 9.25.
    apply_stability_preset(37);
    EXPECT_NEAR(setting_roll_damping.value, 58.5, 1e-4);
    EXPECT_NEAR(setting_restricted_lock_angle.value, 10.75, 1e-4);
    EXPECT_NEAR(setting_roll_limit_angle.value, 45, 1e-4);
    EXPECT_NEAR(setting_roll_limit_factor.value, 5 + 0.85 * 5, 1e-4);
    EXPECT_NEAR(setting_landing_damping_falloff.value, 0.125 + 0.85 * 0.125, 1e-5);

    apply_stability_preset(50); // halfway between the 40 and 60 columns
    EXPECT_NEAR(setting_roll_damping.value, 65, 1e-4);
    // The factor is 10 in the 40 column, so 21 at the halfway point means 32 in the 60 column: (10
    // + 32) / 2.
    EXPECT_NEAR(setting_roll_limit_factor.value, 21, 1e-4);
    EXPECT_NEAR(setting_slow_damping_factor.value, 1.75, 1e-5);
    EXPECT_NEAR(setting_restricted_lock_angle.value, 7.5, 1e-4);

    apply_stability_preset(100);
    EXPECT_EQ(setting_direct_steering.value, 0);
    EXPECT_EQ(setting_roll_damping.value, 80);
    apply_stability_preset(99);
    // Direct steering falls from 1 at 80 to 0 at 100, so 99 still leaves about 0.05.
    EXPECT_GT(setting_direct_steering.value, 0);
    // Direct steering holds at 1 all the way up to the 80 column; 79 and 80 check that the fall
    // does not begin early.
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
    // Only the line in the file counts as taken, not the rows that the preset changes along with
    // it.
    EXPECT_EQ(read_setup_text("stability=0\n"), 1);
    // The values follow the row order of stability_presets. They are compared exactly, since a
    // setting that falls on a column takes that column's value with nothing blended in.
    const float column0[stability_preset_rows] = {20, 40, 90, 0, 45, 75, 1, 400, 40, 1, 0, 1, 10, 50, 45};
    for (int r = 0; r < stability_preset_rows; r++)
        EXPECT_EQ(stability_presets[r].setting->value, column0[r]) << stability_presets[r].setting->label;
    const float column5[stability_preset_rows] = {20, 80, 35, 32, 45, 75, 0, 400, 40, 2, 0.25f, 2, 10, 50, 5};
    // The carriage return before the newline must not spoil the number, so files with either line
    // ending read alike.
    EXPECT_EQ(read_setup_text("stability=100.000000\r\n"), 1);
    for (int r = 0; r < stability_preset_rows; r++)
        EXPECT_EQ(stability_presets[r].setting->value, column5[r]) << stability_presets[r].setting->label;
    // Stability that does not read keeps its value, and the preset of that
    // value is applied all the same.
    setting_roll_damping.value = 3;
    // Roll damping was moved to 3 beforehand, so its return to 80 shows that the preset ran even
    // though the value could not be read.
    read_setup_text("stability=high\n");
    EXPECT_EQ(setting_stability.value, 100);
    EXPECT_EQ(setting_roll_damping.value, column5[1]);
    // Storing the slider value directly applies no preset, so roll damping stays at 3 until the
    // read. The empty value leaves Stability at 0, and column 0 brings roll damping back to 40.
    setting_stability.value = 0;
    setting_roll_damping.value = 3;
    read_setup_text("stability=\n");
    EXPECT_EQ(setting_roll_damping.value, column0[1]);
}

// ---------------------------------------------------------------------------
// Pushing the setup into a bike
// ---------------------------------------------------------------------------

namespace {

// Gives each test a bike at rest in a physics world of its own, with a drawing context open for
// creating it. The world is never stepped, so a velocity set by a test stays as given.
class SetupBike : public ::testing::Test {
protected:
    void SetUp() override
    {
        folders();
        ASSERT_TRUE(render_test::gl_context_open());
        texture_compression = 0;
        // ODE has to be initialised before the first world is made, and the world has to exist
        // before bike_create puts bodies in it.
        dInitODE2(0);
        ode_world = dWorldCreate();
        dWorldSetGravity(ode_world, 0, -32, 0);
        contact_group = dJointGroupCreate(0);
        b = bike_create("vrf450(2013)", 0, "7", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(b, nullptr);
        game_clock = 0;
        // Far enough before clock 0 that the first refusal in a test does not count as a repeat of
        // an earlier one.
        setup_refused_at = -20.0;
    }
    void TearDown() override
    {
        // The bike goes first, while the world holding its bodies still exists; destroying the
        // world destroys the bodies in it. The pointer is null if bike_create failed.
        if (b)
            bike_free(b);
        dJointGroupDestroy(contact_group);
        dWorldDestroy(ode_world);
        dCloseODE();
        // These are globals of the program, so they are cleared rather than left pointing at
        // destroyed objects.
        ode_world = nullptr;
        contact_group = nullptr;
    }
    int refusal_messages()
    {
        int n = 0;
        for (int k = 1; k <= 40; k++)
            n += std::string(message_ring_line(k)) == "Settings not applied.  Mechanic can't keep up error.";
        return n;
    }
    bike* b = nullptr;
};

// Radians in one degree: the angle sliders are in degrees, the bike's angles in radians.
constexpr double degree = M_PI / 180.0;

} // namespace

TEST_F(SetupBike, ValuesReachTheBikeInItsUnits)
{
    // No two of these values are the same, so a slider that reached the wrong field would show up
    // below.
    setting_leveling.value = 33;
    setting_roll_damping.value = 44;
    setting_roll_limit_angle.value = 60;
    setting_roll_limit_factor.value = 12;
    setting_steering_damping.value = 21;
    setting_steering_strength.value = 66;
    setting_max_steering_force.value = 555;
    setting_direct_steering.value = 0.375;
    setting_slow_damping_speed.value = 14;
    setting_slow_damping_factor.value = 3.5;
    setting_landing_damping_falloff.value = 0.1875;
    setting_landing_damping_factor.value = 2.5;
    setting_full_lock_speed.value = 9;
    setting_restricted_lock_speed.value = 45;
    setting_restricted_lock_angle.value = 7.5;
    setting_auto_clutch_rpms.value = 3100;
    setting_braking_torque_front.value = 320;
    setting_braking_torque_rear.value = 130;
    setting_max_dab_speed.value = 30;
    setting_rider_vertical_spring.value = 20;
    setting_rider_forward_spring.value = 90;
    setting_rider_vertical_damping.value = 70;
    setting_rider_forward_damping.value = 10;
    // Moving the sliders leaves the bike alone; this call copies them over, and it does so because
    // the bike is standing still.
    apply_bike_setup(b);

    EXPECT_FLOAT_EQ(b->leveling, 33);
    EXPECT_FLOAT_EQ(b->roll_damping, 44);
    EXPECT_FLOAT_EQ(b->roll_limit_angle, float(60 * degree));
    EXPECT_FLOAT_EQ(b->roll_limit_factor, 12);
    EXPECT_FLOAT_EQ(b->steering_damping, 21);
    EXPECT_FLOAT_EQ(b->steering_strength, 66);
    EXPECT_FLOAT_EQ(b->max_steering_force, 555);
    EXPECT_FLOAT_EQ(b->direct_steering, 0.375f);
    EXPECT_FLOAT_EQ(b->slow_damping_speed, 14);
    EXPECT_FLOAT_EQ(b->slow_damping_factor, 3.5f);
    EXPECT_FLOAT_EQ(b->landing_damping_falloff, 0.1875f);
    EXPECT_FLOAT_EQ(b->landing_damping_factor, 2.5f);
    EXPECT_FLOAT_EQ(b->full_lock_speed, 9);
    EXPECT_FLOAT_EQ(b->restricted_lock_speed, 45);
    EXPECT_FLOAT_EQ(b->restricted_lock_angle, float(7.5 * degree));
    EXPECT_FLOAT_EQ(b->auto_clutch_rpms, 3100);
    EXPECT_FLOAT_EQ(b->front_braking_torque, 320);
    EXPECT_FLOAT_EQ(b->rear_braking_torque, 130);
    // 30 * 5280 / 3600 = 44.
    EXPECT_NEAR(b->max_dab_speed, 44.0, 1e-4); // 30 mph in ft/s
    // The rider sliders are percentages and the bike holds fractions, so 20 becomes 0.2.
    EXPECT_FLOAT_EQ(b->rider_vertical_spring, 0.2f);
    EXPECT_FLOAT_EQ(b->rider_forward_spring, 0.9f);
    EXPECT_FLOAT_EQ(b->rider_vertical_damping, 0.7f);
    EXPECT_FLOAT_EQ(b->rider_forward_damping, 0.1f);
}

TEST_F(SetupBike, ChoicesReachTheBikeAsOptionBits)
{
    ASSERT_TRUE(choice_set_by_name(&setting_stop_wheelies, "Front Only"));
    choice_set_by_name(&setting_front_brake, "Normal");
    choice_set_by_name(&setting_rear_brake, "Antilock");
    choice_set_by_name(&setting_automatic_shifting, "No");
    choice_set_by_name(&setting_dab_when_stopped, "No");
    choice_set_by_name(&setting_realign_after_fall, "No");
    choice_set_by_name(&setting_arcade_physics, "Yes");
    apply_bike_setup(b);
    // Stop Wheelies reads back as 0 for No, 2 for Front Only and 3 for Yes, so it takes more than
    // one option bit.
    EXPECT_EQ(bike_stop_wheelies(b), 2);
    EXPECT_EQ(bike_front_antilock(b), 0);
    EXPECT_EQ(bike_rear_antilock(b), 1);
    EXPECT_EQ(bike_automatic_shifting(b), 0);
    EXPECT_EQ(bike_dab_when_stopped(b), 0);
    EXPECT_EQ(b->options & option_realign_after_fall, 0);
    EXPECT_EQ(bike_arcade_physics(b), 1);

    choice_set_by_name(&setting_stop_wheelies, "Yes");
    choice_set_by_name(&setting_realign_after_fall, "Yes");
    // This overrides the player's choice without changing it: the setting still says Yes while the
    // bike gets 0.
    arcade_disabled = 1; // the server keeps arcade physics off
    apply_bike_setup(b);
    EXPECT_EQ(bike_stop_wheelies(b), 3);
    EXPECT_NE(b->options & option_realign_after_fall, 0);
    EXPECT_EQ(bike_arcade_physics(b), 0);
    // A global, so it has to be put back for later tests. Arcade physics returns below without
    // being chosen again.
    arcade_disabled = 0;
    choice_set_by_name(&setting_stop_wheelies, "No");
    apply_bike_setup(b);
    // Going from 3 back to 0 shows that applying a setup also clears bits set by an earlier one.
    EXPECT_EQ(bike_stop_wheelies(b), 0);
    EXPECT_EQ(bike_arcade_physics(b), 1);
}

TEST_F(SetupBike, SuspensionDampingAndSpringsFromTheirSliders)
{
    const bike_info& info = b->info;
    struct damping_case {
        // High-speed damping is scaled: half the base at 0, the base at 50, twice the base at 100.
        // Low-speed damping is an offset: minus the base at 0, nothing at 50, plus the base at
        // 100.
        double setting;
        float high_factor, low_offset;
    };
    for (const damping_case& c : {damping_case{50, 1.0f, 0.0f}, {0, 0.5f, -1.0f}, {100, 2.0f, 1.0f}}) {
        SCOPED_TRACE(c.setting);
        for (slider_widget* s : {&setting_fork_hs_compression, &setting_fork_ls_compression,
                                 &setting_fork_hs_rebound, &setting_fork_ls_rebound, &setting_shock_hs_compression,
                                 &setting_shock_ls_compression, &setting_shock_hs_rebound,
                                 &setting_shock_ls_rebound})
            s->value = c.setting;
        apply_bike_setup(b);
        EXPECT_NEAR(b->fork_hs_compression, c.high_factor * info.fork_hs_compression_base, 1e-4);
        EXPECT_NEAR(b->fork_ls_compression, c.low_offset * info.fork_ls_compression_base, 1e-4);
        EXPECT_NEAR(b->fork_hs_rebound, c.high_factor * info.fork_hs_rebound_base, 1e-4);
        EXPECT_NEAR(b->fork_ls_rebound, c.low_offset * info.fork_ls_rebound_base, 1e-4);
        EXPECT_NEAR(b->shock_hs_compression, c.high_factor * info.shock_hs_compression_base, 1e-4);
        EXPECT_NEAR(b->shock_ls_rebound, c.low_offset * info.shock_ls_rebound_base, 1e-4);
    }
    // The springs, preloads and oil level run between a minimum and a maximum from the bike's own
    // data. Fork and shock are set to opposite ends, so a mix-up between them would show.
    setting_fork_spring_rate.value = 100;
    setting_fork_preload.value = 0;
    setting_fork_oil_level.value = 100;
    setting_shock_spring_rate.value = 0;
    setting_shock_preload.value = 100;
    apply_bike_setup(b);
    EXPECT_FLOAT_EQ(b->fork_spring_rate, info.fork_spring_max);
    EXPECT_FLOAT_EQ(b->fork_preload, info.fork_preload_min);
    EXPECT_FLOAT_EQ(b->fork_oil_level, info.fork_oil_max);
    EXPECT_FLOAT_EQ(b->shock_spring_rate, info.shock_spring_min);
    EXPECT_FLOAT_EQ(b->shock_preload, info.shock_preload_max);
}

TEST_F(SetupBike, GearingAndRiderMass)
{
    setting_countershaft_sprocket.value = 1;
    setting_rear_sprocket.value = -2;
    apply_bike_setup(b);
    // The sliders add or remove teeth before the division. With 13 and 50 teeth, for example, the
    // result would be 48 / 14, about 3.43.
    EXPECT_FLOAT_EQ(b->final_drive, (b->info.rear_sprocket - 2) / (b->info.front_sprocket + 1));

    dMass frame_before, rider_before;
    // Apply a known share first, so that the comparison does not depend on the masses the bike was
    // created with.
    setting_rider_mass_distribution.value = 0.33;
    apply_bike_setup(b);
    dBodyGetMass(bike_rider_body(b), &rider_before);
    dBodyGetMass(bike_frame_body(b), &frame_before);
    setting_rider_mass_distribution.value = 0.5;
    apply_bike_setup(b);
    dMass frame_after, rider_after;
    dBodyGetMass(bike_rider_body(b), &rider_after);
    dBodyGetMass(bike_frame_body(b), &frame_after);
    EXPECT_GT(rider_after.mass, rider_before.mass);
    EXPECT_LT(frame_after.mass, frame_before.mass);
    // Mass moves from the frame to the rider and none is gained or lost, so the bike's total
    // weight does not depend on the slider.
    EXPECT_NEAR(rider_after.mass + frame_after.mass, rider_before.mass + frame_before.mass, 1e-6);
}

TEST_F(SetupBike, AMovingBikeRefusesAndSaysSoOnlyWhenAskedAgainSoon)
{
    float leveling_before = b->leveling;
    // Picks a value the bike does not already have; otherwise the later check that nothing reached
    // it would prove nothing.
    setting_leveling.value = leveling_before == 77 ? 78 : 77;
    dBodySetLinearVel(bike_frame_body(b), 0.1, 0.0, -0.2); // 0.22 ft/s
    int messages = refusal_messages();

    game_clock = 100;
    apply_bike_setup(b);
    EXPECT_EQ(refusal_messages(), messages); // the first refusal is silent
    EXPECT_EQ(setup_refused_at, 100);
    // Four seconds after the refusal at 100, soon enough to count as asking again, so now the
    // message appears.
    game_clock = 104;
    apply_bike_setup(b);
    EXPECT_EQ(refusal_messages(), messages + 1);
    game_clock = 108;
    apply_bike_setup(b);
    EXPECT_EQ(refusal_messages(), messages + 2);
    EXPECT_FLOAT_EQ(b->leveling, leveling_before); // nothing reached the bike
    // The wait is measured from the latest refusal, at 108, not from the first. After 10.5 s the
    // request counts as a new one and is refused silently again.
    game_clock = 118.5;
    apply_bike_setup(b);
    EXPECT_EQ(refusal_messages(), messages + 2); // 10.5 s after the last one

    // Standing (or creeping at 1/8 ft/s or less) it is applied.
    dBodySetLinearVel(bike_frame_body(b), 0.0, 0.125, 0.0);
    // Exactly 1/8 ft/s is still allowed. The setup kept in the sliders through the refusals now
    // goes in without being set again.
    apply_bike_setup(b);
    EXPECT_FLOAT_EQ(b->leveling, float(setting_leveling.value));
}

TEST_F(SetupBike, ASetupFileReadAndAppliedChangesTheBike)
{
    // Three lines are taken, though Stability also moves the settings in its preset rows; the
    // angles checked below come from column 0, not from the file.
    EXPECT_EQ(read_setup_text("stability=0\nmax_dab_speed=5\nstop_wheelies=Front Only\n"), 3);
    apply_bike_setup(b);
    EXPECT_FLOAT_EQ(b->roll_limit_angle, float(90 * degree));
    EXPECT_FLOAT_EQ(b->restricted_lock_angle, float(M_PI / 4)); // 45 degrees, the setter's limit
    EXPECT_EQ(bike_stop_wheelies(b), 2);
    EXPECT_FLOAT_EQ(b->max_dab_speed, 5 * 1.4666667f); // 5 mph in ft/s
}

TEST(SetupKeys, TheBikeChoiceListsEveryModelOfTheBikeTable)
{
    // The menu keeps its own order; every model appears in it exactly once.
    ASSERT_EQ(setting_bike.option_count, bike_info_count);
    std::set<std::string> options;
    for (int i = 0; i < bike_info_count; i++) {
        EXPECT_NE(bike_info_lookup(setting_bike.options[i]), nullptr) << setting_bike.options[i];
        options.insert(setting_bike.options[i]);
    }
    // The first loop showed that each option is a known model; this shows the reverse. As the
    // counts are equal, an option listed twice would leave some model out of the set.
    for (int i = 0; i < bike_info_count; i++)
        EXPECT_EQ(options.count(bike_info_table[i]->name), 1u) << bike_info_table[i]->name;
}
