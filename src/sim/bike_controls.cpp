// How the rest of the game drives and tunes a bike: getters, clamped input
// and assist setters, option bits, the gearbox and the setup.

#include "sim/sim.h"

#include "render/render.h"

#include <cmath>
#include <cstring>

namespace {

// A value outside the range is pulled to the nearer bound, not refused. Needs lo <= hi.
float clampf(float v, float lo, float hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// The callers clamp t to 0..1 first, so the result stays between the two ends: from 40 to 60, a t
// of 0.25 gives 45.
float setup_lerp(float p, float q, float t)
{
    return p + t * (q - p);
}

constexpr float pi_f = 3.14159265358979323846f;

int crashed(const bike* b)
{
    return b->crash_timer > 0;
}

// Here bit is a mask, not a bit number: turning on mask 8 in 0x21 gives 0x29 and keeps the other
// options.
void set_bit(uint8_t* byte, int bit, int on)
{
    if (on)
        *byte = uint8_t(*byte | bit);
    else
        *byte = uint8_t(*byte & ~bit);
}

// The gear, or the next lower one that exists.
int existing_gear(const bike* b, int gear)
{
    // The clamp comes first because the loop below uses gear as an index into the ratios.
    gear = gear < 0 ? 0 : gear > 5 ? 5 : gear;
    // A ratio of zero or less marks a gear the model lacks: if entry 5 is 0 and entry 4 is
    // positive, asking for 5 gives 4. Gear 0 ends the search whatever its ratio.
    while (gear > 0 && b->info.gear_ratios[gear] <= 0.0f)
        gear--;
    return gear;
}

} // namespace

// ---------------------------------------------------------------------------
// Getters
// ---------------------------------------------------------------------------

int bike_option0(const bike* b) { return b->options & option_steering; }
// Two bits wide, so the result is 0 to 3; bike_set_stop_wheelies writes the same bits.
int bike_stop_wheelies(const bike* b) { return (b->options >> 1) & 3; }
int bike_front_antilock(const bike* b) { return (b->options >> 3) & 1; }
int bike_rear_antilock(const bike* b) { return (b->options >> 4) & 1; }
int bike_automatic_shifting(const bike* b) { return (b->options >> 5) & 1; }
int bike_dab_when_stopped(const bike* b) { return (b->options >> 6) & 1; }
// Masked but not shifted, so when on the result is the mask's own value; test it for nonzero.
int bike_arcade_physics(const bike* b) { return b->options2 & option2_arcade_physics; }
float bike_direct_steering(const bike* b) { return b->direct_steering; }
float bike_slow_damping_speed(const bike* b) { return b->slow_damping_speed; }
float bike_slow_damping_factor(const bike* b) { return b->slow_damping_factor; }
float bike_clutch(const bike* b) { return b->clutch; }
dBodyID bike_rider_body(const bike* b) { return b->rider; }
dBodyID bike_frame_body(const bike* b) { return b->frame; }
int bike_gear(const bike* b) { return b->gear; }
float bike_leveling(const bike* b) { return b->leveling; }
float bike_max_steering_force(const bike* b) { return b->max_steering_force; }
const char* bike_model_name(const bike* b) { return b->info.name; }
const char* bike_number(const bike* b) { return b->number; }
float bike_max_rpm(const bike* b) { return b->info.max_rpm; }
float bike_roll_damping(const bike* b) { return b->roll_damping; }
float bike_roll_limit_angle(const bike* b) { return b->roll_limit_angle; }
float bike_roll_limit_factor(const bike* b) { return b->roll_limit_factor; }
float bike_steering_damping(const bike* b) { return b->steering_damping; }
float bike_steering_strength(const bike* b) { return b->steering_strength; }
float bike_throttle(const bike* b) { return b->throttle; }
const char* bike_rider_texture_name(const bike* b) { return texture_name(b->rider_texture); }
const char* bike_helmet_texture_name(const bike* b) { return texture_name(b->helmet_texture); }
const char* bike_texture_name(const bike* b) { return texture_name(b->bike_texture); }
const char* bike_wheels_texture_name(const bike* b) { return texture_name(b->wheels_texture); }
const char* bike_class_name(const bike* b) { return b->info.class_name; }

// Measures speed along the bike's own heading, not the length of the velocity: a pure sideways
// slide reads 0 and rolling backwards reads negative.
float bike_speed_mph(const bike* b)
{
    // The bike points toward its body's -z axis (column 2 of the rotation).
    const dReal* v = dBodyGetLinearVel(b->frame);
    // ODE stores a rotation as three rows of four, so column 2 sits at indexes 2, 6 and 10.
    const dReal* r = dBodyGetRotation(b->frame);
    double forward = -(v[0] * r[2] + v[1] * r[6] + v[2] * r[10]);
    // The factor is 3600 / 5280, feet per second to miles per hour: 44 becomes 30.
    return float(forward * 0.6818181818181819);
}

// ---------------------------------------------------------------------------
// Inputs
// ---------------------------------------------------------------------------

void bike_set_throttle(bike* b, float v) { b->throttle = crashed(b) ? 0.0f : clampf(v, 0, 1); }
// Clutch, brakes and steering are still taken while crashed; throttle, sit/dab, back-up and lean
// are forced to 0. That check runs when a setter is called, so a value stored before the crash
// stays until the next call.
void bike_set_clutch(bike* b, float v) { b->clutch = clampf(v, 0, 1); }
void bike_set_front_brake(bike* b, float v) { b->front_brake = clampf(v, 0, 1); }
void bike_set_rear_brake(bike* b, float v) { b->rear_brake = clampf(v, 0, 1); }
void bike_set_steer(bike* b, float v) { b->steer = clampf(v, -1, 1); }
void bike_set_sit_dab(bike* b, float v) { b->sit_dab = crashed(b) ? 0.0f : clampf(v, 0, 1); }
void bike_set_back_up(bike* b, float v) { b->back_up = crashed(b) ? 0.0f : clampf(v, 0, 1); }
void bike_set_lean(bike* b, float v) { b->lean = crashed(b) ? 0.0f : clampf(v, -1, 1); }

// ---------------------------------------------------------------------------
// Assists
// ---------------------------------------------------------------------------

void bike_set_roll_damping(bike* b, float v) { b->roll_damping = clampf(v, 0, 100); }
void bike_set_leveling(bike* b, float v) { b->leveling = clampf(v, 0, 100); }
void bike_set_roll_limit_factor(bike* b, float v) { b->roll_limit_factor = clampf(v, 0, 64); }
void bike_set_roll_limit_angle(bike* b, float v) { b->roll_limit_angle = clampf(v, 0, pi_f); }
void bike_set_steering_damping(bike* b, float v) { b->steering_damping = clampf(v, 0, 100); }
void bike_set_steering_strength(bike* b, float v) { b->steering_strength = clampf(v, 0, 100); }
void bike_set_max_steering_force(bike* b, float v) { b->max_steering_force = clampf(v, 0, 1000); }
void bike_set_direct_steering(bike* b, float v) { b->direct_steering = clampf(v, 0, 1); }
void bike_set_slow_damping_speed(bike* b, float v) { b->slow_damping_speed = clampf(v, 0, 100); }
// The lower bound is 1, so an argument of 0 is stored as 1.
void bike_set_slow_damping_factor(bike* b, float v) { b->slow_damping_factor = clampf(v, 1, 10); }
void bike_set_landing_damping_falloff(bike* b, float v) { b->landing_damping_falloff = clampf(v, 0, 0.5f); }
void bike_set_landing_damping_factor(bike* b, float v) { b->landing_damping_factor = clampf(v, 1, 3); }
void bike_set_auto_clutch_rpms(bike* b, float v) { b->auto_clutch_rpms = clampf(v, 0, 5000); }
void bike_set_front_braking_torque(bike* b, float v) { b->front_braking_torque = clampf(v, 0, 500); }
void bike_set_rear_braking_torque(bike* b, float v) { b->rear_braking_torque = clampf(v, 0, 500); }
void bike_set_max_dab_speed(bike* b, float v) { b->max_dab_speed = clampf(v, 7, 100); }
void bike_set_full_lock_speed(bike* b, float v) { b->full_lock_speed = clampf(v, 1, 100); }
void bike_set_restricted_lock_speed(bike* b, float v) { b->restricted_lock_speed = clampf(v, 1, 100); }
// In radians; pi / 4 is also where make_joints puts the steering joint's stops.
void bike_set_restricted_lock_angle(bike* b, float v) { b->restricted_lock_angle = clampf(v, 0, pi_f / 4); }

// ---------------------------------------------------------------------------
// Options
// ---------------------------------------------------------------------------

void bike_set_option0(bike* b, int v) { set_bit(&b->options, option_steering, v & 1); }
// Just the low bit of v counts in these setters: 3 turns the option on, 2 turns it off.
void bike_set_front_antilock(bike* b, int v) { set_bit(&b->options, option_front_antilock, v & 1); }
void bike_set_rear_antilock(bike* b, int v) { set_bit(&b->options, option_rear_antilock, v & 1); }
void bike_set_automatic_shifting(bike* b, int v) { set_bit(&b->options, option_automatic_shifting, v & 1); }
void bike_set_dab_when_stopped(bike* b, int v) { set_bit(&b->options, option_dab_when_stopped, v & 1); }
void bike_set_realign_after_fall(bike* b, int v) { set_bit(&b->options, option_realign_after_fall, v & 1); }
void bike_set_arcade_physics(bike* b, int v) { set_bit(&b->options2, option2_arcade_physics, v & 1); }

void bike_set_stop_wheelies(bike* b, int v)
{
    // The 6 clears bits 1 and 2 before the new level goes in; without it, going from level 2 to 1
    // would leave 3.
    b->options = uint8_t((b->options & ~6) | ((v & 3) << 1));
}

// ---------------------------------------------------------------------------
// Gearbox
// ---------------------------------------------------------------------------

void bike_shift(bike* b, int request)
{
    // A request equal to the last one is ignored, so holding the shift input changes one gear. The
    // caller must pass 0 in between to shift the same way twice.
    if (crashed(b) || request == b->shift_input || request < -1 || request > 1)
        return;
    b->shift_input = request;
    // A request of 0 leaves an existing gear as it is. Shifting up into a missing gear falls back
    // to the current one, so a gap in the ratios cannot be jumped this way.
    b->gear = existing_gear(b, b->gear + request);
}

// Unlike bike_shift, this works while crashed and leaves shift_input alone.
void bike_set_gear(bike* b, int gear)
{
    b->gear = existing_gear(b, gear);
}

void bike_set_gearing(bike* b, float countershaft_offset, float rear_offset)
{
    // The offset is added before rounding down, so the sprockets have whole teeth: 50 teeth with
    // an offset of -1.5 gives 48.
    float front = std::floor(b->info.front_sprocket + clampf(countershaft_offset, -2, 2));
    float rear = std::floor(b->info.rear_sprocket + clampf(rear_offset, -2, 2));
    // At least three teeth, which also keeps the division below away from zero.
    if (front < 3.0f)
        front = 3.0f;
    if (rear < 3.0f)
        rear = 3.0f;
    b->final_drive = rear / front;
}

// ---------------------------------------------------------------------------
// Suspension and rider
// ---------------------------------------------------------------------------

void bike_set_fork(bike* b, float hs_compression, float ls_compression, float hs_rebound, float ls_rebound,
    float spring, float preload, float oil)
{
    const bike_info& in = b->info;
    // High-speed settings multiply the model's base, so 1 means the base itself. Low-speed ones
    // run from -1 to 1 with 0 as neutral, and spring, preload and oil are fractions between the
    // model's limits.
    b->fork_hs_compression = clampf(hs_compression, 0.5f, 2) * in.fork_hs_compression_base;
    b->fork_ls_compression = clampf(ls_compression, -1, 1) * in.fork_ls_compression_base;
    b->fork_hs_rebound = clampf(hs_rebound, 0.5f, 2) * in.fork_hs_rebound_base;
    b->fork_ls_rebound = clampf(ls_rebound, -1, 1) * in.fork_ls_rebound_base;
    b->fork_spring_rate = setup_lerp(in.fork_spring_min, in.fork_spring_max, clampf(spring, 0, 1));
    b->fork_preload = setup_lerp(in.fork_preload_min, in.fork_preload_max, clampf(preload, 0, 1));
    b->fork_oil_level = setup_lerp(in.fork_oil_min, in.fork_oil_max, clampf(oil, 0, 1));
}

void bike_set_shock(bike* b, float hs_compression, float ls_compression, float hs_rebound, float ls_rebound,
    float spring, float preload)
{
    const bike_info& in = b->info;
    b->shock_hs_compression = clampf(hs_compression, 0.5f, 2) * in.shock_hs_compression_base;
    b->shock_ls_compression = clampf(ls_compression, -1, 1) * in.shock_ls_compression_base;
    b->shock_hs_rebound = clampf(hs_rebound, 0.5f, 2) * in.shock_hs_rebound_base;
    b->shock_ls_rebound = clampf(ls_rebound, -1, 1) * in.shock_ls_rebound_base;
    b->shock_spring_rate = setup_lerp(in.shock_spring_min, in.shock_spring_max, clampf(spring, 0, 1));
    b->shock_preload = setup_lerp(in.shock_preload_min, in.shock_preload_max, clampf(preload, 0, 1));
}

void bike_set_rider_springs(bike* b, float vertical, float forward)
{
    b->rider_vertical_spring = clampf(vertical, 0, 1);
    b->rider_forward_spring = clampf(forward, 0, 1);
}

void bike_set_rider_damping(bike* b, float vertical, float forward)
{
    b->rider_vertical_damping = clampf(vertical, 0, 1);
    b->rider_forward_damping = clampf(forward, 0, 1);
}

void bike_set_rider_mass_distribution(bike* b, float d)
{
    // The share of the rider's mass carried by the rider body; the frame takes the rest, so the
    // sum never changes and total_mass stays right. With a frame of 200, a rider of 150 and d =
    // 0.4, the frame gets 290 and the rider body 60.
    d = clampf(d, 0.33f, 0.5f);
    const bike_info& in = b->info;
    dMass m;
    dMassSetBoxTotal(&m, in.frame_mass + (1.0 - d) * in.rider_mass, in.frame_size[0], in.frame_size[1],
        in.frame_size[2]);
    dBodySetMass(b->frame, &m);
    dMassSetSphereTotal(&m, double(d) * in.rider_mass, 1.0);
    dBodySetMass(b->rider, &m);
}

