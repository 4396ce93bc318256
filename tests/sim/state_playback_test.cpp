// Playing snapshots onto bodies: the rotation routines, a sleeping bike
// placed with the velocities of its motion and lifted out of the ground,
// the foot and crash handling, and an awake bike pulled by the follow
// spring.

#include "state_fixture.h"

using namespace state_test;

namespace {

void quat(dReal q[4], double ax, double ay, double az, double angle)
{
    dQFromAxisAndAngle(q, ax, ay, az, angle);
}

double length3(const float* v)
{
    return std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
}

} // namespace

TEST(StateRotation, QuaternionMatrixIsRowByRow)
{
    // A quarter turn about +y takes x to -z and z to x.
    float m[9];
    float h = float(std::sqrt(0.5));
    quat_to_matrix(m, h, 0, h, 0);
    const float expected[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    for (int i = 0; i < 9; i++)
        EXPECT_NEAR(m[i], expected[i], 1e-6) << i;
    // The same as the physics library's own matrix for a general rotation.
    dReal q[4];
    quat(q, 0.3, -0.5, 0.8, 1.1);
    dMatrix3 r;
    dQtoR(q, r);
    quat_to_matrix(m, float(q[0]), float(q[1]), float(q[2]), float(q[3]));
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(m[i * 3 + j], r[i * 4 + j], 1e-6);
}

TEST(StateRotation, AngularVelocityBetweenOrientations)
{
    struct turn_case {
        double ax, ay, az, angle;
    } cases[] = {
        {0, 1, 0, M_PI / 2}, {1, 0, 0, M_PI / 2}, {0, 0, 1, -M_PI / 2}, {1, 1, 0, 0.01}, {0.2, -0.7, 0.4, 1.3},
        {0, 0, 1, 3.0},
    };
    dReal base[4];
    quat(base, 0.4, 0.1, -0.2, 0.7);
    for (const turn_case& c : cases) {
        dReal turn[4], qb[4];
        quat(turn, c.ax, c.ay, c.az, c.angle);
        // The turn in world axes: qb = turn x base.
        dQMultiply0(qb, turn, base);
        float w[3];
        angular_velocity_between(w, base, qb);
        double l = std::sqrt(c.ax * c.ax + c.ay * c.ay + c.az * c.az);
        double expected[3] = {c.ax / l * c.angle * 128, c.ay / l * c.angle * 128, c.az / l * c.angle * 128};
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(w[k], expected[k], 2e-3 * 128 + 1e-3 * std::fabs(expected[k])) << c.angle << " axis " << k;
    }

    // A quarter turn about +y from no rotation: (0, pi/2 x 128, 0).
    dReal identity[4] = {1, 0, 0, 0}, quarter[4];
    quat(quarter, 0, 1, 0, M_PI / 2);
    float w[3];
    angular_velocity_between(w, identity, quarter);
    EXPECT_NEAR(w[0], 0.0, 1e-3);
    EXPECT_NEAR(w[1], M_PI / 2 * 128, 1e-3);
    EXPECT_NEAR(w[2], 0.0, 1e-3);

    // Equal orientations and q against -q: no turn at all.
    dReal negated[4] = {-base[0], -base[1], -base[2], -base[3]};
    angular_velocity_between(w, base, base);
    EXPECT_EQ(length3(w), 0.0);
    angular_velocity_between(w, base, negated);
    EXPECT_EQ(length3(w), 0.0);
}

class StatePlaybackTest : public StateWorld {};

TEST_F(StatePlaybackTest, SingleSnapshotPlacesASleepingBikeAtRest)
{
    bike* b = make();
    bike_sleep(b);
    for (int i = 0; i < 7; i++)
        dBodySetLinearVel(body_of(b, i), 3, 4, 5);
    state_bytes s = upright_state();
    bike_state_apply(b, s.data(), s.data(), s.data(), 1, 5);
    for (int i = 0; i < 7; i++) {
        const dReal* v = dBodyGetLinearVel(body_of(b, i));
        const dReal* w = dBodyGetAngularVel(body_of(b, i));
        EXPECT_EQ(v[0], 0.0);
        EXPECT_EQ(v[1], 0.0);
        EXPECT_EQ(v[2], 0.0);
        EXPECT_EQ(w[0] * w[0] + w[1] * w[1] + w[2] * w[2], 0.0) << i;
    }
    const dReal* p = dBodyGetPosition(b->frame);
    EXPECT_NEAR(p[0], 8.0, 1e-5);
    EXPECT_NEAR(p[1], 2.0, 1e-5);
    EXPECT_NEAR(p[2], 16.0, 1e-5);
}

TEST_F(StatePlaybackTest, SleepingBikeMovesWithTheMotionBetweenItsSnapshots)
{
    bike* b = make();
    bike_sleep(b);
    // 2^19 steps of a 32 ft box are 1 ft (to a part in 10^7).
    state_bytes older = upright_state(0x400000), newer = upright_state(0x400000 + 0x80000);
    for (int span : {8, 0}) {
        bike_state_apply(b, newer.data(), older.data(), newer.data(), span, 5);
        double expected = span ? 16.0 : 128.0; // a span of 0 counts as 1
        for (int i = 0; i < 7; i++) {
            const dReal* v = dBodyGetLinearVel(body_of(b, i));
            const dReal* w = dBodyGetAngularVel(body_of(b, i));
            EXPECT_NEAR(v[0], expected, expected * 1e-4) << "body " << i << " span " << span;
            EXPECT_NEAR(v[1], 0.0, 1e-3);
            EXPECT_NEAR(v[2], 0.0, 1e-3);
            EXPECT_NEAR(std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]), 0.0, 1e-3) << i;
        }
    }
}

