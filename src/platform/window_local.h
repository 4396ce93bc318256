// Private to the platform library's window and input code (and its tests):
// the plain and framebuffer windows, the window record, the event queue,
// input devices and aliases, display modes and the framebuffer's record.
#pragma once

#include "platform/platform.h"
#include "platform/platform_local.h"

#include <SDL.h>
#include <cstdint>

// ---------------------------------------------------------------------------
// The plain window and the framebuffer window (the game itself opens only the
// GL window)
// ---------------------------------------------------------------------------

struct tovl_palette;

// Open flags: bits 0-7 colour bits (8, 15, 16, 24 or 32); 0x200 fullscreen.
// Width and height 0 open a window of the desktop's size.
tovl_window* tovl_window_open(const char* title, int width, int height, uint32_t flags);
void tovl_window_close(tovl_window* window); // null is ignored
SDL_Window* tovl_window_hwnd(tovl_window* window);

// A window whose client area is a software framebuffer of the open flags'
// colour bits (8 with a palette, 15, 16, 24 or 32).
tovl_window* tovl_framebuffer_open(const char* title, int width, int height, uint32_t flags);
tovl_surface* framebuffer_lock(tovl_window* window);
int framebuffer_unlock(tovl_window* window, tovl_surface* surface);
int framebuffer_blit(tovl_window* window);
// The framebuffer as an SDL surface over the same pixels (with its palette
// for 8 bits), for drawing with SDL's own calls; null without a framebuffer.
struct SDL_Surface* framebuffer_record(tovl_window* window);

// A 256-entry palette, reference counted.
struct tovl_palette_entry {
    uint8_t red, green, blue, flags;
};
constexpr uint8_t palette_no_collapse = 0x04;
tovl_palette* palette_from_system(tovl_window* window, const tovl_palette_entry* entries);
void palette_release(tovl_palette* palette);
int window_set_palette(tovl_window* window, tovl_palette* palette);

// ---------------------------------------------------------------------------
// Open flags and window flags
// ---------------------------------------------------------------------------

constexpr uint32_t open_colour_bits_mask = 0xFF;
constexpr uint32_t open_framebuffer = 0x100; // the software framebuffer window
constexpr uint32_t open_fullscreen = 0x200;

constexpr uint8_t window_flag_mode_switching = 0x02; // every window but the framebuffer one
constexpr uint8_t window_flag_threaded = 0x04;
constexpr uint8_t window_flag_fullscreen = 0x08; // fullscreen now

// Event codes that are not keys, characters or device buttons.
constexpr uint32_t event_close = 0xDEAD;
constexpr uint32_t event_mouse_left = 0x2000;
constexpr uint32_t event_mouse_middle = 0x2001;
constexpr uint32_t event_mouse_right = 0x2002;
constexpr uint32_t event_key_base = 0x1000;
constexpr uint32_t event_release_bit = 0x80000000u;

// ---------------------------------------------------------------------------
// Event queue
// ---------------------------------------------------------------------------

constexpr int event_queue_size = 256;

// A ring of events in time-stamp order, oldest at the head; events with equal
// stamps stay in arrival order. A release carries bit 31 in its code.
struct tovl_event_queue {
    int head;
    int count;
    uint32_t codes[event_queue_size];
    int32_t seconds[event_queue_size];
    int32_t microseconds[event_queue_size];
    // The pointer's position when each event happened, and that of the
    // event taken last.
    int32_t cursor_x[event_queue_size];
    int32_t cursor_y[event_queue_size];
    int32_t taken_x, taken_y;
};

void event_queue_push(tovl_event_queue* queue, uint32_t code, int pressed, int seconds, int microseconds,
    int32_t cursor_x = 0, int32_t cursor_y = 0);
void event_queue_push_now(tovl_event_queue* queue, uint32_t code, int pressed);
int event_queue_pop(tovl_event_queue* queue, uint32_t* code, int* pressed, int* seconds, int* microseconds);
int event_queue_pop_until(tovl_event_queue* queue, uint32_t* code, int* pressed, int seconds, int microseconds);

