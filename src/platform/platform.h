// The platform library (TOVL): the thin layer between the game and the host.
// It owns the log, the options read from TOVL_OPTIONS, the clock, the window
// and GL context, input events and axes, and the audio drivers. Its state is
// private; everything above reaches it through the functions declared here.
// What only the library itself uses (options, mutexes, its string pool, the
// plain and framebuffer windows, input aliases) is in platform_local.h,
// window_local.h and audio_local.h.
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
// Log
// ---------------------------------------------------------------------------

// One stamped line per call; the caller supplies the trailing newline. The
// first call decides where the log goes (TOVL_LOGFILE, or a first message
// "TOVL_LOGFILE=<path>"). A message starting with byte 0x13 is a control
// message ("\x13FLUSH", "\x13NOFLUSH") and is never written. A null format
// closes the log file.
void tovl_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Closes the log file, as tovl_log with a null format does.
void log_close();

// ---------------------------------------------------------------------------
// Time
// ---------------------------------------------------------------------------

// The current time as (seconds, microseconds 0..999999). Returns 1.
int tovl_time_now(int* seconds, int* microseconds);

// Sleeps at least the given duration, waking close to the deadline.
void tovl_sleep(int seconds, int microseconds);

// ---------------------------------------------------------------------------
// Termination requests
// ---------------------------------------------------------------------------

// Takes SIGINT and SIGTERM for the game from the start of the run: each
// becomes a request, which the start-up reads with
// tovl_termination_requested and an open window delivers as its close
// event. A second signal while the first is still untaken ends the process
// the default way (a start stuck somewhere can still be stopped).
void tovl_catch_termination();
// 1 once a termination signal has arrived.
int tovl_termination_requested();

// ---------------------------------------------------------------------------
// Lines typed on the terminal
// ---------------------------------------------------------------------------

// Gathers the lines written to the game's standard input (a terminal or a
// pipe) without ever waiting for them, so a frame never stops for input.
// The input is read through a descriptor of its own opened non-blocking, so
// the descriptor the game shares with its shell keeps its flags. A terminal
// is read only while the game is its foreground job: a game left running in
// the background of a shell is not stopped for reading it.
constexpr int tovl_line_capacity = 256;
struct tovl_line_reader {
    int fd;       // -1 when not reading: not a terminal or pipe, or ended
    int own_fd;   // 1 when fd was opened by the reader (closed with it)
    int terminal; // 1 when the input is a terminal
    int limit;    // characters kept of one line, 0 .. tovl_line_capacity - 1
    int length;   // characters gathered of the line being typed
    int cut;      // 1 while the rest of an over-long line is being dropped
    char line[tovl_line_capacity];
};

// Starts reading fd (0 for standard input) when it is a terminal or a pipe;
// lines are kept to limit characters. 1 when it reads; 0 (and fd -1) when the
// input is anything else.
int tovl_line_reader_open(tovl_line_reader* r, int fd, int limit);
// Takes what is waiting on the input and calls take with each complete line:
// its line end removed, only the printable characters (32..126) kept, and
// cut at the limit (the rest of a longer line is dropped, never taken as a
// line of its own). At the end of the input a last unfinished line is taken
// too and reading stops for good. Returns the number of lines taken.
int tovl_line_reader_poll(tovl_line_reader* r, void (*take)(const char* line, void* context), void* context);
// Stops reading and closes the reader's own descriptor.
void tovl_line_reader_close(tovl_line_reader* r);

// ---------------------------------------------------------------------------
// Message box
// ---------------------------------------------------------------------------

