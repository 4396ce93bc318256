// Shared helpers: growable arrays, console messages, the fatal allocator,
// interned strings and the heap sort.

#include "files/files.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <mutex>
#include <cstring>

// ---------------------------------------------------------------------------
// Growable arrays
// ---------------------------------------------------------------------------

void grow_array_init(grow_array* array, int element_size)
{
    // The array starts with room for 16 elements. A failed allocation ends the program inside
    // checked_malloc, so items is never null afterwards.
    array->items = checked_malloc(size_t(16) * size_t(element_size));
    array->capacity = 16;
    array->count = 0;
    array->element_size = element_size;
}

int grow_array_append(grow_array* array, const void* element)
{
    return tovl_array_append(array, element);
}

// Releases only the array's own storage. Elements that own memory must be freed first, as
// intern_strings_forget does. The null items pointer is what makes intern_string set its pool up
// again.
void grow_array_free(grow_array* array)
{
    free(array->items);
    array->items = nullptr;
    array->capacity = 0;
    array->count = 0;
}

// ---------------------------------------------------------------------------
// Program-wide handles and values
// ---------------------------------------------------------------------------

tovl_window* game_window;
tovl_audio* game_audio;
int debug_level;
double game_clock;

// ---------------------------------------------------------------------------
// Console messages
// ---------------------------------------------------------------------------

message_ring_record message_ring;
int message_lines = 5;

// Counts back from the slot the next message will fill, so k = 1 is the newest line. The second
// modulo keeps the index in range when head - k is negative: with head 0 and k 1, the remainder -1
// becomes the last slot.
const char* message_ring_line(int k)
{
    int index = ((message_ring.head - k) % message_ring_size + message_ring_size) % message_ring_size;
    return message_ring.lines[index];
}

// Blanks the text only; head, visible and deadline keep their values.
void message_ring_clear()
{
    memset(message_ring.lines, 0, sizeof message_ring.lines);
}

void console_print(const char* text)
{
    size_t length = strlen(text);
    // 27 is the escape character. Text that carries terminal codes gets a reset after it, so its
    // colours don't run into later log output.
    const char* suffix = strchr(text, 27) ? "\033[0m" : "";
    if (length && text[length - 1] == '\n')
        tovl_log("%s%s", text, suffix);
    else
        tovl_log("%s%s\n", text, suffix);

    char* line = message_ring.lines[message_ring.head];
    message_ring.head = (message_ring.head + 1) % message_ring_size;
    // Zeroing the whole slot first removes the older message and supplies the terminator, since at
    // most message_line_size - 1 bytes are copied over it.
    memset(line, 0, message_line_size);
    memcpy(line, text, length < message_line_size - 1 ? length : message_line_size - 1);

    if (message_ring.visible < message_lines)
        message_ring.visible++;
    message_ring.deadline = game_clock + 2.0;
}

void console_printf(const char* format, ...)
{
    // Longer results are cut to 1023 characters by vsnprintf, which still terminates them.
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    console_print(text);
}

// ---------------------------------------------------------------------------
// Memory
// ---------------------------------------------------------------------------

void out_of_memory()
{
    // The handles may still be null if memory runs out early. This function doesn't return, which
    // is why the checked allocators hand on their result without a further test.
    if (game_audio)
        tovl_audio_close(game_audio);
    if (game_window)
        tovl_gl_window_close(game_window);
    tovl_message_box("Error", "Out of virtual memory");
    exit(1);
}

void* checked_malloc(size_t size)
{
    // malloc(0) may return null, which would be mistaken for exhausted memory, so at least one
    // byte is requested.
    void* block = malloc(size ? size : 1);
    if (!block)
        out_of_memory();
    return block;
}

namespace {

// Blocks below this size come from the heap's own free lists cheaply.
constexpr size_t kept_buffer_min = 64 * 1024;
constexpr int kept_buffer_count = 8;

// The first count entries of blocks and sizes belong together by index, and lock guards all of it.
struct kept_buffers_record {
    std::mutex lock;
    void* blocks[kept_buffer_count];
    size_t sizes[kept_buffer_count];
    int count; // oldest first
};

kept_buffers_record kept_buffers;

} // namespace

// Returns a kept block when one fits closely, otherwise a new one. The contents are whatever the
// last user left, so the caller must fill them.
void* buffer_take(size_t size)
{
    if (size >= kept_buffer_min) {
        std::lock_guard<std::mutex> hold(kept_buffers.lock);
        kept_buffers_record& k = kept_buffers;
        // The heap rounds sizes up a little; a block much larger than asked
        // for is left for a caller that needs it.
        for (int i = 0; i < k.count; i++) {
            // The spare room must be under 64 bytes: for a request of 100000, a kept block of
            // 100040 is taken but one of 100064 is passed over.
            if (k.sizes[i] < size || k.sizes[i] - size >= 64)
                continue;
            void* block = k.blocks[i];
            // Closing the gap by shifting keeps the oldest block at index 0, where buffer_keep
            // evicts.
            for (int j = i + 1; j < k.count; j++) {
                k.blocks[j - 1] = k.blocks[j];
                k.sizes[j - 1] = k.sizes[j];
            }
            k.count--;
            return block;
        }
    }
    return checked_malloc(size);
}

