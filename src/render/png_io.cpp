// PNG through libpng over the file layer's streams: textures (with their
// text chunks, ".info" side files and hand-made mip levels), the 16-bit
// grey height image, and the writers for the height image and screenshots.
//
// A header alone must not cost memory: libpng is held to our largest side
// and to small chunks, and a picture whose rows could not possibly be packed
// into the bytes its file still holds is refused before its buffer exists.
//
// libpng reports errors by longjmp. Each function that sets the jump point
// keeps everything it owns in a plain job record and holds no C++ object
// that would need destroying, so a jump leaves nothing behind; the caller
// frees what the job record says was allocated.

#include "render_local.h"

#include "files/files.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------------------
// Stream callbacks
// ---------------------------------------------------------------------------

namespace {

void read_from_stream(png_structp png, stream* s, png_bytep data, png_size_t length)
{
    while (length > 0) {
        int chunk = length > (1u << 20) ? (1 << 20) : int(length);
        int got = stream_read(s, data, chunk);
        if (got <= 0)
            png_error(png, "read past the end of the file");
        data += got;
        length -= png_size_t(got);
    }
}

} // namespace

void png_stream_read(png_structp png, png_bytep data, png_size_t length)
{
    read_from_stream(png, static_cast<stream*>(png_get_io_ptr(png)), data, length);
}

void png_stream_write(png_structp png, png_bytep data, png_size_t length)
{
    stream* s = static_cast<stream*>(png_get_io_ptr(png));
    while (length > 0) {
        int chunk = length > (1u << 20) ? (1 << 20) : int(length);
        if (stream_write(s, data, chunk) != chunk)
            png_error(png, "write failed");
        data += chunk;
        length -= png_size_t(chunk);
    }
}

void png_stream_flush(png_structp png)
{
    stream_flush(static_cast<stream*>(png_get_io_ptr(png)));
}

