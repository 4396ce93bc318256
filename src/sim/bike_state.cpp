// The packed bike state: one bike and its rider at one tick in 39 bytes
// (26 in old demos), written from the live bodies and read back onto them.

#include "sim/state_local.h"

#include "track/track.h"

#include <cstring>

namespace {

// ---------------------------------------------------------------------------
// Small vector and rotation steps in double precision
// ---------------------------------------------------------------------------

void sub3(const float a[3], const float b[3], double out[3])
{
    for (int k = 0; k < 3; k++)
        out[k] = double(a[k]) - double(b[k]);
}

// Rotation about u (any length) by angle a as a quaternion.
void axis_angle(double q[4], const double u[3], double a)
{
    dQFromAxisAndAngle(q, u[0], u[1], u[2], a);
}

void rotate(const double q[4], const double v[3], double out[3])
{
    // ODE stores a dMatrix3 as three rows of four values, so row i starts at i * 4 and the fourth
    // value of each row is padding.
    dMatrix3 r;
    dQtoR(q, r);
    for (int i = 0; i < 3; i++)
        out[i] = r[i * 4 + 0] * v[0] + r[i * 4 + 1] * v[1] + r[i * 4 + 2] * v[2];
}

// The body at point p of the parent (parent position + parent rotation x p)
// with the orientation parent x local.
void place_on(dBodyID body, dBodyID parent, const double p[3], const double local[4])
{
    // The parent's pose is read live from its body, so a parent must already stand in its final
    // place before anything is placed on it.
    dVector3 at;
    dBodyGetRelPointPos(parent, p[0], p[1], p[2], at);
    dBodySetPosition(body, at[0], at[1], at[2]);
    dQuaternion q;
    dQMultiply0(q, dBodyGetQuaternion(parent), local);
    dBodySetQuaternion(body, q);
}

const double no_turn[4] = {1, 0, 0, 0};

// Edge length of the box that positions are quantised in, used for x, z and the height span alike.
// The state does not store it, so a state reads back to the same place only with the same terrain
// loaded.
float terrain_box_size()
{
    return the_terrain ? the_terrain->field_size : 0.0f;
}

float terrain_box_floor()
{
    return the_terrain ? the_terrain->min_height : 0.0f;
}

// ---------------------------------------------------------------------------
// Packing
// ---------------------------------------------------------------------------

void put_field(uint8_t* at, double v, float lo, float hi, int bits)
{
    // The field takes bits / 8 bytes, so bits has to be a multiple of 8: 24 bits fill three bytes.
    state_put(at, state_quantise(float(v), lo, hi, bits), bits / 8);
}

void put_quaternion(uint8_t* at, const dReal q[4])
{
    for (int k = 0; k < 4; k++)
        put_field(at + 2 * k, q[k], -1.0f, 1.0f, 16);
}

// Packs gear or crash state into the low three bits, the dab flag into bit 3 and throttle into the
// high four. While crashed, the high bits carry the crash timer instead and the gear bits hold
// crashed_gear.
uint8_t control_byte(const bike* b)
{
    if (b->crash_timer > 0) {
        // The 64-bit product cannot overflow for a large timer. Timers 1 to 128 map onto 0 to 15
        // and longer ones stay at 15. Rounding down means the timer never reads back longer than
        // it was: 60 gives 885 / 127 = 6, which unpacks as 762 / 15 + 1 = 51.
        int64_t k = (15 * int64_t(b->crash_timer) - 15) / 127;
        return uint8_t((k < 15 ? k : 15) * 16 + crashed_gear);
    }
    int gear = b->gear < 0 ? 0 : b->gear > 6 ? 6 : b->gear;
    int throttle = 0;
    float t = 15.0f * b->throttle;
    // Zero, negative and NaN throttle all stay at 0. The rest is cut down to a whole fifteenth, so
    // 0.5 gives 7 and reads back as about 0.467.
    if (t > 0.0f)
        throttle = t >= 15.0f ? 15 : int(t);
    return uint8_t(gear + (b->dab > 0.0f ? 8 : 0) + 16 * throttle);
}

// ---------------------------------------------------------------------------
// Unpacking
// ---------------------------------------------------------------------------

void unpack_bodies(bike* b, const uint8_t* s, int version)
{
    using namespace state_layout;
    const bike_info& in = b->info;
    // Only the wheel, control and engine bytes move between versions; the frame, steering,
    // swingarm and fork bytes are read at the same offsets in both.
    const state_fields f = state_fields_of(version);

    // Frame: position on the terrain's box, orientation as stored (the
    // physics library normalises it; no stored quaternion has zero length).
    double p[3], q[4];
    state_frame_position(s, p);
    state_quaternion(s + frame_quat, q);
    dBodySetPosition(b->frame, p[0], p[1], p[2]);
    dBodySetQuaternion(b->frame, q);

    // Differences of rest positions serve directly as offsets in the parent's own axes. From here
    // on parents go before children: frame, fork top, lower legs, front wheel, and swingarm before
    // rear wheel.
    double cu_cf[3], cu_cl[3], cl_cu[3];
    sub3(in.steer_top_pos, in.frame_rest_pos, cu_cf);
    sub3(in.steer_top_pos, in.steer_bottom_pos, cu_cl);
    sub3(in.steer_bottom_pos, in.steer_top_pos, cl_cu);

    // Steered fork top about the fork axis.
    double turn[4];
    axis_angle(turn, cu_cl, state_steering_angle(s));
    place_on(b->fork_upper, b->frame, cu_cf, turn);

    // Swingarm about its pivot.
    double ts = in.swingarm_travel;
    // Byte 0 is full travel, -ts, and 255 would be angle 0, full extension.
    double a = ts * double(s[swingarm]) / 255.0 - ts;
    static const double x_axis[3] = {1, 0, 0};
    static const double minus_x[3] = {-1, 0, 0};
    double arm[4], cs_ps[3], swung[3], at[3];
    axis_angle(arm, x_axis, a);
    sub3(in.swingarm_position, in.swingarm_pivot, cs_ps);
    rotate(arm, cs_ps, swung);
    // The arm's centre swings around the pivot, not around itself: pivot plus the turned offset,
    // then made relative to the frame. At angle 0 this is simply its rest offset.
    for (int k = 0; k < 3; k++)
        at[k] = double(in.swingarm_pivot[k]) + swung[k] - double(in.frame_rest_pos[k]);
    place_on(b->swingarm, b->frame, at, arm);

    // Lower fork legs along the fork axis, -travel fully compressed.
    double tf = in.fork_travel;
    double o = tf * double(s[fork]) / 255.0 - tf;
    double down[3];
    // Unit vector from the top of the fork to the bottom, so the negative o shortens the distance
    // between the two.
    state_unit(cl_cu, down);
    for (int k = 0; k < 3; k++)
        at[k] = cl_cu[k] + o * down[k];
    place_on(b->fork_lower, b->fork_upper, at, no_turn);

    // Rider.
    if (version == old_state_version) {
        // The old format has no rider orientation, so the rider takes the frame's.
        state_rider_rest_offset(b, s, at);
        place_on(b->rider, b->frame, at, no_turn);
    } else {
        // The offset is along world axes and is added to the unpacked frame position without
        // turning it by the frame.
        double r[3];
        for (int k = 0; k < 3; k++)
            r[k] = p[k] + state_dequantise(state_get(s + rider_offset + 2 * k, 2), -rider_offset_range,
                              rider_offset_range, 16);
        dBodySetPosition(b->rider, r[0], r[1], r[2]);
        state_quaternion(s + rider_quat, q);
        dBodySetQuaternion(b->rider, q);
    }

    // Wheels on their axles.
    double af_cl[3], ar_cs[3], spin[4];
    sub3(in.front_wheel_info.axle_position, in.steer_bottom_pos, af_cl);
    // Bytes 0 and 255 are -pi and +pi, the same wheel pose. No byte gives exactly 0: 128 comes out
    // near 0.012 radians.
    axis_angle(spin, minus_x, double(s[f.front_wheel]) / 255.0 * 2.0 * state_pi - state_pi);
    place_on(b->front_wheel, b->fork_lower, af_cl, spin);
    sub3(in.rear_wheel_info.axle_position, in.swingarm_position, ar_cs);
    axis_angle(spin, minus_x, double(s[f.rear_wheel]) / 255.0 * 2.0 * state_pi - state_pi);
    place_on(b->rear_wheel, b->swingarm, ar_cs, spin);
}

void unpack_controls(bike* b, const uint8_t* s, int version)
{
    const state_fields f = state_fields_of(version);
    int control = s[f.control];
    int g = control & 7, k = control >> 4;
    if (g == crashed_gear) {
        // Attaching to no bodies takes the mount out of action, leaving the rider free of the
        // frame.
        dJointAttach(b->rider_mount, nullptr, nullptr);
        b->throttle = 0.0f;
        // The + 1 keeps the timer above zero even for k = 0, so the bike still counts as crashed.
        b->crash_timer = (127 * k) / 15 + 1;
    } else {
        // This tests the timer from before the unpack: nonzero means the mount may be detached. It
        // must run before the timer is cleared; a bike that was not crashed keeps its joint
        // untouched.
        if (b->crash_timer != 0)
            state_remount_rider(b);
        b->crash_timer = 0;
        b->gear = state_gear(b, g);
        b->throttle = float(k) / 15.0f;
    }
    b->engine_speed = float(state_engine_speed(s, version));
}

} // namespace

