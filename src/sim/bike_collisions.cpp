// One bike against the ground, a track object or another bike: the wheels
// as tori and the parts as sphere shapes, and the rules by which a hit
// throws the rider off or knocks a bike's stability off for a moment.

#include "sim/dynamics_local.h"
#include "sim/lanes_local.h"

#include "track/track.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Bits of a part hit mask.
constexpr int hit_frame = 0x01;
constexpr int hit_front_wheel = 0x02;
constexpr int hit_rear_wheel = 0x04;
constexpr int hit_fork_upper = 0x08;
constexpr int hit_fork_lower = 0x10;
constexpr int hit_swingarm = 0x20;
constexpr int hit_rider = 0x40;
constexpr int hit_front = hit_front_wheel | hit_fork_lower;

// The poses of a bike's five shape parts (frame, upper and lower fork,
// swingarm, rider), read once for all the tests against one other thing.
struct part_poses {
    float position[5][3];
    float rotation[5][9];
};

// Where the tests find those poses: a part_poses, or the pair round's own.
struct part_poses_view {
    const float (*position)[3];
    const float (*rotation)[9];
};

void read_part_poses(const bike* b, part_poses* out)
{
    const dBodyID bodies[5] = {b->frame, b->fork_upper, b->fork_lower, b->swingarm, b->rider};
    const shape_instance* shapes[5] = {b->frame_shape, b->fork_upper_shape, b->fork_lower_shape, b->swingarm_shape,
        b->rider_shape};
    for (int k = 0; k < 5; k++)
        if (shapes[k])
            body_pose(bodies[k], out->position[k], out->rotation[k]);
}

// A bike's five shape parts on the ground: their positions, and the highest
// ground under them all, read once (group null when it is not known).
struct parts_on_ground {
    float position[5][3];
    float highest;
    const float* group;
};

void read_parts_on_ground(const bike* b, parts_on_ground* out)
{
    const dBodyID bodies[5] = {b->frame, b->fork_upper, b->fork_lower, b->swingarm, b->rider};
    const shape_instance* shapes[5] = {b->frame_shape, b->fork_upper_shape, b->fork_lower_shape, b->swingarm_shape,
        b->rider_shape};
    const shape_instance* present[5];
    float positions[5][3];
    int count = 0;
    for (int k = 0; k < 5; k++) {
        if (!shapes[k])
            continue;
        v3_store(body_position(bodies[k]), out->position[k]);
        present[count] = shapes[k];
        memcpy(positions[count], out->position[k], sizeof positions[count]);
        count++;
    }
    out->group = shapes_ground_highest(the_terrain, present, positions, count, &out->highest) ? &out->highest
                                                                                              : nullptr;
}

int shape_on_ground(shape_instance* s, dBodyID body, const parts_on_ground& parts, int k)
{
    if (!s)
        return 0;
    // A part above the group's ground by its bound alone needs no rotation.
    if (shape_above_group(s, parts.position[k], the_terrain, parts.group))
        return 0;
    float p[3], r[9];
    body_pose(body, p, r);
    return collide_shape_terrain_in_group(s, body, p, r, the_terrain, parts.group);
}

int shape_against(shape_instance* mine, dBodyID body, const part_poses_view& poses, int k, shape_instance* other,
    dBodyID other_body, const float position[3], const float rotation[9], int mode, bool screened)
{
    if (!mine)
        return 0;
    if (screened)
        return collide_shapes_screened(mine, body, poses.position[k], poses.rotation[k], other, other_body,
            position, rotation, mode);
    return collide_shapes(mine, body, poses.position[k], poses.rotation[k], other, other_body, position, rotation,
        mode);
}

int shape_wheel(shape_instance* s, dBodyID body, const float position[3], const float rotation[9], wheel_contact* w,
    int mode, bool screened)
{
    if (screened)
        return collide_shape_wheel_screened(s, body, position, rotation, w, mode);
    return collide_shape_wheel(s, body, position, rotation, w, mode);
}

// Bits of `tried` in collide_posed_parts: b's front and rear tyres, then
// its frame, upper and lower fork, swingarm and rider.
constexpr unsigned every_part = 0x7f;