TEST_F(StatePlaybackTest, SnapshotsJumpingAcrossTheTrackGiveABoundedSpeed)
{
    bike* b = make();
    bike_sleep(b);
    // 16 ft in one tick would be 2048 ft/s.
    state_bytes older = upright_state(0x100000), newer = upright_state(0x100000 + 16 * 0x80000);
    bike_state_apply(b, newer.data(), older.data(), newer.data(), 1, 5);
    for (int i = 0; i < 7; i++) {
        const dReal* v = dBodyGetLinearVel(body_of(b, i));
        EXPECT_NEAR(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 1024.0, 0.01) << i;
        EXPECT_GT(v[0], 0.0);
    }
}

TEST_F(StatePlaybackTest, SnapshotTurningGivesTheTurnRate)
{
    bike* b = make();
    bike_sleep(b);
    state_bytes older = upright_state(), newer = upright_state();
    dQuaternion q;
    dQFromAxisAndAngle(q, 0, 1, 0, 0.25);
    put_quat(newer, at_frame_quat, q[0], q[1], q[2], q[3]);
    put_quat(newer, at_rider_quat, q[0], q[1], q[2], q[3]);
    bike_state_apply(b, newer.data(), older.data(), newer.data(), 4, 5);
    const dReal* w = dBodyGetAngularVel(b->frame);
    EXPECT_NEAR(w[1], 0.25 / (4 * tick_length), 0.05);
    EXPECT_NEAR(w[0], 0.0, 0.05);
    EXPECT_NEAR(w[2], 0.0, 0.05);
}

TEST_F(StatePlaybackTest, PoseSunkIntoTheGroundIsLiftedAndOneAboveIsNotLowered)
{
    bike* b = make();
    bike_sleep(b);
    state_bytes s = upright_state();
    bike_state_unpack(b, s.data(), 5);
    double test_point = dBodyGetPosition(b->rear_wheel)[1] - b->rear_contact.major_radius;
    double before[7];
    for (int i = 0; i < 7; i++)
        before[i] = dBodyGetPosition(body_of(b, i))[1];

    ground->shape([&](int, int) { return float(test_point + 0.3); });
    bike_state_apply(b, s.data(), s.data(), s.data(), 1, 5);
    for (int i = 0; i < 7; i++)
        EXPECT_NEAR(dBodyGetPosition(body_of(b, i))[1] - before[i], 0.3, 1e-5) << i;

    ground->shape([&](int, int) { return float(test_point - 0.3); });
    bike_state_apply(b, s.data(), s.data(), s.data(), 1, 5);
    for (int i = 0; i < 7; i++)
        EXPECT_NEAR(dBodyGetPosition(body_of(b, i))[1], before[i], 1e-5) << i;
}

TEST_F(StatePlaybackTest, FootBitRaisesDabBySixteenthsUpToOne)
{
    bike* b = make();
    bike_sleep(b);
    state_bytes down = upright_state(), up = upright_state();
    down[at_control] = 2 + 8;
    b->dab = 0.0f;
    for (int n = 1; n <= 20; n++) {
        bike_state_apply(b, down.data(), down.data(), down.data(), 1, 5);
        EXPECT_FLOAT_EQ(b->dab, n < 16 ? float(n) / 16.0f : 1.0f) << n;
    }
    b->dab = 0.5f;
    bike_state_apply(b, up.data(), up.data(), up.data(), 1, 5);
    EXPECT_EQ(b->dab, 0.5f);
}

