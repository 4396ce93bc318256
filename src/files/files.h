// The file layer and the shared helpers, as the rest of the program uses them:
// growable arrays, console messages, the fatal allocator, interned strings,
// the one sort, the data directories and the list of data files, streams,
// RIPEMD-160, random numbers, the start-up checks, and the writers of the data
// tools. How the file layer does its work (the stream record, the data-file
// index, gzip, the cipher) is private to src/files: see stream_local.h,
// cipher_local.h and startup_local.h.
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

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
// Program-wide handles and values set at start-up
// ---------------------------------------------------------------------------

extern tovl_window* game_window; // null before the GL window opens
extern tovl_audio* game_audio;   // null while audio is not open
extern int debug_level;          // 0, 1 with --debug, 2 with --super-debug
extern double game_clock;        // seconds of game time, advanced once per frame

// Seconds per simulation tick: the time base of the race, and of the values
// track files give per tick.
constexpr double tick_length = 1.0 / 128.0;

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

// Most console lines the HUD shows at once (configuration key "message_lines").
extern int message_lines;

// The k-th newest ring line (k = 1 is the newest).
const char* message_ring_line(int k);

// Empties every line of the ring.
void message_ring_clear();

// Logs the text as one line and puts its first 127 characters into the ring.
void console_print(const char* text);

// console_print of a printf-formatted line (at most 1023 characters).
void console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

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

// Large buffers that a record frees and the next record of the same size
// asks for again (a terrain's heights and level-of-detail arrays, loaded
// again at every race reset): a kept buffer is handed out again instead of
// fresh pages that the system has to fault in. buffer_keep takes a
// checked_malloc'd or buffer_take'n block (or null) in place of free;
// buffer_take gives a kept block of the size asked for, else a new one (its
// bytes are not cleared). Small blocks are freed at once; a few large ones
// are kept, the oldest freed when there are more.
void* buffer_take(size_t size);
void buffer_keep(void* block);

// The pooled copy of a text; equal texts give the same pointer for the run.
const char* intern_string(const char* text);

// Frees every pooled copy and the pool itself, for a process done with all
// of them: a fuzzing harness between inputs, whose texts differ each time.
void intern_strings_forget();

// In-place heap sort; compare(a, b) > 0 when a sorts after b.
void heap_sort(void* base, int count, int element_size, int (*compare)(const void* a, const void* b));

// ---------------------------------------------------------------------------
// Data directories and the list of data files
// ---------------------------------------------------------------------------

// Data directories, in order: the per-user folder ($XDG_DATA_HOME/Brakmoor/,
// default ~/.local/share/Brakmoor/), then $QZ_HOME or else the program's own
// folder. Each ends in '/'. Null for i < 0 or past the last one.
const char* data_dir(int i);

// A new malloc'd a+b with '\' turned into '/' and runs of '/' collapsed; null
// when either is null or memory runs out. The caller frees it.
char* path_join(const char* a, const char* b);

// Creates the per-user folder and opens it in the desktop's file manager.
void open_user_folder();

// The null-terminated, case-insensitively unique list of every indexed
// data-relative name, in index order; owned by the file layer.
const char* const* data_file_list();

// "name -> path" of entry i, cut to n-1 characters; 0 when i is outside.
int data_index_describe(int i, char* buffer, int n);

// The value of one hexadecimal digit (either case), or -1.
int hex_digit_value(char c);

// '@' paths longer than this are refused, never cut.
constexpr int data_path_max = 511;

// 1 when a data-relative name that came from outside (track folder, demo,
// network, console) may be handed to stream_open as "@" + name: not empty,
// relative (no leading '/' or '\'), no ".." component (with either separator),
// no control characters, at most 511 characters. A leading '@' is ignored.
int data_name_is_safe(const char* name);

// Every folder along a path (each text before a '/') is made; errors ignored.
// The longest path whose folders are made; a longer one is left alone.
constexpr size_t folder_path_max = 1023;
void make_folders_along(const char* path);

// ---------------------------------------------------------------------------
// Streams: every data file read or written, by path or by '@' name, in any
// stored form (plain, .gz, .scram, .gz.scram), from a folder or an archive
// ---------------------------------------------------------------------------

struct stream;

