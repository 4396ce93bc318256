// Steering: the stability controller that balances the bike by steering
// into its fall and limits the lock by speed and surface, the simpler
// arcade steering, the steering servo and travel angle the auto pilot uses,
// and the balancing of the rig's internal joint reactions.

#include "sim/dynamics_local.h"

#include "track/track.h"

#include <cstring>
#include <emmintrin.h>

namespace {

// The steering axis in the frame's coordinates: bottom to top of the fork.
// Inlined where it is used (see v3).
[[gnu::always_inline]] inline v3 steering_axis(const bike* b)
{
    v3 a = v3_load(b->info.steer_top_pos) - v3_load(b->info.steer_bottom_pos);
    return a / v3_length(a);
}

float front_outer_radius(const bike* b)
{
    return b->info.front_wheel_info.major_radius + b->info.front_wheel_info.minor_radius;
}

// The first friction value of the tile under world (x, z).
float tile_grip(const terrain* t, float x, float z)
{
    if (!t || !t->tilemap || t->spacing <= 0.0f)
        return 1.0f;
    int s = 1 << t->size_log2;
    float cell = 2.0f * t->spacing;
    float column = std::floor(x / cell), row = std::floor(z / cell);
    column = column > 0.0f ? (column < float(s - 1) ? column : float(s - 1)) : 0.0f;
    row = row > 0.0f ? (row < float(s - 1) ? row : float(s - 1)) : 0.0f;
    return t->tile_friction[t->tilemap[int(row) * s + int(column)]][0];
}

float ground_height(float x, float z)
{
    return the_terrain && the_terrain->heights ? terrain_height_at(the_terrain, x, z) : 0.0f;
}

// The roll a full steering input asks for at speed v, under the lean limit.
float lean_target(float v, float vm, float limit)
{
    float v2 = v * v, vm2 = vm * vm;
    if (v <= 0.0f)
        return 0.0f;
    if (v >= vm)
        return 2.0f * pi_float;
    if (v <= dab_lean_speed) {
        float q = clampf(v2 / vm2, 0.0f, 1.0f);
        float r = 1.0f - q;
        return (1.0f - r * r * r * r) * limit;
    }
    return limit + (2.0f * pi_float - limit) * clampf((v2 - 225.0f) / (vm2 - 225.0f), 0.0f, 1.0f);
}

} // namespace

float steering_lock_angle(const bike* b, float front_speed, float grip)
{
    // The full quarter turn at walking pace; at speed the surface's lock,
    // smaller on grippy ground.
    float s = maxf(1.0f, front_speed);
    float l1 = maxf(b->full_lock_speed + 1.0f, b->restricted_lock_speed);
    float k = clampf((1.0f / s - 1.0f / l1) / (1.0f / b->full_lock_speed - 1.0f / l1), 0.0f, 1.0f);
    float alpha = minf(b->restricted_lock_angle / maxf(grip, 0.125f), quarter_pi_float);
    return alpha + (quarter_pi_float - alpha) * k;
}

void apply_steering_torque(bike* b, float torque)
{
    v3 axis = view_vector_to_world(rotation_of(b->frame), steering_axis(b)) * torque;
    dBodyAddTorque(b->front_wheel, axis.x, axis.y, axis.z);
    dBodyAddTorque(b->frame, -axis.x, -axis.y, -axis.z);
}

namespace {

float travel_angle_of(const bike* b)
{
    v3 v = body_vector_from_world(b->fork_upper, body_velocity(b->front_wheel));
    v3 a = steering_axis(b);
    float u0 = v.x;
    float f = v3_dot(v, {0.0f, -a.z, a.y});
    if (u0 * u0 + f * f <= 1.0f)
        return 0.0f;
    return -std::atan2(u0, -f);
}

// The last travel angle worked out on this thread and all it came from:
// the fork top's rotation, the front wheel's velocity and the steering
// axis. The auto pilot's update and the bike's step both ask for it between
// two world steps; the same bits of these give the same angle.
struct travel_memo {
    bool known;
    dReal rotation[12];
    dReal velocity[3];
    float top[3], bottom[3];
    float angle;
};
thread_local travel_memo last_travel = {};

} // namespace

