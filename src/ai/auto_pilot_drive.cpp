// The auto pilot's riding controller: it finds the bike's place on its
// current line, takes the target speed from the line, looks ahead for jumps
// and straights, turns an aim point into a wanted lean and counter-steers
// toward it, limits lean and speed by grip, slows for traffic and sets
// throttle, clutch and brakes, all through the bike's ordinary inputs.

#include "ai/auto_pilot_local.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

using namespace auto_pilot;

// Whether clamping lean to bank -+ limit, bank = roll - float(atan2(x, y)),
// leaves it as it is whatever that atan2 gives, so it need not be taken.
// For y > 0 the angle is atan t, t = x / y, which lies between t and
// t - t^3 / 3; the float steps after it only ever round monotonically, so
// the bounds carried through them bound the clamp's ends.
bool auto_pilot::lean_within(float lean, float roll, double x, double y, float limit)
{
    if (!(y > 0.0))
        return false;
    double t = x / y;
    if (!(std::fabs(t) <= 0.5))
        return false;
    double bent = t - t * t * t / 3.0;
    // Far more room than the rounding of t, of the cube and of atan2 needs.
    constexpr double room = 1e-9;
    double low = (t < bent ? t : bent) - room, high = (t < bent ? bent : t) + room;
    float bank_low = roll - float(high), bank_high = roll - float(low);
    return bank_high - limit <= lean && lean <= bank_low + limit;
}

namespace {

// A bike rolled over further than this (rad) and slower than this (ft/s)
// has fallen.
constexpr float fallen_roll = 1.0f;
constexpr float fallen_speed = 10.0f;

bool have_ground()
{
    return the_terrain && the_terrain->heights && the_terrain->tilemap && the_terrain->size_log2 > 0 &&
        the_terrain->tile_size > 0;
}

float tile_grip(float x, float z)
{
    const terrain* t = the_terrain;
    int tiles = 1 << t->size_log2;
    int i = floor_int(x / t->tile_size), j = floor_int(z / t->tile_size);
    i = i < 0 ? 0 : i >= tiles ? tiles - 1 : i;
    j = j < 0 ? 0 : j >= tiles ? tiles - 1 : j;
    int tile = t->tilemap[j * tiles + i];
    return t->tile_friction[tile][0];
}

// The lean limit of a tile's grip: atan of its friction, at most 3 pi / 8.
// The few points of one ride, and of the rides after it, mostly share a
// tile, so the last grip asked on the thread keeps its answer (the same bits
// in give the same bits out).
struct grip_limits {
    bool known = false;
    uint32_t grip_bits = 0;
    float limit = 0.0f;