// Modes are the C library's; a pure read mode holds 'r' and no '+'. A leading
// '~' ("~wb") first copies an existing file to "<path>.~N~" (the first free N).
// Reads find <path>, <path>.gz, <path>.scram or <path>.gz.scram; '@' names go
// through the data directories and then the data-file index (reads only).
// Null when the file cannot be opened.
stream* stream_open(const char* name, const char* mode);

// Every file the game writes is a safe save: a stream opened with a "w" mode
// ("w", "wb", "w+", "~wb") writes into a temporary file in the target's
// folder, and its close puts it in place of the old file only when every
// write, the flush to the disk and the close succeeded. A target that exists
// and is not a regular file (a FIFO, a device, a folder) is refused. Every
// failure (the open, a write, the close) leaves the old file as it was and
// prints one "Can't write '<name>'" line on the console; writers print no
// message of their own for it.

// Closes the file and frees the stream. 1 when the file closed cleanly and
// (for a save) replaced the old one; 0 when any write into it failed, its
// last buffered bytes could not be written (a full disk) or there was no
// stream: a writer checks this before it trusts the file.
int stream_close(stream* s);

// Gives a save up (a writer that found it cannot finish): the temporary file
// is removed, the old file stays, and the failure is reported like a failed
// write. On any other stream it is stream_close.
void stream_discard(stream* s);

// A save whose write failed (a full disk) that is still worth keeping as far
// as it got: the failure is reported now, on the console as a failed close
// would report it, the file is cut back to its first `length` bytes (what
// the writer knows reached it whole), and the close then puts those in place
// of the old file. 0 when the file cannot be cut back; nothing is said then,
// and the close fails (and reports) as usual.
int stream_keep_written(stream* s, uint32_t length);

// Saves that belong together (the files of one terrain): between
// save_group_begin and save_group_end every save that closes well waits, and
// save_group_end(1) renames them all into place in the order they closed;
// save_group_end(0) removes them. 1 when every one was put in place.
// Groups nest: the end of an inner group only notes its outcome (and
// returns commit), the outermost end renames every file of all of them, or
// none when any group failed.
void save_group_begin();
int save_group_end(int commit);

// A file that is read while it grows (a live capture): opened "wb" in place,
// truncated, without a temporary file; its close still reports a failed
// write. Null when it cannot be made.
stream* stream_open_live(const char* name);

// The fault seam for tests: the n-th write (counted from 1 since the call)
// into a file being saved fails as on a full disk, and with failing_close
// set the next save's close fails. file_fault_set(0, 0) turns it off.
// file_fault_write_count tells how many writes into saves were made since.
void file_fault_set(int failing_write, int failing_close);
int file_fault_write_count();

int stream_getc(stream* s);
int stream_peekc(stream* s);
char* stream_gets(stream* s, char* buffer, int n);
int stream_read(stream* s, void* buffer, int n);
int stream_putc(stream* s, int byte);
int stream_puts(stream* s, const char* text);
int stream_write(stream* s, const void* bytes, int n);
int stream_printf(stream* s, const char* format, ...) __attribute__((format(printf, 2, 3)));
int stream_flush(stream* s);
int stream_seek(stream* s, uint32_t offset);
int stream_scanf(stream* s, const char* format, ...);

// At most how many bytes a read stream can still hand out: exact for plain
// files and archive members, bounded by the stored size for enciphered ones,
// -1 when the stored form cannot tell (gzip) or the file is not a regular
// file. Readers use it to refuse a header that promises more than the file
// holds before they allocate for it.
int64_t stream_bytes_left(stream* s);

// Renames a file ('@' names are in the per-user folder), replacing the target.
// 1 on success; a missing source fails and leaves the target alone.
int user_file_rename(const char* from, const char* to);

// stream_scanf notes: it is the game's own scanner. Integer conversions always
// store a 32-bit int (16 bits with 'h'), whatever 'l'/'ll' say; %f stores a
// float, %lf a double, %Lf/%qf/%llf a long double. A literal that does not
// match returns -1 even after conversions were stored.

// ---------------------------------------------------------------------------
// Data held in memory, for the tests and the fuzzing harnesses
// ---------------------------------------------------------------------------

// A read stream over the caller's bytes, which must outlive it; the stored
// form says which decoders sit on them (gzip, .scram). Null for a .scram or
// gzip header the decoders refuse, or bytes of 2 GiB or more.
stream* stream_open_memory(const void* data, size_t size);
stream* stream_open_memory_stored(const void* data, size_t size, int gzip, int enciphered);

