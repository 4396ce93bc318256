// The settings records and their compiled-in defaults: every user setting is
// a widget record here, edited in place by the menus, stored by display name
// and option text in the configuration and setup files, and read directly by
// the rest of the program. Also the button records, the graphics presets, the
// per-bike graphics prefixes and the option lists built at run time.

#include "ui/ui.h"

#include "files/files.h"
#include "render/render.h"
#include "sim/sim.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Every widget record below starts with this rectangle. All four fields are -1, so a record that
// has not been given a place differs from one placed at 0, 0.
constexpr widget_rect no_rect = {-1, -1, -1, -1};

// The arguments run minimum, maximum, step, value, but the record stores value, step, minimum,
// maximum. The initialiser is positional, so a change to the field order of slider_widget must be
// matched here, or the defaults land in the wrong fields without a compile error.
constexpr slider_widget slider(const char* label, double minimum, double maximum, double step, double value)
{
    return {label, value, step, minimum, maximum, no_rect, 0, 0};
}

// N is deduced from the array, so the option count cannot drift from the list. The record keeps
// only a pointer to the array, which must therefore outlive it; the lists below have static
// storage. The last argument is an index into the options, not a value.
template <int N> constexpr choice_widget choice(const char* label, const char* const (&options)[N], int current)
{
    return {label, options, N, current, no_rect};
}

// Starts with no options and a count of 0. Until a list is attached, choice_text gives "" for such
// a record, so reading it early is harmless but yields no name. For the four appearance choices,
// fill_variant_choice attaches the list.
constexpr choice_widget run_time_choice(const char* label)
{
    return {label, nullptr, 0, 0, no_rect};
}

// The key is given by name, and the code and pointer fields after it start as 0 and null. The
// initialiser is positional, like that of slider.
constexpr binding_setting binding(const char* label, const char* key)
{
    return {label, key, 0, nullptr, nullptr, 0.0f, 1.0f, no_rect};
}

constexpr button_widget button(const char* label)
{
    return {label, no_rect};
}

// Position matters in all these lists: defaults and presets store an index, so here 0 is No and 1
// is Yes. The texts matter too, because the configuration and setup files hold option text;
// rewording an entry stops older files from matching it.
const char* const no_yes[] = {"No", "Yes"};
const char* const normal_antilock[] = {"Normal", "Antilock"};
const char* const robot_skills[] = {"Novice", "Amateur", "Expert"};
const char* const gate_kinds[] = {"Empty", "Human", "Robot", "Robot (2 stroke)", "Robot (4 stroke)"};
const char* const playback_modes[] = {"Playback Only", "Race Against"};
// Each entry doubles the one before, so index i stands for 32 << i: index 2 is 128x128 and index 5
// is 1024x1024. Inserting a size would shift the default and the preset rows that refer to this
// list by index.
const char* const texture_resolutions[] = {"32x32", "64x64", "128x128", "256x256", "512x512", "1024x1024"};
const char* const compress_options[] = {"No", "Yes", "Always"};
const char* const rendering_methods[] = {"Software", "Hardware/Copy", "Hardware/Direct", "Shaders/Copy",
                                         "Shaders/Direct"};
const char* const stop_wheelies_options[] = {"No", "Yes", "Front Only"};

// The Video Mode options until build_video_mode_list replaces them.
const char* const fixed_video_modes[] = {"Default Fullscreen", "Windowed"};

// The index of a model here is also its index in bike_graphics_prefixes. Adding, removing or
// moving a model needs the same change there, or bikes are offered the graphics of another model.
const char* const bike_models[] = {
    "450qxf(2013)", "vrf450(2013)", "zk450f(2013)", "ewz450(2013)", "jy450f(2013)", "350qxf(2013)",
    "450qxf(2011)", "vrf450(2011)", "zk450f(2011)", "ewz450(2011)", "jy450f(2011)", "350qxf(2011)",
    "250qx(2012)", "vr250(2007)", "zk250(2006)", "ew250(2008)", "jy250(2012)", "250qxf(2013)",
    "vrf250(2013)", "zk250f(2013)", "ewz250(2013)", "jy250f(2013)", "250qxf(2009)", "vrf250(2009)",
    "zk250f(2009)", "ewz250(2009)", "jy250f(2009)", "vrf250(2008)", "zk250f(2008)", "ewz250(2008)",
    "jy250f(2008)", "vrf250(2007)", "zk250f(2007)", "ewz250(2007)", "jy250f(2007)", "jy250f_se(2006)",
    "125qx", "vr125", "zk125", "ew125", "jy125", "kd50vr", "kd50zk", "kd50ew", "kd50jy",
};
// Compared at compile time with the length of bike_graphics_prefixes further down.
constexpr int bike_model_count = int(sizeof bike_models / sizeof bike_models[0]);

// The array size is fixed by gate_setting_count. Too many labels fail to compile, but too few
// would leave null pointers at the end, and setting_find would pass those to strcmp.
const char* const gate_labels[gate_setting_count] = {
    "Gate 1", "Gate 2", "Gate 3", "Gate 4", "Gate 5", "Gate 6", "Gate 7", "Gate 8", "Gate 9", "Gate 10",
    "Gate 11", "Gate 12", "Gate 13", "Gate 14", "Gate 15", "Gate 16", "Gate 17", "Gate 18", "Gate 19", "Gate 20",
    "Gate 21", "Gate 22", "Gate 23", "Gate 24", "Gate 25", "Gate 26", "Gate 27", "Gate 28", "Gate 29", "Gate 30",
    "Gate 31", "Gate 32", "Gate 33", "Gate 34", "Gate 35", "Gate 36", "Gate 37", "Gate 38", "Gate 39", "Gate 40",
};