// The shape s (on body, at this pose) against b's parts, those of `tried`
// alone: a part left out must be one its test would find apart. Screened:
// the caller has made the tests' first tests for those tried, and found
// none of them apart.
int collide_posed_parts(bike* b, const part_poses_view& poses, shape_instance* s, dBodyID body,
    const float position[3], const float rotation[9], int mode, int front_detect_only, unsigned tried = every_part,
    bool screened = false)
{
    int front_mode = front_detect_only ? int(contact_detect) : mode;
    int mask = 0;
    // The wheels are always there as tori; the other parts only with a shape.
    if ((tried & 1) && shape_wheel(s, body, position, rotation, &b->front_contact, front_mode, screened))
        mask |= hit_front_wheel;
    if ((tried & 2) && shape_wheel(s, body, position, rotation, &b->rear_contact, mode, screened))
        mask |= hit_rear_wheel;
    if ((tried & 4) &&
        shape_against(b->frame_shape, b->frame, poses, 0, s, body, position, rotation, mode, screened))
        mask |= hit_frame;
    if ((tried & 8) && shape_against(b->fork_upper_shape, b->fork_upper, poses, 1, s, body, position, rotation,
                           front_mode, screened))
        mask |= hit_fork_upper;
    if ((tried & 16) && shape_against(b->fork_lower_shape, b->fork_lower, poses, 2, s, body, position, rotation,
                            front_mode, screened))
        mask |= hit_fork_lower;
    if ((tried & 32) &&
        shape_against(b->swingarm_shape, b->swingarm, poses, 3, s, body, position, rotation, mode, screened))
        mask |= hit_swingarm;
    if ((tried & 64) &&
        shape_against(b->rider_shape, b->rider, poses, 4, s, body, position, rotation, mode, screened))
        mask |= hit_rider;
    return mask;
}

float frame_speed2(const bike* b)
{
    v3 v = body_velocity(b->frame);
    return v3_dot(v, v);
}

// A rule of this game's own, added so that races among robot riders always
// finish: bikes in unbroken contact for 3 s, the one slower than 5 ft/s, are
// taken to be locked together (one lying against the other, a wheel caught
// in the other's frame), and that one passes through other bikes for 2 s.
// Nothing else in the collision rules would ever part them. A bike wedged
// against a trackside object is parted the same way (note_object_contact).
constexpr int locked_contact_ticks = 3 * 128;
constexpr float locked_speed2 = 25.0f;
constexpr int parting_ticks = 2 * 128;

// One tick of contact in a run; true when the run has gone on long enough,
// slowly enough, that the bike is locked in place.
bool locked_run(const bike* b, int last_tick, int* run_start)
{
    bool unbroken = last_tick == race_clock || last_tick == race_clock - 1;
    if (!unbroken || *run_start < 0)
        *run_start = race_clock;
    if (race_clock - *run_start >= locked_contact_ticks && frame_speed2(b) < locked_speed2) {
        *run_start = -1;
        return true;
    }
    return false;
}

// A hit on a bike's front from another bike's side: the striker's stability
// is knocked off for a moment, and a struck rider already protected stays
// protected a while longer.
void knock_from_front(bike* striker, bike* struck)
{
    if (struck->crash_timer > 0 || frame_speed2(struck) < 25.0f)
        return;
    if (frame_speed2(striker) >= 100.0f)
        striker->knock_timer = maxf(striker->knock_timer, 256.0f);
    if (struck->knock_timer < 0.0f)
        struck->knock_timer = minf(struck->knock_timer, -640.0f);
}

void note_bike_contact(bike* b)
{
    if (locked_run(b, b->last_bike_contact_tick, &b->contact_run_start))
        b->parting_until = race_clock + parting_ticks;
    b->last_bike_contact_tick = race_clock;
    for (int& id : b->last_line_ids)
        id = 0;
    if (b->first_bike_contact_tick == -1)
        b->first_bike_contact_tick = race_clock;
}

} // namespace

