// Each bike's tests against the ground and the trackside objects, and the
// tests of the pairs of bikes, side by side on the physics threads.
//
// A bike's own tests write only into that bike: its wheel contacts, its
// crash state, the forces on its own bodies (added in the order its tests
// find them, as in the plain tick). What is shared waits in the sink of the
// thread that ran the bike: the contact joints, which go into the one joint
// group and whose order of creation is the order in which the world step
// meets them, and the statues touched. The race's thread then makes the
// joints and marks the statues bike by bike, in the order the plain tick
// tests the bikes, so the world step sees exactly what it would have.
//
// A pair's test depends on the pairs before it: the first contact of a bike
// in a tick makes joints and its later ones penalty forces, a bike's wheel
// keeps the first shape contact it meets, and the knocks and the contact
// notes go pair by pair. So the pairs' threads only find the sphere hits
// and the parts that touched, acting on nothing; the race's thread then
// settles the pairs in order: the mode, the joints or the forces of each
// hit in the order found, the wheels' contacts, the knocks and notes.
//
// The tests put shapes' spheres in the world, and a statue or a bike is
// met by many tests on several threads: all are put there beforehand, at
// the very poses the tests give them, so that the tests only read them.

#include "sim/dynamics_local.h"
#include "sim/lanes_local.h"

#include "track/track.h"

#include <cstddef>

namespace {

// One bike's part of its thread's sink.
struct bike_share {
    int lane;
    int first_contact, contacts;
    int first_statue, statues;
};

// One pair's part of its thread's sink: the hits found, and the two masks.
struct pair_share {
    int i, j;
    int lane;
    int first_hit, hits;
    int first_wheel, wheels;
    int mask_a, mask_b;
};

contact_sink sinks[physics_lane_limit];
pair_share pair_shares[rider_slot_count * (rider_slot_count - 1) / 2];
const bike_bound* pair_bounds;
// The tick whose bikes' shapes were put in the world by their own tests
// side by side: the pairs can then go side by side too.
int shapes_posed_tick = -1;
bike_share shares[rider_slot_count];
bike* const* share_bikes;

// Room for a whole field's contacts in one thread's sink (a thread may
// take every bike of a tick), so that a race under way asks the heap for
// nothing; a tick that needs more grows the sink once.
constexpr size_t sink_contacts = 64 * rider_slot_count;

void sink_ready(contact_sink* sink)
{
    if (sink->contacts.capacity() < sink_contacts) {
        sink->contacts.reserve(sink_contacts);
        sink->touched_statues.reserve(size_t(rider_slot_count) * 4);
        sink->hits.reserve(size_t(rider_slot_count) * 16);
        sink->wheel_hits.reserve(size_t(rider_slot_count) * 4);
    }
    for (grow_array& list : sink->candidates) {
        if (!list.items)
            grow_array_init(&list, int(sizeof(int)));
        // The merged candidates hold each statue at most once.
        while (list.capacity < statue_list.count)
            if (!grow_array_append(&list, nullptr))
                break;
        list.count = 0;
    }
    sink->contacts.clear();
    sink->touched_statues.clear();
    sink->hits.clear();
    sink->wheel_hits.clear();
    sink->records_hits = false;
}

void test_one_bike(void*, int lane, int item)
{
    contact_sink* sink = &sinks[lane];
    bike_share& share = shares[item];
    share.lane = lane;
    share.first_contact = int(sink->contacts.size());
    share.first_statue = int(sink->touched_statues.size());
    set_current_contact_sink(sink);
    collide_bike_with_objects(share_bikes[item]);
    set_current_contact_sink(nullptr);
    // Ready for the pairs' tests, which only read them.
    bike_shapes_pose(share_bikes[item]);
    share.contacts = int(sink->contacts.size()) - share.first_contact;
    share.statues = int(sink->touched_statues.size()) - share.first_statue;
}

// What one bike's tests left for the race's thread, done as the plain tick
// would have done it during them.
void finish_bike(const bike_share& share)
{
    const contact_sink& sink = sinks[share.lane];
    for (int k = 0; k < share.contacts; k++) {
        const deferred_contact& c = sink.contacts[size_t(share.first_contact + k)];
        contact_joint_create(&c.request, c.body1, c.body2, c.feedback);
    }
    for (int k = 0; k < share.statues; k++) {
        int index = sink.touched_statues[size_t(share.first_statue + k)];
        grow_array_at<statue>(&statue_list, index)->touch_tick = race_clock;
    }
}

// What a bike's ground and object tests read first: its own fields up to
// the ruts, its bodies' poses, its shapes' records and the ground's grid
// rows under it. The plain round asks for it two bikes ahead.
void prefetch_collision_reads(const bike* b)
{
    prefetch_lines<(offsetof(bike, ruts) - offsetof(bike, frame) + 127) / 64>(&b->frame);
    prefetch_bodies(b);
    for (const shape_instance* s : {b->frame_shape, b->fork_upper_shape, b->fork_lower_shape, b->swingarm_shape,
             b->rider_shape})
        if (s)
            prefetch_lines<2>(s);
    // The tests read the grid points a few feet round each wheel and part.
    const terrain* t = the_terrain;
    if (!t || !t->heights || !b->frame || !(t->spacing > 0.5f))
        return;
    const dReal* p = dBodyGetPosition(b->frame);
    float inv = 1.0f / t->spacing;
    float x = float(p[0]) * inv, z = float(p[2]) * inv, reach = 6.0f * inv;
    int n = t->grid_size;
    if (!(x > reach && z > reach && x + reach < float(n - 1) && z + reach < float(n - 1)))
        return;
    int i0 = int(x - reach), i1 = int(x + reach), j0 = int(z - reach), j1 = int(z + reach);
    for (int j = j0; j <= j1; j++) {
        const float* row = t->heights + size_t(n) * size_t(j);
        __builtin_prefetch(row + i0);
        __builtin_prefetch(row + i1);
    }
}

} // namespace