// The grid a new race starts with: the player in the middle of a row of
// robots (gates 18 to 23).
constexpr int default_gate_kind(int gate)
{
    // Gate numbers count from 1 here, as in the labels. The results index gate_kinds: gate 20
    // gives 1 (Human), gates 18, 19, 21, 22 and 23 give 2 (Robot), and gate 17 or 24 gives 0
    // (Empty). The player's gate is tested first because it lies inside the robots' range.
    if (gate == 20)
        return 1;
    return gate >= 18 && gate <= 23 ? 2 : 0;
}

// These are writable buffers that the text field records point into, so editing a field changes
// the buffer itself. Each is one byte longer than the limit given in its record, which leaves room
// for the terminator when the text is full.
char server_text[server_name_max + 1] = "race.brakmoor.net";
char name_text[63 + 1] = "Pat Dirtbiker";
char number_text[3 + 1] = "999";
// Zero-filled, so the console line starts as an empty string. The console_line record points here.
char console_text[console_line_max + 1];

} // namespace

// ---------------------------------------------------------------------------
// Setting records
// ---------------------------------------------------------------------------

// Race settings.
choice_widget setting_track = run_time_choice("Track");
choice_widget setting_record_demo = choice("Record Demo", no_yes, 0);
choice_widget setting_robot_skill = choice("Robot Skill", robot_skills, 0);
slider_widget setting_minutes = slider("Minutes", 0, 60, 1, 0);
slider_widget setting_laps = slider("Laps", 0, 50, 1, 5);
// GATE takes the gate number from 1 to 40, so array element n - 1 holds "Gate n". The default
// player is therefore in setting_gate[19], labelled "Gate 20". Code that indexes the array has to
// subtract one from the number shown.
choice_widget setting_gate[gate_setting_count] = {
#define GATE(n) choice(gate_labels[n - 1], gate_kinds, default_gate_kind(n))
    GATE(1), GATE(2), GATE(3), GATE(4), GATE(5), GATE(6), GATE(7), GATE(8), GATE(9), GATE(10),
    GATE(11), GATE(12), GATE(13), GATE(14), GATE(15), GATE(16), GATE(17), GATE(18), GATE(19), GATE(20),
    GATE(21), GATE(22), GATE(23), GATE(24), GATE(25), GATE(26), GATE(27), GATE(28), GATE(29), GATE(30),
    GATE(31), GATE(32), GATE(33), GATE(34), GATE(35), GATE(36), GATE(37), GATE(38), GATE(39), GATE(40),
#undef GATE
};

// Time trial and playback.
choice_widget setting_backing_up_aborts_attempt = choice("Backing Up Aborts Attempt", no_yes, 1);
choice_widget setting_playback_mode = choice("Playback Mode", playback_modes, 0);

// Graphics/Sound Setup.
choice_widget setting_video_mode = choice("Video Mode", fixed_video_modes, 0);
choice_widget setting_rigid_third_person_camera = choice("Rigid 3rd person camera", no_yes, 0);
slider_widget setting_field_of_view = slider("Field Of View", 10, 170, 1, 110);
// The step is 1/32, which binary floating point holds exactly, so 32 steps lead from 0 to 1
// without rounding. The steps of 0.125, 0.0625 and 0.25 used further down share that property.
slider_widget setting_first_person_height = slider("1st Person Height", 0, 1, 0.03125, 0);
slider_widget setting_first_person_angle = slider("1st Person Angle", 0, 40, 1, 0);
slider_widget setting_third_person_height = slider("3rd Person Height", 0, 20, 1, 5);
slider_widget setting_third_person_distance = slider("3rd Person Distance", 5, 40, 1, 10);
slider_widget setting_volume = slider("Volume", 0, 10, 1, 10);
slider_widget setting_competitor_volume = slider("Competitor Volume", 0, 10, 1, 8);

// Advanced Graphics Setup.
slider_widget setting_ground_geometric_detail = slider("Ground Geometric Detail", 0, 100, 1, 50);
slider_widget setting_ground_texture_levels = slider("Ground Texture Levels", 0, 10, 1, 9);
// Index 2 is 128x128.
choice_widget setting_ground_texture_resolution = choice("Ground Texture Resolution", texture_resolutions, 2);
choice_widget setting_enable_ground_mipmaps = choice("Enable Ground Mipmaps", no_yes, 1);
choice_widget setting_compress_textures = choice("Compress Textures", compress_options, 1);
// Index 2 is Hardware/Direct.
choice_widget setting_terrain_rendering_method = choice("Terrain Rendering Method", rendering_methods, 2);
choice_widget setting_use_shader_programs = choice("Use Shader Programs", no_yes, 1);
slider_widget setting_model_texture_detail = slider("Model Texture Detail", 0, 10, 1, 9);
slider_widget setting_roost_density = slider("Roost Density", 0, 1000, 10, 250);
choice_widget setting_enable_reflections = choice("Enable Reflections", no_yes, 1);
choice_widget setting_use_framebuffer_objects = choice("Use Framebuffer Objects", no_yes, 1);

// Multiplayer. The default host is the first entry of the history too.
const char* const default_server_name = "race.brakmoor.net";
text_field_widget setting_server = {"Server", server_name_max, server_text, 0, 1, no_rect};
// Only the first row is given text; the remaining rows are zero-filled and so are empty strings.
char server_history[server_history_count][server_history_size] = {"race.brakmoor.net"};

