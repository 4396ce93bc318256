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

TEST_F(StatePlaybackTest, ImportedPosesMoveTheBodiesWithTheirVelocities)
{
    bike* b = make();
    bike_reset(b);
    float poses[51];
    bike_export_poses(b, poses);
    for (int i = 0; i < 7; i++)
        poses[7 * i] += 0.5f; // half a foot along x in one tick
    poses[49] = 3.0f;
    poses[50] = 6000.0f;
    poses[7 * 6 + 1] = std::nanf(""); // a rider pose that is not a number is skipped
    double rider_before = dBodyGetPosition(b->rider)[0];

    race_clock = 0;
    bike_import_poses(b, poses);
    EXPECT_EQ(dBodyGetLinearVel(b->frame)[0], 0.0) << "no motion before the race clock runs";
    EXPECT_NEAR(dBodyGetPosition(b->frame)[0], poses[0], 1e-6);
    EXPECT_EQ(b->throttle, 1.0f);
    EXPECT_NEAR(b->engine_speed, 6000.0 * 2 * M_PI / 60, 1e-3);
    EXPECT_EQ(dBodyGetPosition(b->rider)[0], rider_before);

    race_clock = 10;
    for (int i = 0; i < 6; i++)
        poses[7 * i] += 0.5f;
    b->crash_timer = 5;
    bike_import_poses(b, poses);
    for (int i = 0; i < 6; i++)
        EXPECT_NEAR(dBodyGetLinearVel(body_of(b, i))[0], 64.0, 1e-3) << i;
    EXPECT_EQ(b->throttle, 0.0f) << "no throttle while crashed";
    EXPECT_TRUE(bike_finite(b));
    race_clock = 0;
}

TEST_F(StatePlaybackTest, FollowReadsTheOldFormAtItsOwnOffsets)
{
    bike* b = make();
    state_bytes s = upright_state();
    s[20] = 128; // rider half way along its slide line
    s[23] = 3 + 8 + 16 * 15;
    put(s, 24, 65535, 2);
    for (size_t i = 26; i < s.size(); i++)
        s[i] = 0xee; // not part of the old form
    bike_state_unpack(b, s.data(), 4);
    b->awake = 1.0f;
    bike_state_apply(b, s.data(), s.data(), s.data(), 1, 4);
    EXPECT_EQ(b->gear, 3);
    EXPECT_EQ(b->throttle, 1.0f);
    EXPECT_EQ(b->sit_dab, 1.0f);
    EXPECT_EQ(b->crash_timer, 0);
    EXPECT_NEAR(b->engine_speed, 32768.0 * 2 * M_PI / 60, 0.01);
    EXPECT_TRUE(std::isfinite(b->lean));
    EXPECT_GE(b->lean, -1.0f);
    EXPECT_LE(b->lean, 1.0f);
}

namespace {

// Every bit of what playing a snapshot leaves on a bike: the bodies' poses
// and velocities and the controls read from the snapshot.
bool same_bits(bike* a, bike* b)
{
    for (int i = 0; i < 7; i++) {
        dBodyID x = body_of(a, i), y = body_of(b, i);
        if (memcmp(dBodyGetPosition(x), dBodyGetPosition(y), 3 * sizeof(dReal)) != 0 ||
            memcmp(dBodyGetQuaternion(x), dBodyGetQuaternion(y), 4 * sizeof(dReal)) != 0 ||
            memcmp(dBodyGetLinearVel(x), dBodyGetLinearVel(y), 3 * sizeof(dReal)) != 0 ||
            memcmp(dBodyGetAngularVel(x), dBodyGetAngularVel(y), 3 * sizeof(dReal)) != 0)
            return false;
    }
    // Where the rider's mount holds the rider and the frame (fixed when the
    // rider is put back on).
    bool mounted = dJointGetBody(a->rider_mount, 0) != nullptr;
    if (mounted != (dJointGetBody(b->rider_mount, 0) != nullptr))
        return false;
    dVector3 pa[2] = {}, pb[2] = {};
    if (mounted) {
        dJointGetHinge2Anchor(a->rider_mount, pa[0]);
        dJointGetHinge2Anchor2(a->rider_mount, pa[1]);
        dJointGetHinge2Anchor(b->rider_mount, pb[0]);
        dJointGetHinge2Anchor2(b->rider_mount, pb[1]);
    }
    for (int k = 0; k < 2; k++)
        if (memcmp(pa[k], pb[k], 3 * sizeof(dReal)) != 0)
            return false;
    return a->crash_timer == b->crash_timer && a->gear == b->gear &&
        memcmp(&a->throttle, &b->throttle, sizeof a->throttle) == 0 &&
        memcmp(&a->engine_speed, &b->engine_speed, sizeof a->engine_speed) == 0 &&
        memcmp(&a->dab, &b->dab, sizeof a->dab) == 0;
}

} // namespace