// A modal OK box (text formatted, at most 1023 characters), shown when there
// is a display; "caption: text" always goes to standard error and the log.
void tovl_message_box(const char* caption, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ---------------------------------------------------------------------------
// Window, GL frames, input events, devices and axes, display modes
// ---------------------------------------------------------------------------

struct tovl_window;
struct tovl_device;

// What a frame (or a framebuffer lock) hands the caller: the drawable size,
// and for the framebuffer window its pixels (top row first) and row pitch.
struct tovl_surface {
    void* pixels;
    int width;
    int height;
    int pitch;
};

// The OpenGL window: a compatibility-profile context, current on the thread
// that opened it. Entry points come from SDL_GL_GetProcAddress. Open flags:
// bits 0-7 colour bits (8, 15, 16, 24 or 32); 0x200 fullscreen. Width and
// height 0 open a window of the desktop's size.
tovl_window* tovl_gl_window_open(const char* title, int width, int height, uint32_t flags, int alpha_bits,
                                 int depth_bits, int stencil_bits, int accumulation_bits);
// Closes the GL window and releases its context.
void tovl_gl_window_close(tovl_window* window);

// Brackets one drawn frame. Null from begin: skip this frame (the window is
// hidden, minimised or switching modes) and do not call end. End presents
// the frame; 0 for a window without a GL context.
tovl_surface* tovl_frame_begin(tovl_window* window);
int tovl_frame_end(tovl_window* window);

// --- Input events ---------------------------------------------------------
// Event codes: 1-255 a typed character (pressed only); 0x1000 + PC set-1 scan
// code (extended keys + 0x100) for keys; 0x2000/0x2001/0x2002 the left,
// middle and right mouse buttons; 0xDEAD the close request (window close box,
// SIGINT, SIGTERM); a device's code base (a multiple of 0x10000) OR the
// button number for device buttons.
typedef uint32_t tovl_event_code;

// The oldest queued event, whatever its stamp (get) or only when it is stamped
// no later than the given time (get_until). Neither waits: 0 when there is
// nothing to take.
int tovl_event_get(tovl_window* window, tovl_event_code* code, int* pressed);
int tovl_event_get_until(tovl_window* window, tovl_event_code* code, int* pressed, int seconds, int microseconds);
// The pointer's position (client pixels) when the event taken last came:
// a press or release where the button went, a key where the pointer was.
void tovl_event_position(tovl_window* window, int32_t* x, int32_t* y);

// Names of inputs: keys ("Page Up", loosely "page_up", or "0x1c"), "Close",
// "Mouse Left", device buttons ("Joystick1 button 3", "Joystick1.key[3]"),
// after one level of aliases. Resolving a device button starts reading that
// device's buttons. Names are pooled; null for codes without one.
int tovl_input_code_from_name(tovl_window* window, tovl_event_code* code, const char* name);
const char* tovl_input_name_from_code(tovl_window* window, tovl_event_code code);

// --- Analog axes ----------------------------------------------------------
// An opened axis: "cursor.axis[0]" / "cursor axis 1" (pointer position in
// client pixels), "<joystick> axis <n>" (-32767..32767), relative devices
// (motion since the previous read).
struct tovl_axis {
    tovl_device* device;
    int index;
};
tovl_axis* tovl_axis_open(tovl_window* window, const char* name);
int32_t tovl_axis_read(tovl_axis* axis);
void tovl_axis_close(tovl_axis* axis);
// The names of every absolute joystick axis, null-terminated.
const char* const* tovl_list_axis_names(tovl_window* window);

// --- Display modes --------------------------------------------------------
struct tovl_display_mode {
    int32_t width;
    int32_t height;
    int32_t bits;
};
// The modes of the primary display, ended by an all-zero entry; the desktop's
// own mode first. Null when it cannot be allocated.
const tovl_display_mode* tovl_list_display_modes();
// Asks for fullscreen (flags 0x200) in the smallest mode that holds the size,
// or for a window of that size. The switch happens when the window next runs
// its events; returns 1 at once.
int tovl_set_video_mode(tovl_window* window, int width, int height, uint32_t flags);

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

void tovl_sound_free(tovl_sound* sound);

// Starts the sound from its beginning (a playing one restarts). Non-zero on
// success.
int tovl_sound_play(tovl_sound* sound);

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