namespace {

void png_log_error(png_structp png, png_const_charp message)
{
    tovl_log("libpng error: %s\n", message);
    png_longjmp(png, 1);
}

void png_log_warning(png_structp, png_const_charp message)
{
    tovl_log("libpng warning: %s\n", message);
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

// Largest side libpng accepts, as for every picture file.
constexpr png_uint_32 png_max_side = png_uint_32(image_max_side);
// Most libpng may allocate for one decompressed text or profile chunk: one
// row of the widest picture in its widest form (16-bit RGBA) and its filter
// byte. Our info texts are far smaller. (Stored chunk lengths are held to
// what the file holds by png_job_read.)
constexpr png_alloc_size_t png_chunk_bytes_max = png_alloc_size_t(image_max_side) * 8 + 1;
// Ancillary chunks (texts, unknown ones) libpng keeps per picture.
constexpr png_uint_32 png_chunk_count_max = 128;
// Deflate packs at most this many bytes into one compressed byte.
constexpr uint64_t deflate_max_ratio = 1032;

struct png_read_job {
    stream* s;        // the caller's; not closed here
    uint8_t* memory;  // the rest of a stream that cannot tell its size
    size_t memory_size;
    size_t memory_at;
    uint64_t bytes_left; // what the file holds after its signature
    uint64_t consumed;   // bytes handed to libpng since
    png_structp png;
    png_infop info;
    png_infop end_info;
    png_bytep* rows;
    uint8_t* pixels;  // texture: RGB(A) with room for the chain; grey: 16-bit samples
    int width;
    int height;
    int channels;
    int bit_depth;
    char* text;       // the text chunks, joined
    size_t text_length;
};

void job_free(png_read_job* job)
{
    if (job->png)
        png_destroy_read_struct(&job->png, job->info ? &job->info : nullptr,
            job->end_info ? &job->end_info : nullptr);
    free(job->rows);
    free(job->pixels);
    free(job->text);
    free(job->memory);
    *job = {};
}

// libpng's read callback for the readers: from the stream, or from memory
// for a stream that cannot tell its size.
void png_job_read(png_structp png, png_bytep data, png_size_t length)
{
    png_read_job* job = static_cast<png_read_job*>(png_get_io_ptr(png));
    if (job->memory) {
        if (length > job->memory_size - job->memory_at)
            png_error(png, "read past the end of the file");
        memcpy(data, job->memory + job->memory_at, length);
        job->memory_at += length;
    } else {
        read_from_stream(png, job->s, data, length);
    }
    job->consumed += length;
    // libpng allocates what a chunk's length says before it reads the data:
    // a chunk may not claim more than its file still holds (data and CRC).
    if ((png_get_io_state(png) & PNG_IO_CHUNK_HDR) && length == 8) {
        uint64_t chunk = png_get_uint_32(data);
        if (chunk + 4 > job->bytes_left - job->consumed)
            png_error(png, "chunk longer than the file");
    }
}

// Takes the rest of a stream that cannot tell its size into memory, in a
// buffer that grows with what arrives, so its size is known.
void take_into_memory(png_read_job* job)
{
    size_t capacity = 1 << 16;
    job->memory = static_cast<uint8_t*>(checked_malloc(capacity));
    for (;;) {
        if (job->memory_size == capacity) {
            capacity *= 2;
            job->memory = static_cast<uint8_t*>(checked_realloc(job->memory, capacity));
        }
        size_t room = capacity - job->memory_size;
        int got = stream_read(job->s, job->memory + job->memory_size, int(room < (1u << 30) ? room : (1u << 30)));
        if (got <= 0)
            break;
        job->memory_size += size_t(got);
    }
}

// Sets libpng up on a stream whose 8 signature bytes were read and checked.
int png_begin(png_read_job* job, stream* s)
{
    job->s = s;
    int64_t left = stream_bytes_left(s);
    if (left < 0) {
        take_into_memory(job);
        left = int64_t(job->memory_size);
    }
    job->bytes_left = uint64_t(left);
    job->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, job, png_log_error, png_log_warning);
    if (!job->png) {
        tovl_log("libpng: can't create the read structure\n");
        return 0;
    }
    png_set_user_limits(job->png, png_max_side, png_max_side);
    png_set_chunk_malloc_max(job->png, png_chunk_bytes_max);
    png_set_chunk_cache_max(job->png, png_chunk_count_max);
    png_set_read_fn(job->png, job, png_job_read);
    png_set_sig_bytes(job->png, 8);
    job->info = png_create_info_struct(job->png);
    job->end_info = png_create_info_struct(job->png);
    if (!job->info || !job->end_info) {
        tovl_log("libpng: can't create the info structure\n");
        return 0;
    }
    return 1;
}

// Opens a file and checks its signature; the stream, or null.
stream* png_open(const char* name)
{
    stream* s = stream_open(name, "rb");
    if (!s)
        return nullptr;
    uint8_t signature[8];
    if (stream_read(s, signature, 8) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        stream_close(s);
        return nullptr;
    }
    return s;
}

void append_text(png_read_job* job, png_structp png, png_infop info)
{
    png_textp text = nullptr;
    int count = 0;
    png_get_text(png, info, &text, &count);
    for (int i = 0; i < count; i++) {
        size_t length = text[i].text ? strlen(text[i].text) : 0;
        if (!length)
            continue;
        job->text = static_cast<char*>(checked_realloc(job->text, job->text_length + length + 1));
        memcpy(job->text + job->text_length, text[i].text, length);
        job->text_length += length;
        job->text[job->text_length] = 0;
    }
}

// Reads the header through the stream and checks the size. Called inside a
// jump frame: libpng's errors land there.
int png_read_header(png_read_job* job, png_uint_32* w, png_uint_32* h, int* colour, int* depth)
{
    png_structp png = job->png;
    png_read_info(png, job->info);
    *w = png_get_image_width(png, job->info);
    *h = png_get_image_height(png, job->info);
    *colour = png_get_color_type(png, job->info);
    *depth = png_get_bit_depth(png, job->info);
    if (*w < 1 || *h < 1 || *w > png_uint_32(image_max_side) || *h > png_uint_32(image_max_side)) {
        tovl_log("libpng: image size %ux%u out of range\n", unsigned(*w), unsigned(*h));
        return 0;
    }
    // The filtered rows as stored, before any transform.
    uint64_t stored = (uint64_t(png_get_rowbytes(png, job->info)) + 1) * uint64_t(*h);
    if (stored / deflate_max_ratio > job->bytes_left) {
        tovl_log("libpng: a %ux%u image can't fit in the file\n", unsigned(*w), unsigned(*h));
        return 0;
    }
    return 1;
}

// The jump frame of the texture reader: only plain data lives here.
int png_read_texture_rows(png_read_job* job)
{
    if (setjmp(png_jmpbuf(job->png)))
        return 0;
    png_structp png = job->png;
    png_uint_32 w, h;
    int colour, depth;
    if (!png_read_header(job, &w, &h, &colour, &depth))
        return 0;

    job->channels = (colour & PNG_COLOR_MASK_ALPHA) ? 4 : 3;
    if (png_get_valid(png, job->info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(png);
        job->channels = 4;
    }
    if (colour == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (depth == 16)
        png_set_strip_16(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, job->info);
    size_t row_bytes = size_t(w) * size_t(job->channels);
    if (png_get_rowbytes(png, job->info) != row_bytes) {
        tovl_log("libpng: unexpected row size\n");
        return 0;
    }

    job->width = int(w);
    job->height = int(h);
    job->pixels = static_cast<uint8_t*>(checked_malloc(mip_chain_bytes(job->width, job->height, job->channels)));
    job->rows = static_cast<png_bytep*>(checked_malloc(sizeof(png_bytep) * h));
    for (png_uint_32 y = 0; y < h; y++)
        job->rows[y] = job->pixels + size_t(y) * row_bytes;
    png_read_image(png, job->rows);
    png_read_end(png, job->end_info);
    append_text(job, png, job->info);
    append_text(job, png, job->end_info);
    return 1;
}

// The jump frame of the grey reader.
int png_read_grey_rows(png_read_job* job)
{
    if (setjmp(png_jmpbuf(job->png)))
        return 0;
    png_structp png = job->png;
    png_uint_32 w, h;
    int colour, depth;
    if (!png_read_header(job, &w, &h, &colour, &depth))
        return 0;
    if (colour == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (depth == 16)
        png_set_swap(png);
    if (colour & PNG_COLOR_MASK_ALPHA)
        png_set_strip_alpha(png);
    if (colour & PNG_COLOR_MASK_COLOR)
        png_set_rgb_to_gray_fixed(png, 1, -1, -1);
    png_set_interlace_handling(png);
    png_read_update_info(png, job->info);
    int out_depth = png_get_bit_depth(png, job->info);
    size_t row_bytes = png_get_rowbytes(png, job->info);
    if (png_get_channels(png, job->info) != 1 || row_bytes > size_t(w) * 2
        || (out_depth != 8 && out_depth != 16)) {
        tovl_log("libpng: unexpected grey layout\n");
        return 0;
    }

    job->width = int(w);
    job->height = int(h);
    job->bit_depth = out_depth;
    job->pixels = static_cast<uint8_t*>(checked_malloc(size_t(w) * size_t(h) * 2));
    job->rows = static_cast<png_bytep*>(checked_malloc(sizeof(png_bytep) * h));
    for (png_uint_32 y = 0; y < h; y++)
        job->rows[y] = job->pixels + size_t(y) * size_t(w) * 2;
    png_read_image(png, job->rows);
    png_read_end(png, job->end_info);
    return 1;
}

// Appends the whole content of the file to the text.
void append_file(char** text, size_t* length, const char* name)
{
    stream* s = stream_open(name, "rb");
    if (!s)
        return;
    char chunk[1024];
    int got;
    while ((got = stream_read(s, chunk, sizeof chunk)) > 0) {
        *text = static_cast<char*>(checked_realloc(*text, *length + size_t(got) + 1));
        memcpy(*text + *length, chunk, size_t(got));
        *length += size_t(got);
        (*text)[*length] = 0;
    }
    stream_close(s);
}

// Cuts the levels a "[mip_custom]" file holds out of its W x H image: level 0
// on top, W x 2H/3; the levels below go down the remaining rows, and across
// when a level no longer fits below. Texels outside the file image are zero.
uint8_t* cut_custom_levels(const uint8_t* image, int width, int height, int channels, int depth)
{
    const size_t c = size_t(channels);
    uint8_t* chain = static_cast<uint8_t*>(checked_malloc(mip_chain_bytes(width, depth, channels)));
    uint8_t* out = chain;
    int m = width, d = depth;
    int column = 0, row = 0;
    for (;;) {
        for (int y = 0; y < d; y++) {
            for (int x = 0; x < m; x++, out += c) {
                int sx = column + x, sy = row + y;
                if (sx < width && sy < height)
                    memcpy(out, image + (size_t(sy) * size_t(width) + size_t(sx)) * c, c);
                else
                    memset(out, 0, c);
            }
        }
        if (m == 1 && d == 1)
            break;
        if (row + d < height)
            row += d;
        else
            column += m;
        m = m / 2 ? m / 2 : 1;
        d = d / 2 ? d / 2 : 1;
    }
    return chain;
}

} // namespace

int png_read_texture_stream(stream* s, const char* name, loaded_picture* out)
{
    *out = {};
    png_read_job job = {};
    if (!png_begin(&job, s) || !png_read_texture_rows(&job)) {
        job_free(&job);
        return 0;
    }

    // The info text: the text chunks, then the side file.
    char* text = job.text;
    size_t text_length = job.text_length;
    job.text = nullptr;
    if (name) {
        size_t name_length = strlen(name);
        char* side = static_cast<char*>(checked_malloc(name_length + 6));
        memcpy(side, name, name_length);
        memcpy(side + name_length, ".info", 6);
        append_file(&text, &text_length, side);
        free(side);
    }

    int flags = 0;
    if (text && strstr(text, "[mip_max_alpha]"))
        flags |= mip_keep_max_alpha;
    if (text && strstr(text, "[mip_custom]"))
        flags |= mip_custom_levels;

    uint8_t* data = job.pixels;
    job.pixels = nullptr;
    int w = job.width, h = job.height, c = job.channels;
    job_free(&job);

    if (flags & mip_custom_levels) {
        if ((2 * h) % 3 != 0) {
            console_printf("Warning: Invalid height for custom MIP map in '%.950s'", name ? name : "");
            mip_chain_build(data, w, h, c, flags & mip_keep_max_alpha);
        } else {
            int depth = 2 * h / 3;
            uint8_t* chain = cut_custom_levels(data, w, h, c, depth);
            free(data);
            data = chain;
            h = depth;
        }
    } else {
        mip_chain_build(data, w, h, c, flags & mip_keep_max_alpha);
    }

    out->pixels = data;
    out->width = w;
    out->height = h;
    out->channels = c;
    out->info = text;
    return 1;
}

int png_read_texture(const char* name, uint8_t** pixels, int* width, int* height, int* channels, char** info)
{
    stream* s = png_open(name);
    if (!s)
        return 0;
    loaded_picture p;
    int ok = png_read_texture_stream(s, name, &p);
    stream_close(s);
    if (!ok)
        return 0;
    *pixels = p.pixels;
    *width = p.width;
    *height = p.height;
    *channels = p.channels;
    if (info)
        *info = p.info;
    else
        free(p.info);
    return 1;
}

int png_read_grey16(const char* name, uint16_t** samples, int* width, int* height)
{
    stream* s = png_open(name);
    if (!s)
        return 0;
    png_read_job job = {};
    int ok = png_begin(&job, s) && png_read_grey_rows(&job);
    // On success the samples are handed out; on failure job_free frees them.
    uint8_t* data = nullptr;
    if (ok) {
        data = job.pixels;
        job.pixels = nullptr;
    }
    int w = job.width, h = job.height, depth = job.bit_depth;
    job_free(&job);
    stream_close(s);
    if (!ok)
        return 0;

    uint16_t* out = reinterpret_cast<uint16_t*>(data);
    if (depth == 8) {
        // Widen each row in place from its end: v becomes 257 v.
        for (int y = 0; y < h; y++) {
            uint8_t* row8 = data + size_t(y) * size_t(w) * 2;
            for (int x = w - 1; x >= 0; x--) {
                uint16_t v = uint16_t(row8[x] * 257);
                memcpy(row8 + size_t(x) * 2, &v, 2);
            }
        }
    }
    *samples = out;
    *width = w;
    *height = h;
    return 1;
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

namespace {

struct png_write_job {
    stream* s;
    png_structp png;
    png_infop info;
    png_bytep* rows;
};

// The jump frame of both writers.
int png_write_rows(png_write_job* job, int width, int height, int depth, int colour, int swap)
{
    if (setjmp(png_jmpbuf(job->png)))
        return 0;
    png_set_write_fn(job->png, job->s, png_stream_write, png_stream_flush);
    png_set_IHDR(job->png, job->info, png_uint_32(width), png_uint_32(height), depth, colour, PNG_INTERLACE_NONE,
        PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(job->png, job->info);
    if (swap)
        png_set_swap(job->png);
    png_write_image(job->png, job->rows);
    png_write_end(job->png, job->info);
    return 1;
}

int png_write_common(const char* name, const uint8_t* pixels, int width, int height, size_t row_bytes, int depth,
    int colour, int swap, int bottom_up)
{
    if (width < 1 || height < 1)
        return 0;
    png_write_job job = {};
    job.s = stream_open(name, "wb");
    if (!job.s)
        return 0;
    int ok = 0;
    job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_log_error, png_log_warning);
    if (job.png)
        job.info = png_create_info_struct(job.png);
    if (!job.png || !job.info) {
        tovl_log("libpng: can't create the write structures\n");
    } else {
        job.rows = static_cast<png_bytep*>(checked_malloc(sizeof(png_bytep) * size_t(height)));
        for (int y = 0; y < height; y++) {
            int source = bottom_up ? height - 1 - y : y;
            job.rows[y] = const_cast<png_bytep>(pixels + size_t(source) * row_bytes);
        }
        ok = png_write_rows(&job, width, height, depth, colour, swap);
    }
    if (job.png)
        png_destroy_write_struct(&job.png, job.info ? &job.info : nullptr);
    free(job.rows);
    // A picture the encoder could not finish must not replace the old file;
    // the close itself tells whether the bytes reached the disk.
    if (!ok) {
        stream_discard(job.s);
        return 0;
    }
    return stream_close(job.s);
}

} // namespace

int png_write_grey16(const char* name, const uint16_t* samples, int width, int height)
{
    return png_write_common(name, reinterpret_cast<const uint8_t*>(samples), width, height, size_t(width) * 2, 16,
        PNG_COLOR_TYPE_GRAY, 1, 0);
}

int png_write_rgb(const char* name, const uint8_t* pixels, int width, int height)
{
    return png_write_common(name, pixels, width, height, size_t(width) * 3, 8, PNG_COLOR_TYPE_RGB, 0, 1);
}
