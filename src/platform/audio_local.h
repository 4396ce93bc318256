// Private to the audio code of the platform library (and its tests): the
// driver table, the shared sample data, the software mixer and the helpers
// the drivers have in common.
#pragma once

#include "platform/platform.h"
#include "platform/platform_local.h"

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Sound operations the game does not use
// ---------------------------------------------------------------------------

// A second sound playing the same (shared) bytes. Null on failure.
tovl_sound* tovl_sound_duplicate(tovl_sound* sound);
int tovl_sound_stop(tovl_sound* sound);

// ---------------------------------------------------------------------------
// Driver table
// ---------------------------------------------------------------------------

// The sixteen operations every audio driver answers, in their fixed order.
// A driver that does not offer an operation still fills its slot with one
// that refuses (returns null or 0).
struct tovl_audio_driver {
    tovl_audio* (*open)(tovl_window* window);
    tovl_audio* (*open_readback)(tovl_window* window, int rate, int samples_per_block);
    void (*close)(tovl_audio* audio);
    int (*update)(tovl_audio* audio);
    const uint8_t* (*readback)(tovl_audio* audio);
    tovl_sound* (*sound_create)(tovl_audio* audio, int length, const void* data, int rate);
    tovl_sound* (*sound_duplicate)(tovl_sound* sound);
    void (*sound_free)(tovl_sound* sound);
    int (*sound_play)(tovl_sound* sound);
    int (*sound_stop)(tovl_sound* sound);
    int (*sound_set_rate)(tovl_sound* sound, int rate);
    int (*sound_set_volume)(tovl_sound* sound, int volume);
    int (*sound_set_pan)(tovl_sound* sound, int pan);
    int (*sound_set_loop)(tovl_sound* sound, int loop);
    int (*sound_get_position)(tovl_sound* sound);
    int (*sound_write)(tovl_sound* sound, int count, const void* source, int offset);
    // The driver's name as the options know it: "dsnd", "waveout", "readback".
    const char* name;
};

extern const tovl_audio_driver dsnd_driver;     // OpenAL: one source per sound
extern const tovl_audio_driver waveout_driver;  // our audio thread into SDL's queue
extern const tovl_audio_driver readback_driver; // mixing into memory on request

// The driver whose open succeeded, or null while no audio is open.
const tovl_audio_driver* audio_current_driver();

// ---------------------------------------------------------------------------
// Shared sample data
// ---------------------------------------------------------------------------

// The bytes of a sound, shared by the sound and its duplicates. One
// allocation: this header, then length bytes (8-bit unsigned, 128 = silence).
struct sound_data {
    int references;
    int length;
    uint8_t* bytes;
};

// A block of length bytes with one reference, filled from data when given.
// Null when the memory cannot be had or the length is below 1.
sound_data* sound_data_create(int length, const void* data);
void sound_data_retain(sound_data* data);
// Drops one reference and frees the block at zero. Returns 1 when freed.
int sound_data_release(sound_data* data);

// A streaming write reduced to at most one data length: source bytes from
// source on are copied to the data from offset (0..length-1) on, wrapping
// to the start of the data.
struct sound_write_span {
    int offset;
    int count;
    const uint8_t* source;
};

// Reduces a write of count bytes at offset: the offset is taken modulo the
// length, and of a write longer than the data only its last length bytes
// count, the offset advancing by the excess. Returns 0 (and leaves span
// untouched) for a negative count or offset.
int sound_write_reduce(int length, int count, const void* source, int offset, sound_write_span* span);
// Copies a reduced write into the data, wrapping at its end.
void sound_data_write(sound_data* data, const sound_write_span& span);

// ---------------------------------------------------------------------------
// Software mixer
// ---------------------------------------------------------------------------

// One mixer per open driver. The driver points output at the block to fill
// and provides the accumulators.
struct tovl_mixer {
    uint8_t* output;        // block samples bytes per channel
    int32_t* left;          // one accumulator entry per sample of a block
    int32_t* right;         // as left; null for mono output
    int voice_budget;       // list nodes that may be heard per block
    int stereo;             // two channels, interleaved left then right
    int rate;               // output samples per second
    int block_samples;      // samples per channel of one block
    int sixteen_bit;        // 16-bit signed output instead of 8-bit unsigned
};