// Bike Setup.
choice_widget setting_bike = choice("Bike", bike_models, 0);
text_field_widget setting_name = {"Name", 63, name_text, 0, 1, no_rect};
// The limit of three characters matches number_text, which the default already fills.
text_field_widget setting_number = {"Number", 3, number_text, 0, 0, no_rect};
choice_widget setting_riding_gear = run_time_choice("Riding Gear");
choice_widget setting_helmet = run_time_choice("Helmet");
choice_widget setting_bike_graphics = run_time_choice("Bike Graphics");
choice_widget setting_wheel_graphics = run_time_choice("Wheel Graphics");
slider_widget setting_stability = slider("Stability", 0, 100, 1, 100);
slider_widget setting_auto_clutch_rpms = slider("Auto Clutch RPMs", 0, 5000, 100, 5000);
slider_widget setting_braking_torque_front = slider("Braking Torque (Front)", 0, 500, 10, 250);
slider_widget setting_braking_torque_rear = slider("Braking Torque (Rear)", 0, 500, 10, 250);
slider_widget setting_max_dab_speed = slider("Max Dab Speed (MPH)", 5, 60, 1, 20);
choice_widget setting_front_brake = choice("Front Brake", normal_antilock, 1);
choice_widget setting_rear_brake = choice("Rear Brake", normal_antilock, 0);
// Holds the option index only. The table stop_wheelies_values has one number for each of these
// options and is not in ascending order, so the index and the number are not interchangeable:
// index 1 goes with 3 and index 2 with 2.
choice_widget setting_stop_wheelies = choice("Stop Wheelies", stop_wheelies_options, 0);
choice_widget setting_automatic_shifting = choice("Automatic Shifting", no_yes, 1);
choice_widget setting_dab_when_stopped = choice("Dab When Stopped", no_yes, 1);
choice_widget setting_sticky_sit_dab = choice("Sticky Sit/Dab", no_yes, 0);
choice_widget setting_realign_after_fall = choice("Realign After Fall", no_yes, 1);
choice_widget setting_reversed_steering = choice("Reversed Steering", no_yes, 1);
choice_widget setting_lean_indicator = choice("Lean Indicator", no_yes, 1);

// Suspension and Gearing.
slider_widget setting_fork_hs_compression = slider("Fork High Speed Compression Damping", 0, 100, 1, 50);
slider_widget setting_fork_ls_compression = slider("Fork Low Speed Compression Damping", 0, 100, 1, 50);
slider_widget setting_fork_hs_rebound = slider("Fork High Speed Rebound Damping", 0, 100, 1, 50);
slider_widget setting_fork_ls_rebound = slider("Fork Low Speed Rebound Damping", 0, 100, 1, 50);
slider_widget setting_fork_spring_rate = slider("Fork Spring Rate", 0, 100, 1, 50);
slider_widget setting_fork_preload = slider("Fork Preload", 0, 100, 1, 50);
slider_widget setting_fork_oil_level = slider("Fork Oil Level", 0, 100, 1, 50);
slider_widget setting_shock_hs_compression = slider("Shock High Speed Compression Damping", 0, 100, 1, 50);
slider_widget setting_shock_ls_compression = slider("Shock Low Speed Compression Damping", 0, 100, 1, 50);
slider_widget setting_shock_hs_rebound = slider("Shock High Speed Rebound Damping", 0, 100, 1, 50);
slider_widget setting_shock_ls_rebound = slider("Shock Low Speed Rebound Damping", 0, 100, 1, 50);
slider_widget setting_shock_spring_rate = slider("Shock Spring Rate", 0, 100, 1, 50);
slider_widget setting_shock_preload = slider("Shock Preload", 0, 100, 1, 50);
slider_widget setting_countershaft_sprocket = slider("Countershaft Sprocket", -2, 2, 1, 0);
slider_widget setting_rear_sprocket = slider("Rear Sprocket", -2, 2, 1, 0);
slider_widget setting_rider_vertical_spring = slider("Rider Vertical Spring", 0, 100, 1, 50);
slider_widget setting_rider_vertical_damping = slider("Rider Vertical Damping", 0, 100, 1, 50);
slider_widget setting_rider_forward_spring = slider("Rider Forward Spring", 0, 100, 1, 50);
slider_widget setting_rider_forward_damping = slider("Rider Forward Damping", 0, 100, 1, 50);
// The default is the minimum, so this slider starts at its lower end. Its step of 0.01 has no
// exact binary form, so stepped values should not be compared for equality with decimal constants.
slider_widget setting_rider_mass_distribution = slider("Rider Mass Distribution", 0.33, 0.5, 0.01, 0.33);

// Advanced Stability Setup.
slider_widget setting_leveling = slider("Leveling", 0, 100, 1, 20);
slider_widget setting_roll_damping = slider("Roll Damping", 0, 100, 1, 60);
slider_widget setting_roll_limit_angle = slider("Roll Limit Angle", 0, 180, 1, 45);
slider_widget setting_roll_limit_factor = slider("Roll Limit Factor", 0, 64, 1, 10);
slider_widget setting_steering_damping = slider("Steering Damping", 0, 100, 1, 45);
slider_widget setting_steering_strength = slider("Steering Strength", 0, 100, 1, 75);
slider_widget setting_max_steering_force = slider("Max Steering Force", 0, 1000, 5, 400);
slider_widget setting_direct_steering = slider("Direct Steering", 0, 1, 0.125, 1);
slider_widget setting_slow_damping_speed = slider("Slow Damping Speed", 0, 100, 1, 40);
slider_widget setting_slow_damping_factor = slider("Slow Damping Factor", 1, 10, 0.25, 2);
slider_widget setting_landing_damping_falloff = slider("Landing Damping Falloff", 0, 0.5, 0.0625, 0.25);
slider_widget setting_landing_damping_factor = slider("Landing Damping Factor", 1, 3, 0.25, 2);
slider_widget setting_full_lock_speed = slider("Full Lock Speed", 1, 100, 1, 10);
slider_widget setting_restricted_lock_speed = slider("Restricted Lock Speed", 1, 100, 1, 50);
slider_widget setting_restricted_lock_angle = slider("Restricted Lock Angle", 0, 45, 0.125, 7.5);

