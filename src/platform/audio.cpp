// The audio front end: the choice of driver at open and one forwarding
// function per driver operation. At most one driver is current at a time.
// Also the sample data that every driver's sounds share with their
// duplicates, and the streaming-write rule they all follow.

#include "platform/audio_local.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

const tovl_audio_driver* current_driver;

// The sound libraries under the drivers (the ALSA library above all) print a
// dozen lines of their own to standard error when a machine has no sound
// card. What the game has to say about sound goes to the log, and the caller
// says in one line when it runs without; while a driver opens, standard error
// points at /dev/null.
struct quiet_stderr {
    int saved = -1;
    quiet_stderr()
    {
        fflush(stderr);
        int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null_fd < 0)
            return;
        saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        if (saved >= 0)
            dup2(null_fd, STDERR_FILENO);
        close(null_fd);
    }
    ~quiet_stderr()
    {
        if (saved < 0)
            return;
        fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
    }
    quiet_stderr(const quiet_stderr&) = delete;
    quiet_stderr& operator=(const quiet_stderr&) = delete;
};

} // namespace

const tovl_audio_driver* audio_current_driver()
{
    return current_driver;
}

// ---------------------------------------------------------------------------
// Opening and closing
// ---------------------------------------------------------------------------

tovl_audio* tovl_audio_open(tovl_window* window)
{
    if (current_driver)
        return nullptr;
    quiet_stderr quiet;
    if (tovl_option_bool("dsnd", 1) == 1) {
        if (tovl_audio* audio = dsnd_driver.open(window)) {
            current_driver = &dsnd_driver;
            return audio;
        }
    }
    if (tovl_option_bool("waveout", 1) == 1) {
        if (tovl_audio* audio = waveout_driver.open(window)) {
            current_driver = &waveout_driver;
            return audio;
        }
    }
    return nullptr;
}

tovl_audio* tovl_audio_open_readback(tovl_window* window, int rate, int samples_per_block)
{
    // One driver at a time: the readback mixer is not opened beside another.
    if (current_driver)
        return nullptr;
    tovl_audio* audio = readback_driver.open_readback(window, rate, samples_per_block);
    if (audio)
        current_driver = &readback_driver;
    return audio;
}

void tovl_audio_close(tovl_audio* audio)
{
    if (!current_driver)
        return;
    current_driver->close(audio);
    current_driver = nullptr;
}

int tovl_audio_update(tovl_audio* audio)
{
    return current_driver ? current_driver->update(audio) : 0;
}

const uint8_t* tovl_audio_readback(tovl_audio* audio)
{
    return current_driver ? current_driver->readback(audio) : nullptr;
}

// ---------------------------------------------------------------------------
// Sound operations, handed to the current driver
// ---------------------------------------------------------------------------

tovl_sound* tovl_sound_create(tovl_audio* audio, int length, const void* data, int rate)
{
    return current_driver ? current_driver->sound_create(audio, length, data, rate) : nullptr;
}

tovl_sound* tovl_sound_duplicate(tovl_sound* sound)
{
    return current_driver ? current_driver->sound_duplicate(sound) : nullptr;
}

void tovl_sound_free(tovl_sound* sound)
{
    if (current_driver)
        current_driver->sound_free(sound);
}

int tovl_sound_play(tovl_sound* sound)
{
    return current_driver ? current_driver->sound_play(sound) : 0;
}

int tovl_sound_stop(tovl_sound* sound)
{
    return current_driver ? current_driver->sound_stop(sound) : 0;
}

int tovl_sound_set_rate(tovl_sound* sound, int rate)
{
    return current_driver ? current_driver->sound_set_rate(sound, rate) : 0;
}

int tovl_sound_set_volume(tovl_sound* sound, int volume)
{
    return current_driver ? current_driver->sound_set_volume(sound, volume) : 0;
}

int tovl_sound_set_pan(tovl_sound* sound, int pan)
{
    return current_driver ? current_driver->sound_set_pan(sound, pan) : 0;
}

int tovl_sound_set_loop(tovl_sound* sound, int loop)
{
    return current_driver ? current_driver->sound_set_loop(sound, loop) : 0;
}

int tovl_sound_get_position(tovl_sound* sound)
{
    return current_driver ? current_driver->sound_get_position(sound) : 0;
}

int tovl_sound_write(tovl_sound* sound, int count, const void* source, int offset)
{
    return current_driver ? current_driver->sound_write(sound, count, source, offset) : 0;
}

// ---------------------------------------------------------------------------
// Shared sample data
// ---------------------------------------------------------------------------

sound_data* sound_data_create(int length, const void* data)
{
    if (length < 1)
        return nullptr;
    sound_data* block = static_cast<sound_data*>(malloc(sizeof(sound_data) + size_t(length)));
    if (!block)
        return nullptr;
    block->references = 1;
    block->length = length;
    block->bytes = reinterpret_cast<uint8_t*>(block + 1);
    if (data)
        memcpy(block->bytes, data, size_t(length));
    return block;
}

void sound_data_retain(sound_data* data)
{
    data->references++;
}

int sound_data_release(sound_data* data)
{
    if (--data->references > 0)
        return 0;
    free(data);
    return 1;
}

int sound_write_reduce(int length, int count, const void* source, int offset, sound_write_span* span)
{
    if (count < 0 || offset < 0 || length < 1)
        return 0;
    const uint8_t* from = static_cast<const uint8_t*>(source);
    int64_t start = offset;
    if (count > length) {
        // Only the newest data-length bytes survive a write longer than the
        // data; they land where they would have landed in a ring.
        from += count - length;
        start += count - length;
        count = length;
    }
    span->offset = int(start % length);
    span->count = count;
    span->source = from;
    return 1;
}

void sound_data_write(sound_data* data, const sound_write_span& span)
{
    if (span.count <= 0)
        return;
    int first = data->length - span.offset;
    if (first > span.count)
        first = span.count;
    memcpy(data->bytes + span.offset, span.source, size_t(first));
    memcpy(data->bytes, span.source + first, size_t(span.count - first));
}
