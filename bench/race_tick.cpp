// The race tick with 1, 8 and 40 riders on the shipped track, against bare
// ODE: the same world, bodies and joints, with the contact joints our tick
// made replayed, stepped by dWorldStep alone. race_tick's ratio_to_bare
// counter is our whole tick over ODE's step for the same rider count.

#include "ai/ai.h"
#include "files/files.h"
#include "game/game.h"
#include "render/render.h"
#include "sim/sim.h"
#include "track/track.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using bench::build_folder;

terrain* ground = nullptr;

// The world, a GL context for the bikes' number plates, and Rabbit Hill.
bool set_up()
{
    if (ground)
        return true;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("QZ_HOME", build_folder().c_str(), 1);
    std::string user = "/tmp/brakmoor-bench-" + std::to_string(getpid());
    setenv("XDG_DATA_HOME", user.c_str(), 1);
    if (!bench::open_gl_window("race tick bench"))
        return false;
    bench::open_world();
    ground = static_cast<terrain*>(calloc(1, sizeof(terrain)));
    terrain_reset(ground);
    if (!terrain_load(ground, "@rabbithill", 0, nullptr))
        return false;
    the_terrain = ground;
    track_name = "rabbithill";
    read_timing_gates("@rabbithill/timing_gates");
    read_statues("@rabbithill/statues");
    roost_density = 250;
    return gate_count > 0;
}

// One body's state, to put the race back where it started.
struct body_state {
    dBodyID body;
    dReal position[3], quaternion[4], linear[3], angular[3];
};

struct race {
    std::vector<body_state> saved;
    int riders;

    explicit race(int n) : riders(n)
    {
        race_clock = 0;
        race_start_tick = 0;
        random_seed(3);
        roost_pool_reset();
        state_history_clear_all();
        for (int s = 0; s < rider_slot_count; s++) {
            slot_bike[s] = nullptr;
            slot_control[s] = 1;
        }
        // A grid behind the start line: rows of eight, 4 ft apart.
        float x0 = start_gate_piece_count > 0 ? start_gate_pieces[0].pivot[0] : 600.0f;
        float z0 = start_gate_piece_count > 0 ? start_gate_pieces[0].pivot[2] : 200.0f;
        for (int s = 0; s < n; s++) {
            bike* b = bike_create("vrf450(2013)", s, "1", nullptr, nullptr, nullptr, nullptr);
            float x = x0 + 4.0f * float(s % 8), z = z0 + 8.0f * float(s / 8);
            bike_move(b, x, terrain_height_at(ground, x, z), z);
            slot_bike[s] = b;
            slot_control[s] = s == 0 ? 0 : 2;
            if (s)
                bike_set_autopilot_personality(b, "charger");
            for (dBodyID body : {b->frame, b->front_wheel, b->rear_wheel, b->fork_upper, b->fork_lower, b->swingarm,
                     b->rider}) {
                body_state st = {body, {}, {}, {}, {}};
                saved.push_back(st);
            }
        }
        save();
    }
    ~race()
    {
        for (int s = 0; s < riders; s++) {
            bike_free(slot_bike[s]);
            slot_bike[s] = nullptr;
        }
    }
    void save()
    {
        for (body_state& st : saved) {
            const dReal* p = dBodyGetPosition(st.body);
            const dReal* q = dBodyGetQuaternion(st.body);
            const dReal* v = dBodyGetLinearVel(st.body);
            const dReal* w = dBodyGetAngularVel(st.body);
            for (int k = 0; k < 3; k++) {
                st.position[k] = p[k];
                st.linear[k] = v[k];
                st.angular[k] = w[k];
            }
            for (int k = 0; k < 4; k++)
                st.quaternion[k] = q[k];
        }
    }
    // Back to the grid, so that a long run does not fall away from the track.
    void restore()
    {
        for (const body_state& st : saved) {
            dBodySetPosition(st.body, st.position[0], st.position[1], st.position[2]);
            dBodySetQuaternion(st.body, st.quaternion);
            dBodySetLinearVel(st.body, st.linear[0], st.linear[1], st.linear[2]);
            dBodySetAngularVel(st.body, st.angular[0], st.angular[1], st.angular[2]);
        }
        race_clock = 0;
    }
};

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

// Ticks between returns to the grid: a second and a half of racing.
constexpr int ticks_per_run = 192;

using bench::thread_ns;

std::map<int, double> bare_ns_per_tick;

void bare_world_step(benchmark::State& state)
{
    if (!set_up()) {
        state.SkipWithError("no GL context or no shipped track");
        return;
    }
    race r(int(state.range(0)));
    // The contacts our tick makes at the grid.
    recorded.clear();
    contact_joint_hook = record_contact;
    race_tick();
    contact_joint_hook = nullptr;
    r.restore();
    double spent = 0;
    int64_t ticks = 0;
    while (state.KeepRunningBatch(ticks_per_run)) {
        r.restore();
        double start = thread_ns();
        for (int n = 0; n < ticks_per_run; n++) {
            for (recorded_contact& c : recorded) {
                dJointID j = dJointCreateContact(ode_world, contact_group, &c.contact);
                dJointAttach(j, c.body1, c.body2);
            }
            dWorldStep(ode_world, tick_length);
            dJointGroupEmpty(contact_group);
        }
        spent += thread_ns() - start;
        ticks += ticks_per_run;
    }
    bare_ns_per_tick[int(state.range(0))] = spent / double(ticks);
    state.counters["contacts"] = double(recorded.size());
    state.SetItemsProcessed(ticks);
}
BENCHMARK(bare_world_step)->Arg(1)->Arg(8)->Arg(40)->Unit(benchmark::kMicrosecond);

void race_tick_riders(benchmark::State& state)
{
    if (!set_up()) {
        state.SkipWithError("no GL context or no shipped track");
        return;
    }
    race r(int(state.range(0)));
    double spent = 0;
    int64_t ticks = 0;
    while (state.KeepRunningBatch(ticks_per_run)) {
        r.restore();
        double start = thread_ns();
        for (int n = 0; n < ticks_per_run; n++)
            race_tick();
        spent += thread_ns() - start;
        ticks += ticks_per_run;
    }
    double ours = spent / double(ticks);
    double bare = bare_ns_per_tick[int(state.range(0))];
    if (bare > 0)
        state.counters["ratio_to_bare"] = ours / bare;
    state.SetItemsProcessed(ticks);
}
BENCHMARK(race_tick_riders)->Arg(1)->Arg(8)->Arg(40)->Unit(benchmark::kMicrosecond);

} // namespace