    float of(float grip)
    {
        uint32_t bits;
        memcpy(&bits, &grip, sizeof bits);
        if (!known || bits != grip_bits) {
            known = true;
            grip_bits = bits;
            limit = std::fmin(std::atan(grip), 1.1780972f);
        }
        return limit;
    }
};

// The ground normals under the points of a bike's line, kept from one
// round of steps to the next: the drive looks at the same few points for
// many ticks on end. They hold while the ground is the same: the same
// terrain and height grid at the same height generation, within an unbroken
// run of rounds (a race set up again, or played back from an earlier tick,
// starts a fresh run).
struct line_normals {
    uint64_t run = 0; // normal_run when these were kept; 0: none kept
    const terrain* ground = nullptr;
    const float* heights = nullptr;
    int32_t generation = 0, grid_size = 0;
    float spacing = 0.0f;
    int next = 0, count = 0;
    struct entry {
        uint32_t x, z; // the point's bits
        float n[3];
    } entries[8];
};
line_normals kept_normals[rider_slot_count];
// The run of rounds the kept normals belong to, and the round last begun.
uint64_t normal_run = 1;
bool any_round = false;
int last_round_clock = 0;
bool in_round = false;

void ground_normal(float x, float z, float n[3])
{
    terrain_normal_at(the_terrain, x, z, n);
}

// The lean the ground under a point allows: within the grip's limit of the
// ground's slope across the bike's frame (in the frame's x-y plane). The
// ground's normal there is n.
float limit_lean(const bike* b, float lean, float roll, float x, float z, const float n[3], grip_limits* grips)
{
    dVector3 local;
    dBodyVectorFromWorld(b->frame, n[0], n[1], n[2], local);
    float limit = grips->of(tile_grip(x, z));
    if (lean_within(lean, roll, local[0], local[1], limit))
        return lean;
    float tilt = float(std::atan2(local[0], local[1]));
    float bank = roll - tilt;
    return clampf(lean, bank - limit, bank + limit);
}

// The vertical force the ground put on a wheel in the last step.
float wheel_load(const wheel_contact& w)
{
    return w.depth > 0 ? float(w.feedback.f1[1]) : 0.0f;
}

float horizontal_sq(const float a[3], const float b[3])
{
    float dx = a[0] - b[0], dz = a[2] - b[2];
    return dx * dx + dz * dz;
}

// What traffic_ahead knows of a bike: its box, its frame's place, the
// direction it moves in and its box's reach, all from the frame's position
// and velocity, kept as they were read.
struct traffic_view {
    const bike* b;
    float box[4][3], pos[3], dir[3], reach;
    dReal frame_position[3], frame_velocity[3];
    // The box's own axes across and along it over the ground, and the
    // spans its corners cover on them.
    float across[2], along[2];
    float across_span[2], along_span[2];
    bool spans_sound; // every corner and axis a number of sound size
};

inline float onto(const float corner[3], const float axis[2])
{
    return corner[0] * axis[0] + corner[2] * axis[1];
}

// The span of a box's corners on an axis over the ground.
inline void corners_span(const float box[4][3], const float axis[2], float span[2])
{
    float p0 = onto(box[0], axis), p1 = onto(box[1], axis), p2 = onto(box[2], axis), p3 = onto(box[3], axis);
    float lo01 = p0 < p1 ? p0 : p1, lo23 = p2 < p3 ? p2 : p3;
    float hi01 = p0 < p1 ? p1 : p0, hi23 = p2 < p3 ? p3 : p2;
    span[0] = lo01 < lo23 ? lo01 : lo23;
    span[1] = hi01 < hi23 ? hi23 : hi01;
}

// Whether two spans are apart by more than a foot: a foot is far more than
// the corners' rounding, and boxes apart along one axis by that much have
// no edge cutting through the other's.
bool spans_apart(const float a[2], const float b[2])
{
    return a[0] > b[1] + 1.0f || a[1] < b[0] - 1.0f;
}

// Whether the frame stands and moves as it did when the view was taken.
bool traffic_view_holds(const traffic_view& view, const bike* b)
{
    return !memcmp(view.frame_position, dBodyGetPosition(b->frame), sizeof view.frame_position) &&
           !memcmp(view.frame_velocity, dBodyGetLinearVel(b->frame), sizeof view.frame_velocity);
}

// The view: the box the bike will sweep in the next second (2 ft each side,
// from 4 ft behind to 4 + speed ft ahead, at height 0), the unit velocity,
// and the reach: the box's side and back axes are at most one foot long
// over the ground, so no corner is further than 2 + 4 + speed.
//
// It is made as velocity_axes_of and make_quad_corners make the axes and
// the corners, only with each quotient taken once: the side axis is
// (-v[2] / s, 0, v[0] / s) and the back axis -v / s, and a negated quotient
// is the quotient of the negated number, bit for bit. The tests look at the
// box over the ground only: its corners' heights stay 0.
void take_traffic_view(traffic_view& o, const bike* b)
{
    o.b = b;
    const dReal* position = dBodyGetPosition(b->frame);
    const dReal* velocity = dBodyGetLinearVel(b->frame);
    memcpy(o.frame_position, position, sizeof o.frame_position);
    memcpy(o.frame_velocity, velocity, sizeof o.frame_velocity);
    float v[3];
    for (int k = 0; k < 3; k++) {
        o.pos[k] = float(position[k]);
        v[k] = float(velocity[k]);
    }
    float s = length3(v);
    float side[2], back[2];
    if (s > 0) {
        for (int k = 0; k < 3; k++)
            o.dir[k] = v[k] / s;
        side[0] = -o.dir[2];
        side[1] = o.dir[0];
        back[0] = -o.dir[0];
        back[1] = -o.dir[2];
    } else {
        o.dir[0] = o.dir[1] = o.dir[2] = 0.0f;
        side[0] = 1.0f;
        side[1] = 0.0f;
        back[0] = 0.0f;
        back[1] = 1.0f;
    }
    // Corners at (side, back) = (-2, -(4 + s)), (-2, 4), (2, 4), (2, -(4 + s)).
    const float ahead = -(4 + s);
    const float side_back[4][2] = {{-2.0f, ahead}, {-2.0f, 4.0f}, {2.0f, 4.0f}, {2.0f, ahead}};
    for (int k = 0; k < 4; k++) {
        o.box[k][0] = o.pos[0] + side_back[k][0] * side[0] + side_back[k][1] * back[0];
        o.box[k][1] = 0.0f;
        o.box[k][2] = o.pos[2] + side_back[k][0] * side[1] + side_back[k][1] * back[1];
    }
    o.reach = 6.0f + s;
    o.across[0] = side[0];
    o.across[1] = side[1];
    o.along[0] = back[0];
    o.along[1] = back[1];
    corners_span(o.box, o.across, o.across_span);
    corners_span(o.box, o.along, o.along_span);
    o.spans_sound = true;
    for (int k = 0; k < 4; k++)
        o.spans_sound = o.spans_sound && std::fabs(o.box[k][0]) < 1000000.0f && std::fabs(o.box[k][2]) < 1000000.0f;
    for (float a : {o.across[0], o.across[1], o.along[0], o.along[1]})
        o.spans_sound = o.spans_sound && std::fabs(a) <= 1.0f;
}

// One other bike for traffic_ahead: taken when its box edges cut through
// the own bike's, it is ahead, and it is nearer than the best so far.
void traffic_consider(const traffic_view& own, const traffic_view& other, const bike** chosen, float* best)
{
    // Boxes whose reaches are apart cannot cut through each other.
    float apart = own.reach + other.reach + 1.0f;
    float d2 = horizontal_sq(other.pos, own.pos);
    if (d2 > apart * apart)
        return;
    // Nor can boxes apart across or along the own one (boxes holding
    // anything but sound numbers are left to the edge tests).
    if (own.spans_sound && other.spans_sound) {
        float span[2];
        corners_span(other.box, own.across, span);
        if (spans_apart(span, own.across_span))
            return;
        corners_span(other.box, own.along, span);
        if (spans_apart(span, own.along_span))
            return;
    }
    for (int k = 0; k < 4; k++) {
        const float* a0 = other.box[k];
        const float* a1 = other.box[(k + 1) % 4];
        const float* b0 = own.box[k];
        const float* b1 = own.box[(k + 1) % 4];
        if (!straddles_line_xz(a0, a1, b0, b1) || !straddles_line_xz(b0, b1, a0, a1))
            continue;
        float d[3] = {other.pos[0] - own.pos[0], other.pos[1] - own.pos[1], other.pos[2] - own.pos[2]};
        float sum[3] = {own.dir[0] + other.dir[0], own.dir[1] + other.dir[1], own.dir[2] + other.dir[2]};
        if (d2 < *best && dot3(d, sum) > 0) {
            *best = d2;
            *chosen = other.b;
        }
        break;
    }
}

// The same for a bike looked at afresh.
void traffic_consider(const traffic_view& own, const bike* other, const bike** chosen, float* best)
{
    if (!other || other == own.b || !other->frame)
        return;
    traffic_view view;
    take_traffic_view(view, other);
    traffic_consider(own, view, chosen, best);
}

// The traffic index of one round of bike steps: every frame's x as the
// round began, sorted, and how far any frame has moved along x since and
// the widest traffic reach seen, so that a window of x around a bike holds
// every other bike whose reach its own can meet. Each bike's view is taken
// as the round begins and again whenever its step is noted: in the round
// nothing but a bike's own step may move its frame, so the views are what a
// fresh look would find.
struct traffic_entry {
    float x;
    int slot;
};
struct traffic_index {
    bool active = false;
    bool exhaustive = false; // a number too large or holding none: look at every slot
    int count = 0;
    traffic_entry entries[rider_slot_count]; // from the last round until sorted
    float indexed_x[rider_slot_count];
    bool indexed[rider_slot_count]; // the slot's bike is in this round's index
    int indexed_count = 0;           // how many are
    traffic_view views[rider_slot_count];
    float drift = 0.0f, widest = 0.0f;
} traffic;

// Along x the index is exact to well under this room, in feet, while every
// number in it is under traffic_limit.
constexpr float traffic_room = 1.0f;
constexpr float traffic_limit = 1000000.0f;

bool traffic_number(float v)
{
    return std::fabs(v) < traffic_limit; // not for a value holding no number
}

} // namespace

