// The race frame as the player gets it: the game itself started in this
// process on the shipped track in a 640 x 480 window, eight robot riders
// from New Race, and whole passes of the main loop (the ticks due, the
// scene, the HUD, the swap) timed from ten seconds after the gate drops.
//
// The software renderer draws on threads of its own, so frames per second
// are counted against the wall clock. Run it twice to see both sides of it:
// as it is, and with LP_NUM_THREADS=0 (llvmpipe on the calling thread).

#include "bench_support.h"
#include "support/key_events.h"

#include "game/game.h"
#include "render/render.h"
#include "ui/ui.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using test_support::push_key;

// A fresh per-user folder whose configuration puts eight robots on the
// grid (the slots around the default human one), in a window.
bool write_config(std::string* home)
{
    char pattern[] = "/tmp/brakmoor-frame-bench-XXXXXX";
    if (!mkdtemp(pattern))
        return false;
    *home = pattern;
    std::string share = *home + "/share", user = share + "/Brakmoor";
    mkdir(share.c_str(), 0700);
    mkdir(user.c_str(), 0700);
    FILE* f = fopen((user + "/config").c_str(), "wb");
    if (!f)
        return false;
    fprintf(f, "video_mode=Windowed\n");
    for (int slot = 16; slot < 24; slot++)
        fprintf(f, "slot%02d=Robot\n", slot);
    fclose(f);
    setenv("XDG_DATA_HOME", share.c_str(), 1);
    return true;
}

// Starts the game and the race once for every run of the benchmark; the
// race then goes on across the timed passes.
bool race_running()
{
    static int state = 0;
    if (state)
        return state > 0;
    state = -1;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    setenv("QZ_HOME", bench::build_folder().c_str(), 1);
    unsetenv("TOVL_LOGFILE");
    std::string home;
    if (!write_config(&home))
        return false;
    static char a0[] = "brakmoor", a1[] = "--nosound", a2[] = "--width", a3[] = "640", a4[] = "--height",
                a5[] = "480", a6[] = "--track", a7[] = "rabbithill";
    static char* argv[] = {a0, a1, a2, a3, a4, a5, a6, a7, nullptr};
    if (game_startup(8, argv) != -1)
        return false;
    main_loop_begin();
    // New Race, Start.
    for (SDL_Scancode key : {SDL_SCANCODE_RETURN, SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN}) {
        push_key(key, true);
        push_key(key, false);
        for (int i = 0; i < 3; i++)
            if (!main_loop_pass())
                return false;
    }
    if (menu_screen != int(screen_none) || lineup_count != 8)
        return false;
    while (race_clock < race_start_tick + 10 * 128)
        if (!main_loop_pass())
            return false;
    state = 1;
    return true;
}

void race_frame_8_riders(benchmark::State& state)
{
    if (!race_running()) {
        state.SkipWithError("the game or its race did not start");
        return;
    }
    int64_t frames = 0, triangles = 0;
    for (auto _ : state) {
        if (!main_loop_pass()) {
            state.SkipWithError("the game ended");
            return;
        }
        frames++;
        triangles += render_stats.model_triangles;
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["model_triangles"] = frames ? double(triangles) / double(frames) : 0.0;
    const char* threads = getenv("LP_NUM_THREADS");
    state.SetLabel(std::string("LP_NUM_THREADS=") + (threads ? threads : "default"));
}
BENCHMARK(race_frame_8_riders)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(600)->Repetitions(3);

} // namespace
