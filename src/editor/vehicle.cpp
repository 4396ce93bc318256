// The terrain-shaping vehicle: bodies and hinges on the physics world, the
// blade's level, and the blade's work on the height field and tile map.

#include "editor/vehicle.h"

#include "render/render.h"
#include "sim/sim.h"
#include "track/track.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

namespace {

constexpr float motor_force = 10000;
// Shapes the wheels' inertia in dozer_create; ground contact uses wheel_contact_radius instead.
// That one matches the wheel centre height of 1 in dozer_reset, so a reset vehicle's wheels just
// touch y = 0.
constexpr float wheel_radius = 1.5f;
constexpr float wheel_contact_radius = 1.0f;

float height_clamped(const terrain* t, int i, int j)
{
    return terrain_height_clamped(t, i, j);
}

// A height is stored only inside the grid and without the network lock.
void write_height(terrain* t, int i, int j, float value)
{
    int n = t->grid_size;
    if (i < 0 || j < 0 || i >= n || j >= n || t->heights_locked)
        return;
    t->changes = 3;
    // The extremes only widen here: lowering the highest point leaves max_height where it was.
    t->max_height = std::max(t->max_height, value);
    t->min_height = std::min(t->min_height, value);
    t->heights[size_t(j) * size_t(n) + size_t(i)] = value;
    terrain_tops_raise(t, i, j, value);
}

// Even wheels are left, odd ones right. The axles run from front (-z) to back: wheel 5 is on axle
// 2, so x = 5 and z = (2/3 - 0.5) * 10, about 1.67.
void wheel_position(int i, float* x, float* z)
{
    int axle = i / 2;
    *x = i % 2 ? vehicle_width / 2 : -vehicle_width / 2;
    *z = (float(axle) / 3 - 0.5f) * vehicle_length;
}

// An ODE hinge motor acts only with a nonzero dParamFMax, so both are set together. Velocity 0
// therefore brakes the wheel instead of letting it roll freely.
void set_motor(dJointID hinge, float velocity)
{
    dJointSetHingeParam(hinge, dParamVel, velocity);
    dJointSetHingeParam(hinge, dParamFMax, motor_force);
}

int tiles_per_side(const terrain* t)
{
    return 1 << t->size_log2;
}

// Unpacks a transition into the tile at each corner. The low byte is a mask, bit 8 >> k for corner
// k; set bits take the tile in the second byte, clear bits the one in the third. 0x020105 has mask
// 5, giving {2, 1, 2, 1}. An entry outside the table reads as tile 0 at all four corners.
void corners_of(const terrain* t, int entry, int out[4])
{
    int word = entry >= 0 && entry < t->tile_count ? t->tile_transitions[entry] : 0;
    int mask = word & 255, a = (word >> 8) & 255, b = (word >> 16) & 255;
    for (int k = 0; k < 4; k++)
        out[k] = (mask & (8 >> k)) ? a : b;
}

} // namespace

// Bodies and joints go to whatever ode_world is at the call, so the caller must point it at the
// wanted world first.
vehicle* dozer_create()
{
    vehicle* v = new (std::nothrow) vehicle{};
    if (!v)
        return nullptr;
    for (dBodyID& b : v->bodies)
        b = dBodyCreate(ode_world);
    // The poses must be set before the hinges are made, because each anchor is read from its
    // wheel's position. No hinge exists yet, and dozer_reset touches none.
    dozer_reset(v);
    dMass mass;
    dMassSetBoxTotal(&mass, 7.8125, 10, 5, 10);
    dBodySetMass(v->bodies[8], &mass);
    for (int i = 0; i < 8; i++) {
        dMassSetSphereTotal(&mass, 1.25, wheel_radius);
        dBodySetMass(v->bodies[i], &mass);
        v->hinges[i] = dJointCreateHinge(ode_world, nullptr);
        dJointAttach(v->hinges[i], v->bodies[8], v->bodies[i]);
        const dReal* p = dBodyGetPosition(v->bodies[i]);
        dJointSetHingeAnchor(v->hinges[i], p[0], p[1], p[2]);
        dJointSetHingeAxis(v->hinges[i], 1, 0, 0);
        set_motor(v->hinges[i], i % 2 ? v->steer_difference : -v->steer_difference);
    }
    return v;
}

