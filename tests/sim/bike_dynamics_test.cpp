// The arithmetic of the bike's dynamics on bikes at rest: engine torque,
// gear choice, the clutch, the steering lock, servo and travel angle, the
// pose functions and limb limits, tethers, crash starts and the object grid.

#include "dynamics_fixture.h"

#include "contact_fixture.h"
#include "sim/dynamics_local.h"

#include <algorithm>
#include <cstdio>
#include <iomanip>

namespace {

using namespace dynamics_test;

constexpr double pi = 3.14159265358979323846;

std::vector<contact_test::recorded_contact>& joints() { return contact_test::recorded(); }

class BikeArithmetic : public Dynamics {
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

    // A bike on the ground, with curves of our own: closed throttle 2 - k/2
    // and open throttle 10 + 3k at point k, except where a test says.
    bike* engine_bike()
    {
        bike* b = rider_at(512, 512);
        for (int k = 0; k < torque_curve_points; k++) {
            b->info.closed_throttle_torque[k] = 2.0f - 0.5f * float(k);
            b->info.open_throttle_torque[k] = 10.0f + 3.0f * float(k);
        }
        return b;
    }
    static void set_rpm(bike* b, double rpm) { b->engine_speed = float(rpm / 9.549296585513721); }
};

// ---------------------------------------------------------------------------
// Engine torque
// ---------------------------------------------------------------------------

TEST_F(BikeArithmetic, TorqueCurvesAreReadBetweenPointsAndBlendedByThrottle)
{
    bike* b = engine_bike();
    struct row {
        double rpm;
        float throttle;
        float torque;
    } rows[] = {
        {3250, 1.0f, 10.0f + 3.0f * 6.5f},       // between points 6 and 7
        {3250, 0.0f, 2.0f - 0.5f * 6.5f},
        {3250, 0.5f, (2.0f - 3.25f + 10.0f + 19.5f) / 2.0f},
        {0, 1.0f, 10.0f},
        {-4000, 1.0f, 10.0f},                   // a negative speed reads point 0
        {24500, 1.0f, 10.0f + 3.0f * 49.0f},
        {90000, 0.0f, 2.0f - 0.5f * 49.0f},     // past the last point it holds
    };
    for (const row& r : rows) {
        set_rpm(b, r.rpm);
        b->throttle = r.throttle;
        EXPECT_NEAR(bike_engine_torque(b), r.torque, 2e-3) << r.rpm << " rpm, throttle " << r.throttle;
    }
    set_rpm(b, 3250);
    EXPECT_NEAR(bike_engine_rpm(b), 3250.0f, 0.01f);
}

TEST_F(BikeArithmetic, TheFirstModelsCurveAtThirtyTwoHundredFifty)
{
    bike* b = rider_at(512, 512);
    set_rpm(b, 3250);
    b->throttle = 1;
    EXPECT_NEAR(bike_engine_torque(b), 12.55f, 1e-3f);
    b->throttle = 0;
    EXPECT_NEAR(bike_engine_torque(b), -2.0f, 1e-3f);
    b->throttle = 0.5f;
    EXPECT_NEAR(bike_engine_torque(b), 5.275f, 1e-3f);
}

TEST_F(BikeArithmetic, StopWheeliesCutsDriveOnlyWhileTheNoseRises)
{
    bike* b = engine_bike();
    bike_set_stop_wheelies(b, 3);
    set_rpm(b, 6000);
    b->throttle = 1;
    b->front_contact.depth = 0;
    b->rear_contact.depth = 0.05f;
    EXPECT_EQ(bike_engine_torque(b), 0.0f);

    // The nose falling faster than 1/32 rad/s: the drive is back. Pitching
    // nose down is a negative turn about the frame's own x axis.
    dBodySetAngularVel(b->frame, -0.05, 0, 0);
    EXPECT_GT(bike_engine_torque(b), 0.0f);
    dBodySetAngularVel(b->frame, -0.02, 0, 0);
    EXPECT_EQ(bike_engine_torque(b), 0.0f);

    // Engine braking is never cut; Front Only does not cut; both wheels down.
    b->throttle = 0;
    set_rpm(b, 12000);
    EXPECT_LT(bike_engine_torque(b), 0.0f);
    b->throttle = 1;
    bike_set_stop_wheelies(b, 2);
    EXPECT_GT(bike_engine_torque(b), 0.0f);
    bike_set_stop_wheelies(b, 3);
    b->front_contact.depth = 0.05f;
    EXPECT_GT(bike_engine_torque(b), 0.0f);
}

// ---------------------------------------------------------------------------
// Automatic shifting
// ---------------------------------------------------------------------------

class Shifting : public BikeArithmetic {
protected:
    bike* b = nullptr;
    void SetUp() override
    {
        BikeArithmetic::SetUp();
        b = engine_bike();
        bike_set_automatic_shifting(b, 1);
        // Rear suspension loaded: the swingarm turned up past 0.01 rad.
        dMatrix3 r;
        dRFromAxisAndAngle(r, 1, 0, 0, 0.05);
        dBodySetRotation(b->swingarm, r);
        if (dJointGetHingeAngle(b->swingarm_pivot) > 0) {
            dRFromAxisAndAngle(r, 1, 0, 0, -0.05);
            dBodySetRotation(b->swingarm, r);
        }
        ASSERT_LT(dJointGetHingeAngle(b->swingarm_pivot), -0.01);
    }
    // The rear wheel turning so that the current gear implies rpm.
    void wheel_at(double rpm)
    {
        double g = b->info.gear_ratios[b->gear] * b->info.primary_ratio * b->final_drive;
        // The axle's rate is the swingarm's spin less the wheel's about x.
        dBodySetAngularVel(b->rear_wheel, -rpm / 9.549296585513721 / g, 0, 0);
        ASSERT_NEAR(dJointGetHingeAngleRate(b->rear_axle) * g * 9.549296585513721, rpm, 1e-3);
    }
};

TEST_F(Shifting, UpAboveTheUpshiftSpeedOnlyOnEvery32ndTick)
{
    wheel_at(b->info.upshift_rpm + 100);
    int shifted_at = -1;
    for (race_clock = 1; race_clock <= 64; race_clock++) {
        int before = b->gear;
        bike_auto_shift(b);
        if (b->gear != before) {
            EXPECT_EQ(b->gear, before + 1) << race_clock;
            if (shifted_at < 0)
                shifted_at = race_clock;
            wheel_at(b->info.upshift_rpm + 100);
        }
        EXPECT_TRUE(b->gear == before || race_clock % 32 == 0) << race_clock;
    }
    EXPECT_EQ(shifted_at, 32);
    EXPECT_EQ(b->gear, 2);
}

TEST_F(Shifting, DownBelowTheDownshiftSpeedAndNotPastTheBox)
{
    b->gear = 2;
    wheel_at(b->info.downshift_rpm - 100);
    race_clock = 64;
    bike_auto_shift(b);
    EXPECT_EQ(b->gear, 1);
    b->gear = 0;
    bike_auto_shift(b);
    EXPECT_EQ(b->gear, 0);

    // In between nothing changes.
    b->gear = 2;
    wheel_at(0.5 * (b->info.downshift_rpm + b->info.upshift_rpm));
    bike_auto_shift(b);
    EXPECT_EQ(b->gear, 2);

    // The first model has no sixth gear: fifth stays fifth.
    ASSERT_LE(b->info.gear_ratios[5], 0.0f);
    b->gear = 4;
    wheel_at(b->info.upshift_rpm + 500);
    bike_auto_shift(b);
    EXPECT_EQ(b->gear, 4);
}

TEST_F(Shifting, HeldOffByWheelspinAnUnloadedSwingarmOrTheOptionOff)
{
    wheel_at(b->info.upshift_rpm + 100);
    race_clock = 32;
    b->rear_contact.depth = 0.1f;
    b->rear_contact.velocity[2] = 2.01f; // slipping faster than 2 ft/s
    bike_auto_shift(b);
    EXPECT_EQ(b->gear, 0);
    b->rear_contact.velocity[2] = 1.99f;
    bike_auto_shift(b);
    EXPECT_EQ(b->gear, 1);

    bike_set_automatic_shifting(b, 0);
    wheel_at(b->info.upshift_rpm + 100);
    bike_auto_shift(b);
    EXPECT_EQ(b->gear, 1);

    bike_set_automatic_shifting(b, 1);
    dBodySetRotation(b->swingarm, dBodyGetRotation(b->frame));
    bike_auto_shift(b);
    EXPECT_EQ(b->gear, 1);
}

// ---------------------------------------------------------------------------
// Drivetrain and clutch
// ---------------------------------------------------------------------------

class Drivetrain : public BikeArithmetic {
protected:
    bike* b = nullptr;
    void SetUp() override
    {
        BikeArithmetic::SetUp();
        b = engine_bike();
        bike_set_auto_clutch_rpms(b, 5000);
    }
    double ratio() const { return b->info.gear_ratios[b->gear] * b->info.primary_ratio * b->final_drive; }
    // The torque about x the drivetrain put on the rear wheel (body frame =
    // world frame at the rest pose).
    double wheel_torque()
    {
        dBodySetTorque(b->rear_wheel, 0, 0, 0);
        dBodySetTorque(b->frame, 0, 0, 0);
        bike_drivetrain(b);
        EXPECT_EQ(dBodyGetTorque(b->frame)[0], -dBodyGetTorque(b->rear_wheel)[0]);
        return -dBodyGetTorque(b->rear_wheel)[0];
    }
};

TEST_F(Drivetrain, TheAntiStallBandScalesDriveButNotEngineBraking)
{
    struct row {
        double rpm;
        float windup;
        float engagement; // the clutch factor the torque is squared with
    } rows[] = {
        {6000, 0.01f, 0.5f},  // half way through the band, driving
        {8000, 0.01f, 1.0f},  // above the band
        {5000, 0.01f, 0.0f},  // at the bottom of the band the clutch is open
        {6000, -0.2f, 1.0f},  // engine braking: the driver's lever only
    };
    for (const row& r : rows) {
        set_rpm(b, r.rpm);
        b->clutch = 1;
        b->drive_angle = r.windup;
        float speed = b->engine_speed;
        float x = std::fmin(std::fmax(speed * b->info.drive_damping, -500.0f), 500.0f) + b->info.drive_stiffness * r.windup;
        float expected = r.engagement * r.engagement * x;
        EXPECT_NEAR(wheel_torque(), expected, std::fabs(expected) * 1e-4 + 1e-6) << r.rpm << " " << r.windup;
    }
}

TEST_F(Drivetrain, EngineSpeedFollowsTorqueLessLoad)
{
    set_rpm(b, 8000);
    b->clutch = 1;
    b->throttle = 1;
    b->drive_angle = 0.01f;
    float before = b->engine_speed;
    float t = bike_engine_torque(b);
    double tau = wheel_torque();
    double expected = before + (1.0 / 128.0) * (t - tau / ratio()) / b->engine_inertia;
    EXPECT_NEAR(b->engine_speed, expected, std::fabs(expected) * 1e-5);
    // The drive side moved on by the engine's turn carried down to the wheel.
    EXPECT_NEAR(b->drive_angle, 0.01 + (1.0 / 128.0) * b->engine_speed / ratio(), 1e-5);
}

TEST_F(Drivetrain, WithTheClutchOutNothingIsCarriedAndTheDriveSideFollowsTheWheel)
{
    set_rpm(b, 9000);
    b->clutch = 0;
    b->drive_angle = 0.5f;
    EXPECT_EQ(wheel_torque(), 0.0);
    double theta = dJointGetHingeAngle(b->rear_axle);
    EXPECT_NEAR(b->drive_angle, theta + (1.0 / 128.0) * b->engine_speed / ratio(), 1e-5);
}

TEST_F(Drivetrain, TheWindUpSlipsPastAQuarterTurnTimesTheClutch)
{
    set_rpm(b, 9000);
    b->clutch = 0.5f;
    b->drive_angle = 1.0f; // beyond 0.5 x pi/4
    wheel_torque();
    double theta = dJointGetHingeAngle(b->rear_axle);
    EXPECT_NEAR(b->drive_angle, theta + 0.5 * 0.7853982 + (1.0 / 128.0) * b->engine_speed / ratio(), 1e-5);
}

TEST_F(Drivetrain, AHugeOrBrokenDriveAngleComesBackIntoRange)
{
    for (float bad : {1e30f, -3e20f, std::nanf("")}) {
        b->drive_angle = bad;
        b->clutch = 0;
        b->engine_speed = 0;
        bike_drivetrain(b);
        EXPECT_TRUE(b->drive_angle >= -3.1416f && b->drive_angle <= 3.1416f) << bad << " -> " << b->drive_angle;
    }
}

// ---------------------------------------------------------------------------
// Steering
// ---------------------------------------------------------------------------

TEST_F(BikeArithmetic, SteeringLockBySpeedAndSurface)
{
    bike* b = rider_at(512, 512);
    bike_set_full_lock_speed(b, 10);
    bike_set_restricted_lock_speed(b, 50);
    bike_set_restricted_lock_angle(b, 0.05f);
    const float quarter = 0.7853982f;
    EXPECT_FLOAT_EQ(steering_lock_angle(b, 0, 1), quarter);
    EXPECT_FLOAT_EQ(steering_lock_angle(b, 10, 1), quarter);
    EXPECT_FLOAT_EQ(steering_lock_angle(b, 50, 1), 0.05f);
    EXPECT_FLOAT_EQ(steering_lock_angle(b, 80, 1), 0.05f);
    EXPECT_FLOAT_EQ(steering_lock_angle(b, 80, 0.5f), 0.1f);
    // Little grip counts as 1/8 of full grip.
    EXPECT_FLOAT_EQ(steering_lock_angle(b, 80, 0.05f), 0.4f);
    EXPECT_FLOAT_EQ(steering_lock_angle(b, 80, 0.01f), 0.4f);
    bike_set_restricted_lock_angle(b, 0.5f);
    EXPECT_FLOAT_EQ(steering_lock_angle(b, 80, 0.125f), quarter);
    // In between it blends by the inverse of the speed.
    float k = (1.0f / 20.0f - 1.0f / 50.0f) / (1.0f / 10.0f - 1.0f / 50.0f);
    bike_set_restricted_lock_angle(b, 0.05f);
    EXPECT_NEAR(steering_lock_angle(b, 20, 1), 0.05f + (quarter - 0.05f) * k, 1e-6);
    // A restricted speed at or below the full-lock one ends the blend 1 ft/s later.
    bike_set_restricted_lock_speed(b, 5);
    EXPECT_FLOAT_EQ(steering_lock_angle(b, 11, 1), 0.05f);
}

TEST_F(BikeArithmetic, ANoLockSettingAtSpeedLeavesTheControllerFinite)
{
    // A restricted lock of 0 gives a lock of 0 at speed, and the steer factor
    // would divide 0 by 0.
    bike* b = rider_at(512, 512);
    bike_set_restricted_lock_angle(b, 0);
    b->front_contact.depth = 0.05f;
    dBodySetAngularVel(b->front_wheel, -80, 0, 0); // 93 ft/s at the tyre
    dBodySetLinearVel(b->front_wheel, 0, 0, -90);
    ASSERT_GT(dJointGetHingeAngleRate(b->front_axle), 60.0);
    steering_control(b);
    EXPECT_TRUE(std::isfinite(b->steer_factor));
    EXPECT_GE(b->steer_factor, 0.0f);
    EXPECT_LE(b->steer_factor, 1.0f);
    const dReal* t = dBodyGetTorque(b->front_wheel);
    EXPECT_TRUE(std::isfinite(t[0]) && std::isfinite(t[1]) && std::isfinite(t[2]));
}

// The upright bike rolling straight on the ground at v, its front wheel
// turning with it; no roll and no roll rate.
void rolling_upright(bike* b, float v)
{
    b->front_contact.depth = 0.05f;
    dBodySetLinearVel(b->frame, 0, 0, -v);
    dBodySetLinearVel(b->front_wheel, 0, 0, -v);
    dBodySetAngularVel(b->frame, 0, 0, 0);
    dBodySetAngularVel(b->front_wheel, -v / 0.8333, 0, 0);
}

// The steering torque on the front wheel about the fork's axis.
double fork_torque(bike* b)
{
    v3 axis = v3_load(b->info.steer_top_pos) - v3_load(b->info.steer_bottom_pos);
    axis = axis / v3_length(axis);
    dBodySetTorque(b->front_wheel, 0, 0, 0);
    dBodySetTorque(b->frame, 0, 0, 0);
    steering_control(b);
    const dReal* t = dBodyGetTorque(b->front_wheel);
    return t[0] * axis.x + t[1] * axis.y + t[2] * axis.z;
}

// Lean steering below 15 ft/s asks, for a full steer, a lean of
// (1 - (1 - v^2/vm^2)^4) of the lean limit (vm the top dab speed, 30), and
// above it the limit and on toward a full turn at vm. Each case steers just
// enough (0.1 / that lean) to ask for a roll rate of 0.25 rad/s: 0.125
// beyond the dead band, so the countersteer is half the steering strength
// (x 1.5 at the fork). Any other lean curve asks for a different rate.
TEST_F(BikeArithmetic, LeanSteeringAsksForTheLeanOfItsSpeed)
{
    const float limit = 0.6f, vm = 30.0f;
    struct lean_case {
        float speed;
        double lean; // of a full steer
    };
    auto low = [&](double v) { return (1 - std::pow(1 - v * v / (vm * vm), 4)) * limit; };
    auto high = [&](double v) { return limit + (2 * 3.14159265358979 - limit) * (v * v - 225) / (vm * vm - 225); };
    const lean_case cases[] = {{3, low(3)}, {6, low(6)}, {10, low(10)}, {14, low(14)}, {20, high(20)}};
    for (const lean_case& c : cases) {
        bike* b = rider_at(512, 512);
        bike_set_direct_steering(b, 0);
        bike_set_roll_limit_angle(b, limit);
        ASSERT_EQ(b->max_dab_speed, vm);
        rolling_upright(b, c.speed);
        ASSERT_NEAR(roll(b), 0.0, 1e-6);
        b->steer = float(0.1 / c.lean);
        EXPECT_NEAR(fork_torque(b), 0.5 * b->steering_strength * 1.5, 0.05) << c.speed;
        // Asked for nothing, it holds still.
        b->steer = 0;
        EXPECT_NEAR(fork_torque(b), 0.0, 1e-4) << c.speed;
    }
}

// The steer factor that lets the slow hold-up push: 0 with the fork
// turned up to 15 degrees into the lean, rising evenly to 1 at 30 degrees
// (the travel straight ahead, so only the fork angle counts).
TEST_F(BikeArithmetic, TheSteerFactorRisesFromFifteenToThirtyDegreesOfFork)
{
    const double degree = 3.14159265358979 / 180.0;
    struct fork_case {
        double roll, fork_degrees, factor;
    };
    const fork_case cases[] = {{0.1, 10, 0}, {0.1, 15, 0}, {0.1, 18, 0.2}, {0.1, 22.5, 0.5}, {0.1, 27, 0.8},
        {0.1, 30, 1}, {0.1, 40, 1}, {0.1, -22.5, 0}, {-0.1, -15, 0}, {-0.1, -22.5, 0.5}, {-0.1, -27, 0.8},
        {-0.1, 22.5, 0}};
    for (const fork_case& c : cases) {
        bike* b = rider_at(512, 512);
        bike_rotate(b, 0, 0, 1, float(c.roll));
        rolling_upright(b, 0.5f); // too slow for a travel angle
        v3 axis = body_vector_to_world(b->frame, v3_load(b->info.steer_top_pos) - v3_load(b->info.steer_bottom_pos));
        axis = axis / v3_length(axis);
        const dReal* frame_r = dBodyGetRotation(b->frame);
        // Turn the fork about its axis from the frame's orientation; flip
        // the turn if the hinge reads it the other way.
        for (double sign : {1.0, -1.0}) {
            dMatrix3 turn, r;
            dRFromAxisAndAngle(turn, axis.x, axis.y, axis.z, sign * c.fork_degrees * degree);
            dMultiply0_333(r, turn, frame_r);
            dBodySetRotation(b->fork_upper, r);
            if (dJointGetHingeAngle(b->steering) * c.fork_degrees >= 0)
                break;
        }
        ASSERT_NEAR(dJointGetHingeAngle(b->steering), c.fork_degrees * degree, 1e-4) << c.fork_degrees;
        ASSERT_EQ(front_wheel_travel_angle(b), 0.0f);
        ASSERT_EQ(roll(b) >= 0, c.roll >= 0);
        fork_torque(b);
        EXPECT_NEAR(b->steer_factor, c.factor, 1e-3) << c.roll << " rad, fork " << c.fork_degrees;
    }
}

// The travel part of the steer factor: with the fork straight and upright
// (roll 0 counts with the left), the factor is how far the front wheel's
// travel lies to the inside, between 0.25 g and (0.625 g + 0.125) of the
// lock, g rising evenly from 0 at 5 ft/s of front wheel speed to 1 at 15.
TEST_F(BikeArithmetic, TheSteerFactorsTravelBandWidensFromFiveToFifteenFeetASecond)
{
    const float front_speeds[] = {4, 5, 7, 8.5f, 10, 12, 14, 15, 16, 20};
    int inside_band = 0;
    for (float vf : front_speeds) {
        bike* b = rider_at(512, 512);
        bike_set_full_lock_speed(b, 10);
        bike_set_restricted_lock_speed(b, 50);
        bike_set_restricted_lock_angle(b, 0.0872665f);
        b->front_contact.depth = 0.05f;
        float rf = b->info.front_wheel_info.major_radius + b->info.front_wheel_info.minor_radius;
        dBodySetAngularVel(b->front_wheel, -vf / rf, 0, 0);
        // Drifting to the right while rolling ahead: the travel lies to the
        // right, the inside of a lean to the left.
        dBodySetLinearVel(b->front_wheel, 4, 0, -20);
        float measured_vf = rf * float(dJointGetHingeAngleRate(b->front_axle));
        ASSERT_NEAR(measured_vf, vf, 1e-3f);
        ASSERT_NEAR(dJointGetHingeAngle(b->steering), 0.0, 1e-6);
        float travel = front_wheel_travel_angle(b);
        ASSERT_LT(travel, -0.15f);

        float lock = steering_lock_angle(b, measured_vf, 1.0f);
        double g = std::clamp((double(measured_vf) - 5.0) / 10.0, 0.0, 1.0);
        double lo = 0.25 * g * lock, hi = (0.625 * g + 0.125) * lock;
        double want = std::clamp((-travel - lo) / (hi - lo), 0.0, 1.0);
        inside_band += want > 0.05 && want < 0.95;
        fork_torque(b);
        EXPECT_NEAR(b->steer_factor, want, 1e-4) << "front wheel at " << vf << " ft/s";
    }
    ASSERT_GE(inside_band, 4) << "the rows must show the band, not only its ends";
}

// Arcade steering rolls the frame toward the lean the input asks for
// (-steer x pi/4) with a one-step motor about the frame's own z axis, at
// 16 x (1.5 - 0.5 b) x the roll error held at 1/16 rad, b the roll damping's
// firmness (0 at 40, 1 at 80 and above).
TEST_F(BikeArithmetic, ArcadeRollMotorTurnsTowardTheAskedLeanFasterWhenSoft)
{
    struct row {
        float roll_damping, steer, roll;
    } rows[] = {
        {40, 0, 0.5f}, {20, 0, -0.5f}, {60, 1, 0}, {80, -1, 0}, {100, 0.5f, 0.2f},
        {40, 0, 0.03f}, {60, 0, -0.02f}, {80, 0.1f, -0.05f},
    };
    for (const row& r : rows) {
        bike* b = make();
        bike_set_roll_damping(b, r.roll_damping);
        b->steer = r.steer;
        bike_rotate(b, 0, 0, 1, r.roll);
        float roll = body_roll_angle(b->frame);
        ASSERT_NEAR(roll, r.roll, 1e-5f);
        arcade_steering(b);

        dJointID motor = nullptr;
        for (int k = 0; k < dBodyGetNumJoints(b->frame); k++) {
            dJointID j = dBodyGetJoint(b->frame, k);
            if (dJointGetType(j) == dJointTypeAMotor)
                motor = j;
        }
        ASSERT_NE(motor, nullptr) << r.roll_damping << " " << r.steer << " " << r.roll;
        double firmness = std::clamp((r.roll_damping - 40.0) * 0.025, 0.0, 1.0);
        double target = -r.steer * pi / 4;
        double want = 16 * (1.5 - 0.5 * firmness) * std::min(std::fabs(roll - target), 1.0 / 16);
        if (!(roll < target))
            want = -want;
        EXPECT_NEAR(dJointGetAMotorParam(motor, dParamVel), want, 1e-4)
            << "damping " << r.roll_damping << ", steer " << r.steer << ", roll " << r.roll;
        EXPECT_EQ(dJointGetAMotorParam(motor, dParamFMax), 1000.0);
        dVector3 axis;
        dJointGetAMotorAxis(motor, 0, axis);
        const dReal* rot = dBodyGetRotation(b->frame);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(axis[k], rot[k * 4 + 2], 1e-5) << "the frame's z axis";
        dJointGroupEmpty(contact_group);
    }
}

TEST_F(BikeArithmetic, ServoDeadBandGainAndLimit)
{
    bike* b = rider_at(512, 512);
    EXPECT_EQ(steering_servo(b, 0.02f), 0.0f);   // inside the dead band
    EXPECT_EQ(steering_servo(b, -0.03f), 0.0f);
    float e = 0.1f - 1.0f / 32.0f;
    EXPECT_NEAR(steering_servo(b, 0.1f), (8.0f * e - 1.0f / 2400.0f) * 0.5f, 1e-6);
    EXPECT_NEAR(steering_servo(b, -0.1f), -(8.0f * e - 1.0f / 2400.0f) * 0.5f, 1e-6);
    EXPECT_NEAR(steering_servo(b, 1.0f), 0.6666667f, 1e-6);  // error held at 0.25, then the limit
    EXPECT_NEAR(steering_servo(b, -1.0f), -0.6666667f, 1e-6);
}

TEST_F(BikeArithmetic, TravelAngleIsZeroBelowOneFootASecondAndSignedByTheSlip)
{
    bike* b = rider_at(512, 512);
    dBodySetLinearVel(b->front_wheel, 0, 0, -0.9);
    EXPECT_EQ(front_wheel_travel_angle(b), 0.0f);
    // Rolling straight ahead: no change needed.
    dBodySetLinearVel(b->front_wheel, 0, 0, -20);
    EXPECT_NEAR(front_wheel_travel_angle(b), 0.0f, 1e-6);
    // Drifting toward -x (the left): the fork would have to turn left, a
    // positive steering angle.
    dBodySetLinearVel(b->front_wheel, -5, 0, -20);
    float left = front_wheel_travel_angle(b);
    EXPECT_GT(left, 0.05f);
    EXPECT_LT(left, 0.3f);
    dBodySetLinearVel(b->front_wheel, 5, 0, -20);
    EXPECT_NEAR(front_wheel_travel_angle(b), -left, 1e-6);
}

TEST_F(BikeArithmetic, NoSteeringWhileCrashed)
{
    bike* b = rider_at(512, 512);
    b->crash_timer = 300;
    b->steer_factor = 0.7f;
    b->steer = 1;
    dBodySetTorque(b->front_wheel, 0, 0, 0);
    steering_control(b);
    EXPECT_EQ(b->steer_factor, 0.0f);
    const dReal* t = dBodyGetTorque(b->front_wheel);
    EXPECT_EQ(t[0], 0.0);
    EXPECT_EQ(t[1], 0.0);
    EXPECT_EQ(t[2], 0.0);
}

TEST_F(BikeArithmetic, FrontWheelInTheAirIsCentredAndTheLandingBoostSet)
{
    bike* b = rider_at(512, 512);
    b->front_contact.depth = 0;
    b->steer = 0;
    b->landing_damping = 1;
    // The fork turned a little about its own axis.
    v3 axis = v3_load(b->info.steer_top_pos) - v3_load(b->info.steer_bottom_pos);
    axis = axis / v3_length(axis);
    dMatrix3 r;
    dRFromAxisAndAngle(r, axis.x, axis.y, axis.z, 0.1);
    dBodySetRotation(b->fork_upper, r);
    float delta = float(dJointGetHingeAngle(b->steering));
    ASSERT_NEAR(std::fabs(delta), 0.1, 1e-6);

    auto steering_torque = [&]() {
        dBodySetTorque(b->front_wheel, 0, 0, 0);
        dBodySetTorque(b->frame, 0, 0, 0);
        steering_control(b);
        const dReal* t = dBodyGetTorque(b->front_wheel);
        EXPECT_EQ(dBodyGetTorque(b->frame)[1], -t[1]);
        return t[0] * axis.x + t[1] * axis.y + t[2] * axis.z;
    };
    // Only centring: -50 x angle, times 1.5.
    EXPECT_NEAR(steering_torque(), -50.0 * delta * 1.5, 1e-4);
    EXPECT_EQ(b->landing_damping, b->landing_damping_factor);
    // With steering input the direct part adds in.
    b->steer = 0.5f;
    EXPECT_NEAR(steering_torque(), (-50.0 * delta + b->steering_strength * 0.5 * b->direct_steering) * 1.5, 1e-3);
    // Without the steering option only the centring is left.
    bike_set_option0(b, 0);
    EXPECT_NEAR(steering_torque(), -50.0 * delta * 1.5, 1e-4);
}

// ---------------------------------------------------------------------------
// Pose functions and limb limits
// ---------------------------------------------------------------------------

TEST_F(BikeArithmetic, RollAngleIsPositiveLeaningLeft)
{
    dBodyID body = dBodyCreate(ode_world);
    EXPECT_EQ(body_roll_angle(body), 0.0f);
    dMatrix3 r;
    // Rolled about the forward axis so that the up axis leans toward -x.
    dRFromAxisAndAngle(r, 0, 0, 1, pi / 6);
    dBodySetRotation(body, r);
    EXPECT_NEAR(body_roll_angle(body), pi / 6, 1e-6);
    dRFromAxisAndAngle(r, 0, 0, 1, -pi / 6);
    dBodySetRotation(body, r);
    EXPECT_NEAR(body_roll_angle(body), -pi / 6, 1e-6);
    // Yaw does not count.
    dMatrix3 yaw, both;
    dRFromAxisAndAngle(yaw, 0, 1, 0, 2.0);
    dRFromAxisAndAngle(r, 0, 0, 1, 0.4);
    dMultiply0_333(both, yaw, r);
    dBodySetRotation(body, both);
    EXPECT_NEAR(body_roll_angle(body), 0.4, 1e-6);
    dBodyDestroy(body);
}

TEST_F(BikeArithmetic, PullTowardAVelocityIsHorizontalWithADeadBand)
{
    dBodyID body = dBodyCreate(ode_world);
    const float target[3] = {0, 0, 0};
    dBodySetLinearVel(body, 0.2, 0, 0);
    pull_body_toward(body, 1000, target);
    EXPECT_EQ(dBodyGetForce(body)[0], 0.0);

    dBodySetLinearVel(body, 1.5, 0, 0);
    pull_body_toward(body, 1000, target);
    EXPECT_NEAR(dBodyGetForce(body)[0], -1000.0, 1e-3);
    dBodySetForce(body, 0, 0, 0);

    // A vertical error alone counts toward the ramp but gets no force; with
    // a small horizontal part the ramp uses the whole difference.
    dBodySetLinearVel(body, 0, 3, 0);
    pull_body_toward(body, 1000, target);
    EXPECT_EQ(dBodyGetForce(body)[1], 0.0);
    dBodySetLinearVel(body, 0.3, 0.4, 0); // |d| = 0.5: k = 0.2
    pull_body_toward(body, 1000, target);
    EXPECT_NEAR(dBodyGetForce(body)[0], -1000.0 * 0.2 * 0.3 / 0.5, 1e-3);
    EXPECT_EQ(dBodyGetForce(body)[1], 0.0);
    dBodyDestroy(body);
}

TEST_F(BikeArithmetic, FeetOnThePegsUnlessDabbing)
{
    bike* b = make(); // rest pose at the origin
    for (float& h : field.heights)
        h = 0;
    float left[3], right[3], wl = -1, wr = -1;
    rider_foot_pose(b, left, &wl, right, &wr);
    const float* fp = b->info.frame_rest_pos;
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(left[k], fp[k] + b->info.peg_points[0][k], 1e-5);
        EXPECT_NEAR(right[k], fp[k] + b->info.peg_points[1][k], 1e-5);
    }
    EXPECT_EQ(wl, 0.0f);
    EXPECT_EQ(wr, 0.0f);

