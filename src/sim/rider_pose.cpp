// The rider's pose: a body's lean, a horizontal velocity pull, where the
// feet go (on the pegs, put down, or hanging from the hips in a crash) and
// the two limb points that carry the feet between steps.

#include "sim/dynamics_local.h"

#include "track/track.h"

#include <cstring>

namespace {

// Without a loaded terrain the ground is taken as a flat plane at height 0.
float ground_height(float x, float z)
{
    return the_terrain && the_terrain->heights ? terrain_height_at(the_terrain, x, z) : 0.0f;
}

// A limb is two rows: limb[0] holds the world position, limb[1] the velocity.
void limb_store(float limb[2][3], v3 position, v3 velocity)
{
    v3_store(position, limb[0]);
    v3_store(velocity, limb[1]);
}

} // namespace

// ---------------------------------------------------------------------------
// Lean and pull
// ---------------------------------------------------------------------------

namespace {

// A body's roll from its pose alone.
float roll_of_pose(const body_view& view)
{
    v3 p = view_position(view);
    v3 up = view_point(view, {0, 1, 0}) - p;
    v3 forward = view_point(view, {0, 0, -1}) - p;
    float flat = std::sqrt(forward.x * forward.x + forward.z * forward.z);
    // A body pointing straight up or down has no lean to speak of.
    if (!(flat > 0.0f))
        return 0.0f;
    // Forward is flattened and scaled to unit length, so pitch does not shorten the sideways axis
    // built from it.
    float fx = forward.x / flat, fz = forward.z / flat;
    v3 side = {-fz, 0.0f, fx};
    // The clamp keeps rounding from pushing acos out of its domain. Upright gives c = 0 and roll
    // 0; a 30 degree lean to the right gives c = 0.5 and roll -pi/6, so left leans are positive.
    // The result stays within -pi/2..pi/2, and an upside-down body also reads 0.
    float c = clampf(v3_dot(up, side), -1.0f, 1.0f);
    return float(std::acos(c) - pi_float / 2.0f);
}

// The last roll worked out on this thread and the pose it came from: a
// bike's update and step ask for its frame's roll several times between two
// world steps. The roll is a function of the position and rotation alone,
// so the same bits of both give the same roll, whichever body they are.
struct roll_memo {
    // False until the first roll is stored, so the zeroed memo cannot match a real pose.
    bool known;
    dReal position[3];
    dReal rotation[12];
    float roll;
};
thread_local roll_memo last_roll = {};

} // namespace

float body_roll_angle(dBodyID body)
{
    const dReal* position = dBodyGetPosition(body);
    const dReal* rotation = dBodyGetRotation(body);
    roll_memo& m = last_roll;
    if (m.known && same_bits(m.position, position, 3) && same_bits(m.rotation, rotation, 12))
        return m.roll;
    float roll = roll_of_pose({position, rotation});
    m.known = true;
    memcpy(m.position, position, sizeof m.position);
    memcpy(m.rotation, rotation, sizeof m.rotation);
    m.roll = roll;
    return roll;
}

// The target is a velocity, not a position: the force works against the difference between it and
// the body's own velocity.
void pull_body_toward(dBodyID body, float strength, const float target[3])
{
    v3 d = body_velocity(body) - v3_load(target);
    float d2 = v3_dot(d, d);
    if (d2 < 1.0f / 16.0f)
        return;
    float length = std::sqrt(d2);
    // The force fades in from nothing at a difference of 0.25 to full strength at 1.5, which
    // avoids jitter around the target. At 0.75 the factor is 0.4.
    float k = clampf((length - 0.25f) * 0.8f, 0.0f, 1.0f);
    v3 f = d * (-strength * k / length);
    // Only the horizontal part is applied, though the vertical difference counts in the length: a
    // difference of (3, 4, 0) at strength 1000 pushes with 600.
    dBodyAddForce(body, f.x, 0.0, f.z);
}

// ---------------------------------------------------------------------------
// Feet
// ---------------------------------------------------------------------------