// ---------------------------------------------------------------------------
// The table of every setting record
// ---------------------------------------------------------------------------

namespace {

// The three helpers c, s and t pair a record's address with the tag for its type. Because each
// takes a reference to one widget type, putting a slider through c does not compile. That keeps
// the tag and the record in agreement, which the casts in setting_label depend on.
constexpr setting_entry c(choice_widget& w)
{
    return {setting_kind_choice, &w};
}
constexpr setting_entry s(slider_widget& w)
{
    return {setting_kind_slider, &w};
}
constexpr setting_entry t(text_field_widget& w)
{
    return {setting_kind_text, &w};
}

} // namespace

// A setting is reachable through setting_find only if it is listed here. Labels have to be unique
// across all three kinds, since the search stops at the first match. GATE is redefined for this
// table and takes the array index from 0 to 39, unlike the macro of the same name above, which
// takes the gate number.
const setting_entry settings_table[] = {
    c(setting_track), c(setting_record_demo), c(setting_robot_skill), s(setting_minutes), s(setting_laps),
#define GATE(n) c(setting_gate[n])
    GATE(0), GATE(1), GATE(2), GATE(3), GATE(4), GATE(5), GATE(6), GATE(7), GATE(8), GATE(9),
    GATE(10), GATE(11), GATE(12), GATE(13), GATE(14), GATE(15), GATE(16), GATE(17), GATE(18), GATE(19),
    GATE(20), GATE(21), GATE(22), GATE(23), GATE(24), GATE(25), GATE(26), GATE(27), GATE(28), GATE(29),
    GATE(30), GATE(31), GATE(32), GATE(33), GATE(34), GATE(35), GATE(36), GATE(37), GATE(38), GATE(39),
#undef GATE
    s(setting_ghost_fade_distance), c(setting_backing_up_aborts_attempt), c(setting_playback_mode),
    c(setting_video_mode), c(setting_hide_first_person_rider), c(setting_rigid_third_person_camera),
    s(setting_field_of_view), s(setting_first_person_height), s(setting_first_person_angle),
    s(setting_third_person_height), s(setting_third_person_distance), s(setting_volume),
    s(setting_competitor_volume),
    s(setting_ground_geometric_detail), s(setting_ground_texture_levels), c(setting_ground_texture_resolution),
    c(setting_enable_ground_mipmaps), c(setting_compress_textures), c(setting_terrain_rendering_method),
    c(setting_use_shader_programs), s(setting_model_geometric_detail), s(setting_model_texture_detail),
    s(setting_roost_density), c(setting_enable_lens_flares), c(setting_enable_reflections),
    c(setting_use_framebuffer_objects),
    t(setting_server),
    c(setting_bike), t(setting_name), t(setting_number), c(setting_riding_gear), c(setting_helmet),
    c(setting_bike_graphics), c(setting_wheel_graphics), s(setting_stability), s(setting_auto_clutch_rpms),
    s(setting_braking_torque_front), s(setting_braking_torque_rear), s(setting_max_dab_speed),
    c(setting_arcade_physics), c(setting_front_brake), c(setting_rear_brake), c(setting_stop_wheelies),
    c(setting_automatic_shifting), c(setting_dab_when_stopped), c(setting_sticky_sit_dab),
    c(setting_realign_after_fall), c(setting_reversed_steering), c(setting_lean_indicator),
    s(setting_fork_hs_compression), s(setting_fork_ls_compression), s(setting_fork_hs_rebound),
    s(setting_fork_ls_rebound), s(setting_fork_spring_rate), s(setting_fork_preload), s(setting_fork_oil_level),
    s(setting_shock_hs_compression), s(setting_shock_ls_compression), s(setting_shock_hs_rebound),
    s(setting_shock_ls_rebound), s(setting_shock_spring_rate), s(setting_shock_preload),
    s(setting_countershaft_sprocket), s(setting_rear_sprocket), s(setting_rider_vertical_spring),
    s(setting_rider_vertical_damping), s(setting_rider_forward_spring), s(setting_rider_forward_damping),
    s(setting_rider_mass_distribution),
    s(setting_leveling), s(setting_roll_damping), s(setting_roll_limit_angle), s(setting_roll_limit_factor),
    s(setting_steering_damping), s(setting_steering_strength), s(setting_max_steering_force),
    s(setting_direct_steering), s(setting_slow_damping_speed), s(setting_slow_damping_factor),
    s(setting_landing_damping_falloff), s(setting_landing_damping_factor), s(setting_full_lock_speed),
    s(setting_restricted_lock_speed), s(setting_restricted_lock_angle),
};
// Derived from the array, so new entries are counted without further edits.
const int settings_table_count = int(sizeof settings_table / sizeof settings_table[0]);