// Voice flags.
constexpr int voice_loop = 1;
constexpr int voice_playing = 2;
constexpr int voice_stereo = 4;
constexpr int voice_restart = 8;
constexpr int voice_finished = 16;

// The volume of level L (1..31) applied to the unsigned sample byte s.
int mixer_table_value(int level, int s);

tovl_sound* mixer_sound_create(tovl_mixer* mixer, int length, const void* data, int rate);
tovl_sound* mixer_sound_duplicate(tovl_sound* sound);
void mixer_sound_free(tovl_sound* sound);
int mixer_sound_play(tovl_sound* sound);
int mixer_sound_stop(tovl_sound* sound);
int mixer_sound_set_rate(tovl_sound* sound, int rate);
int mixer_sound_set_volume(tovl_sound* sound, int volume);
int mixer_sound_set_pan(tovl_sound* sound, int pan);
int mixer_sound_set_loop(tovl_sound* sound, int loop);
int mixer_sound_get_position(tovl_sound* sound);
int mixer_sound_write(tovl_sound* sound, int count, const void* source, int offset);

// Mixes one block of block-samples samples of every playing voice into the
// mixer's output.
void mixer_mix_block(tovl_mixer* mixer);

// What a test may look at of a voice: its flags and the levels of its left
// and right halves.
struct mixer_voice_view {
    int flags;
    int left_level;
    int right_level;
    int stored_length;
};
mixer_voice_view mixer_voice_inspect(tovl_sound* sound);

// ---------------------------------------------------------------------------
// Queued-output ("waveout") driver
// ---------------------------------------------------------------------------

// The driver's output as it was set up by the last open: samples per
// fragment, channels, fragments allowed ahead of playback.
struct waveout_format {
    int rate;
    int channels;
    int fragment_samples;
    int mixahead;
};
waveout_format waveout_current_format();
// Fragments mixed and queued since the open.
int waveout_fragments_written();
// Holds (1) or releases (0) the SDL device, as a device that stops taking
// sound would; for tests of the thread's time-out.
void waveout_hold_device(int hold);

// ---------------------------------------------------------------------------
// Hardware-buffer ("dsnd") driver on OpenAL
// ---------------------------------------------------------------------------

// Linear volume 0..32767 to an attenuation in hundredths of a decibel
// (-10000 = silence, 0 = full); below 0 silent, above 32767 full.
int dsnd_attenuation(int linear);

// The buffer volume and pan attenuations (hundredths of a decibel) for a
// sound's linear volume and pan (-32767..32767).
void dsnd_volume_pan(int volume, int pan, int* buffer_volume, int* buffer_pan);

// The OpenAL settings that stand for a buffer volume and pan: the source's
// gain (the louder channel's linear gain) and each channel's share of it, so
// that left = gain * left_share and right = gain * right_share are the
// channels' attenuations as linear gains.
struct dsnd_gain {
    float gain;
    float left_share;
    float right_share;
};
dsnd_gain dsnd_openal_gain(int buffer_volume, int buffer_pan);

// Opens the driver on an OpenAL loopback device of the given rate (stereo,
// 32-bit float) instead of the default output, and renders frames of its mix
// on request: the output heard, sample by sample, for tests. Not current as a
// driver: sounds are made with the dsnd_driver table directly.
tovl_audio* dsnd_open_loopback(int rate);
void dsnd_render(tovl_audio* audio, float* stereo_frames, int frames);

// What a test may look at of an OpenAL sound.
struct dsnd_sound_view {
    int volume;
    int pan;
    int buffer_volume;
    int buffer_pan;
    float gain;
    float pitch;
    float left_share, right_share;
    unsigned source;
    int buffer_rate;    // the rate of its buffers' data
    int queued;         // buffers queued on the source
    int playing;        // started and not yet stopped or run out
};
dsnd_sound_view dsnd_sound_inspect(tovl_sound* sound);
