// Input events: the per-window queue in time-stamp order, the getters the
// main loop drains every tick, name <-> code conversion and input aliases.

#include "platform/window_local.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

// ---------------------------------------------------------------------------
// The queue
// ---------------------------------------------------------------------------

namespace {

// Whether time a is earlier than time b.
bool time_before(int as, int aus, int bs, int bus)
{
    // Borrow as in long subtraction: 5 s 900000 against 6 s 100000 gives -1, so earlier; 6 s 100
    // against 5 s 900 gives 1 - 1 = 0, so not earlier. This holds while both microsecond parts lie
    // in 0 to 999999. Equal times give false.
    int seconds = as - bs;
    if (aus - bus < 0)
        seconds -= 1;
    return seconds < 0;
}

void time_now(int* seconds, int* microseconds)
{
    tovl_time_now(seconds, microseconds);
}

} // namespace

// Takes no lock itself; for a window's queue, event_push_locked holds queue_mutex around it. The
// live entries run from head for count slots, wrapping at the end of the arrays, and stay sorted
// by time so that head is the earliest.
void event_queue_push(tovl_event_queue* queue, uint32_t code, int pressed, int seconds, int microseconds,
    int32_t cursor_x, int32_t cursor_y)
{
    if (queue->count >= event_queue_size)
        return; // a full queue loses the newest event
    int at = (queue->head + queue->count) % event_queue_size;
    // Press and release share one word: the release bit is set or cleared here whatever the caller
    // passed in code, and event_queue_pop splits the two again.
    queue->codes[at] = pressed ? code & ~event_release_bit : code | event_release_bit;
    queue->seconds[at] = seconds;
    queue->microseconds[at] = microseconds;
    queue->cursor_x[at] = cursor_x;
    queue->cursor_y[at] = cursor_y;
    queue->count++;

    // Sink the new event below every later-stamped one; equal stamps keep
    // their arrival order.
    while (at != queue->head) {
        // Adding the size before subtracting 1 keeps the index from going negative at slot 0. With
        // 10 s and 12 s queued, a new 11 s event trades places with 12 s, then stops at 10 s.
        int before = (at + event_queue_size - 1) % event_queue_size;
        if (!time_before(queue->seconds[at], queue->microseconds[at], queue->seconds[before],
                         queue->microseconds[before]))
            break;
        // The arrays are parallel, so an event moves only if every one of them is swapped; a new
        // per-event field needs a swap here as well as a store above and a read in
        // event_queue_pop.
        std::swap(queue->codes[at], queue->codes[before]);
        std::swap(queue->seconds[at], queue->seconds[before]);
        std::swap(queue->microseconds[at], queue->microseconds[before]);
        std::swap(queue->cursor_x[at], queue->cursor_x[before]);
        std::swap(queue->cursor_y[at], queue->cursor_y[before]);
        at = before;
    }
}

void event_queue_push_now(tovl_event_queue* queue, uint32_t code, int pressed)
{
    int s, us;
    time_now(&s, &us);
    event_queue_push(queue, code, pressed, s, us);
}

int event_queue_pop(tovl_event_queue* queue, uint32_t* code, int* pressed, int* seconds, int* microseconds)
{
    if (queue->count == 0)
        return 0;
    int at = queue->head;
    *code = queue->codes[at] & ~event_release_bit;
    *pressed = (queue->codes[at] & event_release_bit) ? 0 : 1;
    *seconds = queue->seconds[at];
    *microseconds = queue->microseconds[at];
    // Kept past the removal for tovl_event_position. A pop from an empty queue leaves the previous
    // event's position in place.
    queue->taken_x = queue->cursor_x[at];
    queue->taken_y = queue->cursor_y[at];
    queue->head = (queue->head + 1) % event_queue_size;
    queue->count--;
    return 1;
}

int event_queue_pop_until(tovl_event_queue* queue, uint32_t* code, int* pressed, int seconds, int microseconds)
{
    if (queue->count == 0)
        return 0;
    int at = queue->head;
    // Only the head needs testing, since nothing behind it is earlier. The limit is inclusive: an
    // event stamped exactly at it is taken.
    if (time_before(seconds, microseconds, queue->seconds[at], queue->microseconds[at]))
        return 0;
    int s, us;
    return event_queue_pop(queue, code, pressed, &s, &us);
}

// Every event keeps the pointer's position as it was when the event came.
void event_push_locked(tovl_window* window, uint32_t code, int pressed, int seconds, int microseconds)
{
    // The pointer position is read under the same lock as the insertion.
    tovl_mutex_lock(window->queue_mutex);
    event_queue_push(&window->queue, code, pressed, seconds, microseconds, window->cursor_x, window->cursor_y);
    tovl_mutex_unlock(window->queue_mutex);
}

void event_push_now_locked(tovl_window* window, uint32_t code, int pressed)
{
    int s, us;
    // The time is taken before waiting for the lock, so another thread may queue a later stamp
    // first; the sort in event_queue_push still puts this event ahead of it.
    time_now(&s, &us);
    event_push_locked(window, code, pressed, s, us);
}

// ---------------------------------------------------------------------------
// Getters
// ---------------------------------------------------------------------------