int collide_bike_with_terrain(bike* b)
{
    const terrain* t = the_terrain;
    float grip = 1.0f;
    if (b->options2 & option2_arcade_physics) {
        float roll = body_roll_angle(b->frame);
        grip = 1.0f - 0.375f * clampf(4.0f * std::fabs(roll) / pi_float, 0.0f, 1.0f);
    }

    int main = 0;
    main |= wheel_terrain_contact(t, &b->front_contact, grip);
    main |= wheel_terrain_contact(t, &b->rear_contact, grip);
    parts_on_ground parts;
    read_parts_on_ground(b, &parts);
    main |= shape_on_ground(b->frame_shape, b->frame, parts, 0);

    int second = 0;
    second |= shape_on_ground(b->fork_upper_shape, b->fork_upper, parts, 1);
    second |= shape_on_ground(b->fork_lower_shape, b->fork_lower, parts, 2);
    second |= shape_on_ground(b->swingarm_shape, b->swingarm, parts, 3);
    if (shape_on_ground(b->rider_shape, b->rider, parts, 4)) {
        second |= 1;
        // Landing on the head at speed throws the rider off.
        const dReal* r = dBodyGetRotation(b->rider);
        v3 v = body_velocity(b->rider);
        if (r[5] < 0.0 && v3_dot(v, v) > 25.0f && b->crash_timer <= 0 && b->knock_timer >= 0.0f)
            bike_crash_start(b);
    }
    if (second && b->incident == 0)
        b->incident = 1;
    return main | second;
}

int collide_parts_with_object(bike* b, shape_instance* s, dBodyID body, const float position[3],
    const float rotation[9], int mode, int front_detect_only)
{
    part_poses poses;
    read_part_poses(b, &poses);
    return collide_posed_parts(b, {poses.position, poses.rotation}, s, body, position, rotation, mode,
        front_detect_only);
}

// Our own rule, as for two bikes above: a bike held for 3 s at walking pace
// against trackside objects (a wheel either side of a post, the frame on a
// bale) passes through every object for 2 s, so that a robot rider caught
// there rides on and the race can end.
void note_object_contact(bike* b)
{
    // Leaning on the start gate while it is up is not being stuck.
    if (race_clock > race_start_tick && locked_run(b, b->last_object_contact_tick, &b->object_run_start))
        b->object_parting_until = race_clock + parting_ticks;
    b->last_object_contact_tick = race_clock;
}

int collide_bike_with_object(bike* b, shape_instance* s, dBodyID body, const float position[3],
    const float rotation[9])
{
    int mask = collide_parts_with_object(b, s, body, position, rotation, contact_joint, 0);
    if (!(mask & hit_rider) || b->crash_timer != 0)
        return mask;
    v3 v = body_velocity(b->rider);
    if (body)
        v = v - body_velocity(body);
    if (v3_dot(v, v) <= 400.0f || b->knock_timer < 0.0f)
        return mask;
    bike_crash_start(b);
    return mask;
}

int collide_bikes(bike* a, bike* b, int online)
{
    bike_bound around_b;
    bike_bound_of(b, &around_b);
    return collide_bikes_bounded(a, b, online, &around_b);
}

int bike_pair_mode(const bike* a, const bike* b)
{
    if (a->parting_until > race_clock || b->parting_until > race_clock)
        return -1;
    return a->last_bike_contact_tick == race_clock || b->last_bike_contact_tick == race_clock ? contact_penalty
                                                                                            : contact_joint;
}

