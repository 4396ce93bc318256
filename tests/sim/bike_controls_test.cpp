/*
 * Drives a bike's setters, shifter and getters directly, without stepping the simulation, and
 * checks what they leave in the bike or in its ODE bodies. The input and assist ranges are written
 * as tables of clamp_case rows and run through one loop that pushes a value below, above and
 * inside each range. Gearing, suspension and rider mass are compared with figures from the bike's
 * own info copy. A crash is staged by writing crash_timer by hand, so the checks after such a line
 * depend on the timer's value at that point.
 */
#include "bike_fixture.h"

#include "ai/ai.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using sim_test::BikeWorld;

constexpr float pi_f = 3.14159265358979323846f;

// Asks ODE for the mass instead of using the bike's own fields, so the checks see the figure the
// solver works with.
double body_mass(dBodyID body)
{
    dMass m;
    dBodyGetMass(body, &m);
    return m.mass;
}

// Pairs a setter with a pointer to the member it writes, so one loop can call the setter and read
// the result back. The limits are inclusive and compared exactly, so lo and hi must be the same
// float values the setter clamps to.
struct clamp_case {
    const char* name;
    void (*set)(bike*, float);
    float bike::*field;
    float lo, hi;
};

TEST_F(BikeWorld, InputSettersClampAndCrashHoldsTheRiderInputs)
{
    const clamp_case inputs[] = {
        {"throttle", bike_set_throttle, &bike::throttle, 0, 1},
        {"clutch", bike_set_clutch, &bike::clutch, 0, 1},
        {"front brake", bike_set_front_brake, &bike::front_brake, 0, 1},
        {"rear brake", bike_set_rear_brake, &bike::rear_brake, 0, 1},
        {"steer", bike_set_steer, &bike::steer, -1, 1},
        {"sit/dab", bike_set_sit_dab, &bike::sit_dab, 0, 1},
        {"back up", bike_set_back_up, &bike::back_up, 0, 1},
        {"lean", bike_set_lean, &bike::lean, -1, 1},
    };
    bike* b = make();
    for (const auto& c : inputs) {
        SCOPED_TRACE(c.name);
        // Three past either end is outside each of these ranges: steer gets -4 and must store -1,
        // then gets 4 and must store 1.
        c.set(b, c.lo - 3);
        EXPECT_EQ(b->*c.field, c.lo);
        c.set(b, c.hi + 3);
        EXPECT_EQ(b->*c.field, c.hi);
        // 0.7 lies inside all eight ranges, so it must come back unchanged. It also leaves a
        // nonzero value in each field for the crash check below.
        c.set(b, 0.7f);
        EXPECT_EQ(b->*c.field, 0.7f);
    }
    // While crashed only the rider's own inputs read 0.
    b->crash_timer = 10;
    for (const auto& c : inputs) {
        SCOPED_TRACE(c.name);
        c.set(b, 0.7f);
        // The fields still hold 0.7 from the first loop, so reading 0 here proves that a held
        // setter writes 0 and does not merely skip the write. Clutch, both brakes and steer still
        // take the new value.
        bool held = c.set == bike_set_throttle || c.set == bike_set_sit_dab || c.set == bike_set_back_up ||
            c.set == bike_set_lean;
        EXPECT_EQ(b->*c.field, held ? 0.0f : 0.7f);
    }
    // Clearing the timer is enough to give the throttle back; no reset is needed.
    b->crash_timer = 0;
    bike_set_throttle(b, 0.7f);
    EXPECT_EQ(bike_throttle(b), 0.7f);
}