    // Upright at rest, dabbing fully: both feet 0.125 ft above the ground, half
    // a hip width outside the hips, level with them along the bike.
    b->dab = 1;
    rider_foot_pose(b, left, &wl, right, &wr);
    const float* rp = b->info.rider_rest_pos;
    float hip_width = b->info.hip_points[1][0] - b->info.hip_points[0][0];
    EXPECT_NEAR(left[0], rp[0] + b->info.hip_points[0][0] - 0.5f * hip_width, 1e-5);
    EXPECT_NEAR(right[0], rp[0] + b->info.hip_points[1][0] + 0.5f * hip_width, 1e-5);
    EXPECT_NEAR(left[1], 0.125f, 1e-5);
    EXPECT_NEAR(right[1], 0.125f, 1e-5);
    EXPECT_NEAR(left[2], rp[2] + b->info.hip_points[0][2], 1e-5);
    EXPECT_EQ(wl, 1.0f);
    EXPECT_EQ(wr, 1.0f);
}

TEST_F(BikeArithmetic, LeaningLeftAtRestOnlyTheLeftFootGoesDownUnderItsHip)
{
    bike* b = make();
    for (float& h : field.heights)
        h = 0;
    bike_rotate(b, 0, 0, 1, float(pi / 4));
    ASSERT_NEAR(body_roll_angle(b->frame), pi / 4, 1e-5);
    b->dab = 1;
    float left[3], right[3], wl, wr;
    rider_foot_pose(b, left, &wl, right, &wr);
    EXPECT_EQ(wl, 1.0f);
    EXPECT_EQ(wr, 0.0f);
    v3 hip = body_point(b->rider, v3_load(b->info.hip_points[0]));
    // q = 1 and g = 0: under the hip and 0.625 ft behind it (+z).
    EXPECT_NEAR(left[0], hip.x, 1e-4);
    EXPECT_NEAR(left[2], hip.z + 0.625f, 1e-4);
    EXPECT_NEAR(left[1], 0.125f, 1e-5);
    v3 peg = body_point(b->frame, v3_load(b->info.peg_points[1]));
    EXPECT_NEAR(right[0], peg.x, 1e-5);
    EXPECT_NEAR(right[1], peg.y, 1e-5);
}

