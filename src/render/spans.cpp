// Span routines of the software terrain compositor: one row of a decal image
// blended onto an RGB block (nearest or bilinear), and one row of the block
// multiplied by the bilinearly sampled shading map. All arithmetic is 16-bit
// fixed point: a source byte t is widened to t * 257, and a "high" product
// of two 16-bit values is (p * q) >> 16. The SIMD and the scalar forms give
// the same bytes.

#include "terrain_local.h"

#include "files/files.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

int span_use_simd = 1;

namespace {

inline uint32_t high(uint32_t p, uint32_t q)
{
    return (p * q) >> 16;
}

inline uint32_t saturate16(uint32_t v)
{
    return v > 65535 ? 65535 : v;
}

inline int clamp_int(int v, int low, int high_value)
{
    return v < low ? low : (v > high_value ? high_value : v);
}

// The four bilinear weights of 16-bit fractions, in the order of the texels
// (x, y), (x+1, y), (x+1, y+1), (x, y+1).
inline void bilinear_weights(uint32_t fx, uint32_t fy, uint32_t w[4])
{
    w[0] = high(65535 - fx, 65535 - fy);
    w[1] = high(fx, 65535 - fy);
    w[2] = high(fx, fy);
    w[3] = high(65535 - fx, fy);
}

// Blends a filtered RGBA texel (bytes) over the RGB destination.
inline void blend_texel(uint8_t* d, const uint32_t s[4])
{
    uint32_t a = s[3];
    if (a == 0)
        return;
    if (a == 255) {
        d[0] = uint8_t(s[0]);
        d[1] = uint8_t(s[1]);
        d[2] = uint8_t(s[2]);
        return;
    }
    for (int c = 0; c < 3; c++)
        d[c] = uint8_t((high(s[c] * 257, a * 257) + high(uint32_t(d[c]) * 257, (255 - a) * 257)) >> 8);
}

// The clamped integer positions and fractions of the bilinear routine.
struct bilinear_at {
    int x0, y0, x1, y1;
    uint32_t fx, fy;
};

inline bilinear_at bilinear_position(int width, int height, int32_t u, int32_t v)
{
    // Half a texel back so that texel centres fall on whole positions; kept
    // inside the image so that the right and lower neighbours exist (an image
    // one texel wide or high repeats its only column or row).
    int64_t uu = int64_t(u) - 32768, vv = int64_t(v) - 32768;
    int64_t umax = int64_t(width - 1) * 65536 - 1, vmax = int64_t(height - 1) * 65536 - 1;
    uu = uu < 0 ? 0 : (uu > umax ? (umax < 0 ? 0 : umax) : uu);
    vv = vv < 0 ? 0 : (vv > vmax ? (vmax < 0 ? 0 : vmax) : vv);
    bilinear_at b;
    b.x0 = int(uu >> 16);
    b.y0 = int(vv >> 16);
    b.x1 = b.x0 + 1 < width ? b.x0 + 1 : b.x0;
    b.y1 = b.y0 + 1 < height ? b.y0 + 1 : b.y0;
    b.fx = uint32_t(uu & 0xffff);
    b.fy = uint32_t(vv & 0xffff);
    return b;
}

} // namespace

// ---------------------------------------------------------------------------
// Scalar forms
// ---------------------------------------------------------------------------

void span_blend_rgba_nearest_scalar(uint8_t* dest, int count, const uint8_t* image, int width, int height,
    int32_t u, int32_t v, int32_t du, int32_t dv)
{
    for (int k = 0; k < count; k++, dest += 3, u += du, v += dv) {
        int x = clamp_int(u >> 16, 0, width - 1), y = clamp_int(v >> 16, 0, height - 1);
        const uint8_t* p = image + (size_t(y) * size_t(width) + size_t(x)) * 4;
        uint32_t s[4] = {p[0], p[1], p[2], p[3]};
        blend_texel(dest, s);
    }
}