// A sleeping bike in a rider slot keeps the motion between its two
// snapshots for the ticks played between them. Whatever is played, it must
// be left exactly as a bike outside the slots, which works everything out
// afresh each tick: blends of one pair, a new pair and the first one again,
// another span, the old form, a crash and getting back on, a changed build
// of bike, another bike in the slot, a changed terrain box.
TEST_F(StatePlaybackTest, KeptMotionBetweenSnapshotsLeavesEveryBitAsWorkedAfresh)
{
    bike* kept = make();
    bike* fresh = make();
    bike* other = make();
    bike* other_fresh = make();
    for (bike* b : {kept, fresh, other, other_fresh})
        bike_sleep(b);
    const int slot = 2;
    slot_bike[slot] = kept;

    state_bytes a = upright_state(0x400000, 0x300000, 0x800000);
    state_bytes c = upright_state(0x410000, 0x302000, 0x7f0000);
    put_quat(c, at_frame_quat, 0.995, 0.0, 0.0998, 0.0);
    c[at_swingarm] = 160;
    c[at_steering] = 140;
    c[at_front_wheel] = 200;
    state_bytes d = upright_state(0x420000, 0x303000, 0x7e0000);
    put_quat(d, at_rider_quat, 0.98, 0.1987, 0.0, 0.0);
    d[at_fork] = 120;
    state_bytes crashed = c;
    crashed[at_control] = 7 + 16 * 9;

    struct step {
        const state_bytes* older;
        const state_bytes* newer;
        float t; // the blend between them
        int span;
        int version;
    };
    const step steps[] = {
        {&a, &c, 0.0f, 4, 5}, {&a, &c, 0.25f, 4, 5}, {&a, &c, 0.5f, 4, 5}, {&a, &c, 1.0f, 4, 5},
        {&c, &d, 0.25f, 4, 5}, {&c, &d, 0.75f, 4, 5}, {&a, &c, 0.5f, 4, 5}, {&a, &c, 0.5f, 2, 5},
        {&a, &c, 0.5f, 2, 4}, {&a, &c, 0.75f, 2, 4}, {&a, &c, 0.5f, 2, 5},
        {&c, &d, 0.25f, 4, 5}, {&a, &crashed, 0.5f, 4, 5}, {&a, &crashed, 1.0f, 4, 5},
        {&crashed, &d, 0.0f, 4, 5}, {&c, &d, 0.5f, 4, 5}, {&c, &d, 0.75f, 4, 5},
    };
    int n = 0;
    bike* twin = fresh;
    auto play = [&](const step& s) {
        uint8_t mixed[bike_state_bytes];
        bike_state_lerp(mixed, s.older->data(), s.newer->data(), s.t);
        bike_state_apply(slot_bike[slot], mixed, s.older->data(), s.newer->data(), s.span, s.version);
        bike_state_apply(twin, mixed, s.older->data(), s.newer->data(), s.span, s.version);
        return same_bits(slot_bike[slot], twin);
    };
    for (const step& s : steps) {
        ASSERT_TRUE(play(s)) << "step " << n;
        n++;
    }
    // A new pair whose older snapshot is the newer one before, read in the
    // other form.
    const step onward = {&d, &c, 0.5f, 4, 5}, onward_old_form = {&c, &a, 0.5f, 4, 4};
    ASSERT_TRUE(play(onward)) << "onward";
    ASSERT_TRUE(play(onward_old_form)) << "onward in the old form";
    ASSERT_TRUE(play({&d, &a, 0.5f, 4, 5})) << "to the first snapshot";

    // The same snapshots on a bike built otherwise, the first pair going on
    // from the newer snapshot played last.
    const step from_a = {&a, &d, 0.5f, 4, 5};
    for (bike* b : {kept, fresh})
        b->info.swingarm_travel *= 1.25f;
    for (const step& s : {from_a, steps[5], steps[5], steps[4]})
        ASSERT_TRUE(play(s)) << "after the swingarm changed";

    // Another bike, of the first build, takes the slot, with a twin of its
    // own outside the slots, going on from the newer snapshot the first
    // bike played last.
    slot_bike[slot] = other;
    twin = other_fresh;
    for (const step& s : {onward, onward, steps[4], steps[5], steps[1], steps[2]})
        ASSERT_TRUE(play(s)) << "another bike in the slot";

    // The snapshots read on a larger terrain box.
    ground->t->field_size *= 2.0f;
    const step from_c = {&c, &d, 0.5f, 4, 5};
    for (const step& s : {from_c, steps[2], steps[3]})
        ASSERT_TRUE(play(s)) << "on a larger box";
    slot_bike[slot] = nullptr;
}
