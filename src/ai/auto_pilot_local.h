// What the auto pilot's own files share: small vector helpers over the
// bike's bodies, its current line and the race's gate sequence.
#pragma once

#include "ai/ai.h"

#include "files/files.h"
#include "sim/sim.h"
#include "track/track.h"

#include <cmath>

namespace auto_pilot {

constexpr float dt = float(tick_length);
constexpr float pi = 3.14159265358979f;

inline float clampf(float v, float lo, float hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

inline void body_position(dBodyID body, float out[3])
{
    const dReal* p = dBodyGetPosition(body);
    out[0] = float(p[0]);
    out[1] = float(p[1]);
    out[2] = float(p[2]);
}

inline void body_velocity(dBodyID body, float out[3])
{
    const dReal* v = dBodyGetLinearVel(body);
    out[0] = float(v[0]);
    out[1] = float(v[1]);
    out[2] = float(v[2]);
}

// The bike's own heading: the frame's -z axis.
inline void bike_forward(const bike* b, float out[3])
{
    const dReal* r = dBodyGetRotation(b->frame);
    out[0] = float(-r[2]);
    out[1] = float(-r[6]);
    out[2] = float(-r[10]);
}

// The frame's angular velocity in its own axes (z: the roll rate).
inline void frame_spin(const bike* b, float out[3])
{
    const dReal* w = dBodyGetAngularVel(b->frame);
    dVector3 local;
    dBodyVectorFromWorld(b->frame, w[0], w[1], w[2], local);
    out[0] = float(local[0]);
    out[1] = float(local[1]);
    out[2] = float(local[2]);
}

inline float dot3(const float a[3], const float b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

inline float length3(const float a[3])
{
    return std::sqrt(dot3(a, a));
}

inline int line_count(const bike* b)
{
    return b->current_line.count;
}

inline line_point* line_at(const bike* b, int i)
{
    return grow_array_at<line_point>(&b->current_line, i);
}

// Point i of the current line, clamped to the line (which is not empty).
inline const line_point& line_clamped(const bike* b, int i)
{
    int n = line_count(b);
    return *line_at(b, i < 0 ? 0 : i >= n ? n - 1 : i);
}

// int(std::floor(v)) without the library call where the whole number is
// sure to fit: a truncation toward zero is the floor but for a negative v
// with a fraction, whose truncation lies above it. Anything else goes the
// library's way.
inline int floor_int(float v)
{
    if (v > -2147483648.0f && v < 2147483648.0f) {
        int i = int(v);
        return float(i) > v ? i - 1 : i;
    }
    return int(std::floor(v));
}

// The position x (in point units) along the current line, interpolated.
inline void line_position(const bike* b, float x, float out[3])
{
    int i = floor_int(x);
    float f = x - float(i);
    const line_point& p = line_clamped(b, i);
    const line_point& q = line_clamped(b, i + 1);
    out[0] = p.x + (q.x - p.x) * f;
    out[1] = p.y + (q.y - p.y) * f;
    out[2] = p.z + (q.z - p.z) * f;
}

// The entry of the gate sequence for a race position, or -1.
inline int sequence_entry(int position)
{
    if (!gate_sequence || position < 0)
        return -1;
    if (position < first_lap_length)
        return gate_sequence[position];
    if (normal_lap_length <= 0)
        return -1;
    return gate_sequence[first_lap_length + (position - first_lap_length) % normal_lap_length];
}

// The gate at a race position, null when there is none.
inline const timing_gate* gate_at_position(int position)
{
    int entry = sequence_entry(position);
    if (entry < 0 || gate_count <= 0 || !gate_records)
        return nullptr;
    int gate = entry % gate_flag;
    return gate < gate_count ? &gate_records[gate] : nullptr;
}

inline bool is_real_gate(int position)
{
    int entry = sequence_entry(position);
    return entry >= 0 && entry < gate_flag;
}

// Whether the drive's grip clamp, lean held within bank -+ limit where
// bank = roll - float(atan2(x, y)), surely leaves lean as it is: then the
// atan2 need not be taken. False whenever that is not certain.
bool lean_within(float lean, float roll, double x, double y, float limit);

// The axes of auto_pilot_velocity_axes from the frame's velocity v (as
// floats) and its length s, length3(v).
void velocity_axes_of(const float v[3], float s, velocity_axes* axes);

// The ground normal under a point of bike b's line, as terrain_normal_at
// gives it: in a round of steps, kept under the line's last few points.
void line_point_normal(const bike* b, float x, float z, float n[3]);

// Drops the ground normals the drive keeps under each bike's line points:
// a race set up afresh starts without them.
void forget_line_normals();

// The running throttle that a crash keeps off.
inline float throttle_on(const bike* b)
{
    return b->crash_timer > 0 ? 0.0f : 1.0f;
}

} // namespace auto_pilot