void span_blend_rgba_bilinear_scalar(uint8_t* dest, int count, const uint8_t* image, int width, int height,
    int32_t u, int32_t v, int32_t du, int32_t dv)
{
    for (int k = 0; k < count; k++, dest += 3, u += du, v += dv) {
        bilinear_at b = bilinear_position(width, height, u, v);
        uint32_t w[4];
        bilinear_weights(b.fx, b.fy, w);
        const uint8_t* t[4] = {image + (size_t(b.y0) * size_t(width) + size_t(b.x0)) * 4,
            image + (size_t(b.y0) * size_t(width) + size_t(b.x1)) * 4,
            image + (size_t(b.y1) * size_t(width) + size_t(b.x1)) * 4,
            image + (size_t(b.y1) * size_t(width) + size_t(b.x0)) * 4};
        uint32_t s[4];
        for (int c = 0; c < 4; c++) {
            uint32_t sum = 0;
            for (int q = 0; q < 4; q++)
                sum = saturate16(sum + high(uint32_t(t[q][c]) * 257, w[q]));
            s[c] = sum >> 8;
        }
        blend_texel(dest, s);
    }
}

void span_modulate_rgb_bilinear_scalar(uint8_t* dest, int count, const uint8_t* map, int map_width, int32_t x,
    int32_t z, int32_t dx)
{
    int row = z >> 16;
    uint32_t fz = uint32_t(z & 0xffff);
    const uint8_t* upper = map + size_t(row) * size_t(map_width) * 3;
    const uint8_t* lower = upper + size_t(map_width) * 3;
    for (int k = 0; k < count; k++, dest += 3, x += dx) {
        int column = x >> 16;
        uint32_t w[4];
        bilinear_weights(uint32_t(x & 0xffff), fz, w);
        const uint8_t* t[4] = {upper + size_t(column) * 3, upper + size_t(column + 1) * 3,
            lower + size_t(column + 1) * 3, lower + size_t(column) * 3};
        for (int c = 0; c < 3; c++) {
            uint32_t sum = 0;
            for (int q = 0; q < 4; q++)
                sum = saturate16(sum + high(uint32_t(t[q][c]) * 257, w[q]));
            uint32_t value = high(sum, uint32_t(dest[c]) * 257) >> 7;
            dest[c] = uint8_t(value > 255 ? 255 : value);
        }
    }
}

// ---------------------------------------------------------------------------
// SIMD forms: one pixel's four channels in four 16-bit lanes
// ---------------------------------------------------------------------------

#if defined(__SSE2__)

namespace {

// Four bytes widened to t * 257 in the low four lanes.
inline __m128i widen(const uint8_t* p)
{
    int32_t bytes;
    memcpy(&bytes, p, 4);
    __m128i b = _mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), _mm_setzero_si128());
    return _mm_or_si128(b, _mm_slli_epi16(b, 8));
}

inline __m128i widen3(const uint8_t* p)
{
    uint8_t q[4] = {p[0], p[1], p[2], 0};
    return widen(q);
}

// Blends the 16-bit-per-lane filtered texel s (already >> 8, as bytes in the
// lanes) over the destination.
inline void blend_lanes(uint8_t* d, __m128i s)
{
    int a = _mm_extract_epi16(s, 3);
    if (a == 0)
        return;
    if (a == 255) {
        d[0] = uint8_t(_mm_extract_epi16(s, 0));
        d[1] = uint8_t(_mm_extract_epi16(s, 1));
        d[2] = uint8_t(_mm_extract_epi16(s, 2));
        return;
    }
    __m128i s16 = _mm_or_si128(s, _mm_slli_epi16(s, 8));
    __m128i d16 = widen3(d);
    __m128i alpha = _mm_set1_epi16(short(a * 257));
    __m128i rest = _mm_set1_epi16(short((255 - a) * 257));
    __m128i sum = _mm_add_epi16(_mm_mulhi_epu16(s16, alpha), _mm_mulhi_epu16(d16, rest));
    sum = _mm_srli_epi16(sum, 8);
    d[0] = uint8_t(_mm_extract_epi16(sum, 0));
    d[1] = uint8_t(_mm_extract_epi16(sum, 1));
    d[2] = uint8_t(_mm_extract_epi16(sum, 2));
}

} // namespace

void span_blend_rgba_nearest_mmx(uint8_t* dest, int count, const uint8_t* image, int width, int height,
    int32_t u, int32_t v, int32_t du, int32_t dv)
{
    if (!span_use_simd) {
        span_blend_rgba_nearest_scalar(dest, count, image, width, height, u, v, du, dv);
        return;
    }
    for (int k = 0; k < count; k++, dest += 3, u += du, v += dv) {
        int x = clamp_int(u >> 16, 0, width - 1), y = clamp_int(v >> 16, 0, height - 1);
        const uint8_t* p = image + (size_t(y) * size_t(width) + size_t(x)) * 4;
        int32_t bytes;
        memcpy(&bytes, p, 4);
        blend_lanes(dest, _mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), _mm_setzero_si128()));
    }
}

