// The platform library (TOVL): the thin layer between the game and the host.
// It owns the log, the options read from TOVL_OPTIONS, the clock, the window
// and GL context, input events and axes, and the audio drivers. Its state is
// private; everything above reaches it through the functions declared here.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Growable arrays
// ---------------------------------------------------------------------------

// The system-wide growable array: contiguous elements, doubled when full.
struct grow_array {
    void* items;
    int capacity;
    int count;
    int element_size;
};

// Appends one element (element_size bytes copied from element, or zeroed
// when element is null), doubling the storage when full. Returns 1, or 0 when
// the storage could not grow (the array is then unchanged).
int tovl_array_append(grow_array* array, const void* element);

// ---------------------------------------------------------------------------
// Options (TOVL_OPTIONS="[name:value][name:value]...")
// ---------------------------------------------------------------------------

int tovl_option_bool(const char* name, int default_value);
int tovl_option_int(const char* name, int default_value);

// ---------------------------------------------------------------------------
// Log
// ---------------------------------------------------------------------------

// One stamped line per call; the caller supplies the trailing newline. The
// first call decides where the log goes (TOVL_LOGFILE, or a first message
// "TOVL_LOGFILE=<path>"). A message starting with byte 0x13 is a control
// message ("\x13FLUSH", "\x13NOFLUSH") and is never written. A null format
// closes the log file.
void tovl_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_close();
void log_error(const char* text);
const char* tovl_last_error();

// ---------------------------------------------------------------------------
// Time
// ---------------------------------------------------------------------------

// The one clock of the program: microseconds of the monotonic clock, which
// counts from system start. Every time stamp (log, input events, sleeps,
// frame times) is taken from it.
int64_t tovl_clock_us();

// The current time as (seconds, microseconds 0..999999). Returns 1.
int tovl_time_now(int* seconds, int* microseconds);

// Sleeps at least the given duration, waking close to the deadline.
void tovl_sleep(int seconds, int microseconds);

// ---------------------------------------------------------------------------
// Message box, mutexes, string pool
// ---------------------------------------------------------------------------

// A modal OK box (text formatted, at most 1023 characters). Without a display
// the caption and text go to standard error.
void tovl_message_box(const char* caption, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A recursive mutex, created unowned.
struct tovl_mutex;
tovl_mutex* tovl_mutex_create();
int tovl_mutex_lock(tovl_mutex* mutex);
void tovl_mutex_unlock(tovl_mutex* mutex);
void tovl_handle_close(tovl_mutex* mutex);

// The library's own pool of strings, kept sorted; the same pointer for equal
// texts, valid until exit. Null only when the copy cannot be allocated.
const char* tovl_string_intern(const char* text);

// ---------------------------------------------------------------------------
// Window, GL frames, input events, devices and axes, display modes
// ---------------------------------------------------------------------------

struct tovl_window;

// Closes the GL window and releases its context.
void tovl_gl_window_close(tovl_window* window);

// (window, events and devices are declared with their code)

// ---------------------------------------------------------------------------
// Audio: the driver table, sounds, the software mixer
// ---------------------------------------------------------------------------

struct tovl_audio;
struct tovl_sound;

// Opens the audio output: the OpenAL driver "dsnd" (option dsnd, default on),
// else our own mixing thread into SDL's queue, "waveout" (option waveout,
// default on). Null when a driver is already open or none opens; the game
// then runs silent. The window is not needed by either driver.
tovl_audio* tovl_audio_open(tovl_window* window);

// Opens the readback driver instead: no device, one block of
// samples_per_block stereo frames mixed at rate Hz each time
// tovl_audio_readback is called. Null when audio is already open.
tovl_audio* tovl_audio_open_readback(tovl_window* window, int rate, int samples_per_block);

// Stops and closes an audio handle and its driver. Every sound must have been
// freed first.
void tovl_audio_close(tovl_audio* audio);

// The per-frame audio step. Returns 1.
int tovl_audio_update(tovl_audio* audio);

// Readback only: mixes the next block and returns it, samples_per_block
// frames of a left and a right unsigned byte (128 = silence), valid until the
// next call. Null from the other drivers.
const uint8_t* tovl_audio_readback(tovl_audio* audio);

// A sound from length bytes of 8-bit unsigned mono samples (copied). With
// rate 0 the bytes play at the output's own rate (the mixer's, or 22050 Hz on
// OpenAL) and the rate may be changed later; with a rate the mixer resamples
// them once to its own rate, while OpenAL plays them at that rate with no
// later rate changes. Created stopped, volume 32767, pan 0, not looping.
// Null on failure.
tovl_sound* tovl_sound_create(tovl_audio* audio, int length, const void* data, int rate);

// A second sound playing the same (shared) bytes. Null on failure.
tovl_sound* tovl_sound_duplicate(tovl_sound* sound);
void tovl_sound_free(tovl_sound* sound);

// Starts the sound from its beginning (a playing one restarts). Non-zero on
// success.
int tovl_sound_play(tovl_sound* sound);
int tovl_sound_stop(tovl_sound* sound);

// Playback rate in samples of the sound's data per second.
int tovl_sound_set_rate(tovl_sound* sound, int rate);
// Volume 0..32767.
int tovl_sound_set_volume(tovl_sound* sound, int volume);
// Pan -32768 (full left) .. 32767 (full right).
int tovl_sound_set_pan(tovl_sound* sound, int pan);
// Looping on or off. Returns 1.
int tovl_sound_set_loop(tovl_sound* sound, int loop);

// The play offset in bytes into the sound's data.
int tovl_sound_get_position(tovl_sound* sound);

// Copies count bytes from source into the sound's data from offset on
// (modulo the data length), wrapping to its start; of a write longer than the
// data only the last data-length bytes are copied, starting that much further
// on. With the play position this makes a looping sound a ring buffer that
// the game keeps filled ahead of playback. A negative count or offset is
// refused (0).
int tovl_sound_write(tovl_sound* sound, int count, const void* source, int offset);
