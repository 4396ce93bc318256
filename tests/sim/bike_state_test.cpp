// The packed bike state: the exact bytes of a known pose, clamping and the
// control byte, unpacking parent first with every joint satisfied, the old
// 26-byte form, crash and re-mount, and hostile bytes.

#include "state_fixture.h"

#include <cstdio>
#include <vector>

using namespace state_test;

namespace {

// A pose whose every field has a value worked out by hand: the frame at
// (8, 4, 24) on a 32 ft box with floor -4, upright; all joints at 0; the
// rider 4 ft right of and 8 ft below the frame; gear 3, foot down, half
// throttle, 8192 RPM.
void known_pose(bike* b)
{
    bike_reset(b);
    frame_to(b, 8.0, 4.0, 24.0);
    dBodySetPosition(b->rider, 12.0, -4.0, 24.0);
    b->gear = 3;
    b->dab = 1.0f;
    b->throttle = 0.5f;
    b->engine_speed = float(8192.0 * 2.0 * 3.14159265358979 / 60.0);
}

// Hinge anchors seen from each of the two bodies: equal when the bodies
// stand where the joint wants them.
double hinge_gap(dJointID j)
{
    dVector3 a, b;
    dJointGetHingeAnchor(j, a);
    dJointGetHingeAnchor2(j, b);
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

double hinge2_gap(dJointID j)
{
    dVector3 a, b;
    dJointGetHinge2Anchor(j, a);
    dJointGetHinge2Anchor2(j, b);
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

int steps_apart(const uint8_t* a, const uint8_t* b, int at, int bytes)
{
    return int(get(a, at, bytes)) - int(get(b, at, bytes));
}

} // namespace

class BikeStateTest : public StateWorld {};

TEST_F(BikeStateTest, KnownPosePacksToHandComputedBytes)
{
    bike* b = make();
    known_pose(b);
    uint8_t out[bike_state_bytes];
    memset(out, 0xcc, sizeof out);
    bike_state_pack(b, out);

    const uint8_t expected[bike_state_bytes] = {
        0xff, 0xff, 0x3f,                               // x 8 of 32: floor(0.25 x (2^24 - 1)) = 0x3fffff
        0xff, 0xff, 0x3f,                               // y 4 on -4..28: the same fraction
        0xff, 0xff, 0xbf,                               // z 24: floor(0.75 x (2^24 - 1)) = 0xbfffff
        0xff, 0xff, 0xff, 0x7f, 0xff, 0x7f, 0xff, 0x7f, // w 1 -> 65535, x y z 0 -> 32767
        0x7f,                                           // steering 0: floor(127.5)
        0xfe, 0xfe,                                     // swingarm and fork at their top stops, bit 0 clear
        0xff, 0x9f,                                     // rider +4: floor(0.625 x 65535) = 40959
        0xff, 0x3f,                                     // rider -8: floor(0.25 x 65535) = 16383
        0xff, 0x7f,                                     // rider 0: 32767
        0xff, 0xff, 0xff, 0x7f, 0xff, 0x7f, 0xff, 0x7f, // rider upright
        0x7f, 0x7f,                                     // wheels at 0: floor(127.5)
        3 + 8 + 16 * 7,                                 // gear 3, foot down, throttle 0.5 -> 7
        0xff, 0x3f,                                     // 8192 of 32768 RPM: 16383
    };
    for (int i = 0; i < bike_state_bytes; i++)
        EXPECT_EQ(out[i], expected[i]) << "byte " << i;
}

TEST_F(BikeStateTest, FieldsOutsideTheirRangesPackAtTheEdges)
{
    bike* b = make();
    struct clamp_case {
        double x, y, z;
        float rpm;
        uint32_t qx, qy, qz, rpm_step;
    } cases[] = {
        {-5.0, -10.0, 40.0, 40000.0f, 0, 0, 0xffffff, 0xffff},
        {100.0, 1000.0, -0.5, -100.0f, 0xffffff, 0xffffff, 0, 0},
        {32.0, 28.0, 0.0, 32768.0f, 0xffffff, 0xffffff, 0, 0xffff},
    };
    for (const clamp_case& c : cases) {
        bike_reset(b);
        frame_to(b, c.x, c.y, c.z);
        b->engine_speed = float(c.rpm * 2.0 * 3.14159265358979 / 60.0);
        uint8_t out[bike_state_bytes];
        bike_state_pack(b, out);
        EXPECT_EQ(get(out, at_frame_x, 3), c.qx) << c.x;
        EXPECT_EQ(get(out, at_frame_y, 3), c.qy) << c.y;
        EXPECT_EQ(get(out, at_frame_z, 3), c.qz) << c.z;
        EXPECT_EQ(get(out, at_engine, 2), c.rpm_step) << c.rpm;

        // Read back at the nearest point of the box.
        bike_state_unpack(b, out, 5);
        const dReal* p = dBodyGetPosition(b->frame);
        EXPECT_NEAR(p[0], c.x < 0 ? 0.0 : c.x > 32 ? 32.0 : c.x, 1e-5);
        EXPECT_NEAR(p[1], c.y < -4 ? -4.0 : c.y > 28 ? 28.0 : c.y, 1e-5);
    }

    // A rider thrown further than 16 ft is recorded at the edge of the box.
    bike_reset(b);
    frame_to(b, 8, 4, 8);
    dBodySetPosition(b->rider, 8 + 30.0, 4 - 20.0, 8);
    uint8_t out[bike_state_bytes];
    bike_state_pack(b, out);
    EXPECT_EQ(get(out, at_rider_offset, 2), 0xffffu);
    EXPECT_EQ(get(out, at_rider_offset + 2, 2), 0u);
}

TEST_F(BikeStateTest, ControlByteForThrottleGearFootAndCrash)
{
    bike* b = make();
    struct control_case {
        int gear;
        float dab, throttle;
        int crash_timer;
        int byte;
        int read_crash_timer;
        float read_throttle;
    } cases[] = {
        {2, 0.0f, 0.5f, 0, 2 + 16 * 7, 0, 7.0f / 15.0f},
        {4, 0.3f, 1.0f, 0, 4 + 8 + 16 * 15, 0, 1.0f},
        {0, 0.0f, 0.0f, 0, 0, 0, 0.0f},
        {4, 0.0f, 2.0f, 0, 4 + 16 * 15, 0, 1.0f},
        {1, 1.0f, 0.5f, 1, 7, 1, 0.0f},
        {1, 1.0f, 0.5f, 9, 7, 1, 0.0f},
        {1, 0.0f, 0.0f, 10, 16 + 7, 9, 0.0f},
        {1, 0.0f, 0.0f, 127, 14 * 16 + 7, 119, 0.0f},
        {1, 0.0f, 0.0f, 128, 15 * 16 + 7, 128, 0.0f},
        {1, 0.0f, 0.0f, 5000, 15 * 16 + 7, 128, 0.0f},
    };
    for (const control_case& c : cases) {
        bike_reset(b);
        frame_to(b, 8, 4, 8);
        b->gear = c.gear;
        b->dab = c.dab;
        b->throttle = c.throttle;
        b->crash_timer = c.crash_timer;
        uint8_t out[bike_state_bytes];
        bike_state_pack(b, out);
        EXPECT_EQ(out[at_control], c.byte) << "crash timer " << c.crash_timer << " gear " << c.gear;

        b->crash_timer = 0;
        b->gear = 0;
        bike_state_unpack(b, out, 5);
        EXPECT_EQ(b->crash_timer, c.read_crash_timer) << c.crash_timer;
        EXPECT_FLOAT_EQ(b->throttle, c.read_throttle) << c.throttle;
        if (c.crash_timer == 0)
            EXPECT_EQ(b->gear, c.gear);
        else
            EXPECT_EQ(b->gear, 0) << "a crashed snapshot keeps the gear";
    }
}

TEST_F(BikeStateTest, ReservedBitsOfSwingarmAndForkAreAlwaysClear)
{
    bike* b = make();
    for (int raw = 0; raw < 256; raw += 3) {
        state_bytes s = upright_state();
        s[at_swingarm] = uint8_t(raw);
        s[at_fork] = uint8_t(255 - raw);
        bike_state_unpack(b, s.data(), 5);
        uint8_t out[bike_state_bytes];
        bike_state_pack(b, out);
        EXPECT_EQ(out[at_swingarm] & 1, 0) << raw;
        EXPECT_EQ(out[at_fork] & 1, 0) << raw;
    }
}

TEST_F(BikeStateTest, UnpackPlacesEveryBodyWhereItsJointsHoldItAndPacksBackWithinOneStep)
{
    bike* b = make();
    // A leaning, turned, pitched bike with the steering, suspension and
    // wheels away from their rest values.
    double yaw = 0.6, roll = -0.3, pitch = 0.15;
    dQuaternion qy, qr, qp, t1, q;
    dQFromAxisAndAngle(qy, 0, 1, 0, yaw);
    dQFromAxisAndAngle(qr, 0, 0, 1, roll);
    dQFromAxisAndAngle(qp, 1, 0, 0, pitch);
    dQMultiply0(t1, qy, qr);
    dQMultiply0(q, t1, qp);
    state_bytes s = upright_state(0x543210, 0x2abcde, 0x9abcde);
    put_quat(s, at_frame_quat, q[0], q[1], q[2], q[3]);
    put_quat(s, at_rider_quat, q[0], q[1], q[2], q[3]);
    s[at_steering] = 180;
    s[at_swingarm] = 100;
    s[at_fork] = 60;
    s[at_front_wheel] = 30;
    s[at_rear_wheel] = 220;
    bike_state_unpack(b, s.data(), 5);

    EXPECT_LT(hinge_gap(b->front_axle), 1e-5);
    EXPECT_LT(hinge_gap(b->rear_axle), 1e-5);
    EXPECT_LT(hinge_gap(b->steering), 1e-5);
    EXPECT_LT(hinge_gap(b->swingarm_pivot), 1e-5);

    // The joints read the stored values back.
    EXPECT_NEAR(dJointGetHingeAngle(b->steering), 180.0 / 255.0 * M_PI / 2 - M_PI / 4, 1e-5);
    EXPECT_NEAR(dJointGetHingeAngle(b->swingarm_pivot), b->info.swingarm_travel * (100.0 / 255.0 - 1.0), 1e-5);
    EXPECT_NEAR(dJointGetSliderPosition(b->fork_slider), b->info.fork_travel * (60.0 / 255.0 - 1.0), 1e-5);
    EXPECT_NEAR(dJointGetHingeAngle(b->front_axle), 30.0 / 255.0 * 2 * M_PI - M_PI, 1e-5);
    EXPECT_NEAR(dJointGetHingeAngle(b->rear_axle), 220.0 / 255.0 * 2 * M_PI - M_PI, 1e-5);

    uint8_t out[bike_state_bytes];
    bike_state_pack(b, out);
    struct field {
        int at, bytes;
    } fields[] = {{at_frame_x, 3}, {at_frame_y, 3}, {at_frame_z, 3}, {at_frame_quat, 2}, {at_frame_quat + 2, 2},
        {at_frame_quat + 4, 2}, {at_frame_quat + 6, 2}, {at_steering, 1}, {at_swingarm, 1}, {at_fork, 1},
        {at_rider_offset, 2}, {at_rider_offset + 2, 2}, {at_rider_offset + 4, 2}, {at_rider_quat, 2},
        {at_front_wheel, 1}, {at_rear_wheel, 1}, {at_control, 1}, {at_engine, 2}};
    for (const field& f : fields) {
        int d = steps_apart(out, s.data(), f.at, f.bytes);
        EXPECT_LE(std::abs(d), f.at == at_swingarm || f.at == at_fork ? 2 : 1) << "field at " << f.at;
    }
}

TEST_F(BikeStateTest, OldFormPutsTheRiderOnItsSlideLineWithTheFramesOrientation)
{
    EXPECT_EQ(bike_state_size(4), 26);
    EXPECT_EQ(bike_state_size(5), 39);
    EXPECT_EQ(bike_state_size(6), 0);
    EXPECT_EQ(bike_state_size(0), 0);

    bike* b = make();
    state_bytes s = upright_state();
    dQuaternion q;
    dQFromAxisAndAngle(q, 0, 1, 0, 0.5);
    put_quat(s, at_frame_quat, q[0], q[1], q[2], q[3]);
    s[20] = 255;                // slide to the end of the line
    s[21] = 0;                  // front wheel -pi
    s[22] = 255;                // rear wheel +pi
    s[23] = 3 + 16 * 15;        // gear 3, full throttle
    put(s, 24, 65535, 2);       // 32768 RPM
    for (size_t i = 26; i < s.size(); i++)
        s[i] = 0xee;            // beyond the old form: never read
    bike_state_unpack(b, s.data(), 4);

    const bike_info& in = b->info;
    double line[3] = {in.line_direction[0], in.line_direction[1], in.line_direction[2]};
    double l = std::sqrt(line[0] * line[0] + line[1] * line[1] + line[2] * line[2]);
    dVector3 expected;
    double along = in.line_range[1];
    dBodyGetRelPointPos(b->frame, in.rider_rest_pos[0] - in.frame_rest_pos[0] + along * line[0] / l,
        in.rider_rest_pos[1] - in.frame_rest_pos[1] + along * line[1] / l,
        in.rider_rest_pos[2] - in.frame_rest_pos[2] + along * line[2] / l, expected);
    const dReal* r = dBodyGetPosition(b->rider);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(r[k], expected[k], 1e-5) << k;
    const dReal* rq = dBodyGetQuaternion(b->rider);
    const dReal* fq = dBodyGetQuaternion(b->frame);
    for (int k = 0; k < 4; k++)
        EXPECT_NEAR(rq[k], fq[k], 1e-9) << k;

    EXPECT_EQ(b->gear, 3);
    EXPECT_FLOAT_EQ(b->throttle, 1.0f);
    EXPECT_NEAR(b->engine_speed, 32768.0 * 2 * M_PI / 60, 0.01);
    EXPECT_NEAR(std::fabs(dJointGetHingeAngle(b->front_axle)), M_PI, 1e-5);
    EXPECT_NEAR(std::fabs(dJointGetHingeAngle(b->rear_axle)), M_PI, 1e-5);
}

TEST_F(BikeStateTest, CrashedSnapshotDetachesAndARidingOneRemountsWithTheSnapshotPose)
{
    bike* b = make();
    state_bytes crashed = upright_state();
    crashed[at_control] = 7 + 16 * 15;
    bike_state_unpack(b, crashed.data(), 5);
    EXPECT_EQ(dJointGetBody(b->rider_mount, 0), nullptr);
    EXPECT_EQ(dJointGetBody(b->rider_mount, 1), nullptr);
    EXPECT_EQ(b->crash_timer, 128);
    EXPECT_EQ(b->throttle, 0.0f);

    // Back on the bike with the rider at its rest place: the mount holds it
    // there exactly, wherever the bike now stands.
    bike_reset(b);
    frame_to(b, 10, 3, 20);
    uint8_t riding[bike_state_bytes];
    bike_state_pack(b, riding);
    bike_state_unpack(b, crashed.data(), 5);
    bike_state_unpack(b, riding, 5);
    EXPECT_EQ(b->crash_timer, 0);
    EXPECT_EQ(dJointGetBody(b->rider_mount, 0), b->rider);
    EXPECT_EQ(dJointGetBody(b->rider_mount, 1), b->frame);
    EXPECT_LT(hinge2_gap(b->rider_mount), 5e-3);

    // A riding snapshot with the rider elsewhere re-mounts and keeps the
    // snapshot's rider pose.
    state_bytes moved = upright_state();
    put(moved, at_rider_offset, 40000, 2);
    bike_state_unpack(b, crashed.data(), 5);
    bike_state_unpack(b, moved.data(), 5);
    EXPECT_EQ(dJointGetBody(b->rider_mount, 0), b->rider);
    const dReal* f = dBodyGetPosition(b->frame);
    const dReal* r = dBodyGetPosition(b->rider);
    EXPECT_NEAR(r[0] - f[0], 40000.0 / 65535 * 32 - 16, 1e-6);
}

TEST_F(BikeStateTest, GearFieldIsHeldToTheGearsTheModelHas)
{
    bike* b = make();
    struct gear_case {
        int field;
        float ratio4, ratio5;
        int gear;
    } cases[] = {
        {6, 1.0f, 1.0f, 5},
        {6, 1.0f, 0.0f, 4},
        {5, 0.0f, -1.0f, 3},
        {2, 0.0f, 0.0f, 2},
        {0, 0.0f, 0.0f, 0},
    };
    for (const gear_case& c : cases) {
        b->info.gear_ratios[4] = c.ratio4;
        b->info.gear_ratios[5] = c.ratio5;
        state_bytes s = upright_state();
        s[at_control] = uint8_t(c.field);
        bike_state_unpack(b, s.data(), 5);
        EXPECT_EQ(b->gear, c.gear) << "field " << c.field;
    }
}

TEST_F(BikeStateTest, AnyBytesGiveAFinitePoseThatTheWorldCanStep)
{
    bike* b = make();
    std::vector<state_bytes> inputs;
    for (int fill : {0x00, 0xff, 0x80, 0x7f, 0x55}) {
        state_bytes s;
        s.fill(uint8_t(fill));
        inputs.push_back(s);
    }
    uint32_t seed = 12345;
    for (int n = 0; n < 200; n++) {
        state_bytes s;
        for (uint8_t& c : s) {
            seed = seed * 1664525u + 1013904223u;
            c = uint8_t(seed >> 24);
        }
        inputs.push_back(s);
    }
    for (size_t n = 0; n < inputs.size(); n++) {
        for (int version : {4, 5, 6, -1}) {
            bike_state_unpack(b, inputs[n].data(), version);
            ASSERT_TRUE(bike_finite(b)) << "input " << n << " version " << version;
            EXPECT_GE(b->gear, 0);
            EXPECT_LE(b->gear, 5);
            EXPECT_GE(b->throttle, 0.0f);
            EXPECT_LE(b->throttle, 1.0f);
            EXPECT_GE(b->crash_timer, 0);
            EXPECT_LE(b->crash_timer, 128);
        }
        // Played as the two ends of a motion onto a sleeping bike.
        b->awake = 0.0f;
        bike_state_apply(b, inputs[n].data(), inputs[(n + 1) % inputs.size()].data(), inputs[n].data(), 1, 5);
        ASSERT_TRUE(bike_finite(b)) << "input " << n;
    }
    // The world steps the last pose without blowing up into NaN.
    bike_wake(b);
    for (int tick = 0; tick < 16; tick++) {
        dWorldStep(ode_world, tick_length);
        dJointGroupEmpty(contact_group);
    }
    EXPECT_TRUE(bike_finite(b));
}

TEST_F(BikeStateTest, PackingWithoutATerrainBoxWritesZeroPositions)
{
    bike* b = make();
    the_terrain = nullptr;
    frame_to(b, 5, 5, 5);
    uint8_t out[bike_state_bytes];
    bike_state_pack(b, out);
    EXPECT_EQ(get(out, at_frame_x, 3), 0u);
    EXPECT_EQ(get(out, at_frame_y, 3), 0u);
    bike_state_unpack(b, out, 5);
    EXPECT_TRUE(bike_finite(b));
}
