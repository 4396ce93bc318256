// The state history: per rider slot the newest 128 snapshots sorted by tick,
// and the playback that blends the two around a tick onto the slot's bike.

#include "sim/state_local.h"

#include "files/files.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

state_history slot_history[rider_slot_count];

namespace {

constexpr int ring = state_history_length;
constexpr int ring_mask = state_history_length - 1;
static_assert((state_history_length & ring_mask) == 0, "the ring wraps with a mask");

// How far past the newest snapshot a frame may run on: half a second.
constexpr int look_ahead_ticks = int(0.5 / tick_length);

int above(int p)
{
    return (p + 1) & ring_mask;
}

int below(int p)
{
    return (p - 1) & ring_mask;
}

int played_version()
{
    return demo_playback_stream ? demo_version : 5;
}

// ---------------------------------------------------------------------------
// Blending, field by field in units of each field's own steps
// ---------------------------------------------------------------------------

// from + (to - from) x t in steps of a field of n bits, held in range and
// floored again. Working in steps (not fractions) keeps a blend of equal
// values at that value.
uint32_t blend_steps(uint32_t from, uint32_t to, double t, int bits)
{
    double top = double((1u << bits) - 1u);
    double r = double(from) + (double(to) - double(from)) * t;
    if (!(r > 0.0))
        return 0;
    if (r >= top)
        return uint32_t(top);
    return uint32_t(std::floor(r));
}

void blend_field(uint8_t* out, const uint8_t* from, const uint8_t* to, double t, int bytes)
{
    state_put(out, blend_steps(state_get(from, bytes), state_get(to, bytes), t, 8 * bytes), bytes);
}

// Two orientations the short way round: the from quaternion turned to the
// same side as to, blended, normalised.
void blend_quaternion(uint8_t* out, const uint8_t* from, const uint8_t* to, double t)
{
    double a[4], b[4], r[4];
    state_quaternion(from, a);
    state_quaternion(to, b);
    double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    if (dot < 0.0)
        for (double& c : a)
            c = -c;
    double l2 = 0.0;
    for (int k = 0; k < 4; k++) {
        r[k] = a[k] + (b[k] - a[k]) * t;
        l2 += r[k] * r[k];
    }
    // Opposite orientations cannot cancel after the sign turn; a length of 0
    // would need both to be zero, which no stored quaternion is.
    double l = std::sqrt(l2);
    for (int k = 0; k < 4; k++) {
        double c = l > 0.0 ? r[k] / l : r[k];
        state_put(out + 2 * k, state_quantise(float(c), -1.0f, 1.0f, 16), 2);
    }
}

// A wheel angle, in steps of 1/255 of a turn: a wheel turns less than 7/8
// of a turn forward, or 1/8 back, between two snapshots.
uint8_t blend_wheel(uint8_t from, uint8_t to, double t)
{
    double a = from, b = to;
    if (b < a - 255.0 / 8.0)
        a -= 255.0;
    else if (b > a + 255.0 * 7.0 / 8.0)
        b -= 255.0;
    double r = a + (b - a) * t;
    if (r < 0.0)
        r += 255.0;
    r = r < 0.0 ? 0.0 : r > 255.0 ? 255.0 : r;
    return uint8_t(std::floor(r));
}

// Snapshots further apart than the fastest played speed covers in their span
// are a jump, not motion: the peer's rider placed somewhere new, or a bad
// packet. Blended, the bike would sweep through every rider between the two
// places at the jump's speed and fling those it meets.
bool pair_jumps(const uint8_t* older, const uint8_t* newer, int64_t span)
{
    double p[3], q[3];
    state_frame_position(older, p);
    state_frame_position(newer, q);
    double reach = double(played_speed_limit) * double(span > 1 ? span : 1) * tick_length;
    return std::hypot(q[0] - p[0], q[1] - p[1], q[2] - p[2]) > reach;
}

// Applies the chosen pair for the tick. Ticks are taken relative to the
// older snapshot, so a pair on either side of the clock's wrap blends as
// any other.
void play_pair(bike* b, const state_history* h, int older, int newer, int tick)
{
    int version = played_version();
    const uint8_t* a = h->states[older];
    const uint8_t* s = h->states[newer];
    int64_t span = tick_difference(h->ticks[newer], h->ticks[older]);
    int64_t at = tick_difference(tick, h->ticks[older]);
    if (span == 0 || at <= 0) {
        bike_state_apply(b, a, a, a, 1, version);
        return;
    }
    if (pair_jumps(a, s, span)) {
        // The bike stays where it was until the newer tick and then stands
        // at the new place, with no speed from the jump and no run-on.
        const uint8_t* at_tick = at < span ? a : s;
        bike_state_apply(b, at_tick, at_tick, at_tick, 1, version);
        return;
    }
    if (at == span) {
        bike_state_apply(b, s, a, s, int(span), version);
        return;
    }
    int64_t until = at < span + look_ahead_ticks ? at : span + look_ahead_ticks;
    float t = float(double(until) / double(span));
    uint8_t mixed[bike_state_bytes];
    bike_state_lerp(mixed, a, s, t);
    bike_state_apply(b, mixed, a, s, int(span), version);
}

} // namespace

