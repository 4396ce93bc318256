// Engine sound: how many 0.1 s stretches of one bike's engine the synthesis
// makes per second of CPU (items per second below), for the shipped
// four-stroke and two-stroke grids and the built-in table, and the whole
// per-frame call through a voice (mixing the voice's playback is not timed).

#include "game/engine_sound_local.h"
#include "game/game.h"
#include "platform/platform.h"

#include <benchmark/benchmark.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// An engine sweeping up and down its range, on and off the throttle.
void next_speed(int i, float* rpm, float* torque)
{
    int k = i % 200;
    float f = float(k < 100 ? k : 200 - k) / 100.0f;
    *rpm = 1500.0f + 9000.0f * f;
    *torque = (i / 50) % 2 ? 2.0f : -1.0f;
}

void synthesis(benchmark::State& state, const char* bike_class)
{
    auto sound = std::make_unique<engine_sound>();
    load_engine_sound(sound.get(), bike_class, nullptr, nullptr);
    state.SetLabel(sound->table->name);
    int i = 0;
    for (auto _ : state) {
        float rpm, torque;
        next_speed(i++, &rpm, &torque);
        engine_sound_mix(sound.get(), rpm, torque, engine_lead_samples);
        benchmark::DoNotOptimize(sound->ring[sound->write_position]);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_EngineSynthesisTenth450f(benchmark::State& state) { synthesis(state, "450f"); }
void BM_EngineSynthesisTenth125(benchmark::State& state) { synthesis(state, "125"); }
void BM_EngineSynthesisTenthBuiltIn(benchmark::State& state) { synthesis(state, "300f"); }

// The main loop's call: play position, 0.1 s of samples as bytes into the
// voice, rate, volume and pan.
void BM_EngineSoundFrameTenth(benchmark::State& state)
{
    game_audio = tovl_audio_open_readback(nullptr, 88200, 441);
    if (!game_audio) {
        state.SkipWithError("readback did not open");
        return;
    }
    auto sound = std::make_unique<engine_sound>();
    load_engine_sound(sound.get(), "450f", nullptr, nullptr);
    engine_sound_source bike = {5000, 1, {0, 0, 0}, {0, 0, 0}};
    engine_sound_listener camera = {{0, 0, 20}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}};
    for (int k = 0; k < 8; k++) // settle 0.1 s ahead
        synthesize_engine_sound(sound.get(), &bike, &camera, 1.0f);
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int block = 0; block < 20; block++) // 0.1 s of playback at 44100
            tovl_audio_readback(game_audio);
        next_speed(i++, &bike.rpm, &bike.torque);
        state.ResumeTiming();
        synthesize_engine_sound(sound.get(), &bike, &camera, 1.0f);
    }
    state.SetItemsProcessed(state.iterations());
    free_engine_sound(sound.get());
    tovl_audio_close(game_audio);
    game_audio = nullptr;
}

BENCHMARK(BM_EngineSynthesisTenth450f);
BENCHMARK(BM_EngineSynthesisTenth125);
BENCHMARK(BM_EngineSynthesisTenthBuiltIn);
BENCHMARK(BM_EngineSoundFrameTenth);

} // namespace

int main(int argc, char** argv)
{
    // The shipped grids are in the main archive of the build folder, one
    // folder up from the benchmarks.
    if (!getenv("QZ_HOME")) {
        char exe[PATH_MAX];
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n > 0) {
            std::string folder(exe, size_t(n));
            folder = folder.substr(0, folder.rfind('/'));
            folder = folder.substr(0, folder.rfind('/'));
            setenv("QZ_HOME", folder.c_str(), 1);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
