// Playing snapshots onto a bike: a sleeping bike is placed exactly with the
// velocities of its motion, an awake one is pulled toward the snapshot by a
// spring while the bike step rides it; and the two rotation routines both
// ways use.

#include "sim/state_local.h"

#include "track/track.h"

#include <cstring>

namespace {

constexpr float awake_threshold = 0.25f; // above it the bike is simulated
constexpr float follow_limit = 2500.0f;  // longest follow force (lb) and torque

dBodyID* state_body(bike* b, int i)
{
    dBodyID* bodies[7] = {&b->frame, &b->front_wheel, &b->rear_wheel, &b->fork_upper, &b->fork_lower,
        &b->swingarm, &b->rider};
    return bodies[i];
}

void limit_length(float v[3], float limit)
{
    float l2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (l2 > limit * limit) {
        float s = limit / std::sqrt(l2);
        for (int k = 0; k < 3; k++)
            v[k] *= s;
    }
}

// Stiffness and damping of the follow spring at awake level a: off while
// the collision plays out, fading in, then stiffening toward sleep.
void follow_gains(float a, float* k, float* c)
{
    if (a > 0.75f) {
        *k = 0.0f;
        *c = 0.0f;
    } else if (a > 0.5f) {
        float q = (0.75f - a) * 4.0f;
        q = q < 0.0f ? 0.0f : q > 1.0f ? 1.0f : q;
        *k = 5000.0f * q;
        *c = -500.0f * q;
    } else {
        float q = (0.5f - a) * 2.0f;
        q = q < 0.0f ? 0.0f : q > 1.0f ? 1.0f : q;
        *k = 5000.0f + 45000.0f * q;
        *c = -500.0f;
    }
}

// Raises the whole bike when the ground point under its rear wheel (one
// wheel radius down the frame's own down axis) is below the surface.
void lift_out_of_ground(bike* b)
{
    if (!the_terrain || !the_terrain->heights)
        return;
    const dReal* w = dBodyGetPosition(b->rear_wheel);
    dVector3 down;
    dBodyVectorToWorld(b->frame, 0, -b->rear_contact.major_radius, 0, down);
    float x = float(w[0] + down[0]), y = float(w[1] + down[1]), z = float(w[2] + down[2]);
    float h = terrain_height_at(the_terrain, x, z);
    if (!(y < h))
        return;
    double dy = double(h) - double(y);
    for (int i = 0; i < 7; i++) {
        dBodyID body = *state_body(b, i);
        const dReal* p = dBodyGetPosition(body);
        dBodySetPosition(body, p[0], p[1] + dy, p[2]);
    }
}

float clamp_unit(float v)
{
    return v > -1.0f ? (v < 1.0f ? v : 1.0f) : -1.0f;
}

// The velocities that carry a sleeping bike from one snapshot into the next
// depend on nothing but the two snapshots, their span, the format, the
// bike's build and the terrain's box: every tick played between the same
// pair works out the same ones. They are kept per rider slot, so that those
// ticks place the bike once instead of three times.
struct carried_motion {
    const bike* b = nullptr; // null: nothing kept
    int span = 0;
    int version = 0;
    float box_size = 0.0f, box_floor = 0.0f;
    uint8_t older[bike_state_bytes] = {};
    uint8_t newer[bike_state_bytes] = {};
    bike_info info{};
    float linear[7][3] = {};
    float angular[7][3] = {};
    // Where the newer snapshot put the bodies: the older one of the next
    // pair is most often this pair's newer, and unpacks onto the same poses.
    float newer_at[7][3] = {};
    dQuaternion newer_turn[7] = {};
};
carried_motion carried[rider_slot_count];

// The rider slot of a bike, or -1.
int slot_of(const bike* b)
{
    for (int s = 0; s < rider_slot_count; s++)
        if (slot_bike[s] == b)
            return s;
    return -1;
}

// The bytes of a snapshot the placing reads: the old form's own length, the
// full one for every later form.
size_t state_bytes_of(int version)
{
    return version == old_state_version ? size_t(old_state_bytes) : size_t(bike_state_bytes);
}

bool crashed_in(const uint8_t* state, int version)
{
    return (state[state_fields_of(version).control] & 7) == crashed_gear;
}

// Whether placing the bike on the older and the newer snapshot leaves
// nothing but the velocities behind: the rider is neither thrown off nor
// put back on the way (which would fix the rider's mount where the bike
// passed), and the controls all come from the blended snapshot placed last.
bool only_motion_between(const bike* b, const uint8_t* blended, const uint8_t* older, const uint8_t* newer,
    int version)
{
    return b->crash_timer == 0 && !crashed_in(older, version) &&
        !crashed_in(newer, version) && !crashed_in(blended, version);
}

float box_size()
{
    return the_terrain ? the_terrain->field_size : 0.0f;
}

float box_floor()
{
    return the_terrain ? the_terrain->min_height : 0.0f;
}

void bike_state_carry(bike* b, const uint8_t* older, const uint8_t* newer, int span, int version,
    carried_motion* keep);

bool carries(const carried_motion& m, const bike* b, const uint8_t* older, const uint8_t* newer, int span,
    int version)
{
    size_t bytes = state_bytes_of(version);
    return m.b == b && m.span == span && m.version == version && m.box_size == box_size() &&
        m.box_floor == box_floor() && memcmp(m.older, older, bytes) == 0 &&
        memcmp(m.newer, newer, bytes) == 0 && memcmp(&m.info, &b->info, sizeof m.info) == 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Rotations
// ---------------------------------------------------------------------------

void quat_to_matrix(float out[9], float w, float x, float y, float z)
{
    out[0] = 1.0f - 2.0f * y * y - 2.0f * z * z;
    out[1] = 2.0f * x * y - 2.0f * w * z;
    out[2] = 2.0f * x * z + 2.0f * w * y;
    out[3] = 2.0f * x * y + 2.0f * w * z;
    out[4] = 1.0f - 2.0f * x * x - 2.0f * z * z;
    out[5] = 2.0f * y * z - 2.0f * w * x;
    out[6] = 2.0f * x * z - 2.0f * w * y;
    out[7] = 2.0f * y * z + 2.0f * w * x;
    out[8] = 1.0f - 2.0f * x * x - 2.0f * y * y;
}

void rotation_between(float out[3], const float n_in[3], const float v_in[3], const float d[3])
{
    out[0] = out[1] = out[2] = 0.0f;
    float nn = n_in[0] * n_in[0] + n_in[1] * n_in[1] + n_in[2] * n_in[2];
    if (!(nn > 0.0f))
        return;
    float vn = v_in[0] * n_in[0] + v_in[1] * n_in[1] + v_in[2] * n_in[2];
    float v[3], n[3], e[3];
    float nl = std::sqrt(nn);
    for (int k = 0; k < 3; k++) {
        v[k] = v_in[k] - n_in[k] * vn / nn;
        n[k] = n_in[k] / nl;
        e[k] = v[k] + d[k];
    }
    float side[3] = {n[1] * v[2] - n[2] * v[1], n[2] * v[0] - n[0] * v[2], n[0] * v[1] - n[1] * v[0]};
    if (side[0] * d[0] + side[1] * d[1] + side[2] * d[2] < 0.0f)
        for (float& c : n)
            c = -c;
    float lv = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    float le = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
    // An axis image along the rotation axis, or carried through it, says
    // nothing about the angle.
    if (!(lv > 0.0f) || !(le > 0.0f))
        return;
    float c = (v[0] * e[0] + v[1] * e[1] + v[2] * e[2]) / (lv * le);
    float angle = std::acos(clamp_unit(c));
    if (!std::isfinite(angle))
        return;
    for (int k = 0; k < 3; k++)
        out[k] = n[k] * angle;
}

void angular_velocity_between(float out[3], const dReal qa[4], const dReal qb[4])
{
    float ma[9], mb[9];
    quat_to_matrix(ma, float(qa[0]), float(qa[1]), float(qa[2]), float(qa[3]));
    quat_to_matrix(mb, float(qb[0]), float(qb[1]), float(qb[2]), float(qb[3]));
    // Columns: the images of the three axes; their changes.
    float a[3][3], dv[3][3];
    for (int c = 0; c < 3; c++)
        for (int r = 0; r < 3; r++) {
            a[c][r] = ma[r * 3 + c];
            dv[c][r] = mb[r * 3 + c] - ma[r * 3 + c];
        }
    auto cross = [](const float* p, const float* q, float* o) {
        o[0] = p[1] * q[2] - p[2] * q[1];
        o[1] = p[2] * q[0] - p[0] * q[2];
        o[2] = p[0] * q[1] - p[1] * q[0];
    };
    float nxy[3], nyz[3], nzx[3];
    cross(dv[0], dv[1], nxy);
    cross(dv[1], dv[2], nyz);
    cross(dv[2], dv[0], nzx);
    float u = nxy[0] * nxy[0] + nxy[1] * nxy[1] + nxy[2] * nxy[2];
    float w = nyz[0] * nyz[0] + nyz[1] * nyz[1] + nyz[2] * nyz[2];
    float x = nzx[0] * nzx[0] + nzx[1] * nzx[1] + nzx[2] * nzx[2];
    out[0] = out[1] = out[2] = 0.0f;
    if (u == 0.0f && w == 0.0f && x == 0.0f)
        return;
    if (u >= w && u >= x)
        rotation_between(out, nxy, a[0], dv[0]);
    else if (x > u && x > w)
        rotation_between(out, nzx, a[2], dv[2]);
    else
        rotation_between(out, nyz, a[1], dv[1]);
    for (int k = 0; k < 3; k++)
        out[k] = float(out[k] * (1.0 / tick_length));
}

// ---------------------------------------------------------------------------
// Shared steps
// ---------------------------------------------------------------------------

void state_start_limbs(bike* b)
{
    int keep = b->crash_timer;
    b->crash_timer = 0;
    rider_foot_pose(b, b->limb_a[0], nullptr, b->limb_b[0], nullptr);
    b->crash_timer = keep;
    float* limbs[2][2] = {{b->limb_a[0], b->limb_a[1]}, {b->limb_b[0], b->limb_b[1]}};
    for (auto& limb : limbs) {
        dVector3 v;
        dBodyGetPointVel(b->rider, limb[0][0], limb[0][1], limb[0][2], v);
        for (int k = 0; k < 3; k++)
            limb[1][k] = float(v[k]);
    }
}

// ---------------------------------------------------------------------------
// Playback
// ---------------------------------------------------------------------------

void bike_state_apply(bike* b, const uint8_t* blended, const uint8_t* older, const uint8_t* newer, int span,
    int version)
{
    if (b->awake > awake_threshold) {
        bike_state_follow(b, blended, older, newer, span, version);
        return;
    }
    int was_crashed = b->crash_timer;

    const int slot = only_motion_between(b, blended, older, newer, version) ? slot_of(b) : -1;
    if (slot >= 0 && carries(carried[slot], b, older, newer, span, version)) {
        const carried_motion& m = carried[slot];
        for (int i = 0; i < 7; i++) {
            dBodyID body = *state_body(b, i);
            dBodySetLinearVel(body, m.linear[i][0], m.linear[i][1], m.linear[i][2]);
            dBodySetAngularVel(body, m.angular[i][0], m.angular[i][1], m.angular[i][2]);
        }
    } else {
        carried_motion* keep = slot >= 0 ? &carried[slot] : nullptr;
        bike_state_carry(b, older, newer, span, version, keep);
    }

    bike_state_unpack(b, blended, version);
    lift_out_of_ground(b);

    if (was_crashed == 0 && b->crash_timer > 0)
        state_start_limbs(b);

    int control = blended[state_fields_of(version).control];
    if ((control & 8) || (control & 7) == crashed_gear) {
        float dab = float(b->dab + 8.0 * tick_length);
        b->dab = dab < 1.0f ? dab : 1.0f;
    }
}

namespace {

void bike_state_carry(bike* b, const uint8_t* older, const uint8_t* newer, int span, int version,
    carried_motion* keep)
{
    // The poses the older snapshot unpacks onto: those its bytes gave as the
    // newer one of the pair kept before, read in the same form, for the same
    // build of bike on the same terrain box (the unpacking reads nothing
    // else, and the newer snapshot places every body again; the controls it
    // would set come again from the newer and the blended ones).
    float from[7][3];
    dQuaternion from_q[7];
    const size_t bytes = state_bytes_of(version);
    if (keep && keep->b && keep->version == version && keep->box_size == box_size() &&
        keep->box_floor == box_floor() && memcmp(keep->newer, older, bytes) == 0 &&
        memcmp(&keep->info, &b->info, sizeof keep->info) == 0) {
        memcpy(from, keep->newer_at, sizeof from);
        memcpy(from_q, keep->newer_turn, sizeof from_q);
    } else {
        bike_state_unpack(b, older, version);
        for (int i = 0; i < 7; i++) {
            const dReal* p = dBodyGetPosition(*state_body(b, i));
            for (int k = 0; k < 3; k++)
                from[i][k] = float(p[k]);
            memcpy(from_q[i], dBodyGetQuaternion(*state_body(b, i)), sizeof(dQuaternion));
        }
    }

    // The velocities that carry the older snapshot into the newer one.
    bike_state_unpack(b, newer, version);
    int n = span > 1 ? span : 1;
    double seconds = double(n) * tick_length;
    for (int i = 0; i < 7; i++) {
        dBodyID body = *state_body(b, i);
        const dReal* p = dBodyGetPosition(body);
        float v[3], w[3];
        if (keep) {
            for (int k = 0; k < 3; k++)
                keep->newer_at[i][k] = float(p[k]);
            memcpy(keep->newer_turn[i], dBodyGetQuaternion(body), sizeof(dQuaternion));
        }
        for (int k = 0; k < 3; k++)
            v[k] = float((float(p[k]) - from[i][k]) / seconds);
        limit_length(v, played_speed_limit);
        angular_velocity_between(w, from_q[i], dBodyGetQuaternion(body));
        float turn[3] = {w[0] / float(n), w[1] / float(n), w[2] / float(n)};
        dBodySetLinearVel(body, v[0], v[1], v[2]);
        dBodySetAngularVel(body, turn[0], turn[1], turn[2]);
        if (keep) {
            memcpy(keep->linear[i], v, sizeof v);
            memcpy(keep->angular[i], turn, sizeof turn);
        }
    }
    if (keep) {
        keep->b = b;
        keep->span = span;
        keep->version = version;
        keep->box_size = box_size();
        keep->box_floor = box_floor();
        memcpy(keep->older, older, bytes);
        memcpy(keep->newer, newer, bytes);
        keep->info = b->info;
    }
}

} // namespace

void bike_state_follow(bike* b, const uint8_t* blended, const uint8_t* older, const uint8_t* newer, int span,
    int version)
{
    float k, c;
    follow_gains(b->awake, &k, &c);
    if (span < 1)
        span = 1;

    // The frame toward the blended position, moving as the snapshots move.
    double target[3], p0[3], p1[3];
    state_frame_position(blended, target);
    state_frame_position(older, p0);
    state_frame_position(newer, p1);
    const dReal* p = dBodyGetPosition(b->frame);
    const dReal* v = dBodyGetLinearVel(b->frame);
    float force[3];
    for (int i = 0; i < 3; i++) {
        float target_velocity = float((p1[i] - p0[i]) / (double(span) * tick_length));
        force[i] = k * float(target[i] - p[i]) + c * (float(v[i]) - target_velocity);
    }
    limit_length(force, follow_limit);
    dBodyAddForce(b->frame, force[0], force[1], force[2]);

    // And toward the blended orientation.
    double q[4];
    state_quaternion(blended + state_layout::frame_quat, q);
    double ql = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (double& e : q)
        e /= ql;
    float turn[3];
    angular_velocity_between(turn, dBodyGetQuaternion(b->frame), q);
    const dReal* w = dBodyGetAngularVel(b->frame);
    float torque[3];
    for (int i = 0; i < 3; i++)
        torque[i] = k * float(turn[i] * tick_length) + c * float(w[i]);
    limit_length(torque, follow_limit);
    dBodyAddTorque(b->frame, torque[0], torque[1], torque[2]);

    // Steering toward the snapshot's angle.
    float steer_target = float(state_steering_angle(blended));
    float s = 0.25f * (steer_target - float(dJointGetHingeAngle(b->steering)) -
                          float(dJointGetHingeAngleRate(b->steering)));
    b->steer = clamp_unit(s);

    const state_fields f = state_fields_of(version);
    int control = blended[f.control];
    int g = control & 7, throttle = control >> 4;
    if (g == crashed_gear) {
        if (b->crash_timer == 0)
            state_start_limbs(b);
        dJointAttach(b->rider_mount, nullptr, nullptr);
        b->throttle = 0.0f;
        b->crash_timer = (127 * throttle) / 15 + 1;
        b->sit_dab = 0.0f;
    } else {
        if (b->crash_timer != 0)
            state_remount_rider(b);
        b->crash_timer = 0;
        b->gear = state_gear(b, g);
        b->throttle = float(throttle) / 15.0f;
        b->sit_dab = (control & 8) ? 1.0f : 0.0f;
    }

    // Lean from where the rider sits on the frame: lower and further back
    // than the seat point leans back.
    const bike_info& in = b->info;
    double y, z;
    if (version == old_state_version) {
        double rest[3];
        state_rider_rest_offset(b, blended, rest);
        y = rest[1];
        z = rest[2];
    } else {
        double o[3];
        for (int i = 0; i < 3; i++)
            o[i] = state_dequantise(state_get(blended + state_layout::rider_offset + 2 * i, 2),
                -rider_offset_range, rider_offset_range, 16);
        float m[9];
        quat_to_matrix(m, float(q[0]), float(q[1]), float(q[2]), float(q[3]));
        y = o[0] * m[1] + o[1] * m[4] + o[2] * m[7];
        z = o[0] * m[2] + o[1] * m[5] + o[2] * m[8];
    }
    float seat_y = in.rider_rest_pos[1] - in.frame_rest_pos[1];
    float seat_z = in.rider_rest_pos[2] - in.frame_rest_pos[2];
    float lean = (seat_y - float(y)) * (0.5f * b->sit_dab + 0.5f) - (seat_z - float(z));
    b->lean = b->crash_timer > 0 ? 0.0f : clamp_unit(lean);

    b->engine_speed = float(state_engine_speed(blended, version));
}

// ---------------------------------------------------------------------------
// Poses from outside
// ---------------------------------------------------------------------------

void bike_import_poses(bike* b, const float values[51])
{
    for (int i = 0; i < 7; i++) {
        const float* v = values + 7 * i;
        double l2 = 0.0;
        bool finite = true;
        for (int k = 0; k < 7; k++)
            finite = finite && std::isfinite(v[k]);
        for (int k = 3; k < 7; k++)
            l2 += double(v[k]) * double(v[k]);
        if (!finite || !(l2 > 0.0))
            continue;
        dBodyID body = *state_body(b, i);
        dQuaternion q = {v[3], v[4], v[5], v[6]};
        if (race_clock >= 1) {
            const dReal* p = dBodyGetPosition(body);
            float w[3];
            angular_velocity_between(w, dBodyGetQuaternion(body), q);
            dBodySetLinearVel(body, (v[0] - p[0]) / tick_length, (v[1] - p[1]) / tick_length,
                (v[2] - p[2]) / tick_length);
            dBodySetAngularVel(body, w[0], w[1], w[2]);
        }
        dBodySetPosition(body, v[0], v[1], v[2]);
        dBodySetQuaternion(body, q);
    }
    float throttle = values[49] > 0.0f ? (values[49] < 1.0f ? values[49] : 1.0f) : 0.0f;
    b->throttle = b->crash_timer > 0 ? 0.0f : throttle;
    if (std::isfinite(values[50]))
        b->engine_speed = float(double(values[50]) * 2.0 * state_pi / 60.0);
}