// ---------------------------------------------------------------------------
// Storing
// ---------------------------------------------------------------------------

void state_history_clear_all()
{
    memset(slot_history, 0, sizeof slot_history);
    for (state_history& h : slot_history)
        for (int& t : h.ticks)
            t = -1;
}

void add_state_to_history(int slot, const uint8_t state[bike_state_bytes], int tick)
{
    if (slot < 0 || slot >= rider_slot_count) {
        console_print("add_state_to_history: slot out of range");
        return;
    }
    state_history& h = slot_history[slot];
    int filled = std::clamp(h.count, 0, ring);

    int p = h.head, steps = 0;
    while (steps < filled && tick_difference(h.ticks[p], tick) > 0) {
        p = below(p);
        steps++;
    }
    if (steps < filled && h.ticks[p] == tick)
        return;
    bool full = filled == ring;
    if (full && steps == ring)
        return;

    // Everything newer than the tick moves one place up, newest first; the
    // new snapshot takes the place left free.
    int to = above(h.head);
    for (int moved = 0; moved < steps; moved++) {
        int from = below(to);
        memcpy(h.states[to], h.states[from], bike_state_bytes);
        h.ticks[to] = h.ticks[from];
        to = from;
    }
    memcpy(h.states[to], state, bike_state_bytes);
    h.ticks[to] = tick;
    h.head = above(h.head);
    h.count = full ? ring : filled + 1;
    h.unsaved = h.unsaved < ring ? h.unsaved + 1 : ring;
}

// ---------------------------------------------------------------------------
// Playing
// ---------------------------------------------------------------------------

int state_history_find(const state_history* h, int tick, int* older, int* newer)
{
    int filled = std::clamp(h->count, 0, ring);
    if (filled == 0)
        return 0;
    int c = h->head, i = 0;
    while (i < filled && tick_difference(h->ticks[c], tick) >= 0) {
        c = below(c);
        i++;
    }
    if (i == 0) {
        *newer = h->head;
        *older = filled < 2 ? h->head : below(h->head);
    } else if (i == filled) {
        // Not later than the oldest snapshot.
        *older = above(c);
        *newer = i == 1 ? *older : above(*older);
    } else {
        *older = c;
        *newer = above(c);
    }
    return 1;
}

void play_state_from_history(int slot, int tick)
{
    if (slot < 0 || slot >= rider_slot_count || !slot_bike[slot])
        return;
    const state_history* h = &slot_history[slot];
    int older, newer;
    if (!state_history_find(h, tick, &older, &newer))
        return;
    play_pair(slot_bike[slot], h, older, newer, tick);
}

void bike_state_lerp(uint8_t out[bike_state_bytes], const uint8_t from[bike_state_bytes],
    const uint8_t to[bike_state_bytes], float t)
{
    using namespace state_layout;
    if (t == 0.0f || std::isnan(t) || (demo_playback_stream && demo_version == old_state_version)) {
        memcpy(out, from, bike_state_bytes);
        return;
    }
    // The frame position alone runs on past the newer snapshot.
    double run = t;
    for (int k = 0; k < 3; k++)
        blend_field(out + frame_x + 3 * k, from + frame_x + 3 * k, to + frame_x + 3 * k, run, 3);

    double u = t < 1.0f ? double(t) : 1.0;
    blend_quaternion(out + frame_quat, from + frame_quat, to + frame_quat, u);
    for (int at : {steering, swingarm, fork})
        blend_field(out + at, from + at, to + at, u, 1);
    for (int k = 0; k < 3; k++)
        blend_field(out + rider_offset + 2 * k, from + rider_offset + 2 * k, to + rider_offset + 2 * k, u, 2);
    blend_field(out + engine, from + engine, to + engine, u, 2);
    blend_quaternion(out + rider_quat, from + rider_quat, to + rider_quat, u);
    out[front_wheel] = blend_wheel(from[front_wheel], to[front_wheel], u);
    out[rear_wheel] = blend_wheel(from[rear_wheel], to[rear_wheel], u);
    out[control] = from[control];
    out[swingarm] &= 0xfe;
    out[fork] &= 0xfe;
}