// Uses the kind tag to choose the type to cast the untyped record pointer to; a wrong tag would
// read the label from the wrong layout. An unknown kind gives "" rather than null, so the result
// can go straight to strcmp.
const char* setting_label(const setting_entry* entry)
{
    switch (entry->kind) {
    case setting_kind_choice:
        return static_cast<const choice_widget*>(entry->record)->label;
    case setting_kind_slider:
        return static_cast<const slider_widget*>(entry->record)->label;
    case setting_kind_text:
        return static_cast<const text_field_widget*>(entry->record)->label;
    }
    return "";
}

// A linear search by exact, case-sensitive label, with null for an unknown one. The label itself
// must not be null. Key bindings are kept in binding_table and are not searched, so "Front Brake"
// finds the brake choice here and not the key of the same name.
const setting_entry* setting_find(const char* label)
{
    for (const setting_entry& entry : settings_table)
        if (!strcmp(setting_label(&entry), label))
            return &entry;
    return nullptr;
}

const char* choice_text(const choice_widget* choice)
{
    // Covers a list that has not been built, an empty list and an index outside the list. Callers
    // get "" in each case and need no null check.
    if (!choice->options || choice->current < 0 || choice->current >= choice->option_count)
        return "";
    const char* text = choice->options[choice->current];
    return text ? text : "";
}

// ---------------------------------------------------------------------------
// The local rider's description for the race server
// ---------------------------------------------------------------------------

namespace {

// The name of the choice's current entry; "" outside its list.
const char* option_name(const choice_widget* c)
{
    // The same conditions as in choice_text, with the null entry tested here as well. That lets
    // write_rider_info call strlen on the result without a check.
    if (!c->options || c->current < 0 || c->current >= c->option_count || !c->options[c->current])
        return "";
    return c->options[c->current];
}

} // namespace

// Writes either the full form, bike|gear|graphics|wheels|helmet, number and name on three lines,
// or a short form without the four appearance names. The text sits on separate lines, with the
// number second and the name third in both forms, so a reader can tell them apart by the bars in
// the first line.
void write_rider_info(char* buffer, int size)
{
    // With no room even for a terminator the buffer is left untouched.
    if (size <= 0)
        return;
    const char* bike = choice_text(&setting_bike);
    const char* gear = option_name(&setting_riding_gear);
    const char* graphics = option_name(&setting_bike_graphics);
    const char* wheels = option_name(&setting_wheel_graphics);
    const char* helmet = option_name(&setting_helmet);
    const char* number = setting_number.text;
    const char* name = setting_name.text;
    // The 6 counts the four bars and two newlines of the full form. With the default bike (12
    // characters), number (3) and name (13) and no appearance lists, the total is 12 + 3 + 13 + 6
    // = 34.
    size_t total = strlen(bike) + strlen(gear) + strlen(graphics) + strlen(wheels) + strlen(helmet) +
                   strlen(number) + strlen(name) + 6;
    // Strictly less, because the terminator needs one more byte: a total of 34 needs a size of at
    // least 35. The full form is therefore never cut short. The short form may still be too long,
    // in which case snprintf truncates it and the end of the name is lost first.
    if (total < size_t(size))
        snprintf(buffer, size_t(size), "%s|%s|%s|%s|%s\n%s\n%s", bike, gear, graphics, wheels, helmet, number,
            name);
    else
        snprintf(buffer, size_t(size), "%s\n%s\n%s", bike, number, name);
}

namespace {
// The client sends the description through this.
const bool rider_info_filled = (client_steps.build_rider_info = write_rider_info, true);
} // namespace

// ---------------------------------------------------------------------------
// Key and axis bindings, in the Customize Controls order
// ---------------------------------------------------------------------------

binding_setting binding_throttle = binding("Throttle", "x");
// Shares its label with setting_front_brake, as the next one does with setting_rear_brake. The
// label alone does not identify a record; whether it is a binding or a setting has to be known as
// well.
binding_setting binding_front_brake = binding("Front Brake", "c");
binding_setting binding_rear_brake = binding("Rear Brake", "v");
binding_setting binding_left = binding("Left", "left");
binding_setting binding_right = binding("Right", "right");
binding_setting binding_clutch = binding("Clutch", "z");
binding_setting binding_upshift = binding("Upshift", "up");
binding_setting binding_downshift = binding("Downshift", "down");
binding_setting binding_sit_dab = binding("Sit/Dab", "right ctrl");
binding_setting binding_back_up = binding("Back up", "b");
binding_setting binding_lean_forward = binding("Lean Forward", "n");
binding_setting binding_lean_backward = binding("Lean Backward", "m");
binding_setting binding_pause = binding("Pause", "pause");
binding_setting binding_step = binding("Step", ".");
// The key name is a single backslash, escaped for the string literal.
binding_setting binding_rewind = binding("Rewind", "\\");
binding_setting binding_skip = binding("Skip", "/");
binding_setting binding_previous_bike = binding("Previous Bike", "[");
binding_setting binding_next_bike = binding("Next Bike", "]");
binding_setting binding_chat = binding("Chat", "t");
binding_setting binding_screenshot = binding("Screenshot", "s");

// The order here is the order of the Customize Controls entries. Adding a binding means raising
// binding_count too; a table shorter than the count would end in null pointers.
binding_setting* const binding_table[binding_count] = {
    &binding_throttle, &binding_front_brake, &binding_rear_brake, &binding_left, &binding_right,
    &binding_clutch, &binding_upshift, &binding_downshift, &binding_sit_dab, &binding_back_up,
    &binding_lean_forward, &binding_lean_backward, &binding_pause, &binding_step, &binding_rewind,
    &binding_skip, &binding_previous_bike, &binding_next_bike, &binding_chat, &binding_screenshot,
};

