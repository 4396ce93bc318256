// A rider at the keyboard: it decides, from what a person sees of the bike
// and the track ahead, which of the default keys to hold (throttle, both
// brakes, Left, Right, and Up for first gear at the start), and nothing
// else. The way it rides is the course traced through the timing gates,
// which a person follows toward the next gate; it aims at a point some way
// ahead on it, turns the bars with Left and Right as the bike's turning
// falls behind or runs ahead of what that aim asks, and rides on the
// throttle and the brakes to a speed for the corners and crests ahead.
#pragma once

#include "course_rider.h"

#include "game/game.h"
#include "sim/sim.h"
#include "track/track.h"
#include "ui/ui.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace keyboard_test {

// The keys a rider holds.
struct key_state {
    bool throttle = false, front_brake = false, rear_brake = false, left = false, right = false, upshift = false;
    bool back_up = false;
    bool operator==(const key_state&) const = default;
};

struct keyboard_rider {
    std::vector<course_rider::course_point> course; // 2 ft apart
    std::vector<double> wanted;                     // ft/s at each course point
    size_t at = 0;                                  // the course point the bike is at
    key_state keys;
    int falls = 0;
    int backs = 0; // times it backed up
    bool crashed = false;
    int steer_key = 0; // -1 Right, 0 none, 1 Left, as last chosen
    int stopped_since = -1; // tick the bike came to a stop without a fall, -1 while moving
    int backing_until = -1; // the rider backs up until this tick
};

// Whether rider r (a keyboard_rider or a person_rider) backs up this tick:
// stopped without a fall for 1.5 s, once the race is 2 s old, it backs up
// for 2 s, and the stop is counted again from when it moves off.
template <typename Rider> bool backs_up(Rider* r, double speed, bool crashed, int ticks_since_drop)
{
    if (speed < 1.5 && !crashed && ticks_since_drop > 256) {
        if (r->stopped_since < 0)
            r->stopped_since = ticks_since_drop;
        if (ticks_since_drop - r->stopped_since > 192 && r->backing_until < ticks_since_drop) {
            r->backing_until = ticks_since_drop + 256;
            r->backs++;
        }
    } else if (r->backing_until < ticks_since_drop) {
        r->stopped_since = -1;
    }
    return r->backing_until >= ticks_since_drop;
}

// How a person takes the track at the keyboard: the sideways grip it
// corners with, how hard it brakes, its top speed (ft/s), and the lift a
// crest may ask before it slows for it (g).
constexpr double corner_grip = 18.0, braking = 16.0, top_speed = 60.0, crest_lift = 0.6, least_speed = 12.0;

// The course and the speed at each point of it: the corner speed from the
// curvature over 16 ft either side, the crest speed from the bend of the
// ground, and the braking ahead of both.
inline void plan(keyboard_rider* r, const terrain* t, const std::vector<course_rider::course_point>& course)
{
    r->course = course;
    size_t n = course.size();
    r->wanted.assign(n, top_speed);
    for (size_t i = 8; i + 8 < n; i++) {
        const auto &a = course[i - 8], &b = course[i], &c = course[i + 8];
        double abx = b.x - a.x, abz = b.z - a.z, bcx = c.x - b.x, bcz = c.z - b.z;
        double cross = abx * bcz - abz * bcx;
        double la = std::hypot(abx, abz), lb = std::hypot(bcx, bcz), lc = std::hypot(c.x - a.x, c.z - a.z);
        double k = la > 0 && lb > 0 && lc > 0 ? 2 * std::fabs(cross) / (la * lb * lc) : 0;
        if (k > 1e-6)
            r->wanted[i] = std::min(r->wanted[i], std::sqrt(corner_grip / k));
    }
    std::vector<double> ground(n);
    for (size_t i = 0; i < n; i++)
        ground[i] = terrain_height_at(t, float(course[i].x), float(course[i].z));
    for (size_t i = 3; i + 3 < n; i++) {
        double bend = (ground[i - 3] - 2 * ground[i] + ground[i + 3]) / 36.0;
        if (bend < -1e-4)
            r->wanted[i] = std::min(r->wanted[i], std::sqrt(crest_lift * 32.0 / -bend));
    }
    for (size_t i = n - 1; i-- > 0;) {
        double ds = std::hypot(course[i + 1].x - course[i].x, course[i + 1].z - course[i].z);
        r->wanted[i] = std::min(r->wanted[i], std::sqrt(r->wanted[i + 1] * r->wanted[i + 1] + 2 * braking * ds));
    }
    for (double& v : r->wanted)
        v = std::max(v, least_speed);
    r->at = 0;
}