namespace {

// The poses of a bike's seven parts in the order of bike_parts_against's
// list (front and rear wheel, frame, upper and lower fork, swingarm,
// rider), as body_pose reads them, with what the first tests of a part
// pair read of each shape (its bounding radius and box, and whether its
// rotation is near a turn), so that a pair found apart touches neither
// shape; those of parts without a shape unread. Then the two tyres as the
// tests against them take them: the wheel body's centre, and the major and
// tube radii and their sum.
struct seven_poses {
    float position[7][3];
    float rotation[7][9];
    float radius[7];
    posed_box box[7];
    bool turn[7];
    bool in_range[7]; // box_test_in_range of the position
    unsigned shaped;  // bit k for each part with a shape
    float tyre_centre[2][3];
    float tyre_major[2], tyre_minor[2], tyre_reach[2];
    bool tyre_in_range[2];
    // What another bike's part is first measured against, by coordinate: the
    // two tyre centres and reaches (major and tube radius), then the five
    // shape parts' positions and bounding radii; the last lane unused.
    alignas(16) float target_x[8], target_y[8], target_z[8], target_reach[8];
    // The shapes the radii and boxes above were copied from, and
    // collision_shape_changes then: while both hold, they need no new copy
    // (the shapes' own records are far apart in memory, and cold here).
    const shape_instance* copied_from[7];
    uint64_t copied_at;
    bool copied;
    // A part's rotation and what only the part pair tests read of it (its
    // box, turn and range flags) are read when a test first needs them:
    // most parts of a spread field are near no other bike's.
    dBodyID body[7];
    unsigned boxed;      // bit k for each part whose rotation and box this reading has read
    unsigned box_copied; // bit k for each part whose box holds its shape's own (posed_box_set)
    bike_bound bound; // bike_bound_of's, from the poses read
};
seven_poses slot_poses[rider_slot_count];
uint32_t slot_poses_read[rider_slot_count]; // the reading they are of
uint32_t poses_reading = 0;                 // the one open, 0 when none is

const seven_poses* read_poses_of(const bike* b)
{
    if (poses_reading == 0 || b->slot < 0 || b->slot >= rider_slot_count ||
        slot_poses_read[b->slot] != poses_reading)
        return nullptr;
    return &slot_poses[b->slot];
}

seven_poses* poses_read_of(const bike* b)
{
    return const_cast<seven_poses*>(read_poses_of(b));
}

// The rotations and boxes of the parts of `parts` (with a shape), read now
// where this reading has not read them yet: the bodies have not moved since
// it began. On the physics threads every part is read already.
void box_parts(seven_poses& out, unsigned parts)
{
    for (unsigned bits = parts & out.shaped & ~out.boxed; bits; bits &= bits - 1) {
        int p = __builtin_ctz(bits);
        if (!(out.box_copied & (1u << p))) {
            body_pose(out.body[p], out.position[p], out.rotation[p]);
            posed_box_set(&out.box[p], out.copied_from[p], out.position[p], out.rotation[p]);
        } else {
            // body_pose's rotation (the position was read when the reading
            // began) and posed_box_pose's rows, in one pass: each double
            // turned into the nearest float, as a cast does.
            const dReal* r = dBodyGetRotation(out.body[p]);
            posed_box& box = out.box[p];
            float* rotation = out.rotation[p];
#if defined(__SSE2__) && defined(dDOUBLE)
            const __m128 first_three = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
            for (int row = 0; row < 3; row++) {
                __m128 lo = _mm_cvtpd_ps(_mm_loadu_pd(r + 4 * row));
                __m128 hi = _mm_cvtpd_ps(_mm_loadu_pd(r + 4 * row + 2));
                __m128 v = _mm_and_ps(_mm_movelh_ps(lo, hi), first_three);
                _mm_store_ps(box.rows[row], v);
                rotation[3 * row] = box.rows[row][0];
                rotation[3 * row + 1] = box.rows[row][1];
                rotation[3 * row + 2] = box.rows[row][2];
            }
            for (int k = 0; k < 3; k++)
                box.position[k] = out.position[p][k];
            box.position[3] = 0.0f;
#else
            for (int row = 0; row < 3; row++)
                for (int col = 0; col < 3; col++)
                    rotation[row * 3 + col] = float(r[row * 4 + col]);
            posed_box_pose(&box, out.position[p], rotation);
#endif
        }
        out.turn[p] = posed_box_near_turn(out.box[p]);
        out.in_range[p] = box_test_in_range(out.position[p]);
        out.box_copied |= 1u << p;
        out.boxed |= 1u << p;
    }
}

// The parts of b that part k of a may touch, as bits of collide_posed_parts'
// `tried`: every other is one whose own test (collide_shape_wheel's and
// collide_shapes' first tests, made here on the same numbers in the same
// order) finds the two apart before it reads anything more.
// b's targets (bit t of the result for target t) whose distance from the
// point, squared, is below the square of the target's reach plus radius:
// the first test of collide_shape_wheel and collide_shapes, each lane
// doing its float operations (the offset's sign does not change its
// square). A lane holding no number is not apart, as there.
unsigned targets_not_apart(const seven_poses& b, const float position[3], float radius)
{
    unsigned near = 0;
    int lane = 0;
#if defined(__SSE2__)
    const __m128 px = _mm_set1_ps(position[0]), py = _mm_set1_ps(position[1]), pz = _mm_set1_ps(position[2]);
    const __m128 r = _mm_set1_ps(radius);
    for (; lane < 8; lane += 4) {
        __m128 dx = _mm_sub_ps(_mm_load_ps(b.target_x + lane), px);
        __m128 dy = _mm_sub_ps(_mm_load_ps(b.target_y + lane), py);
        __m128 dz = _mm_sub_ps(_mm_load_ps(b.target_z + lane), pz);
        __m128 dd = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
        __m128 reach = _mm_add_ps(_mm_load_ps(b.target_reach + lane), r);
        near |= unsigned(~_mm_movemask_ps(_mm_cmpge_ps(dd, _mm_mul_ps(reach, reach))) & 15) << lane;
    }
#endif
    for (; lane < 8; lane++) {
        v3 apart = v3{b.target_x[lane], b.target_y[lane], b.target_z[lane]} - v3_load(position);
        float reach = b.target_reach[lane] + radius;
        if (!(v3_dot(apart, apart) >= reach * reach))
            near |= 1u << lane;
    }
    return near;
}

unsigned parts_in_reach(seven_poses& a, int k, seven_poses& b)
{
    const float* position = a.position[k];
    float radius = a.radius[k];
    unsigned near = targets_not_apart(b, position, radius) & (b.shaped | 3u) & every_part;
    if (!near)
        return 0;
    // The box tests below read a's part's box, and those of b's shape parts
    // near it (b's tyres need none).
    box_parts(a, 1u << k);
    box_parts(b, near & ~3u);
    unsigned tried = 0;
    for (; near; near &= near - 1) {
        int t = __builtin_ctz(near);
        if (t < 2) {
            v3 c = v3_load(b.tyre_centre[t]);
            if (a.turn[k] && b.tyre_major[t] >= 0.0f && b.tyre_minor[t] >= 0.0f && a.in_range[k] &&
                b.tyre_in_range[t] && ball_clear_of_posed_box(a.box[k], c, b.tyre_reach[t]))
                continue;
        } else {
            // collide_shapes (b's part, a's part): a's is its second shape.
            // Both box tests need both positions in range.
            // Past those, boxes apart keep every sphere of b's part clear
            // of a's box, which is what collide_shapes_screened tries them
            // against before anything else.
            const float* own = b.position[t];
            if (a.turn[k] && b.turn[t] && a.in_range[k] && b.in_range[t] &&
                (ball_clear_of_posed_box(b.box[t], v3_load(position), radius) ||
                    ball_clear_of_posed_box(a.box[k], v3_load(own), b.radius[t]) ||
                    posed_boxes_apart(b.box[t], a.box[k])))
                continue;
        }
        tried |= 1u << t;
    }
    return tried;
}

} // namespace

