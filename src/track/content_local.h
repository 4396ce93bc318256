// Private helpers of the track content readers and writers.
#pragma once

#include "track/track.h"

#include <string>

// Lines of the text files are read into buffers of this size; names are at
// most 1023 characters.
constexpr int content_line_size = 1024;

// 1 when a name read from a track file may be opened: it passes
// data_name_is_safe (after a leading '!', which only asks the texture cache
// for full detail). Otherwise prints "Warning: unsafe file name '...'
// ignored" and gives 0.
int content_name_usable(const char* name);

// texture_load of a name read from a track file; 0 for a null or unsafe
// name.
texture_id content_texture_load(const char* name);

// The interned copy of a name read from a file, or null for "null", a null
// or an unsafe name.
const char* content_name_keep(const char* name);

// 1 when every value is a finite number no further from 0 than
// content_value_limit: positions, sizes and angles that reach the object
// grid, the physics, the renderer and the editor must be real numbers that
// the whole numbers of the grid and the screen can hold.
constexpr float content_value_limit = 1000000.0f;
int content_all_in_range(const float* values, int count);


// The ground height under (x, z) of the loaded terrain; 0 while none is
// loaded.
float content_ground_height(float x, float z);

// Wraps a yaw outside -pi..pi into it.
float content_wrap_yaw(float yaw);

// Sky: the sky pictures 0 and the fog density 0 (the fog colour stays).
void sky_reset();
// Loads the default picture of every sky side still without one.
void sky_defaults();
// Handles a sky_* keyword; 1 when it was one.
int sky_keyword(const char* keyword, const char* value);

// The flare being built from flare_element lines.
struct flare_builder {
    flare f;
};
// An empty flare list (capacity 16) and builder.
void flares_reset(flare_builder* b);
// flare_element: the builder's next element, when the value has all seven
// items and there is room.
void flare_element_line(flare_builder* b, const char* value);
// flare_point / flare_vector: completes the flare and starts a new one.
void flare_finish_line(flare_builder* b, const char* value, int is_direction);

// Frees the gate records, the sequence and the line store; no start gate.
void timing_gates_free();