// ---------------------------------------------------------------------------
// Shared steps
// ---------------------------------------------------------------------------

void state_frame_position(const uint8_t* s, double out[3])
{
    using namespace state_layout;
    double e = terrain_box_size(), y0 = terrain_box_floor();
    out[0] = state_dequantise(state_get(s + frame_x, 3), 0.0, e, 24);
    out[1] = state_dequantise(state_get(s + frame_y, 3), y0, y0 + e, 24);
    out[2] = state_dequantise(state_get(s + frame_z, 3), 0.0, e, 24);
}

void state_rider_rest_offset(const bike* b, const uint8_t* s, double out[3])
{
    const bike_info& in = b->info;
    double line[3] = {in.line_direction[0], in.line_direction[1], in.line_direction[2]};
    state_unit(line, line);
    // Byte 0 is the start of line_range and 255 its end. With a range of 0 to 2, byte 51 slides
    // the rider 0.4 along the line.
    double slide = double(s[state_layout::old_rider_slide]) / 255.0;
    double along = double(in.line_range[0]) + (double(in.line_range[1]) - double(in.line_range[0])) * slide;
    sub3(in.rider_rest_pos, in.frame_rest_pos, out);
    for (int k = 0; k < 3; k++)
        out[k] += along * line[k];
}

// Turns a stored gear into one this bike has: at most 5, then down past gears without a positive
// ratio. With ratios only up to 4, a stored 5 becomes 4. Gear 0 is accepted without looking at its
// ratio.
int state_gear(const bike* b, int g)
{
    int gear = g < 5 ? g : 5;
    if (gear < 0)
        gear = 0;
    while (gear > 0 && !(b->info.gear_ratios[gear] > 0.0f))
        gear--;
    return gear;
}

