// What the benchmarks share: processor time of this thread, and the loop
// that times a scenario's tick from the same saved state every time.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>

namespace bench {

// This thread's processor time in nanoseconds: a ratio between two loops
// should not follow the load of whatever else the machine runs.
inline double thread_ns()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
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