// ---------------------------------------------------------------------------
// Button records
// ---------------------------------------------------------------------------

button_widget button_new_race = button("New Race");
button_widget button_playback_race = button("Playback Race");
button_widget button_points_series = button("Points Series");
button_widget button_time_trial = button("Time Trial");
button_widget button_multiplayer = button("Multiplayer");
button_widget button_bike_setup = button("Bike Setup");
button_widget button_graphics_sound_setup = button("Graphics/Sound Setup");
button_widget button_customize_controls = button("Customize Controls");
button_widget button_quit = button("Quit");
button_widget button_start = button("Start");
// The buttons that share this label are separate records because each has a rectangle of its own.
// The same holds for the Prev Page and Next Page buttons.
button_widget button_back_new_race = button("Back to Main Menu");
button_widget button_back_playback = button("Back to Main Menu");
button_widget button_back_series_list = button("Back to Main Menu");
button_widget button_back_time_trial = button("Back to Main Menu");
button_widget button_back_bike_setup = button("Back to Main Menu");
button_widget button_back_controls = button("Back to Main Menu");
button_widget button_back_graphics_sound = button("Back to Main Menu");
button_widget button_back_multiplayer = button("Back to Main Menu");
button_widget button_choice_list_prev = button("Prev Page");
button_widget button_choice_list_next = button("Next Page");
button_widget button_playback_prev = button("Prev Page");
button_widget button_playback_next = button("Next Page");
button_widget button_series_prev = button("Prev Page");
button_widget button_series_next = button("Next Page");
button_widget button_cancel = button("Cancel");
button_widget button_back_to_series_list = button("Back to Points Series List");
button_widget button_enter_next_event = button("Enter Next Event");
button_widget button_practice_next_event = button("Practice Next Event");
button_widget button_reset_points = button("Reset Points");
button_widget button_suspension_and_gearing = button("Suspension and Gearing");
button_widget button_advanced_stability_setup = button("Advanced Stability Setup");
button_widget button_back_from_suspension = button("Back to Bike Setup Menu");
button_widget button_back_from_stability = button("Back to Bike Setup Menu");
button_widget button_connect = button("Connect");
button_widget button_request_restart = button("Request Restart");
button_widget button_advanced_graphics_setup = button("Advanced Graphics Setup");
button_widget button_switch_video_mode = button("Switch To Selected Mode Now");
button_widget button_back_from_advanced_graphics = button("Back to Graphics/Sound Menu");
// The order follows the preset index: 0 Compatibility, 1 High FPS, 2 Normal, 3 High Detail. The
// value columns of graphics_preset, graphics_preset_names and the texts in current_settings_text
// use the same order and must be changed together.
button_widget button_graphics_preset[graphics_preset_count] = {
    button("Use Compatibility Settings"),
    button("Use High FPS Settings"),
    button("Use Normal Settings"),
    button("Use High Detail Settings"),
};
// Built like the other text fields but absent from settings_table, so what is typed here is not
// found as a setting. The prompt takes the place of the label.
text_field_widget console_line = {"> ", console_line_max, console_text, 0, 1, no_rect};

// ---------------------------------------------------------------------------
// Graphics presets
// ---------------------------------------------------------------------------

// Choices by option index: 64x64 is 1, 128x128 2, 256x256 3; Software 0,
// Hardware/Direct 2, Shaders/Direct 4.
const graphics_preset_row graphics_preset[graphics_preset_rows] = {
    {&setting_ground_geometric_detail, nullptr, {70, 50, 70, 90}},
    {&setting_ground_texture_levels, nullptr, {9, 7, 9, 10}},
    {nullptr, &setting_ground_texture_resolution, {1, 1, 2, 3}},
    {nullptr, &setting_enable_ground_mipmaps, {1, 1, 1, 1}},
    {nullptr, &setting_compress_textures, {0, 1, 1, 0}},
    {nullptr, &setting_terrain_rendering_method, {0, 2, 4, 4}},
    {nullptr, &setting_use_shader_programs, {1, 0, 1, 1}},
    {&setting_model_geometric_detail, nullptr, {50, 25, 50, 75}},
    {&setting_model_texture_detail, nullptr, {9, 7, 9, 10}},
    {nullptr, &setting_enable_lens_flares, {1, 0, 1, 1}},
    {nullptr, &setting_enable_reflections, {1, 0, 1, 1}},
    {&setting_roost_density, nullptr, {1000, 0, 1000, 1000}},
};

// Indexed by preset number, in the column order of graphics_preset.
const char* const graphics_preset_names[graphics_preset_count] = {"Compatibility", "High FPS", "Normal",
                                                                  "High Detail"};

// Copies one column of the preset table into the setting records. An index out of range, including
// the -1 that current_graphics_preset returns for custom settings, changes nothing. Settings
// without a row, such as setting_use_framebuffer_objects, keep their values.
void apply_graphics_preset(int preset)
{
    if (preset < 0 || preset >= graphics_preset_count)
        return;
    for (const graphics_preset_row& row : graphics_preset) {
        // Each row sets exactly one of its two pointers, and a null slider means the choice is
        // used. A row with neither would crash here. For a choice the number is an option index: 2
        // in the texture resolution row selects 128x128.
        if (row.slider)
            row.slider->value = row.value[preset];
        else
            row.choice->current = int32_t(row.value[preset]);
    }
}

