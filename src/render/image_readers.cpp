// The PPM (P3, P6), PGM (P2, P5) and V6/V7 readers, and the one dispatch of
// a picture file to its reader by its first token. Every reader but the PGM
// one hands out its pixels with room for the mip chain, and builds it.
//
// A header alone must not cost memory: the pixel data are read into a buffer
// that grows with what the file holds (or is sized by what the stream says
// is left), and a file lacking more than image_missing_allowance bytes of
// its pixels is refused before its full-size buffer exists.

#include "render_local.h"

#include "files/files.h"

#include <cstdlib>
#include <cstring>

namespace {

// A decimal number after optional white space and comments; 0 when none parses.
int image_text_number(stream* s, int* value)
{
    for (;;) {
        int c = stream_peekc(s);
        while (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            stream_getc(s);
            c = stream_peekc(s);
        }
        if (c != '#')
            break;
        while (c != '\n' && c != -1)
            c = stream_getc(s);
    }
    return stream_scanf(s, "%d", value) == 1;
}

} // namespace

int image_header_number(stream* s)
{
    int value = -1;
    return image_text_number(s, &value) ? value : -1;
}

int image_size_ok(int width, int height)
{
    return width >= 1 && height >= 1 && width <= image_max_side && height <= image_max_side;
}

uint8_t* image_widen_rgba(const uint8_t* rgb, int width, int height)
{
    uint8_t* rgba = static_cast<uint8_t*>(checked_malloc(mip_chain_bytes(width, height, 4)));
    size_t count = size_t(width) * size_t(height);
    for (size_t i = 0; i < count; i++) {
        memcpy(rgba + i * 4, rgb + i * 3, 3);
        rgba[i * 4 + 3] = 255;
    }
    return rgba;
}

uint8_t* image_widen_rgba_chain(const uint8_t* rgb, int width, int height)
{
    size_t count = mip_chain_bytes(width, height, 3) / 3;
    uint8_t* rgba = static_cast<uint8_t*>(checked_malloc(count * 4));
    for (size_t i = 0; i < count; i++) {
        memcpy(rgba + i * 4, rgb + i * 3, 3);
        rgba[i * 4 + 3] = 255;
    }
    return rgba;
}

