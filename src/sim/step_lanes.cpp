// The bikes' own steps and their auto pilots side by side on the physics
// threads.
//
// After the world step the round of bike steps moves no body: the bodies'
// poses and velocities are those the world step left until the next one
// (no update or step sets a frame's pose or velocity; the rider put back on
// its bike is the bike's own body). So what one bike's update and step read
// of other bikes, their frames through the traffic index, is the same
// whichever bikes of the round have been stepped before it. The rest each
// writes is its own: its fields, the forces on its own bodies (summed in
// the order its own update and step add them, as no other bike adds to
// them in the round), its own joints' parameters.
//
// What is shared waits in the sink of the thread that ran the bike: the
// contact joints and one-step motors, which go into the one joint group in
// the order the world step meets them. The race's thread then makes them
// bike by bike in slot order, and does each bike's learning and traffic
// note after its joints, as the plain round does.
//
// What a bike's update or learning may do that reaches beyond it (a random
// number drawn, a line picked from the store, a gate passed, a crash
// charged) depends on the bikes before it and is read by those after; and a
// step that throws its rider off or puts it back on attaches or lets go of
// a joint, which changes the order of the bodies' lists of joints against
// the joints made later. Such a bike is asked of the auto pilot and of the
// step before its turn, and taken by the plain step in its place, the run
// before it finished first.

#include "sim/step_lanes_local.h"

#include "track/track.h"

namespace {

thread_local step_sink* thread_step_sink = nullptr;

// One bike's part of its thread's sink.
struct step_share {
    int lane;
    size_t first_contact, contacts;
    size_t first_motor, motors;
    size_t first_statue, statues;
};

step_sink step_sinks[physics_lane_limit];
step_share step_shares[rider_slot_count];
int run_slots[rider_slot_count];

// Room for a whole field's joints in one thread's sink (a thread may take
// every bike of a round): the rider springs, and the tethers and shape
// contacts of a crash. A round that needs more grows the sink once.
constexpr size_t step_sink_contacts = 32 * rider_slot_count;
constexpr size_t step_sink_motors = 2 * rider_slot_count;

void step_sink_ready(step_sink* sink)
{
    if (sink->joints.contacts.capacity() < step_sink_contacts) {
        sink->joints.contacts.reserve(step_sink_contacts);
        sink->joints.touched_statues.reserve(size_t(rider_slot_count));
        sink->motors.reserve(step_sink_motors);
    }
    sink->joints.contacts.clear();
    sink->joints.touched_statues.clear();
    sink->joints.records_hits = false;
    sink->motors.clear();
}

void step_one_bike(void*, int lane, int item)
{
    step_sink* sink = &step_sinks[lane];
    step_share& share = step_shares[item];
    int s = run_slots[item];
    bike* b = slot_bike[s];
    share.lane = lane;
    share.first_contact = sink->joints.contacts.size();
    share.first_motor = sink->motors.size();
    share.first_statue = sink->joints.touched_statues.size();
    set_current_contact_sink(&sink->joints);
    thread_step_sink = sink;
    if (slot_control[s] == 2 && race_pilot.update)
        race_pilot.update(b);
    bike_step(b);
    thread_step_sink = nullptr;
    set_current_contact_sink(nullptr);
    share.contacts = sink->joints.contacts.size() - share.first_contact;
    share.motors = sink->motors.size() - share.first_motor;
    share.statues = sink->joints.touched_statues.size() - share.first_statue;
}

void make_contact(const deferred_contact& c)
{
    contact_joint_create(&c.request, c.body1, c.body2, c.feedback);
}

// The joints one bike's update and step asked for, made as they asked.
void finish_step(const step_share& share)
{
    const step_sink& sink = step_sinks[share.lane];
    size_t next = share.first_contact, end = share.first_contact + share.contacts;
    for (size_t m = share.first_motor; m < share.first_motor + share.motors; m++) {
        const deferred_motor& motor = sink.motors[m];
        for (; next < motor.after_contacts && next < end; next++)
            make_contact(sink.joints.contacts[next]);
        one_step_motor(motor.body, motor.axis, motor.velocity, motor.max_torque);
    }
    for (; next < end; next++)
        make_contact(sink.joints.contacts[next]);
    for (size_t k = share.first_statue; k < share.first_statue + share.statues; k++) {
        int index = sink.joints.touched_statues[k];
        if (index >= 0 && index < statue_list.count)
            grow_array_at<statue>(&statue_list, index)->touch_tick = race_clock;
    }
}

// The bikes of run_slots[0 .. count - 1], each of whose update, step and
// learning touch only itself: their updates and steps side by side, then in slot
// order their joints, learning and traffic notes.
void step_run(int count, int lanes, void (*plain_step)(int slot))
{
    if (count <= 0)
        return;
    if (count == 1) {
        plain_step(run_slots[0]);
        return;
    }
    for (int i = 0; i < lanes && i < physics_lane_limit; i++)
        step_sink_ready(&step_sinks[i]);
    if (!world_threads_share(ode_world, count, step_one_bike, nullptr))
        for (int k = 0; k < count; k++)
            step_one_bike(nullptr, 0, k);
    bikes_stepped_beside += count;
    for (int k = 0; k < count; k++) {
        bike* b = slot_bike[run_slots[k]];
        finish_step(step_shares[k]);
        // The plain round's learning and traffic note, offline.
        if (race_pilot.learn)
            race_pilot.learn(b);
        if (race_pilot.traffic_moved)
            race_pilot.traffic_moved(b);
    }
}

bool update_is_own(int s)
{
    if (slot_control[s] != 2 || !race_pilot.update)
        return true;
    return race_pilot.update_is_own && race_pilot.update_is_own(slot_bike[s]);
}

bool learn_is_own(int s)
{
    if (!race_pilot.learn)
        return true;
    return race_pilot.learn_is_own && race_pilot.learn_is_own(slot_bike[s]);
}

} // namespace

int bikes_stepped_beside = 0;

step_sink* current_step_sink()
{
    return thread_step_sink;
}

int step_bikes_in_turn(void (*plain_step)(int slot))
{
    int lanes = world_threads_lanes(ode_world);
    if (lanes <= 1 || current_contact_sink() || current_step_sink())
        return 0;
    if (lanes > physics_lane_limit)
        return 0;
    int count = 0;
    for (int s = 0; s < rider_slot_count; s++) {
        if (!slot_bike[s])
            continue;
        // Asked once every bike before it that reaches beyond itself is
        // done (the bikes of the run before it touch only themselves).
        if (update_is_own(s) && bike_step_is_own(slot_bike[s]) && learn_is_own(s)) {
            run_slots[count++] = s;
            continue;
        }
        step_run(count, lanes, plain_step);
        count = 0;
        plain_step(s);
    }
    step_run(count, lanes, plain_step);
    return 1;
}
