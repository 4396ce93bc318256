// The readback driver: no device and no thread. It mixes one block with the
// software mixer only when asked and hands the block to the caller, so a
// recording of the game's sound follows the simulation exactly, however fast
// the frames come.

#include "platform/audio_local.h"

#include <cstdlib>

namespace {

// The driver's handle is its mixer; there is one per process.
tovl_mixer readback_mixer;
void* readback_memory;

tovl_mixer* mixer_of(tovl_audio* audio)
{
    return reinterpret_cast<tovl_mixer*>(audio);
}

tovl_audio* readback_open(tovl_window*)
{
    return nullptr;
}

tovl_audio* readback_open_readback(tovl_window*, int rate, int samples_per_block)
{
    tovl_log("Opening readback audio...\n");
    // A block of no samples, or a rate of none, cannot be mixed.
    if (rate < 1 || samples_per_block < 1 || samples_per_block > (1 << 24)) {
        tovl_log("Bad readback format\n");
        return nullptr;
    }
    tovl_mixer* mixer = &readback_mixer;
    mixer->stereo = 1;
    mixer->sixteen_bit = 0;
    mixer->rate = rate;
    mixer->block_samples = samples_per_block;
    mixer->voice_budget = tovl_option_int("sound-channels", 16);

    // One allocation: left accumulator, right accumulator, then the output
    // (a left and a right byte per sample).
    size_t samples = size_t(samples_per_block);
    readback_memory = malloc(samples * 10);
    if (!readback_memory) {
        tovl_log("Malloc failed\n");
        return nullptr;
    }
    mixer->left = static_cast<int32_t*>(readback_memory);
    mixer->right = mixer->left + samples;
    mixer->output = reinterpret_cast<uint8_t*>(mixer->right + samples);
    tovl_log("Audio opened!\n");
    return reinterpret_cast<tovl_audio*>(mixer);
}

void readback_close(tovl_audio* audio)
{
    tovl_mixer* mixer = mixer_of(audio);
    free(readback_memory);
    readback_memory = nullptr;
    mixer->left = nullptr;
    mixer->right = nullptr;
    mixer->output = nullptr;
}

int readback_update(tovl_audio*)
{
    return 1;
}

const uint8_t* readback_readback(tovl_audio* audio)
{
    tovl_mixer* mixer = mixer_of(audio);
    mixer_mix_block(mixer);
    return mixer->output;
}

tovl_sound* readback_sound_create(tovl_audio* audio, int length, const void* data, int rate)
{
    return mixer_sound_create(mixer_of(audio), length, data, rate);
}

} // namespace

const tovl_audio_driver readback_driver = {
    readback_open,
    readback_open_readback,
    readback_close,
    readback_update,
    readback_readback,
    readback_sound_create,
    mixer_sound_duplicate,
    mixer_sound_free,
    mixer_sound_play,
    mixer_sound_stop,
    mixer_sound_set_rate,
    mixer_sound_set_volume,
    mixer_sound_set_pan,
    mixer_sound_set_loop,
    mixer_sound_get_position,
    mixer_sound_write,
    "readback",
};