namespace {

// Scales a sample to 0..255 for maxima other than 255.
inline uint8_t scale_sample(unsigned sample, unsigned maximum)
{
    return maximum == 255 ? uint8_t(sample) : uint8_t(sample * 255u / maximum);
}

inline size_t smaller(size_t a, size_t b)
{
    return a < b ? a : b;
}

// Reads up to n bytes; returns how many the file held.
size_t read_fully(stream* s, uint8_t* buffer, size_t n)
{
    size_t at = 0;
    while (at < n) {
        int got = stream_read(s, buffer + at, int(smaller(n - at, size_t(1) << 30)));
        if (got <= 0)
            break;
        at += size_t(got);
    }
    return at;
}

inline bool short_enough(size_t wanted, size_t got)
{
    return wanted - got <= image_missing_allowance;
}

// Gives a buffer holding `got` bytes of data its final size, `capacity`
// bytes; null (and freed) when the file lacked too much of the `wanted`.
uint8_t* finish_data(uint8_t* buffer, size_t got, size_t wanted, size_t capacity)
{
    if (!short_enough(wanted, got)) {
        free(buffer);
        return nullptr;
    }
    return static_cast<uint8_t*>(checked_realloc(buffer, capacity));
}

// Up to `wanted` bytes of pixel data into a new buffer of `capacity` bytes
// (at least `wanted`); *got says how many the file held. Null when it held
// too few. A stream that knows its size is checked before the buffer is
// made; one that does not (gzip) is read into a buffer that doubles as the
// data arrive.
uint8_t* read_binary_data(stream* s, size_t wanted, size_t capacity, size_t* got)
{
    int64_t left = stream_bytes_left(s);
    if (left >= 0) {
        if (!short_enough(wanted, smaller(wanted, size_t(left))))
            return nullptr;
        uint8_t* buffer = static_cast<uint8_t*>(checked_malloc(capacity));
        *got = read_fully(s, buffer, wanted);
        return finish_data(buffer, *got, wanted, capacity);
    }
    size_t size = smaller(wanted, size_t(1) << 16);
    uint8_t* buffer = static_cast<uint8_t*>(checked_malloc(size ? size : 1));
    size_t at = 0;
    for (;;) {
        at += read_fully(s, buffer + at, size - at);
        if (at < size || size == wanted)
            break;
        size = smaller(size * 2, wanted);
        buffer = static_cast<uint8_t*>(checked_realloc(buffer, size));
    }
    *got = at;
    return finish_data(buffer, at, wanted, capacity);
}

// The decimal samples of a P3/P2 file, each scaled by 255 / maximum, into a
// new buffer of `capacity` bytes. Reading ends at the first sample that does
// not parse; the samples the file did not hold are black. Null when it held
// too few.
uint8_t* read_text_samples(stream* s, size_t wanted, int maximum, size_t capacity)
{
    size_t size = smaller(wanted, 4096);
    uint8_t* buffer = static_cast<uint8_t*>(checked_malloc(size));
    size_t got = 0;
    int value = 0;
    while (got < wanted && image_text_number(s, &value)) {
        if (got == size) {
            size = smaller(size * 2, wanted);
            buffer = static_cast<uint8_t*>(checked_realloc(buffer, size));
        }
        buffer[got++] = uint8_t(int64_t(value) * 255 / maximum);
    }
    buffer = finish_data(buffer, got, wanted, capacity);
    if (buffer)
        memset(buffer + got, 0, wanted - got);
    return buffer;
}

// The samples of a P6/P5 (binary) or P3/P2 (text) file after its header.
uint8_t* read_samples(stream* s, bool binary, size_t count, int maximum, size_t capacity)
{
    if (!binary)
        return read_text_samples(s, count, maximum, capacity);
    stream_getc(s); // the one separator after the maximum
    size_t got = 0;
    uint8_t* buffer = read_binary_data(s, count, capacity, &got);
    if (!buffer)
        return nullptr;
    // Samples the file does not hold stay black.
    memset(buffer + got, 0, count - got);
    if (maximum != 255)
        for (size_t i = 0; i < got; i++)
            buffer[i] = scale_sample(buffer[i], unsigned(maximum));
    return buffer;
}

// Width, height and (when wanted) maximum of a P/V header; 0 when unusable.
int read_dimensions(stream* s, int* width, int* height, int* maximum)
{
    *width = image_header_number(s);
    *height = image_header_number(s);
    if (!image_size_ok(*width, *height))
        return 0;
    if (maximum) {
        *maximum = image_header_number(s);
        if (*maximum < 1 || *maximum > 255)
            return 0;
    }
    return 1;
}

} // namespace

int ppm_read(const char* token, stream* s, uint8_t** pixels, int* width, int* height, bool chain)
{
    bool binary = strcmp(token, "P6") == 0;
    if (!binary && strcmp(token, "P3") != 0)
        return 0;
    int w, h, maximum;
    if (!read_dimensions(s, &w, &h, &maximum))
        return 0;
    size_t bytes = size_t(w) * size_t(h) * 3;
    uint8_t* buffer = read_samples(s, binary, bytes, maximum, chain ? mip_chain_bytes(w, h, 3) : bytes);
    if (!buffer)
        return 0;
    if (chain)
        mip_chain_rgb(buffer, w, h);
    *pixels = buffer;
    *width = w;
    *height = h;
    return 1;
}

int pgm_read(stream* s, uint8_t** pixels, int* width, int* height)
{
    char token[16] = {};
    if (stream_scanf(s, "%15s", token) != 1)
        return 0;
    bool binary = strcmp(token, "P5") == 0;
    if (!binary && strcmp(token, "P2") != 0)
        return 0;
    int w, h, maximum;
    if (!read_dimensions(s, &w, &h, &maximum))
        return 0;
    size_t count = size_t(w) * size_t(h);
    uint8_t* buffer = read_samples(s, binary, count, maximum, count);
    if (!buffer)
        return 0;
    *pixels = buffer;
    *width = w;
    *height = h;
    return 1;
}

