// Where the rider is: the lean of a body and the placement of the feet.

#include "sim/sim.h"

#include "game/game.h"
#include "track/track.h"

#include <cmath>

namespace {

// Above this speed (ft/s) a dabbing foot goes all the way forward.
constexpr float dab_lean_speed = 15.0f;

float clamp01(float v)
{
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

void world_point(dBodyID body, const float p[3], float out[3])
{
    dVector3 w;
    dBodyGetRelPointPos(body, p[0], p[1], p[2], w);
    for (int k = 0; k < 3; k++)
        out[k] = float(w[k]);
}

float ground_height(float x, float z)
{
    if (!the_terrain || !the_terrain->heights)
        return 0.0f;
    return terrain_height_at(the_terrain, x, z);
}

} // namespace

float body_roll_angle(dBodyID body)
{
    const dReal* p = dBodyGetPosition(body);
    dVector3 up, forward;
    dBodyGetRelPointPos(body, 0, 1, 0, up);
    dBodyGetRelPointPos(body, 0, 0, -1, forward);
    float u[3], f[3];
    for (int k = 0; k < 3; k++) {
        u[k] = float(up[k] - p[k]);
        f[k] = float(forward[k] - p[k]);
    }
    float l = std::sqrt(f[0] * f[0] + f[2] * f[2]);
    if (!(l > 0.0f))
        return 0.0f;
    float fx = f[0] / l, fz = f[2] / l;
    // Horizontal direction to the right of the horizontal forward direction.
    float c = u[0] * -fz + u[2] * fx;
    c = c < -1.0f ? -1.0f : c > 1.0f ? 1.0f : c;
    return float(std::acos(c) - 1.5707963267948966);
}

void rider_foot_pose(const bike* b, float left[3], float* left_weight, float right[3], float* right_weight)
{
    const bike_info& in = b->info;
    float pl[3], pr[3];
    for (int k = 0; k < 3; k++) {
        pl[k] = in.peg_points[0][k];
        pr[k] = in.peg_points[1][k];
    }
    if (b->crash_timer > 0) {
        // The feet spread, rise and move back as the rider leaves the pegs.
        float t = float(b->crash_timer < 128 ? b->crash_timer : 128) / 128.0f;
        float a = 0.5f * clamp01(2.0f * (t - 0.5f));
        float up = 1.75f * clamp01(2.0f * t);
        float back = clamp01(1.3333334f * t);
        pl[0] -= a;
        pr[0] += a;
        pl[1] += up;
        pr[1] += up;
        pl[2] += back;
        pr[2] += back;
    }
    float wl[3], wr[3];
    world_point(b->frame, pl, wl);
    world_point(b->frame, pr, wr);
    float weight_l = 0.0f, weight_r = 0.0f;

    if (b->dab != 0.0f && b->crash_timer <= 127) {
        float hl[3], hr[3], d[3];
        world_point(b->rider, in.hip_points[0], hl);
        world_point(b->rider, in.hip_points[1], hr);
        for (int k = 0; k < 3; k++)
            d[k] = hr[k] - hl[k];
        dVector3 z;
        dBodyVectorToWorld(b->frame, 0, 0, 1, z);
        float fwd[3] = {-float(z[0]), -float(z[1]), -float(z[2])};
        const dReal* v = dBodyGetLinearVel(b->frame);
        float g = clamp01((fwd[0] * float(v[0]) + fwd[1] * float(v[1]) + fwd[2] * float(v[2])) / dab_lean_speed);
        float roll = body_roll_angle(b->frame);
        float q = clamp01(std::fabs(roll) * 1.2732395f);
        float o = (1.25f * g - 0.25f) * q * 2.5f;
        if (roll > -0.1f) {
            float x[3];
            for (int k = 0; k < 3; k++)
                x[k] = hl[k] + d[k] * (0.5f * q - 0.5f) + o * fwd[k];
            float target[3] = {x[0], ground_height(x[0], x[2]) + 0.125f, x[2]};
            weight_l = b->dab;
            for (int k = 0; k < 3; k++)
                wl[k] += (target[k] - wl[k]) * weight_l;
        }
        if (roll < 0.1f) {
            float x[3];
            for (int k = 0; k < 3; k++)
                x[k] = hr[k] + d[k] * (0.5f - 0.5f * q) + o * fwd[k];
            float target[3] = {x[0], ground_height(x[0], x[2]) + 0.125f, x[2]};
            weight_r = b->dab;
            for (int k = 0; k < 3; k++)
                wr[k] += (target[k] - wr[k]) * weight_r;
        }
    }

    if (b->crash_timer > 0) {
        float m = float(2 * int64_t(b->crash_timer) - 128);
        m = (m < 1.0f ? 1.0f : m > 128.0f ? 128.0f : m) / 128.0f;
        for (int k = 0; k < 3; k++) {
            wl[k] += (b->limb_a[0][k] - wl[k]) * m;
            wr[k] += (b->limb_b[0][k] - wr[k]) * m;
        }
        weight_l = weight_r = 1.0f;
    }

    for (int k = 0; k < 3; k++) {
        left[k] = wl[k];
        right[k] = wr[k];
    }
    if (left_weight)
        *left_weight = weight_l;
    if (right_weight)
        *right_weight = weight_r;
}
