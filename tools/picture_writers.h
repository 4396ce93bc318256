// Writers of every picture format the game reads, into memory: PNG (with
// optional text chunks), PPM (P6), PGM (P5), the game's own predictive V6/V7
// format, ANIM1 animations and LINK aliases. Used by the data generators and
// by the tests' fixtures; the game itself only reads these.
//
// Every writer is deterministic: no clock, no host names, fixed compression.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace picture {

using bytes = std::vector<unsigned char>;

struct text_chunk {
    std::string keyword;
    std::string text;
};

namespace detail {

inline void png_append(png_structp png, png_bytep data, png_size_t length)
{
    bytes* out = static_cast<bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

inline void png_no_flush(png_structp) {}

// The libpng jump frame holds only plain pointers; the caller owns the rest.
inline bool png_encode(bytes* out, int width, int height, int colour_type, png_const_bytep* rows, png_text* texts,
                       int text_count)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, png_append, png_no_flush);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, colour_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    if (text_count)
        png_set_text(png, info, texts, text_count);
    png_write_info(png, info);
    png_write_rows(png, const_cast<png_bytepp>(rows), png_uint_32(height));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace detail

// An 8-bit grey (1), RGB (3) or RGBA (4) image, rows top first. Only the
// image chunks and the given text chunks are written (no time or gamma).
inline bool png(bytes* out, int width, int height, int channels, const bytes& pixels,
                const std::vector<text_chunk>& texts = {})
{
    int colour_type = channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
    std::vector<png_const_bytep> rows;
    rows.resize(size_t(height));
    for (int y = 0; y < height; y++)
        rows[size_t(y)] = pixels.data() + size_t(y) * size_t(width) * size_t(channels);
    std::vector<png_text> chunks(texts.size());
    for (size_t i = 0; i < texts.size(); i++) {
        chunks[i] = {};
        chunks[i].compression = PNG_TEXT_COMPRESSION_NONE;
        chunks[i].key = const_cast<char*>(texts[i].keyword.c_str());
        chunks[i].text = const_cast<char*>(texts[i].text.c_str());
        chunks[i].text_length = texts[i].text.size();
    }
    out->clear();
    return detail::png_encode(out, width, height, colour_type, rows.data(), chunks.data(), int(chunks.size()));
}

inline void append_text(bytes* out, const std::string& text)
{
    out->insert(out->end(), text.begin(), text.end());
}

// Binary PPM (P6) of RGB pixels, or PGM (P5) of grey pixels; maximum 255.
inline bytes ppm(int width, int height, const bytes& rgb)
{
    bytes out;
    append_text(&out, "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n");
    out.insert(out.end(), rgb.begin(), rgb.end());
    return out;
}

inline bytes pgm(int width, int height, const bytes& grey)
{
    bytes out;
    append_text(&out, "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n");
    out.insert(out.end(), grey.begin(), grey.end());
    return out;
}

// The predictive data of V6 (3 channels) or V7 (4): each byte is the sample
// minus the prediction from its upper, left and upper-left neighbours (the
// inverse of the game's decoder), wrapping modulo 256.
inline bytes delta_data(const bytes& pixels, int width, int height, int channels)
{
    bytes out;
    out.reserve(pixels.size());
    auto at = [&](int x, int y, int k) { return int(pixels[(size_t(y) * size_t(width) + size_t(x)) * size_t(channels) + size_t(k)]); };
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            for (int k = 0; k < channels; k++) {
                int prediction;
                if (x == 0 && y == 0)
                    prediction = 0;
                else if (x == 0)
                    prediction = at(x, y - 1, k);
                else if (y == 0)
                    prediction = at(x - 1, y, k);
                else {
                    prediction = at(x, y - 1, k) + at(x - 1, y, k) - at(x - 1, y - 1, k);
                    prediction = prediction < 0 ? 0 : prediction > 255 ? 255 : prediction;
                }
                out.push_back(uint8_t(at(x, y, k) - prediction));
            }
    return out;
}

// A whole V6/V7 file: the token, a comment, the size, one separator, the data.
inline bytes delta(const bytes& pixels, int width, int height, int channels)
{
    bytes out;
    append_text(&out, std::string(channels == 4 ? "V7" : "V6") + "\n# Brakmoor\n" + std::to_string(width) + " " +
                          std::to_string(height) + "\n");
    bytes data = delta_data(pixels, width, height, channels);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// An ANIM1 animation: frame time in ticks, loop flag, the sequence of image
// indices, then the images: each either a whole V7 file or a "PNG @name" line.
struct anim_frame {
    bytes v7;          // a V7 file, or empty for a PNG name
    std::string png;   // a data-relative '@' name
};

inline bytes anim1(int frame_time, int loop, const std::vector<int>& sequence, const std::vector<anim_frame>& frames)
{
    bytes out;
    std::string head = "ANIM1\n" + std::to_string(sequence.size()) + " " + std::to_string(frames.size()) + " " +
                       std::to_string(frame_time) + " " + std::to_string(loop) + "\n";
    for (size_t i = 0; i < sequence.size(); i++)
        head += std::to_string(sequence[i]) + (i + 1 < sequence.size() ? " " : "\n");
    append_text(&out, head);
    for (const anim_frame& f : frames) {
        if (f.v7.empty())
            append_text(&out, "PNG " + f.png + "\n");
        else
            out.insert(out.end(), f.v7.begin(), f.v7.end());
    }
    return out;
}

// A LINK alias file naming the texture it stands for.
inline bytes link(const std::string& target)
{
    bytes out;
    append_text(&out, "LINK " + target + "\n");
    return out;
}

} // namespace picture
