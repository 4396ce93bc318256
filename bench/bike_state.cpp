// The packed bike state: packing and unpacking one bike, and one tick of
// history playback for a full race of 160 history-driven riders (each with
// a full ring of snapshots 4 ticks apart, played between two of them).

#include "game/game.h"
#include "render/render.h"
#include "sim/sim.h"
#include "track/track.h"

#include <SDL.h>
#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// A hidden window's GL context: bike creation makes a number-plate texture.
void gl_open_once()
{
    static bool open = false;
    if (open)
        return;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    setenv("QZ_HOME", "/nonexistent/brakmoor-bench", 1);
    unsetenv("TOVL_LOGFILE");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "bench: no video: %s\n", SDL_GetError());
        exit(1);
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_Window* window = SDL_CreateWindow("bench", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context) {
        fprintf(stderr, "bench: no GL context: %s\n", SDL_GetError());
        exit(1);
    }
    SDL_GL_MakeCurrent(window, context);
    gl_init_extensions();
    open = true;
}

// The physics world and a flat 512 ft track box.
struct bench_race {
    terrain* ground;
    std::vector<float> heights;
    std::vector<uint8_t> tiles;

    bench_race()
    {
        gl_open_once();
        bench::open_world();
        ground = static_cast<terrain*>(calloc(1, sizeof(terrain)));
        terrain_set_size(ground, 7, 2.0f);
        heights.assign(size_t(ground->grid_size) * size_t(ground->grid_size), 0.0f);
        tiles.assign(size_t(1) << (2 * 7), 0);
        ground->heights = heights.data();
        ground->tilemap = tiles.data();
        ground->tile_count = 1;
        ground->min_height = -8.0f;
        the_terrain = ground;
    }
    ~bench_race()
    {
        for (bike*& b : slot_bike)
            if (b) {
                bike_free(b);
                b = nullptr;
            }
        the_terrain = nullptr;
        free(ground);
        dJointGroupDestroy(contact_group);
        dWorldDestroy(ode_world);
        dCloseODE();
    }
};

// A riding bike on the box, turned and moved a little per snapshot.
void pose(bike* b, int slot, int n)
{
    bike_reset(b);
    bike_rotate(b, 0, 1, 0, 0.01f * float(n) + 0.3f * float(slot));
    bike_move(b, 40.0f + float(slot % 16) * 25.0f + 0.5f * float(n), 2.0f, 40.0f + float(slot / 16) * 40.0f);
    b->gear = 2;
    b->throttle = 0.7f;
    b->engine_speed = 900.0f;
}

void BM_PackUnpack(benchmark::State& state)
{
    bench_race race;
    bike* b = bike_create("vrf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    pose(b, 3, 5);
    uint8_t s[bike_state_bytes];
    for (auto _ : state) {
        bike_state_pack(b, s);
        bike_state_unpack(b, s, 5);
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations());
    bike_free(b);
}
BENCHMARK(BM_PackUnpack);

void BM_PlayHistory160Riders(benchmark::State& state)
{
    bench_race race;
    state_history_clear_all();
    for (int slot = 0; slot < rider_slot_count; slot++) {
        bike* b = bike_create("vrf450(2013)", slot, "1", nullptr, nullptr, nullptr, nullptr);
        slot_bike[slot] = b;
        for (int n = 0; n < state_history_length; n++) {
            pose(b, slot, n);
            uint8_t s[bike_state_bytes];
            bike_state_pack(b, s);
            add_state_to_history(slot, s, 4 * n);
        }
        bike_sleep(b);
    }
    // Mostly between two snapshots, as a race plays them.
    int tick = 4 * 64 + 1;
    for (auto _ : state) {
        for (int slot = 0; slot < rider_slot_count; slot++)
            play_state_from_history(slot, tick);
        tick = tick == 4 * 64 + 3 ? 4 * 64 + 1 : tick + 1;
    }
    state.SetItemsProcessed(state.iterations() * rider_slot_count);
    state.counters["ticks_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlayHistory160Riders)->Unit(benchmark::kMicrosecond);

// The yardstick: one bare world step of the same 160 bikes, awake and in
// the air (no contacts), as if they were all simulated instead of played.
void BM_WorldStep160Bikes(benchmark::State& state)
{
    bench_race race;
    for (int slot = 0; slot < rider_slot_count; slot++) {
        bike* b = bike_create("vrf450(2013)", slot, "1", nullptr, nullptr, nullptr, nullptr);
        slot_bike[slot] = b;
        pose(b, slot, 0);
        bike_move(b, 0, 1000.0f, 0);
        bike_wake(b);
    }
    int n = 0;
    for (auto _ : state) {
        dWorldStep(ode_world, tick_length);
        dJointGroupEmpty(contact_group);
        // Back up before they fall far.
        if (++n % 256 == 0) {
            state.PauseTiming();
            for (int slot = 0; slot < rider_slot_count; slot++) {
                pose(slot_bike[slot], slot, 0);
                bike_move(slot_bike[slot], 0, 1000.0f, 0);
            }
            state.ResumeTiming();
        }
    }
    state.counters["ticks_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WorldStep160Bikes)->Unit(benchmark::kMicrosecond);

} // namespace