namespace {

// bike_bound_of's bound, its positions and radii taken from the poses read.
void bound_from_poses(const bike* b, const seven_poses& read, bike_bound* out);

constexpr int poses_prefetch_ahead = 3;

void prefetch_poses_of(const bike* b)
{
    for (const void* field : {static_cast<const void*>(&b->slot), static_cast<const void*>(&b->frame),
             static_cast<const void*>(&b->frame_shape), static_cast<const void*>(&b->front_contact),
             static_cast<const void*>(&b->rear_contact)})
        __builtin_prefetch(field);
    // Each body's position and rotation: 16 numbers from the position on.
    for (dBodyID body : {b->front_wheel, b->rear_wheel, b->frame, b->fork_upper, b->fork_lower, b->swingarm, b->rider})
        if (body) {
            const char* pose = reinterpret_cast<const char*>(dBodyGetPosition(body));
            __builtin_prefetch(pose);
            __builtin_prefetch(pose + 64);
            __builtin_prefetch(pose + 16 * sizeof(dReal) - 1);
        }
}

} // namespace

void bike_pair_poses_begin(bike* const* bikes, int count)
{
    static uint32_t readings = 0;
    readings = readings + 1 == 0 ? 1 : readings + 1;
    poses_reading = readings;
    uint64_t changes = collision_shape_changes();
    for (int k = 0; k < count; k++) {
        // In a large field most bikes' fields and bodies have left the near
        // caches since the world step: the memory is asked for a bike's a
        // few bikes ahead (a prefetch reads nothing into any value). Its
        // rotations, read by the pair tests next, come along.
        if (k + poses_prefetch_ahead < count)
            prefetch_poses_of(bikes[k + poses_prefetch_ahead]);
        const bike* b = bikes[k];
        if (b->slot < 0 || b->slot >= rider_slot_count)
            continue;
        seven_poses& out = slot_poses[b->slot];
        dBodyID* bodies = out.body;
        bodies[0] = b->front_wheel;
        bodies[1] = b->rear_wheel;
        bodies[2] = b->frame;
        bodies[3] = b->fork_upper;
        bodies[4] = b->fork_lower;
        bodies[5] = b->swingarm;
        bodies[6] = b->rider;
        const shape_instance* shapes[7] = {b->front_wheel_shape, b->rear_wheel_shape, b->frame_shape,
            b->fork_upper_shape, b->fork_lower_shape, b->swingarm_shape, b->rider_shape};
        bool same_shapes = out.copied && out.copied_at == changes;
        for (int p = 0; p < 7 && same_shapes; p++)
            same_shapes = out.copied_from[p] == shapes[p];
        if (!same_shapes)
            out.box_copied = 0;
        out.boxed = 0;
        out.shaped = 0;
        for (int p = 0; p < 7; p++) {
            const shape_instance* shape = shapes[p];
            out.copied_from[p] = shape;
            if (!shape)
                continue;
            // body_pose's own position, without the rotation yet.
            v3_store(body_position(bodies[p]), out.position[p]);
            if (!same_shapes)
                out.radius[p] = shape->bounding_radius;
            out.shaped |= 1u << p;
        }
        for (int p = 2; p < 7; p++) {
            bool shaped = out.shaped & (1u << p);
            out.target_x[p] = shaped ? out.position[p][0] : 0.0f;
            out.target_y[p] = shaped ? out.position[p][1] : 0.0f;
            out.target_z[p] = shaped ? out.position[p][2] : 0.0f;
            out.target_reach[p] = shaped ? out.radius[p] : 0.0f;
        }
        out.target_x[7] = out.target_y[7] = out.target_z[7] = out.target_reach[7] = 0.0f;
        const wheel_contact* tyres[2] = {&b->front_contact, &b->rear_contact};
        for (int t = 0; t < 2; t++) {
            v3_store(v3_load(dBodyGetPosition(tyres[t]->body)), out.tyre_centre[t]);
            out.tyre_major[t] = tyres[t]->major_radius;
            out.tyre_minor[t] = tyres[t]->minor_radius;
            out.tyre_reach[t] = tyres[t]->major_radius + tyres[t]->minor_radius;
            out.tyre_in_range[t] = box_test_in_range(out.tyre_centre[t]);
            out.target_x[t] = out.tyre_centre[t][0];
            out.target_y[t] = out.tyre_centre[t][1];
            out.target_z[t] = out.tyre_centre[t][2];
            out.target_reach[t] = out.tyre_reach[t];
        }
        out.copied = true;
        out.copied_at = changes;
        bound_from_poses(b, out, &out.bound);
        slot_poses_read[b->slot] = poses_reading;
    }
}