TEST_F(BikeWorld, AssistSettersClampIntoTheirRanges)
{
    // Not every range starts at 0: the two damping factors and the two lock speeds start at 1, and
    // the dab speed starts at 7.
    const clamp_case assists[] = {
        {"roll damping", bike_set_roll_damping, &bike::roll_damping, 0, 100},
        {"leveling", bike_set_leveling, &bike::leveling, 0, 100},
        {"roll limit factor", bike_set_roll_limit_factor, &bike::roll_limit_factor, 0, 64},
        {"roll limit angle", bike_set_roll_limit_angle, &bike::roll_limit_angle, 0, pi_f},
        {"steering damping", bike_set_steering_damping, &bike::steering_damping, 0, 100},
        {"steering strength", bike_set_steering_strength, &bike::steering_strength, 0, 100},
        {"max steering force", bike_set_max_steering_force, &bike::max_steering_force, 0, 1000},
        {"direct steering", bike_set_direct_steering, &bike::direct_steering, 0, 1},
        {"slow damping speed", bike_set_slow_damping_speed, &bike::slow_damping_speed, 0, 100},
        {"slow damping factor", bike_set_slow_damping_factor, &bike::slow_damping_factor, 1, 10},
        {"landing damping falloff", bike_set_landing_damping_falloff, &bike::landing_damping_falloff, 0, 0.5f},
        {"landing damping factor", bike_set_landing_damping_factor, &bike::landing_damping_factor, 1, 3},
        {"auto clutch rpms", bike_set_auto_clutch_rpms, &bike::auto_clutch_rpms, 0, 5000},
        {"front braking torque", bike_set_front_braking_torque, &bike::front_braking_torque, 0, 500},
        {"rear braking torque", bike_set_rear_braking_torque, &bike::rear_braking_torque, 0, 500},
        {"max dab speed", bike_set_max_dab_speed, &bike::max_dab_speed, 7, 100},
        {"full lock speed", bike_set_full_lock_speed, &bike::full_lock_speed, 1, 100},
        {"restricted lock speed", bike_set_restricted_lock_speed, &bike::restricted_lock_speed, 1, 100},
        {"restricted lock angle", bike_set_restricted_lock_angle, &bike::restricted_lock_angle, 0, pi_f / 4},
    };
    bike* b = make();
    b->crash_timer = 5; // assists are set whatever the rider is doing
    for (const auto& c : assists) {
        SCOPED_TRACE(c.name);
        c.set(b, c.lo - 1);
        EXPECT_EQ(b->*c.field, c.lo);
        // Doubling and adding 1 passes the top of any positive range, small or large: 0.5 becomes
        // 2 and 5000 becomes 10001.
        c.set(b, c.hi * 2 + 1);
        EXPECT_EQ(b->*c.field, c.hi);
        // The midpoint is stored exactly, for example (7 + 100) / 2 = 53.5 for the dab speed.
        float mid = (c.lo + c.hi) / 2;
        c.set(b, mid);
        EXPECT_EQ(b->*c.field, mid);
    }
    bike_set_max_dab_speed(b, 2);
    EXPECT_EQ(b->max_dab_speed, 7.0f);
    // The getters read what was stored.
    EXPECT_EQ(bike_roll_damping(b), b->roll_damping);
    EXPECT_EQ(bike_leveling(b), b->leveling);
    EXPECT_EQ(bike_roll_limit_angle(b), b->roll_limit_angle);
    EXPECT_EQ(bike_roll_limit_factor(b), b->roll_limit_factor);
    EXPECT_EQ(bike_steering_damping(b), b->steering_damping);
    EXPECT_EQ(bike_steering_strength(b), b->steering_strength);
    EXPECT_EQ(bike_max_steering_force(b), b->max_steering_force);
    EXPECT_EQ(bike_direct_steering(b), b->direct_steering);
    EXPECT_EQ(bike_slow_damping_speed(b), b->slow_damping_speed);
    EXPECT_EQ(bike_slow_damping_factor(b), b->slow_damping_factor);
}