// The keys to hold this moment, `ticks_since_drop` after the gate dropped
// (negative before). A bike that stops against something (a tyre stack, a
// bank) without falling is backed up for two seconds with the bars turned
// away from the aim, and ridden on from there.
inline key_state decide(keyboard_rider* r, bike* b, int ticks_since_drop)
{
    key_state k;
    size_t n = r->course.size();
    if (n < 2 || ticks_since_drop < 0)
        return k;
    const dReal* p = dBodyGetPosition(b->frame);
    const dReal* rot = dBodyGetRotation(b->frame);
    const dReal* v = dBodyGetLinearVel(b->frame);
    const dReal* w = dBodyGetAngularVel(b->frame);
    double hx = -rot[2], hz = -rot[10], hl = std::hypot(hx, hz);
    if (hl < 1e-6)
        return k;
    hx /= hl;
    hz /= hl;
    double speed = std::hypot(v[0], v[2]);

    bool crashed = b->crash_timer > 0;
    if (crashed && !r->crashed)
        r->falls++;
    r->crashed = crashed;

    // Where on the course the bike is: the nearest point a little behind
    // to some way ahead of the last one.
    auto d2 = [&](size_t i) {
        double dx = r->course[i].x - p[0], dz = r->course[i].z - p[2];
        return dx * dx + dz * dz;
    };
    size_t from = r->at > 10 ? r->at - 10 : 0, to = std::min(n - 1, r->at + 150);
    size_t best = r->at;
    for (size_t i = from; i <= to; i++)
        if (d2(i) < d2(best))
            best = i;
    r->at = best;

    // The aim: a point ahead, farther the faster the bike goes.
    double look = std::clamp(0.9 * speed + 12.0, 16.0, 44.0);
    size_t aim = std::min(n - 1, r->at + size_t(look / 2.0));
    double dx = r->course[aim].x - p[0], dz = r->course[aim].z - p[2];
    double ahead = dx * hx + dz * hz, leftward = dx * hz - dz * hx;
    double error = std::atan2(leftward, ahead); // positive: the aim is to the left

    // The turning the aim asks for against the bike's own (yaw rate about
    // +y, positive turning left); the key goes on when the two differ by
    // more than a little and stays on until the difference has turned.
    double wanted_turn = std::clamp(2.0 * error * std::max(speed, 6.0) / look, -1.4, 1.4);
    double turn_error = wanted_turn - w[1];
    const double on = 0.12, off = 0.0;
    int key = r->steer_key;
    if (key == 0)
        key = turn_error > on ? 1 : turn_error < -on ? -1 : 0;
    else if (key * turn_error < off)
        key = 0;
    r->steer_key = key;
    k.left = key > 0;
    k.right = key < 0;

    if (backs_up(r, speed, crashed, ticks_since_drop)) {
        k.back_up = true;
        k.left = error < 0;
        k.right = error >= 0;
        r->steer_key = 0;
        if (r->backing_until - ticks_since_drop < 8)
            r->stopped_since = -1;
        return k;
    }

    // Speed: throttle below the wanted speed, both brakes well above it.
    double want = r->wanted[std::min(n - 1, r->at + 4)];
    // Well off the aim (after a fall, a wide exit): slowly, turning first.
    if (std::fabs(error) > 1.0)
        want = std::min(want, 10.0);
    k.throttle = speed < want - 1.0 && !crashed;
    k.front_brake = k.rear_brake = speed > want + 3.0;
    // First gear once the gate has dropped, as the menu's rider does.
    k.upshift = bike_gear(b) == 0 && ticks_since_drop < 128 && (ticks_since_drop / 8) % 2 == 0;
    return k;
}

// A rider who rides like a person new to the track: it knows nothing of the
// course's line, only where the next timing gate stands. On a straight,
// pointing at the gate, it holds full throttle; once the gate lies more
// than 0.15 rad to one side it holds Left or Right, off the throttle (on it
// again below 12 ft/s), until the bike points at the gate (within 0.05
// rad), with both brakes while the gate is more than 0.5 rad off and the
// bike faster than 25 ft/s. Stopped against something without a fall for
// 1.5 s, it backs up for 2 s with the bars turned away from the gate.
struct person_rider {
    int key = 0;            // -1 Right, 0 none, 1 Left, held until the bike points at the gate
    int stopped_since = -1; // tick the bike came to a stop, -1 while moving
    int backing_until = -1;
    int backs = 0;
};

