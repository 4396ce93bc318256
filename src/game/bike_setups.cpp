// Bike setups: the setup keys stored in the configuration and in named setup
// files, the Stability preset that sets the advanced stability values from
// one number, and pushing the setup into the player's bike.

#include "game/game.h"

#include "files/files.h"
#include "net/net.h"
#include "ui/ui.h"

#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// One table ties each setup key to the widget that holds its value, and loading and saving both
// walk that table, so a key added there is read and written with no further code. Loading goes
// from read_setup through parse_setup_key into the widgets, with the stability key also running
// the preset; saving goes from write_setup back out as key=value lines. The widgets are the shared
// state: nothing reaches the simulated bike until apply_bike_setup converts their values and hands
// them over, and it declines while the bike moves. Two initialisers at the end hand these
// functions to the console and the menu as pointers.
constexpr setup_key text(const char* key, text_field_widget& w)
{
    // The kind is the only note of which widget type the record points to. parse_setup_key and
    // write_setup cast by it without a check, so building entries through these typed helpers is
    // what keeps the pair matched.
    return {key, setup_value_text, &w};
}
constexpr setup_key choice(const char* key, choice_widget& w)
{
    return {key, setup_value_choice, &w};
}
constexpr setup_key real(const char* key, slider_widget& w)
{
    return {key, setup_value_real, &w};
}

} // namespace

// "stability" comes before the advanced values, so reading a whole setup
// applies the preset first and then restores the saved values over it.
const setup_key setup_keys[setup_key_count] = {
    choice("bike", setting_bike),
    text("name", setting_name),
    text("number", setting_number),
    choice("rider_texture", setting_riding_gear),
    choice("head_texture", setting_helmet),
    choice("bike_texture", setting_bike_graphics),
    choice("wheel_texture", setting_wheel_graphics),

    real("stability", setting_stability),
    real("leveling", setting_leveling),
    real("roll_damping", setting_roll_damping),
    real("roll_limit_angle", setting_roll_limit_angle),
    real("roll_limit_factor", setting_roll_limit_factor),
    real("steering_damping", setting_steering_damping),
    real("steering_strength", setting_steering_strength),
    real("max_steering_force", setting_max_steering_force),
    real("direct_steering", setting_direct_steering),
    real("slow_damping_speed", setting_slow_damping_speed),
    real("slow_damping_factor", setting_slow_damping_factor),
    real("land_damping_falloff", setting_landing_damping_falloff),
    real("land_damping_factor", setting_landing_damping_factor),
    real("full_lock_speed", setting_full_lock_speed),
    real("restricted_lock_speed", setting_restricted_lock_speed),
    real("restricted_lock", setting_restricted_lock_angle),

    choice("arcade", setting_arcade_physics),
    choice("front_brake", setting_front_brake),
    choice("rear_brake", setting_rear_brake),
    choice("stop_wheelies", setting_stop_wheelies),
    choice("auto_shift", setting_automatic_shifting),
    choice("auto_dab", setting_dab_when_stopped),
    choice("auto_align", setting_realign_after_fall),
    choice("sticky_dab", setting_sticky_sit_dab),
    choice("reverse_steering", setting_reversed_steering),
    choice("lean_indicator", setting_lean_indicator),

    real("auto_clutch_rpms", setting_auto_clutch_rpms),
    real("brake_torque", setting_braking_torque_front),
    real("rear_brake_torque", setting_braking_torque_rear),
    real("max_dab_speed", setting_max_dab_speed),
    real("front_sprocket_adjustment", setting_countershaft_sprocket),
    real("rear_sprocket_adjustment", setting_rear_sprocket),
    real("fork_compression_adjustment", setting_fork_hs_compression),
    real("fork_slow_compression_adjustment", setting_fork_ls_compression),
    real("fork_rebound_adjustment", setting_fork_hs_rebound),
    real("fork_slow_rebound_adjustment", setting_fork_ls_rebound),
    real("fork_spring_rate_adjustment", setting_fork_spring_rate),
    real("fork_preload_adjustment", setting_fork_preload),
    real("fork_oil_level_adjustment", setting_fork_oil_level),
    real("shock_compression_adjustment", setting_shock_hs_compression),
    real("shock_slow_compression_adjustment", setting_shock_ls_compression),
    real("shock_rebound_adjustment", setting_shock_hs_rebound),
    real("shock_slow_rebound_adjustment", setting_shock_ls_rebound),
    real("shock_spring_rate_adjustment", setting_shock_spring_rate),
    real("shock_preload_adjustment", setting_shock_preload),
    real("rider_yspring", setting_rider_vertical_spring),
    real("rider_ydamping", setting_rider_vertical_damping),
    real("rider_zspring", setting_rider_forward_spring),
    real("rider_zdamping", setting_rider_forward_damping),
    real("rider_mass_distribution", setting_rider_mass_distribution),
};

