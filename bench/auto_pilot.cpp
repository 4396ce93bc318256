// The auto pilot's cost per bike and tick beside the bike step's, for eight
// auto pilot riders racing on the shipped Rabbit Hill with its shipped
// expert lines. The race is ridden for 20 s past the gate drop and 20 s
// more (the whole race tick, per rider); then, on that moment held still,
// bike_step and auto_pilot_update are run for each rider in turn. Neither changes what the other reads in a way that grows
// its cost: the world does not step, so the auto pilot finds the same
// places on its lines and the bike step the same contacts every time.
// ratio_to_bike_step is the auto pilot's time over the bike step's.

#include "ai/ai.h"
#include "files/files.h"
#include "game/game.h"
#include "sim/sim.h"
#include "track/track.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>

namespace {

using bench::build_folder;

constexpr int riders = 8;
const char* const models[riders] = {"zk125", "vrf250", "jy125", "zk250f", "vr125", "ewz250", "ew125", "jy250f"};
const char* const personalities[riders] = {"charger", "cruiser", "sprinter", "charger", "cruiser", "sprinter",
    "charger", "cruiser"};

bool ready = false;
double bike_step_ns = 0;

void drop_bike(bike* b, float x, float z, float yaw)
{
    bike_drop_from(b, x, terrain_height_at(the_terrain, x, z), z, yaw);
    bike_wake(b);
}

// Rabbit Hill, its expert lines and eight riders 20 s into a race.
bool set_up()
{
    if (ready)
        return true;
    setenv("QZ_HOME", build_folder().c_str(), 1);
    std::string user = "/tmp/brakmoor-bench-" + std::to_string(getpid());
    setenv("XDG_DATA_HOME", user.c_str(), 1);
    bench::open_world();
    terrain* ground = static_cast<terrain*>(calloc(1, sizeof(terrain)));
    terrain_reset(ground);
    if (!terrain_load(ground, "@rabbithill", 0, nullptr))
        return false;
    the_terrain = ground;
    track_name = "rabbithill";
    read_timing_gates("@rabbithill/timing_gates");
    read_statues("@rabbithill/statues");
    if (line_store_segments() == 0)
        return false;
    lines_read_file(2);
    lines_prune();
    auto_pilot_plan_all();
    race_clock = 0;
    race_start_tick = 256;
    race_final_laps = 3;
    random_seed(7);
    roost_pool_reset();
    state_history_clear_all();
    for (int s = 0; s < rider_slot_count; s++) {
        slot_bike[s] = nullptr;
        slot_control[s] = 1;
    }
    for (int s = 0; s < riders; s++) {
        float x, z, yaw;
        grid_position(s, start_gate_piece_count, &x, &z, &yaw);
        bike* b = bike_create(models[s], s, "1", nullptr, nullptr, nullptr, nullptr);
        slot_bike[s] = b;
        slot_control[s] = 2;
        drop_bike(b, x, z, yaw);
        bike_set_autopilot_personality(b, personalities[s]);
    }
    for (int index = 0; index < line_store_segments(); index++)
        for (int j = 0; j < line_slots_per_segment; j++)
            line_store_slot(index, j)->last_picked = -1000000;
    update_classification();
    while (race_clock < race_start_tick + 20 * 128)
        race_tick();
    ready = true;
    return true;
}

using bench::thread_ns;

// The whole race tick per rider, racing on for 20 s from the moment above
// (first, while the world is as the race left it).
void race_tick_per_rider(benchmark::State& state)
{
    if (!set_up()) {
        state.SkipWithError("no shipped track or lines");
        return;
    }
    double spent = 0;
    int64_t ticks = 0;
    for (auto _ : state) {
        double start = thread_ns();
        race_tick();
        spent += thread_ns() - start;
        ticks += riders;
    }
    state.counters["ns_per_bike_tick"] = spent / double(ticks);
    state.SetItemsProcessed(ticks);
}
BENCHMARK(race_tick_per_rider)->Iterations(2560);

void bike_step_per_rider(benchmark::State& state)
{
    if (!set_up()) {
        state.SkipWithError("no shipped track or lines");
        return;
    }
    bike_step_ns = bench::time_per_rider(state, riders, [](int s) { bike_step(slot_bike[s]); });
}
BENCHMARK(bike_step_per_rider);

void auto_pilot_per_rider(benchmark::State& state)
{
    if (!set_up()) {
        state.SkipWithError("no shipped track or lines");
        return;
    }
    double ours = bench::time_per_rider(state, riders, [](int s) { auto_pilot_update(slot_bike[s]); });
    if (bike_step_ns > 0)
        state.counters["ratio_to_bike_step"] = ours / bike_step_ns;
}
BENCHMARK(auto_pilot_per_rider);


} // namespace
