// The hardware-buffer ("dsnd") driver on OpenAL: every sound is its own
// OpenAL buffer played by its own source, and OpenAL mixes, resamples and
// pans. The driver keeps the sample data (for streaming writes and
// duplicates) and turns the library's linear volume and pan into per-channel
// attenuations in hundredths of a decibel, which then become OpenAL's gain
// and the source's direction.

#include "platform/audio_local.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <cmath>
#include <cstdlib>

namespace {

constexpr int default_buffer_rate = 22050;
constexpr int sound_loop = 1;

struct dsnd_state {
    ALCdevice* device;
    ALCcontext* context;
    PFNALBUFFERSUBDATASOFTPROC buffer_sub_data;  // writes into a buffer in use
};

struct dsnd_sound {
    dsnd_state* driver;
    ALuint source;
    sound_data* data;       // data->buffer is the OpenAL buffer
    int volume;             // last set, 32767 at creation
    int pan;                // last set, -32767..32767
    int flags;
    int buffer_rate;        // the rate the buffer was made at
    int rate_control;       // made with rate 0: the rate may be changed
    int buffer_volume;      // attenuations last applied
    int buffer_pan;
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

// Gives the source the gain and direction that stand for the attenuations.
int apply_openal_gain(dsnd_sound* sound, int buffer_volume, int buffer_pan)
{
    float gain, azimuth;
    dsnd_openal_gain(buffer_volume, buffer_pan, &gain, &azimuth);
    alGetError();
    alSourcef(sound->source, AL_GAIN, gain);
    alSource3f(sound->source, AL_POSITION, std::sin(azimuth), 0.0f, -std::cos(azimuth));
    if (alGetError() != AL_NO_ERROR)
        return 0;
    sound->buffer_volume = buffer_volume;
    sound->buffer_pan = buffer_pan;
    return 1;
}

int apply_volume_pan(dsnd_sound* sound)
{
    int buffer_volume, buffer_pan;
    dsnd_volume_pan(sound->volume, sound->pan, &buffer_volume, &buffer_pan);
    return apply_openal_gain(sound, buffer_volume, buffer_pan);
}

// ---------------------------------------------------------------------------
// Driver operations
// ---------------------------------------------------------------------------

tovl_audio* dsnd_open(tovl_window*)
{
    dsnd_state* state = static_cast<dsnd_state*>(calloc(1, sizeof(dsnd_state)));
    if (!state)
        return nullptr;
    state->device = alcOpenDevice(nullptr);
    if (!state->device) {
        free(state);
        return nullptr;
    }
    state->context = alcCreateContext(state->device, nullptr);
    if (!state->context || !alcMakeContextCurrent(state->context)) {
        if (state->context)
            alcDestroyContext(state->context);
        alcCloseDevice(state->device);
        free(state);
        return nullptr;
    }
    // The game streams into its looping sounds while they play; without a
    // way to write into a buffer in use this driver cannot serve it.
    if (alIsExtensionPresent("AL_SOFT_buffer_sub_data"))
        state->buffer_sub_data = reinterpret_cast<PFNALBUFFERSUBDATASOFTPROC>(alGetProcAddress("alBufferSubDataSOFT"));
    if (!state->buffer_sub_data) {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(state->context);
        alcCloseDevice(state->device);
        free(state);
        return nullptr;
    }
    // Sources sit on a circle around the listener; their distance means
    // nothing, only their direction.
    alDistanceModel(AL_NONE);
    return reinterpret_cast<tovl_audio*>(state);
}

tovl_audio* dsnd_open_readback(tovl_window*, int, int)
{
    return nullptr;
}

void dsnd_close(tovl_audio* audio)
{
    dsnd_state* state = state_of(audio);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(state->context);
    alcCloseDevice(state->device);
    free(state);
}

int dsnd_update(tovl_audio*)
{
    return 1;
}

const uint8_t* dsnd_readback(tovl_audio*)
{
    return nullptr;
}

// A new source for a buffer, relative to the listener, at OpenAL's defaults
// until the first volume or pan change.
ALuint make_source(ALuint buffer)
{
    ALuint source = 0;
    alGetError();
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR)
        return 0;
    alSourcei(source, AL_BUFFER, ALint(buffer));
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcef(source, AL_MAX_GAIN, 4.0f);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteSources(1, &source);
        return 0;
    }
    return source;
}

tovl_sound* dsnd_sound_create(tovl_audio* audio, int length, const void* data, int rate)
{
    if (length < 1 || rate < 0)
        return nullptr;
    dsnd_sound* sound = static_cast<dsnd_sound*>(calloc(1, sizeof(dsnd_sound)));
    if (!sound)
        return nullptr;
    sound->data = sound_data_create(length, data);
    if (!sound->data) {
        free(sound);
        return nullptr;
    }
    sound->driver = state_of(audio);
    sound->volume = 32767;
    sound->pan = 0;
    sound->rate_control = rate == 0;
    sound->buffer_rate = rate ? rate : default_buffer_rate;

    alGetError();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    if (alGetError() == AL_NO_ERROR) {
        sound->data->buffer = buffer;
        alBufferData(buffer, AL_FORMAT_MONO8, sound->data->bytes, length, sound->buffer_rate);
        if (alGetError() == AL_NO_ERROR)
            sound->source = make_source(buffer);
    }
    if (!sound->source) {
        if (buffer)
            alDeleteBuffers(1, &buffer);
        sound_data_release(sound->data);
        free(sound);
        return nullptr;
    }
    // The buffer starts unattenuated and centred.
    apply_openal_gain(sound, 0, 0);
    return reinterpret_cast<tovl_sound*>(sound);
}

