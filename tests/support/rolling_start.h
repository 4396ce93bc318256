// A bike set rolling where it stands: every body moving at a speed along
// the heading it was dropped with, the wheels turning with the ground, and
// the engine in the highest gear that keeps it above its shift-down speed,
// the clutch in, as a bike that has long been out on the course.
#pragma once

#include "sim/sim.h"

#include <cmath>

namespace test_support {

// Bike b, dropped facing `yaw`, moving at `speed` (ft/s) along it.
inline void set_rolling(bike* b, float yaw, float speed)
{
    float fx = -std::sin(yaw), fz = -std::cos(yaw);
    const dReal* r = dBodyGetRotation(b->frame);
    float ax = float(r[0]), ay = float(r[4]), az = float(r[8]); // the frame's x axis
    for (dBodyID body : {b->frame, b->front_wheel, b->rear_wheel, b->fork_upper, b->fork_lower, b->swingarm, b->rider})
        dBodySetLinearVel(body, fx * speed, 0, fz * speed);
    // The rider was already moving: no jolt for the crash test to see.
    for (auto& v : b->rider_velocity_history) {
        v[0] = fx * speed;
        v[1] = 0;
        v[2] = fz * speed;
    }
    float rf = b->info.front_wheel_info.major_radius + b->info.front_wheel_info.minor_radius;
    float rr = b->info.rear_wheel_info.major_radius + b->info.rear_wheel_info.minor_radius;
    dBodySetAngularVel(b->front_wheel, -ax * speed / rf, -ay * speed / rf, -az * speed / rf);
    dBodySetAngularVel(b->rear_wheel, -ax * speed / rr, -ay * speed / rr, -az * speed / rr);
    float wheel_rate = speed / rr;
    int gear = 0;
    for (int g = 0; g < 6; g++) {
        if (!(b->info.gear_ratios[g] > 0))
            continue;
        float rpm = wheel_rate * b->info.gear_ratios[g] * b->info.primary_ratio * b->final_drive * 60.0f /
            (2 * 3.14159265f);
        if (g == 0 || rpm > b->info.downshift_rpm + 500)
            gear = g;
    }
    b->gear = gear;
    b->engine_speed = wheel_rate * b->info.gear_ratios[gear] * b->info.primary_ratio * b->final_drive;
    bike_set_clutch(b, 1);
}

} // namespace test_support
