// The per-bike work of a tick side by side on the physics threads: each
// bike's tests write into the buffers of the thread running them, and the
// race's thread turns those into contact joints afterwards, bike by bike in
// the order the plain tick would have made them. Nothing here is used
// outside src/sim/.
#pragma once

#include "sim/contacts_local.h"
#include "sim/sim.h"

#include <vector>

// Threads that can run a share at once, the race's own included.
constexpr int physics_lane_limit = 16;

// The threads a share of the world's step runs on now, the calling thread
// included; 0 when its step has no threads running (a field too small, one
// thread, or before its first threaded step).
int world_threads_lanes(dWorldID world);

// Runs task(context, lane, item) for every item 0 .. items - 1 on the
// physics threads of the world's step, the calling thread among them, and
// returns when all are done: world_threads_lanes (lane is 0 .. that - 1,
// each thread's own; which thread takes which item is not known). 0, running
// nothing, when that is 0: the caller does the items itself.
int world_threads_share(dWorldID world, int items, void (*task)(void* context, int lane, int item), void* context);

// A contact joint asked for while a sink is set: made later, as asked.
struct deferred_contact {
    contact_request request;
    dBodyID body1, body2;
    dJointFeedback* feedback;
};

// Two overlapping spheres, the first (A) pushing the second (B) along the
// normal: all a contact joint or the penalty forces are made from.
struct sphere_hit {
    v3 point, normal;
    v3 velocity_a, velocity_b; // of the bodies at the point
    float depth;
    float kp, kd, friction;
    dBodyID body_a, body_b;
};

// A joint (contact_joint) or penalty forces (any other mode but detect) for
// the hit, as collide_spheres makes them.
void sphere_hit_act(const sphere_hit* h, int mode);

// A wheel's deepest contact with a shape: taken as the wheel's contact when
// it is off the ground (no contact of its own this tick).
struct wheel_hit {
    wheel_contact* wheel;
    contact_geometry kept;
};
void wheel_hit_keep(wheel_contact* w, const contact_geometry* kept);

// Where one thread's tests put what they may not do themselves while the
// other threads test other bikes: the contact joints (the joint group is
// shared), the statues touched (a statue is everyone's), and the scratch of
// the object grid's candidate lists.
struct contact_sink {
    std::vector<deferred_contact> contacts;
    std::vector<int> touched_statues;
    grow_array candidates[2];
    // Set while two bikes are tested beside other pairs: the sphere hits
    // and the wheels' deepest hits are kept here, acting on nothing.
    bool records_hits = false;
    std::vector<sphere_hit> hits;
    std::vector<wheel_hit> wheel_hits;
};

// The sink of the thread's current bike, null on the plain path: while set,
// contact_joint_create appends to it and makes no joint. The thread's own
// variable stays inside wheel_contacts.cpp: reached from other files only
// through these two calls.
contact_sink* current_contact_sink();
void set_current_contact_sink(contact_sink* sink);

// Puts every statue's collision spheres at the pose the object tests give
// it, so that the tests of bikes side by side only read them.
void statue_shapes_pose();

// Puts the shape's spheres in the world at the pose (as the tests do before
// they use them): 0 for a shape that is not an instance.
int shape_pose_in_world(shape_instance* s, const float position[3], const float rotation[9]);

// collide_bike_with_objects for each of the bikes, as the plain tick does
// them one after another in this order: side by side on the physics threads
// when the world's step has them, with the same joints, made in the same
// order, and the same bits in every bike.
void collide_bikes_with_objects_in_turn(bike* const* bikes, int count);

// Every pair of bikes[i], bikes[j] (i < j) whose bit is set in pairs and
// whose bounds meet, in the order i, then j: collide_bikes_bounded (bikes[i],
// bikes[j], 0, &bounds[j]), offline, as the plain tick tests them one after
// another. Side by side when the world's step has threads running, the pairs
// found first and settled in that order on the race's thread.
void collide_bike_pairs_in_turn(bike* const* bikes, const bike_bound* bounds, int count, const bike_pair_rows* pairs);

// The bikes' part poses read once for the bounds and all the pair tests
// of a tick, from begin (which reads them) to end: the bodies do not move
// in between. A bike not read, or a test outside the two, reads its bodies
// itself.
// The rotations and boxes of a bike's poses are read when a pair test first
// wants them; bike_pair_poses_box reads them now, on the race's thread, for
// a bike whose pairs are tested side by side.
void bike_pair_poses_begin(bike* const* bikes, int count);
void bike_pair_poses_box(const bike* b);
void bike_pair_poses_end();

// The parts of bike a against bike b's (within b's bound), with mode: B's
// part hit mask, and A's in *mask_a.
int bike_parts_against(bike* a, bike* b, int online, const bike_bound* bound_b, int mode, int* mask_a);

// The mode the next test of a against b makes its contacts in (joints for
// the first contact of both in the tick, else penalty forces); -1 when the
// two are parting and not tested at all.
int bike_pair_mode(const bike* a, const bike* b);

// After a test of a against b found the part masks (B's nonzero): the
// knocks, and each bike's note of the contact.
void bike_contact_rules(bike* a, bike* b, int mask_a, int mask_b);

// Puts the spheres of every part shape of the bike in the world at its
// bodies' poses, as the tests against it would.
void bike_shapes_pose(bike* b);
