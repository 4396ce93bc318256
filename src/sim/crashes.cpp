// Crashes: when the rider is thrown off, the loose tethers that keep the
// body near the bars while it tumbles, the pull back once it has come to
// rest, and putting the rider back on the mount.

#include "sim/dynamics_local.h"


namespace {

v3 rider_mount_offset(const bike* b)
{
    return rest_offset(b->info.rider_rest_pos, b->info.frame_rest_pos);
}

void place_limb(float limb[2][3], dBodyID rider)
{
    v3_store(body_point_velocity(rider, v3_load(limb[0])), limb[1]);
}

// The mount's anchor and axes again, from the frame's pose now: the same
// place relative to the frame as at creation, far ahead of the bike so the
// rider body swings nearly straight up and down.
void remount_geometry(bike* b)
{
    const bike_info& in = b->info;
    v3 anchor = body_point(b->frame, {-in.frame_rest_pos[0], in.rider_rest_pos[1] - in.frame_rest_pos[1],
                                         -50.0f - in.frame_rest_pos[2]});
    v3 a1 = body_vector_to_world(b->frame, {0, 1, 1});
    v3 a2 = body_vector_to_world(b->frame, {1, 0, 0});
    const dReal axis1[3] = {a1.x, a1.y, a1.z}, axis2[3] = {a2.x, a2.y, a2.z};
    dJointSetHinge2Anchor(b->rider_mount, anchor.x, anchor.y, anchor.z);
    dJointSetHinge2Axes(b->rider_mount, axis1, axis2);
}

} // namespace

void bike_crash_start(bike* b)
{
    dJointAttach(b->rider_mount, nullptr, nullptr);
    rider_foot_pose(b, b->limb_a[0], nullptr, b->limb_b[0], nullptr);
    place_limb(b->limb_a, b->rider);
    place_limb(b->limb_b, b->rider);
    int n = b->crash_count < 0 ? 0 : (b->crash_count > 15 ? 15 : b->crash_count);
    b->crash_timer = 512 + knockout_table[n];
    b->crash_count += 1;
}

void add_soft_tether(dBodyID a, const float pa[3], dBodyID b, const float pb[3], float length)
{
    v3 wa = body_point(a, v3_load(pa));
    v3 wb = body_point(b, v3_load(pb));
    v3 d = wb - wa;
    float d2 = v3_dot(d, d);
    if (d2 <= length * length)
        return;
    // The normal is the separation itself, not a unit vector: the further
    // apart, the firmer the pull.
    spring_contact(a, b, wa, d, std::sqrt(d2) - length, 5000.0f, 500.0f);
}

int rider_thrown(const bike* b)
{
    v3 rider_velocity = body_velocity(b->rider);
    v3 u = rider_velocity - motion_point_velocity(motion_of(b->frame), body_position(b->rider));
    if (v3_dot(u, u) > 961.0f)
        return 1;
    // The acceleration over the last four ticks, gravity taken out.
    const float* past = b->rider_velocity_history[race_clock & 3];
    v3 a = (rider_velocity - v3_load(past)) * float(0.25 / tick_length) + v3{0.0f, 32.0f, 0.0f};
    return v3_dot(a, a) > 1893376.0f;
}

void check_rider_ejection(bike* b)
{
    // A rider being knocked by another bike stays on.
    if (b->crash_timer != 0 || !(b->knock_timer >= 0.0f))
        return;
    if (rider_thrown(b))
        bike_crash_start(b);
}

void rider_return_to_bike(bike* b)
{
    float length = 5.0f * clampf(float(b->crash_timer - 128) / 384.0f, 0.0f, 1.0f);
    v3 r = rider_mount_offset(b);
    const v3 arms[3] = {{0, 0, 0}, {-5, 10, 0}, {5, 10, 0}};
    for (const v3& arm : arms) {
        float on_frame[3], on_rider[3];
        v3_store(r + arm, on_frame);
        v3_store(arm, on_rider);
        add_soft_tether(b->frame, on_frame, b->rider, on_rider, length);
    }

    if (b->crash_timer > 319)
        return;
    // Late in the wait the free foot is steered back to its peg.
    float roll = body_roll_angle(b->frame);
    const float* peg = roll >= 0.0f ? b->info.peg_points[1] : b->info.peg_points[0];
    float(*limb)[3] = roll >= 0.0f ? b->limb_b : b->limb_a;
    v3 w = body_point(b->frame, v3_load(peg) + v3{0, 3, 1});
    v3 delta = w - v3_load(limb[0]);
    float d2 = v3_dot(delta, delta);
    if (d2 == 0.0f)
        return;
    delta = delta * 32.0f;
    float length2 = v3_dot(delta, delta);
    if (length2 > 1.0f)
        delta = delta / std::sqrt(length2);
    v3_store(delta * 4.0f, limb[1]);
}

void bike_crash_block(bike* b)
{
    const bike_info& in = b->info;
    v3 rv = body_velocity(b->rider);
    if (v3_dot(rv, rv) >= 4.0f) {
        float reach = 0.875f * (in.arm_lengths[0] + in.arm_lengths[1]);
        for (int side = 0; side < 2; side++)
            add_soft_tether(b->rider, in.shoulder_points[side], b->fork_upper, in.grip_points[side], reach);
        if (b->crash_timer > 511) {
            // The seat stays within 8 ft of a point 10 ft behind the bars.
            const float seat[3] = {0, in.hip_points[1][1], in.hip_points[1][2]};
            const float behind[3] = {0, in.grip_points[1][1], in.grip_points[1][2] + 10.0f};
            add_soft_tether(b->rider, seat, b->fork_upper, behind, 8.0f);
        }
        if (b->rider_shape) {
            float rp[3], rr[9];
            body_pose(b->rider, rp, rr);
            struct {
                shape_instance* shape;
                dBodyID body;
            } parts[2] = {{b->frame_shape, b->frame}, {b->fork_upper_shape, b->fork_upper}};
            for (auto& part : parts) {
                if (!part.shape)
                    continue;
                float pp[3], pr[9];
                body_pose(part.body, pp, pr);
                collide_shapes(part.shape, part.body, pp, pr, b->rider_shape, b->rider, rp, rr, contact_joint);
            }
        }
    } else {
        b->crash_timer -= 1;
    }

    if (b->crash_timer <= 511)
        rider_return_to_bike(b);

    if (b->crash_timer == 0) {
        v3 seat = body_point(b->frame, rider_mount_offset(b));
        dBodySetPosition(b->rider, seat.x, seat.y, seat.z);
        dBodySetRotation(b->rider, dBodyGetRotation(b->frame));
        dJointAttach(b->rider_mount, b->rider, b->frame);
        remount_geometry(b);
    }
}