// Finds the preset whose column equals the present settings in every row, or returns -1. The
// compiled-in defaults match none: a ground detail of 50 occurs only in High FPS, which wants 7
// ground texture levels where the default is 9.
int current_graphics_preset()
{
    for (int preset = 0; preset < graphics_preset_count; preset++) {
        bool all = true;
        for (const graphics_preset_row& row : graphics_preset) {
            // Exact comparison works because the table holds whole numbers, which a double
            // represents exactly, and apply_graphics_preset stores them unchanged. A row with a
            // fractional value reached by stepping a slider could fail to match.
            double now = row.slider ? row.slider->value : double(row.choice->current);
            all = all && now == row.value[preset];
        }
        if (all)
            return preset;
    }
    return -1;
}

const char* current_settings_text()
{
    static const char* const texts[graphics_preset_count + 1] = {
        "Current Settings: Custom",
        "Current Settings: Compatibility",
        "Current Settings: High FPS",
        "Current Settings: Normal",
        "Current Settings: High Detail",
    };
    // The added 1 maps "no preset" (-1) to the first text, Custom, and presets 0 to 3 to the texts
    // after it.
    return texts[current_graphics_preset() + 1];
}

// ---------------------------------------------------------------------------
// Run-time option lists
// ---------------------------------------------------------------------------

const char* const bike_graphics_prefixes[] = {
    "450qxfv2013-", "vrf450v2013-", "zk450f-", "ewz450-", "jy450f-", "350qxfv2013-",
    "450qxf-", "vrf450-", "zk450f-", "ewz450-", "jy450f-", "350qxf-",
    "250qx-", "vr250-", "zk250-", "ew250-", "jy250-", "250qxfv2013-",
    "vrf250v2010-", "zk250fv2013-", "ewz250v2010-", "jy250fv2010-", "250qxf-", "vrf250-",
    "zk250f-", "ewz250-", "jy250f-", "vrf250-", "zk250f-", "ewz250-",
    "jy250f-", "vrf250-", "zk250f-", "ewz250-", "jy250f-", "jy250f_se-",
    "125qx-", "vr125-", "zk125-", "ew125-", "jy125-", "vr125-", "zk125-", "ew125-", "jy125-",
};
const int bike_graphics_prefix_count = int(sizeof bike_graphics_prefixes / sizeof bike_graphics_prefixes[0]);
// Catches a model added to only one of the two lists. It compares lengths, not order, so a prefix
// put in the wrong place still compiles. Prefixes may repeat: kd50vr at index 41 uses the same
// "vr125-" as vr125 at index 37.
static_assert(sizeof bike_graphics_prefixes / sizeof bike_graphics_prefixes[0] == bike_model_count);

// Has as many entries as stop_wheelies_options. Indexed by that choice, No gives 0, Yes gives 3
// and Front Only gives 2.
const int stop_wheelies_values[3] = {0, 3, 2};

namespace {

// The texture paths and display names behind each appearance choice.
struct variant_list {
    // The two arrays run in parallel: entry i of names is the display name of the texture at entry
    // i of paths. Lookups find an index in one and read the other with it.
    grow_array paths;
    grow_array names;
};
// One list for each appearance choice, kept for the whole run because the choice records point
// into their names arrays.
variant_list riding_gear_variants, helmet_variants, bike_graphics_variants, wheel_graphics_variants;

// Lists the textures for the prefix and attaches the names to the choice. The selection goes back
// to the first entry, since an old index would mean nothing in a new list. A selection that should
// survive has to be looked up by name and set again afterwards.
void fill_variant_choice(choice_widget* choice, variant_list* list, const char* prefix)
{
    list_texture_variants(&list->paths, &list->names, prefix);
    // The choice borrows the array's storage and does not own it. Refilling the list may move that
    // storage, so the pointer and count are taken afresh after each listing.
    choice->options = static_cast<const char* const*>(list->names.items);
    choice->option_count = list->names.count;
    choice->current = 0;
}

// Recognises a choice by its address, not by its label, so a copy of one of these records is not
// found. Any other choice gives null, which both lookups by choice pass on as "no path".
variant_list* variants_of(const choice_widget* choice)
{
    if (choice == &setting_riding_gear)
        return &riding_gear_variants;
    if (choice == &setting_helmet)
        return &helmet_variants;
    if (choice == &setting_bike_graphics)
        return &bike_graphics_variants;
    if (choice == &setting_wheel_graphics)
        return &wheel_graphics_variants;
    return nullptr;
}

} // namespace

// The index is a bike index, as in setting_bike. An index out of range leaves the present list and
// selection alone. Since bike_graphics_path_named takes this list to belong to
// setting_bike.current, it has to be rebuilt whenever the bike changes.
void list_bike_graphics(int index)
{
    if (index < 0 || index >= bike_graphics_prefix_count)
        return;
    fill_variant_choice(&setting_bike_graphics, &bike_graphics_variants, bike_graphics_prefixes[index]);
}

// Rebuilds all four lists and so resets all four selections to the first entry. Stored selections
// must be applied after this, not before.
void list_appearance_variants()
{
    fill_variant_choice(&setting_riding_gear, &riding_gear_variants, "rider_body-");
    fill_variant_choice(&setting_helmet, &helmet_variants, "rider_head-");
    // Only this list depends on the bike, so setting_bike must already hold the wanted model.
    list_bike_graphics(setting_bike.current);
    fill_variant_choice(&setting_wheel_graphics, &wheel_graphics_variants, "wheels-");
}

const char* appearance_texture_path(const choice_widget* choice)
{
    // Gives null for a choice that is not an appearance choice and for an empty list, so the
    // caller has to be ready for no path. The index is checked against paths, the array actually
    // read.
    const variant_list* list = variants_of(choice);
    if (!list || choice->current < 0 || choice->current >= list->paths.count)
        return nullptr;
    return *grow_array_at<const char*>(&list->paths, choice->current);
}

