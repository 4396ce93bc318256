// Private declarations shared by the renderer's own files.
#pragma once

#include "files/int_math.h"

#include "render/render.h"

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Mip chains
// ---------------------------------------------------------------------------

// Largest side accepted from an image file.
constexpr int image_max_side = 16384;

// Flag bits of the box filter.
constexpr int mip_keep_max_alpha = 1;
constexpr int mip_custom_levels = 2;

// Writes level k+1 right behind level k (w x h, c channels).
void mip_halve(uint8_t* level, int width, int height, int channels, int flags);

// The RGBA row rule: halves a one-row level of the given length.
void mip_halve_row(uint8_t* level, int width, int flags);

// Fills every level below level 0 with the given flags.
void mip_chain_build(uint8_t* pixels, int width, int height, int channels, int flags);

// Decodes the predictive V6 (3 bytes a pixel) or V7 (4 bytes) pixel data
// into a buffer with room for the chain, stored with the wanted channel
// count (3 or 4). Bytes past the end of the data read as 255. The chain is
// not built.
void delta_image_decode(const uint8_t* data, size_t data_bytes, int file_channels, int width, int height,
    int channels, uint8_t* pixels);

// ---------------------------------------------------------------------------
// Picture files
// ---------------------------------------------------------------------------

// Level-0 bytes a short picture file may lack and still be read (the rest
// stays black, or 255 for V6/V7). A file that lacks more fails, so a header
// can never cost much more memory than its file holds.
constexpr size_t image_missing_allowance = size_t(1) << 20;

// A header number of the PPM, PGM and V6/V7 formats: comments ('#' to the end
// of the line, after optional white space) are skipped first; -1 when no
// number can be read.
int image_header_number(stream* s);

// 1 when a width and height from a file are usable (1..image_max_side).
int image_size_ok(int width, int height);

// A new RGBA buffer with room for the chain, level 0 copied from the RGB
// level 0 with alpha 255 (levels below are not filled).
uint8_t* image_widen_rgba(const uint8_t* rgb, int width, int height);

// Same, widening every level of the chain.
uint8_t* image_widen_rgba_chain(const uint8_t* rgb, int width, int height);

// What a picture file holds, by its first token.
enum picture_format : int {
    picture_unknown = 0, // no token, or one no reader knows
    picture_v7 = 1 << 0,
    picture_v6 = 1 << 1,
    picture_ppm = 1 << 2, // P3 or P6
    picture_png = 1 << 3, // the 8-byte PNG signature
    picture_anim = 1 << 4,
    picture_link = 1 << 5,
};

// A picture read from a file: pixels with room for the mip chain (built),
// its size and channel count, and a PNG's info text (null for the others).
struct loaded_picture {
    uint8_t* pixels;
    int width;
    int height;
    int channels;
    char* info;
};

// Reads the first token of a picture file from its start. For a PNG the
// 8 signature bytes are consumed and the token is empty; otherwise the token
// is read as "%15s" and the stream stays right behind it.
picture_format picture_sniff(stream* s, char token[16]);

// Hands the stream, positioned behind its first token, to the reader of
// that format. channels: 3 or 4 to store V6/V7 with that count, 0 for the
// file's own (PPM is always 3; PNG keeps its own). name: the file's name,
// for a PNG's ".info" side file and messages. 0 with nothing on failure.
// chain: false leaves a PPM or V6/V7 picture without its mip levels, for a
// reader that never makes a texture of it.
int picture_read_format(picture_format format, const char* token, stream* s, const char* name, int channels,
    loaded_picture* out, bool chain = true);

// picture_sniff and picture_read_format for the formats in the `accepted` mask.
int picture_read(stream* s, const char* name, int accepted, int channels, loaded_picture* out, bool chain = true);

// The readers behind picture_read_format. All return 1 with a new buffer the
// caller frees, 0 with nothing; the buffer holds the mip levels behind the
// picture unless chain is false.
int ppm_read(const char* token, stream* s, uint8_t** pixels, int* width, int* height, bool chain = true);
int delta_image_read(const char* token, stream* s, int channels, uint8_t** pixels, int* width, int* height,
    bool chain = true);
// A PNG whose signature has been read from the stream (the caller closes it).
int png_read_texture_stream(stream* s, const char* name, loaded_picture* out);

// RGBA with room for the chain (only level 0 filled for a widened RGB PNG):
// PNG, V6 or V7.
int image_read_rgba(const char* name, uint8_t** pixels, int* width, int* height);

// ---------------------------------------------------------------------------
// Textures
// ---------------------------------------------------------------------------

// texture_flags
constexpr int texture_repeat_s = 1;
constexpr int texture_repeat_t = 2;
constexpr int texture_compress = 4;
constexpr int texture_base_only = 8;

texture_id texture_create(const uint8_t* pixels, int width, int height, int channels, int flags);
texture_id texture_create_scaled(const uint8_t* pixels, int width, int height, int channels, int drop_levels,
    int flags);
uint8_t* image_reduce(uint8_t* pixels, int* width, int* height, int channels, int drop_levels);

// Nearest-sampled power-of-two copy of level 0 with its chain (flags 0).
uint8_t* image_rescale_pow2(const uint8_t* pixels, int width, int height, int channels, int* new_width,
    int* new_height);

// The plate after its digits are drawn into level 0 of an RGBA buffer with
// room for the chain: recoloured, chained, edged and uploaded.
texture_id number_plate_upload(uint8_t* pixels, int width, int height, const uint8_t colour_a[3],
    const uint8_t colour_b[3]);