// Registers a copy of the bytes as the data file `name` ('@' optional), in
// place of one registered under the same name (letter case ignored). Reads
// of "@name" find it before any data directory, and "@stem" finds stem.gz,
// stem.scram and stem.gz.scram the way files in folders are found. A data-file
// index built afterwards lists it before the folders' files and reads the
// registered .saf files as archives; registering forgets an index built
// before. 1 when registered.
int memory_file_add(const char* name, const void* data, size_t size);

// Drops every registered file and forgets the data-file index.
void memory_files_clear();

// Forgets the data-file index, so that the next open builds it again from the
// folders and the registered files as they are then.
void data_index_reset();

// Reads of '@' names remember the names found nowhere, so that asking again
// costs no walk of the folders.
// This forgets them all. The file layer calls it itself whenever it writes,
// renames or registers a file and when the index is forgotten; the track
// loader calls it before each track, so that files put into the folders
// from outside meanwhile are found.
void data_misses_forget();

// Set by the fuzzing harnesses, whose data folders never exist: reads of '@'
// names and the data-file index then look only at the files held in memory,
// without a walk of the folders for each name. Writes are not changed.
extern int data_folders_ignored;

// ---------------------------------------------------------------------------
// Enciphered files (.scram), for the data tools only; the game only reads
// them, through streams
// ---------------------------------------------------------------------------

// Enciphers `length` bytes into a complete .scram file that streams read, under
// the data key (BRAKMOOR_DATA_KEY or the built-in one). The same input gives the
// same bytes. For the data tools only; the game never writes these files.
// Returns 0 on a write error, a malformed BRAKMOOR_DATA_KEY or a length of 4 GiB
// or more.
int scram_write(FILE* out, const void* plaintext, size_t length);

// ---------------------------------------------------------------------------
// RIPEMD-160
// ---------------------------------------------------------------------------

struct ripemd160_ctx {
    uint32_t h[5];
    uint8_t digest[20];
    uint32_t count_low;
    uint32_t count_high;
    uint8_t block[64];
    int fill;
};

void ripemd160_init(ripemd160_ctx* ctx);
void ripemd160_update(ripemd160_ctx* ctx, const void* bytes, size_t n);
void ripemd160_final(ripemd160_ctx* ctx);

// ---------------------------------------------------------------------------
// Random numbers and the processor check
// ---------------------------------------------------------------------------

void random_seed(uint32_t seed);
uint32_t random_next();

extern int mmx_available;
void cpu_check_mmx();

// ---------------------------------------------------------------------------
// Archive writer (.saf), for the data tools only; the game never writes archives
// ---------------------------------------------------------------------------

struct saf_member {
    const char* name; // data-relative, '/' separators
    const void* data;
    uint32_t size;
};

// Null when the name can be stored as a member line, else why not.
const char* saf_member_name_problem(const char* name);

// Writes the member lines, the end line and the members' bytes, in the order
// given. Returns 1, or 0 with *why set (a bad name, a member of 2^31 - 1
// bytes or more, an archive of 4 GiB or more, a write error).
int saf_write(FILE* out, const saf_member* members, int count, const char** why);

// ---------------------------------------------------------------------------
// Start-up checks
// ---------------------------------------------------------------------------

// Creates the per-user folder, points the log at lastlog.txt in it and looks
// for an accepted main archive zzzz.saf in the data directories. 1 when found.
int startup_find_game_data();

// Looks for an accepted models archive models.saf in the data directories
// (the build's digest, as for the main archive). 1 when found.
int startup_find_models();

// Sizes the resident-memory range from the physical memory and logs it.
void working_set_tune();

// ---------------------------------------------------------------------------
// Setting records
// ---------------------------------------------------------------------------

// A user setting as the menus edit it and the configuration keeps it: the
// subsystem that reads a setting holds its record; the front end's settings
// table lists them all.
// A widget's last drawn rectangle in mouse pixels; (-1, -1, -1, -1) holds no point.
struct widget_rect {
    int32_t x0, y0, x1, y1;
};

struct choice_widget {
    const char* label;
    const char* const* options;
    int32_t option_count;
    int32_t current;
    widget_rect rect;
};

struct slider_widget {
    const char* label;
    double value, step, minimum, maximum;
    widget_rect rect;
    int32_t bar_x0, bar_x1;
};
