// The stream record and the file layer's private pieces shared between the
// data-directory, index, stream, gzip and scanner sources.
#pragma once

#include "files/files.h"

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
};

struct data_index_entry {
    const char* path;  // loose file, or the archive that holds the member
    const char* name;  // data-relative name with '/' separators
    uint32_t offset;   // member's first byte in the archive; 0 for a loose file
    uint32_t size;
    int source;        // priority, lower wins: directory index, then archives
};

// The entry at a position returned by data_index_find.
const data_index_entry* data_index_entry_at(int i);

// Every folder along a path (each text before a '/') is made; errors ignored.
void make_folders_along(const char* path);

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