void rider_foot_pose(const bike* b, float left[3], float* left_weight, float right[3], float* right_weight)
{
    // Each foot starts at its peg, is blended toward the ground by the dab, then toward its limb
    // point in a crash.
    const bike_info& in = b->info;
    v3 peg_left = v3_load(in.peg_points[0]), peg_right = v3_load(in.peg_points[1]);

    if (b->crash_timer > 0) {
        // Off the bike the feet spread, rise and move back.
        float t = float(b->crash_timer < 128 ? b->crash_timer : 128) / 128.0f;
        // The rise is complete at tick 64 and the move back at tick 96, while the spread only
        // begins at 64 and ends at 128.
        float a = 0.5f * clampf(2.0f * (t - 0.5f), 0.0f, 1.0f);
        float bb = clampf(2.0f * t, 0.0f, 1.0f);
        float c = clampf(1.3333334f * t, 0.0f, 1.0f);
        peg_left = peg_left + v3{-a, 1.75f * bb, c};
        peg_right = peg_right + v3{a, 1.75f * bb, c};
    }

    const body_view frame = view_of(b->frame);
    v3 wl = view_point(frame, peg_left), wr = view_point(frame, peg_right);
    float weight_l = 0.0f, weight_r = 0.0f;

    // From tick 128 on the limb points replace the feet entirely, so a dab worked out here would
    // be lost.
    if (b->dab != 0.0f && b->crash_timer <= 127) {
        const body_view rider = view_of(b->rider);
        v3 hl = view_point(rider, v3_load(in.hip_points[0]));
        v3 hr = view_point(rider, v3_load(in.hip_points[1]));
        v3 d = hr - hl;
        v3 fwd = -view_axis(frame, 2);
        float g = clampf(v3_dot(fwd, body_velocity(b->frame)) / dab_lean_speed, 0.0f, 1.0f);
        float roll = body_roll_angle(b->frame);
        float q = clampf(std::fabs(roll) * 1.2732395f, 0.0f, 1.0f);
        // At full lean the foot lands 0.625 behind at a standstill and 2.5 ahead at dab_lean_speed
        // or above; upright there is no offset.
        float o = (1.25f * g - 0.25f) * q * 2.5f;
        v3 offset = fwd * o;
        // Near upright, within 0.1 either way, both feet go down; beyond that only the one on the
        // side of the lean.
        if (roll > -0.1f) {
            // Upright, the foot stands half a hip width outside the hip; from a lean of pi/4 it is
            // directly below it, apart from the offset.
            v3 x = hl + d * (0.5f * q - 0.5f) + offset;
            v3 foot = {x.x, ground_height(x.x, x.z) + 0.125f, x.z};
            weight_l = b->dab;
            wl = wl + (foot - wl) * weight_l;
        }
        if (roll < 0.1f) {
            v3 x = hr + d * (0.5f - 0.5f * q) + offset;
            v3 foot = {x.x, ground_height(x.x, x.z) + 0.125f, x.z};
            weight_r = b->dab;
            wr = wr + (foot - wr) * weight_r;
        }
    }

    if (b->crash_timer > 0) {
        // The share of the limb points stays at 1/128 up to tick 64, reaches one half at 96 and is
        // full at 128.
        int steps = 2 * b->crash_timer - 128;
        float m = float(steps < 1 ? 1 : (steps > 128 ? 128 : steps)) / 128.0f;
        wl = wl + (v3_load(b->limb_a[0]) - wl) * m;
        wr = wr + (v3_load(b->limb_b[0]) - wr) * m;
        weight_l = weight_r = 1.0f;
    }

    v3_store(wl, left);
    v3_store(wr, right);
    if (left_weight)
        *left_weight = weight_l;
    if (right_weight)
        *right_weight = weight_r;
}

// ---------------------------------------------------------------------------
// Limb points
// ---------------------------------------------------------------------------

