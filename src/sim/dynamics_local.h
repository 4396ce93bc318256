// What the bike's per-tick dynamics share among their files: small float
// helpers over ODE's getters, the spring contact and the one-step angular
// motor. Nothing here is used outside src/sim/.
#pragma once

#include "sim/contacts_local.h"


#include <cmath>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <type_traits>

constexpr float pi_float = 3.14159265358979323846f;
constexpr float quarter_pi_float = 0.7853982f;
constexpr double radians_to_rpm = 9.549296585513721; // 60 / 2 pi

// A value that is not a number clamps to lo, so one bad input cannot spread.
inline float clampf(float v, float lo, float hi) { return v > lo ? (v < hi ? v : hi) : lo; }
inline float minf(float a, float b) { return a < b ? a : b; }
inline float maxf(float a, float b) { return a > b ? a : b; }

// A body's world pose and motion as floats.
inline v3 body_position(dBodyID body) { return v3_load(dBodyGetPosition(body)); }
inline v3 body_velocity(dBodyID body) { return v3_load(dBodyGetLinearVel(body)); }
inline v3 body_point(dBodyID body, v3 local)
{
    dVector3 out;
    dBodyGetRelPointPos(body, local.x, local.y, local.z, out);
    return v3_load(out);
}
inline v3 body_vector_to_world(dBodyID body, v3 local)
{
    dVector3 out;
    dBodyVectorToWorld(body, local.x, local.y, local.z, out);
    return v3_load(out);
}
inline v3 body_vector_from_world(dBodyID body, v3 world)
{
    dVector3 out;
    dBodyVectorFromWorld(body, world.x, world.y, world.z, out);
    return v3_load(out);
}
inline v3 body_point_velocity(dBodyID body, v3 world)
{
    dVector3 out;
    dBodyGetPointVel(body, world.x, world.y, world.z, out);
    return v3_load(out);
}
// Column k of the body's rotation: its local axis k in the world.
inline v3 body_axis(dBodyID body, int k)
{
    const dReal* r = dBodyGetRotation(body);
    return {float(r[k]), float(r[4 + k]), float(r[8 + k])};
}
inline float body_speed(dBodyID body) { return v3_length(body_velocity(body)); }

// Asks the memory for `lines` cache lines from start on, unrolled whole (one
// instruction a line, no loop to count): for what a large field's next bike
// reads first, which has left the near caches since the world step. A
// prefetch reads nothing into any value. Fields smaller than
// prefetched_field stay in the near caches, and the asking would only cost.
constexpr int prefetched_field = 32;
template <int lines>
inline void prefetch_lines(const void* start)
{
    const char* p = static_cast<const char*>(start);
#pragma GCC unroll 64
    for (int k = 0; k < lines; k++)
        __builtin_prefetch(p + 64 * k);
}
// Each of a bike's bodies from its pose to the forces on it.
inline void prefetch_bodies(const bike* b)
{
    for (dBodyID body : {b->frame, b->front_wheel, b->rear_wheel, b->fork_upper, b->fork_lower, b->swingarm, b->rider})
        if (body)
            prefetch_lines<5>(dBodyGetPosition(body));
}

// A body's pose and motion as ODE holds them, its getters asked once: the
// points and vectors below are worked out with the very sums ODE's own
// dBodyGetRelPointPos, dBodyVectorToWorld, dBodyVectorFromWorld and
// dBodyGetPointVel do, term by term in the same order and in doubles as
// there, without a call into ODE for each.
struct body_view {
    const dReal* position;
    const dReal* rotation; // row-major 3 x 4
};
inline body_view view_of(dBodyID body) { return {dBodyGetPosition(body), dBodyGetRotation(body)}; }
// The rotation alone, for vectors and axes.
inline body_view rotation_of(dBodyID body) { return {nullptr, dBodyGetRotation(body)}; }
inline void view_point(const body_view& v, dReal x, dReal y, dReal z, dReal out[3])
{
    const dReal* r = v.rotation;
    const dReal* p = v.position;
    out[0] = r[0] * x + r[1] * y + r[2] * z + p[0];
    out[1] = r[4] * x + r[5] * y + r[6] * z + p[1];
    out[2] = r[8] * x + r[9] * y + r[10] * z + p[2];
}
inline void view_vector_to_world(const body_view& v, dReal x, dReal y, dReal z, dReal out[3])
{
    const dReal* r = v.rotation;
    out[0] = r[0] * x + r[1] * y + r[2] * z;
    out[1] = r[4] * x + r[5] * y + r[6] * z;
    out[2] = r[8] * x + r[9] * y + r[10] * z;
}
inline void view_vector_from_world(const body_view& v, dReal x, dReal y, dReal z, dReal out[3])
{
    const dReal* r = v.rotation;
    out[0] = r[0] * x + r[4] * y + r[8] * z;
    out[1] = r[1] * x + r[5] * y + r[9] * z;
    out[2] = r[2] * x + r[6] * y + r[10] * z;
}
inline v3 view_position(const body_view& v) { return v3_load(v.position); }
inline v3 view_point(const body_view& v, v3 local)
{
    dReal out[3];
    view_point(v, local.x, local.y, local.z, out);
    return v3_load(out);
}
inline v3 view_vector_to_world(const body_view& v, v3 local)
{
    dReal out[3];
    view_vector_to_world(v, local.x, local.y, local.z, out);
    return v3_load(out);
}
inline v3 view_vector_from_world(const body_view& v, v3 world)
{
    dReal out[3];
    view_vector_from_world(v, world.x, world.y, world.z, out);
    return v3_load(out);
}
inline v3 view_axis(const body_view& v, int k)
{
    const dReal* r = v.rotation;
    return {float(r[k]), float(r[4 + k]), float(r[8 + k])};
}