// Takes ownership of a block from malloc; the caller must not touch it again. Small blocks are
// freed at once, larger ones wait for buffer_take.
void buffer_keep(void* block)
{
    if (!block)
        return;
    size_t size = malloc_usable_size(block);
    if (size < kept_buffer_min) {
        free(block);
        return;
    }
    // The evicted block is freed after the lock is released, so other threads don't wait on the
    // heap. If nothing was evicted this stays null, and free ignores it.
    void* dropped = nullptr;
    {
        std::lock_guard<std::mutex> hold(kept_buffers.lock);
        kept_buffers_record& k = kept_buffers;
        if (k.count == kept_buffer_count) {
            dropped = k.blocks[0];
            for (int j = 1; j < k.count; j++) {
                k.blocks[j - 1] = k.blocks[j];
                k.sizes[j - 1] = k.sizes[j];
            }
            k.count--;
        }
        k.blocks[k.count] = block;
        k.sizes[k.count] = size;
        k.count++;
    }
    free(dropped);
}

void* checked_realloc(void* block, size_t size)
{
    // A size of zero could make realloc free the block and return null, hence the minimum of one
    // byte.
    void* grown = realloc(block, size ? size : 1);
    if (!grown)
        out_of_memory();
    return grown;
}

// ---------------------------------------------------------------------------
// Interned strings
// ---------------------------------------------------------------------------

namespace {

grow_array string_pool;

} // namespace

// Finds an equal text by linear search, or copies it into the pool, so equal pooled texts share
// one address. Pooled pointers stay valid until intern_strings_forget.
const char* intern_string(const char* text)
{
    if (!string_pool.items)
        grow_array_init(&string_pool, sizeof(char*));
    char** pooled = static_cast<char**>(string_pool.items);
    for (int i = 0; i < string_pool.count; i++)
        if (!strcmp(pooled[i], text))
            return pooled[i];

    size_t length = strlen(text);
    char* copy = static_cast<char*>(checked_malloc(length + 1));
    memcpy(copy, text, length + 1);
    // When the pool cannot grow the copy is still handed out, just not pooled.
    grow_array_append(&string_pool, &copy);
    return copy;
}

void intern_strings_forget()
{
    char** pooled = static_cast<char**>(string_pool.items);
    for (int i = 0; i < string_pool.count; i++)
        free(pooled[i]);
    grow_array_free(&string_pool);
}

// ---------------------------------------------------------------------------
// Heap sort
// ---------------------------------------------------------------------------

namespace {

void swap_bytes(char* a, char* b, int size)
{
    // Eight bytes at a time, then the rest one by one.
    for (; size >= 8; size -= 8, a += 8, b += 8) {
        char t[8];
        memcpy(t, a, 8);
        memcpy(a, b, 8);
        memcpy(b, t, 8);
    }
    for (int k = 0; k < size; k++) {
        char t = a[k];
        a[k] = b[k];
        b[k] = t;
    }
}

// Restores the heap below i, assuming both child subtrees are already heaps of n elements in total
// range. The larger child moves up until the sinking element is at least as large as its children.
void sift_down(char* base, int i, int n, int size, int (*compare)(const void*, const void*))
{
    int c = 2 * i + 1;
    while (c < n) {
        if (c + 1 < n && compare(base + size_t(c + 1) * size, base + size_t(c) * size) > 0)
            c++;
        if (compare(base + size_t(c) * size, base + size_t(i) * size) <= 0)
            return;
        swap_bytes(base + size_t(c) * size, base + size_t(i) * size, size);
        i = c;
        c = 2 * c + 1;
    }
}

} // namespace

// Sorts ascending in place, without preserving the order of equal elements. For example 1 3 2
// becomes the heap 3 1 2; moving the front to the end gives 2 1 3, then 1 2 3.
void heap_sort(void* base, int count, int element_size, int (*compare)(const void* a, const void* b))
{
    char* bytes = static_cast<char*>(base);
    // Starts at the last element that has a child, index 4 for a count of 10, and works back so
    // that child subtrees are ready first. Counts of 0 and 1 skip the loop.
    for (int i = count / 2 - 1; i >= 0; i--)
        sift_down(bytes, i, count, element_size, compare);
    while (count > 0) {
        // Shrinking the count first makes it the index of the last heap element and keeps the
        // maximum placed there out of the next sift.
        count--;
        swap_bytes(bytes, bytes + size_t(count) * element_size, element_size);
        sift_down(bytes, 0, count, element_size, compare);
    }
}
