// The race frame as the player gets it: the game itself started in this
// process on the shipped track in a 640 x 480 window, eight robot riders
// from New Race, and whole passes of the main loop (the ticks due, the
// scene, the HUD, the swap) timed from ten seconds after the gate drops.
//
// The loop steps the race the way the lock-fps option does, two ticks a
// frame (the step of a 64 fps frame) whatever the wall clock says, and
// without waiting out the frame: every run draws the same frames of the
// same race, so runs and builds compare. The repetitions follow each other
// through the race (each one its own stretch of 300 frames); the minimum
// statistic of fps is the worst stretch, the median the usual one, and
// worst_frame_ms the slowest single pass of a stretch.
//
// The software renderer draws on threads of its own, so frames per second
// are counted against the wall clock. Run it twice to see both sides of it:
// as it is, and with LP_NUM_THREADS=0 (llvmpipe on the calling thread).
//
// With BRAKMOOR_BENCH_SHADED=1 it also counts the vertices the renderer
// shades a frame (a pipeline statistics query, where the driver has one);
// reading the count back waits for each frame, so leave it off when timing.

#include "bench_support.h"
#include "support/key_events.h"

#include "game/game.h"
#include "render/render.h"
#include "ui/ui.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using test_support::push_key;

// The vertex shader invocations of one pass, or -1 without the query.
struct shaded_counter {
    using gen_fn = void (*)(GLsizei, GLuint*);
    using begin_fn = void (*)(GLenum, GLuint);
    using end_fn = void (*)(GLenum);
    using get_fn = void (*)(GLuint, GLenum, GLuint*);
    static constexpr GLenum vertex_shader_invocations = 0x82F0;
    begin_fn begin = nullptr;
    end_fn end = nullptr;
    get_fn get = nullptr;
    GLuint query = 0;

    bool open()
    {
        const char* want = getenv("BRAKMOOR_BENCH_SHADED");
        const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        if (!want || !*want || !ext || !strstr(ext, "GL_ARB_pipeline_statistics_query"))
            return false;
        auto gen = reinterpret_cast<gen_fn>(SDL_GL_GetProcAddress("glGenQueries"));
        begin = reinterpret_cast<begin_fn>(SDL_GL_GetProcAddress("glBeginQuery"));
        end = reinterpret_cast<end_fn>(SDL_GL_GetProcAddress("glEndQuery"));
        get = reinterpret_cast<get_fn>(SDL_GL_GetProcAddress("glGetQueryObjectuiv"));
        if (!gen || !begin || !end || !get)
            return false;
        gen(1, &query);
        return true;
    }
};

// Two ticks of 1/128 s a frame.
constexpr float frames_per_second_locked = 64.0f;
constexpr int frames_per_stretch = 300;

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
    run.lock_fps = frames_per_second_locked;
    main_loop_waits = 0;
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
    int64_t frames = 0, triangles = 0, vertices = 0;
    double worst = 0;
    int first_tick = race_clock;
    static shaded_counter shaded;
    static bool counting = shaded.open();
    int64_t shaded_vertices = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (counting)
            shaded.begin(shaded_counter::vertex_shader_invocations, shaded.query);
        if (!main_loop_pass()) {
            state.SkipWithError("the game ended");
            return;
        }
        if (counting) {
            shaded.end(shaded_counter::vertex_shader_invocations);
            GLuint n = 0;
            shaded.get(shaded.query, GL_QUERY_RESULT, &n);
            shaded_vertices += n;
        }
        worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        frames++;
        triangles += render_stats.model_triangles;
        vertices += render_stats.model_vertices;
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["model_triangles"] = frames ? double(triangles) / double(frames) : 0.0;
    state.counters["model_vertices"] = frames ? double(vertices) / double(frames) : 0.0;
    state.counters["worst_frame_ms"] = worst;
    if (counting)
        state.counters["shaded_vertices"] = frames ? double(shaded_vertices) / double(frames) : 0.0;
    state.counters["first_tick"] = first_tick - race_start_tick;
    const char* threads = getenv("LP_NUM_THREADS");
    state.SetLabel(std::string("LP_NUM_THREADS=") + (threads ? threads : "default"));
}
BENCHMARK(race_frame_8_riders)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(frames_per_stretch)
    ->Repetitions(5)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });

} // namespace