int delta_image_read(const char* token, stream* s, int channels, uint8_t** pixels, int* width, int* height,
    bool chain)
{
    int file_channels = strcmp(token, "V7") == 0 ? 4 : strcmp(token, "V6") == 0 ? 3 : 0;
    if (!file_channels || (channels != 3 && channels != 4))
        return 0;
    int w, h;
    if (!read_dimensions(s, &w, &h, nullptr))
        return 0;
    stream_getc(s);

    size_t data_bytes = size_t(w) * size_t(h) * size_t(file_channels);
    size_t at = 0;
    uint8_t* data = read_binary_data(s, data_bytes, data_bytes, &at);
    if (!data)
        return 0;
    size_t bytes = chain ? mip_chain_bytes(w, h, channels) : size_t(w) * size_t(h) * size_t(channels);
    uint8_t* buffer = static_cast<uint8_t*>(checked_malloc(bytes));
    delta_image_decode(data, at, file_channels, w, h, channels, buffer);
    free(data);
    if (chain)
        mip_chain_build(buffer, w, h, channels, 0);
    *pixels = buffer;
    *width = w;
    *height = h;
    return 1;
}

// ---------------------------------------------------------------------------
// Dispatch by the first token
// ---------------------------------------------------------------------------

picture_format picture_sniff(stream* s, char token[16])
{
    static const uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    token[0] = 0;
    if (stream_peekc(s) == png_signature[0]) {
        uint8_t signature[8];
        if (stream_read(s, signature, 8) == 8 && memcmp(signature, png_signature, 8) == 0)
            return picture_png;
        return picture_unknown;
    }
    if (stream_scanf(s, "%15s", token) != 1)
        return picture_unknown;
    static const struct {
        const char* token;
        picture_format format;
    } tokens[] = {
        {"V7", picture_v7},
        {"V6", picture_v6},
        {"P3", picture_ppm},
        {"P6", picture_ppm},
        {"ANIM1", picture_anim},
        {"LINK", picture_link},
    };
    for (const auto& t : tokens)
        if (strcmp(token, t.token) == 0)
            return t.format;
    return picture_unknown;
}

int picture_read_format(picture_format format, const char* token, stream* s, const char* name, int channels,
    loaded_picture* out, bool chain)
{
    *out = {};
    int ok = 0;
    switch (format) {
    case picture_v7:
    case picture_v6:
        out->channels = channels ? channels : format == picture_v7 ? 4 : 3;
        ok = delta_image_read(token, s, out->channels, &out->pixels, &out->width, &out->height, chain);
        break;
    case picture_ppm:
        out->channels = 3;
        ok = ppm_read(token, s, &out->pixels, &out->width, &out->height, chain);
        break;
    case picture_png:
        ok = png_read_texture_stream(s, name, out);
        break;
    default:
        break;
    }
    if (!ok)
        *out = {};
    return ok;
}

int picture_read(stream* s, const char* name, int accepted, int channels, loaded_picture* out, bool chain)
{
    *out = {};
    char token[16];
    picture_format format = picture_sniff(s, token);
    if (!(format & accepted))
        return 0;
    return picture_read_format(format, token, s, name, channels, out, chain);
}

namespace {

// A PPM or V6/V7 picture as three channels, with its mip levels behind it or
// (chain false) the picture alone.
int read_rgb(stream* s, bool chain, uint8_t** pixels, int* width, int* height)
{
    loaded_picture p;
    if (!picture_read(s, nullptr, picture_ppm | picture_v6 | picture_v7, 3, &p, chain))
        return 0;
    *pixels = p.pixels;
    *width = p.width;
    *height = p.height;
    return 1;
}

} // namespace

int image_read_rgb(stream* s, uint8_t** pixels, int* width, int* height)
{
    return read_rgb(s, true, pixels, width, height);
}

int image_read_rgb_base(stream* s, uint8_t** pixels, int* width, int* height)
{
    return read_rgb(s, false, pixels, width, height);
}

int image_read_rgba(const char* name, uint8_t** pixels, int* width, int* height)
{
    stream* s = stream_open(name, "rb");
    if (!s)
        return 0;
    loaded_picture p;
    int ok = picture_read(s, name, picture_png | picture_v6 | picture_v7, 4, &p);
    stream_close(s);
    if (!ok)
        return 0;
    free(p.info);
    if (p.channels == 3) {
        uint8_t* rgba = image_widen_rgba(p.pixels, p.width, p.height);
        free(p.pixels);
        p.pixels = rgba;
    }
    *pixels = p.pixels;
    *width = p.width;
    *height = p.height;
    return 1;
}
