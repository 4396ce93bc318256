// The file layer and the shared helpers: growable arrays, the console message
// ring, the fatal allocator, interned strings and the one sort. Later: data
// directories, archives, streams, digests and random numbers.
#pragma once

#include "platform/platform.h"

#include <cstddef>

// ---------------------------------------------------------------------------
// Growable arrays (grow_array is declared by the platform library)
// ---------------------------------------------------------------------------

// Makes an empty array with room for 16 elements; out of memory is fatal.
void grow_array_init(grow_array* array, int element_size);

// Appends one element; when the array cannot grow it stays as it was and the
// element is dropped without a message. Returns 1 when added.
int grow_array_append(grow_array* array, const void* element);

// Frees the storage and leaves the array empty with no room.
void grow_array_free(grow_array* array);

template <typename T> inline T* grow_array_at(const grow_array* array, int index)
{
    return static_cast<T*>(array->items) + index;
}

// ---------------------------------------------------------------------------
// Console messages
// ---------------------------------------------------------------------------

constexpr int message_ring_size = 1000;
constexpr int message_line_size = 128;

struct message_ring_record {
    char lines[message_ring_size][message_line_size];
    int head;        // the line the next message fills
    int visible;     // newest lines the HUD shows, 0..message_lines
    double deadline; // game_clock time at which the HUD drops a visible line
};

extern message_ring_record message_ring;

// The k-th newest ring line (k = 1 is the newest).
const char* message_ring_line(int k);

// Empties every line of the ring.
void message_ring_clear();

// Logs the text as one line and puts its first 127 characters into the ring.
void console_print(const char* text);

// ---------------------------------------------------------------------------
// Memory, strings, sorting
// ---------------------------------------------------------------------------

// Allocates or ends the program: audio and window closed, "Error" / "Out of
// virtual memory" shown, exit status 1. Callers that compute a size from file
// or packet values check it for overflow before calling.
void* checked_malloc(size_t size);

// Reallocates or ends the program the same way.
void* checked_realloc(void* block, size_t size);

// The fatal out-of-memory path itself.
[[noreturn]] void out_of_memory();

// The pooled copy of a text; equal texts give the same pointer for the run.
const char* intern_string(const char* text);

// In-place heap sort; compare(a, b) > 0 when a sorts after b.
void heap_sort(void* base, int count, int element_size, int (*compare)(const void* a, const void* b));
