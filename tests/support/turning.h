// The turn a bike makes at the keyboard with Left or Right held at full
// lock: on level ground of the loaded track's own dirt (the surface under
// its first timing gate past the start), at a speed the rider holds on the
// throttle, pressing and letting go of the key 16 times a second.
#pragma once

#include "support/flat_ground.h"
#include "support/keyboard_rider.h"
#include "support/rolling_start.h"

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
    test_support::set_rolling(b, yaw, float(speed));
}

} // namespace keyboard_turning