float front_wheel_travel_angle(const bike* b)
{
    const dReal* rotation = dBodyGetRotation(b->fork_upper);
    const dReal* velocity = dBodyGetLinearVel(b->front_wheel);
    const bike_info& in = b->info;
    travel_memo& m = last_travel;
    if (m.known && same_bits(m.rotation, rotation, 12) && same_bits(m.velocity, velocity, 3) &&
        same_bits(m.top, in.steer_top_pos, 3) && same_bits(m.bottom, in.steer_bottom_pos, 3))
        return m.angle;
    float angle = travel_angle_of(b);
    m.known = true;
    memcpy(m.rotation, rotation, sizeof m.rotation);
    memcpy(m.velocity, velocity, sizeof m.velocity);
    memcpy(m.top, in.steer_top_pos, sizeof m.top);
    memcpy(m.bottom, in.steer_bottom_pos, sizeof m.bottom);
    m.angle = angle;
    return angle;
}

namespace {

// The last steering angle read on this thread and all it came from: the
// joint, its two bodies' rotations and the steering axis it was made on (the
// bodies stand unrotated when the bike's joints are made, so the axis is all
// the joint keeps of them). The auto pilot's servo and the bike's step both
// read the angle between two world steps; the same bits of these give ODE's
// same angle.
struct steering_memo {
    bool known;
    dJointID joint;
    dReal q0[4], q1[4];
    float top[3], bottom[3];
    dReal angle;
};
thread_local steering_memo last_steering = {};

} // namespace

float steering_angle(const bike* b)
{
    dJointID joint = b->steering;
    dBodyID b0 = dJointGetBody(joint, 0), b1 = dJointGetBody(joint, 1);
    if (!b0 || !b1)
        return float(dJointGetHingeAngle(joint));
    const dReal* q0 = dBodyGetQuaternion(b0);
    const dReal* q1 = dBodyGetQuaternion(b1);
    const bike_info& in = b->info;
    steering_memo& m = last_steering;
    if (m.known && m.joint == joint && same_bits(m.q0, q0, 4) && same_bits(m.q1, q1, 4) &&
        same_bits(m.top, in.steer_top_pos, 3) && same_bits(m.bottom, in.steer_bottom_pos, 3))
        return float(m.angle);
    dReal angle = dJointGetHingeAngle(joint);
    m.known = true;
    m.joint = joint;
    memcpy(m.q0, q0, sizeof m.q0);
    memcpy(m.q1, q1, sizeof m.q1);
    memcpy(m.top, in.steer_top_pos, sizeof m.top);
    memcpy(m.bottom, in.steer_bottom_pos, sizeof m.bottom);
    m.angle = angle;
    return float(angle);
}

float steering_servo(const bike* b, float target)
{
    float e = clampf(target - steering_angle(b), -0.25f, 0.25f);
    const float band = 1.0f / 32.0f;
    e = e > band ? e - band : (e < -band ? e + band : 0.0f);
    float d = 8.0f * e - float(dJointGetHingeAngleRate(b->steering));
    const float creep = 1.0f / 2400.0f;
    d = d > creep ? d - creep : (d < -creep ? d + creep : 0.0f);
    return clampf(d * 0.5f, -0.6666667f, 0.6666667f);
}

