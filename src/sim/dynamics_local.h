// What the bike's per-tick dynamics share among their files: small float
// helpers over ODE's getters, the spring contact and the one-step angular
// motor. Nothing here is used outside src/sim/.
#pragma once

#include "sim/contacts_local.h"


#include <cmath>
#include <cstdint>
#include <cstring>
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
// The body's angular velocity in its own axes.
inline v3 body_local_spin(dBodyID body) { return body_vector_from_world(body, v3_load(dBodyGetAngularVel(body))); }
// Column k of the body's rotation: its local axis k in the world.
inline v3 body_axis(dBodyID body, int k)
{
    const dReal* r = dBodyGetRotation(body);
    return {float(r[k]), float(r[4 + k]), float(r[8 + k])};
}
inline float body_speed(dBodyID body) { return v3_length(body_velocity(body)); }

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
    word diff = 0;
    for (int k = 0; k < n; k++) {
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
void spring_contact(dBodyID a, dBodyID b, v3 position, v3 normal, float depth, float kp, float kd);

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
