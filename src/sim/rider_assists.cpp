// What a rider does with a foot: dab when slow, hold the bike still at a
// standstill, walk it backward, push a falling bike back up and point a
// fallen one back along the track.

#include "sim/dynamics_local.h"

#include "track/track.h"

namespace {

// The dab speed limit, raised for a rider just knocked by another bike.
float dab_speed_limit(const bike* b)
{
    float m = b->max_dab_speed;
    if (b->knock_timer <= -512.0f)
        m = maxf(m, 75.0f);
    return m;
}

int wheels_down(const bike* b)
{
    return b->front_contact.depth > 0.0f && b->rear_contact.depth > 0.0f;
}

// The lean that the hold-up lets the bike keep at speed v.
float held_lean(float v, float m, float limit)
{
    if (v <= 0.0f)
        return 0.0f;
    if (v >= m)
        return 2.0f * pi_float;
    float v2 = v * v, m2 = m * m;
    if (v <= dab_lean_speed) {
        float r = 1.0f - clampf(v2 / m2, 0.0f, 1.0f);
        float r32 = r * r;       // r^2
        r32 = r32 * r32;         // r^4
        r32 = r32 * r32;         // r^8
        r32 = r32 * r32;         // r^16
        r32 = r32 * r32;         // r^32
        return (1.0f - r32) * limit;
    }
    return limit + (2.0f * pi_float - limit) * clampf((v2 - 225.0f) / (m2 - 225.0f), 0.0f, 1.0f);
}

// Pushes the bike back toward upright with a sideways force high on the frame.
void hold_up(bike* b, float roll, float wz, float v)
{
    float tr = roll >= 0.0f ? -0.3926991f : 0.3926991f;
    if ((b->options & option_dab_when_stopped) && b->knock_timer < 0.0f)
        tr *= 3.0f;
    if (std::fabs(roll) < pi_float / 16.0f)
        tr = tr * std::fabs(roll) * 16.0f / pi_float;

    float f = 0.0f;
    if (tr > 0.0f && wz < tr)
        f = -400.0f;
    else if (tr < 0.0f && wz > tr)
        f = 400.0f;
    if (std::fabs(roll) < pi_float / 32.0f)
        f = f * std::fabs(roll) * 32.0f / pi_float;

    if (!(b->back_up >= 0.125f && v <= dab_low_speed)) {
        float g = 1.25f * held_lean(v, b->max_dab_speed, b->roll_limit_angle);
        float k = clampf((std::fabs(roll) - g) / 0.25f, 0.0f, 1.0f);
        float s = tr < 0.0f ? b->steer : -b->steer;
        float s2 = clampf(2.0f * s - 1.0f, 0.0f, 1.0f);
        f = f * (k + (1.0f - k) * s2);
        if (v > dab_low_speed)
            f = f * b->steer_factor;
    }

    if (f == 0.0f)
        return;
    v3 y = body_axis(b->frame, 1);
    if (y.y >= 0.707f) {
        dBodyAddForceAtRelPos(b->frame, 0, std::fabs(f) / 8.0f, 0, 0, 4, 0);
        dBodyAddRelForceAtRelPos(b->frame, f, 0, 0, 0, 4, 0);
    } else {
        dBodyAddForceAtRelPos(b->frame, 0, std::fabs(f), 0, 0, 4, 0);
    }
}

// Turns a fallen bike toward the track ahead; 1 when the hold-up should
// follow, 0 when the bike is being lifted round instead.
int realign(bike* b, float yaw_speed)
{
    if (!assist_target_point)
        return 1;
    float target[3];
    assist_target_point(b, target, 0);
    v3 d = v3_load(target) - body_position(b->frame);
    v3 z = body_axis(b->frame, 2);
    float flat2 = z.x * z.x + z.z * z.z;
    if (flat2 <= 1.0f / 1024.0f)
        return 1;
    float flat = std::sqrt(flat2);
    float zx = z.x / flat, zz = z.z / flat;
    float fwd = zx * d.x + zz * d.z;
    float lat = zz * d.x - zx * d.z;
    float limit = 320.0f * b->total_mass;
    float velocity = lat < 0.0f ? yaw_speed : -yaw_speed;
    if (fwd < 0.0f && std::fabs(lat) < 0.25f * std::fabs(fwd)) {
        one_step_motor(b->frame, {0, 1, 0}, velocity, std::fabs(4.0f * lat / fwd) * limit);
        return 1;
    }
    one_step_motor(b->frame, {0, 1, 0}, velocity, limit);
    dBodyID wheels[2] = {b->front_wheel, b->rear_wheel};
    const wheel_contact* contacts[2] = {&b->front_contact, &b->rear_contact};
    for (int i = 0; i < 2; i++)
        if (contacts[i]->depth > 0.0f)
            dBodyAddForce(wheels[i], 0, 32.0f * b->total_mass, 0);
    return 0;
}

} // namespace