void limb_limit_distance(dBodyID body, const float anchor[3], float r, float p[3], float v[3])
{
    v3 a = v3_load(anchor);
    v3 d = v3_load(p) - a;
    float d2 = v3_dot(d, d);
    // Within reach nothing changes. For a positive r this also keeps a point lying on the anchor
    // from the division by zero below.
    if (d2 < r * r)
        return;
    v3 u = d / std::sqrt(d2);
    v3_store(a + u * r, p);
    v3 w = body_point_velocity(body, a);
    v3 vel = v3_load(v);
    // The speed along the leg is replaced by the body's at the anchor, while the sideways swing is
    // kept.
    vel = vel - u * v3_dot(vel, u) + u * v3_dot(w, u);
    v3_store(vel, v);
}

// Keeps p on the side of the plane that n points to. The normal must have unit length, or the
// correction would miss the plane.
void limb_limit_plane(dBodyID body, const float q[3], const float n[3], float p[3], float v[3])
{
    v3 normal = v3_load(n);
    float s = v3_dot(v3_load(p) - v3_load(q), normal);
    if (s >= 0.0f)
        return;
    v3 moved = v3_load(p) - normal * s;
    v3_store(moved, p);
    v3 w = body_point_velocity(body, moved);
    v3 vel = v3_load(v);
    vel = vel - normal * v3_dot(vel, normal) + normal * v3_dot(w, normal);
    v3_store(vel, v);
}

void bike_update_limb_points(bike* b)
{
    const float h = float(tick_length);
    // The foot lifts by itself. The assists add 8 * h in a step that wants it down, which
    // outweighs this 4 * h.
    b->dab = maxf(0.0f, b->dab - 4.0f * h);

    if (b->crash_timer < 1) {
        // The pose can be written straight into the limb points because it reads them only when
        // crash_timer is above 0.
        rider_foot_pose(b, b->limb_a[0], nullptr, b->limb_b[0], nullptr);
        const body_motion rider = motion_of(b->rider);
        // Taking the rider's own velocity at the foot lets a crash begin with the limbs already
        // moving along with the body.
        limb_store(b->limb_a, v3_load(b->limb_a[0]), motion_point_velocity(rider, v3_load(b->limb_a[0])));
        limb_store(b->limb_b, v3_load(b->limb_b[0]), motion_point_velocity(rider, v3_load(b->limb_b[0])));
        return;
    }

    float(*limbs[2])[3] = {b->limb_a, b->limb_b};
    // Positions advance with the velocity left by the previous step, before gravity and the limits
    // change it.
    for (auto limb : limbs)
        v3_store(v3_load(limb[0]) + v3_load(limb[1]) * h, limb[0]);

    const bike_info& in = b->info;
    v3 anchors[2] = {body_point(b->rider, v3_load(in.hip_points[0])), body_point(b->rider, v3_load(in.hip_points[1]))};
    float reach = in.leg_lengths[0] + in.leg_lengths[1];
    v3 down = body_vector_to_world(b->rider, {0, -1, 0});
    float plane_point[3], plane_normal[3];
    // One plane serves both legs: it lies one unit below the first hip along the rider's body, and
    // keeps the feet from folding up past it.
    v3_store(anchors[0] + down, plane_point);
    v3_store(down, plane_normal);

    for (int k = 0; k < 2; k++) {
        float* p = limbs[k][0];
        float* v = limbs[k][1];
        v[1] -= 32.0f * h;
        // The point is held 0.25 above the surface, and touching down stops it dead.
        float ground = ground_height(p[0], p[2]) + 0.25f;
        if (p[1] < ground) {
            p[1] = ground;
            v[0] = v[1] = v[2] = 0.0f;
        }
        // The damping bounds a free fall at 15 times the speed gravity adds in one step.
        for (int c = 0; c < 3; c++)
            v[c] *= 0.9375f;
        float anchor[3];
        v3_store(anchors[k], anchor);
        limb_limit_distance(b->rider, anchor, reach, p, v);
        // The limits follow the damping so that the speed taken from the body is not damped. The
        // plane comes last and prevails where the two disagree.
        limb_limit_plane(b->rider, plane_point, plane_normal, p, v);
    }
}
