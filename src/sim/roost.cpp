// Roost: the dirt the wheels throw. A fixed pool of particles, each drawn
// through a billboard row of its own that the track loader reserves, moves
// between a free and a live list; nothing is allocated during a race.

#include "sim/contacts_local.h"

#include "files/files.h"
#include "track/track.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>

#include <emmintrin.h>

roost_particle roost_pool[roost_pool_size];
roost_particle* roost_live = nullptr;
roost_particle* roost_free = nullptr;
int roost_density = 0;

namespace {

constexpr float roost_gravity = 32.0f;

// The live particles oldest first, live_order[live_begin..live_end): the
// live list read backwards. A tick's flight walks this array instead of
// chasing the links, so the particles' records are fetched side by side;
// the links are still kept for whoever reads the lists. Twice the pool, so
// that the kept part moves down only now and then.
constexpr int live_order_size = 2 * roost_pool_size;
roost_particle* live_order[live_order_size];
int live_begin = 0;
int live_end = 0;
// How many places ahead of the flight the rows are fetched (the records
// twice as far).
constexpr int prefetch_distance = 8;
constexpr float front_spray_limit = 0.39269908169872414f; // pi/8
constexpr float rear_spray_limit = 6.2831853071795862f;   // 2 pi
constexpr float skid_spray_angle = 0.049087385212340517f; // pi/64

billboard* row_of(const roost_particle* p)
{
    if (p->billboard_row < 0 || p->billboard_row >= billboard_list.count)
        return nullptr;
    return grow_array_at<billboard>(&billboard_list, p->billboard_row);
}

// The three draws of a random jitter, each 0..1 in steps of 2^-24.
float draw24()
{
    return float(random_next() & 0xffffffu) / 16777215.0f;
}

// 0..1 (below 1) in steps of 2^-31.
float draw31()
{
    return float(random_next() & 0x7fffffffu) / 2147483648.0f;
}

// The draws of particles that cannot be made, the pool being empty.
void skip_draws(int n)
{
    for (int k = 0; k < n; k++)
        random_next();
}

v3 jitter(float amount)
{
    float u1 = draw24();
    float u2 = draw24();
    float u3 = draw24();
    return v3{u1 - 0.5f, u2 - 0.5f, u3 - 0.5f} * amount;
}

v3 point_velocity(dBodyID body, v3 p)
{
    dVector3 v;
    dBodyGetPointVel(body, p.x, p.y, p.z, v);
    return v3_load(v);
}

// Whether a falling particle is under the ground, with what that reads of
// the terrain taken once a tick. One above the highest ground of its block
// (most of those in flight) needs no height lookup: the block is found
// exactly as terrain_clearly_above finds it (the same products, the same
// holds), so a particle is spared the lookup just where that would spare
// it, and every other one is looked up.
struct flight_ground {
    const terrain* t = nullptr;
    const float* tops = nullptr; // null: every falling particle is looked up
    float inv = 0.0f, last = 0.0f;
    size_t blocks = 0;

    flight_ground()
    {
        const terrain* ground = the_terrain;
        if (!ground || !ground->heights)
            return;
        t = ground;
        int n = ground->grid_size;
        if (ground->ground_tops && ground->top_grid == n && n >= 2) {
            tops = ground->ground_tops;
            inv = 1.0f / ground->spacing;
            last = float(ground->top_blocks - 1);
            blocks = size_t(ground->top_blocks);
        }
    }

    bool clearly_above(float x, float y, float z) const
    {
        constexpr float top_room_feet = 1.0f / 16.0f;
        constexpr float top_room_relative = 1.0f / 65536.0f;
        const float per_block = 1.0f / float(terrain_top_cells);
        float bx = (x * inv) * per_block, bz = (z * inv) * per_block;
        bx = bx >= 0.0f ? (bx < last ? bx : last) : 0.0f;
        bz = bz >= 0.0f ? (bz < last ? bz : last) : 0.0f;
        const float* pair = &tops[2 * (size_t(int(bz)) * blocks + size_t(int(bx)))];
        return y > pair[0] + (top_room_feet + pair[1] * top_room_relative);
    }

