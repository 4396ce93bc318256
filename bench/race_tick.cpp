// The whole race tick on the shipped Rabbit Hill, set up the way the game
// sets a race up, with 1, 8, 40, 80 and 160 auto pilot riders, timed from
// 10 s after the gate drops (the field spread out over the first straights
// and turns, not bunched at the gate), without roost (as the race tests run)
// and at the game's default roost density, 250.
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
//   world_step_us  world_step alone on the same world, bodies and joints
//                  (the contacts our tick made, the one-step motors) at
//                  moments sampled from the same run, stepped from inside
//                  the tick just before its own step
//   own_step_us    the world step the tick itself runs, timed in every
//                  tick that is not sampled (the bare steps of a sampled
//                  tick leave its own step a warm start)
//   tick_to_step   our tick over its own step, in the ticks not sampled,
//                  each without the thread-clock reads that time it: the
//                  tick holds three reads' worth (the halves of its own two
//                  and the two whole reads that time the step), the step one
//                  (the halves of those two); a read costs clock_read_ns,
//                  timed as the bench starts (a system call here, about
//                  half a microsecond: at 8 riders a hundredth of the ratio)
//   clock_read_ns  one read of the thread's processor-time clock
//   bare_to_step   our tick over the bare world step (four steps again of
//                  the sampled moments, one after the other: the later ones
//                  find ODE's data where the one before left it)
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
//   particles      roost particles in flight, at the same moments
//   ode_messages   messages ODE gave in the measured ticks (a failing solve
//                  says "LCP internal error"): 0 when all is well

#include "shipped_race.h"

#include "render/render.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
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

// What one read of this thread's processor-time clock costs, in its own
// time: the mean over a run of reads back to back.
double clock_read_ns = 0;
void time_clock_reads()
{
    constexpr int reads = 4000;
    double first = thread_ns(), last = first;
    for (int k = 0; k < reads; k++)
        last = thread_ns();
    clock_read_ns = (last - first) / double(reads);
}