void steering_control(bike* b)
{
    b->steer_factor = 0.0f;
    if (b->crash_timer > 0)
        return;
    const float h = float(tick_length);

    float base = b->steering_strength * b->steer * b->direct_steering;
    float hi = b->max_steering_force, lo = -b->max_steering_force;

    float rf = front_outer_radius(b);
    float front_rate = float(dJointGetHingeAngleRate(b->front_axle));
    float vf = rf * front_rate;
    float roll = body_roll_angle(b->frame);
    float delta = steering_angle(b);
    float travel = front_wheel_travel_angle(b);

    v3 centre = body_position(b->front_wheel);
    float lock = steering_lock_angle(b, vf, tile_grip(the_terrain, centre.x, centre.z));

    // Close to the ground, a wheel travelling outside the lock has the
    // opposite limit turned around, which steers it toward its travel.
    // The ground is looked up only for a wheel fast enough to need it.
    float clearance = vf > 1.0f ? centre.y - ground_height(centre.x, centre.z) - rf : 0.0f;
    if (vf > 1.0f && clearance < 0.5f) {
        float lc = lock + (quarter_pi_float - lock) * clampf(2.0f * clearance, 0.0f, 1.0f);
        float e = 1.125f * lc + 0.015f;
        if (travel > lc)
            lo = lo * (1.25f * clampf((travel - e) / (lc - e), 0.0f, 1.0f) - 0.25f);
        if (travel < -lc)
            hi = hi * (1.25f * clampf((travel + e) / (e - lc), 0.0f, 1.0f) - 0.25f);
    }

    float tau;
    v3 spin = body_local_spin(b->frame);
    float wz = spin.z;
    if (b->front_contact.depth <= 0.0f || front_rate <= quarter_pi_float) {
        b->landing_damping = b->landing_damping_factor;
        tau = -50.0f * delta;
        if (!(b->options & option_steering))
            base = 0.0f;
    } else {
        tau = wz * b->roll_damping * b->landing_damping;
        if (b->landing_damping > 1.0f) {
            if (b->landing_damping_falloff == 0.0f)
                b->landing_damping = 1.0f;
            else
                b->landing_damping = maxf(1.0f, b->landing_damping -
                    (b->landing_damping_factor - 1.0f) * h / b->landing_damping_falloff);
        }

        float lev = roll * b->leveling;
        float v = body_speed(b->frame);
        if (v < b->slow_damping_speed) {
            float m = b->slow_damping_factor +
                      (1.0f - b->slow_damping_factor) * clampf(v / b->slow_damping_speed, 0.0f, 1.0f);
            tau *= m;
            lev *= m;
        }

        bool growing = (wz >= 0.0f && roll >= 0.0f) || (wz < 0.0f && roll < 0.0f);
        if (growing && std::fabs(roll) > b->roll_limit_angle)
            tau = tau * ((std::fabs(roll) - b->roll_limit_angle) * b->roll_limit_factor + 1.0f);
        tau = tau + lev;

        if (b->direct_steering < 1.0f) {
            // Lean steering: ask for a roll rate toward the lean the input
            // wants, and countersteer to get it.
            float target = lean_target(v, b->max_dab_speed, b->roll_limit_angle);
            float e = (-b->steer * target - roll) * 2.5f;
            bool back_up = (roll >= 0.0f && e < 0.0f) || (roll < 0.0f && e >= 0.0f);
            float limit = back_up ? 9.817477f : 3.926991f;
            e = clampf(e, -limit, limit);
            float d = clampf(e - wz, -0.125f, 0.125f);
            float u = b->steering_strength * clampf(4.0f * (wz - (e - d)), -1.0f, 1.0f);
            base = (base - u) * b->direct_steering + u;
        }
    }

    if (b->knock_timer > 0.0f) {
        float m = 200.0f * clampf((192.0f - b->knock_timer) / 192.0f, 0.0f, 1.0f);
        tau = clampf(tau, -m, m);
    }
    float torque = (tau + base) * 1.5f;

    float gs = clampf((vf - 5.0f) / (15.0f - 5.0f), 0.0f, 1.0f);
    float lo_a = 0.25f * gs * lock;
    float hi_a = (0.625f * gs + 0.125f) * lock;
    float x, y;
    if (roll >= 0.0f) {
        x = clampf((-travel - lo_a) / (hi_a - lo_a), 0.0f, 1.0f);
        y = (delta - 0.2617994f) * 3.8197186f;
    } else {
        x = clampf((travel - lo_a) / (hi_a - lo_a), 0.0f, 1.0f);
        y = (delta + 0.2617994f) * -3.8197186f;
    }
    b->steer_factor = maxf(clampf(y, 0.0f, 1.0f), x);

    apply_steering_torque(b, clampf(torque, lo, hi));
}