TEST_F(BikeWorld, OptionSettersTouchOnlyTheirBits)
{
    bike* b = make();
    // 141 is 128 + 8 + 4 + 1: realign after fall, front antilock, wheelie mode 2 and option0. The
    // wheelie mode sits in bits 1 and 2, so mode 2 is stored as 4.
    EXPECT_EQ(b->options, 141);
    EXPECT_EQ(bike_option0(b), 1);
    EXPECT_EQ(bike_stop_wheelies(b), 2);
    EXPECT_EQ(bike_front_antilock(b), 1);
    EXPECT_EQ(bike_rear_antilock(b), 0);
    EXPECT_EQ(bike_automatic_shifting(b), 0);
    EXPECT_EQ(bike_dab_when_stopped(b), 0);
    EXPECT_EQ(bike_arcade_physics(b), 0);

    bike_set_stop_wheelies(b, 6); // only the low two bits: mode 2
    EXPECT_EQ(bike_stop_wheelies(b), 2);
    EXPECT_EQ(b->options, 141);
    // Mode 3 is stored as 6. Bit 4 was already set, so the byte gains 2 and becomes 143.
    bike_set_stop_wheelies(b, 3);
    EXPECT_EQ(b->options, 141 | 2);
    bike_set_stop_wheelies(b, 0);
    EXPECT_EQ(b->options, 141 & ~6);
    // Puts mode 2 back, because the loop below expects to start from 141.
    bike_set_stop_wheelies(b, 2);

    struct {
        void (*set)(bike*, int);
        int bit;
    } bits[] = {{bike_set_option0, 1}, {bike_set_front_antilock, 8}, {bike_set_rear_antilock, 16},
        {bike_set_automatic_shifting, 32}, {bike_set_dab_when_stopped, 64}, {bike_set_realign_after_fall, 128}};
    for (auto& c : bits) {
        SCOPED_TRACE(c.bit);
        c.set(b, 2); // the low bit is 0
        EXPECT_EQ(b->options, 141 & ~c.bit);
        c.set(b, 3);
        EXPECT_EQ(b->options, 141 | c.bit);
        // Restores the default bit so that each row starts from 141 again. The & binds tighter
        // than the ?:, so bits 1, 8 and 128 get 1 and the others get 0.
        c.set(b, 141 & c.bit ? 1 : 0);
        EXPECT_EQ(b->options, 141);
    }
    // 5 is odd and 4 is even, so again just the low bit counts. This flag lives in a second byte,
    // and the first must stay at 141.
    bike_set_arcade_physics(b, 5);
    EXPECT_EQ(b->options2, 1);
    EXPECT_EQ(bike_arcade_physics(b), 1);
    bike_set_arcade_physics(b, 4);
    EXPECT_EQ(b->options2, 0);
    EXPECT_EQ(b->options, 141);
}

TEST_F(BikeWorld, ShiftingOncePerRequestAndNeverIntoAMissingGear)
{
    bike* b = make("vrf450(2013)"); // five gears
    // A shift happens when the request changes to a new nonzero value. Repeating 1 does nothing
    // until a 0 has been sent in between.
    bike_shift(b, 1);
    bike_shift(b, 1);
    EXPECT_EQ(bike_gear(b), 1) << "a held request shifts once";
    bike_shift(b, 0);
    bike_shift(b, 1);
    EXPECT_EQ(bike_gear(b), 2);
    // Gears count from 0, so five gears end at 4. Six more requests from gear 2 would otherwise
    // reach 8.
    for (int i = 0; i < 6; i++) {
        bike_shift(b, 0);
        bike_shift(b, 1);
    }
    EXPECT_EQ(bike_gear(b), 4) << "no sixth gear";
    // Going straight from 1 to -1 counts as a new request, with no 0 needed between them.
    bike_shift(b, -1);
    EXPECT_EQ(bike_gear(b), 3);
    bike_shift(b, 2); // out of range: ignored, the request stays -1
    EXPECT_EQ(b->shift_input, -1);
    // The stored request is still -1, so this is a repeat and the gear stays at 3.
    bike_shift(b, -1);
    EXPECT_EQ(bike_gear(b), 3);
    for (int i = 0; i < 6; i++) {
        bike_shift(b, 0);
        bike_shift(b, -1);
    }
    EXPECT_EQ(bike_gear(b), 0);
    b->crash_timer = 1;
    // During a crash even the stored request is left alone: neither the 0 nor the 1 replaces the
    // -1.
    bike_shift(b, 0);
    bike_shift(b, 1);
    EXPECT_EQ(bike_gear(b), 0) << "no shifting while crashed";
    EXPECT_EQ(b->shift_input, -1);

    bike* six = make("zk125");
    for (int i = 0; i < 7; i++) {
        bike_shift(six, 0);
        bike_shift(six, 1);
    }
    EXPECT_EQ(bike_gear(six), 5);
    bike_set_gear(six, 9);
    EXPECT_EQ(bike_gear(six), 5);
    // The crash timer on this bike is still 1, so setting a gear directly is not blocked the way
    // shifting is. The value is clamped to the gears the model has.
    bike_set_gear(b, 9);
    EXPECT_EQ(bike_gear(b), 4);
    bike_set_gear(b, -2);
    EXPECT_EQ(bike_gear(b), 0);
}