namespace {

// Every bike's view as a round begins, in slot order, into the index.
template <bool ask_ahead>
void take_round_views(traffic_index& t)
{
    for (int slot = 0; slot < rider_slot_count; slot++) {
        if (ask_ahead) {
            if (slot + 8 < rider_slot_count && slot_bike[slot + 8])
                __builtin_prefetch(&slot_bike[slot + 8]->frame);
            if (slot + 4 < rider_slot_count && slot_bike[slot + 4] && slot_bike[slot + 4]->frame) {
                const char* pose = reinterpret_cast<const char*>(dBodyGetPosition(slot_bike[slot + 4]->frame));
                __builtin_prefetch(pose);
                __builtin_prefetch(pose + 64);
                __builtin_prefetch(pose + 128);
                __builtin_prefetch(pose + 192);
            }
        }
        const bike* b = slot_bike[slot];
        if (!b || !b->frame)
            continue;
        traffic_view& view = t.views[slot];
        take_traffic_view(view, b);
        if (!traffic_number(view.pos[0]) || !traffic_number(view.reach))
            t.exhaustive = true;
        t.widest = view.reach > t.widest ? view.reach : t.widest;
        t.indexed_x[slot] = view.pos[0];
        t.indexed[slot] = true;
        t.indexed_count++;
    }
}

bool entry_before(const traffic_entry& a, const traffic_entry& b)
{
    return a.x < b.x || (a.x == b.x && a.slot < b.slot);
}

// The round's entries sorted by x (then slot). From one round to the next
// the field's order along x hardly changes, so they are laid out in the
// last round's order and sorted by insertion; the order is total over the
// numbers the index holds, so any sort gives the same entries.
void sort_round_entries(traffic_index& t)
{
    bool placed[rider_slot_count] = {};
    int n = 0;
    // In place: entry e of the last round goes to an index no later than e.
    for (int e = 0; e < t.count; e++) {
        int slot = t.entries[e].slot;
        if (slot < 0 || slot >= rider_slot_count || !t.indexed[slot] || placed[slot])
            continue;
        placed[slot] = true;
        t.entries[n++] = {t.indexed_x[slot], slot};
    }
    // The bikes new to the index since the last round, in slot order.
    for (int slot = 0; slot < rider_slot_count && n < t.indexed_count; slot++)
        if (t.indexed[slot] && !placed[slot])
            t.entries[n++] = {t.indexed_x[slot], slot};
    t.count = n;
    for (int i = 1; i < n; i++) {
        traffic_entry e = t.entries[i];
        int j = i;
        for (; j > 0 && entry_before(e, t.entries[j - 1]); j--)
            t.entries[j] = t.entries[j - 1];
        t.entries[j] = e;
    }
}

} // namespace

