// Demo playback against the live race it was recorded from: eight auto pilot
// riders on the shipped Rabbit Hill, the same half minute after the gate
// drops, simulated (live_race) and played from the demo (demo_playback),
// at the default roost density (250) and without roost (0): the particles
// are thrown and moved for played riders as for live ones, and at the
// default density they are most of what playing costs. Each reports
// ns_per_rider_tick; demo_playback's ratio_to_live is its cost over the
// live race's at the same density.

#include "ai/ai.h"
#include "files/files.h"
#include "game/game.h"
#include "render/render.h"
#include "sim/sim.h"
#include "track/track.h"
#include "ui/ui.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

namespace {

constexpr int riders = 8;
constexpr int measured_ticks = 30 * 128; // after the drop
constexpr int batch_ticks = 128;

using bench::build_folder;

using bench::thread_ns;

int live_kinds[rider_slot_count];
int empty_kinds[rider_slot_count];
int recorded_start_tick = -1;
std::map<int, double> live_ns_per_rider_tick; // by roost density

// The window, the world and Rabbit Hill selected, then one recorded race
// long enough for every measured tick.
bool set_up()
{
    if (recorded_start_tick >= 0)
        return true;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("QZ_HOME", build_folder().c_str(), 1);
    static bench::temp_user_folder folder("/tmp/brakmoor-bench-demo-");
    const std::string& user = folder.path;
    setenv("XDG_DATA_HOME", user.c_str(), 1);
    if (!bench::open_gl_window("demo playback bench"))
        return false;
    bench::open_world();
    the_terrain = static_cast<terrain*>(calloc(1, sizeof(terrain)));
    terrain_reset(the_terrain);
    if (build_track_list(data_file_list()) == 0)
        return false;
    setting_track.current = -1;
    for (int i = 0; i < track_count; i++)
        if (!strcmp(track_folders[i], "rabbithill"))
            setting_track.current = i;
    if (setting_track.current < 0)
        return false;
    for (int s = 0; s < riders; s++)
        live_kinds[s] = 2;
    roost_density = 250;

    demo_backups = 0;
    demo_play_path = nullptr;
    race_clock = 0;
    // The riders race on the track's own novice lines.
    reset_race(live_kinds, 0, 1, 0, 3, 0);
    if (!track_loaded())
        return false;
    if (!demo_record_stream)
        return false;
    while (race_clock < race_start_tick + measured_ticks + 2 * batch_ticks)
        race_tick();
    recorded_start_tick = race_start_tick;
    demo_record_stop();
    return true;
}

// A new race (live or played) run up to the drop, untimed.
void start_race(bool play)
{
    race_clock = 0;
    reset_race(play ? empty_kinds : live_kinds, play ? 1 : 0, 0, 0, 3, 0);
    while (race_clock < race_start_tick)
        race_tick();
}

// Measures batches of ticks after the drop; the race starts again when the
// measured half minute is used up.
double run(benchmark::State& state, bool play)
{
    roost_density = int(state.range(0));
    start_race(play);
    double spent = 0;
    int64_t ticks = 0;
    for (auto _ : state) {
        if (race_clock + batch_ticks > race_start_tick + measured_ticks)
            start_race(play);
        double start = thread_ns();
        for (int n = 0; n < batch_ticks; n++)
            race_tick();
        double used = thread_ns() - start;
        state.SetIterationTime(used * 1e-9);
        spent += used;
        ticks += batch_ticks;
    }
    double per_rider_tick = ticks ? spent / double(ticks) / riders : 0;
    state.counters["ns_per_rider_tick"] = per_rider_tick;
    state.SetItemsProcessed(ticks * riders);
    return per_rider_tick;
}

void live_race(benchmark::State& state)
{
    if (!set_up()) {
        state.SkipWithError("no GL context or no shipped track");
        return;
    }
    live_ns_per_rider_tick[int(state.range(0))] = run(state, false);
}
BENCHMARK(live_race)->Arg(250)->Arg(0)->UseManualTime()->Unit(benchmark::kMicrosecond);

void demo_playback(benchmark::State& state)
{
    if (!set_up()) {
        state.SkipWithError("no GL context or no shipped track");
        return;
    }
    double ours = run(state, true);
    if (race_start_tick != recorded_start_tick || demo_rider_count != riders) {
        state.SkipWithError("the recorded race did not play");
        return;
    }
    double live = live_ns_per_rider_tick[int(state.range(0))];
    if (live > 0)
        state.counters["ratio_to_live"] = ours / live;
}
BENCHMARK(demo_playback)->Arg(250)->Arg(0)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
