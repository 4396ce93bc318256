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

// Stops and closes an audio handle and its driver.
void tovl_audio_close(tovl_audio* audio);

// (sound operations are declared with their code)