void bike_pair_poses_box(const bike* b)
{
    if (seven_poses* read = poses_read_of(b))
        box_parts(*read, every_part);
}

void bike_pair_poses_end()
{
    poses_reading = 0;
}

int bike_parts_against(bike* a, bike* b, int online, const bike_bound* bound_b, int mode, int* mask_a_out)
{
    struct part {
        shape_instance* shape;
        dBodyID body;
        int bit;
        int detect_flag;
    } parts[7] = {
        {a->front_wheel_shape, a->front_wheel, hit_front_wheel, 0},
        {a->rear_wheel_shape, a->rear_wheel, hit_rear_wheel, online},
        {a->frame_shape, a->frame, hit_frame, online},
        {a->fork_upper_shape, a->fork_upper, hit_fork_upper, 0},
        {a->fork_lower_shape, a->fork_lower, hit_fork_lower, 0},
        {a->swingarm_shape, a->swingarm, hit_swingarm, online},
        {a->rider_shape, a->rider, hit_rider, online},
    };
    // A part of a wholly outside b's bound can touch none of b's parts; b's
    // part poses are read once, for the first part of a that might.
    const bike_bound& around_b = *bound_b;
    seven_poses* read_a = poses_read_of(a);
    seven_poses* read_b = poses_read_of(b);
    part_poses own_poses_b;
    part_poses_view poses_b = {own_poses_b.position, own_poses_b.rotation};
    bool posed = false;
    int mask_a = 0, mask_b = 0;
    for (int k = 0; k < 7; k++) {
        const part& p = parts[k];
        if (!p.shape)
            continue;
        float own_position[3], own_rotation[9];
        const float* position = own_position;
        const float* rotation = own_rotation;
        if (read_a) {
            // Its rotation is read below, when a part of b is tried.
            position = read_a->position[k];
            rotation = read_a->rotation[k];
        } else {
            body_pose(p.body, own_position, own_rotation);
        }
        bike_bound around_part;
        memcpy(around_part.centre, position, sizeof around_part.centre);
        around_part.radius = read_a ? read_a->radius[k] : p.shape->bounding_radius;
        if (bike_bounds_apart(&around_part, &around_b))
            continue;
        bool screened = read_a && read_b;
        unsigned tried = screened ? parts_in_reach(*read_a, k, *read_b) : every_part;
        if (!tried)
            continue;
        if (read_a)
            box_parts(*read_a, 1u << k);
        if (read_b) {
            // b's five shape parts are the last five of the seven.
            box_parts(*read_b, tried & ~3u);
            poses_b = {read_b->position + 2, read_b->rotation + 2};
        } else if (!posed) {
            read_part_poses(b, &own_poses_b);
            posed = true;
        }
        int hits =
            collide_posed_parts(b, poses_b, p.shape, p.body, position, rotation, mode, p.detect_flag, tried, screened);
        mask_b |= hits;
        if (hits)
            mask_a |= p.bit;
    }
    *mask_a_out = mask_a;
    return mask_b;
}