TEST_F(BikeArithmetic, LimbLimitsPutThePointBackAndTakeTheBodysMotion)
{
    dBodyID body = dBodyCreate(ode_world);
    dBodySetPosition(body, 0, 5, 0);
    dBodySetLinearVel(body, 0, 2, 0);
    const float anchor[3] = {0, 5, 0};
    float p[3] = {0, 2, 0}, v[3] = {1, -7, 0};
    limb_limit_distance(body, anchor, 2.0f, p, v);
    EXPECT_NEAR(p[1], 3.0f, 1e-6);
    EXPECT_NEAR(v[0], 1.0f, 1e-6); // across the radius the point keeps its own motion
    EXPECT_NEAR(v[1], 2.0f, 1e-6); // along it, the body's
    float inside[3] = {0, 4, 0}, vin[3] = {0, -7, 0};
    limb_limit_distance(body, anchor, 2.0f, inside, vin);
    EXPECT_EQ(inside[1], 4.0f);
    EXPECT_EQ(vin[1], -7.0f);

    const float q[3] = {0, 1, 0}, n[3] = {0, 1, 0};
    float below[3] = {3, 0.5f, 1}, vb[3] = {1, -3, 0};
    limb_limit_plane(body, q, n, below, vb);
    EXPECT_NEAR(below[1], 1.0f, 1e-6);
    EXPECT_EQ(below[0], 3.0f);
    EXPECT_NEAR(vb[1], 2.0f, 1e-6);
    EXPECT_NEAR(vb[0], 1.0f, 1e-6);
    float above[3] = {0, 1.5f, 0}, va[3] = {0, -3, 0};
    limb_limit_plane(body, q, n, above, va);
    EXPECT_EQ(above[1], 1.5f);
    EXPECT_EQ(va[1], -3.0f);
    dBodyDestroy(body);
}