// The same pushes under the window's queue mutex.
void event_push_locked(tovl_window* window, uint32_t code, int pressed, int seconds, int microseconds);
void event_push_now_locked(tovl_window* window, uint32_t code, int pressed);

// ---------------------------------------------------------------------------
// Input devices
// ---------------------------------------------------------------------------

struct tovl_device;

// What one kind of device does; every device points at its kind's table.
struct device_operations {
    int (*open_buttons)(tovl_device* device);
    int (*open_axes)(tovl_device* device);
    void (*close_axes)(tovl_device* device);
    int32_t (*read_axis)(tovl_device* device, int axis);
    void (*poll)(tovl_device* device);
    void (*free)(tovl_device* device);
};

// A device offers at most this many buttons, so that a button's code
// (base OR number) and its name ("<device> button <number>") stay one-to-one.
constexpr int device_max_buttons = 256;
constexpr int device_max_axes = 100;

enum device_kind { device_cursor, device_joystick, device_mouse };

struct tovl_device {
    tovl_device* next;
    tovl_window* window;
    const char* name; // unique among the window's devices
    uint32_t code_base;
    int open_axis_count;
    int buttons_open;
    int button_count;
    int axis_count;
    const device_operations* ops;

    device_kind kind;
    int acquired;      // held by an open axis or by button reading
    int acquire_count; // how often it was acquired (logged at free, seen by tests)
    int relative;      // the axes report motion, not position

    SDL_Joystick* joystick;      // joysticks only
    SDL_JoystickID instance_id;  // joysticks only
    int32_t* axis_values;        // relative devices: motion since the last read
    uint8_t* button_states;      // the last state of every button
};

// Device set-up at window open and destruction.
void dinput_roll_call(tovl_window* window);
void cursor_device_add(tovl_window* window);
void devices_poll(tovl_device* list);
void devices_close_all(tovl_window* window);
int device_list_add(tovl_window* window, tovl_device* device);
uint32_t device_code_base(tovl_window* window, const char* name);
tovl_device* device_find(tovl_window* window, const char* name);
// As device_find, and "JoystickN" with no device of that name is the N-th
// game controller found.
tovl_device* device_find_named(tovl_window* window, const char* name);
tovl_device* device_find_by_base(tovl_window* window, uint32_t base);

// Events the pump hands to the devices: joystick buttons, mouse motion,
// buttons and wheel. Stamps are already on the library's clock.
void devices_joystick_button(tovl_window* window, SDL_JoystickID which, int button, int pressed, int seconds, int microseconds);
void devices_mouse_motion(tovl_window* window, int dx, int dy);
void devices_mouse_wheel(tovl_window* window, int dz);
void devices_mouse_button(tovl_window* window, int sdl_button, int pressed, int seconds, int microseconds);

// ---------------------------------------------------------------------------
// Display modes
// ---------------------------------------------------------------------------

// One mode as the display reports it (refresh rates are only logged).
struct display_mode_report {
    int width, height, bits, refresh;
};

// Builds the mode list from a registry (desktop) mode and the reported modes:
// usable depths only, duplicates of {width, height, bits} dropped, ended by an
// all-zero entry. Null when it cannot be allocated.
tovl_display_mode* display_mode_list_build(const display_mode_report* registry, const display_mode_report* modes, int count);

// The smallest listed mode (by width + height, earlier wins a tie) that holds
// width x height, or the desktop size when none does or there is no list.
void display_mode_choose(const tovl_display_mode* list, int width, int height, int desktop_width, int desktop_height, int* chosen_width, int* chosen_height);

// Replaces the cached mode list (the cache takes ownership). For tests.
void display_modes_replace(tovl_display_mode* list);