// The gate a bike rides for next: its place in the lap sequence.
inline const timing_gate* next_gate(const bike* b)
{
    int n = b->gates_passed;
    if (!gate_sequence || first_lap_length <= 0 || normal_lap_length <= 0 || n < 0)
        return nullptr;
    int at = n < first_lap_length ? n : first_lap_length + (n - first_lap_length) % normal_lap_length;
    int g = gate_sequence[at] % gate_flag;
    return g >= 0 && g < gate_count ? &gate_records[g] : nullptr;
}

inline key_state person_decide(person_rider* r, bike* b, int ticks_since_drop)
{
    key_state k;
    const timing_gate* gate = next_gate(b);
    if (!gate || ticks_since_drop < 0)
        return k;
    const dReal* p = dBodyGetPosition(b->frame);
    const dReal* rot = dBodyGetRotation(b->frame);
    const dReal* v = dBodyGetLinearVel(b->frame);
    double hx = -rot[2], hz = -rot[10], speed = std::hypot(v[0], v[2]);
    double dx = gate->x - p[0], dz = gate->z - p[2];
    double error = std::atan2(dx * hz - dz * hx, dx * hx + dz * hz); // positive: the gate is to the left
    if (r->key == 0 && std::fabs(error) > 0.15)
        r->key = error > 0 ? 1 : -1;
    else if (r->key != 0 && r->key * error < 0.05)
        r->key = 0;
    k.left = r->key > 0;
    k.right = r->key < 0;
    k.throttle = r->key == 0 || speed < 12;
    k.front_brake = k.rear_brake = r->key != 0 && std::fabs(error) > 0.5 && speed > 25;
    // First gear once the gate has dropped.
    k.upshift = bike_gear(b) == 0 && ticks_since_drop < 128 && (ticks_since_drop / 8) % 2 == 0;
    bool crashed = b->crash_timer > 0;
    if (backs_up(r, speed, crashed, ticks_since_drop)) {
        k = {};
        k.back_up = true;
        k.left = error < 0;
        k.right = error >= 0;
        r->key = 0;
    }
    return k;
}

// Calls `press`(binding, pressed) for every key whose state changed.
template <typename Press> void change_keys(const key_state& from, const key_state& to, Press press)
{
    if (from.throttle != to.throttle)
        press(binding_throttle, to.throttle);
    if (from.front_brake != to.front_brake)
        press(binding_front_brake, to.front_brake);
    if (from.rear_brake != to.rear_brake)
        press(binding_rear_brake, to.rear_brake);
    if (from.left != to.left)
        press(binding_left, to.left);
    if (from.right != to.right)
        press(binding_right, to.right);
    if (from.upshift != to.upshift)
        press(binding_upshift, to.upshift);
    if (from.back_up != to.back_up)
        press(binding_back_up, to.back_up);
}

// The rider of `slot` takes the controls: it is the viewed rider, no menu
// is open, the view is the rider's own, and the default bindings are
// resolved to their keys.
inline void take_the_controls(int slot)
{
    viewed_slot = slot;
    menu_screen = -1;
    view_mode = 0;
    control_bindings_reset();
    resolve_bindings(nullptr);
}

// A race of the player alone on the shipped track (already chosen), 3 laps,
// with the player's controls taken as above; the player's bike, or null when
// the race did not set up that way.
inline bike* start_player_race()
{
    slot_kind[0] = 1; // the player's slot
    race_clock = 0;
    reset_race(slot_kind, 0, 0, 0, 3, 0);
    bike* b = slot_bike[0];
    if (!track_name || strcmp(track_name, "rabbithill") != 0 || !b || slot_control[0] != 0)
        return nullptr;
    take_the_controls(0);
    return b;
}

// One tick's input the way the game's loop handles it: the changed keys
// dispatched as events, the channels rebuilt and fed to the bike.
inline void input_tick(key_state* held, const key_state& keys)
{
    change_keys(*held, keys, [](binding_setting& s, bool down) { input_dispatch(s.key_code, down ? 1 : 0); });
    *held = keys;
    for (float& c : control_channels)
        c = 0.0f;
    input_complete();
    input_drive_controls();
}

} // namespace keyboard_test