// Columns for Stability 0, 20, 40, 60, 80 and 100.
const stability_preset_row stability_presets[stability_preset_rows] = {
    {&setting_leveling, {20, 20, 20, 20, 20, 20}},
    {&setting_roll_damping, {40, 50, 60, 70, 75, 80}},
    {&setting_roll_limit_angle, {90, 45, 45, 40, 35, 35}},
    {&setting_roll_limit_factor, {0, 5, 10, 32, 32, 32}},
    {&setting_steering_damping, {45, 45, 45, 45, 45, 45}},
    {&setting_steering_strength, {75, 75, 75, 75, 75, 75}},
    {&setting_direct_steering, {1, 1, 1, 1, 1, 0}},
    {&setting_max_steering_force, {400, 400, 400, 400, 400, 400}},
    {&setting_slow_damping_speed, {40, 40, 40, 40, 40, 40}},
    {&setting_slow_damping_factor, {1, 1, 1.5f, 2, 2, 2}},
    {&setting_landing_damping_falloff, {0, 0.125f, 0.25f, 0.25f, 0.25f, 0.25f}},
    {&setting_landing_damping_factor, {1, 1.5f, 2, 2, 2, 2}},
    {&setting_full_lock_speed, {10, 10, 10, 10, 10, 10}},
    {&setting_restricted_lock_speed, {50, 50, 50, 50, 50, 50}},
    {&setting_restricted_lock_angle, {45, 15, 10, 5, 5, 5}},
};

// Starting at -20 keeps the first refusal silent: with game_clock at 0 the difference is already
// 20, past the window of 10.
double setup_refused_at = -20.0;

// Overwrites every setting listed in stability_presets by straight-line interpolation between two
// neighbouring columns. Stability 50 gives x = 2.5, so i = 2 and m = 0.5, and roll damping becomes
// 60 + 0.5 * (70 - 60) = 65. Values adjusted by hand are lost, and the Stability setting itself is
// not touched.
void apply_stability_preset(int stability)
{
    // Columns stand 20 apart, so this divides by 20; the clamp makes a number below 0 or above 100
    // act as the nearest end column.
    float x = std::clamp(float(stability) * 5.0f * 0.01f, 0.0f, 5.0f);
    // The index stops at 4 because column i + 1 is read below. Stability 100 gives x = 5, which
    // becomes i = 4 with m = 1 and so lands exactly on the last column.
    int i = std::clamp(int(std::floor(x)), 0, 4);
    float m = x - float(i);
    for (const stability_preset_row& row : stability_presets)
        row.setting->value = row.column[i] + m * (row.column[i + 1] - row.column[i]);
}

// Returns 1 when the key is in the table, whether or not the widget could use the value, and 0 for
// an unknown key, which changes nothing. Keys must match exactly, including letter case.
int parse_setup_key(const char* key, const char* value)
{
    const setup_key* found = nullptr;
    for (const setup_key& k : setup_keys)
        if (!strcmp(k.key, key)) {
            found = &k;
            break;
        }
    if (!found)
        return 0;

    // The bike is told apart by its record rather than its kind, since its value first goes
    // through current_model_name. The graphics list is built from setting_bike.current, so it has
    // to follow the choice.
    if (found->record == &setting_bike) {
        choice_set_by_name(&setting_bike, current_model_name(value));
        list_bike_graphics(setting_bike.current);
        return 1;
    }
    switch (found->kind) {
    case setup_value_text:
        text_field_set(static_cast<text_field_widget*>(found->record), value);
        break;
    case setup_value_choice:
        choice_set_by_name(static_cast<choice_widget*>(found->record), value);
        break;
    case setup_value_real:
        slider_set_from_text(static_cast<slider_widget*>(found->record), value);
        // A stability key always refills the advanced values from the
        // preset, even when its number does not read and Stability keeps
        // its value: the values saved after it then restore themselves.
        if (found->record == &setting_stability)
            apply_stability_preset(int(setting_stability.value));
        break;
    }
    return 1;
}