TEST_F(BikeArithmetic, CrashedLimbPointsFallAndStopOnTheGround)
{
    bike* b = rider_at(512, 512);
    b->crash_timer = 400;
    dJointAttach(b->rider_mount, nullptr, nullptr);
    // The rider body upright with its hips 2.25 ft above the ground (10).
    const dReal* rp = dBodyGetPosition(b->rider);
    dBodySetPosition(b->rider, rp[0], 12.25 - b->info.hip_points[0][1], rp[2]);
    v3 hip_a = body_point(b->rider, v3_load(b->info.hip_points[0]));
    v3 hip_b = body_point(b->rider, v3_load(b->info.hip_points[1]));

    // Below the ground, right under its hip: put 0.25 ft above it and stopped.
    v3_store({hip_a.x, 9.0f, hip_a.z}, b->limb_a[0]);
    v3_store({0, -5, 0}, b->limb_a[1]);
    // 30 ft out to the side: back within the leg's reach, then no higher
    // than a foot under the hips.
    v3_store({hip_b.x + 30.0f, hip_b.y - 1.5f, hip_b.z}, b->limb_b[0]);
    v3_store({0, 0, 0}, b->limb_b[1]);
    bike_update_limb_points(b);

    EXPECT_NEAR(b->limb_a[0][1], 10.25f, 1e-5);
    EXPECT_EQ(b->limb_a[1][0], 0.0f);
    EXPECT_EQ(b->limb_a[1][1], 0.0f);
    float reach = b->info.leg_lengths[0] + b->info.leg_lengths[1];
    EXPECT_LE(b->limb_b[0][0] - hip_b.x, reach + 1e-4f);
    EXPECT_GT(b->limb_b[0][0] - hip_b.x, reach - 0.1f);
    EXPECT_NEAR(b->limb_b[0][1], hip_b.y - 1.0f, 1e-4);
}