void dozer_destroy(vehicle* v)
{
    if (!v)
        return;
    for (dBodyID b : v->bodies)
        dBodyDestroy(b);
    // ODE detaches the joints of a destroyed body but does not free them, so the hinges still need
    // destroying.
    for (dJointID h : v->hinges)
        if (h)
            dJointDestroy(h);
    delete v;
}

void dozer_reset(vehicle* v)
{
    dMatrix3 identity;
    dRFromAxisAndAngle(identity, 0, 1, 0, 0);
    for (int i = 0; i < 9; i++) {
        float x = 0, y = chassis_height, z = 0;
        if (i < 8) {
            wheel_position(i, &x, &z);
            y = 1;
        }
        dBodySetPosition(v->bodies[i], x, y, z);
        dBodySetRotation(v->bodies[i], identity);
        dBodySetLinearVel(v->bodies[i], 0, 0, 0);
        dBodySetAngularVel(v->bodies[i], 0, 0, 0);
    }
    v->steer_difference = 0;
    v->blade_level = 0.5f;
    v->blade_target = 0.5f;
    v->blade_rate = 0;
    v->blade_mode = 0;
}

// Shifting all nine bodies by the same amount keeps the hinge anchors aligned, so the joints have
// no error to correct at the next step.
void dozer_move(vehicle* v, float dx, float dy, float dz)
{
    for (dBodyID b : v->bodies) {
        const dReal* p = dBodyGetPosition(b);
        dBodySetPosition(b, p[0] + dx, p[1] + dy, p[2] + dz);
    }
}

// Reads the stored steer, so dozer_set_steer must come first to count in the same tick. Speed 8
// with steer 4 gives 4 on the left and 12 on the right, a left turn.
void dozer_drive(vehicle* v, float speed)
{
    for (int i = 0; i < 8; i++)
        set_motor(v->hinges[i], i % 2 ? speed + v->steer_difference : speed - v->steer_difference);
}

void dozer_set_steer(vehicle* v, float steer)
{
    v->steer_difference = steer;
}
void dozer_set_input_a(vehicle* v, float target)
{
    v->blade_target = target;
}
void dozer_set_input_b(vehicle* v, float rate)
{
    v->blade_rate = rate;
}
void dozer_set_blade_mode(vehicle* v, int mode)
{
    v->blade_mode = mode;
}
dBodyID dozer_chassis_body(vehicle* v)
{
    return v->bodies[8];
}

// The level moves with distance driven, not time. At speed 14 with target 0.5, f is one tick
// length, so the level climbs 0.5 a second until it meets the target. A level already past the
// target in the direction of f lands on it at once.
void dozer_update_blade(vehicle* v)
{
    const dReal* vel = dBodyGetLinearVel(v->bodies[8]);
    float speed = float(std::sqrt(vel[0] * vel[0] + vel[1] * vel[1] + vel[2] * vel[2]));
    float f = speed * float(tick_length) * v->blade_target / blade_reach;
    float x = v->blade_level + 0.5f * f;
    if (f >= 0 && x > v->blade_target)
        x = v->blade_target;
    if (f < 0 && x < v->blade_target)
        x = v->blade_target;
    // The direct rate is added after the target limits, so it can carry the blade past the target
    // within this tick.
    if (v->blade_rate != 0)
        x = std::clamp(x + float(tick_length) * v->blade_rate, -1.0f, 1.0f);
    v->blade_level = x;
}

void dozer_push_dirt(terrain* t, int i, int j, const float d[3], float a, int skip_first)
{
    const float s = t->spacing;
    // Each step goes one cell further; past the grid the clamped reads make
    // every step end or use up half a step of dirt, so this bound is never
    // the one that stops a walk on a real field.
    const int step_limit = 4 * t->grid_size + int(std::fabs(a) / (0.5f * s)) + 8;
    for (int step = 0; step < step_limit; step++) {
        // The walk moves one cell along x or z, by the signs of d, to whichever of the two
        // neighbours is lower; a tie goes along z.
        int ni = d[0] < 0 ? i - 1 : i + 1, nj = d[2] < 0 ? j - 1 : j + 1;
        float h1 = height_clamped(t, ni, j), h2 = height_clamped(t, i, nj);
        int next_i = i, next_j = nj;
        float low = h2;
        if (h1 < h2) {
            next_i = ni;
            next_j = j;
            low = h1;
        }
        if (!(step == 0 && skip_first)) {
            float hc = height_clamped(t, i, j), e = hc + a;
            if ((e - low) / s <= 0.5f) {
                write_height(t, i, j, e);
                return;
            }
            // Fills this cell to half a spacing above the lower neighbour and carries the rest on;
            // a cell already higher keeps its height. On flat ground at 0 with spacing 2, a = 3
            // leaves 1 here, then 1, then the last 1.
            float top = std::max(hc, low + 0.5f * s);
            a -= top - hc;
            write_height(t, i, j, top);
        }
        i = next_i;
        j = next_j;
    }
}