// Writes in table order, which read_setup depends on: stability must come out ahead of the
// advanced values. Results of stream_printf are not looked at here; a failed write is marked on
// the stream and makes its close fail.
void write_setup(stream* s)
{
    for (const setup_key& k : setup_keys) {
        switch (k.kind) {
        case setup_value_text:
            stream_printf(s, "%s=%s\n", k.key, static_cast<const text_field_widget*>(k.record)->text);
            break;
        case setup_value_choice:
            stream_printf(s, "%s=%s\n", k.key, choice_text(static_cast<const choice_widget*>(k.record)));
            break;
        case setup_value_real:
            // %f keeps six decimals, so 1.5 is stored as 1.500000 and anything finer is rounded
            // away.
            stream_printf(s, "%s=%f\n", k.key, static_cast<const slider_widget*>(k.record)->value);
            break;
        }
    }
}

// Applies lines in file order. With stability=50 followed by roll_damping=62, the preset first
// sets roll damping to 65 and the next line puts back 62; in the opposite order 65 would remain.
// Returns how many lines had a known key, a repeated key counting each time.
int read_setup(stream* s)
{
    // Being static, the buffer is shared by all calls, so read_setup must not run twice at once.
    static char line[1024];
    int taken = 0;
    while (config_read_line(s, line)) {
        char* value;
        // value has no initial value and is used only when the split succeeds; a line that does
        // not split is skipped and not counted.
        if (config_split_line(line, &value))
            taken += parse_setup_key(line, value);
    }
    return taken;
}

namespace {

float degrees_to_radians(double degrees)
{
    // The arithmetic stays in double and narrows to float last; 45 degrees gives about 0.7854.
    return float(degrees * M_PI / 180.0);
}

// The damping factor of a high-speed setting: 0.5 at 0, 1 at 50, 2 at 100.
float high_speed_factor(const slider_widget& setting)
{
    // Equal slider steps multiply the factor by equal amounts: 25 gives about 0.71 and 75 about
    // 1.41, so opposite moves from 50 cancel out.
    return std::pow(2.0f, float(setting.value) * 0.02f - 1.0f);
}

// The offset of a low-speed setting: -1 at 0, 0 at 50, +1 at 100.
float low_speed_offset(const slider_widget& setting)
{
    return float(setting.value) * 0.02f - 1.0f;
}

// Turns a percentage into a fraction: 50 becomes 0.5. Nothing is clamped, so a setting above 100
// gives more than 1.
float fraction(const slider_widget& setting)
{
    return float(setting.value) * 0.01f;
}

// The option's position is itself the value passed on, so reordering a widget's options changes
// what the bike receives.
int option_index(const choice_widget& choice)
{
    return choice.current;
}

} // namespace

