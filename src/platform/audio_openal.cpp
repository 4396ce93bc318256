// The hardware-buffer ("dsnd") driver on OpenAL: every sound plays on its
// own OpenAL source, and OpenAL mixes and resamples. The driver keeps the
// sample data (for streaming writes and duplicates), feeds it to the source
// in small chunks, and turns the library's linear volume and pan into
// per-channel attenuations in hundredths of a decibel. The louder channel's
// gain is the source's gain; the other channel's share is written into the
// chunks, which go to the output as stereo without OpenAL's own panning, so
// each channel is heard at exactly its attenuation.

#include "platform/audio_local.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>

namespace {

constexpr int default_buffer_rate = 22050;
constexpr int sound_loop = 1;

// OpenAL cannot change a buffer while a source uses it, and the game writes
// into its looping sounds while they play. So a sound plays through a short
// queue of small buffers, each refilled from the sound's data as it is
// played out: a write reaches the output once the chunk it lands in is
// queued, at most queue_depth chunks past the play position. The game writes
// 0.1 s ahead of the position; 1536 bytes queued ahead leave it more than
// half of that (at twice the buffer rate) between two frames. A service
// thread of the driver refills the queues every few milliseconds, so slow
// frames of the game do not starve them.
constexpr int chunk_bytes = 512;
constexpr int queue_depth = 3;
constexpr int service_interval_us = 5000;

struct dsnd_sound;

struct dsnd_state {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    dsnd_sound* sounds = nullptr;   // every sound of the driver, for the refills
    // Guards the sounds and their queues: the game's calls and the service
    // thread both work on them.
    std::mutex lock;
    std::thread service;
    std::atomic<int> stopping{0};
};

struct dsnd_sound {
    dsnd_state* driver;
    dsnd_sound* next;
    dsnd_sound* previous;
    ALuint source;
    ALuint buffers[queue_depth];
    sound_data* data;       // the samples, shared with duplicates
    int volume;             // last set, 32767 at creation
    int pan;                // last set, -32767..32767
    int flags;
    int buffer_rate;        // the rate the data is played at, before pitch
    int rate_control;       // made with rate 0: the rate may be changed
    int buffer_volume;      // attenuations last applied
    int buffer_pan;
    float left_share;       // each channel's gain over the source's gain
    float right_share;