void auto_pilot::forget_line_normals()
{
    normal_run++;
}

namespace {

// The kept normals of bike b for the ground as it is, null outside a round
// of steps or for a bike in no slot.
line_normals* kept_normals_of(const bike* b)
{
    const terrain* t = the_terrain;
    if (!t || !in_round || b->slot < 0 || b->slot >= rider_slot_count || slot_bike[b->slot] != b)
        return nullptr;
    line_normals& k = kept_normals[b->slot];
    if (k.run != normal_run || k.ground != t || k.heights != t->heights || k.generation != t->height_generation ||
        k.grid_size != t->grid_size || memcmp(&k.spacing, &t->spacing, sizeof k.spacing)) {
        k.run = normal_run;
        k.ground = t;
        k.heights = t->heights;
        k.generation = t->height_generation;
        k.grid_size = t->grid_size;
        k.spacing = t->spacing;
        k.next = k.count = 0;
    }
    return &k;
}

// The normal under (x, z), from k when it holds it, else kept there.
void kept_normal(line_normals* k, float x, float z, float n[3])
{
    if (!k) {
        ground_normal(x, z, n);
        return;
    }
    uint32_t xb, zb;
    memcpy(&xb, &x, sizeof xb);
    memcpy(&zb, &z, sizeof zb);
    for (int e = 0; e < k->count; e++)
        if (k->entries[e].x == xb && k->entries[e].z == zb) {
            memcpy(n, k->entries[e].n, sizeof k->entries[e].n);
            return;
        }
    ground_normal(x, z, n);
    line_normals::entry& e = k->entries[k->next];
    e.x = xb;
    e.z = zb;
    memcpy(e.n, n, sizeof e.n);
    k->next = (k->next + 1) % 8;
    k->count = k->count < 8 ? k->count + 1 : 8;
}

} // namespace

void auto_pilot::line_point_normal(const bike* b, float x, float z, float n[3])
{
    kept_normal(kept_normals_of(b), x, z, n);
}

