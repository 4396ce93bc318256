// One bike's update per tick, after the world step: the rider's controls
// become forces, motors and one-step joints that act in the next step.
// Here live the steps that belong to no other file: the rider springs,
// fork and shock, brakes, front-wheel damping and the rider velocity ring.

#include "sim/dynamics_local.h"
#include "sim/step_lanes_local.h"

#include <cstddef>
#include <cstring>

// ---------------------------------------------------------------------------
// One-step joints
// ---------------------------------------------------------------------------

void spring_contact(dBodyID a, dBodyID b, const v3& position, const v3& normal, float depth, float kp, float kd)
{
    contact_request r;
    memset(&r, 0, sizeof r);
    r.mode = dContactSoftERP | dContactSoftCFM;
    float erp, cfm;
    contact_softness(kp, kd, &erp, &cfm);
    r.soft_erp = erp;
    r.soft_cfm = cfm;
    r.position[0] = position.x;
    r.position[1] = position.y;
    r.position[2] = position.z;
    r.normal[0] = normal.x;
    r.normal[1] = normal.y;
    r.normal[2] = normal.z;
    r.depth = depth;
    contact_joint_create(&r, a, b, nullptr);
}

void one_step_motor(dBodyID body, v3 axis, float velocity, float max_torque)
{
    // A bike stepped beside others: the race's thread makes the motor later,
    // in the plain round's order.
    if (step_sink* sink = current_step_sink()) {
        sink->motors.push_back({sink->joints.contacts.size(), body, axis, velocity, max_torque});
        return;
    }
    dJointID motor = dJointCreateAMotor(ode_world, contact_group);
    dJointAttach(motor, body, nullptr);
    dJointSetAMotorNumAxes(motor, 1);
    dJointSetAMotorAxis(motor, 0, 0, axis.x, axis.y, axis.z);
    dJointSetAMotorParam(motor, dParamVel, velocity);
    dJointSetAMotorParam(motor, dParamFMax, max_torque);
}