// Pushes the whole setup on every call rather than only what changed, and leaves the settings as
// they are. The caller gets no result, so a refusal shows only through the console message.
void apply_bike_setup(bike* b)
{
    // A mechanic cannot change a bike that is moving; the setup stays in the
    // settings and is applied at the next call.
    const dReal* v = dBodyGetLinearVel(bike_frame_body(b));
    // Speed counts all three axes, so a falling bike is refused too, while one only turning about
    // its centre is not.
    double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (speed > 0.125) {
        // The message appears only when the previous refusal was less than 10 earlier on
        // game_clock. Refusals at 5 and 12 print at 12; another at 25 is silent.
        if (game_clock - setup_refused_at < 10.0)
            console_print("Settings not applied.  Mechanic can't keep up error.");
        // Set on silent refusals too, so the window always runs from the latest attempt, not from
        // the last message.
        setup_refused_at = game_clock;
        return;
    }

    bike_set_leveling(b, float(setting_leveling.value));
    bike_set_roll_damping(b, float(setting_roll_damping.value));
    bike_set_roll_limit_angle(b, degrees_to_radians(setting_roll_limit_angle.value));
    bike_set_roll_limit_factor(b, float(setting_roll_limit_factor.value));
    bike_set_steering_damping(b, float(setting_steering_damping.value));
    bike_set_steering_strength(b, float(setting_steering_strength.value));
    bike_set_max_steering_force(b, float(setting_max_steering_force.value));
    // When arcade physics is disabled the bike gets 0, but the player's choice stays in the
    // setting.
    bike_set_arcade_physics(b, arcade_disabled ? 0 : option_index(setting_arcade_physics));
    bike_set_front_antilock(b, option_index(setting_front_brake));
    bike_set_rear_antilock(b, option_index(setting_rear_brake));
    int wheelies = option_index(setting_stop_wheelies);
    // This option indexes a table instead of being passed directly, hence the range check; an
    // index outside 0 to 2 sends 0.
    bike_set_stop_wheelies(b, wheelies >= 0 && wheelies < 3 ? stop_wheelies_values[wheelies] : 0);
    bike_set_automatic_shifting(b, option_index(setting_automatic_shifting));
    bike_set_dab_when_stopped(b, option_index(setting_dab_when_stopped));
    bike_set_realign_after_fall(b, option_index(setting_realign_after_fall));
    bike_set_direct_steering(b, float(setting_direct_steering.value));
    bike_set_slow_damping_speed(b, float(setting_slow_damping_speed.value));
    bike_set_slow_damping_factor(b, float(setting_slow_damping_factor.value));
    bike_set_landing_damping_falloff(b, float(setting_landing_damping_falloff.value));
    bike_set_landing_damping_factor(b, float(setting_landing_damping_factor.value));
    bike_set_full_lock_speed(b, float(setting_full_lock_speed.value));
    bike_set_restricted_lock_speed(b, float(setting_restricted_lock_speed.value));
    bike_set_restricted_lock_angle(b, degrees_to_radians(setting_restricted_lock_angle.value));
    bike_set_auto_clutch_rpms(b, float(setting_auto_clutch_rpms.value));
    bike_set_front_braking_torque(b, float(setting_braking_torque_front.value));
    bike_set_rear_braking_torque(b, float(setting_braking_torque_rear.value));
    // Miles per hour to feet per second.
    bike_set_max_dab_speed(b, float(setting_max_dab_speed.value) * 1.4666667f);
    bike_set_gearing(b, float(setting_countershaft_sprocket.value), float(setting_rear_sprocket.value));
    // High-speed damping goes over as a factor and low-speed damping as an offset, so a slider at
    // 50 means 1 for the first and 0 for the second. The arguments are plain numbers, and swapping
    // two would still compile.
    bike_set_fork(b, high_speed_factor(setting_fork_hs_compression), low_speed_offset(setting_fork_ls_compression),
                  high_speed_factor(setting_fork_hs_rebound), low_speed_offset(setting_fork_ls_rebound),
                  fraction(setting_fork_spring_rate), fraction(setting_fork_preload),
                  fraction(setting_fork_oil_level));
    // Follows the fork's argument order, but ends at preload because the shock has no oil level
    // setting.
    bike_set_shock(b, high_speed_factor(setting_shock_hs_compression),
                   low_speed_offset(setting_shock_ls_compression), high_speed_factor(setting_shock_hs_rebound),
                   low_speed_offset(setting_shock_ls_rebound), fraction(setting_shock_spring_rate),
                   fraction(setting_shock_preload));
    bike_set_rider_springs(b, fraction(setting_rider_vertical_spring), fraction(setting_rider_forward_spring));
    bike_set_rider_damping(b, fraction(setting_rider_vertical_damping), fraction(setting_rider_forward_damping));
    // Unlike the rider springs and damping above, this value is passed without scaling by 0.01.
    bike_set_rider_mass_distribution(b, float(setting_rider_mass_distribution.value));
}

namespace {
// The console's readsetup and writesetup commands.
const bool console_setup_filled = [] {
    // The lambda is called where it is defined, so the pointers are filled during static
    // initialisation; the bool exists only to trigger that.
    console_game_steps.read_setup = read_setup;
    console_game_steps.write_setup = write_setup;
    console_game_steps.apply_bike_setup = apply_bike_setup;
    return true;
}();
// The Bike Setup screen's sliders.
const bool menu_setup_filled = [] {
    // The menu gets the preset on its own as well, so it can refill the advanced values without
    // parsing a key. Both tables share apply_bike_setup, so the speed check holds for either
    // route.
    menu_game_steps.apply_stability_preset = apply_stability_preset;
    menu_game_steps.apply_bike_setup = apply_bike_setup;
    return true;
}();
} // namespace