void auto_pilot_traffic_begin()
{
    // The kept ground normals hold through rounds on consecutive ticks.
    if (!any_round || race_clock != tick_after(last_round_clock))
        normal_run++;
    any_round = true;
    last_round_clock = race_clock;
    in_round = true;
    traffic_index& t = traffic;
    t.active = true;
    t.exhaustive = false;
    memset(t.indexed, 0, sizeof t.indexed);
    t.indexed_count = 0;
    t.drift = 0.0f;
    t.widest = 0.0f;
    // In a large field the frames have left the near caches since the world
    // step: the loop asks for the ones a few slots on meanwhile.
    if (lineup_count >= 32)
        take_round_views<true>(t);
    else
        take_round_views<false>(t);
    if (t.exhaustive)
        return;
    sort_round_entries(t);
}

void auto_pilot_traffic_moved(const bike* b)
{
    traffic_index& t = traffic;
    if (!t.active || t.exhaustive || !b || !b->frame || b->slot < 0 || b->slot >= rider_slot_count ||
        slot_bike[b->slot] != b)
        return;
    traffic_view& view = t.views[b->slot];
    // Unmoved, the view and what the index holds of the bike stand.
    if (view.b == b && traffic_view_holds(view, b))
        return;
    take_traffic_view(view, b);
    if (!traffic_number(view.pos[0]) || !traffic_number(view.reach)) {
        t.exhaustive = true;
        return;
    }
    float moved = std::fabs(view.pos[0] - t.indexed_x[b->slot]);
    t.drift = moved > t.drift ? moved : t.drift;
    t.widest = view.reach > t.widest ? view.reach : t.widest;
}

void auto_pilot_traffic_end()
{
    traffic.active = false;
    in_round = false;
}

const bike* auto_pilot_traffic_ahead(const bike* b)
{
    const bike* chosen = nullptr;
    float best = 1000000;
    const traffic_index& t = traffic;
    bool indexed = t.active && !t.exhaustive && b->slot >= 0 && b->slot < rider_slot_count && slot_bike[b->slot] == b;
    if (!indexed) {
        traffic_view own;
        take_traffic_view(own, b);
        for (int slot = 0; slot < rider_slot_count; slot++)
            traffic_consider(own, slot_bike[slot], &chosen, &best);
        return chosen;
    }
    const traffic_view& own = t.views[b->slot];
    float window = own.reach + t.widest + 1.0f + t.drift + traffic_room;
    if (!traffic_number(own.pos[0]) || !traffic_number(window)) {
        for (int slot = 0; slot < rider_slot_count; slot++)
            traffic_consider(own, slot_bike[slot], &chosen, &best);
        return chosen;
    }
    // The slots in the window, then looked at in slot order as the full
    // pass would.
    constexpr int words = (rider_slot_count + 63) / 64;
    uint64_t near[words] = {};
    float lo = own.pos[0] - window, hi = own.pos[0] + window;
    const traffic_entry* first = std::lower_bound(t.entries, t.entries + t.count, lo,
        [](const traffic_entry& e, float x) { return e.x < x; });
    for (const traffic_entry* e = first; e < t.entries + t.count && e->x <= hi; e++)
        near[e->slot >> 6] |= uint64_t(1) << (e->slot & 63);
    // The own bike is in its window; it is no traffic of its own.
    near[b->slot >> 6] &= ~(uint64_t(1) << (b->slot & 63));
    for (int w = 0; w < words; w++)
        for (uint64_t bits = near[w]; bits; bits &= bits - 1)
            traffic_consider(own, t.views[w * 64 + __builtin_ctzll(bits)], &chosen, &best);
    return chosen;
}

float auto_pilot_line_index(const bike* b)
{
    int target = b->line_target < line_count(b) ? b->line_target : line_count(b);
    if (target <= 0)
        return 0;
    float frame[3], forward[3];
    body_position(b->frame, frame);
    bike_forward(b, forward);
    auto ahead = [&](int k) {
        const line_point& p = *line_at(b, k);
        float d[3] = {p.x - frame[0], p.y - frame[1], p.z - frame[2]};
        return dot3(d, forward);
    };
    for (int k = target - 1; k >= 0; k--) {
        float dk = ahead(k);
        if (dk >= 0)
            continue;
        if (k + 1 < target) {
            float dn = ahead(k + 1);
            if (dn > 0)
                return float(k + 1) + clampf(-dk / (dn - dk), 0, 1);
        }
        return float(k + 1);
    }
    return 0;
}

