// The whole race tick on the shipped Rabbit Hill, set up the way the game
// sets a race up, with 1, 8, 40, 80 and 160 auto pilot riders, timed from
// 10 s after the gate drops (the field spread out over the first straights
// and turns, not bunched at the gate).
//
// The world step runs on BRAKMOOR_PHYSICS_THREADS threads (world_step; 0 or
// 1: the plain dWorldStep, unset: the game's default), said by `threads`.
// With more than one, the processor-time counters are this thread's share.
//
// Counters, in processor time of this thread (the machine is shared) but
// for the wall-clock ones:
//   tick_us        our whole race tick
//   tick_wall_us   the same in wall-clock time
//   tick_cpu_us    the same in processor time of the whole process: this
//                  thread's and the physics threads'
//   step_wall_us   world_step alone at the sampled moments, wall clock
//   world_step_us  world_step alone on the same world, bodies, joints and the
//                  contact joints our tick made, at moments sampled from the
//                  same run
//   tick_to_step   the two over each other
//   ratio_to_40    this field's tick over the 40-rider field's (when that
//                  field ran first in the same process)
//   apart_step_us  world_step alone at the same moments with the contacts
//                  between two bikes left out, every bike its own island:
//                  what the step costs the piled-up bikes (timing only; the
//                  race goes on from the real step)
//   contacts       contact joints a tick, bike_contacts those between bikes
//   pile_max       bikes in the largest island (bikes joined by contacts),
//                  piled the bikes in islands of two or more, at the same
//                  moments

#include "shipped_race.h"

#include "render/render.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using bench::thread_ns;

double clock_ns(clockid_t clock)
{
    timespec now;
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}
double wall_ns()
{
    return clock_ns(CLOCK_MONOTONIC);
}
double process_ns()
{
    return clock_ns(CLOCK_PROCESS_CPUTIME_ID);
}

bool set_up()
{
    static int state = 0;
    if (state)
        return state > 0;
    state = -1;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    static std::string user = "/tmp/brakmoor-bench-" + std::to_string(getpid());
    std::string data = bench::build_folder();
    mkdir(user.c_str(), 0700);
    shipped_race::use_folders(data.c_str(), user.c_str());
    if (!bench::open_gl_window("race tick bench") || !shipped_race::choose_track("rabbithill"))
        return false;
    shipped_race::open_world();
    state = 1;
    return true;
}

// One body's state, so that a sampled moment can be stepped again by bare ODE.
struct body_state {
    dBodyID body;
    dReal position[3], quaternion[4], linear[3], angular[3], force[3], torque[3];
};

void save_bodies(int riders, std::vector<body_state>* out)
{
    out->clear();
    for (int s = 0; s < riders; s++) {
        bike* b = slot_bike[s];
        for (dBodyID body :
            {b->frame, b->front_wheel, b->rear_wheel, b->fork_upper, b->fork_lower, b->swingarm, b->rider}) {
            body_state st;
            st.body = body;
            memcpy(st.position, dBodyGetPosition(body), sizeof st.position);
            memcpy(st.quaternion, dBodyGetQuaternion(body), sizeof st.quaternion);
            memcpy(st.linear, dBodyGetLinearVel(body), sizeof st.linear);
            memcpy(st.angular, dBodyGetAngularVel(body), sizeof st.angular);
            memcpy(st.force, dBodyGetForce(body), sizeof st.force);
            memcpy(st.torque, dBodyGetTorque(body), sizeof st.torque);
            out->push_back(st);
        }
    }
}

void restore_bodies(const std::vector<body_state>& saved)
{
    for (const body_state& st : saved) {
        dBodySetPosition(st.body, st.position[0], st.position[1], st.position[2]);
        dBodySetQuaternion(st.body, st.quaternion);
        dBodySetLinearVel(st.body, st.linear[0], st.linear[1], st.linear[2]);
        dBodySetAngularVel(st.body, st.angular[0], st.angular[1], st.angular[2]);
        dBodySetForce(st.body, st.force[0], st.force[1], st.force[2]);
        dBodySetTorque(st.body, st.torque[0], st.torque[1], st.torque[2]);
    }
}

// The contact joints of one of our ticks, as asked of ODE.
struct recorded_contact {
    dContact contact;
    dBodyID body1, body2;
};
std::vector<recorded_contact> recorded;

void record_contact(const dContact* c, dBodyID b1, dBodyID b2, const dJointFeedback*)
{
    recorded.push_back({*c, b1, b2});
}

// Racing time measured: two seconds, with a bare world step every 16th tick.
constexpr int measured_ticks = 256;
constexpr int bare_every = 16;
constexpr int bare_repeats = 4;

std::map<int, double> tick_us_by_field;

// The bike each body of the first `riders` slots belongs to.
std::map<dBodyID, int> bike_of_body(int riders)
{
    std::map<dBodyID, int> owner;
    for (int s = 0; s < riders; s++) {
        bike* b = slot_bike[s];
        for (dBodyID body :
            {b->frame, b->front_wheel, b->rear_wheel, b->fork_upper, b->fork_lower, b->swingarm, b->rider})
            owner[body] = s;
    }
    return owner;
}

int island_root(std::vector<int>& parent, int k)
{
    while (parent[size_t(k)] != k)
        k = parent[size_t(k)] = parent[size_t(parent[size_t(k)])];
    return k;
}