// Joins the rider to the frame again without moving the rider: the body goes to its rest place
// just for the attach, then back. The frame must already have its final pose.
void state_remount_rider(bike* b)
{
    dVector3 keep_position;
    dQuaternion keep_orientation;
    // ODE returns pointers into the body itself, so the pose has to be copied before place_on
    // overwrites it.
    memcpy(keep_position, dBodyGetPosition(b->rider), sizeof(dReal) * 3);
    memcpy(keep_orientation, dBodyGetQuaternion(b->rider), sizeof keep_orientation);

    double rest[3];
    sub3(b->info.rider_rest_pos, b->info.frame_rest_pos, rest);
    place_on(b->rider, b->frame, rest, no_turn);
    // Attaching takes the joint's anchors and axes relative to the bodies as
    // they stand now: the rest geometry.
    dJointAttach(b->rider_mount, b->rider, b->frame);

    dBodySetPosition(b->rider, keep_position[0], keep_position[1], keep_position[2]);
    dBodySetQuaternion(b->rider, keep_orientation);
}

// ---------------------------------------------------------------------------
// Interface
// ---------------------------------------------------------------------------

int bike_state_size(int version)
{
    if (version == old_state_version)
        return old_state_bytes;
    if (version == 5)
        return bike_state_bytes;
    // Zero marks an unknown version.
    return 0;
}

// Writes only the current layout. Steering, suspension and wheel angles come from the joints,
// while the frame and rider come from their body poses.
void bike_state_pack(const bike* b, uint8_t out[bike_state_bytes])
{
    using namespace state_layout;
    const bike_info& in = b->info;
    const float e = terrain_box_size(), y0 = terrain_box_floor();

    const dReal* p = dBodyGetPosition(b->frame);
    put_field(out + frame_x, p[0], 0.0f, e, 24);
    put_field(out + frame_y, p[1], y0, y0 + e, 24);
    put_field(out + frame_z, p[2], 0.0f, e, 24);
    put_quaternion(out + frame_quat, dBodyGetQuaternion(b->frame));

    const float quarter_pi = float(state_pi / 4.0);
    put_field(out + steering, dJointGetHingeAngle(b->steering), -quarter_pi, quarter_pi, 8);
    put_field(out + swingarm, dJointGetHingeAngle(b->swingarm_pivot), -in.swingarm_travel, 0.0f, 8);
    put_field(out + fork, dJointGetSliderPosition(b->fork_slider), -in.fork_travel, 0.0f, 8);
    // Clearing the lowest bit turns 255 into 254, so a fully extended fork or swingarm reads back
    // at -travel / 255, just short of its stop.
    out[swingarm] &= 0xfe;
    out[fork] &= 0xfe;

    const dReal* r = dBodyGetPosition(b->rider);
    for (int k = 0; k < 3; k++)
        put_field(out + rider_offset + 2 * k, r[k] - p[k], -rider_offset_range, rider_offset_range, 16);
    put_quaternion(out + rider_quat, dBodyGetQuaternion(b->rider));

    const float pi = float(state_pi);
    put_field(out + front_wheel, dJointGetHingeAngle(b->front_axle), -pi, pi, 8);
    put_field(out + rear_wheel, dJointGetHingeAngle(b->rear_axle), -pi, pi, 8);
    out[control] = control_byte(b);
    // Radians per second become turns per minute: 100 is stored as about 955.
    put_field(out + engine, double(b->engine_speed) * 60.0 / (2.0 * state_pi), 0.0f, engine_rpm_range, 16);
}

void bike_state_unpack(bike* b, const uint8_t* state, int version)
{
    // Bodies go first because remounting the rider in unpack_controls uses the new frame pose and
    // keeps the new rider pose. Neither step sets velocities, so the bodies keep those they had.
    unpack_bodies(b, state, version);
    unpack_controls(b, state, version);
}
