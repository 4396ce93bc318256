// Demo playback against the live race it was recorded from: eight auto pilot
// riders on the shipped Rabbit Hill, the same half minute after the gate
// drops, simulated (live_race) and played from the demo (demo_playback).
// Each reports ns_per_rider_tick; demo_playback's ratio_to_live is its cost
// over the live race's. Until the track has auto pilot lines the riders are
// ridden by the bench itself (scripted_riders 1).

#include "ai/ai.h"
#include "files/files.h"
#include "game/game.h"
#include "render/render.h"
#include "sim/sim.h"
#include "track/track.h"
#include "ui/ui.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

namespace {

constexpr int riders = 8;
constexpr int measured_ticks = 30 * 128; // after the drop
constexpr int batch_ticks = 128;

// The shipped data lives in the build folder, one above this program's.
std::string build_folder()
{
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    path[n] = 0;
    std::string p = path;
    p = p.substr(0, p.rfind('/'));
    return p.substr(0, p.rfind('/'));
}

double thread_ns()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

bool scripted = false; // the auto pilot has no lines: the bench rides the bikes

bool track_has_lines()
{
    for (int index = 0; index < line_store_segments(); index++)
        for (int j = 0; j < line_slots_per_segment; j++)
            if (const line_slot* l = line_store_slot(index, j); l && l->point_count >= 2)
                return true;
    return false;
}

// Without lines the auto pilot holds its riders at the start: then they
// are ridden here, on a throttle and a weave of their own, so that the
// recorded and the live race are of moving bikes.
void ride_without_lines()
{
    if (!scripted || race_clock <= race_start_tick + 64)
        return;
    double t = (race_clock - race_start_tick) * double(tick_length);
    for (int s = 0; s < riders; s++) {
        bike* b = slot_bike[s];
        if (!b || slot_control[s] != 2)
            continue;
        b->personality = 0;
        b->options = uint8_t(b->options | option_stop_wheelies_rising | option_stop_wheelies_front);
        bike_set_automatic_shifting(b, 0);
        bike_set_gear(b, std::min(1 + int(t / 2.0), 4));
        bike_set_front_brake(b, 0);
        bike_set_rear_brake(b, 0);
        bike_set_sit_dab(b, 0);
        bike_set_clutch(b, 1);
        bike_set_throttle(b, (t < 4.0 ? 0.4f : 0.7f) + 0.05f * float(s % 4));
        bike_set_steer(b, float(0.15 * std::sin(t * (0.4 + 0.07 * s) + s)));
    }
}

void tick()
{
    ride_without_lines();
    race_tick();
}

int live_kinds[rider_slot_count];
int empty_kinds[rider_slot_count];
int recorded_start_tick = -1;
double live_ns_per_rider_tick = 0;

// The window, the world and Rabbit Hill selected, then one recorded race
// long enough for every measured tick.
bool set_up()
{
    if (recorded_start_tick >= 0)
        return true;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("QZ_HOME", build_folder().c_str(), 1);
    std::string user = "/tmp/brakmoor-bench-" + std::to_string(getpid());
    setenv("XDG_DATA_HOME", user.c_str(), 1);
    if (!tovl_gl_window_open("demo playback bench", 64, 64, 32, 8, 24, 0, 0))
        return false;
    gl_init_extensions();
    texture_compression = 0;
    dInitODE2(0);
    ode_world = dWorldCreate();
    dWorldSetGravity(ode_world, 0, -32, 0);
    contact_group = dJointGroupCreate(0);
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
    reset_race(live_kinds, 0, 1, 0, 3, 0);
    if (!track_loaded() || !demo_record_stream)
        return false;
    scripted = !track_has_lines();
    while (race_clock < race_start_tick + measured_ticks + 2 * batch_ticks)
        tick();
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
        tick();
}

// Measures batches of ticks after the drop; the race starts again when the
// measured half minute is used up.
double run(benchmark::State& state, bool play)
{
    start_race(play);
    double spent = 0;
    int64_t ticks = 0;
    for (auto _ : state) {
        if (race_clock + batch_ticks > race_start_tick + measured_ticks)
            start_race(play);
        double start = thread_ns();
        for (int n = 0; n < batch_ticks; n++)
            tick();
        double used = thread_ns() - start;
        state.SetIterationTime(used * 1e-9);
        spent += used;
        ticks += batch_ticks;
    }
    double per_rider_tick = ticks ? spent / double(ticks) / riders : 0;
    state.counters["ns_per_rider_tick"] = per_rider_tick;
    state.counters["scripted_riders"] = scripted ? 1 : 0;
    state.SetItemsProcessed(ticks * riders);
    return per_rider_tick;
}

void live_race(benchmark::State& state)
{
    if (!set_up()) {
        state.SkipWithError("no GL context or no shipped track");
        return;
    }
    live_ns_per_rider_tick = run(state, false);
}
BENCHMARK(live_race)->UseManualTime()->Unit(benchmark::kMicrosecond);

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
    if (live_ns_per_rider_tick > 0)
        state.counters["ratio_to_live"] = ours / live_ns_per_rider_tick;
}
BENCHMARK(demo_playback)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