// While crashed, each foot pose point is its peg moved out by a, up by
// 1.75 b and back by c (a = 0.5 clamp(2 (t - 0.5)), b = clamp(2 t),
// c = clamp(4/3 t), t = min(timer, 128) / 128), on the frame, and then drawn
// toward its free limb point by m = clamp(2 timer - 128, 1, 128) / 128: in
// the last half second before the re-attach the feet come back from the
// limb points to these lifted places over the pegs.
TEST_F(BikeArithmetic, ACrashedRidersFeetLiftAndMoveBackOverThePegs)
{
    bike* b = make();
    for (float& h : field.heights)
        h = 0;
    const int timers[] = {1, 16, 32, 48, 64, 80, 96, 112, 127, 200};
    for (int timer : timers) {
        b->crash_timer = timer;
        b->dab = 0;
        const float* pegs[2] = {b->info.peg_points[0], b->info.peg_points[1]};
        // The free limb points a little away from the pegs.
        v3 limb[2] = {body_point(b->frame, v3_load(pegs[0])) + v3{-0.7f, 0.4f, 1.1f},
            body_point(b->frame, v3_load(pegs[1])) + v3{0.9f, -0.3f, -0.6f}};
        v3_store(limb[0], b->limb_a[0]);
        v3_store(limb[1], b->limb_b[0]);

        double t = std::min(timer, 128) / 128.0;
        double a = 0.5 * std::clamp(2 * (t - 0.5), 0.0, 1.0);
        double lift = 1.75 * std::clamp(2 * t, 0.0, 1.0);
        double back = std::clamp(4.0 / 3.0 * t, 0.0, 1.0);
        double m = std::clamp(2.0 * timer - 128, 1.0, 128.0) / 128;
        float out[2][3], weight[2] = {-1, -1};
        rider_foot_pose(b, out[0], &weight[0], out[1], &weight[1]);
        for (int side = 0; side < 2; side++) {
            v3 moved = v3_load(pegs[side]) + v3{float(side ? a : -a), float(lift), float(back)};
            v3 w = body_point(b->frame, moved);
            v3 want = w + (limb[side] - w) * float(m);
            EXPECT_NEAR(out[side][0], want.x, 1e-4) << "timer " << timer << " side " << side;
            EXPECT_NEAR(out[side][1], want.y, 1e-4) << "timer " << timer << " side " << side;
            EXPECT_NEAR(out[side][2], want.z, 1e-4) << "timer " << timer << " side " << side;
            EXPECT_EQ(weight[side], 1.0f);
        }
    }
}

// The pull back: three tethers from the frame to the rider body, at its
// mount point and 5 ft to each side 10 ft up, all of length
// L = 5 clamp((timer - 128) / 384, 0, 1): 5 ft from 512 ticks on, none at
// 128. A rider body moved straight off its mount by d is pulled on all
// three exactly when d exceeds L, by d - L.
TEST_F(BikeArithmetic, ThePullBackTethersShrinkFromFiveFeetToNothing)
{
    struct row {
        int timer;
        float away; // ft, straight off the mount
    } rows[] = {{700, 4.9f}, {700, 5.1f}, {512, 4.95f}, {512, 5.05f}, {320, 2.45f}, {320, 2.6f},
        {224, 1.2f}, {224, 1.3f}, {128, 0.05f}};
    for (const row& r : rows) {
        bike* b = rider_at(512, 512);
        bike_crash_start(b);
        b->crash_timer = r.timer;
        const dReal* p = dBodyGetPosition(b->rider);
        dBodySetPosition(b->rider, p[0] + r.away, p[1], p[2]);
        joints().clear();
        rider_return_to_bike(b);
        double length = 5 * std::clamp((r.timer - 128) / 384.0, 0.0, 1.0);
        int tethers = 0;
        for (const auto& j : joints())
            if (j.body1 == b->frame && j.body2 == b->rider) {
                tethers++;
                EXPECT_NEAR(j.contact.geom.depth, r.away - length, 1e-4) << r.timer << " ticks, " << r.away << " ft";
            }
        EXPECT_EQ(tethers, r.away > length ? 3 : 0) << r.timer << " ticks, " << r.away << " ft";
    }
}

