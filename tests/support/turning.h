// The turn a bike makes at the keyboard with Left or Right held at full
// lock: on level ground of the loaded track's own dirt (the surface under
// its first timing gate past the start), at a speed the rider holds on the
// throttle, pressing and letting go of the key 16 times a second.
#pragma once

#include "support/flat_ground.h"
#include "support/keyboard_rider.h"

#include "game/game.h"
#include "sim/sim.h"
#include "track/track.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace keyboard_turning {

struct turn {
    double radius = 0; // ft
    double speed = 0;  // ft/s, the mean while measured
    double lean = 0;   // rad, the mean roll while measured
    bool fell = false;
};

// The tile type under world (x, z) of a terrain.
inline int tile_at(const terrain* t, double x, double z)
{
    int s = 1 << t->size_log2;
    int c = std::clamp(int(x / t->tile_size), 0, s - 1), r = std::clamp(int(z / t->tile_size), 0, s - 1);
    return t->tilemap[size_t(r) * size_t(s) + size_t(c)];
}

// Rides bike b (of the loaded track's race, which goes on afterwards) on a
// level field of the track's dirt: up to the speed in a straight line, then
// Right held (Left when `left`), the speed held on the throttle; the radius
// is the distance over the heading turned from 1.5 s to 3.5 s into the turn,
// when the bike has leant into it.
inline turn held_lock_turn(bike* b, double speed, bool left = false)
{
    turn out;
    terrain* track = the_terrain;
    test_support::flat_ground ground(8, 4.0f, 10.0f);
    ground.t->max_height = ground.t->min_height = 10.0f;
    if (track && gate_records && gate_count > 1) {
        int dirt = tile_at(track, gate_records[1].x, gate_records[1].z);
        std::memcpy(ground.t->tile_friction[0], track->tile_friction[dirt], sizeof ground.t->tile_friction[0]);
        std::memcpy(ground.t->tile_friction_keys[0], track->tile_friction_keys[dirt],
            sizeof ground.t->tile_friction_keys[0]);
        std::memcpy(ground.t->tile_roll_resist[0], track->tile_roll_resist[dirt], sizeof ground.t->tile_roll_resist[0]);
        std::memcpy(ground.t->tile_roll_resist_keys[0], track->tile_roll_resist_keys[dirt],
            sizeof ground.t->tile_roll_resist_keys[0]);
    }
    the_terrain = ground.t;
    // Far from where the track's statues stand.
    bike_drop_from(b, 1300.0f, 10.0f, 1500.0f, float(-3.14159265358979 / 2));
    bike_wake(b);
    race_start_tick = race_clock - 10 * 128;
    keyboard_test::key_state held, keys;
    double heading0 = 0, heading = 0, last = 0, distance = 0, speeds = 0, leans = 0;
    int measured = 0;
    bool turning = false;
    int turn_start = 0;
    for (int tick = 0; tick < 40 * 128; tick++) {
        const dReal* v = dBodyGetLinearVel(b->frame);
        const dReal* r = dBodyGetRotation(b->frame);
        double now = std::hypot(v[0], v[2]);
        if (tick % 8 == 0) {
            keys.throttle = now < speed;
            if (!turning && now >= speed - 0.5) {
                turning = true;
                turn_start = tick;
            }
            keys.right = turning && !left;
            keys.left = turning && left;
        }
        keyboard_test::input_tick(&held, keys);
        race_tick();
        if (b->crash_timer > 0 || std::fabs(body_roll_angle(b->frame)) > 1.4f) {
            out.fell = true;
            break;
        }
        double h = std::atan2(-r[10], -r[2]);
        if (tick > 0)
            heading += std::remainder(h - last, 2 * 3.14159265358979);
        last = h;
        if (turning && tick == turn_start + 192)
            heading0 = heading;
        if (turning && tick > turn_start + 192) {
            distance += now * tick_length;
            speeds += now;
            leans += std::fabs(body_roll_angle(b->frame));
            measured++;
            if (tick >= turn_start + 448)
                break;
        }
    }
    // Every key let go again.
    keyboard_test::input_tick(&held, keyboard_test::key_state{});
    the_terrain = track;
    if (measured > 0) {
        double turned = std::fabs(heading - heading0);
        out.radius = turned > 1e-6 ? distance / turned : 1e9;
        out.speed = speeds / measured;
        out.lean = leans / measured;
    }
    return out;
}

// Puts bike b on the ground at (x, z) of the loaded terrain heading along
// (dx, dz), already rolling at the speed in the highest gear that keeps the
// engine above its shift-down speed, the race long started.
inline void launch(bike* b, double x, double z, double dx, double dz, double speed)
{
    float yaw = float(std::atan2(-dx, -dz));
    bike_drop_from(b, float(x), terrain_height_at(the_terrain, float(x), float(z)), float(z), yaw);
    bike_wake(b);
    race_start_tick = race_clock - 10 * 128;
    float fx = -std::sin(yaw), fz = -std::cos(yaw), v = float(speed);
    const dReal* r = dBodyGetRotation(b->frame);
    float ax = float(r[0]), ay = float(r[4]), az = float(r[8]); // the frame's x axis
    for (dBodyID body : {b->frame, b->front_wheel, b->rear_wheel, b->fork_upper, b->fork_lower, b->swingarm, b->rider})
        dBodySetLinearVel(body, fx * v, 0, fz * v);
    for (auto& h : b->rider_velocity_history) {
        h[0] = fx * v;
        h[1] = 0;
        h[2] = fz * v;
    }
    float rf = b->info.front_wheel_info.major_radius + b->info.front_wheel_info.minor_radius;
    float rr = b->info.rear_wheel_info.major_radius + b->info.rear_wheel_info.minor_radius;
    dBodySetAngularVel(b->front_wheel, -ax * v / rf, -ay * v / rf, -az * v / rf);
    dBodySetAngularVel(b->rear_wheel, -ax * v / rr, -ay * v / rr, -az * v / rr);
    float wheel_rate = v / rr;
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

} // namespace keyboard_turning