    bool under(const float p[3]) const
    {
        if (!t)
            return p[1] < 0.0f;
        if (tops && clearly_above(p[0], p[1], p[2]))
            return false;
        return p[1] < terrain_height_at(t, p[0], p[2]);
    }
};

// The four colour bytes of a row moved by a type's four steps, each held
// to 0..255: a step up is a saturating add, one down a saturating
// subtraction of its size, the other of the pair being 0.
struct colour_steps {
    __m128i up, down;
};

colour_steps steps_of(const roost_type* r)
{
    int32_t packed;
    static_assert(offsetof(roost_type, fade_a) == offsetof(roost_type, fade_r) + 3, "fades side by side");
    memcpy(&packed, &r->fade_r, 4);
    const __m128i step = _mm_cvtsi32_si128(packed);
    const __m128i zero = _mm_setzero_si128();
    const __m128i falling = _mm_cmpgt_epi8(zero, step);
    return {_mm_andnot_si128(falling, step), _mm_and_si128(falling, _mm_sub_epi8(zero, step))};
}

void fade_row(billboard* row, const colour_steps& s)
{
    int32_t packed;
    static_assert(offsetof(billboard, a) == offsetof(billboard, r) + 3, "colours side by side");
    memcpy(&packed, &row->r, 4);
    __m128i c = _mm_cvtsi32_si128(packed);
    c = _mm_subs_epu8(_mm_adds_epu8(c, s.up), s.down);
    packed = _mm_cvtsi128_si32(c);
    memcpy(&row->r, &packed, 4);
}

// How many particles this type throws this tick: its count, the fraction
// made up at random, held to the wheel's limit.
int particle_count(const roost_type* r, int limit)
{
    float whole = std::floor(r->count);
    float u = draw31();
    float n = whole + (u < r->count - whole ? 1.0f : 0.0f);
    if (!(n > 0.0f))
        return 0;
    return n < float(limit) ? int(n) : limit;
}

// Dirt splashed to both sides of the direction of travel, 45 degrees off
// the ground normal, at the wheel's ground speed.
void throw_splash(const wheel_contact* c, const roost_type* r, int n, v3 wheel_velocity)
{
    v3 normal = v3_load(c->normal);
    v3 ground = wheel_velocity - normal * v3_dot(wheel_velocity, normal);
    float s = v3_length(ground);
    v3 travel = s > 0.0f ? ground / s : v3{0, 0, 0};
    v3 side = v3_cross(normal, travel);
    const float k = s / 1.41421356237f;
    v3 d0 = (normal + side) * k, d1 = (normal - side) * k;
    v3 point = v3_load(c->point);
    for (int j = 0; j < n; j++) {
        if (!roost_free) {
            // Nothing more can be made this tick; the draws are taken all
            // the same, so the sequence stands where it would.
            skip_draws(4);
            continue;
        }
        v3 d = ((race_clock ^ j) & 1) == 0 ? d0 : d1;
        v3 position = point + d * float(tick_length * j / n);
        v3 v = d + jitter(r->randomize);
        float u4 = draw31();
        v = v * (r->vscale * u4);
        float pos[3], vel[3];
        v3_store(position, pos);
        v3_store(v, vel);
        roost_spawn(pos, vel, r);
    }
}

// Dirt thrown off the tyre: released from a point carried up behind the
// contact about the axle, with the tyre's own speed there. A spinning wheel
// sprays over a wide angle that narrows as it spins faster; a sliding or
// locked one only drags dirt along.
void throw_roost(const wheel_contact* c, const roost_type* r, int n, v3 omega, v3 wheel_velocity, v3 axle,
    v3 centre, float angle_limit)
{
    v3 slip = v3_load(c->velocity);
    if (r->slip_threshold * r->slip_threshold > v3_dot(slip, slip))
        return;
    float g = skid_spray_angle;
    if (v3_dot(wheel_velocity, slip) < 0.0f) {
        float slow2 = r->slow_speed * r->slow_speed, fast2 = r->fast_speed * r->fast_speed;
        float span = fast2 - slow2;
        float e = span != 0.0f ? (v3_dot(omega, omega) - slow2) / span : 1.0f;
        e = e > 0.0f ? (e < 1.0f ? e : 1.0f) : 0.0f;
        g = r->slow_angle + e * (r->fast_angle - r->slow_angle);
        g = g < angle_limit ? g : angle_limit;
    }
    v3 v = v3_load(c->point) - centre;
    v3 across = v3_cross(axle, v);
    float along = v3_dot(axle, v);
    for (int j = 0; j < n; j++) {
        if (!roost_free) {
            skip_draws(4); // the angle and the three of the jitter
            continue;
        }
        float theta = g * draw24();
        float ct = std::cos(theta), st = std::sin(theta);
        v3 turned = v * ct - across * st + axle * (along * (1.0f - ct));
        v3 release = centre + turned;
        v3 w = point_velocity(c->body, release);
        v3 position = release + w * float(tick_length * j / n);
        v3 velocity = (w + jitter(r->randomize)) * r->vscale;
        float pos[3], vel[3];
        v3_store(position, pos);
        v3_store(velocity, vel);
        roost_spawn(pos, vel, r);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// The pool
// ---------------------------------------------------------------------------

void roost_set_row(int particle, int row)
{
    if (particle >= 0 && particle < roost_pool_size)
        roost_pool[particle].billboard_row = row;
}

void roost_pool_reset()
{
    roost_live = nullptr;
    live_begin = live_end = 0;
    roost_free = &roost_pool[0];
    for (int i = 0; i < roost_pool_size; i++) {
        roost_particle* p = &roost_pool[i];
        p->next = i + 1 < roost_pool_size ? &roost_pool[i + 1] : nullptr;
        if (billboard* row = row_of(p))
            row->texture = 0;
    }
}

int roost_spawn(const float position[3], const float velocity[3], const roost_type* type)
{
    roost_particle* p = roost_free;
    if (!p)
        return 0;
    roost_free = p->next;
    p->origin = type;
    for (int k = 0; k < 3; k++) {
        p->position[k] = position[k];
        p->velocity[k] = velocity[k];
    }
    if (billboard* row = row_of(p)) {
        row->x = position[0];
        row->y = position[1];
        row->z = position[2];
        row->size = type->size;
        row->texture = type->texture;
        row->r = type->r;
        row->g = type->g;
        row->b = type->b;
        row->a = type->a;
    }
    p->next = roost_live;
    roost_live = p;
    if (live_end == live_order_size) {
        int n = live_end - live_begin;
        for (int k = 0; k < n; k++)
            live_order[k] = live_order[live_begin + k];
        live_begin = 0;
        live_end = n;
    }
    live_order[live_end++] = p;
    return 1;
}

void roost_update()
{
    const float dt = float(tick_length);
    const float fall = roost_gravity * dt;
    billboard* const rows = static_cast<billboard*>(billboard_list.items);
    const int row_count = billboard_list.count;
    const flight_ground ground;
    // The type of the particle before, and what its flight takes of it: the
    // particles come in runs of one type.
    const roost_type* type = nullptr;
    float slow = 0.0f, growth = 0.0f;
    colour_steps steps{};
    // Newest first, as the live list runs: the landed go back to the free
    // list in the order the list would give them up. The kept close up
    // toward the newest end of the order, each linked to the next older
    // kept one as it is met.
    int kept = live_end;
    roost_particle* newer = nullptr;
    for (int k = live_end - 1; k >= live_begin; k--) {
        roost_particle* p = live_order[k];
        // The records and rows of the particles a few places on are asked
        // for now: the rows first, of particles whose records were asked
        // for before.
        if (k - 2 * prefetch_distance >= live_begin)
            __builtin_prefetch(live_order[k - 2 * prefetch_distance], 1);
        if (k - prefetch_distance >= live_begin) {
            int ahead = live_order[k - prefetch_distance]->billboard_row;
            if (ahead >= 0 && ahead < row_count)
                __builtin_prefetch(&rows[ahead], 1);
        }
        const roost_type* r = p->origin;
        if (r != type) {
            type = r;
            slow = dt * r->drag;
            growth = dt * r->grow;
            steps = steps_of(r);
        }
        float x = p->position[0], y = p->position[1], z = p->position[2];
        float vx = p->velocity[0], vy = p->velocity[1], vz = p->velocity[2];
        x += vx * dt;
        y += vy * dt;
        z += vz * dt;
        vx -= vx * slow;
        vy -= vy * slow;
        vz -= vz * slow;
        vy -= fall;
        p->position[0] = x;
        p->position[1] = y;
        p->position[2] = z;
        p->velocity[0] = vx;
        p->velocity[1] = vy;
        p->velocity[2] = vz;
        const int at = p->billboard_row;
        billboard* row = at >= 0 && at < row_count ? &rows[at] : nullptr;
        if (row) {
            row->x = x;
            row->y = y;
            row->z = z;
            row->size += growth;
            fade_row(row, steps);
        }
        // Only a falling particle comes back: one thrown up from under the
        // surface flies on until it falls.
        if (vy < 0.0f && ground.under(p->position)) {
            if (row)
                row->texture = 0;
            p->next = roost_free;
            roost_free = p;
            continue;
        }
        if (newer)
            newer->next = p;
        else
            roost_live = p;
        newer = p;
        live_order[--kept] = p;
    }
    if (newer)
        newer->next = nullptr;
    else
        roost_live = nullptr;
    live_begin = kept;
}

// ---------------------------------------------------------------------------
// Throwing
// ---------------------------------------------------------------------------

void wheel_roost(wheel_contact* c, int contact_known, int limit, float angle_limit)
{
    const terrain* t = the_terrain;
    if (!t || !t->heights)
        return;
    if (!contact_known) {
        // This tick's contact was not looked for: find one now.
        if (!collide_wheel_terrain(t, c, c->point, c->normal, &c->depth)) {
            c->depth = 0.0f;
            return;
        }
        v3_store(point_velocity(c->body, v3_load(c->point)), c->velocity);
    }
    if (!(c->depth > 0.0f))
        return;

    const roost_type* types = t->tile_roost[tile_under(t, c->point[0], c->point[2])];
    if (types[0].mode == 0)
        return;

    v3 omega = v3_load(dBodyGetAngularVel(c->body));
    v3 wheel_velocity = v3_load(dBodyGetLinearVel(c->body));
    const dReal* rotation = dBodyGetRotation(c->body);
    v3 axle = {float(rotation[0]), float(rotation[4]), float(rotation[8])};
    v3 centre = v3_load(dBodyGetPosition(c->body));

    for (int i = 0; i < tile_roost_types && types[i].mode != 0; i++) {
        const roost_type* r = &types[i];
        int n = particle_count(r, limit);
        if (r->mode == 2)
            throw_splash(c, r, n, wheel_velocity);
        else if (r->mode == 1)
            throw_roost(c, r, n, omega, wheel_velocity, axle, centre, angle_limit);
    }
}

void bike_emit_roost(bike* b, int contact_known)
{
    int density = roost_density < 0 ? 0 : roost_density > 1000 ? 1000 : roost_density;
    int limit = density / 100;
    if (random_next() % 100u < uint32_t(density % 100))
        limit++;
    if (limit <= 0)
        return;
    wheel_roost(&b->front_contact, contact_known, limit, front_spray_limit);
    wheel_roost(&b->rear_contact, contact_known, limit, rear_spray_limit);
}

// The track loader reserves one billboard row per particle.
static_assert(roost_billboard_rows == roost_pool_size, "one billboard row per roost particle");

namespace {

// The track loader hands the particles their rows through the track
// world's calls up, filled as the program starts.
struct track_calls_filler {
    track_calls_filler()
    {
        track_sim.roost_set_row = roost_set_row;
    }
} track_calls_filled;

} // namespace