// From 319 ticks before the re-attach on, the free foot on the side the
// bike leans away from (the right one for a roll of 0 or more) is steered
// toward 3 ft above and 1 ft behind its peg: at 4 ft/s, or 128 times its
// distance when that is nearer than 1/32 ft. Before that it keeps its own
// velocity.
TEST_F(BikeArithmetic, TheFreeFootIsSteeredToItsPegFrom319TicksOn)
{
    struct row {
        int timer;
        float roll;
        float off; // ft from the foot's goal, along x
        bool steered;
    } rows[] = {{400, 0, 2, false}, {320, 0, 2, false}, {319, 0, 2, true}, {319, 0.3f, 2, true},
        {319, -0.3f, 2, true}, {250, 0, -3, true}, {100, -0.2f, 0.01f, true}};
    for (const row& r : rows) {
        bike* b = rider_at(512, 512);
        bike_rotate(b, 0, 0, 1, r.roll);
        bike_crash_start(b);
        b->crash_timer = r.timer;
        bool right = body_roll_angle(b->frame) >= 0;
        ASSERT_EQ(right, r.roll >= 0);
        float(*limb)[3] = right ? b->limb_b : b->limb_a;
        float(*other)[3] = right ? b->limb_a : b->limb_b;
        v3 goal = body_point(b->frame, v3_load(b->info.peg_points[right ? 1 : 0]) + v3{0, 3, 1});
        v3_store(goal + v3{r.off, 0, 0}, limb[0]);
        v3_store({7, 7, 7}, limb[1]);
        v3_store({5, 5, 5}, other[1]);
        v3 toward = (goal - v3_load(limb[0])) * 32.0f;
        if (v3_length(toward) > 1)
            toward = toward / v3_length(toward);
        ASSERT_NEAR(v3_length(toward), std::min(1.0f, 32 * std::fabs(r.off)), 1e-3f);
        rider_return_to_bike(b);
        v3 v = r.steered ? toward * 4.0f : v3{7, 7, 7};
        const float want[3] = {v.x, v.y, v.z};
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(limb[1][k], want[k], 1e-4) << "timer " << r.timer << " roll " << r.roll << " axis " << k;
            EXPECT_EQ(other[1][k], 5.0f) << "the other foot is left alone";
        }
    }
}

// ---------------------------------------------------------------------------
// Tethers and crash starts
// ---------------------------------------------------------------------------

TEST_F(BikeArithmetic, ASoftTetherPullsOnlyWhenStretched)
{
    bike* b = rider_at(512, 512);
    const float zero[3] = {0, 0, 0};
    v3 apart = body_position(b->rider) - body_position(b->frame);
    float d = v3_length(apart);
    add_soft_tether(b->frame, zero, b->rider, zero, d + 0.01f);
    EXPECT_TRUE(joints().empty());

    add_soft_tether(b->frame, zero, b->rider, zero, 1.0f);
    ASSERT_EQ(joints().size(), 1u);
    const dContact& c = joints()[0].contact;
    EXPECT_EQ(joints()[0].body1, b->frame);
    EXPECT_EQ(joints()[0].body2, b->rider);
    EXPECT_EQ(c.surface.mode, dContactSoftERP | dContactSoftCFM);
    EXPECT_EQ(c.surface.mu, 0.0);
    float erp, cfm;
    contact_test::expected_softness(5000, 500, &erp, &cfm);
    EXPECT_EQ(c.surface.soft_erp, erp);
    EXPECT_EQ(c.surface.soft_cfm, cfm);
    EXPECT_NEAR(c.geom.depth, d - 1.0f, 1e-5);
    // The normal is the separation itself, from the first body to the second.
    EXPECT_NEAR(c.geom.normal[0], apart.x, 1e-5);
    EXPECT_NEAR(c.geom.normal[1], apart.y, 1e-5);
    EXPECT_NEAR(c.geom.normal[2], apart.z, 1e-5);
    const dReal* fp = dBodyGetPosition(b->frame);
    EXPECT_NEAR(c.geom.pos[1], fp[1], 1e-6);
}

TEST_F(BikeArithmetic, CrashDelayGrowsByTheKnockoutTable)
{
    bike* b = rider_at(512, 512);
    for (int i = 0; i < 16; i++)
        knockout_table[i] = 128 * i;
    for (int n = 0; n < 18; n++) {
        b->crash_timer = 0;
        dJointAttach(b->rider_mount, b->rider, b->frame);
        dBodySetLinearVel(b->rider, 40, 0, 0); // thrown off at 40 ft/s
        check_rider_ejection(b);
        EXPECT_EQ(b->crash_timer, 512 + 128 * (n < 15 ? n : 15)) << n;
        EXPECT_EQ(b->crash_count, n + 1);
        EXPECT_EQ(dJointGetBody(b->rider_mount, 0), nullptr);
    }
    for (int& k : knockout_table)
        k = 0;
}

TEST_F(BikeArithmetic, EjectionNeedsSpeedOrAHardJoltAndNoProtection)
{
    bike* b = rider_at(512, 512);
    dBodySetLinearVel(b->rider, 30.9, 0, 0); // below 31 ft/s apart
    check_rider_ejection(b);
    EXPECT_EQ(b->crash_timer, 0);

    dBodySetLinearVel(b->rider, 40, 0, 0);
    b->knock_timer = -1; // protected
    check_rider_ejection(b);
    EXPECT_EQ(b->crash_timer, 0);

    // A jolt over the last four ticks: 42 ft/s sideways (and 1 ft/s up
    // against gravity) is not enough, 44 is.
    b->knock_timer = 0;
    dBodySetLinearVel(b->rider, 0, 0, 0);
    dBodySetLinearVel(b->frame, 0, 0, 0);
    race_clock = 7;
    b->rider_velocity_history[7 & 3][0] = -42.0f;
    b->rider_velocity_history[7 & 3][1] = -1.0f;
    check_rider_ejection(b);
    EXPECT_EQ(b->crash_timer, 0);
    b->rider_velocity_history[7 & 3][0] = -44.0f;
    check_rider_ejection(b);
    EXPECT_GT(b->crash_timer, 0);
    EXPECT_EQ(b->crash_count, 1);

    // Right after the start the feet are where the foot pose put them and
    // move with the rider body.
    float left[3], right[3];
    rider_foot_pose(b, left, nullptr, right, nullptr);
    EXPECT_NEAR(b->limb_a[0][0], left[0], 1e-4);
    EXPECT_NEAR(b->limb_b[0][2], right[2], 1e-4);
}

// The rider is thrown once it moves more than 31 ft/s apart from the point
// of the frame it sits at (speed squared above 961), whichever way.
TEST_F(BikeArithmetic, TheRiderIsThrownPastThirtyOneFeetASecondApart)
{
    struct {
        float vx, vy, vz;
        bool thrown;
    } rows[] = {{30.9f, 0, 0, false}, {31.1f, 0, 0, true}, {0, -30.9f, 0, false}, {0, 0, -31.1f, true},
        {21.9f, 21.9f, 0, false}, {22.0f, 22.0f, 0, true}};
    for (const auto& r : rows) {
        bike* b = rider_at(512, 512);
        dBodySetLinearVel(b->frame, 0, 0, 0);
        dBodySetAngularVel(b->frame, 0, 0, 0);
        dBodySetLinearVel(b->rider, r.vx, r.vy, r.vz);
        race_clock = 3;
        for (int k = 0; k < 3; k++)
            b->rider_velocity_history[3][k] = (k == 0 ? r.vx : k == 1 ? r.vy : r.vz);
        b->rider_velocity_history[3][1] += 32.0f * 4 * float(tick_length); // no jolt: falling freely
        check_rider_ejection(b);
        EXPECT_EQ(b->crash_timer > 0, r.thrown) << r.vx << " " << r.vy << " " << r.vz;
    }
}