namespace {

// Both getters: run the window's events in, take one; when there is none,
// read the devices whose buttons are in use and try once more.
int event_get(tovl_window* window, tovl_event_code* code, int* pressed, bool until, int seconds, int microseconds)
{
    // Runs without queue_mutex held, as does devices_poll below, so both are free to add events
    // through event_push_locked.
    pump_messages(window);
    for (int attempt = 0; attempt < 2; attempt++) {
        if (attempt == 1)
            devices_poll(window->devices);
        tovl_mutex_lock(window->queue_mutex);
        uint32_t c = 0;
        int p = 0, s = 0, us = 0;
        int got = until ? event_queue_pop_until(&window->queue, &c, &p, seconds, microseconds)
                        : event_queue_pop(&window->queue, &c, &p, &s, &us);
        tovl_mutex_unlock(window->queue_mutex);
        if (got) {
            *code = c;
            *pressed = p;
            return 1;
        }
    }
    // With a time limit, this also covers events that are queued but stamped later than the limit;
    // they wait for a later call. The caller's code and pressed are untouched.
    return 0;
}

} // namespace

int tovl_event_get(tovl_window* window, tovl_event_code* code, int* pressed)
{
    return event_get(window, code, pressed, false, 0, 0);
}

int tovl_event_get_until(tovl_window* window, tovl_event_code* code, int* pressed, int seconds, int microseconds)
{
    return event_get(window, code, pressed, true, seconds, microseconds);
}

// Gives the position stored with the event last taken from this window's queue, so call it after a
// getter succeeds and before the next one.
void tovl_event_position(tovl_window* window, int32_t* x, int32_t* y)
{
    tovl_mutex_lock(window->queue_mutex);
    *x = window->queue.taken_x;
    *y = window->queue.taken_y;
    tovl_mutex_unlock(window->queue_mutex);
}

// ---------------------------------------------------------------------------
// Aliases
// ---------------------------------------------------------------------------

namespace {

// Node and both strings share one allocation, so name and target must not be freed separately.
struct alias_node {
    alias_node* next;
    char* name;
    char* target;
};

alias_node* aliases; // newest first, shared by every window

alias_node* alias_find(const char* name)
{
    for (alias_node* node = aliases; node; node = node->next)
        if (!strcmp(node->name, name))
            return node;
    return nullptr;
}

} // namespace

int alias_add(const char* name, const char* target)
{
    // The first alias for a name wins; a repeat changes nothing and returns 0.
    if (alias_find(name)) {
        tovl_log("Second alias for '%s' ('%s') ignored\n", name, target);
        return 0;
    }
    size_t name_length = strlen(name) + 1;
    size_t target_length = strlen(target) + 1;
    alias_node* node = static_cast<alias_node*>(malloc(sizeof(alias_node) + name_length + target_length));
    if (!node) {
        tovl_log("Can't alias %s to %s -- out of memory\n", name, target);
        return 0;
    }
    // The strings follow the node directly, each with its terminator: for "fire", name_length is 5
    // and target starts 5 bytes after name. They are copies, so the caller's buffers need not
    // outlive the call.
    node->name = reinterpret_cast<char*>(node + 1);
    node->target = node->name + name_length;
    memcpy(node->name, name, name_length);
    memcpy(node->target, target, target_length);
    node->next = aliases;
    aliases = node;
    return 1;
}

// Follows a single step: a target that is itself an alias is not looked up again. Without an
// alias, the caller's own pointer comes back.
const char* alias_lookup(const char* name)
{
    alias_node* node = alias_find(name);
    return node ? node->target : name;
}

// ---------------------------------------------------------------------------
// Names and codes
// ---------------------------------------------------------------------------

int tovl_input_code_from_name(tovl_window* window, tovl_event_code* code, const char* name)
{
    // Aliases are resolved before anything else, so one may stand for a key or a device button,
    // and may even hide a real key name.
    name = alias_lookup(name);
    uint32_t key = 0;
    if (key_code_from_name(name, &key)) {
        *code = key;
        return 1;
    }

    // Room for the 63 characters both formats allow, plus the terminator.
    char device_name[64];
    int button = -1;
    if (sscanf(name, "%63[^.].key[%d]", device_name, &button) != 2 &&
        sscanf(name, "%63s button %d", device_name, &button) != 2)
        return 0;
    // The button must fit the low 8 bits, since it is combined with code_base by OR and masked
    // back out with 0xFF in tovl_input_name_from_code.
    if (button < 0 || button > 255)
        return 0;
    tovl_device* device = device_find_named(window, device_name);
    if (!device || button >= device->button_count)
        return 0;
    // Looking up a name therefore has a side effect: the device's buttons are opened on every
    // successful lookup.
    device->buttons_open = device->ops->open_buttons(device);
    *code = device->code_base | uint32_t(button);
    return 1;
}

const char* tovl_input_name_from_code(tovl_window* window, tovl_event_code code)
{
    // Tested before the key range, so a special code is never mistaken for a device's.
    if (const char* special = special_name_from_code(code))
        return tovl_string_intern(special);
    // The 512 codes from event_key_base are keys; what lies outside is split into a device base in
    // the upper 16 bits and a button in the low 8.
    if (code < event_key_base || code > event_key_base + 0x1FF) {
        tovl_device* device = device_find_by_base(window, code & 0xFFFF0000u);
        if (!device)
            return nullptr;
        char text[1100];
        // The name is cut at 1000 characters so that the button number always fits: 1000 + 8 + 3
        // digits + terminator is 1012 of 1100 bytes. The buffer is local, hence the interned
        // string as the result.
        snprintf(text, sizeof text, "%.1000s button %d", device->name, int(code & 0xFF));
        return tovl_string_intern(text);
    }
    return key_name_from_code(code);
}
