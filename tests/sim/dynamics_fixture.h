// What the dynamics tests share: a generated riding ground (flat, with a
// ramp and room for walls), collision shapes written as data files, and the
// tick of a race reduced to the bikes' part of it.
#pragma once

#include "bike_fixture.h"

#include "files/files.h"
#include "game/game.h"
#include "net/net.h"
#include "support/flat_ground.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace dynamics_test {

// A 1024 x 1024 ft field, grid points 4 ft apart, every tile of type 0
// (grip 1.0 at every slip speed, no rolling resistance), level at height
// 10 except where a test shapes it.
struct ground : test_support::flat_ground {
    ground() : flat_ground(7, 4.0f, 10.0f) {}

    // A ramp across the field rising toward -z from z0 to z1 (z1 < z0) by
    // rise feet, then ending in a sheer drop back to the base level.
    void ramp(float z0, float z1, float rise)
    {
        for (int j = 0; j < t->grid_size; j++) {
            float z = float(j) * t->spacing;
            float h = 10.0f;
            if (z <= z0 && z >= z1)
                h += rise * (z0 - z) / (z0 - z1);
            for (int i = 0; i < t->grid_size; i++)
                height(i, j) = h;
        }
    }
};

// The collision shapes the first model names, written into the data folder:
// a rider body, a frame block and a fork.
inline void write_bike_shapes()
{
    sim_test::write_data("generic_rider.shp", "2\n0 0.3 0 0.7 0.8 2500 250\n0 -0.6 0 0.5 0.8 2500 250\n");
    sim_test::write_data("generic_frame.shp", "2\n0 0 -0.5 0.5 0.6 2500 250\n0 0 0.5 0.5 0.6 2500 250\n");
    sim_test::write_data("generic_fork_upper.shp", "1\n0 -0.3 0 0.3 0.6 2500 250\n");
    sim_test::write_data("front_wheel.shp", "1\n0 0 0 1.1 0.8 2500 250\n");
}

struct bike_pose_bits {
    std::vector<double> values;
    bool operator==(const bike_pose_bits& o) const
    {
        return values.size() == o.values.size() &&
               memcmp(values.data(), o.values.data(), values.size() * sizeof(double)) == 0;
    }
};

inline dBodyID body_of(const bike* b, int i)
{
    const dBodyID bodies[7] = {b->frame, b->front_wheel, b->rear_wheel, b->fork_upper, b->fork_lower, b->swingarm,
        b->rider};
    return bodies[i];
}

// Every body's position, orientation and velocities, and the drivetrain.
inline bike_pose_bits pose_bits(const bike* b)
{
    bike_pose_bits out;
    for (int i = 0; i < 7; i++) {
        dBodyID body = body_of(b, i);
        const dReal* arrays[4] = {dBodyGetPosition(body), dBodyGetQuaternion(body), dBodyGetLinearVel(body),
            dBodyGetAngularVel(body)};
        for (int a = 0; a < 4; a++)
            for (int k = 0; k < (a == 1 ? 4 : 3); k++)
                out.values.push_back(arrays[a][k]);
    }
    out.values.push_back(b->engine_speed);
    out.values.push_back(b->drive_angle);
    out.values.push_back(b->gear);
    out.values.push_back(b->dab);
    out.values.push_back(b->crash_timer);
    return out;
}

inline bool finite_bike(const bike* b)
{
    for (double v : pose_bits(b).values)
        if (!std::isfinite(v))
            return false;
    return std::isfinite(b->limb_a[0][0]) && std::isfinite(b->limb_b[0][1]) && std::isfinite(b->steer_factor);
}

inline double speed(const bike* b)
{
    const dReal* v = dBodyGetLinearVel(b->frame);
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

inline double roll(const bike* b) { return body_roll_angle(b->frame); }

// A bike of the first model on the ground: its rest pose moved to (x, z)
// on the ground (heading -z), lifted clear of it by lift feet.
inline void place(bike* b, float x, float z, float lift = 0.1f)
{
    bike_move(b, x, terrain_height_at(the_terrain, x, z) + lift, z);
}

// The assists of the game's default Stability setting (the top preset):
// lean steering, firm roll damping and a tight roll limit.
inline void full_stability(bike* b)
{
    const float degree = 3.14159265358979f / 180.0f;
    bike_set_leveling(b, 20);
    bike_set_roll_damping(b, 80);
    bike_set_roll_limit_angle(b, 35 * degree);
    bike_set_roll_limit_factor(b, 32);
    bike_set_steering_damping(b, 45);
    bike_set_steering_strength(b, 75);
    bike_set_direct_steering(b, 0);
    bike_set_max_steering_force(b, 400);
    bike_set_slow_damping_speed(b, 40);
    bike_set_slow_damping_factor(b, 2);
    bike_set_landing_damping_falloff(b, 0.25f);
    bike_set_landing_damping_factor(b, 2);
    bike_set_full_lock_speed(b, 10);
    bike_set_restricted_lock_speed(b, 50);
    bike_set_restricted_lock_angle(b, 5 * degree);
}

// The bikes' part of a race tick: collisions, the world step, the steps.
inline void tick(bike* const* bikes, int count)
{
    for (int i = 0; i < count; i++)
        collide_bike_with_objects(bikes[i]);
    for (int i = 0; i < count; i++)
        for (int j = i + 1; j < count; j++)
            collide_bikes(bikes[i], bikes[j], 0);
    dWorldStep(ode_world, tick_length);
    dJointGroupEmpty(contact_group);
    for (int i = 0; i < count; i++)
        bike_step(bikes[i]);
    race_clock++;
}

inline void tick(bike* b) { tick(&b, 1); }

// The world, a ground and the shapes; the object grid over the ground.
class Dynamics : public sim_test::BikeWorld {
protected:
    ground field;
    terrain* loaded_terrain = nullptr;

    void SetUp() override
    {
        sim_test::BikeWorld::SetUp();
        write_bike_shapes();
        loaded_terrain = the_terrain;
        the_terrain = field.t;
        race_clock = 0;
        race_start_tick = 0;
        object_grid_rebuild();
    }
    void TearDown() override
    {
        object_grid_free();
        the_terrain = loaded_terrain;
        sim_test::BikeWorld::TearDown();
    }

    // A ridden bike (the defaults, with automatic shifting and the clutch in).
    bike* rider_at(float x, float z)
    {
        bike* b = make();
        place(b, x, z);
        bike_set_clutch(b, 1);
        return b;
    }
};

} // namespace dynamics_test