// ---------------------------------------------------------------------------
// Video modes
// ---------------------------------------------------------------------------

video_mode_size* video_mode_sizes;
int32_t video_mode_index;
video_mode_size windowed_size = {640, 480};

void build_video_mode_list()
{
    // The list of modes may be null; video_mode_list_from then leaves just the two fixed entries.
    video_mode_list_from(tovl_list_display_modes());
}

void video_mode_list_from(const tovl_display_mode* modes)
{
    // Counts the modes with the colour depth of the first one, up to the entry whose width, height
    // and bits are all zero. For 1920x1080 at 32 bits, 1280x720 at 16 and 1024x768 at 32, the
    // count is 2.
    int listed = 0;
    if (modes && modes[0].width)
        for (const tovl_display_mode* m = modes; m->width || m->height || m->bits; m++)
            listed += m->bits == modes[0].bits;
    // The two fixed entries come first, so listed modes start at index 2. The three modes above
    // give n = 4: Default Fullscreen, Windowed, 1920x1080 and 1024x768.
    int n = 2 + listed;

    // One block for the sizes, the option pointers and their texts; it lives
    // for the whole run.
    constexpr int text_size = 34;
    size_t bytes = size_t(n) * (sizeof(video_mode_size) + sizeof(const char*) + text_size);
    // The list built before (if any) is replaced.
    static char* built_block = nullptr;
    // After the free below, setting_video_mode.options and video_mode_sizes still point into the
    // old block until they are reassigned at the end. Nothing in between may read them.
    char* block = static_cast<char*>(checked_malloc(bytes));
    free(built_block);
    built_block = block;
    video_mode_size* sizes = reinterpret_cast<video_mode_size*>(block);
    // The block holds n sizes, then n pointers, then n texts. The sizes must fill a multiple of
    // the pointer alignment for this cast to be valid, which matters if fields are added to
    // video_mode_size. The texts go last because characters need no alignment.
    const char** options = reinterpret_cast<const char**>(block + size_t(n) * sizeof(video_mode_size));
    char* texts = block + size_t(n) * (sizeof(video_mode_size) + sizeof(const char*));

    // The fixed entries have no size of their own; 0 by 0 marks them, and both lists keep the same
    // index for the same entry.
    sizes[0] = sizes[1] = {0, 0};
    options[0] = "Default Fullscreen";
    options[1] = "Windowed";
    int k = 2;
    // Testing k < n first is essential. With a null list n is 2, so the loop ends before m is
    // dereferenced. It also stops once every counted mode has been stored.
    for (const tovl_display_mode* m = modes; k < n && (m->width || m->height || m->bits); m++) {
        // Must be the same test as in the count above, because that count fixed the size of the
        // block.
        if (m->bits != modes[0].bits)
            continue;
        char* text = texts + size_t(k) * text_size;
        // Two 32-bit numbers of up to 11 characters each, the x and the terminator come to 24
        // bytes, so the text always fits its slot.
        snprintf(text, text_size, "%dx%d", int(m->width), int(m->height));
        sizes[k] = {m->width, m->height};
        options[k] = text;
        k++;
    }
    video_mode_sizes = sizes;
    setting_video_mode.options = options;
    setting_video_mode.option_count = n;
    // A shorter list can leave the old index past its end, so it falls back to Default Fullscreen.
    // An index still in range is kept.
    if (setting_video_mode.current >= n)
        setting_video_mode.current = 0;
}

// Looks a variant up by display name without touching the selection. The result is null when the
// choice has no variant list, the name is null or no entry has that name.
const char* appearance_path_named(const choice_widget* choice, const char* name)
{
    const variant_list* list = variants_of(choice);
    if (!list || !name)
        return nullptr;
    // Stops at the shorter of the two arrays, so a name without a matching path is never used.
    for (int i = 0; i < list->names.count && i < list->paths.count; i++)
        if (!strcmp(*grow_array_at<const char*>(&list->names, i), name))
            return *grow_array_at<const char*>(&list->paths, i);
    return nullptr;
}

// Finds the texture for any bike model, not just the selected one. The model name is turned into
// an index, the index into a prefix, and the name is sought among the variants of that prefix. For
// "kd50vr" the index is 41 and the prefix "vr125-".
const char* bike_graphics_path_named(const char* model, const char* name)
{
    if (!model || !name)
        return nullptr;
    int index = -1;
    for (int i = 0; i < setting_bike.option_count; i++)
        if (setting_bike.options[i] && !strcmp(setting_bike.options[i], model))
            index = i;
    // An unknown model leaves the index at -1 and gives null here, before it can be used to read
    // the prefix table.
    if (index < 0 || index >= bike_graphics_prefix_count)
        return nullptr;
    // The selected bike's variants are already in bike_graphics_variants, so nothing needs listing
    // again.
    if (index == setting_bike.current)
        return appearance_path_named(&setting_bike_graphics, name);
    // Another bike's variants: listed once per call, from the files we have.
    static variant_list other;
    // Uses a list of its own, so looking up another bike changes neither the options nor the
    // selection of setting_bike_graphics. The list is static and is refilled by each call that
    // gets this far.
    list_texture_variants(&other.paths, &other.names, bike_graphics_prefixes[index]);
    for (int i = 0; i < other.names.count && i < other.paths.count; i++)
        if (!strcmp(*grow_array_at<const char*>(&other.names, i), name))
            return *grow_array_at<const char*>(&other.paths, i);
    return nullptr;
}
