// The queued-output ("waveout") driver: our own audio thread mixes the
// playing sounds with the software mixer, one fragment of 1/64 s at a time,
// and queues each fragment on an SDL audio device (unsigned 8-bit), keeping a
// set amount of sound ahead of playback. Every sound operation, like every
// fragment mix, runs under the audio lock.

#include "platform/audio_local.h"

#include <SDL.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

namespace {

constexpr int fragment_ring = 64;      // fragments the thread cycles through
constexpr int flag_error = 1;          // a queueing error happened
constexpr int flag_stop = 2;           // the closer asks the thread to end

// The driver's state, one per process; its address is the audio handle.
struct waveout_state {
    SDL_AudioDeviceID device;       // 0 while closed
    std::atomic<int> fragments_written; // mixed and queued since the open
    int mixahead;                   // fragments allowed ahead of playback, 1..32
    std::atomic<int> flags;         // flag_error, flag_stop (both threads write it)
    uint8_t* memory;                // the ring of fragments
    int fragment_bytes;
    int channels;
    std::thread thread;
    int thread_running;
    tovl_mutex* lock;               // guards the mixer
    int32_t* accumulators;
    tovl_mixer mixer;
};

waveout_state waveout;

// Waits until the fragment queued mixahead fragments ago has been played,
// so that no more than mixahead fragments are ever queued. A device that
// stops taking sound is cleared after about a second and the wait goes on.
void wait_for_room()
{
    Uint32 limit = Uint32(waveout.mixahead - 1) * Uint32(waveout.fragment_bytes);
    int allowance = 1000;
    while (SDL_GetQueuedAudioSize(waveout.device) > limit) {
        tovl_sleep(0, 15000);
        allowance -= 15;
        if (allowance <= 0) {
            SDL_ClearQueuedAudio(waveout.device);
            tovl_log("Audio thread: Timeout on fragment %d\n", waveout.fragments_written.load());
            allowance = 1000;
        }
    }
}

void audio_thread()
{
    tovl_log("Audio thread begin\n");
    int paused = 1;
    if (!(waveout.flags.load() & flag_stop)) {
        int b = 0;
        for (;;) {
            waveout.fragments_written++;
            uint8_t* fragment = waveout.memory + size_t(b) * size_t(waveout.fragment_bytes);
            tovl_mutex_lock(waveout.lock);
            waveout.mixer.output = fragment;
            mixer_mix_block(&waveout.mixer);
            tovl_mutex_unlock(waveout.lock);

            if (SDL_QueueAudio(waveout.device, fragment, Uint32(waveout.fragment_bytes)) < 0) {
                tovl_log("Audio thread: Write error\n");
                waveout.flags |= flag_error;
            }
            b = (b + 1) % fragment_ring;

            if (waveout.fragments_written >= waveout.mixahead) {
                // The device starts once the first mixahead fragments are
                // queued, so playback never begins with a gap.
                if (paused) {
                    SDL_PauseAudioDevice(waveout.device, 0);
                    paused = 0;
                }
                wait_for_room();
            }
            if (waveout.flags.load() & flag_stop)
                break;
        }
    }
    tovl_log("Audio thread end\n");
    waveout.flags &= ~flag_stop;
}

void waveout_close(tovl_audio*);

tovl_audio* waveout_open(tovl_window*)
{
    tovl_log("Opening waveOut audio...\n");
    if (waveout.device) {
        tovl_log("Audio already open\n");
        return nullptr;
    }

    waveout.fragments_written = 0;
    waveout.flags = 0;
    waveout.memory = nullptr;
    waveout.accumulators = nullptr;
    waveout.thread_running = 0;
    waveout.lock = nullptr;
    waveout.mixer = tovl_mixer{};

    if (SDL_InitSubSystem(SDL_INIT_AUDIO) < 0) {
        tovl_log("No audio device\n");
        return nullptr;
    }
    const char* device_name = SDL_GetNumAudioDevices(0) > 0 ? SDL_GetAudioDeviceName(0, 0) : nullptr;
    if (!device_name)
        device_name = SDL_GetCurrentAudioDriver();
    tovl_log("Found a %s\n", device_name ? device_name : "sound device");

    int budget = tovl_option_int("sound-channels", 16);
    int rate = tovl_option_int("sound-rate", 22050);
    // Outside this range a fragment would hold no sample, or the stepping of
    // the mixer would overflow.
    if (rate < 8000 || rate > 192000) {
        tovl_log("unrecognized setting for %s\n", "sound-rate");
        rate = 22050;
    }
    int block_samples = rate / 64;
    int mixahead = int(int64_t(tovl_option_int("sound-mixahead", 125)) * 64 / 1000);
    if (mixahead < 1)
        mixahead = 1;
    if (mixahead > 32)
        mixahead = 32;

    // Stereo unless the default output says it has one channel.
    int channels = 2;
    SDL_AudioSpec info;
    char* info_name = nullptr;
    if (SDL_GetDefaultAudioInfo(&info_name, &info, 0) == 0) {
        if (info.channels == 1)
            channels = 1;
        SDL_free(info_name);
    }

    tovl_log("Waveout rate: %d\n", rate);
    tovl_log("Waveout channels: %d\n", budget);
    tovl_log("Waveout mixahead: %d\n", mixahead * 1000 / 64);

    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = rate;
    want.format = AUDIO_U8;
    want.channels = Uint8(channels);
    // One device buffer per fragment: the device takes whole fragments.
    want.samples = Uint16(block_samples);
    want.callback = nullptr;
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (!device) {
        tovl_log("Can't open waveOut\n");
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    waveout.device = device;
    waveout.channels = channels;
    waveout.mixahead = mixahead;
    waveout.fragment_bytes = block_samples * channels;

    waveout.mixer.voice_budget = budget;
    waveout.mixer.stereo = channels == 2;
    waveout.mixer.rate = rate;
    waveout.mixer.block_samples = block_samples;
    waveout.mixer.sixteen_bit = 0;

    waveout.memory = static_cast<uint8_t*>(malloc(size_t(fragment_ring) * size_t(waveout.fragment_bytes)));
    if (!waveout.memory) {
        tovl_log("GlobalAlloc() failed\n");
        waveout_close(reinterpret_cast<tovl_audio*>(&waveout));
        return nullptr;
    }
    waveout.accumulators = static_cast<int32_t*>(malloc(size_t(block_samples) * size_t(channels) * sizeof(int32_t)));
    if (!waveout.accumulators) {
        tovl_log("malloc() failed\n");
        waveout_close(reinterpret_cast<tovl_audio*>(&waveout));
        return nullptr;
    }
    waveout.mixer.left = waveout.accumulators;
    waveout.mixer.right = channels == 2 ? waveout.accumulators + block_samples : nullptr;
    waveout.mixer.output = waveout.memory;

    waveout.lock = tovl_mutex_create();
    if (!waveout.lock) {
        tovl_log("Can't create mutex\n");
        waveout_close(reinterpret_cast<tovl_audio*>(&waveout));
        return nullptr;
    }
    try {
        waveout.thread = std::thread(audio_thread);
        waveout.thread_running = 1;
    } catch (...) {
        tovl_log("Can't create thread\n");
        waveout_close(reinterpret_cast<tovl_audio*>(&waveout));
        return nullptr;
    }

    tovl_log("Audio opened!\n");
    return reinterpret_cast<tovl_audio*>(&waveout);
}

void waveout_close(tovl_audio*)
{
    if (!waveout.device) {
        tovl_log("Can't close audio, not open\n");
        return;
    }
    tovl_log("Closing audio\n");
    if (waveout.thread_running) {
        // The thread ends after the fragment it is waiting on.
        waveout.flags |= flag_stop;
        while (waveout.flags.load() & flag_stop)
            std::this_thread::yield();
        waveout.thread.join();
        waveout.thread_running = 0;
    }
    if (waveout.lock) {
        tovl_handle_close(waveout.lock);
        waveout.lock = nullptr;
    }
    SDL_ClearQueuedAudio(waveout.device);
    SDL_CloseAudioDevice(waveout.device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    free(waveout.memory);
    waveout.memory = nullptr;
    free(waveout.accumulators);
    waveout.accumulators = nullptr;
    waveout.device = 0;
}

tovl_audio* waveout_open_readback(tovl_window*, int, int)
{
    return nullptr;
}

int waveout_update(tovl_audio*)
{
    return 1;
}

const uint8_t* waveout_readback(tovl_audio*)
{
    return nullptr;
}

// Every sound operation holds the audio lock while the mixer works, so the
// audio thread never mixes a voice that is half changed.
struct audio_lock_hold {
    audio_lock_hold()
    {
        if (waveout.lock)
            tovl_mutex_lock(waveout.lock);
    }
    ~audio_lock_hold()
    {
        if (waveout.lock)
            tovl_mutex_unlock(waveout.lock);
    }
};

tovl_sound* waveout_sound_create(tovl_audio*, int length, const void* data, int rate)
{
    audio_lock_hold hold;
    return mixer_sound_create(&waveout.mixer, length, data, rate);
}

tovl_sound* waveout_sound_duplicate(tovl_sound* sound)
{
    audio_lock_hold hold;
    return mixer_sound_duplicate(sound);
}

void waveout_sound_free(tovl_sound* sound)
{
    audio_lock_hold hold;
    mixer_sound_free(sound);
}

int waveout_sound_play(tovl_sound* sound)
{
    audio_lock_hold hold;
    return mixer_sound_play(sound);
}

int waveout_sound_stop(tovl_sound* sound)
{
    audio_lock_hold hold;
    return mixer_sound_stop(sound);
}

int waveout_sound_set_rate(tovl_sound* sound, int rate)
{
    audio_lock_hold hold;
    return mixer_sound_set_rate(sound, rate);
}

int waveout_sound_set_volume(tovl_sound* sound, int volume)
{
    audio_lock_hold hold;
    return mixer_sound_set_volume(sound, volume);
}

int waveout_sound_set_pan(tovl_sound* sound, int pan)
{
    audio_lock_hold hold;
    return mixer_sound_set_pan(sound, pan);
}

int waveout_sound_set_loop(tovl_sound* sound, int loop)
{
    audio_lock_hold hold;
    return mixer_sound_set_loop(sound, loop);
}

int waveout_sound_get_position(tovl_sound* sound)
{
    audio_lock_hold hold;
    return mixer_sound_get_position(sound);
}

int waveout_sound_write(tovl_sound* sound, int count, const void* source, int offset)
{
    audio_lock_hold hold;
    return mixer_sound_write(sound, count, source, offset);
}

} // namespace

waveout_format waveout_current_format()
{
    return {waveout.mixer.rate, waveout.channels, waveout.mixer.block_samples, waveout.mixahead};
}

int waveout_fragments_written()
{
    return waveout.fragments_written.load();
}

void waveout_hold_device(int hold)
{
    if (waveout.device)
        SDL_PauseAudioDevice(waveout.device, hold);
}

const tovl_audio_driver waveout_driver = {
    waveout_open,
    waveout_open_readback,
    waveout_close,
    waveout_update,
    waveout_readback,
    waveout_sound_create,
    waveout_sound_duplicate,
    waveout_sound_free,
    waveout_sound_play,
    waveout_sound_stop,
    waveout_sound_set_rate,
    waveout_sound_set_volume,
    waveout_sound_set_pan,
    waveout_sound_set_loop,
    waveout_sound_get_position,
    waveout_sound_write,
    "waveout",
};