// A thrown rider still moving keeps each hand on its grip by a tether as
// long as seven eighths of the arm: a shoulder that far from its grip or
// nearer is left alone, one further is pulled back.
TEST_F(BikeArithmetic, AThrownRidersHandsAreHeldWithinSevenEighthsOfTheArm)
{
    struct {
        float share; // of the arm's length, shoulder to grip
        bool held;
    } rows[] = {{0.5f, false}, {0.86f, false}, {0.89f, true}, {1.2f, true}};
    for (const auto& r : rows) {
        bike* b = rider_at(512, 512);
        bike_crash_start(b);
        b->crash_timer = 200;
        const bike_info& in = b->info;
        dVector3 shoulder, grip;
        dBodyGetRelPointPos(b->rider, in.shoulder_points[0][0], in.shoulder_points[0][1], in.shoulder_points[0][2],
            shoulder);
        dBodyGetRelPointPos(b->fork_upper, in.grip_points[0][0], in.grip_points[0][1], in.grip_points[0][2], grip);
        v3 out = {float(shoulder[0] - grip[0]), float(shoulder[1] - grip[1]), float(shoulder[2] - grip[2])};
        out = out / v3_length(out);
        float want = r.share * (in.arm_lengths[0] + in.arm_lengths[1]);
        v3 move = v3{float(grip[0]), float(grip[1]), float(grip[2])} + out * want -
            v3{float(shoulder[0]), float(shoulder[1]), float(shoulder[2])};
        const dReal* p = dBodyGetPosition(b->rider);
        dBodySetPosition(b->rider, p[0] + move.x, p[1] + move.y, p[2] + move.z);
        dBodySetLinearVel(b->rider, 3, 0, 0);
        dBodyGetRelPointPos(b->rider, in.shoulder_points[0][0], in.shoulder_points[0][1], in.shoulder_points[0][2],
            shoulder);
        joints().clear();
        bike_crash_block(b);
        int at_left_shoulder = 0;
        for (const auto& j : joints())
            if (j.body1 == b->rider && j.body2 == b->fork_upper && std::fabs(j.contact.geom.pos[0] - shoulder[0]) < 1e-4 &&
                std::fabs(j.contact.geom.pos[1] - shoulder[1]) < 1e-4 && std::fabs(j.contact.geom.pos[2] - shoulder[2]) < 1e-4)
                at_left_shoulder++;
        EXPECT_EQ(at_left_shoulder, r.held ? 1 : 0) << "shoulder at " << r.share << " of the arm";
    }
}

TEST_F(BikeArithmetic, RemountPutsTheRiderExactlyAtItsSeat)
{
    bike* b = rider_at(512, 512);
    bike_crash_start(b);
    dBodySetPosition(b->rider, 520, 11, 500);
    b->crash_timer = 1;
    dBodySetLinearVel(b->rider, 0, 0, 0);
    bike_crash_block(b);
    EXPECT_EQ(b->crash_timer, 0);
    EXPECT_EQ(dJointGetBody(b->rider_mount, 0), b->rider);
    EXPECT_EQ(dJointGetBody(b->rider_mount, 1), b->frame);
    v3 seat = body_point(b->frame, rest_offset(b->info.rider_rest_pos, b->info.frame_rest_pos));
    v3 at = body_position(b->rider);
    EXPECT_NEAR(at.x, seat.x, 1e-5);
    EXPECT_NEAR(at.y, seat.y, 1e-5);
    EXPECT_NEAR(at.z, seat.z, 1e-5);
    // The mount holds the rider there: both of its angles read 0.
    EXPECT_NEAR(dJointGetHinge2Angle1(b->rider_mount), 0.0, 1e-6);
}

// The mount's anchor and axes are worked out in float: every component the
// re-mount hands ODE is the frame's point or axis rounded to float, in
// every build. An optimiser that drops a double->float->double round trip
// hands ODE the unrounded doubles, and that build races differently.
TEST_F(BikeArithmetic, RemountHandsTheMountFloatRoundedAnchorAndAxes)
{
    bike* b = rider_at(512, 512);
    // Turned about a slanted axis, the frame's axes have no component that
    // is a float.
    dMatrix3 turn;
    dRFromAxisAndAngle(turn, 0.3, 1.0, 0.2, 0.7);
    dBodySetRotation(b->frame, turn);
    dBodySetPosition(b->frame, 512.3, 7.1, 511.7);
    bike_crash_start(b);
    b->crash_timer = 1;
    dBodySetLinearVel(b->rider, 0, 0, 0);
    bike_crash_block(b);
    ASSERT_EQ(b->crash_timer, 0);
    ASSERT_EQ(dJointGetBody(b->rider_mount, 0), b->rider);

    struct mount {
        dVector3 anchor, axis1, axis2;
    };
    auto read_mount = [&] {
        mount m;
        dJointGetHinge2Anchor(b->rider_mount, m.anchor);
        dJointGetHinge2Axis1(b->rider_mount, m.axis1);
        dJointGetHinge2Axis2(b->rider_mount, m.axis2);
        return m;
    };
    const mount remounted = read_mount();

    // What ODE reads back for the mount set from the frame's own point and
    // axes, once rounded to float (through a volatile, which no optimiser
    // may fold away) and once as doubles.
    const bike_info& in = b->info;
    const dReal local_anchor[3] = {-in.frame_rest_pos[0], in.rider_rest_pos[1] - in.frame_rest_pos[1],
        -50.0f - in.frame_rest_pos[2]};
    auto set_from_frame = [&](bool rounded) {
        dVector3 p, a1, a2;
        dBodyGetRelPointPos(b->frame, local_anchor[0], local_anchor[1], local_anchor[2], p);
        dBodyVectorToWorld(b->frame, 0, 1, 1, a1);
        dBodyVectorToWorld(b->frame, 1, 0, 0, a2);
        if (rounded)
            for (dReal* v : {p, a1, a2})
                for (int k = 0; k < 3; k++) {
                    volatile float f = float(v[k]);
                    v[k] = f;
                }
        dJointSetHinge2Anchor(b->rider_mount, p[0], p[1], p[2]);
        dJointSetHinge2Axes(b->rider_mount, a1, a2);
        return read_mount();
    };
    const mount unrounded = set_from_frame(false);
    const mount rounded = set_from_frame(true);

    struct row {
        const char* name;
        const dReal *got, *want, *unrounded;
    } rows[] = {
        {"anchor", remounted.anchor, rounded.anchor, unrounded.anchor},
        {"axis 1", remounted.axis1, rounded.axis1, unrounded.axis1},
        {"axis 2", remounted.axis2, rounded.axis2, unrounded.axis2},
    };
    for (const row& r : rows) {
        // The pose is one where rounding shows in what ODE reads back.
        ASSERT_FALSE(r.want[0] == r.unrounded[0] && r.want[1] == r.unrounded[1] && r.want[2] == r.unrounded[2])
            << r.name;
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(r.got[k], r.want[k]) << std::setprecision(17) << r.name << " component " << k << ": got "
                                           << r.got[k] << ", from float " << r.want[k] << ", unrounded "
                                           << r.unrounded[k];
    }
}

// ---------------------------------------------------------------------------
// Object grid
// ---------------------------------------------------------------------------

class ObjectGrid : public BikeArithmetic {
protected:
    contact_test::test_shape block{{contact_test::sphere_at(0, 0, 0, 2.0f)}};
    std::vector<shape_instance*> owned;
    void TearDown() override
    {
        // The statue rows point at shapes the test owns.
        for (int i = 0; i < statue_list.count; i++)
            grow_array_at<statue>(&statue_list, i)->shape = nullptr;
        statue_list.count = 0;
        BikeArithmetic::TearDown();
    }
    int add(float x, float z, float radius_shape = 1)
    {
        if (!statue_list.items)
            grow_array_init(&statue_list, int(sizeof(statue)));
        statue s;
        memset(&s, 0, sizeof s);
        s.shape = radius_shape ? block.instance : nullptr;
        s.x = x;
        s.y = 10;
        s.z = z;
        s.orientation[0] = s.orientation[4] = s.orientation[8] = 1;
        s.touch_tick = -5;
        grow_array_append(&statue_list, &s);
        return statue_list.count - 1;
    }
    static bool listed(int row, int column, int index)
    {
        const grow_array& cell = object_grid[row][column];
        for (int k = 0; k < cell.count; k++)
            if (*grow_array_at<int>(&cell, k) == index)
                return true;
        return false;
    }
};