    int playing;            // started, not stopped, not run out
    int next_offset;        // data offset of the next chunk to queue
    int ended;              // not looping, and the last chunk is queued
    int queued;             // buffers on the source's queue
    int head;               // ring index of the oldest queued buffer
    int queued_offset[queue_depth];  // data offset of each queued buffer
    ALuint queued_buffer[queue_depth];
    ALuint spare[queue_depth];       // buffers not on the queue
    int spare_count;
};

// Attenuations in hundredths of a decibel for linear steps of 1/1024.
int16_t attenuation_table[1025];
int attenuation_built;

void build_attenuation()
{
    attenuation_table[0] = -10000;
    for (int i = 1; i < 1024; i++)
        attenuation_table[i] = int16_t(std::trunc(2000.0 * std::log10(i * 0.0009765625 * 100000.0) - 10000.0));
    attenuation_table[1024] = 0;
    attenuation_built = 1;
}

dsnd_state* state_of(tovl_audio* audio)
{
    return reinterpret_cast<dsnd_state*>(audio);
}

dsnd_sound* sound_of(tovl_sound* sound)
{
    return reinterpret_cast<dsnd_sound*>(sound);
}

// The linear gain of an attenuation; -10000 and below is silence.
double channel_gain(int attenuation)
{
    return attenuation <= -10000 ? 0.0 : std::pow(10.0, attenuation / 2000.0);
}

// Gives the source the gain that stands for the attenuations; the channel
// shares are taken by the chunks queued from now on.
int apply_openal_gain(dsnd_sound* sound, int buffer_volume, int buffer_pan)
{
    dsnd_gain gain = dsnd_openal_gain(buffer_volume, buffer_pan);
    alGetError();
    alSourcef(sound->source, AL_GAIN, gain.gain);
    if (alGetError() != AL_NO_ERROR)
        return 0;
    sound->buffer_volume = buffer_volume;
    sound->buffer_pan = buffer_pan;
    sound->left_share = gain.left_share;
    sound->right_share = gain.right_share;
    return 1;
}

int apply_volume_pan(dsnd_sound* sound)
{
    int buffer_volume, buffer_pan;
    dsnd_volume_pan(sound->volume, sound->pan, &buffer_volume, &buffer_pan);
    return apply_openal_gain(sound, buffer_volume, buffer_pan);
}

// ---------------------------------------------------------------------------
// The chunk queue
// ---------------------------------------------------------------------------

// Takes every buffer off the (stopped) source.
void queue_clear(dsnd_sound* sound)
{
    alSourceStop(sound->source);
    alSourcei(sound->source, AL_BUFFER, 0);
    for (int i = 0; i < queue_depth; i++)
        sound->spare[i] = sound->buffers[i];
    sound->spare_count = queue_depth;
    sound->queued = 0;
    sound->head = 0;
}

// Queues the next chunk of the data. Returns 0 when there is none to queue.
int queue_next_chunk(dsnd_sound* sound)
{
    int length = sound->data->length;
    if (sound->ended || !sound->spare_count || sound->queued >= queue_depth)
        return 0;
    int offset = sound->next_offset;
    int count = length - offset < chunk_bytes ? length - offset : chunk_bytes;
    ALuint buffer = sound->spare[--sound->spare_count];
    // The chunk as 16-bit stereo, each channel at its share.
    int16_t frames[2 * chunk_bytes];
    const uint8_t* in = sound->data->bytes + offset;
    float left = sound->left_share * 256.0f, right = sound->right_share * 256.0f;
    for (int i = 0; i < count; i++) {
        float v = float(int(in[i]) - 128);
        frames[2 * i] = int16_t(std::lrint(v * left));
        frames[2 * i + 1] = int16_t(std::lrint(v * right));
    }
    alBufferData(buffer, AL_FORMAT_STEREO16, frames, count * 4, sound->buffer_rate);
    alSourceQueueBuffers(sound->source, 1, &buffer);
    int slot = (sound->head + sound->queued) % queue_depth;
    sound->queued_offset[slot] = offset;
    sound->queued_buffer[slot] = buffer;
    sound->queued++;
    sound->next_offset = offset + count;
    if (sound->next_offset >= length) {
        sound->next_offset = 0;
        if (!(sound->flags & sound_loop))
            sound->ended = 1;
    }
    return 1;
}

// Takes the played buffers off the queue, refills it, and restarts a source
// that ran dry while data was still to come.
void queue_service(dsnd_sound* sound)
{
    if (!sound->playing)
        return;
    ALint processed = 0;
    alGetSourcei(sound->source, AL_BUFFERS_PROCESSED, &processed);
    ALint state = AL_STOPPED;
    alGetSourcei(sound->source, AL_SOURCE_STATE, &state);
    // A source that ran out keeps its last buffer's offset at the end; the
    // sound has then played everything that was queued.
    if (state == AL_STOPPED)
        processed = sound->queued;
    while (processed-- > 0 && sound->queued > 0) {
        ALuint buffer = sound->queued_buffer[sound->head];
        alSourceUnqueueBuffers(sound->source, 1, &buffer);
        sound->spare[sound->spare_count++] = buffer;
        sound->head = (sound->head + 1) % queue_depth;
        sound->queued--;
    }
    while (queue_next_chunk(sound)) {
    }
    if (state == AL_STOPPED) {
        if (sound->queued)
            alSourcePlay(sound->source);
        else
            sound->playing = 0;
    }
}

void service_sounds(dsnd_state* state)
{
    while (!state->stopping.load()) {
        {
            std::lock_guard<std::mutex> hold(state->lock);
            for (dsnd_sound* sound = state->sounds; sound; sound = sound->next)
                queue_service(sound);
        }
        tovl_sleep(0, service_interval_us);
    }
}

// ---------------------------------------------------------------------------
// Driver operations
// ---------------------------------------------------------------------------

// The driver record on an opened device, with its context made current, or
// null (the device then closed).
dsnd_state* dsnd_start(ALCdevice* device, const ALCint* attributes)
{
    if (!device)
        return nullptr;
    dsnd_state* state = new (std::nothrow) dsnd_state;
    if (!state) {
        alcCloseDevice(device);
        return nullptr;
    }
    state->device = device;
    state->context = alcCreateContext(device, attributes);
    if (!state->context || !alcMakeContextCurrent(state->context)) {
        if (state->context)
            alcDestroyContext(state->context);
        alcCloseDevice(device);
        delete state;
        return nullptr;
    }
    // No distance attenuation: the library's volume is the whole gain.
    alDistanceModel(AL_NONE);
    try {
        state->service = std::thread(service_sounds, state);
    } catch (...) {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(state->context);
        alcCloseDevice(device);
        delete state;
        return nullptr;
    }
    return state;
}

tovl_audio* dsnd_open(tovl_window*)
{
    return reinterpret_cast<tovl_audio*>(dsnd_start(alcOpenDevice(nullptr), nullptr));
}

tovl_audio* dsnd_open_readback(tovl_window*, int, int)
{
    return nullptr;
}

void dsnd_close(tovl_audio* audio)
{
    dsnd_state* state = state_of(audio);
    state->stopping = 1;
    state->service.join();
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(state->context);
    alcCloseDevice(state->device);
    delete state;
}

// Keeps every playing sound's queue filled.
int dsnd_update(tovl_audio* audio)
{
    std::lock_guard<std::mutex> hold(state_of(audio)->lock);
    for (dsnd_sound* sound = state_of(audio)->sounds; sound; sound = sound->next)
        queue_service(sound);
    return 1;
}

const uint8_t* dsnd_readback(tovl_audio*)
{
    return nullptr;
}

// A sound record with its source and buffers, or null.
dsnd_sound* sound_make(dsnd_state* driver, sound_data* data)
{
    dsnd_sound* sound = static_cast<dsnd_sound*>(calloc(1, sizeof(dsnd_sound)));
    if (!sound)
        return nullptr;
    alGetError();
    alGenSources(1, &sound->source);
    if (alGetError() != AL_NO_ERROR) {
        free(sound);
        return nullptr;
    }
    alGenBuffers(queue_depth, sound->buffers);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteSources(1, &sound->source);
        free(sound);
        return nullptr;
    }
    // The chunks carry the pan: their two channels go straight to the
    // output's left and right, untouched by OpenAL's panning.
    alSourcei(sound->source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcei(sound->source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    for (int i = 0; i < queue_depth; i++)
        sound->spare[i] = sound->buffers[i];
    sound->spare_count = queue_depth;
    sound->driver = driver;
    sound->data = data;
    sound->next = driver->sounds;
    if (driver->sounds)
        driver->sounds->previous = sound;
    driver->sounds = sound;
    return sound;
}

tovl_sound* dsnd_sound_create(tovl_audio* audio, int length, const void* data, int rate)
{
    if (length < 1 || rate < 0)
        return nullptr;
    sound_data* block = sound_data_create(length, data);
    if (!block)
        return nullptr;
    std::lock_guard<std::mutex> hold(state_of(audio)->lock);
    dsnd_sound* sound = sound_make(state_of(audio), block);
    if (!sound) {
        sound_data_release(block);
        return nullptr;
    }
    sound->volume = 32767;
    sound->pan = 0;
    sound->rate_control = rate == 0;
    sound->buffer_rate = rate ? rate : default_buffer_rate;
    // The sound starts unattenuated and centred.
    apply_openal_gain(sound, 0, 0);
    return reinterpret_cast<tovl_sound*>(sound);
}

tovl_sound* dsnd_sound_duplicate(tovl_sound* original)
{
    dsnd_sound* source = sound_of(original);
    std::lock_guard<std::mutex> hold(source->driver->lock);
    dsnd_sound* sound = sound_make(source->driver, source->data);
    if (!sound)
        return nullptr;
    sound_data_retain(sound->data);
    sound->flags = source->flags;
    sound->buffer_rate = source->buffer_rate;
    sound->rate_control = source->rate_control;
    // The copy keeps the original's settings on its source; its own record
    // of volume and pan starts at 0.
    ALfloat pitch = 1.0f;
    alGetSourcef(source->source, AL_PITCH, &pitch);
    alSourcef(sound->source, AL_PITCH, pitch);
    apply_openal_gain(sound, source->buffer_volume, source->buffer_pan);
    return reinterpret_cast<tovl_sound*>(sound);
}

void dsnd_sound_free(tovl_sound* handle)
{
    dsnd_sound* sound = sound_of(handle);
    std::lock_guard<std::mutex> hold(sound->driver->lock);
    queue_clear(sound);
    alDeleteSources(1, &sound->source);
    alDeleteBuffers(queue_depth, sound->buffers);
    if (sound->previous)
        sound->previous->next = sound->next;
    else
        sound->driver->sounds = sound->next;
    if (sound->next)
        sound->next->previous = sound->previous;
    sound_data_release(sound->data);
    free(sound);
}

// Plays from the start of the data, looping when the loop flag is set.
int dsnd_sound_play(tovl_sound* handle)
{
    dsnd_sound* sound = sound_of(handle);
    std::lock_guard<std::mutex> hold(sound->driver->lock);
    alGetError();
    queue_clear(sound);
    sound->next_offset = 0;
    sound->ended = 0;
    while (queue_next_chunk(sound)) {
    }
    alSourcePlay(sound->source);
    sound->playing = alGetError() == AL_NO_ERROR;
    return sound->playing;
}

int dsnd_sound_stop(tovl_sound* handle)
{
    dsnd_sound* sound = sound_of(handle);
    std::lock_guard<std::mutex> hold(sound->driver->lock);
    alGetError();
    alSourcePause(sound->source);
    sound->playing = 0;
    return alGetError() == AL_NO_ERROR;
}

int dsnd_sound_set_rate(tovl_sound* handle, int rate)
{
    dsnd_sound* sound = sound_of(handle);
    std::lock_guard<std::mutex> hold(sound->driver->lock);
    // Only sounds made without a rate have rate control.
    if (!sound->rate_control || rate <= 0)
        return 0;
    alGetError();
    alSourcef(sound->source, AL_PITCH, float(double(rate) / sound->buffer_rate));
    return alGetError() == AL_NO_ERROR;
}

int dsnd_sound_set_volume(tovl_sound* handle, int volume)
{
    dsnd_sound* sound = sound_of(handle);
    std::lock_guard<std::mutex> hold(sound->driver->lock);
    sound->volume = volume;
    return apply_volume_pan(sound);
}

int dsnd_sound_set_pan(tovl_sound* handle, int pan)
{
    dsnd_sound* sound = sound_of(handle);
    std::lock_guard<std::mutex> hold(sound->driver->lock);
    sound->pan = pan < -32767 ? -32767 : pan > 32767 ? 32767 : pan;
    return apply_volume_pan(sound);
}

int dsnd_sound_set_loop(tovl_sound* handle, int loop)
{
    // Taken at the next play.
    dsnd_sound* sound = sound_of(handle);
    std::lock_guard<std::mutex> hold(sound->driver->lock);
    if (loop)
        sound->flags |= sound_loop;
    else
        sound->flags &= ~sound_loop;
    return 1;
}

// The play offset into the data: the oldest queued chunk's offset plus how
// far into the queue the source has played.
int dsnd_sound_get_position(tovl_sound* handle)
{
    dsnd_sound* sound = sound_of(handle);
    std::lock_guard<std::mutex> hold(sound->driver->lock);
    queue_service(sound);
    if (!sound->queued)
        return 0;
    ALint offset = 0;
    alGetError();
    alGetSourcei(sound->source, AL_SAMPLE_OFFSET, &offset);
    if (alGetError() != AL_NO_ERROR)
        return 0;
    return int((int64_t(sound->queued_offset[sound->head]) + offset) % sound->data->length);
}

int dsnd_sound_write(tovl_sound* handle, int count, const void* source, int offset)
{
    dsnd_sound* sound = sound_of(handle);
    std::lock_guard<std::mutex> hold(sound->driver->lock);
    sound_write_span span;
    if (!sound_write_reduce(sound->data->length, count, source, offset, &span))
        return 0;
    sound_data_write(sound->data, span);
    queue_service(sound);
    return 1;
}

} // namespace

// ---------------------------------------------------------------------------
// Volume and pan arithmetic
// ---------------------------------------------------------------------------

int dsnd_attenuation(int linear)
{
    if (linear < 0)
        return -10000;
    if (linear > 32767)
        return 0;
    if (!attenuation_built)
        build_attenuation();
    int i = linear / 32;
    int f = linear % 32;
    return attenuation_table[i] + (((attenuation_table[i + 1] - attenuation_table[i]) * f) >> 5);
}

void dsnd_volume_pan(int volume, int pan, int* buffer_volume, int* buffer_pan)
{
    // Positive pans favour the right channel by attenuating the left one.
    *buffer_pan = pan >= 0 ? -dsnd_attenuation(32767 - pan) : dsnd_attenuation(32767 + pan);
    // A centred sound plays at half its volume, a fully panned one at all of it.
    int magnitude = pan < 0 ? -pan : pan;
    int64_t scaled = int64_t(volume) * (magnitude / 2 + 16384) / 32768;
    if (scaled < -1)
        scaled = -1;
    if (scaled > 32768)
        scaled = 32768;
    *buffer_volume = dsnd_attenuation(int(scaled));
}

dsnd_gain dsnd_openal_gain(int buffer_volume, int buffer_pan)
{
    // Each channel's attenuation: the volume, and the pan on the channel it
    // turns away from.
    double left = channel_gain(buffer_volume + (buffer_pan > 0 ? -buffer_pan : 0));
    double right = channel_gain(buffer_volume + (buffer_pan < 0 ? buffer_pan : 0));
    double loudest = left > right ? left : right;
    if (loudest == 0.0)
        return {0.0f, 1.0f, 1.0f};
    return {float(loudest), float(left / loudest), float(right / loudest)};
}

dsnd_sound_view dsnd_sound_inspect(tovl_sound* handle)
{
    dsnd_sound* sound = sound_of(handle);
    std::lock_guard<std::mutex> hold(sound->driver->lock);
    dsnd_sound_view view{};
    view.volume = sound->volume;
    view.pan = sound->pan;
    view.buffer_volume = sound->buffer_volume;
    view.buffer_pan = sound->buffer_pan;
    view.source = sound->source;
    view.buffer_rate = sound->buffer_rate;
    view.queued = sound->queued;
    view.playing = sound->playing;
    alGetSourcef(sound->source, AL_GAIN, &view.gain);
    alGetSourcef(sound->source, AL_PITCH, &view.pitch);
    view.left_share = sound->left_share;
    view.right_share = sound->right_share;
    return view;
}

tovl_audio* dsnd_open_loopback(int rate)
{
    auto open_loopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    if (!open_loopback)
        return nullptr;
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY, rate, 0};
    return reinterpret_cast<tovl_audio*>(dsnd_start(open_loopback(nullptr), attributes));
}

void dsnd_render(tovl_audio* audio, float* stereo_frames, int frames)
{
    auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (render)
        render(state_of(audio)->device, stereo_frames, frames);
}

const tovl_audio_driver dsnd_driver = {
    dsnd_open,
    dsnd_open_readback,
    dsnd_close,
    dsnd_update,
    dsnd_readback,
    dsnd_sound_create,
    dsnd_sound_duplicate,
    dsnd_sound_free,
    dsnd_sound_play,
    dsnd_sound_stop,
    dsnd_sound_set_rate,
    dsnd_sound_set_volume,
    dsnd_sound_set_pan,
    dsnd_sound_set_loop,
    dsnd_sound_get_position,
    dsnd_sound_write,
    "dsnd",
};
