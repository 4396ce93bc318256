// Private to the platform library (and its tests): its options, the parts of
// the log and the clock that only it uses, its mutexes and its string pool.
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Options (TOVL_OPTIONS="[name:value][name:value]...")
// ---------------------------------------------------------------------------

int tovl_option_bool(const char* name, int default_value);
int tovl_option_int(const char* name, int default_value);

// ---------------------------------------------------------------------------
// Log and clock
// ---------------------------------------------------------------------------

// Logs "Error: <text>" and keeps the text as the last error.
void log_error(const char* text);
const char* tovl_last_error();

// Writes the log's time stamp "[h:mm:ss.cc] " for a clock reading in
// microseconds. Returns the number of characters written.
int log_format_stamp(char* buffer, size_t size, int64_t clock_us);

// Whether the log's flush flag is on (every line handed to the system at
// once, and committed to the disk at most a few times a second, at a
// "\x13FLUSH", at an error and at the close).
int log_flush_enabled();
// How many times the log file has been committed to the disk.
int log_sync_count();

// The one clock of the program: microseconds of the monotonic clock, which
// counts from system start. Every time stamp (log, input events, sleeps,
// frame times) is taken from it.
int64_t tovl_clock_us();

// ---------------------------------------------------------------------------
// Mutexes and the string pool
// ---------------------------------------------------------------------------

// A recursive mutex, created unowned.
struct tovl_mutex;
tovl_mutex* tovl_mutex_create();
int tovl_mutex_lock(tovl_mutex* mutex);
void tovl_mutex_unlock(tovl_mutex* mutex);
void tovl_handle_close(tovl_mutex* mutex);

// The library's own pool of strings, kept sorted; the same pointer for equal
// texts, valid until exit. Null only when the copy cannot be allocated.
const char* tovl_string_intern(const char* text);