int desktop_size(int* width, int* height);
int display_mode_set(tovl_window* window, int width, int height);
int window_go_fullscreen(tovl_window* window, int width, int height);
void window_go_windowed(tovl_window* window, int width, int height);
void window_activation(tovl_window* window, int active);

// ---------------------------------------------------------------------------
// The window record
// ---------------------------------------------------------------------------

struct gl_record;
struct framebuffer_state;

struct tovl_window {
    SDL_Window* sdl_window;
    uint32_t window_id; // SDL's id of the window, to pick out its window events
    tovl_palette* palette;
    tovl_surface surface;
    int client_width, client_height;
    int colour_bits;
    int mode_width, mode_height;
    const char* title;
    tovl_mutex* window_mutex; // the busy flag, the client size and a whole frame
    tovl_device* devices;
    grow_array* axis_name_builder; // only during the open
    const char** axis_names;
    tovl_mutex* queue_mutex;
    tovl_event_queue queue;
    int close_flag;
    int busy;
    uint8_t flags;
    framebuffer_state* framebuffer;
    gl_record* gl;

    // Input state the pump keeps between events.
    uint16_t key_mods;     // SDL modifier state of the last key event
    int cursor_x, cursor_y; // last pointer position relative to the client area
    int video_initialised;    // the window holds a reference on SDL's video subsystem
    int joystick_initialised; // and, while it has joysticks, on the joystick one
};

// A 256-colour palette shared by reference.
struct tovl_palette {
    int references;
    tovl_palette_entry entries[256];
};

// The common open and close of every window. sdl_flags are added to the
// window's creation flags (SDL_WINDOW_OPENGL for the GL window).
tovl_window* window_open_with(const char* title, int width, int height, uint32_t open_flags, uint32_t sdl_flags);

// Runs the window's events into the queue, the devices and the mode switches.
void pump_messages(tovl_window* window);
// 1 once for each termination request not yet given to a window.
int termination_take();
void window_set_busy(tovl_window* window, int value);
// Takes the window mutex for drawing (a GL frame or a framebuffer lock).
// False, with the mutex not held, while nothing of the window can be seen
// (hidden or minimised) or it is busy.
bool window_lock_for_drawing(tovl_window* window);
void window_foreground(tovl_window* window);

// Handles one SDL event as the window's own procedure would.
void window_handle_event(tovl_window* window, const SDL_Event* event);

// An SDL event time (milliseconds of SDL's tick count) moved onto the
// library's clock, never later than now.
void event_stamp_from_sdl(uint32_t sdl_ms, int* seconds, int* microseconds);

// The private event type that carries mode switches to the window's thread.
uint32_t window_mode_event_type();
constexpr int mode_message_fullscreen = 0x8006;
constexpr int mode_message_windowed = 0x8007;

// ---------------------------------------------------------------------------
// Keys and names
// ---------------------------------------------------------------------------

// Aliases map one input name to another, resolved one level only. The first
// definition of a name stays; a second is refused (0) and logged.
int alias_add(const char* name, const char* target);
const char* alias_lookup(const char* name);
// 0 when the names are equal with letters case-blind and white space or '_'
// counting as a blank; else the difference of the first differing characters.
int name_compare_loose(const char* a, const char* b);


// PC set-1 scan code (extended keys + 0x100) of an SDL scancode; 0 for none.
int key_scan_code(SDL_Scancode scancode);
// The key part of name resolution; returns 1 and the event code, or 0.
int key_code_from_name(const char* name, uint32_t* code);
// The display name of a key code 0x1000..0x11FF, pooled.
const char* key_name_from_code(uint32_t code);
// "Close", "Mouse Left", "Mouse Middle", "Mouse Right", or null.
const char* special_name_from_code(uint32_t code);

// The framebuffer window's row pitch for a colour depth (0: no such depth),
// and the release of its framebuffer at the window's destruction.
int framebuffer_pitch(int bits, int width);
void framebuffer_free(tovl_window* window);