tovl_sound* dsnd_sound_duplicate(tovl_sound* original)
{
    dsnd_sound* source = sound_of(original);
    dsnd_sound* sound = static_cast<dsnd_sound*>(calloc(1, sizeof(dsnd_sound)));
    if (!sound)
        return nullptr;
    sound->driver = source->driver;
    sound->data = source->data;
    sound->flags = source->flags;
    sound->buffer_rate = source->buffer_rate;
    sound->rate_control = source->rate_control;
    sound->source = make_source(source->data->buffer);
    if (!sound->source) {
        free(sound);
        return nullptr;
    }
    sound_data_retain(sound->data);
    // The copy keeps the original's settings on its source; its own record
    // of volume and pan starts at 0.
    ALfloat gain = 1.0f, pitch = 1.0f, x = 0.0f, y = 0.0f, z = 0.0f;
    alGetSourcef(source->source, AL_GAIN, &gain);
    alGetSourcef(source->source, AL_PITCH, &pitch);
    alGetSource3f(source->source, AL_POSITION, &x, &y, &z);
    alSourcef(sound->source, AL_GAIN, gain);
    alSourcef(sound->source, AL_PITCH, pitch);
    alSource3f(sound->source, AL_POSITION, x, y, z);
    sound->buffer_volume = source->buffer_volume;
    sound->buffer_pan = source->buffer_pan;
    return reinterpret_cast<tovl_sound*>(sound);
}

void dsnd_sound_free(tovl_sound* handle)
{
    dsnd_sound* sound = sound_of(handle);
    alSourceStop(sound->source);
    alDeleteSources(1, &sound->source);
    ALuint buffer = sound->data->buffer;
    if (sound_data_release(sound->data))
        alDeleteBuffers(1, &buffer);
    free(sound);
}

int dsnd_sound_play(tovl_sound* handle)
{
    dsnd_sound* sound = sound_of(handle);
    alGetError();
    alSourceRewind(sound->source);
    alSourcei(sound->source, AL_LOOPING, (sound->flags & sound_loop) ? AL_TRUE : AL_FALSE);
    alSourcePlay(sound->source);
    return alGetError() == AL_NO_ERROR;
}

int dsnd_sound_stop(tovl_sound* handle)
{
    dsnd_sound* sound = sound_of(handle);
    alGetError();
    alSourcePause(sound->source);
    return alGetError() == AL_NO_ERROR;
}

int dsnd_sound_set_rate(tovl_sound* handle, int rate)
{
    dsnd_sound* sound = sound_of(handle);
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
    sound->volume = volume;
    return apply_volume_pan(sound);
}

int dsnd_sound_set_pan(tovl_sound* handle, int pan)
{
    dsnd_sound* sound = sound_of(handle);
    sound->pan = pan < -32767 ? -32767 : pan > 32767 ? 32767 : pan;
    return apply_volume_pan(sound);
}

int dsnd_sound_set_loop(tovl_sound* handle, int loop)
{
    // Taken at the next play.
    dsnd_sound* sound = sound_of(handle);
    if (loop)
        sound->flags |= sound_loop;
    else
        sound->flags &= ~sound_loop;
    return 1;
}

int dsnd_sound_get_position(tovl_sound* handle)
{
    dsnd_sound* sound = sound_of(handle);
    ALint offset = 0;
    alGetError();
    alGetSourcei(sound->source, AL_BYTE_OFFSET, &offset);
    return alGetError() == AL_NO_ERROR ? int(offset) : 0;
}

int dsnd_sound_write(tovl_sound* handle, int count, const void* source, int offset)
{
    dsnd_sound* sound = sound_of(handle);
    sound_write_span span;
    if (!sound_write_reduce(sound->data->length, count, source, offset, &span))
        return 0;
    sound_data_write(sound->data, span);
    if (span.count == 0)
        return 1;

    // The same bytes into the buffer, in one or two pieces.
    int first = sound->data->length - span.offset;
    if (first > span.count)
        first = span.count;
    const uint8_t* bytes = sound->data->bytes;
    alGetError();
    sound->driver->buffer_sub_data(sound->data->buffer, AL_FORMAT_MONO8, bytes + span.offset, span.offset, first);
    if (span.count > first)
        sound->driver->buffer_sub_data(sound->data->buffer, AL_FORMAT_MONO8, bytes, 0, span.count - first);
    return alGetError() == AL_NO_ERROR;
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

void dsnd_openal_gain(int buffer_volume, int buffer_pan, float* gain, float* azimuth)
{
    // Each channel's attenuation: the volume, and the pan on the channel it
    // turns away from.
    double left = channel_gain(buffer_volume + (buffer_pan > 0 ? -buffer_pan : 0));
    double right = channel_gain(buffer_volume + (buffer_pan < 0 ? buffer_pan : 0));
    // An equal-power panner at angle a gives cos and sin of (a + pi/2) / 2 of
    // the gain to left and right.
    *gain = float(std::sqrt(left * left + right * right));
    *azimuth = left == 0.0 && right == 0.0 ? 0.0f : float(2.0 * std::atan2(right, left) - M_PI / 2);
}

dsnd_sound_view dsnd_sound_inspect(tovl_sound* handle)
{
    dsnd_sound* sound = sound_of(handle);
    dsnd_sound_view view{};
    view.volume = sound->volume;
    view.pan = sound->pan;
    view.buffer_volume = sound->buffer_volume;
    view.buffer_pan = sound->buffer_pan;
    view.source = sound->source;
    ALfloat y = 0.0f;
    alGetSourcef(sound->source, AL_GAIN, &view.gain);
    alGetSourcef(sound->source, AL_PITCH, &view.pitch);
    alGetSource3f(sound->source, AL_POSITION, &view.x, &y, &view.z);
    return view;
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
