// What the benchmarks share: processor time of this thread, and the loop
// that times a scenario's tick from the same saved state every time.
#pragma once

#include "game/game.h"
#include "render/render.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace bench {

// This thread's processor time in nanoseconds: a ratio between two loops
// should not follow the load of whatever else the machine runs.
// A per-user folder of the run's own under /tmp, removed with everything in
// it when the folder record goes (a static one: when the bench ends).
struct temp_user_folder {
    std::string path;
    explicit temp_user_folder(const char* prefix) : path(std::string(prefix) + std::to_string(getpid())) {}
    ~temp_user_folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

inline double thread_ns()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

// The build folder, one above this program's: the shipped data lives there.
inline std::string build_folder()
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

// The physics world a race runs in: ODE, the game's gravity and the
// contact group.
inline void open_world()
{
    dInitODE2(0);
    ode_world = dWorldCreate();
    dWorldSetGravity(ode_world, 0, -32, 0);
    contact_group = dJointGroupCreate(0);
}

// A small hidden GL window with the extensions fetched and textures kept
// uncompressed, for benches that load a whole track; false without GL.
inline bool open_gl_window(const char* title)
{
    if (!tovl_gl_window_open(title, 64, 64, 32, 8, 24, 0, 0))
        return false;
    gl_init_extensions();
    texture_compression = 0;
    return true;
}

// Runs `each` once an iteration over `count` riders and reports the
// processor time per rider and tick as ns_per_bike_tick; that time.
template <typename Each> double time_per_rider(benchmark::State& state, int count, Each each)
{
    double spent = 0;
    int64_t ticks = 0;
    for (auto _ : state) {
        double start = thread_ns();
        for (int s = 0; s < count; s++)
            each(s);
        spent += thread_ns() - start;
        ticks += count;
    }
    double per = ticks > 0 ? spent / double(ticks) : 0.0;
    state.counters["ns_per_bike_tick"] = per;
    state.SetItemsProcessed(ticks);
    return per;
}

// Runs tick(s) once an iteration, each from the scenario's saved state;
// the processor time per tick in nanoseconds.
template <typename Scenario, typename Tick> double time_ticks(benchmark::State& state, Scenario& s, Tick tick)
{
    double start = thread_ns();
    for (auto _ : state) {
        s.restore();
        tick(s);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    return (thread_ns() - start) / double(state.iterations());
}

} // namespace bench
