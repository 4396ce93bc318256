// Private declarations shared by the renderer's own files.
#pragma once

#include "files/int_math.h"

#include "render/render.h"

#include <cstddef>
#include <cstdint>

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

// Nearest-sampled power-of-two copy of level 0 with its chain (flags 0).
uint8_t* image_rescale_pow2(const uint8_t* pixels, int width, int height, int channels, int* new_width,
    int* new_height);

