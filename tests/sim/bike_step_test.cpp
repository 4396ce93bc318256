// What the bike step does on its own (brakes, the rider
// springs, the fork at full extension, the knock timer and the incident
// check) and the collision rules that start crashes and knock bikes.

#include "dynamics_fixture.h"

#include "contact_fixture.h"
#include "sim/dynamics_local.h"
#include "sim/lanes_local.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace dynamics_test;

std::vector<contact_test::recorded_contact>& joints() { return contact_test::recorded(); }

class BikeStepAlone : public Dynamics {
protected:
    void SetUp() override
    {
        Dynamics::SetUp();
        joints().clear();
        contact_joint_hook = contact_test::record_contact;
    }
    void TearDown() override
    {
        contact_joint_hook = nullptr;
        Dynamics::TearDown();
    }
    // One bike step on its own; its one-step joints are dropped again.
    static void step_only(bike* b)
    {
        bike_step(b);
        dJointGroupEmpty(contact_group);
    }
    static double fmax(dJointID hinge) { return dJointGetHingeParam(hinge, dParamFMax); }
};

TEST_F(BikeStepAlone, BrakesWithAntilockAndTheStoppieRelease)
{
    bike* b = rider_at(512, 512);
    bike_set_front_brake(b, 1);
    bike_set_rear_brake(b, 0.5f);
    bike_set_front_braking_torque(b, 250);
    bike_set_rear_braking_torque(b, 200);
    auto with = [&](float front_depth, float front_slip, float rear_depth, float rear_slip) {
        b->front_contact.depth = front_depth;
        b->front_contact.velocity[2] = front_slip;
        b->rear_contact.depth = rear_depth;
        b->rear_contact.velocity[2] = rear_slip;
        step_only(b);
    };
    with(0.1f, 1.9f, 0.1f, 3.0f);
    EXPECT_EQ(fmax(b->front_axle), 250.0);
    EXPECT_EQ(fmax(b->rear_axle), 100.0); // rear antilock is off by default
    EXPECT_EQ(dJointGetHingeParam(b->front_axle, dParamVel), 0.0);
    with(0.1f, 2.1f, 0.1f, 3.0f);
    EXPECT_EQ(fmax(b->front_axle), 0.0); // sliding: let go
    with(0.0f, 9.0f, 0.1f, 0.0f);
    EXPECT_EQ(fmax(b->front_axle), 250.0); // in the air antilock has nothing to say
    bike_set_rear_antilock(b, 1);
    with(0.1f, 0.0f, 0.1f, 2.5f);
    EXPECT_EQ(fmax(b->rear_axle), 0.0);
    // A stoppie (front down, rear up): no front brake with Stop Wheelies on.
    with(0.1f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(fmax(b->front_axle), 0.0);
    bike_set_stop_wheelies(b, 0);
    with(0.1f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(fmax(b->front_axle), 250.0);
    // The driver's inputs are untouched.
    EXPECT_EQ(b->front_brake, 1.0f);
    EXPECT_EQ(b->rear_brake, 0.5f);
}

TEST_F(BikeStepAlone, RiderSpringsAtRest)
{
    bike* b = rider_at(512, 512);
    step_only(b);
    std::vector<contact_test::recorded_contact> springs;
    for (const auto& j : joints())
        if (j.body1 == b->rider && j.body2 == b->frame)
            springs.push_back(j);
    ASSERT_EQ(springs.size(), 2u);
    float scale = b->info.rider_mass * 0.21333333333333335f;
    float erp, cfm;

    // Along the bike: at its target, a spring of 600 x 0.5, no damping.
    const dContact& forward = springs[0].contact;
    contact_test::expected_softness(300.0f * scale, 0.0f, &erp, &cfm);
    EXPECT_EQ(forward.surface.soft_erp, erp);
    EXPECT_EQ(forward.surface.soft_cfm, cfm);
    EXPECT_EQ(forward.surface.mu, 0.0);
    EXPECT_EQ(forward.surface.mode, dContactSoftERP | dContactSoftCFM);
    EXPECT_NEAR(forward.geom.normal[2], 1.0, 1e-6);
    EXPECT_NEAR(forward.geom.depth, 0.0, 1e-5);

    // Up: standing, 0.125 ft above the rest point.
    const dContact& vertical = springs[1].contact;
    contact_test::expected_softness(200.0f * scale, 50.0f * scale, &erp, &cfm);
    EXPECT_EQ(vertical.surface.soft_erp, erp);
    EXPECT_EQ(vertical.surface.soft_cfm, cfm);
    EXPECT_NEAR(vertical.geom.normal[1], 1.0, 1e-6);
    EXPECT_NEAR(vertical.geom.depth, 0.125, 1e-5);
    const dReal* r = dBodyGetPosition(b->rider);
    EXPECT_NEAR(vertical.geom.pos[1], r[1], 1e-5);

    // Seated fully the vertical target is 0.375 ft below the rest point.
    joints().clear();
    bike_set_sit_dab(b, 1);
    step_only(b);
    ASSERT_GE(joints().size(), 2u);
    EXPECT_NEAR(joints()[1].contact.geom.normal[1], -1.0, 1e-6);
    EXPECT_NEAR(joints()[1].contact.geom.depth, 0.375, 1e-5);

    // No stiffness at the target, no damping: no joint.
    joints().clear();
    bike_set_sit_dab(b, 0);
    bike_set_rider_springs(b, 0, 0);
    bike_set_rider_damping(b, 0, 0);
    step_only(b);
    for (const auto& j : joints())
        EXPECT_FALSE(j.body1 == b->rider && j.body2 == b->frame);
}

TEST_F(BikeStepAlone, TheForkCarriesNothingAtFullExtension)
{
    bike* b = rider_at(512, 512);
    bike_set_fork(b, 1, 0, 1, 0, 1, 1, 0); // the stiffest spring, all preload
    step_only(b);
    EXPECT_EQ(dJointGetSliderPosition(b->fork_slider), 0.0);
    // Nothing but a token thousandth of a pound that keeps the solver sound.
    EXPECT_LE(dJointGetSliderParam(b->fork_slider, dParamFMax), 1.0 / 1024.0);
    EXPECT_EQ(dJointGetSliderParam(b->fork_slider, dParamVel), 100.0);
    // Pushed in by a tenth of its travel: the whole force, toward extension.
    v3 axis = v3_load(b->info.steer_top_pos) - v3_load(b->info.steer_bottom_pos);
    axis = axis / v3_length(axis);
    const dReal* p = dBodyGetPosition(b->fork_lower);
    float in = 0.1f * b->info.fork_travel;
    dBodySetPosition(b->fork_lower, p[0] + axis.x * in, p[1] + axis.y * in, p[2] + axis.z * in);
    ASSERT_NEAR(dJointGetSliderPosition(b->fork_slider), -in, 1e-5);
    step_only(b);
    float spring = (b->fork_preload + in) * b->fork_spring_rate;
    EXPECT_GT(dJointGetSliderParam(b->fork_slider, dParamFMax), spring);
    EXPECT_EQ(dJointGetSliderParam(b->fork_slider, dParamVel), 100.0);
}

// Pushed in and held still, the fork carries its spring and the air in its
// legs (compressed as a gas with the exponent 1.4 over the travel plus the
// oil level), faded in over the first thirty-second of its travel.
TEST_F(BikeStepAlone, TheForkForceFadesInThenTheAirStiffensItTowardTheBottom)
{
    for (float share : {1.0f / 128, 1.0f / 64, 1.0f / 40, 1.0f / 8, 0.5f, 0.85f}) {
        bike* b = rider_at(512, 512);
        bike_set_fork(b, 1, 0, 1, 0, 1, 1, 0);
        step_only(b);
        ASSERT_EQ(dJointGetSliderPosition(b->fork_slider), 0.0);
        v3 axis = v3_load(b->info.steer_top_pos) - v3_load(b->info.steer_bottom_pos);
        axis = axis / v3_length(axis);
        const dReal* p = dBodyGetPosition(b->fork_lower);
        float travel = b->info.fork_travel, c = share * travel;
        dBodySetPosition(b->fork_lower, p[0] + axis.x * c, p[1] + axis.y * c, p[2] + axis.z * c);
        ASSERT_NEAR(dJointGetSliderPosition(b->fork_slider), -c, 1e-5);
        step_only(b);
        double column = travel + b->fork_oil_level;
        double air = 82.4616928 * (std::pow(column / (column - c), 1.4) - 1.0);
        double spring = (b->fork_preload + c) * b->fork_spring_rate;
        double fade = std::min(1.0, 32.0 * c / travel);
        double want = fade * (spring + air);
        EXPECT_NEAR(dJointGetSliderParam(b->fork_slider, dParamFMax), want, want * 2e-3) << share << " of the travel";
    }
}

TEST_F(BikeStepAlone, KnockTimerRunsDownOneATick)
{
    bike* b = rider_at(512, 512);
    struct row {
        float start;
        int steps;
    } rows[] = {{256, 256}, {-640, 640}, {0.5f, 1}};
    for (const row& r : rows) {
        b->knock_timer = r.start;
        for (int i = 0; i < r.steps - 1; i++)
            step_only(b);
        EXPECT_NE(b->knock_timer, 0.0f) << r.start;
        step_only(b);
        EXPECT_EQ(b->knock_timer, 0.0f) << r.start;
    }
}

TEST_F(BikeStepAlone, StandingStillLateAfterTheStartIsAnIncidentOnce)
{
    bike* b = rider_at(512, 512);
    race_start_tick = 100;
    race_clock = 100 + 256;
    step_only(b);
    EXPECT_EQ(b->incident, 0); // exactly 2 s after the drop is not yet late
    race_clock++;
    step_only(b);
    EXPECT_EQ(b->incident, 1);
    b->incident = 2;
    step_only(b);
    EXPECT_EQ(b->incident, 2);
}

// ---------------------------------------------------------------------------
// Crashes from contacts
// ---------------------------------------------------------------------------

TEST_F(BikeStepAlone, LandingOnTheHeadAtSpeedThrowsTheRiderOff)
{
    bike* b = rider_at(512, 512);
    bike_move(b, 0, 20, 0); // the bike well clear of the ground
    const dReal* p = dBodyGetPosition(b->rider);
    auto rider_down = [&](bool upside_down, double speed_x) {
        dMatrix3 r;
        dRFromAxisAndAngle(r, 1, 0, 0, upside_down ? 3.14159265358979 : 0.0);
        dBodySetRotation(b->rider, r);
        dBodySetPosition(b->rider, p[0], 10.5, p[2]);
        dBodySetLinearVel(b->rider, speed_x, 0, 0);
        return collide_bike_with_terrain(b);
    };
    EXPECT_NE(rider_down(false, 8), 0);
    EXPECT_EQ(b->crash_timer, 0);
    EXPECT_EQ(b->incident, 1); // the rider on the ground is trouble all the same
    EXPECT_NE(rider_down(true, 4.9), 0);
    EXPECT_EQ(b->crash_timer, 0);
    b->knock_timer = -1;
    rider_down(true, 8);
    EXPECT_EQ(b->crash_timer, 0);
    b->knock_timer = 0;
    rider_down(true, 8);
    EXPECT_EQ(b->crash_timer, 512);
    EXPECT_EQ(b->crash_count, 1);
    rider_down(true, 8); // already off: nothing more
    EXPECT_EQ(b->crash_count, 1);
}

TEST_F(BikeStepAlone, HittingAnObjectFasterThanTwentyFeetASecondCrashes)
{
    bike* b = rider_at(512, 512);
    contact_test::test_shape post{{contact_test::sphere_at(0, 0, 0, 1.0f)}};
    const dReal* r = dBodyGetPosition(b->rider);
    const float at[3] = {float(r[0]) + 1.2f, float(r[1]), float(r[2])};
    const float* identity = contact_test::identity;
    dBodySetLinearVel(b->rider, 20, 0, 0);
    EXPECT_EQ(collide_bike_with_object(b, post.instance, nullptr, at, identity) & 0x40, 0x40);
    EXPECT_EQ(b->crash_timer, 0);
    // Against a moving object the relative speed counts.
    dBodyID mover = dBodyCreate(ode_world);
    dBodySetLinearVel(mover, -0.2, 0, 0);
    collide_bike_with_object(b, post.instance, mover, at, identity);
    EXPECT_EQ(b->crash_timer, 512);
    dBodyDestroy(mover);
}

TEST_F(BikeStepAlone, BikeContactsKnockFrontToFrontAndFrontToSide)
{
    // Head on: b faces +z, its front wheel 2 ft from a's.
    bike* a = rider_at(512, 512);
    bike* b = make();
    bike_rotate(b, 0, 1, 0, 3.14159265f);
    place(b, 512, 512 + 0.22f);
    dBodySetLinearVel(a->frame, 0, 0, -12);
    dBodySetLinearVel(b->frame, 0, 0, 12);
    a->last_line_ids[2] = 7;
    race_clock = 50;
    int mask = collide_bikes(a, b, 0);
    EXPECT_EQ(mask & 0x12, 0x02);
    EXPECT_EQ(a->knock_timer, 192.0f);
    EXPECT_EQ(b->knock_timer, 192.0f);
    EXPECT_EQ(a->last_bike_contact_tick, 50);
    EXPECT_EQ(b->first_bike_contact_tick, 50);
    EXPECT_EQ(a->last_line_ids[2], 0);
    // Their second contact in the tick pushes by penalty forces, no joints.
    size_t made = joints().size();
    EXPECT_NE(collide_bikes(a, b, 0), 0);
    EXPECT_EQ(joints().size(), made);
    EXPECT_GT(made, 0u);

    // a's front into the side of a bike moving at 6 ft/s: a is knocked and
    // the struck rider's protection is stretched.
    bike* c = rider_at(100, 100);
    race_clock = 60;
    a->knock_timer = 0;
    v3 front = body_position(a->front_wheel);
    dBodySetPosition(c->frame, front.x, front.y + 0.5f, front.z - 1.2f);
    dBodySetLinearVel(c->frame, 6, 0, 0);
    c->knock_timer = -5;
    mask = collide_bikes(a, c, 0);
    EXPECT_EQ(mask, 0x01);
    EXPECT_EQ(a->knock_timer, 256.0f);
    EXPECT_EQ(c->knock_timer, -640.0f);
    // At 4 ft/s nothing changes.
    a->knock_timer = 0;
    c->knock_timer = -5;
    race_clock = 61;
    dBodySetLinearVel(c->frame, 4, 0, 0);
    collide_bikes(a, c, 0);
    EXPECT_EQ(a->knock_timer, 0.0f);
    EXPECT_EQ(c->knock_timer, -5.0f);
}

// Two bikes locked together at walking pace part: after 3 s of unbroken
// contact they pass through each other for 2 s, then touch again. Bikes
// rubbing at racing speed, or touching now and then, never part.
TEST_F(BikeStepAlone, BikesLockedTogetherPartAfterThreeSeconds)
{
    bike* a = rider_at(512, 512);
    bike* b = make();
    bike_rotate(b, 0, 1, 0, 3.14159265f);
    place(b, 512, 512 + 0.22f);
    auto touching_for = [&](int ticks) {
        int touched = 0;
        for (int k = 0; k < ticks; k++) {
            race_clock++;
            touched += collide_bikes(a, b, 0) != 0;
        }
        return touched;
    };
    race_clock = 1000;
    EXPECT_EQ(touching_for(385), 385) << "3 s of contact after the first";
    EXPECT_EQ(touching_for(255), 0);
    EXPECT_EQ(touching_for(10), 10) << "touching again after 2 s";

    // At 12 ft/s the same contact never parts.
    bike_reset(a);
    bike_reset(b);
    place(a, 512, 512);
    bike_rotate(b, 0, 1, 0, 3.14159265f);
    place(b, 512, 512 + 0.22f);
    race_clock = 5000;
    for (int k = 0; k < 600; k++) {
        dBodySetLinearVel(a->frame, 0, 0, -12);
        dBodySetLinearVel(b->frame, 0, 0, 12);
        race_clock++;
        ASSERT_NE(collide_bikes(a, b, 0), 0) << k;
    }
    // Nor does slow contact with a break of a tick in it.
    race_clock = 9000;
    dBodySetLinearVel(a->frame, 0, 0, 0);
    dBodySetLinearVel(b->frame, 0, 0, 0);
    for (int k = 0; k < 600; k++) {
        race_clock += k % 300 == 299 ? 2 : 1;
        ASSERT_NE(collide_bikes(a, b, 0), 0) << k;
    }
}

TEST_F(BikeStepAlone, OnlineTheFrameOnAnotherBikesFrontIsOnlyDetected)
{
    bike* a = rider_at(300, 300);
    bike* b = rider_at(700, 700);
    v3 front = body_position(b->front_wheel);
    dBodySetPosition(a->frame, front.x, front.y + 0.9f, front.z);
    race_clock = 10;
    joints().clear();
    EXPECT_EQ(collide_bikes(a, b, 1) & 0x02, 0x02);
    EXPECT_TRUE(joints().empty());
    EXPECT_EQ(b->last_bike_contact_tick, 10);
    // Offline the same touch pushes.
    race_clock = 11;
    EXPECT_EQ(collide_bikes(a, b, 0) & 0x02, 0x02);
    EXPECT_FALSE(joints().empty());
}

TEST_F(BikeStepAlone, ArcadeGripFallsWithLean)
{
    bike* b = make();
    bike_rotate(b, 0, 0, 1, 3.14159265f / 2);
    place(b, 512, 512, -0.05f);
    bike_set_arcade_physics(b, 1);
    joints().clear();
    collide_bike_with_terrain(b);
    // Every wheel joint made with the tile's grip (1.0) times 0.625.
    int wheel_joints = 0;
    for (const auto& j : joints())
        if (j.body1 == b->front_wheel || j.body1 == b->rear_wheel) {
            EXPECT_NEAR(j.contact.surface.mu, 0.625, 1e-6);
            wheel_joints++;
        }
    EXPECT_GT(wheel_joints, 0);
}

} // namespace

namespace {

using namespace dynamics_test;

class Assists : public Dynamics {};

TEST_F(Assists, BackingUpPushesInPulsesAndOnlyOneSecondInFourBeforeTheStart)
{
    bike* b = rider_at(512, 512);
    bike_set_back_up(b, 1);
    auto push = [&](int clock) {
        race_clock = clock;
        dBodySetForce(b->frame, 0, 0, 0);
        b->sit_dab = 0;
        bike_back_up_or_dab(b);
        dJointGroupEmpty(contact_group);
        return dBodyGetForce(b->frame)[2];
    };
    race_start_tick = 0;
    EXPECT_EQ(push(128 * 4), 0.0);           // the start of a pulse
    EXPECT_NEAR(push(128 * 4 + 64), 2000.0, 1e-3); // its peak: walked backward (+z)
    EXPECT_EQ(b->sit_dab, 1.0f);
    race_start_tick = 1000;
    EXPECT_NEAR(push(64), 2000.0, 1e-3);     // the first second of four
    EXPECT_EQ(push(128 + 64), 0.0);          // the other three rest
    // Crashed riders do not sit.
    b->crash_timer = 5;
    push(64);
    EXPECT_EQ(b->sit_dab, 0.0f);
}

TEST_F(Assists, AutoDabDecisions)
{
    bike* b = rider_at(512, 512);
    bike_set_throttle(b, 1);
    bike_set_clutch(b, 1);
    EXPECT_EQ(auto_dab_wanted(b, 1.0f), 0); // option off
    bike_set_dab_when_stopped(b, 1);
    EXPECT_EQ(auto_dab_wanted(b, 4.0f), 1);          // slower than 5 ft/s
    EXPECT_EQ(auto_dab_wanted(b, 100.0f), 0);        // 10 ft/s upright, driving
    bike_set_throttle(b, 0);
    EXPECT_EQ(auto_dab_wanted(b, 100.0f), 1);        // throttle shut
    EXPECT_EQ(auto_dab_wanted(b, 400.0f), 0);        // 20 ft/s upright: must lean
    EXPECT_EQ(auto_dab_wanted(b, 31.0f * 31.0f), 0); // above the dab speed
    b->knock_timer = -600;                           // just knocked: up to 75 ft/s
    bike_rotate(b, 0, 0, 1, 1.0f);                   // (about the origin: the lean is what counts)
    EXPECT_EQ(auto_dab_wanted(b, 50.0f * 50.0f), 1);
}

// A rider just knocked by another bike (knock timer -512 or below) dabs up
// to at least 75 ft/s, whatever the top dab speed; above it, and once the
// timer has risen past -512, the top dab speed alone counts. The bike leans
// a radian, enough for any dab speed up to 30 ft/s and beyond.
TEST_F(Assists, AKnockedRiderDabsUpToSeventyFiveFeetASecond)
{
    struct row {
        float knock_timer, max_dab_speed, speed;
        int dab;
    } rows[] = {
        {-640, 30, 74.9f, 1}, {-640, 30, 75.1f, 0}, {-512, 30, 74.9f, 1}, {-512, 30, 75.1f, 0},
        {-511, 30, 29.9f, 1}, {-511, 30, 30.1f, 0}, {0, 30, 31, 0},
        {-640, 80, 79.9f, 1}, {-640, 80, 80.1f, 0},
    };
    bike* b = rider_at(512, 512);
    bike_set_dab_when_stopped(b, 1);
    bike_set_throttle(b, 0);
    bike_rotate(b, 0, 0, 1, 1.0f);
    ASSERT_NEAR(body_roll_angle(b->frame), 1.0f, 1e-4f);
    for (const row& r : rows) {
        b->knock_timer = r.knock_timer;
        b->max_dab_speed = r.max_dab_speed;
        EXPECT_EQ(auto_dab_wanted(b, r.speed * r.speed), r.dab)
            << "knock timer " << r.knock_timer << ", top dab speed " << r.max_dab_speed << ", at " << r.speed;
    }
}

// Driving slowly (10 ft/s, throttle and clutch in), the rider puts a foot
// down only once the bike leans past pi / 16 (11.25 degrees) either way.
TEST_F(Assists, AutoDabWhileDrivingSlowlyStartsAtASixteenthOfPiOfLean)
{
    bike* b = rider_at(512, 512);
    bike_set_dab_when_stopped(b, 1);
    bike_set_throttle(b, 1);
    bike_set_clutch(b, 1);
    const float lean = 3.14159265f / 16;
    struct {
        float roll;
        int dab;
    } rows[] = {{0, 0}, {0.97f * lean, 0}, {1.03f * lean, 1}, {-0.97f * lean, 0}, {-1.03f * lean, 1}};
    for (const auto& r : rows) {
        bike_rotate(b, 0, 0, 1, r.roll);
        EXPECT_NEAR(body_roll_angle(b->frame), r.roll, 1e-4f);
        EXPECT_EQ(auto_dab_wanted(b, 100.0f), r.dab) << "roll " << r.roll;
        bike_rotate(b, 0, 0, 1, -r.roll);
    }
}

TEST_F(Assists, AtAStandstillTheHoldBrakesAndStopsTheBike)
{
    bike* b = rider_at(512, 512);
    bike_set_dab_when_stopped(b, 1);
    b->front_contact.depth = b->rear_contact.depth = 0.1f;
    dBodySetLinearVel(b->frame, 1, 0, 0);
    bike_back_up_or_dab(b);
    EXPECT_EQ(b->front_brake, 1.0f);
    EXPECT_EQ(b->rear_brake, 1.0f);
    EXPECT_NEAR(b->sit_dab, 1.0f - 1.0f / b->max_dab_speed, 1e-6);
    EXPECT_NEAR(dBodyGetForce(b->frame)[0], -1000.0 * 0.6, 1e-3);
    // One wheel in the air: no hold.
    b->front_brake = b->rear_brake = 0;
    b->front_contact.depth = 0;
    bike_back_up_or_dab(b);
    EXPECT_EQ(b->front_brake, 0.0f);
}

// Standing and leaning over, the rider pushes the bike back up with 400 lb
// sideways high on the frame (4 ft up its own y axis), lifting an eighth of
// that as it goes: a lean either way gets the same push the other way.
TEST_F(Assists, AtAStandstillTheRiderHoldsALeaningBikeUpWithFourHundredPounds)
{
    for (float roll : {0.3f, -0.3f}) {
        bike* b = rider_at(512, 512);
        bike_rotate(b, 0, 0, 1, roll);
        dBodySetLinearVel(b->frame, 0, 0, 0);
        dBodySetAngularVel(b->frame, 0, 0, 0);
        b->sit_dab = 1;
        b->front_contact.depth = b->rear_contact.depth = 0.1f;
        dBodySetForce(b->frame, 0, 0, 0);
        dBodySetTorque(b->frame, 0, 0, 0);
        apply_rider_assists(b);
        const dReal* R = dBodyGetRotation(b->frame);
        float push = roll > 0 ? 400.0f : -400.0f; // along the frame's x axis
        const dReal* f = dBodyGetForce(b->frame);
        EXPECT_NEAR(f[0], push * R[0], 1e-2) << roll;
        EXPECT_NEAR(f[1], push * R[4] + 400.0 / 8, 1e-2) << roll;
        EXPECT_NEAR(f[2], push * R[8], 1e-2) << roll;
    }
}

// A fallen bike (lying at 0.6 rad, standing still) with the realign option
// is turned about the vertical toward its target (here the next gate) by a
// yaw motor of at most 320 lb ft per pound of bike; a target nearly
// straight ahead, within a quarter slope, gets a share of it that shrinks
// with the angle (4 x tan of it).
TEST_F(Assists, AFallenBikeIsTurnedTowardTheNextGateWithThreeHundredAndTwentyPerPound)
{
    const double degree = 3.14159265358979 / 180.0;
    struct realign_case {
        const char* where;
        double dx, dz; // from the frame to the gate
        double share;  // of the full yaw torque
    };
    const realign_case cases[] = {
        {"behind", 0, 30, 1},
        {"ahead, 10 degrees right", 30 * std::tan(10 * degree), -30, 4 * std::tan(10 * degree)},
        {"ahead, 5 degrees left", -30 * std::tan(5 * degree), -30, 4 * std::tan(5 * degree)},
        {"ahead, 45 degrees right", 30, -30, 1},
    };
    timing_gate gate = {};
    int sequence[1] = {0};
    gate_records = &gate;
    gate_sequence = sequence;
    gate_count = 1;
    first_lap_length = 1;
    for (const realign_case& c : cases) {
        bike* b = rider_at(512, 512);
        bike_rotate(b, 0, 0, 1, 0.6f);
        bike_set_realign_after_fall(b, 1);
        for (dBodyID body : {b->frame, b->front_wheel, b->rear_wheel, b->fork_upper, b->fork_lower, b->swingarm, b->rider}) {
            dBodySetLinearVel(body, 0, 0, 0);
            dBodySetAngularVel(body, 0, 0, 0);
        }
        b->sit_dab = 1;
        b->front_contact.depth = b->rear_contact.depth = 0.1f;
        const dReal* p = dBodyGetPosition(b->frame);
        gate.x = float(p[0] + c.dx);
        gate.y = float(p[1]);
        gate.z = float(p[2] + c.dz);
        dJointGroupEmpty(contact_group);
        apply_rider_assists(b);
        dJointID motor = nullptr;
        for (int i = 0; i < dBodyGetNumJoints(b->frame); i++)
            if (dJointGetType(dBodyGetJoint(b->frame, i)) == dJointTypeAMotor)
                motor = dBodyGetJoint(b->frame, i);
        ASSERT_NE(motor, nullptr) << c.where;
        EXPECT_NEAR(dJointGetAMotorParam(motor, dParamFMax), c.share * 320.0 * b->total_mass,
            1e-4 * 320.0 * b->total_mass) << c.where;
        EXPECT_NEAR(std::fabs(dJointGetAMotorParam(motor, dParamVel)), 3.14159265358979 / 2, 1e-5) << c.where;
        dJointGroupEmpty(contact_group);
    }
    gate_records = nullptr;
    gate_sequence = nullptr;
    gate_count = first_lap_length = 0;
}

// Rolling at walking pace the hold-up lets the bike keep a lean of 1.25 x
// (1 - (1 - v^2/vm^2)^32) of the lean limit (vm the top dab speed) and
// pushes in full only a quarter radian beyond it: leaning an eighth of a
// radian past that lean, the push is half of 400 lb at every speed.
TEST_F(Assists, RollingSlowlyTheHoldUpLetsTheBikeKeepTheLeanOfItsSpeed)
{
    for (float v : {2.0f, 3.0f, 4.5f}) {
        bike* b = rider_at(512, 512);
        double q = double(v) * v / (double(b->max_dab_speed) * b->max_dab_speed);
        double kept = 1.25 * (1 - std::pow(1 - q, 32)) * b->roll_limit_angle;
        bike_rotate(b, 0, 0, 1, float(kept + 0.125));
        dBodySetLinearVel(b->frame, 0, 0, -v);
        dBodySetAngularVel(b->frame, 0, 0, 0);
        b->sit_dab = 1;
        b->steer = 0;
        b->front_contact.depth = b->rear_contact.depth = 0.1f;
        dBodySetForce(b->frame, 0, 0, 0);
        apply_rider_assists(b);
        const dReal* R = dBodyGetRotation(b->frame);
        EXPECT_NEAR(dBodyGetForce(b->frame)[0], 200.0 * R[0], 0.2) << v << " ft/s";
    }
}

TEST_F(Assists, WhileCrashedTheFootOnlyComesDown)
{
    bike* b = rider_at(512, 512);
    b->crash_timer = 100;
    b->dab = 0.5f;
    b->sit_dab = 1;
    dBodySetForce(b->frame, 0, 0, 0);
    apply_rider_assists(b);
    EXPECT_FLOAT_EQ(b->dab, 0.5f + 8.0f / 128.0f);
    EXPECT_EQ(dBodyGetForce(b->frame)[0], 0.0);
    // Arcade physics: only the dab rises.
    b->crash_timer = 0;
    bike_set_arcade_physics(b, 1);
    b->front_contact.depth = 0.1f;
    apply_rider_assists(b);
    EXPECT_FLOAT_EQ(b->dab, 0.5f + 16.0f / 128.0f);
    EXPECT_EQ(dBodyGetForce(b->frame)[0], 0.0);
    EXPECT_EQ(dBodyGetForce(b->frame)[1], 0.0);
}

} // namespace

namespace {

// Every contact joint as its bits, for comparing two runs of the same tests.
std::vector<std::vector<unsigned char>> contact_bits()
{
    std::vector<std::vector<unsigned char>> out;
    for (const contact_test::recorded_contact& c : contact_test::recorded()) {
        std::vector<unsigned char> bits(sizeof c.contact + 2 * sizeof(dBodyID));
        memcpy(bits.data(), &c.contact, sizeof c.contact);
        memcpy(bits.data() + sizeof c.contact, &c.body1, sizeof c.body1);
        memcpy(bits.data() + sizeof c.contact + sizeof c.body1, &c.body2, sizeof c.body2);
        out.push_back(bits);
    }
    return out;
}

} // namespace

// The pair tests made on part poses read once a tick (which first screen
// each part pair on those poses alone) make every contact, in the same
// order and to the bit, and the same hit masks, that tests reading each
// bike's bodies themselves make: bikes turned every way and tangled within
// a few feet of each other, near the field and far out, where the box test
// is no longer trusted.
TEST_F(BikeStepAlone, PairTestsOnPosesReadOnceMakeTheContactsOfTheirOwnReadings)
{
    // Long parts, so that a part's box is much tighter than its ball.
    sim_test::write_data("generic_rider.shp", "5\n0 -0.8 0 0.3 0.8 2500 250\n0 -0.4 0 0.3 0.8 2500 250\n"
                                              "0 0 0 0.3 0.8 2500 250\n0 0.4 0.1 0.3 0.8 2500 250\n"
                                              "0 0.8 0.2 0.35 0.8 2500 250\n");
    sim_test::write_data("generic_frame.shp", "4\n0 0 -0.9 0.35 0.6 2500 250\n0 0 -0.3 0.35 0.6 2500 250\n"
                                              "0 0.1 0.3 0.35 0.6 2500 250\n0 0.2 0.9 0.35 0.6 2500 250\n");
    sim_test::write_data("generic_fork_upper.shp", "3\n0 -0.6 0 0.2 0.6 2500 250\n0 -0.3 0 0.2 0.6 2500 250\n"
                                                   "0 0 0 0.2 0.6 2500 250\n");
    constexpr int count = 4;
    bike* bikes[count];
    for (int k = 0; k < count; k++)
        bikes[k] = make("vrf450(2013)", k);

    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    auto turn = [&](dBodyID body) {
        dQuaternion q = {unit(random), unit(random), unit(random), unit(random)};
        dNormalize4(q);
        dBodySetQuaternion(body, q);
    };
    // Near the field, far out, and beyond where the box test is trusted.
    const float bases[] = {500.0f, 30000.0f, 70000.0f};
    int pairs = 0, touching = 0, contacts = 0;
    for (int round = 0; round < 300; round++) {
        float base = bases[round % 3];
        for (bike* b : bikes) {
            // Turned about the origin from the rest pose there, then moved.
            bike_reset(b);
            bike_rotate(b, unit(random), unit(random), unit(random), 3.2f * unit(random));
            bike_move(b, base + 2.0f * unit(random), 20.0f + 1.5f * unit(random), base + 2.0f * unit(random));
            // Parts turned away from the bike's rest pose too.
            if (round % 2)
                for (dBodyID body : {b->rider, b->fork_upper, b->front_wheel})
                    turn(body);
        }
        for (int i = 0; i < count; i++)
            for (int j = i + 1; j < count; j++) {
                bike* a = bikes[i];
                bike* b = bikes[j];
                bike_bound around_b;
                bike_bound_of(b, &around_b);
                int online = (round / 3) % 2;
                const wheel_contact wheels[4] = {a->front_contact, a->rear_contact, b->front_contact, b->rear_contact};
                int mask_a[2], mask_b[2];
                std::vector<std::vector<unsigned char>> made[2];
                for (int read = 0; read < 2; read++) {
                    a->front_contact = wheels[0];
                    a->rear_contact = wheels[1];
                    b->front_contact = wheels[2];
                    b->rear_contact = wheels[3];
                    joints().clear();
                    if (read)
                        bike_pair_poses_begin(bikes, count);
                    mask_b[read] = bike_parts_against(a, b, online, &around_b, contact_joint, &mask_a[read]);
                    if (read)
                        bike_pair_poses_end();
                    made[read] = contact_bits();
                    dJointGroupEmpty(contact_group);
                }
                ASSERT_EQ(mask_b[1], mask_b[0]) << "round " << round << ", bikes " << i << " and " << j;
                ASSERT_EQ(mask_a[1], mask_a[0]) << "round " << round << ", bikes " << i << " and " << j;
                ASSERT_EQ(made[1], made[0]) << "round " << round << ", bikes " << i << " and " << j;
                pairs++;
                touching += mask_b[0] != 0;
                contacts += int(made[0].size());
            }
    }
    // The poses are tangled enough that many pairs touch and many do not.
    EXPECT_GT(touching, pairs / 5);
    EXPECT_LT(touching, pairs * 4 / 5);
    EXPECT_GT(contacts, touching);
}