TEST_F(StatePlaybackTest, RiderComingOffStartsTheLimbPointsAtTheFeetOnce)
{
    bike* b = make();
    bike_sleep(b);
    state_bytes riding = upright_state(), crashed = upright_state(0x400000 + 0x8000);
    crashed[at_control] = 7 + 16 * 15;
    bike_state_apply(b, riding.data(), riding.data(), riding.data(), 1, 5);
    ASSERT_EQ(b->crash_timer, 0);

    bike_state_apply(b, crashed.data(), riding.data(), crashed.data(), 4, 5);
    EXPECT_EQ(b->crash_timer, 128);
    // The feet were on the pegs (no dab): the limb points start there, with
    // the rider body's velocity at those points.
    dVector3 peg, v;
    dBodyGetRelPointPos(b->frame, b->info.peg_points[0][0], b->info.peg_points[0][1], b->info.peg_points[0][2], peg);
    dBodyGetPointVel(b->rider, peg[0], peg[1], peg[2], v);
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(b->limb_a[0][k], peg[k], 1e-4) << k;
        EXPECT_NEAR(b->limb_a[1][k], v[k], 1e-3) << k;
    }
    EXPECT_GT(std::fabs(b->limb_a[1][0]), 1.0f) << "the rider moves with the snapshots";

    // A second crashed snapshot leaves the limb points to the crash code.
    b->limb_a[0][0] = 1234.0f;
    bike_state_apply(b, crashed.data(), crashed.data(), crashed.data(), 1, 5);
    EXPECT_EQ(b->limb_a[0][0], 1234.0f);
}

TEST_F(StatePlaybackTest, FollowSpringStiffensAsTheAwakeLevelFalls)
{
    bike* b = make();
    state_bytes s = upright_state();
    double target[3];
    bike_state_unpack(b, s.data(), 5);
    for (int k = 0; k < 3; k++)
        target[k] = dBodyGetPosition(b->frame)[k];

    struct gain_case {
        float awake;
        double offset; // ft below the target
        double force;  // lb upward expected
    } cases[] = {
        {0.8f, 0.1, 0.0},
        {0.6f, 0.1, 300.0},
        {0.3f, 0.05, 1150.0},
        {0.6f, 1.0, 2500.0}, // 3000 capped to 2500
    };
    for (const gain_case& c : cases) {
        bike_state_unpack(b, s.data(), 5);
        for (int i = 0; i < 7; i++) {
            dBodySetForce(body_of(b, i), 0, 0, 0);
            dBodySetTorque(body_of(b, i), 0, 0, 0);
            dBodySetLinearVel(body_of(b, i), 0, 0, 0);
            dBodySetAngularVel(body_of(b, i), 0, 0, 0);
        }
        dBodySetPosition(b->frame, target[0], target[1] - c.offset, target[2]);
        b->awake = c.awake;
        bike_state_apply(b, s.data(), s.data(), s.data(), 1, 5);
        const dReal* f = dBodyGetForce(b->frame);
        EXPECT_NEAR(f[1], c.force, 0.05 + c.force * 1e-4) << "awake " << c.awake << " offset " << c.offset;
        EXPECT_NEAR(f[0], 0.0, 1e-3);
        EXPECT_NEAR(f[2], 0.0, 1e-3);
        // Inputs come from the snapshot whatever the level.
        EXPECT_EQ(b->gear, 2);
        EXPECT_FLOAT_EQ(b->throttle, 5.0f / 15.0f);
    }

    // Damping against the difference from the snapshots' own motion.
    bike_state_unpack(b, s.data(), 5);
    dBodySetForce(b->frame, 0, 0, 0);
    dBodySetLinearVel(b->frame, 2, 0, 0);
    b->awake = 0.3f;
    bike_state_apply(b, s.data(), s.data(), s.data(), 1, 5);
    EXPECT_NEAR(dBodyGetForce(b->frame)[0], -1000.0, 1.0);
}

TEST_F(StatePlaybackTest, FollowTakesCrashAndSteeringFromTheSnapshot)
{
    bike* b = make();
    state_bytes s = upright_state();
    bike_state_unpack(b, s.data(), 5);
    b->awake = 1.0f;
    s[at_steering] = 255; // pi/4
    s[at_control] = 1 + 8 + 16 * 15;
    double error = M_PI / 4 - dJointGetHingeAngle(b->steering) - dJointGetHingeAngleRate(b->steering);
    bike_state_apply(b, s.data(), s.data(), s.data(), 1, 5);
    EXPECT_NEAR(b->steer, 0.25 * error, 1e-5);
    EXPECT_EQ(b->sit_dab, 1.0f);
    EXPECT_EQ(b->gear, 1);
    EXPECT_EQ(b->throttle, 1.0f);

    s[at_control] = 7 + 16 * 3;
    bike_state_apply(b, s.data(), s.data(), s.data(), 1, 5);
    EXPECT_EQ(b->crash_timer, (127 * 3) / 15 + 1);
    EXPECT_EQ(dJointGetBody(b->rider_mount, 0), nullptr);
    EXPECT_EQ(b->throttle, 0.0f);
    EXPECT_EQ(b->sit_dab, 0.0f);
    EXPECT_EQ(b->lean, 0.0f);

    s[at_control] = 2;
    bike_state_apply(b, s.data(), s.data(), s.data(), 1, 5);
    EXPECT_EQ(b->crash_timer, 0);
    EXPECT_EQ(dJointGetBody(b->rider_mount, 0), b->rider);
    EXPECT_EQ(dJointGetBody(b->rider_mount, 1), b->frame);
}
