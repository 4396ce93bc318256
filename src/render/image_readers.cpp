// The PPM (P3, P6), PGM (P2, P5) and V6/V7 readers. Every reader but the PGM
// one hands out its pixels with room for the mip chain, and builds it.

#include "render_local.h"

#include "files/files.h"

#include <cstdlib>
#include <cstring>

int image_header_number(stream* s)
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
    int value = -1;
    if (stream_scanf(s, "%d", &value) != 1)
        return -1;
    return value;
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

// Reads up to n bytes; returns how many the file held.
size_t read_fully(stream* s, uint8_t* buffer, size_t n)
{
    size_t at = 0;
    while (at < n) {
        size_t chunk = n - at < (size_t(1) << 30) ? n - at : (size_t(1) << 30);
        int got = stream_read(s, buffer + at, int(chunk));
        if (got <= 0)
            break;
        at += size_t(got);
    }
    return at;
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

int ppm_read(const char* token, stream* s, uint8_t** pixels, int* width, int* height)
{
    bool binary = strcmp(token, "P6") == 0;
    if (!binary && strcmp(token, "P3") != 0)
        return 0;
    int w, h, maximum;
    if (!read_dimensions(s, &w, &h, &maximum))
        return 0;
    size_t samples = size_t(w) * size_t(h) * 3;
    uint8_t* buffer = static_cast<uint8_t*>(checked_malloc(mip_chain_bytes(w, h, 3)));
    if (binary) {
        stream_getc(s);
        // Samples the file does not hold stay black.
        memset(buffer, 0, samples);
        read_fully(s, buffer, samples);
        if (maximum != 255)
            for (size_t i = 0; i < samples; i++)
                buffer[i] = scale_sample(buffer[i], unsigned(maximum));
    } else {
        for (size_t i = 0; i < samples; i++)
            buffer[i] = uint8_t(int64_t(image_header_number(s)) * 255 / maximum);
    }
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
    uint8_t* buffer = static_cast<uint8_t*>(checked_malloc(count));
    if (binary) {
        stream_getc(s);
        memset(buffer, 0, count);
        read_fully(s, buffer, count);
        if (maximum != 255)
            for (size_t i = 0; i < count; i++)
                buffer[i] = scale_sample(buffer[i], unsigned(maximum));
    } else {
        for (size_t i = 0; i < count; i++)
            buffer[i] = uint8_t(int64_t(image_header_number(s)) * 255 / maximum);
    }
    *pixels = buffer;
    *width = w;
    *height = h;
    return 1;
}

int delta_image_read(const char* token, stream* s, int channels, uint8_t** pixels, int* width, int* height)
{
    int file_channels = strcmp(token, "V7") == 0 ? 4 : strcmp(token, "V6") == 0 ? 3 : 0;
    if (!file_channels || (channels != 3 && channels != 4))
        return 0;
    int w, h;
    if (!read_dimensions(s, &w, &h, nullptr))
        return 0;
    stream_getc(s);

    size_t data_bytes = size_t(w) * size_t(h) * size_t(file_channels);
    uint8_t* data = static_cast<uint8_t*>(checked_malloc(data_bytes));
    size_t at = read_fully(s, data, data_bytes);
    uint8_t* buffer = static_cast<uint8_t*>(checked_malloc(mip_chain_bytes(w, h, channels)));
    delta_image_decode(data, at, file_channels, w, h, channels, buffer);
    free(data);
    mip_chain_build(buffer, w, h, channels, 0);
    *pixels = buffer;
    *width = w;
    *height = h;
    return 1;
}

int image_read_rgb(stream* s, uint8_t** pixels, int* width, int* height)
{
    char token[16] = {};
    if (stream_scanf(s, "%15s", token) != 1)
        return 0;
    if (!strcmp(token, "P3") || !strcmp(token, "P6"))
        return ppm_read(token, s, pixels, width, height);
    if (!strcmp(token, "V6") || !strcmp(token, "V7"))
        return delta_image_read(token, s, 3, pixels, width, height);
    return 0;
}

int image_read_rgba(const char* name, uint8_t** pixels, int* width, int* height)
{
    uint8_t* data = nullptr;
    int w = 0, h = 0, channels = 0;
    char* info = nullptr;
    if (png_read_texture(name, &data, &w, &h, &channels, &info)) {
        free(info);
        if (channels == 3) {
            uint8_t* rgba = image_widen_rgba(data, w, h);
            free(data);
            data = rgba;
        }
        *pixels = data;
        *width = w;
        *height = h;
        return 1;
    }
    stream* s = stream_open(name, "rb");
    if (!s)
        return 0;
    char token[16] = {};
    int ok = 0;
    if (stream_scanf(s, "%15s", token) == 1 && (!strcmp(token, "V6") || !strcmp(token, "V7")))
        ok = delta_image_read(token, s, 4, pixels, width, height);
    stream_close(s);
    return ok;
}
