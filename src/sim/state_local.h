// What the snapshot, history and playback files share: the byte layout of a
// packed bike state, the quantisation rule and the small vector steps they
// all use. Nothing here is seen outside the bike simulation.
#pragma once

#include "sim/sim.h"

#include <cmath>
#include <cstdint>

// ---------------------------------------------------------------------------
// Layout of the 39-byte form; the 26-byte form of old demos shares offsets
// 0 to 19 and then has the fields at its own offsets.
// ---------------------------------------------------------------------------

namespace state_layout {
constexpr int frame_x = 0;        // 24 bits each, 0..E (y: Y0..Y0 + E)
constexpr int frame_y = 3;
constexpr int frame_z = 6;
constexpr int frame_quat = 9;     // w, x, y, z, 16 bits each, -1..1
constexpr int steering = 17;      // -pi/4..pi/4
constexpr int swingarm = 18;      // -travel..0, bit 0 always 0
constexpr int fork = 19;          // -travel..0, bit 0 always 0
constexpr int rider_offset = 20;  // x, y, z, 16 bits each, -16..16 ft
constexpr int rider_quat = 26;
constexpr int front_wheel = 34;   // -pi..pi
constexpr int rear_wheel = 35;
constexpr int control = 36;
constexpr int engine = 37;        // 0..32768 RPM, 16 bits

// The old 26-byte form.
constexpr int old_rider_slide = 20; // 0..1 along the rider's slide line
constexpr int old_front_wheel = 21;
constexpr int old_rear_wheel = 22;
constexpr int old_control = 23;
constexpr int old_engine = 24;
} // namespace state_layout

constexpr int old_state_bytes = 26;
constexpr int old_state_version = 4;

constexpr double state_pi = 3.14159265358979323846;
constexpr float rider_offset_range = 16.0f; // ft either way along each world axis
constexpr float engine_rpm_range = 32768.0f;
constexpr int crashed_gear = 7;             // the gear field of a crashed snapshot
// Fastest a snapshot pair may move a sleeping body (ft/s), several times
// what any bike rides. Snapshots come from demos and the network: two that
// jump across the track in one tick would otherwise give a body hundreds of
// thousands of ft/s, which the bike-against-bike contacts would hand on to
// the local rider. The history plays a pair further apart than this as a
// jump rather than as motion.
constexpr float played_speed_limit = 1024.0f;

// Offsets of the fields after the shared part, for a format version.
struct state_fields {
    int front_wheel, rear_wheel, control, engine;
};

inline state_fields state_fields_of(int version)
{
    using namespace state_layout;
    if (version == old_state_version)
        return {old_front_wheel, old_rear_wheel, old_control, old_engine};
    return {front_wheel, rear_wheel, control, engine};
}

// ---------------------------------------------------------------------------
// Quantisation: v in lo..hi as floor((v - lo) / (hi - lo) x (2^n - 1)),
// worked in single precision; a value that is not a number counts as lo.
// ---------------------------------------------------------------------------

inline uint32_t state_quantise(float v, float lo, float hi, int bits)
{
    uint32_t top = (bits >= 32) ? 0xffffffffu : ((1u << bits) - 1u);
    float range = hi - lo;
    if (!(range > 0.0f) || !(v > lo))
        return 0;
    if (!(v < hi))
        return top;
    float q = std::floor((v - lo) / range * float(top));
    if (!(q > 0.0f))
        return 0;
    return q >= float(top) ? top : uint32_t(q);
}

// The value a stored field stands for: lo + (hi - lo) x q / (2^n - 1).
inline double state_dequantise(uint32_t q, double lo, double hi, int bits)
{
    double top = double((1u << bits) - 1u);
    return lo + (hi - lo) * double(q) / top;
}

inline void state_put(uint8_t* at, uint32_t q, int bytes)
{
    for (int k = 0; k < bytes; k++)
        at[k] = uint8_t(q >> (8 * k));
}

inline uint32_t state_get(const uint8_t* at, int bytes)
{
    uint32_t q = 0;
    for (int k = 0; k < bytes; k++)
        q |= uint32_t(at[k]) << (8 * k);
    return q;
}

// ---------------------------------------------------------------------------
// Decoding single fields
// ---------------------------------------------------------------------------

// The frame position of a snapshot on the loaded terrain's box.
void state_frame_position(const uint8_t* s, double out[3]);

// A stored quaternion (w, x, y, z), each component 2q / 65535 - 1; not
// normalised.
inline void state_quaternion(const uint8_t* at, double q[4])
{
    for (int k = 0; k < 4; k++)
        q[k] = 2.0 * double(state_get(at + 2 * k, 2)) / 65535.0 - 1.0;
}

inline double state_steering_angle(const uint8_t* s)
{
    return double(s[state_layout::steering]) / 255.0 * (state_pi / 2.0) - state_pi / 4.0;
}

inline double state_engine_speed(const uint8_t* s, int version)
{
    uint32_t q = state_get(s + state_fields_of(version).engine, 2);
    return double(q) / 65535.0 * double(engine_rpm_range) * 2.0 * state_pi / 60.0;
}

// The gear a snapshot's gear field g stands for on this bike: at most 5,
// lowered past gears the model does not have.
int state_gear(const bike* b, int g);

// ---------------------------------------------------------------------------
// Steps shared by the snapshot reader and the playback
// ---------------------------------------------------------------------------

// The rider back on the bike: the mount is attached with the rider body at
// its rest place on the frame (so the joint takes up its rest geometry) and
// the rider body then gets back the pose it had.
void state_remount_rider(bike* b);

// The rider's feet as the rider comes off: the limb points start where the
// feet were, moving with the rider body.
void state_start_limbs(bike* b);

// Where the old 26-byte form puts the rider body: its rest offset from the
// frame slid along the model's rider line, in the frame's own axes.
void state_rider_rest_offset(const bike* b, const uint8_t* s, double out[3]);

// v / |v|, or v itself when it has no length.
inline void state_unit(const double v[3], double out[3])
{
    double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int k = 0; k < 3; k++)
        out[k] = l > 0.0 ? v[k] / l : v[k];
}
