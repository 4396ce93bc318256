// What the snapshot, history, playback, rut and roost tests share: a bike
// world over a small flat terrain box (32 ft a side, floor -4 ft), and
// helpers that write snapshot bytes by hand.
#pragma once

#include "bike_fixture.h"
#include "contact_fixture.h"

#include "game/game.h"
#include "track/track.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace state_test {

using state_bytes = std::array<uint8_t, bike_state_bytes>;

// Field offsets of the 39-byte form, spelled out here on their own.
enum : int {
    at_frame_x = 0, at_frame_y = 3, at_frame_z = 6, at_frame_quat = 9, at_steering = 17, at_swingarm = 18,
    at_fork = 19, at_rider_offset = 20, at_rider_quat = 26, at_front_wheel = 34, at_rear_wheel = 35,
    at_control = 36, at_engine = 37,
};

inline void put(state_bytes& s, int at, uint32_t q, int bytes)
{
    for (int k = 0; k < bytes; k++)
        s[size_t(at + k)] = uint8_t(q >> (8 * k));
}

inline uint32_t get(const uint8_t* s, int at, int bytes)
{
    uint32_t q = 0;
    for (int k = 0; k < bytes; k++)
        q |= uint32_t(s[at + k]) << (8 * k);
    return q;
}

// A quaternion component as stored: floor((c + 1) / 2 x 65535).
inline uint32_t quat_step(double c)
{
    return uint32_t(std::floor((c + 1.0) / 2.0 * 65535.0));
}

inline void put_quat(state_bytes& s, int at, double w, double x, double y, double z)
{
    put(s, at, quat_step(w), 2);
    put(s, at + 2, quat_step(x), 2);
    put(s, at + 4, quat_step(y), 2);
    put(s, at + 6, quat_step(z), 2);
}

// A riding snapshot at rest: frame at the given 24-bit steps, upright,
// joints in the middle of their ranges, the rider at the given offset steps.
inline state_bytes upright_state(uint32_t x = 0x400000, uint32_t y = 0x300000, uint32_t z = 0x800000)
{
    state_bytes s{};
    put(s, at_frame_x, x, 3);
    put(s, at_frame_y, y, 3);
    put(s, at_frame_z, z, 3);
    put_quat(s, at_frame_quat, 1, 0, 0, 0);
    s[at_steering] = 127;
    s[at_swingarm] = 200;
    s[at_fork] = 200;
    put(s, at_rider_offset, 32767, 2);
    put(s, at_rider_offset + 2, 40000, 2);
    put(s, at_rider_offset + 4, 32767, 2);
    put_quat(s, at_rider_quat, 1, 0, 0, 0);
    s[at_front_wheel] = 127;
    s[at_rear_wheel] = 127;
    s[at_control] = 2 + 16 * 5;
    put(s, at_engine, 16000, 2);
    return s;
}

inline bool finite3(const dReal* v)
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

inline dBodyID body_of(bike* b, int i)
{
    dBodyID bodies[7] = {b->frame, b->front_wheel, b->rear_wheel, b->fork_upper, b->fork_lower, b->swingarm,
        b->rider};
    return bodies[i];
}

// Every body's pose and velocities are numbers.
inline bool bike_finite(bike* b)
{
    for (int i = 0; i < 7; i++) {
        dBodyID body = body_of(b, i);
        const dReal* q = dBodyGetQuaternion(body);
        if (!finite3(dBodyGetPosition(body)) || !finite3(dBodyGetLinearVel(body)) ||
            !finite3(dBodyGetAngularVel(body)) || !std::isfinite(q[0]) || !finite3(q + 1))
            return false;
    }
    return std::isfinite(b->throttle) && std::isfinite(b->engine_speed) && std::isfinite(b->dab);
}

// Moves every body by the same offset so that the frame stands exactly at p.
inline void frame_to(bike* b, double x, double y, double z)
{
    const dReal* f = dBodyGetPosition(b->frame);
    double d[3] = {x - f[0], y - f[1], z - f[2]};
    for (int i = 0; i < 7; i++) {
        dBodyID body = body_of(b, i);
        const dReal* p = dBodyGetPosition(body);
        dBodySetPosition(body, p[0] + d[0], p[1] + d[1], p[2] + d[2]);
    }
}

// A bike world over a flat 32 ft terrain box whose floor is -4 ft.
class StateWorld : public sim_test::BikeWorld {
protected:
    void SetUp() override
    {
        sim_test::BikeWorld::SetUp();
        ground = new contact_test::test_ground(3, 2.0f);
        ground->t->min_height = -4.0f;
        ground->t->max_height = 0.0f;
        the_terrain = ground->t;
        state_history_clear_all();
    }
    void TearDown() override
    {
        the_terrain = nullptr;
        delete ground;
        sim_test::BikeWorld::TearDown();
    }
    contact_test::test_ground* ground = nullptr;
};

} // namespace state_test