namespace {

// auto_pilot_turn_radius for a frame standing at frame.
float turn_radius_from(const float frame[3], const float target[3], float radius, const velocity_axes* axes)
{
    float d[3] = {target[0] - frame[0], target[1] - frame[1], target[2] - frame[2]};
    float x = dot3(d, axes->side), y = -dot3(d, axes->back);
    if (y <= 0)
        return x >= 0 ? 10.0f : -10.0f;
    // Push the target away from the point of the current turning circle
    // nearest to it, so a turn already too tight asks for less.
    float cx = radius - x, cy = -y;
    float cl = std::sqrt(cx * cx + cy * cy);
    float sx = radius, sy = 0;
    if (cl > 0) {
        sx = radius - std::fabs(radius) * cx / cl;
        sy = -std::fabs(radius) * cy / cl;
    }
    float px = x + 2 * (x - sx), py = y + 2 * (y - sy);
    if (std::fabs(px) < 1e-6f)
        px = px < 0 ? -1e-6f : 1e-6f;
    return (px * px + py * py) / (2 * px);
}

} // namespace

float auto_pilot_turn_radius(const bike* b, const float target[3], float radius, const velocity_axes* axes)
{
    float frame[3];
    body_position(b->frame, frame);
    return turn_radius_from(frame, target, radius, axes);
}

void make_quad_corners(float out[4][3], const float centre[3], const velocity_axes* axes, float a, float b,
    float c, float d)
{
    const float side_back[4][2] = {{a, b}, {a, d}, {c, d}, {c, b}};
    for (int k = 0; k < 4; k++)
        for (int m = 0; m < 3; m++)
            out[k][m] = centre[m] + side_back[k][0] * axes->side[m] + side_back[k][1] * axes->back[m];
}

float auto_pilot_traffic_speed(bike* b, float radius, const velocity_axes* axes, float speed, float limit,
    const bike* other)
{
    float t = std::fmin(float(race_clock - race_start_tick) * dt, 100.0f);
    // Crowding counts from 3 to 5 s after the drop, then eases off.
    float c = clampf((t - 3) / 2, 0, 1) * clampf((120 - t) / 100, 0, 1);
    float own[3], pos[3], v[3];
    body_position(b->frame, own);
    body_position(other->frame, pos);
    body_velocity(other->frame, v);
    float centre[3];
    for (int k = 0; k < 3; k++)
        centre[k] = own[k] + axes->side[k] * radius;
    float r[3] = {pos[0] - centre[0], pos[1] - centre[1], pos[2] - centre[2]};
    float r2 = dot3(r, r);
    float o[3] = {v[0], v[1], v[2]};
    if (r2 > 0) {
        float along = dot3(v, r) / r2;
        for (int k = 0; k < 3; k++)
            o[k] -= along * r[k];
    }
    float so = dot3(o, axes->back) < 0 ? length3(o) : 0.0f;
    float gap[3] = {pos[0] - own[0], pos[1] - own[1], pos[2] - own[2]};
    float distance = length3(gap);
    float reach = 12 + 8 * c;
    if (distance < reach)
        return std::fmin(limit, (1 - 0.25f * c) * so);
    if (so < limit) {
        // Braking at 5 ft/s^2 to the other's speed: how far it would run
        // into the other bike.
        float tau = (speed - so) / 5;
        float overlap = (speed * tau - 2.5f * tau * tau) - (so * tau + distance);
        if (overlap > -reach) {
            float f = clampf((overlap + reach) / 3, 0, 1);
            limit = limit + (so - limit) * f;
            // The run is not the line's doing: neither credit nor charge it.
            for (int& id : b->last_line_ids)
                id = 0;
        }
    }
    return limit;
}

void auto_pilot_speed_control(bike* b, float speed, float target)
{
    if (b->rear_contact.depth <= 0) {
        bike_set_front_brake(b, 0);
        bike_set_rear_brake(b, 0);
        float w[3];
        frame_spin(b, w);
        float pitch = w[0];
        float front[3], rear[3];
        body_position(b->front_wheel, front);
        body_position(b->rear_wheel, rear);
        if ((rear[1] <= front[1] || pitch >= 0) && pitch >= -pi / 4) {
            // Nose up in the air: off the throttle, and the rear brake to
            // bring a rising nose down.
            bike_set_throttle(b, 0);
            if (front[1] - rear[1] > 1 && pitch >= -pi / 8) {
                bike_set_clutch(b, 0);
                bike_set_rear_brake(b, 1);
            } else {
                bike_set_clutch(b, 0.125f);
            }
        } else {
            bike_set_throttle(b, throttle_on(b));
            bike_set_clutch(b, 0.125f);
        }
        return;
    }
    float throttle, brake = 0;
    if (speed < target - 1) {
        throttle = 1;
    } else if (speed >= target) {
        throttle = 0;
        brake = clampf(speed - target, 0, 1);
    } else {
        throttle = 1 - (speed - target + 1);
    }
    bike_set_throttle(b, throttle * throttle_on(b));
    bike_set_front_brake(b, brake);
    bike_set_rear_brake(b, brake);
    if (b->gear > 0) {
        bike_set_clutch(b, 1);
    } else {
        float rpm = b->engine_speed * 60.0f / (2 * pi);
        bike_set_clutch(b, clampf((rpm - (b->info.downshift_rpm - 1000)) / 1000, 0, 1));
    }
}