namespace {

constexpr float spring_factor = 0.21333333333333335f;
// At full extension the fork and shock carry no force, and a fork or shock
// left exactly at its stop with nothing loading it makes ODE's solver fail
// (an internal LCP error) as soon as a soft contact pushes on the rider: the
// whole bike then loses every constraint for that step and sinks into the
// ground. A thousandth of a pound toward extension keeps the solver sound
// and is far below anything the suspension can feel.
constexpr float suspension_hold = 1.0f / 1024.0f;

// ---------------------------------------------------------------------------
// Rider springs: the rider body held at its place over the seat
// ---------------------------------------------------------------------------

void rider_springs(bike* b)
{
    const bike_info& in = b->info;
    const body_view frame = view_of(b->frame);
    v3 rest = view_point(frame, rest_offset(in.rider_rest_pos, in.frame_rest_pos));
    v3 r = body_position(b->rider);
    v3 d = rest - r;
    v3 y = view_axis(frame, 1), z = view_axis(frame, 2);
    float dv = v3_dot(d, y), dz = v3_dot(d, z);
    float s = b->sit_dab;
    float scale = in.rider_mass * spring_factor;

    // Along the bike: sitting moves the rider back with the drop, leaning
    // moves the target by lean feet.
    float q = clampf(dv * (0.5f + 0.5f * s) - b->lean, -0.75f, 0.75f);
    float e = dz - q;
    float kp, kd;
    if (dz >= -0.75f && dz <= 0.75f) {
        kp = 600.0f * b->rider_forward_spring + 100.0f * std::fabs(e);
        kd = 0.0f;
    } else {
        kp = kd = 2500.0f;
    }
    kp *= scale;
    kd *= scale;
    if (kp > 0.0f)
        spring_contact(b->rider, b->frame, r, e >= 0.0f ? z : -z, std::fabs(e), kp, kd);

    // Up and down: 0.125 ft above the rest point standing, 0.375 ft below
    // it fully seated.
    float vertical = dv + 0.125f - 0.5f * s;
    if (dv >= -0.75f && dv <= 0.5f) {
        kp = 400.0f * b->rider_vertical_spring;
        kd = 100.0f * b->rider_vertical_damping;
    } else {
        kp = kd = 2500.0f;
    }
    kp *= scale;
    kd *= scale;
    if (kp + kd > 0.0f)
        spring_contact(b->rider, b->frame, r, vertical >= 0.0f ? y : -y, std::fabs(vertical), kp, kd);

    float divisor = in.rider_mass * (30.0f * b->rider_forward_damping + 5.0f) * spring_factor;
    dJointSetHinge2Param(b->rider_mount, dParamSuspensionERP, 0);
    dJointSetHinge2Param(b->rider_mount, dParamSuspensionCFM, 1.0 / double(divisor));
}

// ---------------------------------------------------------------------------
// Suspension
// ---------------------------------------------------------------------------

// Damping force from a high-speed factor and a low-speed adjustment, the
// adjustment held within 1/8 .. 8 times the linear part.
float damper(float rate, float hs_compression, float ls_compression, float hs_rebound, float ls_rebound)
{
    if (rate < 0.0f) {
        float h1 = -rate * hs_compression;
        return clampf(h1 + ls_compression, h1 / 8.0f, 8.0f * h1);
    }
    float h1 = -rate * hs_rebound;
    return clampf(h1 - ls_rebound, 8.0f * h1, h1 / 8.0f);
}

void fork_force(bike* b)
{
    float p = float(dJointGetSliderPosition(b->fork_slider));
    float rate = float(dJointGetSliderPositionRate(b->fork_slider));
    float travel = b->info.fork_travel;

    float spring = (b->fork_preload - p) * b->fork_spring_rate;
    float damping = damper(rate, b->fork_hs_compression, b->fork_ls_compression, b->fork_hs_rebound, b->fork_ls_rebound);
    float c = clampf(-p, 0.0f, travel);
    float column = travel + b->fork_oil_level;
    float air = 82.4616928100586f * (std::pow(column / (column - c), 1.399999976158142f) - 1.0f);
    float w = clampf(-32.0f * p / travel, 0.0f, 1.0f);
    float f = (spring + damping + air) * w;

    dJointSetSliderParam(b->fork_slider, dParamVel, f >= 0.0f ? 100.0 : 0.0);
    dJointSetSliderParam(b->fork_slider, dParamFMax, maxf(std::fabs(f), suspension_hold));
}

// The linkage's rising rate: a two-segment cubic Hermite curve of the
// swingarm's travel fraction, its value y and slope g.
void linkage_curve(const bike_info& in, float x, float* y, float* g)
{
    float k = in.linkage_knee;
    float y0, y1, s0, s1, start, length;
    if (x <= k) {
        y0 = 0.0f;
        y1 = in.linkage_knee_value;
        s0 = in.linkage_start_slope;
        s1 = in.linkage_knee_slope;
        start = 0.0f;
        length = k;
    } else {
        y0 = in.linkage_knee_value;
        y1 = in.linkage_end_value;
        s0 = in.linkage_knee_slope;
        s1 = in.linkage_end_slope;
        start = k;
        length = 1.0f - k;
    }
    if (!(length > 0.0f)) {
        *y = y0;
        *g = s0;
        return;
    }
    float t = (x - start) / length;
    float m = s0 * length;
    float c2 = 3.0f * (y1 - y0) - 2.0f * m - s1 * length;
    float c3 = s1 * length + m + 2.0f * (y0 - y1);
    *y = y0 + m * t + c2 * t * t + c3 * t * t * t;
    *g = (m + 2.0f * c2 * t + 3.0f * c3 * t * t) / length;
}

void shock_force(bike* b)
{
    const bike_info& in = b->info;
    float a = float(dJointGetHingeAngle(b->swingarm_pivot));
    float rate = float(dJointGetHingeAngleRate(b->swingarm_pivot));
    float x = clampf(-a / in.swingarm_travel, 0.0f, 1.0f);
    float y, g;
    linkage_curve(in, x, &y, &g);
    float u = rate * g;
    float damping = damper(u, b->shock_hs_compression, b->shock_ls_compression, b->shock_hs_rebound, b->shock_ls_rebound);
    float w = clampf(-32.0f * a / in.swingarm_travel, 0.0f, 1.0f);
    float t = g * ((y + b->shock_preload) * b->shock_spring_rate + damping) * w;

    dJointSetHingeParam(b->swingarm_pivot, dParamVel, t >= 0.0f ? 100.0 : 0.0);
    dJointSetHingeParam(b->swingarm_pivot, dParamFMax, maxf(std::fabs(t), suspension_hold));
}

// ---------------------------------------------------------------------------
// Brakes and front-wheel damping
// ---------------------------------------------------------------------------

float slip2(const wheel_contact& w)
{
    v3 v = v3_load(w.velocity);
    return v3_dot(v, v);
}

void brakes(bike* b)
{
    float front = b->front_braking_torque * b->front_brake;
    int front_down = b->front_contact.depth > 0.0f, rear_down = b->rear_contact.depth > 0.0f;
    if ((b->options & option_front_antilock) && front_down && slip2(b->front_contact) > 4.0f)
        front = 0.0f;
    if ((b->options & option_stop_wheelies_front) && front_down && !rear_down)
        front = 0.0f;
    dJointSetHingeParam(b->front_axle, dParamVel, 0);
    dJointSetHingeParam(b->front_axle, dParamFMax, front);

    float rear = b->rear_braking_torque * b->rear_brake;
    if ((b->options & option_rear_antilock) && rear_down && slip2(b->rear_contact) > 4.0f)
        rear = 0.0f;
    dJointSetHingeParam(b->rear_axle, dParamVel, 0);
    dJointSetHingeParam(b->rear_axle, dParamFMax, rear);
}

// Damps every turn of the front wheel except its spin, against the frame.
void front_wheel_damping(bike* b)
{
    v3 w = v3_load(dBodyGetAngularVel(b->front_wheel));
    v3 x = view_vector_to_world(rotation_of(b->front_wheel), {1, 0, 0});
    v3 tau = (x * v3_dot(w, x) - w) * b->steering_damping;
    dBodyAddTorque(b->front_wheel, tau.x, tau.y, tau.z);
    dBodyAddTorque(b->frame, -tau.x, -tau.y, -tau.z);
}

} // namespace