TEST_F(ObjectGrid, CellsSpanTheMiddleThreeQuarters)
{
    float f = field.t->field_size;
    EXPECT_EQ(object_grid_cell(f / 2), 4);
    EXPECT_EQ(object_grid_cell(f / 8 - 1), 0);
    EXPECT_EQ(object_grid_cell(-1e9f), 0);
    EXPECT_EQ(object_grid_cell(1e9f), 7);
    EXPECT_EQ(object_grid_cell(std::nanf("")), 0);
    EXPECT_EQ(object_grid_cell(f / 8 + 3 * f / 32 + 1), 1);
    EXPECT_EQ(object_grid_cell(7 * f / 8 - 1), 7);
}

TEST_F(ObjectGrid, StatuesAcrossABorderAreListedInBothCellsAndTestedOnce)
{
    float f = field.t->field_size;
    float border = f / 8 + 4 * 3 * f / 32; // between columns 3 and 4
    int shapeless = add(f / 2, f / 2, 0);
    int across = add(border, f / 2);
    int far_off = add(-5000, -5000);
    object_grid_rebuild();
    EXPECT_FALSE(listed(4, 4, shapeless));
    EXPECT_TRUE(listed(4, 3, across));
    EXPECT_TRUE(listed(4, 4, across));
    EXPECT_TRUE(listed(0, 0, far_off));

    // A bike high above the ground whose square covers both cells, its front
    // tyre against the statue's sphere (lifted to the wheel's height).
    bike* b = rider_at(border, f / 2 + 3);
    bike_move(b, 0, 30, 0);
    statue* s = grow_array_at<statue>(&statue_list, across);
    s->y = float(dBodyGetPosition(b->front_wheel)[1]);
    s->z = f / 2 + 1.61f;
    object_grid_rebuild();
    joints().clear();
    collide_bike_with_objects(b);
    EXPECT_EQ(joints().size(), 1u); // one contact with the one statue sphere, not two
    EXPECT_EQ(s->touch_tick, race_clock);
    EXPECT_EQ(grow_array_at<statue>(&statue_list, far_off)->touch_tick, -5);
    // The same statue tested on its own gives the same single contact.
    joints().clear();
    const float position[3] = {s->x, s->y, s->z};
    EXPECT_EQ(collide_bike_with_object(b, s->shape, nullptr, position, s->orientation), 0x02);
    EXPECT_EQ(joints().size(), 1u);
}

// The cells a bike's statues come from are those under a square of +-6 ft
// around its frame. A thrown rider lying against a statue in the next
// column is hit while the frame is 5.5 ft past the column's border; 6.5 ft
// past it, that column's statues are not looked at.
TEST_F(ObjectGrid, TheCellsUnderSixFeetAroundTheFrameAreSearched)
{
    float f = field.t->field_size;
    float border = f / 8 + 4 * 3 * f / 32; // between columns 3 and 4
    struct row {
        float frame_past_border;
        bool touched;
    } rows[] = {{5.5f, true}, {5.9f, true}, {6.1f, false}, {6.5f, false}};
    for (const row& r : rows) {
        statue_list.count = 0;
        int post = add(border - 3, f / 2); // its square lies in column 3 alone
        statue* s = grow_array_at<statue>(&statue_list, post);
        s->y = 14;
        object_grid_rebuild();
        ASSERT_TRUE(listed(4, 3, post));
        ASSERT_FALSE(listed(4, 4, post));

        bike* b = rider_at(border + r.frame_past_border, f / 2);
        ASSERT_NE(b->rider_shape, nullptr);
        bike_crash_start(b);
        // The rider body's upper sphere 0.2 ft into the statue's sphere.
        dBodySetPosition(b->rider, border - 3 + 2.5, 14 - 0.3, f / 2);
        race_clock = 50;
        collide_bike_with_objects(b);
        EXPECT_EQ(s->touch_tick == race_clock, r.touched) << "frame " << r.frame_past_border << " ft past the border";
        // The statue on its own is in reach either way.
        const float position[3] = {s->x, s->y, s->z};
        EXPECT_NE(collide_bike_with_object(b, s->shape, nullptr, position, s->orientation), 0);
        dJointGroupEmpty(contact_group);
    }
}

// A bike held by a trackside object at walking pace (a post between a wheel
// and the frame) passes through the objects for 2 s after 3 s of unbroken
// contact; the ground still holds it. Leaning on the start gate while it is
// up, or brushing an object at speed, never parts.
TEST_F(ObjectGrid, ABikeWedgedOnAnObjectPassesThroughItAfterThreeSeconds)
{
    float f = field.t->field_size;
    int post = add(f / 2, f / 2);
    statue* s = grow_array_at<statue>(&statue_list, post);
    bike* b = make();
    // High above the ground, the front tyre against the statue's sphere.
    auto wedge = [&] {
        bike_reset(b);
        place(b, f / 2, f / 2 + 3);
        bike_move(b, 0, 30, 0);
        s->y = float(dBodyGetPosition(b->front_wheel)[1]);
        s->z = f / 2 + 1.61f;
        object_grid_rebuild();
    };
    wedge();
    auto touching_for = [&](int ticks) {
        int touched = 0;
        for (int k = 0; k < ticks; k++) {
            race_clock++;
            int before = s->touch_tick;
            collide_bike_with_objects(b);
            touched += s->touch_tick != before;
        }
        return touched;
    };
    race_start_tick = 0;
    race_clock = 1000;
    EXPECT_EQ(touching_for(385), 385) << "3 s of contact after the first";
    EXPECT_EQ(touching_for(255), 0);
    EXPECT_EQ(touching_for(10), 10) << "touching again after 2 s";

    // Before the drop the same contact is a rider waiting at the gate.
    wedge();
    race_start_tick = 20000;
    race_clock = 15000;
    EXPECT_EQ(touching_for(1000), 1000);
    // After it, the run counts from the first tick after the drop.
    race_clock = race_start_tick;
    EXPECT_EQ(touching_for(385), 385);
    EXPECT_EQ(touching_for(10), 0);

    // At 12 ft/s it never parts.
    wedge();
    race_start_tick = 0;
    race_clock = 30000;
    for (int k = 0; k < 600; k++) {
        dBodySetLinearVel(b->frame, 12, 0, 0);
        ASSERT_EQ(touching_for(1), 1) << k;
    }
}

// A start gate piece stops a bike while it stands or falls; once down it
// lies flush and bikes ride over it. Trackside objects are not gate pieces.
TEST_F(ObjectGrid, BikesRideOverAFallenStartGatePiece)
{
    float f = field.t->field_size;
    int piece = add(f / 2, f / 2);
    statue* s = grow_array_at<statue>(&statue_list, piece);
    bike* b = rider_at(f / 2, f / 2 + 3);
    bike_move(b, 0, 30, 0);
    s->y = float(dBodyGetPosition(b->front_wheel)[1]);
    s->z = f / 2 + 1.61f;
    object_grid_rebuild();
    const int saved_first = first_file_statue, saved_count = start_gate_piece_count;
    const start_gate_piece saved_piece = start_gate_pieces[0];
    const float saved_tilt = start_gate_tilt[0];
    first_file_statue = 1;
    start_gate_piece_count = 1;
    start_gate_pieces[0].statue = piece;
    const struct {
        float tilt;
        bool touches;
    } cases[] = {{1, true}, {0.5f, true}, {0, false}};
    for (const auto& c : cases) {
        start_gate_tilt[0] = c.tilt;
        race_clock++;
        collide_bike_with_objects(b);
        EXPECT_EQ(s->touch_tick == race_clock, c.touches) << "tilt " << c.tilt;
    }
    // The same row read from the track's statues file is an object.
    first_file_statue = 0;
    race_clock++;
    collide_bike_with_objects(b);
    EXPECT_EQ(s->touch_tick, race_clock);
    first_file_statue = saved_first;
    start_gate_piece_count = saved_count;
    start_gate_pieces[0] = saved_piece;
    start_gate_tilt[0] = saved_tilt;
}

TEST_F(ObjectGrid, FastestBikesSortFirst)
{
    bike* a = rider_at(300, 300);
    bike* b = rider_at(400, 400);
    EXPECT_EQ(compare_bike_speed(&a, &b), 0);
    dBodySetLinearVel(a->frame, 3, 0, 0);
    EXPECT_EQ(compare_bike_speed(&a, &b), -1);
    EXPECT_EQ(compare_bike_speed(&b, &a), 1);
}

} // namespace