// Replaces the corners in mask with tile, then looks for the first transition with exactly those
// four corners. If none matches, the cell stays as it is. A cell off the map is worked out from
// the nearest edge cell but not stored.
void dozer_tilemap_set_edge(terrain* t, int ti, int tj, int tile, int mask)
{
    int side = tiles_per_side(t);
    int ci = std::clamp(ti, 0, side - 1), cj = std::clamp(tj, 0, side - 1);
    int have[4], want[4];
    corners_of(t, t->tilemap[size_t(cj) * size_t(side) + size_t(ci)], have);
    for (int k = 0; k < 4; k++)
        want[k] = (mask & (8 >> k)) ? tile : have[k];
    for (int n = 0; n < t->tile_count; n++) {
        int c[4];
        corners_of(t, n, c);
        if (std::equal(c, c + 4, want)) {
            if (ti >= 0 && tj >= 0 && ti < side && tj < side)
                t->tilemap[size_t(tj) * size_t(side) + size_t(ti)] = uint8_t(n);
            return;
        }
    }
}

void dozer_tilemap_paint(terrain* t, int ti, int tj, int tile)
{
    int side = tiles_per_side(t);
    if (!t->tilemap)
        return;
    int ci = std::clamp(ti, 0, side - 1), cj = std::clamp(tj, 0, side - 1);
    if (t->tilemap[size_t(cj) * size_t(side) + size_t(ci)] == tile)
        return;
    if (ti >= 0 && tj >= 0 && ti < side && tj < side)
        t->tilemap[size_t(tj) * size_t(side) + size_t(ti)] = uint8_t(tile);
    // Each row is an offset and the mask of corners touching the painted cell. Corners 0 to 3 are
    // (-i,-j), (+i,-j), (-i,+j), (+i,+j), so the neighbour at i + 1 gets 10 (8 + 2), its two -i
    // corners.
    static const int neighbours[8][3] = {{-1, -1, 1}, {0, -1, 3}, {1, -1, 2}, {-1, 0, 5}, {1, 0, 10}, {-1, 1, 4},
        {0, 1, 12}, {1, 1, 8}};
    for (const auto& nb : neighbours)
        dozer_tilemap_set_edge(t, ti + nb[0], tj + nb[1], tile, nb[2]);
}

