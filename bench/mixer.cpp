// The software mixer's cost per block: the game's case of engine voices at
// the mixer rate, and voices stepping at other rates, all looping.

#include "platform/audio_local.h"
#include "platform/platform.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace {

// A rate of 0 leaves the voices at the rate they were created with; any other value is the first
// voice's rate, and the rest step up from it.
void mix_voices(benchmark::State& state, int rate)
{
    tovl_audio* audio = tovl_audio_open_readback(nullptr, 88320, 690);
    if (!audio) {
        state.SkipWithError("readback did not open");
        return;
    }
    std::vector<uint8_t> data(32768);
    // A square wave of 64 samples a period, swinging between 188 and 68 about 128; 32768 bytes
    // hold 512 whole periods, so the loop joins without a jump.
    for (size_t i = 0; i < data.size(); i++)
        data[i] = uint8_t(128 + (i % 64 < 32 ? 60 : -60));
    std::vector<tovl_sound*> sounds;
    for (int v = 0; v < int(state.range(0)); v++) {
        tovl_sound* sound = tovl_sound_create(audio, int(data.size()), data.data(), 0);
        tovl_sound_set_loop(sound, 1);
        tovl_sound_set_volume(sound, 8000 + v * 1000);
        tovl_sound_set_pan(sound, v * 3000 - 24000);
        // Voices sit 37 apart, so from 44100 the fourth one gets 44211 and no two share a step.
        if (rate)
            tovl_sound_set_rate(sound, rate + v * 37);
        tovl_sound_play(sound);
        sounds.push_back(sound);
    }
    // Voices are created and started before this loop, so only the mixing is timed.
    for (auto _ : state)
        benchmark::DoNotOptimize(tovl_audio_readback(audio));
    // Each pass counts as the 690 given when the readback was opened, so items are samples, not
    // blocks.
    state.SetItemsProcessed(state.iterations() * 690);
    for (tovl_sound* sound : sounds)
        tovl_sound_free(sound);
    tovl_audio_close(audio);
}

void BM_MixAtMixerRate(benchmark::State& state)
{
    mix_voices(state, 0);
}

void BM_MixStepping(benchmark::State& state)
{
    mix_voices(state, 44100);
}

BENCHMARK(BM_MixAtMixerRate)->Arg(1)->Arg(8)->Arg(16)->Arg(40);
BENCHMARK(BM_MixStepping)->Arg(1)->Arg(8)->Arg(16)->Arg(40);

} // namespace

BENCHMARK_MAIN();