TEST_F(BikeWorld, GearingOffsetsFromTheStockSprockets)
{
    bike* b = make("kd50vr"); // 12/55
    bike_set_gearing(b, -2, 0);
    EXPECT_EQ(b->final_drive, 55.0f / 10.0f);
    bike_set_gearing(b, -3, 0);
    EXPECT_EQ(b->final_drive, 55.0f / 10.0f) << "offsets stop at -2";
    // The offset is added first and the sum is cut down to whole teeth: 55 + 2.5 = 57.5 gives 57,
    // over 12 + 1 = 13.
    bike_set_gearing(b, 1, 2.5f);
    EXPECT_EQ(b->final_drive, 57.0f / 13.0f);
    // Here 12.5 becomes 12 and 54.5 becomes 54. Cutting the offsets themselves would have left 55
    // at the rear.
    bike_set_gearing(b, 0.5f, -0.5f);
    EXPECT_EQ(b->final_drive, 54.0f / 12.0f) << "whole teeth";
    // Changes the bike's own copy of the info, not the shared table. 4 - 2 = 2 teeth is then
    // raised to 3.
    b->info.front_sprocket = 4;
    bike_set_gearing(b, -2, 0);
    EXPECT_EQ(b->final_drive, 55.0f / 3.0f) << "never below 3 teeth";
}

TEST_F(BikeWorld, SuspensionSettersScaleTheModelsValues)
{
    bike* b = make();
    const bike_info& in = b->info;
    // The order is high and low speed compression, high and low speed rebound, spring, preload,
    // oil. The first four scale a base value, while the last three run from the model's minimum at
    // 0 to its maximum at 1.
    bike_set_fork(b, 1, 0, 1, 0, 0.5f, 0.5f, 0);
    EXPECT_EQ(b->fork_hs_compression, in.fork_hs_compression_base);
    EXPECT_EQ(b->fork_ls_compression, 0.0f);
    EXPECT_EQ(b->fork_hs_rebound, in.fork_hs_rebound_base);
    EXPECT_EQ(b->fork_ls_rebound, 0.0f);
    // 0.5 lands halfway between the softest and stiffest spring, about 645.09.
    EXPECT_FLOAT_EQ(b->fork_spring_rate, (376.3026f + 913.8778f) / 2);
    EXPECT_FLOAT_EQ(b->fork_preload, 0.08333f / 2);
    EXPECT_EQ(b->fork_oil_level, in.fork_oil_min);

    // Out of range arguments show the limits: high speed factors stop at 0.5 and 2, low speed
    // factors at -1 and 1, and the last three at 0 and 1.
    bike_set_fork(b, 9, -9, 0.1f, 9, 9, -9, 9);
    EXPECT_EQ(b->fork_hs_compression, 2 * in.fork_hs_compression_base);
    EXPECT_EQ(b->fork_ls_compression, -in.fork_ls_compression_base);
    EXPECT_EQ(b->fork_hs_rebound, 0.5f * in.fork_hs_rebound_base);
    EXPECT_EQ(b->fork_ls_rebound, in.fork_ls_rebound_base);
    EXPECT_EQ(b->fork_spring_rate, in.fork_spring_max);
    EXPECT_EQ(b->fork_preload, in.fork_preload_min);
    EXPECT_EQ(b->fork_oil_level, in.fork_oil_max);

    bike_set_shock(b, 0.1f, 0.5f, 3, -0.25f, 0, 1);
    EXPECT_EQ(b->shock_hs_compression, 0.5f * in.shock_hs_compression_base);
    EXPECT_EQ(b->shock_ls_compression, 0.5f * in.shock_ls_compression_base);
    EXPECT_EQ(b->shock_hs_rebound, 2 * in.shock_hs_rebound_base);
    EXPECT_EQ(b->shock_ls_rebound, -0.25f * in.shock_ls_rebound_base);
    EXPECT_EQ(b->shock_spring_rate, in.shock_spring_min);
    EXPECT_EQ(b->shock_preload, in.shock_preload_max);

    bike_set_rider_springs(b, -1, 0.3f);
    EXPECT_EQ(b->rider_vertical_spring, 0.0f);
    EXPECT_EQ(b->rider_forward_spring, 0.3f);
    bike_set_rider_damping(b, 2, 0.6f);
    EXPECT_EQ(b->rider_vertical_damping, 1.0f);
    EXPECT_EQ(b->rider_forward_damping, 0.6f);
}