void collide_bikes_with_objects_in_turn(bike* const* bikes, int count)
{
    count = count < rider_slot_count ? count : rider_slot_count;
    int lanes = world_threads_lanes(ode_world);
    if (count <= 1 || lanes <= 1 || current_contact_sink()) {
        // The world's step has no threads running: the plain order.
        for (int k = 0; k < count; k++) {
            if (k + 2 < count && count >= prefetched_field)
                prefetch_collision_reads(bikes[k + 2]);
            collide_bike_with_objects(bikes[k]);
        }
        return;
    }
    for (int i = 0; i < lanes && i < physics_lane_limit; i++)
        sink_ready(&sinks[i]);
    // The statues' spheres, which every bike's tests would put in the world
    // at the same pose, are put there once beforehand: side by side, the
    // tests only read them.
    statue_shapes_pose();
    share_bikes = bikes;
    world_threads_share(ode_world, count, test_one_bike, nullptr);
    for (int k = 0; k < count; k++)
        finish_bike(shares[k]);
    shapes_posed_tick = race_clock;
}

namespace {

void find_pair(void*, int lane, int item)
{
    contact_sink* sink = &sinks[lane];
    pair_share& share = pair_shares[item];
    share.lane = lane;
    share.first_hit = int(sink->hits.size());
    share.first_wheel = int(sink->wheel_hits.size());
    sink->records_hits = true;
    set_current_contact_sink(sink);
    // The mode is the race thread's to choose: any that makes contacts.
    share.mask_b = bike_parts_against(share_bikes[share.i], share_bikes[share.j], 0, &pair_bounds[share.j],
        contact_joint, &share.mask_a);
    set_current_contact_sink(nullptr);
    sink->records_hits = false;
    share.hits = int(sink->hits.size()) - share.first_hit;
    share.wheels = int(sink->wheel_hits.size()) - share.first_wheel;
}

// A pair's test as the plain tick makes it, from the hits found.
void settle_pair(const pair_share& share)
{
    bike* a = share_bikes[share.i];
    bike* b = share_bikes[share.j];
    int mode = bike_pair_mode(a, b);
    if (mode < 0)
        return;
    const contact_sink& sink = sinks[share.lane];
    for (int k = 0; k < share.hits; k++)
        sphere_hit_act(&sink.hits[size_t(share.first_hit + k)], mode);
    // The wheels' contacts are not read by the joints and forces above.
    for (int k = 0; k < share.wheels; k++) {
        const wheel_hit& w = sink.wheel_hits[size_t(share.first_wheel + k)];
        wheel_hit_keep(w.wheel, &w.kept);
    }
    if (share.mask_b != 0)
        bike_contact_rules(a, b, share.mask_a, share.mask_b);
}

} // namespace

void collide_bike_pairs_in_turn(bike* const* bikes, const bike_bound* bounds, int count, const bike_pair_rows* pairs)
{
    count = count < rider_slot_count ? count : rider_slot_count;
    int lanes = world_threads_lanes(ode_world);
    bool beside = lanes > 1 && shapes_posed_tick == race_clock && share_bikes == bikes && !current_contact_sink();
    int n = 0;
    for (int i = 0; i < count; i++)
        for (int w = 0; w < bike_pair_words; w++)
            for (uint64_t bits = pairs->near[i][w]; bits; bits &= bits - 1) {
                int j = w * 64 + __builtin_ctzll(bits);
                if (bike_bounds_apart(&bounds[i], &bounds[j]))
                    continue;
                if (!beside) {
                    collide_bikes_bounded(bikes[i], bikes[j], 0, &bounds[j]);
                    continue;
                }
                bike_pair_poses_box(bikes[i]);
                bike_pair_poses_box(bikes[j]);
                pair_shares[n].i = i;
                pair_shares[n].j = j;
                n++;
            }
    if (!beside || n == 0)
        return;
    for (int i = 0; i < lanes && i < physics_lane_limit; i++) {
        sinks[i].hits.clear();
        sinks[i].wheel_hits.clear();
    }
    pair_bounds = bounds;
    world_threads_share(ode_world, n, find_pair, nullptr);
    for (int k = 0; k < n; k++)
        settle_pair(pair_shares[k]);
}
