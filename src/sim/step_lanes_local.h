// The round of bike steps after the world step, side by side on the physics
// threads: each bike's auto pilot and step write into the buffers of the
// thread running them, and the race's thread makes their one-step joints
// afterwards, bike by bike in slot order. Nothing here is used outside
// src/sim/.
#pragma once

#include "sim/dynamics_local.h"
#include "sim/lanes_local.h"

#include <vector>

// A one-step motor asked for while a step sink is set: made later, after
// the first `after_contacts` contacts of the same sink, as asked.
struct deferred_motor {
    size_t after_contacts;
    dBodyID body;
    v3 axis;
    float velocity, max_torque;
};

// What one thread's bike steps may not make themselves while other threads
// step other bikes: the contact joints (through the contact sink) and the
// one-step motors, both for the one joint group, whose order of creation is
// the order the world step meets them in.
struct step_sink {
    contact_sink joints;
    std::vector<deferred_motor> motors;
};

// The sink of the thread's current bike step, null on the plain path: while
// set, one_step_motor appends to it and makes no joint.
step_sink* current_step_sink();

// 1 when the bike's step this tick makes or breaks no joint of its own
// (the rider thrown off, or put back on its bike) and so changes no body's
// list of joints: the joints it asks for may then be made after it in the
// order asked. 0 when it might.
int bike_step_is_own(const bike* b);

// The offline round of bike steps with the physics threads running: for
// every bike in slot order the auto pilot's update (a bike it drives), the
// bike's step, the learning and the traffic note, with the same bits as
// plain_step(slot) called for each in turn. Runs of bikes whose update,
// step and learning touch only themselves go side by side; any other bike is handed
// to plain_step in its place. 0, doing nothing, when the world's step has
// no threads running: the caller steps the bikes itself.
int step_bikes_in_turn(void (*plain_step)(int slot));

// Bike turns taken side by side so far (a count for tests and benches).
extern int bikes_stepped_beside;