void bike_contact_rules(bike* a, bike* b, int mask_a, int mask_b)
{
    if (mask_a & mask_b & hit_front) {
        if (frame_speed2(a) >= 100.0f)
            a->knock_timer = maxf(a->knock_timer, 192.0f);
        if (frame_speed2(b) >= 100.0f)
            b->knock_timer = maxf(b->knock_timer, 192.0f);
    } else if (mask_a & hit_front) {
        knock_from_front(a, b);
    } else if ((mask_b & hit_front) && a->crash_timer <= 0) {
        knock_from_front(b, a);
    }

    note_bike_contact(a);
    note_bike_contact(b);
}

int collide_bikes_bounded(bike* a, bike* b, int online, const bike_bound* bound_b)
{
    int mode = bike_pair_mode(a, b);
    if (mode < 0)
        return 0;
    int mask_a = 0;
    int mask_b = bike_parts_against(a, b, online, bound_b, mode, &mask_a);
    if (mask_b == 0)
        return 0;
    bike_contact_rules(a, b, mask_a, mask_b);
    return mask_b;
}

namespace {

// A bike's seven collision parts, each with the body that carries it.
struct bike_part {
    shape_instance* shape;
    dBodyID body;
};

std::array<bike_part, 7> bike_parts(const bike* b)
{
    return {{
        {b->front_wheel_shape, b->front_wheel},
        {b->rear_wheel_shape, b->rear_wheel},
        {b->frame_shape, b->frame},
        {b->fork_upper_shape, b->fork_upper},
        {b->fork_lower_shape, b->fork_lower},
        {b->swingarm_shape, b->swingarm},
        {b->rider_shape, b->rider},
    }};
}

} // namespace

void bike_shapes_pose(bike* b)
{
    for (const bike_part& p : bike_parts(b)) {
        if (!p.shape)
            continue;
        float position[3], rotation[9];
        body_pose(p.body, position, rotation);
        shape_pose_in_world(p.shape, position, rotation);
    }
}

namespace {

// Slack on each bound, in feet, for the rounding of the part tests' own
// float arithmetic (positions of hundreds of feet, rotated sphere centres).
constexpr float bound_slack = 0.25f;

// `apart` is the part's distance from the bound's centre.
void grow_bound(float apart, float reach, float* radius)
{
    float r = apart + reach;
    // A part that holds no number makes the whole bound hold none.
    if (r > *radius || r != r)
        *radius = r;
}

} // namespace

namespace {

void bound_from_poses(const bike* b, const seven_poses& read, bike_bound* out)
{
    v3 centre = body_position(b->frame);
    float radius = 0.0f;
    float apart[7];
    for (int k = 0; k < 7; k++) {
        if (!(read.shaped & (1u << k)))
            continue;
        apart[k] = v3_length(v3_load(read.position[k]) - centre);
        grow_bound(apart[k], read.radius[k], &radius);
    }
    for (int k = 0; k < 2; k++) {
        float distance = (read.shaped & (1u << k)) && read.body[k] == (k == 0 ? b->front_contact : b->rear_contact).body
                             ? apart[k]
                             : v3_length(v3_load(read.tyre_centre[k]) - centre);
        grow_bound(distance, read.tyre_reach[k], &radius);
    }
    v3_store(centre, out->centre);
    out->radius = radius + bound_slack;
}

} // namespace

