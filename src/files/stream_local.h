// The stream record and the file layer's private pieces shared between the
// data-directory, index, stream, gzip and scanner sources.
#pragma once

#include "files/cipher_local.h"
#include "files/files.h"

#include <string>
#include <zlib.h>

constexpr uint32_t stream_no_limit = 0x7fffffff;
constexpr int gzip_input_size = 16384;
constexpr int gzip_output_size = 1024;

struct stream {
    FILE* file;                // the open file (the archive for a member)
    uint32_t base;             // where the stream's bytes start in the file
    uint32_t limit;            // bytes that may be consumed; stream_no_limit = none
    uint32_t position;         // bytes consumed (inflated / deciphered bytes)
    int pushback;              // one byte taken ahead, already counted; -1 none
    int gzip;                  // inflate on the way
    int enciphered;            // bytes come through the .scram reader
    uint32_t compressed_limit; // gzip: compressed bytes that may be taken
    uint32_t compressed_count; // gzip: compressed bytes taken so far
    int end;                   // gzip: the deflate data has ended (or broke)
    z_stream inflater;
    uint8_t input[gzip_input_size];
    uint8_t output[gzip_output_size];
    uint8_t* read_pointer;     // next inflated byte to hand out
    scram_reader* reader;
    // A stream opened for writing with a "w" mode is a safe save: its bytes go
    // to a temporary file beside the target, which replaces the target only
    // when every write and the close succeeded.
    char* save_target;         // the file the save replaces (malloc'd); null otherwise
    char* save_temp;           // the temporary file being written (malloc'd)
    int write_failed;          // some write into the stream failed
};

// ---------------------------------------------------------------------------
// Opening and closing into a record the caller holds (stream_open and
// stream_close allocate and free it around these)
// ---------------------------------------------------------------------------

// Opens a path or '@' name as stream_open does. 1, or 0 with the record left
// so that stream_close_in closes nothing.
int stream_open_in(stream* s, const char* name, const char* mode);

// Opens one file-system path, with its stored forms for a pure read mode.
int file_open_plain(stream* s, const char* path, const char* mode);

// Closes without freeing the record (and ends a save): 0 when the file
// closed cleanly with no write into it failed, else EOF (also when nothing
// was open).
int stream_close_in(stream* s);

// gzip streams: the header reader and the inflated-byte source.
int stream_gzip_begin(stream* s);
int stream_inflate_read(stream* s, void* destination, int n);

// One "%d" value, or INT_MIN when none could be read.
int stream_read_int(stream* s);

// Skips white space and every following line whose first non-blank byte is
// '#'. Returns 0.
int stream_skip_comments(stream* s);

// ---------------------------------------------------------------------------
// Safe saves (safe_save.cpp)
// ---------------------------------------------------------------------------

// 1 for a mode that replaces a whole file ("w", "wb", "w+", after a '~').
int is_save_mode(const char* mode);

// Opens the temporary file of a save of `path` and records both names in the
// stream. Refuses a target that exists and is not a regular file. Null on
// failure, with nothing left behind.
FILE* save_open(stream* s, const char* path, const char* mode);

// Opens a file written as it goes (a live capture): truncated in place, a
// folder or a FIFO without a reader refused without waiting. Null on failure.
FILE* live_open(const char* path);

// Ends a save after its file was closed with `closed` (1 = fclose and every
// check before it succeeded): renames the temporary file over the target, or
// removes it and prints the one "Can't write" line. 1 when the target was
// replaced (or the rename waits in an open save group).
int save_finish(stream* s, int closed);

// Flushes the stream's file to the disk for a save: 1 when it took everything.
int save_sync(stream* s);

// The fault seam's verdict on one more write into the stream: 1 when it may
// go ahead, 0 when it must fail (the stream is then marked failed).
int save_write_allowed(stream* s);

// The fault seam's verdict on a save's close.
int save_close_allowed();

// The name a message gives a file: '@' names and paths in the per-user folder
// by their data-relative name, other paths as they are.
std::string save_display_name(const char* path);

// "Can't write '<name>'" on the console, once per failed save.
void save_report_failure(const char* path);

// 1 while stream_open_live is opening.
extern int opening_live;

// ---------------------------------------------------------------------------
// Paths
// ---------------------------------------------------------------------------


// ---------------------------------------------------------------------------
// The data-file index
// ---------------------------------------------------------------------------

// Builds the index of every data file and archive member once. 1 when the
// index exists, 0 (logged) when it could not be finished; the index then
// stays unbuilt and the next call tries again.
int data_index_build();

// Position of the lowest-source entry named `name` (case folded), or -1.
int data_index_find(const char* name);

// How the index allocates its list of unique names: malloc, unless a test
// puts in one that fails.
extern void* (*data_index_names_alloc)(size_t size);

struct data_index_entry {
    const char* path;  // loose file, or the archive that holds the member
    const char* name;  // data-relative name with '/' separators
    uint32_t offset;   // member's first byte in the archive; 0 for a loose file
    uint32_t size;
    int source;        // priority, lower wins: directory index, then archives
};

// When set, asked before an archive member opens for reading: 0 refuses it
// (the start-up check sets it once it accepted the models archive).
extern int (*archive_member_check)(FILE* file, const char* name, uint64_t offset, uint64_t size);

// The entry at a position returned by data_index_find.
const data_index_entry* data_index_entry_at(int i);

// ---------------------------------------------------------------------------
// Streams over an open FILE, and data held in memory
// ---------------------------------------------------------------------------

// Starts the record over a file positioned at the stream's first byte, with
// the decoders its stored form needs. 1, or 0 with the file closed.
int stream_open_file(stream* s, FILE* file, uint32_t base, uint32_t limit, int gzip, int enciphered);

// A registered memory file for the '@' name (without its '@') in a read
// mode, in the first stored form registered; 0 when none is.
int memory_file_open_in(stream* s, const char* name, const char* mode);

// The registered file behind a data-index path of memory_files_index, open
// for reading; null for any other path.
FILE* memory_file_open_path(const char* path);

// Appends an index entry for every registered file (path malloc'd, the name
// inside it) with the given source.
void memory_files_index(grow_array* entries, int source);