void auto_pilot_drive(bike* b)
{
    if (race_clock - b->line_timer > 3 * 128) {
        // No progress along the line for 3 s.
        b->line_mode = 3;
        return;
    }
    // A bike lying on its side can't be ridden back up: recovery riding puts
    // the rider's foot down, which lets the rider assists lift the bike,
    // where riding on would keep the foot up and leave it on the ground
    // until the stall rule noticed (through the start, many seconds).
    float v[3];
    body_velocity(b->frame, v);
    float s = length3(v);
    // Nothing the drive does moves the frame: its roll holds for the whole call.
    float roll = body_roll_angle(b->frame);
    if (std::fabs(roll) > fallen_roll && s < fallen_speed) {
        b->line_mode = 3;
        return;
    }
    bike_set_sit_dab(b, 0);
    if (line_count(b) == 0)
        return;
    float x = auto_pilot_line_index(b);
    int i = int(x);
    auto P = [b](int n) -> const line_point& { return line_clamped(b, n); };
    float frame[3];
    body_position(b->frame, frame);

    float target_speed = std::fabs(P(i).speed) + (std::fabs(P(i + 1).speed) - std::fabs(P(i).speed)) * (x - float(i));

    // A take-off ahead on the recording, and the time until it.
    int jump = -1;
    int end = i + 20 < line_count(b) ? i + 20 : line_count(b);
    for (int j = i; j < end - 1; j++)
        if (P(j).speed < 0 && P(j + 1).speed < 0) {
            jump = j;
            break;
        }
    float T = 1000000;
    if (jump >= 0) {
        float d[3] = {P(i).x - frame[0], P(i).y - frame[1], P(i).z - frame[2]};
        T = float(jump - i) * 0.25f + (s > 0 ? length3(d) / s : 1000000.0f);
    }

    float w[3];
    frame_spin(b, w);

    // Load factor: landings and compressions allow more lean.
    float G = (wheel_load(b->front_contact) + wheel_load(b->rear_contact)) / (32 * b->total_mass);
    float k = G - 1 > 1 ? G - 1 : 1;
    float L = pi / k;
    float tan_roll = std::tan(roll);
    // Upright, the current turn is a straight line: a far-away circle.
    float R0 = std::fabs(tan_roll) > 1e-9f ? -s * s / (32 * k * tan_roll) : 1e6f;
    R0 = clampf(R0, -1e6f, 1e6f);

    // The axes auto_pilot_velocity_axes gives, from the same velocity and speed.
    velocity_axes axes;
    velocity_axes_of(v, s, &axes);
    if (const bike* other = auto_pilot_traffic_ahead(b))
        target_speed = auto_pilot_traffic_speed(b, R0, &axes, s, target_speed, other);

    // The aim point, and how straight the line ahead runs.
    float gain = 4;
    float aim[3];
    if (b->gates_passed == 0) {
        line_position(b, x + 4, aim);
    } else {
        int n = 0;
        for (int m = i + 1; m <= i + 6; m++) {
            const line_point& p = P(m);
            float d[3] = {p.x - frame[0], p.y - frame[1], p.z - frame[2]};
            float along = -dot3(d, axes.back);
            if (along <= 0 || std::fabs(dot3(d, axes.side)) > along / 8)
                break;
            n++;
        }
        float f = clampf(float(20 - n) / 17, 0, 1);
        gain = 4 * f;
        L = L * f;
        if (T >= 2) {
            line_position(b, x + (n > 4 && std::fabs(roll) < pi / 8 ? 3.0f : 2.0f), aim);
        } else {
            // Toward the direction the line takes off in.
            float a = clampf(2 * (2 - T), 0, 1);
            const line_point& p3 = P(i + 3);
            const line_point& j0 = P(jump);
            const line_point& j3 = P(jump + 3);
            float base[3] = {p3.x, p3.y, p3.z};
            float launch[3] = {frame[0] + j3.x - j0.x, frame[1] + j3.y - j0.y, frame[2] + j3.z - j0.z};
            for (int m = 0; m < 3; m++)
                aim[m] = base[m] + a * (launch[m] - base[m]);
        }
    }

    float R = turn_radius_from(frame, aim, R0, &axes);
    float lean = std::atan2(-s * s / R, 32 * k);
    float wanted = lean;

    // Grip: the lean the ground ahead and under the front wheel allows.
    if (have_ground()) {
        thread_local grip_limits grips;
        float n[3];
        line_normals* kept = kept_normals_of(b);
        for (int m = 4; m >= 0; m--) {
            const line_point& p = P(i + m);
            kept_normal(kept, p.x, p.z, n);
            lean = limit_lean(b, lean, roll, p.x, p.z, n, &grips);
        }
        float wheel[3], wv[3];
        body_position(b->front_wheel, wheel);
        body_velocity(b->front_wheel, wv);
        float wx = wheel[0] + 0.25f * wv[0], wz = wheel[2] + 0.25f * wv[2];
        ground_normal(wx, wz, n);
        lean = limit_lean(b, lean, roll, wx, wz, n, &grips);
    }
    if (lean != wanted) {
        target_speed = std::fmin(target_speed, std::sqrt(std::tan(std::fabs(lean)) * k * std::fabs(R) * 32));
        b->pilot_event_tick = race_clock;
    }

    // Throttle scale: ease off while the front wheel slides.
    float h = 1, q = 0;
    if (b->front_contact.depth >= 0) {
        q = length3(b->front_contact.velocity);
        h = clampf((16 - q) / 16, 0, 1);
    }
    if (s < 7.5f) {
        lean = 0;
        h = 1;
    } else if (s < 10) {
        float a = clampf((s - 7.5f) * 0.4f, 0, 1);
        lean *= a;
        h = 1 - (1 - h) * a;
    }

    // Approaching a jump: full throttle, the line's speed, the bike upright.
    if (T < 3) {
        float a = clampf((3 - T) / 2, 0, 1);
        h = h + (1 - h) * a;
        float want = std::fmax(s, std::fabs(P(i).speed) + 2);
        target_speed += (want - target_speed) * a;
        float most = pi / 2 - 1.3744469f * a;
        lean = clampf(lean, -most, most);
        L += (pi / 8 - L) * clampf((3 - T) / 3, 0, 1);
    }

    // The wanted roll rate; leaning back up may go twice as fast.
    float e = (lean - roll) * gain;
    if ((e < 0) != (roll < 0))
        L *= 2;
    float u = clampf(e, -L, L);

    bike_set_full_lock_speed(b, 1);
    bike_set_restricted_lock_speed(b, 50);
    bike_set_restricted_lock_angle(b, (1 + 4 * clampf(std::fabs(u) / pi, 0, 1)) * pi / 180);

    // Counter-steer on the part of the roll-rate error beyond 1/8 rad/s,
    // blended into following the front wheel's travel as it slides.
    float c = clampf(u - w[2], -0.125f, 0.125f);
    float servo = steering_servo(b, front_wheel_travel_angle(b));
    float steer;
    if (b->front_contact.depth <= 0) {
        steer = servo;
    } else {
        float sigma = 4 * (w[2] - (u - c));
        float blend = clampf((4 - q) / 4, 0, 1);
        steer = servo + (sigma - servo) * blend;
    }
    bike_set_steer(b, clampf(steer, -1, 1));

    auto_pilot_speed_control(b, s, target_speed);
    // At walking pace the rider puts a foot down, so that the rider assists
    // hold the bike up while it picks up speed again: auto pilot bikes ride
    // without the automatic dab, and a bike this slow can't be balanced by
    // steering.
    if (s < dab_low_speed)
        bike_set_sit_dab(b, 1);

    // The throttle falls by at most 1/32 a tick; in the 1/8 s after grip
    // cut the lean it may fall at once but rises by at most 1/32 a tick.
    float t = h * b->throttle;
    float memory = b->pilot_ramp;
    float next = race_clock - b->pilot_event_tick >= 16 ? clampf(t, memory - 0.03125f, 1)
                                                        : clampf(t, 0, memory + 0.03125f);
    b->pilot_ramp = next;
    bike_set_throttle(b, clampf(next, 0, 1));
}