bool set_up()
{
    static int state = 0;
    if (state)
        return state > 0;
    state = -1;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    static bench::temp_user_folder folder("/tmp/brakmoor-bench-");
    const std::string& user = folder.path;
    std::string data = bench::build_folder();
    mkdir(user.c_str(), 0700);
    shipped_race::use_folders(data.c_str(), user.c_str());
    if (!bench::open_gl_window("race tick bench") || !shipped_race::choose_track("rabbithill"))
        return false;
    shipped_race::open_world();
    time_clock_reads();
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

// Racing time measured: two seconds, with a bare world step every 16th tick.
constexpr int measured_ticks = 256;
constexpr int bare_every = 16;
constexpr int bare_repeats = 4;

// Our tick a rider by field and roost density.
std::map<std::pair<int, int>, double> tick_us_by_field;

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

// The bare steps of a sampled tick. They run from inside the tick, just
// before its own world step, so that ODE gets exactly the joints that step
// gets: this tick's contacts and the one-step motors the bikes' previous
// steps made for it. (Stepped again after the tick, the group would hold the
// motors made for the next step instead, posed for another moment, and
// emptying it would take them from the next tick: that is what made ODE's
// solver fail now and then on those steps alone.) The bodies are put back
// after each step, the race then goes on from the real step.
struct sampled_step {
    int riders = 0;
    std::map<dBodyID, int> owner;
    std::vector<body_state> saved;
    std::vector<dJointID> between_bikes; // contact joints joining two bikes
    bool wanted = false;                 // step the coming tick again
    double hook_ns = 0;                  // this thread's time in the hook, left out of the tick
    double hook_wall_ns = 0;
    double hook_process_ns = 0;
    double bare = 0, bare_wall = 0, apart = 0;
    int bare_steps = 0, samples = 0;
    double step_from = 0;               // this thread's clock as the tick's own step began
    double own_step = 0, own_tick = 0;  // in the ticks not sampled
    int own_steps = 0;
    double contacts = 0, bike_contacts = 0, pile_max = 0, piled = 0;
    double particles = 0;
};
sampled_step sample;

// The contact joints of the world's bodies that join two bikes, each once;
// counts the islands of bikes they make.
void find_bike_contacts(int* contacts)
{
    sampled_step& m = sample;
    m.between_bikes.clear();
    std::vector<int> parent(size_t(m.riders));
    for (int k = 0; k < m.riders; k++)
        parent[size_t(k)] = k;
    int all = 0;
    for (const body_state& st : m.saved) {
        for (int i = 0, n = dBodyGetNumJoints(st.body); i < n; i++) {
            dJointID j = dBodyGetJoint(st.body, i);
            if (dJointGetType(j) != dJointTypeContact || dJointGetBody(j, 0) != st.body)
                continue;
            all++;
            auto a = m.owner.find(dJointGetBody(j, 0)), b = m.owner.find(dJointGetBody(j, 1));
            if (a == m.owner.end() || b == m.owner.end() || a->second == b->second)
                continue;
            m.between_bikes.push_back(j);
            parent[size_t(island_root(parent, a->second))] = island_root(parent, b->second);
        }
    }
    std::vector<int> size(size_t(m.riders), 0);
    for (int k = 0; k < m.riders; k++)
        size[size_t(island_root(parent, k))]++;
    int largest = 0, piled = 0;
    for (int n : size) {
        largest = n > largest ? n : largest;
        piled += n >= 2 ? n : 0;
    }
    m.bike_contacts += double(m.between_bikes.size());
    m.pile_max += largest;
    m.piled += piled;
    *contacts = all;
}

void step_again(int bikes)
{
    sampled_step& m = sample;
    if (!m.wanted) {
        m.step_from = thread_ns();
        return;
    }
    m.wanted = false;
    double start = thread_ns(), start_wall = wall_ns(), start_process = process_ns();
    save_bodies(m.riders, &m.saved);
    int contacts = 0;
    find_bike_contacts(&contacts);
    m.contacts += contacts;
    for (const roost_particle* p = roost_live; p; p = p->next)
        m.particles++;
    m.samples++;
    for (int k = 0; k < bare_repeats; k++) {
        restore_bodies(m.saved);
        double t = thread_ns(), w = wall_ns();
        world_step(ode_world, tick_length, bikes);
        m.bare += thread_ns() - t;
        m.bare_wall += wall_ns() - w;
        m.bare_steps++;
        // The same without the contacts between two bikes: every bike its
        // own island.
        restore_bodies(m.saved);
        for (dJointID j : m.between_bikes)
            dJointDisable(j);
        t = thread_ns();
        world_step(ode_world, tick_length, bikes);
        m.apart += thread_ns() - t;
        for (dJointID j : m.between_bikes)
            dJointEnable(j);
    }
    restore_bodies(m.saved);
    m.hook_ns += thread_ns() - start;
    m.hook_wall_ns += wall_ns() - start_wall;
    m.hook_process_ns += process_ns() - start_process;
    m.step_from = -1;
}

// The tick's own step, timed where it was not stepped again just before.
void own_step_done()
{
    sampled_step& m = sample;
    if (m.step_from < 0)
        return;
    m.own_step += thread_ns() - m.step_from - clock_read_ns;
    m.own_steps++;
}

// Counts the ODE messages of the run (a failing solve says so through one).
int ode_messages = 0;
void count_message(int, const char*, va_list)
{
    ode_messages++;
}

void race_tick_field(benchmark::State& state)
{
    if (!set_up()) {
        state.SkipWithError("no GL context or no shipped track beside the bench");
        return;
    }
    int riders = int(state.range(0));
    roost_density = int(state.range(1));
    shipped_race::start_race(riders, 1, 3, robot_skill_count - 1);
    for (int s = 0; s < riders; s++)
        if (!slot_bike[s]) {
            state.SkipWithError("the race could not be set up");
            return;
        }
    while (race_clock < race_start_tick + 10 * 128)
        race_tick();

    sample = sampled_step();
    sample.riders = riders;
    sample.owner = bike_of_body(riders);
    sample.saved.reserve(size_t(riders) * 7);
    race_step_hook = step_again;
    race_stepped_hook = own_step_done;
    ode_messages = 0;
    dSetMessageHandler(count_message);
    double ours = 0, ours_wall = 0, ours_process = 0;
    int ticks = 0;
    for (auto _ : state) {
        for (int n = 0; n < measured_ticks; n++, ticks++) {
            bool sampled = n % bare_every == 0;
            sample.wanted = sampled;
            double hook = sample.hook_ns, hook_wall = sample.hook_wall_ns, hook_process = sample.hook_process_ns;
            // The thread's clock last, so that the other two reads are not
            // in its interval.
            double start_process = process_ns(), start_wall = wall_ns(), start = thread_ns();
            race_tick();
            double took = thread_ns() - start - (sample.hook_ns - hook);
            ours += took;
            if (!sampled)
                sample.own_tick += took - 3.0 * clock_read_ns;
            ours_wall += wall_ns() - start_wall - (sample.hook_wall_ns - hook_wall);
            ours_process += process_ns() - start_process - (sample.hook_process_ns - hook_process);
        }
    }
    race_step_hook = nullptr;
    race_stepped_hook = nullptr;
    dSetMessageHandler(nullptr);
    const sampled_step& m = sample;
    int samples = m.samples > 0 ? m.samples : 1;
    double tick_us = ours / double(ticks) / 1000.0;
    double step_us = m.bare_steps ? m.bare / double(m.bare_steps) / 1000.0 : 0.0;
    tick_us_by_field[{riders, roost_density}] = tick_us;
    state.counters["roost"] = roost_density;
    state.counters["tick_us"] = tick_us;
    state.counters["tick_wall_us"] = ours_wall / double(ticks) / 1000.0;
    state.counters["tick_cpu_us"] = ours_process / double(ticks) / 1000.0;
    state.counters["step_wall_us"] = m.bare_steps ? m.bare_wall / double(m.bare_steps) / 1000.0 : 0.0;
    // The threads the world was stepped on (a small field takes the plain step).
    unsigned attached = dWorldGetStepIslandsProcessingMaxThreadCount(ode_world);
    state.counters["threads"] = attached > 1 ? double(attached) : 1.0;
    state.counters["world_step_us"] = step_us;
    state.counters["bare_to_step"] = step_us > 0 ? tick_us / step_us : 0.0;
    state.counters["own_step_us"] = m.own_steps ? m.own_step / double(m.own_steps) / 1000.0 : 0.0;
    state.counters["tick_to_step"] = m.own_step > 0 ? m.own_tick / m.own_step : 0.0;
    state.counters["clock_read_ns"] = clock_read_ns;
    state.counters["apart_step_us"] = m.bare_steps ? m.apart / double(m.bare_steps) / 1000.0 : 0.0;
    state.counters["contacts"] = m.contacts / samples;
    state.counters["bike_contacts"] = m.bike_contacts / samples;
    state.counters["pile_max"] = m.pile_max / samples;
    state.counters["piled"] = m.piled / samples;
    state.counters["particles"] = m.particles / samples;
    state.counters["ode_messages"] = ode_messages;
    auto forty = tick_us_by_field.find({40, roost_density});
    if (forty != tick_us_by_field.end() && riders != 40)
        state.counters["ratio_to_40"] = tick_us / forty->second;
    state.SetItemsProcessed(ticks);
}
// Every field at the roost density the race tests use (0) and at the
// game's default (250).
BENCHMARK(race_tick_field)
    ->ArgNames({"riders", "roost"})
    ->ArgsProduct({{1, 8, 40, 80, 160}, {0, 250}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