// The islands of bikes the recorded contacts join.
struct pile_count {
    int largest = 0, piled = 0, between_bikes = 0;
};
pile_count count_piles(const std::map<dBodyID, int>& owner, int riders)
{
    std::vector<int> parent(static_cast<size_t>(riders));
    for (int k = 0; k < riders; k++)
        parent[size_t(k)] = k;
    pile_count c;
    for (const recorded_contact& rc : recorded) {
        auto a = owner.find(rc.body1), b = owner.find(rc.body2);
        if (a == owner.end() || b == owner.end() || a->second == b->second)
            continue;
        c.between_bikes++;
        parent[size_t(island_root(parent, a->second))] = island_root(parent, b->second);
    }
    std::vector<int> size(size_t(riders), 0);
    for (int k = 0; k < riders; k++)
        size[size_t(island_root(parent, k))]++;
    for (int n : size) {
        c.largest = n > c.largest ? n : c.largest;
        c.piled += n >= 2 ? n : 0;
    }
    return c;
}

void race_tick_field(benchmark::State& state)
{
    if (!set_up()) {
        state.SkipWithError("no GL context or no shipped track beside the bench");
        return;
    }
    int riders = int(state.range(0));
    shipped_race::start_race(riders, 1, 3, robot_skill_count - 1);
    for (int s = 0; s < riders; s++)
        if (!slot_bike[s]) {
            state.SkipWithError("the race could not be set up");
            return;
        }
    while (race_clock < race_start_tick + 10 * 128)
        race_tick();

    recorded.reserve(size_t(riders) * 64);
    std::vector<body_state> before, after;
    std::map<dBodyID, int> owner = bike_of_body(riders);
    double ours = 0, ours_wall = 0, ours_process = 0, bare = 0, bare_wall = 0, apart = 0;
    int ticks = 0, bare_steps = 0, samples = 0;
    double contacts = 0, bike_contacts = 0, pile_max = 0, piled = 0;
    for (auto _ : state) {
        for (int n = 0; n < measured_ticks; n++, ticks++) {
            if (n % bare_every != 0) {
                double start = thread_ns(), start_wall = wall_ns(), start_process = process_ns();
                race_tick();
                ours += thread_ns() - start;
                ours_wall += wall_ns() - start_wall;
                ours_process += process_ns() - start_process;
                continue;
            }
            // This tick's contacts are kept, and its world step done again
            // by ODE alone from the moment before it. The dynamics do not
            // take the recording into account, so its cost is left out.
            save_bodies(riders, &before);
            recorded.clear();
            contact_joint_hook = record_contact;
            race_tick();
            contact_joint_hook = nullptr;
            save_bodies(riders, &after);
            for (int k = 0; k < bare_repeats; k++) {
                restore_bodies(before);
                double start = thread_ns(), start_wall = wall_ns();
                for (recorded_contact& c : recorded) {
                    dJointID j = dJointCreateContact(ode_world, contact_group, &c.contact);
                    dJointAttach(j, c.body1, c.body2);
                }
                world_step(ode_world, tick_length, riders);
                dJointGroupEmpty(contact_group);
                bare += thread_ns() - start;
                bare_wall += wall_ns() - start_wall;
                bare_steps++;
                restore_bodies(before);
                start = thread_ns();
                for (recorded_contact& c : recorded) {
                    auto a = owner.find(c.body1), b = owner.find(c.body2);
                    if (a != owner.end() && b != owner.end() && a->second != b->second)
                        continue;
                    dJointID j = dJointCreateContact(ode_world, contact_group, &c.contact);
                    dJointAttach(j, c.body1, c.body2);
                }
                world_step(ode_world, tick_length, riders);
                dJointGroupEmpty(contact_group);
                apart += thread_ns() - start;
            }
            pile_count piles = count_piles(owner, riders);
            samples++;
            contacts += double(recorded.size());
            bike_contacts += piles.between_bikes;
            pile_max += piles.largest;
            piled += piles.piled;
            restore_bodies(after);
            ticks--;
        }
    }
    double tick_us = ours / double(ticks) / 1000.0;
    double step_us = bare / double(bare_steps) / 1000.0;
    tick_us_by_field[riders] = tick_us;
    state.counters["tick_us"] = tick_us;
    state.counters["tick_wall_us"] = ours_wall / double(ticks) / 1000.0;
    state.counters["tick_cpu_us"] = ours_process / double(ticks) / 1000.0;
    state.counters["step_wall_us"] = bare_wall / double(bare_steps) / 1000.0;
    // The threads the world was stepped on (a small field takes the plain step).
    unsigned attached = dWorldGetStepIslandsProcessingMaxThreadCount(ode_world);
    state.counters["threads"] = attached > 1 ? double(attached) : 1.0;
    state.counters["world_step_us"] = step_us;
    state.counters["tick_to_step"] = step_us > 0 ? tick_us / step_us : 0.0;
    state.counters["apart_step_us"] = apart / double(bare_steps) / 1000.0;
    state.counters["contacts"] = contacts / samples;
    state.counters["bike_contacts"] = bike_contacts / samples;
    state.counters["pile_max"] = pile_max / samples;
    state.counters["piled"] = piled / samples;
    if (tick_us_by_field.count(40) && riders != 40)
        state.counters["ratio_to_40"] = tick_us / tick_us_by_field[40];
    state.SetItemsProcessed(ticks);
}
BENCHMARK(race_tick_field)->Arg(1)->Arg(8)->Arg(40)->Arg(80)->Arg(160)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