// A body's motion, its getters asked once, for point velocities: the spin
// crossed with the offset from the body's position, plus the linear part.
struct body_motion {
    const dReal* position;
    const dReal* linear;
    const dReal* angular;
};
inline body_motion motion_of(dBodyID body)
{
    return {dBodyGetPosition(body), dBodyGetLinearVel(body), dBodyGetAngularVel(body)};
}
inline void motion_point_velocity(const body_motion& m, dReal x, dReal y, dReal z, dReal out[3])
{
    const dReal* w = m.angular;
    const dReal px = x - m.position[0], py = y - m.position[1], pz = z - m.position[2];
    out[0] = w[1] * pz - w[2] * py + m.linear[0];
    out[1] = w[2] * px - w[0] * pz + m.linear[1];
    out[2] = w[0] * py - w[1] * px + m.linear[2];
}
inline v3 motion_point_velocity(const body_motion& m, v3 world)
{
    dReal out[3];
    motion_point_velocity(m, world.x, world.y, world.z, out);
    return v3_load(out);
}

// The body's angular velocity in its own axes.
inline v3 body_local_spin(dBodyID body)
{
    return view_vector_from_world(rotation_of(body), v3_load(dBodyGetAngularVel(body)));
}

// The body's pose as the contact tests take it: position and a row-major
// 3 x 3 rotation.
inline void body_pose(dBodyID body, float position[3], float rotation[9])
{
    const dReal* p = dBodyGetPosition(body);
    const dReal* r = dBodyGetRotation(body);
    for (int k = 0; k < 3; k++)
        position[k] = float(p[k]);
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++)
            rotation[row * 3 + col] = float(r[row * 4 + col]);
}

// Whether n values hold the same bits, compared as whole words: the test of
// the memos that keep an answer for the same bits of all it came from.
template <typename T>
inline bool same_bits(const T* a, const T* b, int n)
{
    using word = std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>;
    static_assert(sizeof(T) == sizeof(word));
    int k = 0;
    // Sixteen bytes at a time, then what is left one value at a time.
    __m128i lanes = _mm_setzero_si128();
    for (; k * int(sizeof(T)) + 16 <= n * int(sizeof(T)); k += int(16 / sizeof(T))) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
        __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
        lanes = _mm_or_si128(lanes, _mm_xor_si128(x, y));
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(lanes, _mm_setzero_si128())) != 0xFFFF)
        return false;
    word diff = 0;
    for (; k < n; k++) {
        word x, y;
        memcpy(&x, &a[k], sizeof x);
        memcpy(&y, &b[k], sizeof y);
        diff |= x ^ y;
    }
    return diff == 0;
}

inline v3 rest_offset(const float a[3], const float b[3]) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

// A spring of stiffness kp and damping kd for one world step: a soft
// contact (no friction) that pushes a along normal, and b the other way,
// until depth is worked off. It never pulls.
void spring_contact(dBodyID a, dBodyID b, const v3& position, const v3& normal, float depth, float kp, float kd);

// A one-step angular motor on body alone about a world axis.
void one_step_motor(dBodyID body, v3 axis, float velocity, float max_torque);

// Whether the rider's motion against the bike (or its jolt over the last
// four ticks) is enough to throw it off now, whatever knocks say.
int rider_thrown(const bike* b);

// Crash start: the rider lets go of the bike.
void bike_crash_start(bike* b);
// The crash phase of the bike step while the crash timer runs.
void bike_crash_block(bike* b);
// The bike step's back-up push or auto-dab with its standstill hold.
void bike_back_up_or_dab(bike* b);
// Arcade physics' steering.
void arcade_steering(bike* b);
// The steering hinge's angle, as dJointGetHingeAngle gives it, read from
// ODE once for each pose of the fork and frame.
float steering_angle(const bike* b);

// 1 when a sphere touches the ground's triangles: the answer of
// collide_sphere_terrain, without looking for the deepest point.
int sphere_touches_terrain(const terrain* t, v3 c, float radius);