void bike_bound_of(const bike* b, bike_bound* out)
{
    // Within a reading of the pair round's poses, the bound it made.
    const seven_poses* read = read_poses_of(b);
    if (read) {
        *out = read->bound;
        return;
    }
    v3 centre = body_position(b->frame);
    float radius = 0.0f;
    const std::array<bike_part, 7> parts = bike_parts(b);
    float apart[7];
    for (int k = 0; k < 7; k++) {
        const bike_part& p = parts[k];
        if (!p.shape)
            continue;
        apart[k] = v3_length(body_position(p.body) - centre);
        grow_bound(apart[k], p.shape->bounding_radius, &radius);
    }
    // The other bike's parts meet these wheels as tori; a wheel's body with
    // a shape of its own (the first two parts) was measured already.
    const wheel_contact* wheels[2] = {&b->front_contact, &b->rear_contact};
    for (int k = 0; k < 2; k++) {
        const wheel_contact* w = wheels[k];
        float distance = parts[k].shape && parts[k].body == w->body ? apart[k] : v3_length(body_position(w->body) - centre);
        grow_bound(distance, w->major_radius + w->minor_radius, &radius);
    }
    v3_store(centre, out->centre);
    out->radius = radius + bound_slack;
}

int bike_bounds_apart(const bike_bound* a, const bike_bound* b)
{
    v3 d = v3_load(a->centre) - v3_load(b->centre);
    float reach = a->radius + b->radius;
    // Written so that a value holding no number answers "not apart".
    return v3_dot(d, d) > reach * reach ? 1 : 0;
}

namespace {

// Bounds are swept with this much room on each side, in feet, and only
// while every number is within sweep_limit of zero: there the rounding of
// the apart test's float arithmetic is far below the room.
constexpr float sweep_room = 1.0f;
constexpr float sweep_limit = 100000.0f;

struct sweep_entry {
    float lo, hi;
    int index;
};

sweep_entry sweep_entries[rider_slot_count];
int everywhere[rider_slot_count];

bool sweepable(const bike_bound& b)
{
    // Written so that a value holding no number is not sweepable.
    return std::fabs(b.centre[0]) < sweep_limit && std::fabs(b.centre[1]) < sweep_limit &&
           std::fabs(b.centre[2]) < sweep_limit && b.radius >= 0.0f && b.radius < sweep_limit;
}

void mark_pair(bike_pair_rows* out, int a, int b)
{
    int i = a < b ? a : b, j = a < b ? b : a;
    out->near[i][j >> 6] |= uint64_t(1) << (j & 63);
}

} // namespace

void bike_near_pairs(const bike_bound* bounds, int count, bike_pair_rows* out)
{
    count = count < rider_slot_count ? count : rider_slot_count;
    memset(out->near, 0, sizeof out->near[0] * size_t(count > 0 ? count : 0));
    int swept = 0, loose = 0;
    for (int i = 0; i < count; i++) {
        const bike_bound& b = bounds[i];
        if (!sweepable(b)) {
            everywhere[loose++] = i;
            continue;
        }
        sweep_entries[swept++] = {b.centre[0] - b.radius - sweep_room, b.centre[0] + b.radius + sweep_room, i};
    }
    for (int k = 0; k < loose; k++)
        for (int i = 0; i < count; i++)
            if (i != everywhere[k])
                mark_pair(out, i, everywhere[k]);
    std::sort(sweep_entries, sweep_entries + swept, [](const sweep_entry& a, const sweep_entry& b) {
        return a.lo < b.lo || (a.lo == b.lo && a.index < b.index);
    });
    // Each interval meets those that start after it and before it ends.
    for (int k = 0; k < swept; k++)
        for (int m = k + 1; m < swept && sweep_entries[m].lo <= sweep_entries[k].hi; m++)
            mark_pair(out, sweep_entries[k].index, sweep_entries[m].index);
}

int bike_skip_collisions(bike*)
{
    return 0;
}
