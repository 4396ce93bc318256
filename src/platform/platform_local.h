// Private to the platform library (and its tests).
#pragma once

#include <cstddef>
#include <cstdint>

// Writes the log's time stamp "[h:mm:ss.cc] " for a clock reading in
// microseconds. Returns the number of characters written.
int log_format_stamp(char* buffer, size_t size, int64_t clock_us);

// Whether the log's flush flag is on (every line committed to disk).
int log_flush_enabled();