TEST_F(BikeWorld, RiderMassMovesBetweenFrameAndRiderAndKeepsTheTotal)
{
    bike* b = make();
    const bike_info& in = b->info;
    auto sum = [&] {
        dBodyID bodies[7] = {b->frame, b->front_wheel, b->rear_wheel, b->fork_upper, b->fork_lower, b->swingarm,
            b->rider};
        double total = 0;
        for (dBodyID body : bodies)
            total += body_mass(body);
        return total;
    };
    double before = sum();
    float total_before = b->total_mass;
    // Each pair is the share asked for and the share expected on the rider. The share is held
    // between 0.33 and 0.5, so 0.2 and 0.9 are pulled in and 0.4 passes through.
    const float cases[][2] = {{0.5f, 0.5f}, {0.2f, 0.33f}, {0.9f, 0.5f}, {0.4f, 0.4f}};
    for (auto& c : cases) {
        SCOPED_TRACE(c[0]);
        bike_set_rider_mass_distribution(b, c[0]);
        EXPECT_NEAR(body_mass(b->rider), c[1] * in.rider_mass, 1e-6);
        // Whatever the rider body does not carry goes to the frame: at 0.4 the frame holds its own
        // mass plus 0.6 of the rider's.
        EXPECT_NEAR(body_mass(b->frame), in.frame_mass + (1 - c[1]) * in.rider_mass, 1e-6);
        EXPECT_NEAR(sum(), before, 1e-5);
        EXPECT_EQ(b->total_mass, total_before);
    }
    dMass m;
    dBodyGetMass(b->rider, &m);
    // A solid sphere's moment is 2/5 m r squared, so with a radius of 1 it is 0.4 times the mass.
    // The inertia must follow the new mass as well.
    EXPECT_NEAR(m.I[0], 0.4 * m.mass, 1e-9) << "a sphere of 1 ft";
}

TEST_F(BikeWorld, PersonalityByName)
{
    bike* b = make();
    const char* names[] = {"cruiser", "charger", "sprinter", "tester"};
    for (int row = 1; row <= 4; row++) {
        bike_set_autopilot_personality(b, names[row - 1]);
        EXPECT_EQ(b->personality, row);
    }
    // The loop left personality at 4, so a 1 here shows that the row was refused and the first
    // real one taken.
    bike_set_autopilot_personality(b, "empty");
    EXPECT_EQ(b->personality, 1) << "row 0 is not a personality";
    // Sets a value other than 1, so the next check cannot pass on a leftover. The lookup is
    // case-sensitive: 'Charger' does not match row 2 and falls back to 1.
    b->personality = 0;
    bike_set_autopilot_personality(b, "Charger");
    EXPECT_EQ(b->personality, 1);
    std::string log = test_support::read_file(sim_test::data_root() + "/log.txt");
    EXPECT_NE(log.find("auto pilot personality 'Charger' not found\n"), std::string::npos) << log;
}

TEST_F(BikeWorld, GettersReadTheBike)
{
    bike* b = make("ewz450(2013)", 4, "31");
    EXPECT_STREQ(bike_model_name(b), "ewz450(2013)");
    EXPECT_STREQ(bike_class_name(b), "450f");
    EXPECT_STREQ(bike_number(b), "31");
    EXPECT_EQ(bike_max_rpm(b), 12000.0f);
    EXPECT_EQ(bike_frame_body(b), b->frame);
    EXPECT_EQ(bike_rider_body(b), b->rider);
    bike_set_clutch(b, 0.4f);
    EXPECT_EQ(bike_clutch(b), 0.4f);

    // Forward is the body's -z axis, whichever way the bike is turned.
    dBodySetLinearVel(b->frame, 0, 0, -44);
    // Velocities are in feet per second: 44 * 3600 / 5280 = 30 mph.
    EXPECT_NEAR(bike_speed_mph(b), 30.0, 1e-5);
    // Rolling backward reads negative, and the upward 3 adds nothing because just the part along
    // the forward axis counts.
    dBodySetLinearVel(b->frame, 0, 3, 44);
    EXPECT_NEAR(bike_speed_mph(b), -30.0, 1e-5);
    bike_reset(b);
    bike_rotate(b, 0, 1, 0, pi_f / 2); // now pointing toward -x
    dBodySetLinearVel(b->frame, -22, 0, 0);
    EXPECT_NEAR(bike_speed_mph(b), 15.0, 1e-4);
}

} // namespace