// Contacts made here act in the next world step, so this runs before dWorldStep. The blade is a
// line across the heading, and each height point near it is cut, filled or smoothed against its
// closest point on that line.
void dozer_blade_terrain(vehicle* v, terrain* t)
{
    if (!t || !t->heights)
        return;
    for (int i = 0; i < 8; i++) {
        const dReal* p = dBodyGetPosition(v->bodies[i]);
        dVector3 axle;
        dBodyVectorToWorld(v->bodies[i], -1, 0, 0, axle);
        const float centre[3] = {float(p[0]), float(p[1]), float(p[2])};
        const float direction[3] = {float(axle[0]), float(axle[1]), float(axle[2])};
        sphere_terrain_contact_friction(t, centre, wheel_contact_radius, 1.0f, 0.25f, direction, v->bodies[i]);
    }

    const float b = v->blade_level;
    dVector3 forward, base;
    dBodyVectorToWorld(v->bodies[8], 0, 0, -1, forward);
    dBodyGetRelPointPos(v->bodies[8], 0, -chassis_height, 0, base);
    float flat = float(std::hypot(forward[0], forward[2]));
    // A chassis standing on its nose has no heading on the ground.
    if (flat < 1e-6f)
        return;
    float nx = float(forward[0]) / flat, nz = float(forward[2]) / flat;
    // Scales (nx, b, nz) to unit length, keeping the blade's centre blade_reach from the point
    // under the chassis at any slope. Level 0.5 gives m of about 0.894: 6.26 ahead and 3.13 up.
    // The blade's width shrinks by m too.
    float m = 1 / std::sqrt(nx * nx + nz * nz + b * b);
    float c[3] = {float(base[0]) + blade_reach * m * nx, float(base[1]) + blade_reach * m * b,
        float(base[2]) + blade_reach * m * nz};
    float half = blade_width / 2;
    float e1[3] = {c[0] + half * m * nz, c[1], c[2] - half * m * nx};
    float e2[3] = {c[0] - half * m * nz, c[1], c[2] + half * m * nx};
    float sv[3] = {e2[0] - e1[0], e2[1] - e1[1], e2[2] - e1[2]};
    float ss = sv[0] * sv[0] + sv[1] * sv[1] + sv[2] * sv[2];
    const float s = t->spacing, r = 2 * s;
    // The limit keeps the conversion to int defined when the vehicle is very far away.
    auto lower = [&](float v0) { return int(std::floor(std::clamp(v0 / s, -1e7f, 1e7f))); };
    auto upper = [&](float v0) { return int(std::ceil(std::clamp(v0 / s, -1e7f, 1e7f))); };
    int i0 = lower(std::min(e1[0], e2[0]) - r), i1 = upper(std::max(e1[0], e2[0]) + r);
    int j0 = lower(std::min(e1[2], e2[2]) - r), j1 = upper(std::max(e1[2], e2[2]) + r);
    const int n = t->grid_size;
    bool worked = false;
    for (int j = j0; j <= j1; j++)
        for (int i = i0; i <= i1; i++) {
            // Read afresh for each point, since dirt pushed from earlier points may have raised
            // this one. Points off the grid read clamped heights, and write_height drops their
            // writes.
            float h = height_clamped(t, i, j);
            // The point sits r below the surface, so d[1] is the blade's height above the ground
            // plus r; the cut below relies on that offset.
            float p[3] = {float(i) * s, h - r, float(j) * s};
            float u = ss > 0 ? ((p[0] - e1[0]) * sv[0] + (p[1] - e1[1]) * sv[1] + (p[2] - e1[2]) * sv[2]) / ss : 0;
            u = std::clamp(u, 0.0f, 1.0f);
            float q[3] = {e1[0] + u * sv[0], e1[1] + u * sv[1], e1[2] + u * sv[2]};
            float d[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
            float d2 = d[0] * d[0] + d[2] * d[2];
            if (v->blade_mode == 2) {
                if (d2 > 0.25f)
                    continue;
                worked = true;
                float a = q[1] - h;
                if (a >= 0) {
                    dozer_push_dirt(t, i, j, d, a, 0);
                    dozer_tilemap_paint(t, i / 2, j / 2, 0);
                }
            } else if (v->blade_mode == 3) {
                if (d2 > 0.25f)
                    continue;
                worked = true;
                double sum = 0;
                // Averages 21 by 21 = 441 heights, including points already smoothed in this
                // sweep.
                for (int dj = -10; dj <= 10; dj++)
                    for (int di = -10; di <= 10; di++)
                        sum += height_clamped(t, i + di, j + dj);
                write_height(t, i, j, float(sum / 441.0));
            } else {
                if (r * r - d2 <= 0)
                    continue;
                // Carves a round trough of radius r whose bottom is the blade line. With r = 2 and
                // ground 1 above the blade, a point on the line loses 1 and ends at blade height;
                // one at horizontal distance 1 loses sqrt(3) - 1, about 0.73.
                float cut = std::sqrt(r * r - d2) - d[1];
                if (cut <= 0)
                    continue;
                worked = true;
                write_height(t, i, j, h - cut);
                dozer_tilemap_paint(t, i / 2, j / 2, 0);
                if (v->blade_mode == 0) {
                    // The cut dirt goes away from the blade line.
                    float away[3] = {-d[0], -d[1], -d[2]};
                    // Skips the first cell, which was just cut, or the dirt would fill it again.
                    dozer_push_dirt(t, i, j, away, cut, 1);
                }
            }
        }
    if (!worked)
        return;
    terrain_region_changed(t, std::clamp(i0, 0, n - 1), std::clamp(j0, 0, n - 1), std::clamp(i1, 0, n - 1),
        std::clamp(j1, 0, n - 1));
    // editor_vehicle_tick compares this count with its last one to mark the track dirty.
    t->height_generation++;
}