// ---------------------------------------------------------------------------
// The step
// ---------------------------------------------------------------------------

int bike_is_awake(const bike* b)
{
    return b->awake > 0.25f;
}

int bike_step_is_own(const bike* b)
{
    if (!bike_is_awake(b))
        return 1;
    // The crash block puts the rider back on as the count runs out.
    if (b->crash_timer == 1)
        return 0;
    return b->crash_timer != 0 || !rider_thrown(b);
}

namespace {

// Asks the memory for what the next bike of the round will read first, so
// that it arrives while this one steps: in a large field most of a bike's
// bodies, joints and own fields have left the near caches since the world
// step.
void prefetch_bike(const bike* b)
{
    // The bike's own fields up to its contacts and limb points.
    prefetch_lines<(offsetof(bike, current_line) + 127) / 64>(b);
    // Each body from its pose to the forces on it, each joint whole.
    prefetch_bodies(b);
    for (dJointID joint : {b->front_axle, b->rear_axle, b->steering, b->fork_slider, b->swingarm_pivot, b->rider_mount})
        prefetch_lines<7>(joint);
    // The line around the point the auto pilot aims at.
    if (b->current_line.count > 0 && b->current_line.items) {
        int target = b->line_target < 0 ? 0 : b->line_target;
        int first = target > 4 ? target - 4 : 0;
        if (first < b->current_line.count)
            prefetch_lines<3>(static_cast<const line_point*>(b->current_line.items) + first);
    }
}

// The bike the plain round steps after b, looked for a few slots on.
void prefetch_next_bike(const bike* b)
{
    if (lineup_count < prefetched_field || b->slot < 0 || b->slot >= rider_slot_count || current_step_sink())
        return;
    int end = b->slot + 5 < rider_slot_count ? b->slot + 5 : rider_slot_count;
    for (int s = b->slot + 1; s < end; s++)
        if (const bike* next = slot_bike[s]) {
            if (next->frame)
                prefetch_bike(next);
            return;
        }
}

} // namespace

void bike_step(bike* b)
{
    prefetch_next_bike(b);
    if (!bike_is_awake(b)) {
        bike_update_limb_points(b);
        return;
    }

    // A bike still standing 2 s after the drop has had trouble.
    if (b->incident == 0 && tick_difference(race_clock, race_start_tick) * tick_length > 2.0 &&
        body_speed(b->frame) < 5.0f)
        b->incident = 1;

    if (std::fabs(b->knock_timer) <= 1.0f)
        b->knock_timer = 0.0f;
    else
        b->knock_timer += b->knock_timer > 0.0f ? -1.0f : 1.0f;

    check_rider_ejection(b);
    if (b->crash_timer > 0)
        bike_crash_block(b);

    // The assists may override these for this step only.
    float saved_front_brake = b->front_brake, saved_rear_brake = b->rear_brake, saved_sit_dab = b->sit_dab;

    bike_back_up_or_dab(b);
    rider_springs(b);
    fork_force(b);
    shock_force(b);
    if (!(b->options2 & option2_arcade_physics))
        steering_control(b);
    else if (b->crash_timer <= 0)
        arcade_steering(b);
    bike_auto_shift(b);
    bike_drivetrain(b);
    brakes(b);
    front_wheel_damping(b);
    balance_joint_reactions(b);
    apply_rider_assists(b);

    b->sit_dab = saved_sit_dab;
    b->front_brake = saved_front_brake;
    b->rear_brake = saved_rear_brake;

    bike_update_limb_points(b);
    v3_store(body_velocity(b->rider), b->rider_velocity_history[race_clock & 3]);
}
