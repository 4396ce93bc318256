// Each bike's tests against the ground and the trackside objects, side by
// side on the physics threads.
//
// A bike's own tests write only into that bike: its wheel contacts, its
// crash state, the forces on its own bodies (added in the order its tests
// find them, as in the plain tick). What is shared waits in the sink of the
// thread that ran the bike: the contact joints, which go into the one joint
// group and whose order of creation is the order in which the world step
// meets them, and the statues touched. The race's thread then makes the
// joints and marks the statues bike by bike, in the order the plain tick
// tests the bikes, so the world step sees exactly what it would have.

#include "sim/dynamics_local.h"
#include "sim/lanes_local.h"

#include "track/track.h"

namespace {

// One bike's part of its thread's sink.
struct bike_share {
    int lane;
    int first_contact, contacts;
    int first_statue, statues;
};

contact_sink sinks[physics_lane_limit];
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
}

void test_one_bike(void*, int lane, int item)
{
    contact_sink* sink = &sinks[lane];
    bike_share& share = shares[item];
    share.lane = lane;
    share.first_contact = int(sink->contacts.size());
    share.first_statue = int(sink->touched_statues.size());
    current_contact_sink = sink;
    collide_bike_with_objects(share_bikes[item]);
    current_contact_sink = nullptr;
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

} // namespace

void collide_bikes_with_objects_in_turn(bike* const* bikes, int count)
{
    count = count < rider_slot_count ? count : rider_slot_count;
    int lanes = world_threads_lanes(ode_world);
    if (count <= 1 || lanes <= 1 || current_contact_sink) {
        // The world's step has no threads running: the plain order.
        for (int k = 0; k < count; k++)
            collide_bike_with_objects(bikes[k]);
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
}