void span_blend_rgba_bilinear_mmx(uint8_t* dest, int count, const uint8_t* image, int width, int height,
    int32_t u, int32_t v, int32_t du, int32_t dv)
{
    if (!span_use_simd) {
        span_blend_rgba_bilinear_scalar(dest, count, image, width, height, u, v, du, dv);
        return;
    }
    for (int k = 0; k < count; k++, dest += 3, u += du, v += dv) {
        bilinear_at b = bilinear_position(width, height, u, v);
        uint32_t w[4];
        bilinear_weights(b.fx, b.fy, w);
        __m128i sum = _mm_adds_epu16(
            _mm_mulhi_epu16(widen(image + (size_t(b.y0) * size_t(width) + size_t(b.x0)) * 4), _mm_set1_epi16(short(w[0]))),
            _mm_mulhi_epu16(widen(image + (size_t(b.y0) * size_t(width) + size_t(b.x1)) * 4), _mm_set1_epi16(short(w[1]))));
        sum = _mm_adds_epu16(sum,
            _mm_mulhi_epu16(widen(image + (size_t(b.y1) * size_t(width) + size_t(b.x1)) * 4), _mm_set1_epi16(short(w[2]))));
        sum = _mm_adds_epu16(sum,
            _mm_mulhi_epu16(widen(image + (size_t(b.y1) * size_t(width) + size_t(b.x0)) * 4), _mm_set1_epi16(short(w[3]))));
        blend_lanes(dest, _mm_srli_epi16(sum, 8));
    }
}

void span_modulate_rgb_bilinear_mmx(uint8_t* dest, int count, const uint8_t* map, int map_width, int32_t x,
    int32_t z, int32_t dx)
{
    if (!span_use_simd) {
        span_modulate_rgb_bilinear_scalar(dest, count, map, map_width, x, z, dx);
        return;
    }
    int row = z >> 16;
    uint32_t fz = uint32_t(z & 0xffff);
    const uint8_t* upper = map + size_t(row) * size_t(map_width) * 3;
    const uint8_t* lower = upper + size_t(map_width) * 3;
    const __m128i limit = _mm_set1_epi16(255);
    for (int k = 0; k < count; k++, dest += 3, x += dx) {
        int column = x >> 16;
        uint32_t w[4];
        bilinear_weights(uint32_t(x & 0xffff), fz, w);
        __m128i sum = _mm_adds_epu16(_mm_mulhi_epu16(widen3(upper + size_t(column) * 3), _mm_set1_epi16(short(w[0]))),
            _mm_mulhi_epu16(widen3(upper + size_t(column + 1) * 3), _mm_set1_epi16(short(w[1]))));
        sum = _mm_adds_epu16(sum, _mm_mulhi_epu16(widen3(lower + size_t(column + 1) * 3), _mm_set1_epi16(short(w[2]))));
        sum = _mm_adds_epu16(sum, _mm_mulhi_epu16(widen3(lower + size_t(column) * 3), _mm_set1_epi16(short(w[3]))));
        __m128i value = _mm_srli_epi16(_mm_mulhi_epu16(sum, widen3(dest)), 7);
        value = _mm_min_epi16(value, limit); // values are below 512, so the signed minimum is safe
        dest[0] = uint8_t(_mm_extract_epi16(value, 0));
        dest[1] = uint8_t(_mm_extract_epi16(value, 1));
        dest[2] = uint8_t(_mm_extract_epi16(value, 2));
    }
}

#else

void span_blend_rgba_nearest_mmx(uint8_t* dest, int count, const uint8_t* image, int width, int height,
    int32_t u, int32_t v, int32_t du, int32_t dv)
{
    span_blend_rgba_nearest_scalar(dest, count, image, width, height, u, v, du, dv);
}

void span_blend_rgba_bilinear_mmx(uint8_t* dest, int count, const uint8_t* image, int width, int height,
    int32_t u, int32_t v, int32_t du, int32_t dv)
{
    span_blend_rgba_bilinear_scalar(dest, count, image, width, height, u, v, du, dv);
}

void span_modulate_rgb_bilinear_mmx(uint8_t* dest, int count, const uint8_t* map, int map_width, int32_t x,
    int32_t z, int32_t dx)
{
    span_modulate_rgb_bilinear_scalar(dest, count, map, map_width, x, z, dx);
}

#endif