void arcade_steering(bike* b)
{
    float roll = body_roll_angle(b->frame);
    float firmness = clampf((b->roll_damping - 40.0f) * 0.025f, 0.0f, 1.0f);
    float target = -b->steer * quarter_pi_float;
    float speed = 16.0f * (1.5f - 0.5f * firmness) * minf(std::fabs(roll - target), 1.0f / 16.0f);
    if (!(roll < target))
        speed = -speed;
    one_step_motor(b->frame, body_axis(b->frame, 2), speed, 1000.0f);

    float aim = front_wheel_travel_angle(b) - 0.5f * b->steer;
    apply_steering_torque(b, steering_servo(b, aim) * b->steering_strength);

    // Yaw damping: a drag on a point far behind the bike.
    dVector3 tail;
    dBodyGetRelPointVel(b->frame, 0, 0, 20, tail);
    dBodyAddForceAtRelPos(b->frame, -0.25 * float(tail[0]), -0.25 * float(tail[1]), -0.25 * float(tail[2]), 0, 0, 20);
}

namespace {

// A vector of doubles as (x, y, z, 0) in float lanes, each lane the float
// conversion of its own double, as v3_load gives them.
inline __m128 lanes_load(const dReal* p)
{
    __m128 low = _mm_cvtpd_ps(_mm_loadu_pd(p));
    __m128 high = _mm_cvtpd_ps(_mm_load_sd(p + 2));
    return _mm_movelh_ps(low, high);
}

// v3_cross lane by lane: x = a.y b.z - a.z b.y and so on.
inline __m128 lanes_cross(__m128 a, __m128 b)
{
    __m128 a_yzx = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 2, 1)), b_zxy = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 1, 0, 2));
    __m128 a_zxy = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 1, 0, 2)), b_yzx = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 0, 2, 1));
    return _mm_sub_ps(_mm_mul_ps(a_yzx, b_zxy), _mm_mul_ps(a_zxy, b_yzx));
}

} // namespace

void balance_joint_reactions(bike* b)
{
    if (race_clock < 2 || b->crash_timer > 0)
        return;
    // The rider mount is the one joint a crash lets go of: without both its
    // bodies there is nothing to balance. The other five keep the bodies
    // they were made with, in that order (see make_joints).
    dBodyID r1 = dJointGetBody(b->rider_mount, 0), r2 = dJointGetBody(b->rider_mount, 1);
    if (!r1 || !r2)
        return;
    // The sums of v3 arithmetic, each axis in its own float lane: every lane
    // meets the same operations in the same order as the plain sums would.
    __m128 p = lanes_load(dBodyGetPosition(b->frame));
    __m128 fork_lower = lanes_load(dBodyGetPosition(b->fork_lower)), swingarm = lanes_load(dBodyGetPosition(b->swingarm));
    __m128 fork_upper = lanes_load(dBodyGetPosition(b->fork_upper));
    // Each joint's two bodies, in the order of joint_feedback.
    const __m128 at[6][2] = {{fork_lower, lanes_load(dBodyGetPosition(b->front_wheel))},
        {swingarm, lanes_load(dBodyGetPosition(b->rear_wheel))}, {fork_upper, p}, {fork_upper, fork_lower},
        {swingarm, p}, {lanes_load(dBodyGetPosition(r1)), lanes_load(dBodyGetPosition(r2))}};
    __m128 force = _mm_setzero_ps(), moment = _mm_setzero_ps();
#pragma GCC unroll 6
    for (int i = 0; i < 6; i++) {
        const dJointFeedback& fb = b->joint_feedback[i];
        __m128 f1 = lanes_load(fb.f1), f2 = lanes_load(fb.f2);
        force = _mm_add_ps(_mm_add_ps(force, f1), f2);
        moment = _mm_add_ps(_mm_add_ps(moment, lanes_load(fb.t1)), lanes_load(fb.t2));
        moment = _mm_add_ps(moment, lanes_cross(_mm_sub_ps(at[i][0], p), f1));
        moment = _mm_add_ps(moment, lanes_cross(_mm_sub_ps(at[i][1], p), f2));
    }
    alignas(16) float fs[4], ms[4];
    _mm_store_ps(fs, force);
    _mm_store_ps(ms, moment);
    dBodyAddForce(b->frame, -fs[0], -fs[1], -fs[2]);
    dBodyAddTorque(b->frame, -ms[0], -ms[1], -ms[2]);
}
