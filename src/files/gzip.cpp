// gzip streams: the game reads the gzip header itself and leaves only the raw
// deflate data to zlib. Only the first member of a gzip file is read, and its
// trailer (CRC-32 and length) is neither read nor checked.

#include "files/files.h"
#include "files/stream_local.h"

#include <cstring>
#include <initializer_list>

namespace {

constexpr int gzip_fhcrc = 0x02;
constexpr int gzip_fextra = 0x04;
constexpr int gzip_fname = 0x08;
constexpr int gzip_fcomment = 0x10;
constexpr int gzip_reserved = 0xe0;

// Compressed bytes from the .scram reader or the file, never past the
// compressed limit (an archive member's compressed data ends at its size).
int compressed_read(stream* s, uint8_t* destination, int n)
{
    uint32_t room = s->compressed_limit - s->compressed_count;
    if (uint32_t(n) > room)
        n = int(room);
    if (n <= 0)
        return 0;
    int got = s->enciphered ? scram_read(s->reader, destination, n) : int(fread(destination, 1, size_t(n), s->file));
    if (got < 0)
        got = 0;
    s->compressed_count += uint32_t(got);
    return got;
}

// The header fields, from the first chunk only. Returns the header's length,
// or -1 when it is not a gzip header this reader takes.
int parse_gzip_header(const uint8_t* chunk, int length)
{
    if (length < 3 || chunk[0] != 0x1f || chunk[1] != 0x8b || chunk[2] != 8)
        return -1;
    if (length < 4)
        return -1;
    int flags = chunk[3];
    if (flags & gzip_reserved)
        return -1;
    int at = 4 + 6; // modification time, extra flags, operating system
    if (at > length)
        at = length;
    if (flags & gzip_fextra) {
        if (at + 2 > length)
            return -1;
        int extra = chunk[at] | chunk[at + 1] << 8;
        at += 2;
        if (at + extra > length)
            return -1;
        at += extra;
    }
    for (int field : {gzip_fname, gzip_fcomment}) {
        if (!(flags & field))
            continue;
        while (at < length && chunk[at] != 0)
            at++;
        if (at < length)
            at++; // the terminating zero
    }
    if (flags & gzip_fhcrc) {
        if (at + 2 > length)
            return -1;
        at += 2;
    }
    return at;
}

// Inflates into the output buffer until it is full or the data has ended. A
// deflate error, or compressed data that runs out before the deflate end,
// also ends the stream: nothing more can ever come.
void inflate_more(stream* s)
{
    z_stream* z = &s->inflater;
    while (z->avail_out > 0 && !s->end) {
        if (z->avail_in == 0) {
            int got = compressed_read(s, s->input, gzip_input_size);
            z->next_in = s->input;
            z->avail_in = uInt(got);
        }
        int result = inflate(z, Z_NO_FLUSH);
        if (result == Z_STREAM_END)
            s->end = 1;
        else if (result != Z_OK)
            s->end = 1; // damaged data, or no input left to make progress with
    }
}

} // namespace

int stream_gzip_begin(stream* s)
{
    s->compressed_limit = s->limit;
    s->limit = stream_no_limit;
    s->compressed_count = 0;
    s->end = 0;
    z_stream* z = &s->inflater;
    memset(z, 0, sizeof *z);
    z->next_in = s->input;
    z->avail_in = 0;
    z->next_out = s->output;
    z->avail_out = gzip_output_size;
    s->read_pointer = s->output;

    uint32_t first = s->compressed_limit < uint32_t(gzip_input_size) ? s->compressed_limit : gzip_input_size;
    int got = compressed_read(s, s->input, int(first));
    int header = parse_gzip_header(s->input, got);
    if (header < 0)
        return 0;
    if (inflateInit2(z, -15) != Z_OK)
        return 0;
    z->next_in = s->input + header;
    z->avail_in = uInt(got - header);
    z->next_out = s->output;
    z->avail_out = gzip_output_size;
    return 1;
}

int stream_inflate_read(stream* s, void* destination, int n)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    int done = 0;
    for (;;) {
        int ready = int(s->inflater.next_out - s->read_pointer);
        int take = ready < n - done ? ready : n - done;
        if (take > 0) {
            memcpy(out + done, s->read_pointer, size_t(take));
            s->read_pointer += take;
            done += take;
        }
        if (done >= n || s->end)
            return done;
        if (s->inflater.avail_out == 0) {
            s->read_pointer = s->output;
            s->inflater.next_out = s->output;
            s->inflater.avail_out = gzip_output_size;
        }
        inflate_more(s);
    }
}