int sphere_touches_terrain(const terrain* t, v3 c, float radius)
{
    // The deepest test finds a contact exactly when one triangle of these
    // cells gives a depth above 0: the first such triangle settles it.
    cell_range r = terrain_cells_under(t, c, radius);
    if (ground_below_cells(t, r, c.y - radius))
        return 0;
    for (int j = r.j0; j < r.j1; j++)
        for (int i = r.i0; i < r.i1; i++) {
            // A cell whose every corner lies below the sphere is touched
            // by neither of its triangles, as a range of cells below is not.
            if (ground_below_cells(t, {i, i + 1, j, j + 1}, c.y - radius))
                continue;
            triangle tri[2];
            terrain_cell_triangles(t, i, j, tri);
            for (const triangle& one : tri) {
                v3 p, n;
                if (sphere_triangle(&p, &n, c, radius, one) > 0.0f)
                    return 1;
            }
        }
    return 0;
}

int auto_dab_wanted(const bike* b, float v2)
{
    if (!(b->options & option_dab_when_stopped))
        return 0;
    float m = dab_speed_limit(b);
    if (v2 > m * m)
        return 0;
    float roll = body_roll_angle(b->frame);
    if (v2 > dab_lean_speed * dab_lean_speed) {
        float v = std::sqrt(v2);
        if (std::fabs(roll) < clampf((v - 15.0f) / 15.0f, 0.0f, 1.0f) * quarter_pi_float)
            return 0;
    }
    if (b->throttle == 0.0f || b->clutch == 0.0f)
        return 1;
    if (v2 < 25.0f)
        return 1;
    return std::fabs(roll) > pi_float / 16.0f;
}

void bike_back_up_or_dab(bike* b)
{
    v3 vel = body_velocity(b->frame);
    float v2 = v3_dot(vel, vel);
    float v = std::sqrt(v2);

    if (b->back_up > 0.0f && v < dab_low_speed) {
        float p = (1.0f - std::cos(2.0f * pi_float / 127.0f * float(race_clock & 127))) / 2.0f;
        // Before the start only one second in four pushes.
        int first_full_second = int((uint32_t(race_start_tick) + 128u) & ~127u);
        if (tick_difference(race_clock, first_full_second) < 0 && (race_clock & 511) >= 128)
            p = 0.0f;
        b->sit_dab = b->crash_timer > 0 ? 0.0f : 1.0f;
        float target[3];
        v3_store(body_axis(b->frame, 2) * (4.0f * p), target);
        pull_body_toward(b->frame, 2000.0f, target);
        one_step_motor(b->frame, {0, 1, 0}, -b->steer * p * (pi_float / 2.0f), 2000.0f);
        return;
    }

    if (!auto_dab_wanted(b, v2))
        return;
    float m = dab_speed_limit(b);
    b->sit_dab = b->crash_timer > 0 ? 0.0f : clampf(maxf(b->sit_dab, clampf(1.0f - v / m, 0.0f, 1.0f)), 0.0f, 1.0f);
    if (v < dab_low_speed && (b->throttle == 0.0f || b->clutch == 0.0f) && wheels_down(b)) {
        b->front_brake = b->rear_brake = 1.0f;
        const float still[3] = {0, 0, 0};
        pull_body_toward(b->frame, 1000.0f, still);
    }
}

void apply_rider_assists(bike* b)
{
    const float h = float(tick_length);
    if (b->crash_timer > 0) {
        b->dab = minf(1.0f, b->dab + 8.0f * h);
        return;
    }
    if (b->sit_dab == 0.0f)
        return;
    // Too fast for a foot: tested before the costlier ground test below,
    // which would end the step as surely.
    float m = dab_speed_limit(b);
    float v = body_speed(b->frame);
    if (v * v > m * m)
        return;
    if (b->front_contact.depth <= 0.0f) {
        // In the air only a rider about to meet the ground puts a foot out.
        if (!the_terrain || !the_terrain->heights ||
            !sphere_touches_terrain(the_terrain, body_position(b->rider), b->info.rider_rest_pos[1] + 1.0f))
            return;
    }
    float roll = body_roll_angle(b->frame);
    if (v > dab_lean_speed && !(wheels_down(b) && std::fabs(roll) >= 0.5890486f))
        return;

    b->dab = minf(1.0f, b->dab + 8.0f * h);
    if (b->options2 & option2_arcade_physics)
        return;

    float wz = body_local_spin(b->frame).z;
    if (v >= dab_low_speed) {
        if (b->knock_timer > 0.0f)
            return;
        hold_up(b, roll, wz, v);
        return;
    }
    float a = std::fabs(roll);
    if (a <= pi_float / 8.0f || a >= 1.0995574f) {
        hold_up(b, roll, wz, v);
        return;
    }
    float yaw_speed = b->knock_timer < 0.0f ? pi_float : pi_float / 2.0f;
    if (gate_count > 0 && b->gates_passed > 0 && b->finished == 0 && bike_check_finished(b)) {
        hold_up(b, roll, wz, v);
        return;
    }
    if ((b->options & option_realign_after_fall) && b->back_up <= 0.125f) {
        if (realign(b, yaw_speed))
            hold_up(b, roll, wz, v);
        return;
    }
    hold_up(b, roll, wz, v);
}
