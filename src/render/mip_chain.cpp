// The mip chain: every image in memory carries all its smaller levels right
// behind it in the same buffer, made by a box filter that weights colour by
// alpha so transparent texels lend no colour to their neighbours.

#include "render_local.h"

// Sizes and fills buffers that hold an image followed by its smaller levels down to one texel. A
// caller allocates mip_chain_bytes, writes the full image at the front and runs mip_chain_build,
// which has mip_halve write each level directly behind its source. Sizing, building and halving
// share one rule, half rounded down but at least 1; changing it in one place alone would misplace
// levels or overrun the buffer.
size_t mip_chain_bytes(int width, int height, int channels)
{
    // A 4 by 2 RGB image counts 8 + 2 texels here, plus the last single one: 11 texels, 33 bytes.
    size_t pixels = 0;
    size_t w = size_t(width < 1 ? 1 : width);
    size_t h = size_t(height < 1 ? 1 : height);
    while (w * h > 1) {
        pixels += w * h;
        w = w / 2 ? w / 2 : 1;
        h = h / 2 ? h / 2 : 1;
    }
    return (pixels + 1) * size_t(channels);
}

namespace {

// One output texel of the RGBA rule for a 2-texel pair.
void halve_pair_rgba(const uint8_t* p0, const uint8_t* p1, uint8_t* out, int flags)
{
    unsigned a0 = p0[3], a1 = p1[3];
    unsigned sum = a0 + a1;
    for (int k = 0; k < 3; k++) {
        // A sum of 0 would divide by zero, and 510 means both are opaque, where the plain average
        // is the same. Otherwise red 200 at alpha 255 beside red 0 at alpha 0 stays 200 instead of
        // dropping to 100.
        if (sum == 0 || sum == 510)
            out[k] = uint8_t((p0[k] + p1[k]) >> 1);
        else
            out[k] = uint8_t((p0[k] * a0 + p1[k] * a1) / sum);
    }
    out[3] = uint8_t((flags & mip_keep_max_alpha) ? (a0 > a1 ? a0 : a1) : sum >> 1);
}

} // namespace

void mip_halve_row(uint8_t* level, int width, int flags)
{
    int out_width = width / 2 ? width / 2 : 1;
    uint8_t* out = level + size_t(width) * 4;
    for (int i = 0; i < out_width; i++) {
        // With an odd width above 1 the last texel is left out: 5 texels become 2, made from the
        // first 4.
        const uint8_t* p0 = level + size_t(2 * i) * 4;
        // A one-texel level halves into itself (both halves the same texel).
        const uint8_t* p1 = 2 * i + 1 < width ? p0 + 4 : p0;
        halve_pair_rgba(p0, p1, out + size_t(i) * 4, flags);
    }
}

void mip_halve(uint8_t* level, int width, int height, int channels, int flags)
{
    const size_t c = size_t(channels);
    const size_t w = size_t(width);
    uint8_t* out = level + w * size_t(height) * c;
    int out_w = width / 2 ? width / 2 : 1;
    int out_h = height / 2 ? height / 2 : 1;

    // A column one texel wide lies in memory just like a row, so both cases use the same code with
    // the longer side as length.
    if (channels == 4 && (width == 1 || height == 1)) {
        mip_halve_row(level, width == 1 ? height : width, flags);
        return;
    }
    if (width == 1 || height == 1) {
        int length = width == 1 ? height : width;
        int out_length = length / 2 ? length / 2 : 1;
        for (int i = 0; i < out_length; i++) {
            const uint8_t* p0 = level + size_t(2 * i) * c;
            const uint8_t* p1 = 2 * i + 1 < length ? p0 + c : p0;
            for (size_t k = 0; k < c; k++)
                out[size_t(i) * c + k] = uint8_t((p0[k] + p1[k]) >> 1);
        }
        return;
    }

    // Both sides are at least 2 here, so the four source texels exist. An odd last row or column
    // is not sampled: 5 by 3 becomes 2 by 1.
    for (int y = 0; y < out_h; y++) {
        for (int x = 0; x < out_w; x++) {
            const uint8_t* p[4] = {
                level + ((size_t(2 * y) * w) + size_t(2 * x)) * c,
                level + ((size_t(2 * y) * w) + size_t(2 * x + 1)) * c,
                level + ((size_t(2 * y + 1) * w) + size_t(2 * x)) * c,
                level + ((size_t(2 * y + 1) * w) + size_t(2 * x + 1)) * c,
            };
            uint8_t* o = out + (size_t(y) * size_t(out_w) + size_t(x)) * c;
            if (channels != 4) {
                for (size_t k = 0; k < c; k++)
                    o[k] = uint8_t((p[0][k] + p[1][k] + p[2][k] + p[3][k]) >> 2);
                continue;
            }
            unsigned a[4] = {p[0][3], p[1][3], p[2][3], p[3][3]};
            unsigned total = a[0] + a[1] + a[2] + a[3];
            for (int k = 0; k < 3; k++) {
                // 1020 is four opaque texels; 0 must not reach the division.
                if (total == 0 || total == 1020)
                    o[k] = uint8_t((p[0][k] + p[1][k] + p[2][k] + p[3][k]) >> 2);
                else
                    o[k] = uint8_t((p[0][k] * a[0] + p[1][k] * a[1] + p[2][k] * a[2] + p[3][k] * a[3]) / total);
            }
            unsigned top = a[0];
            for (unsigned v : a)
                top = v > top ? v : top;
            // One opaque texel among three clear ones gives 255 with the flag and 63 without it,
            // so thin cut-out shapes survive in small levels.
            o[3] = uint8_t((flags & mip_keep_max_alpha) ? top : total >> 2);
        }
    }
}

void mip_chain_build(uint8_t* pixels, int width, int height, int channels, int flags)
{
    int w = width, h = height;
    uint8_t* level = pixels;
    while (size_t(w) * size_t(h) > 1) {
        mip_halve(level, w, h, channels, flags);
        // Steps to where mip_halve just wrote, before w and h change. A 1 by 1 image never enters
        // the loop.
        level += size_t(w) * size_t(h) * size_t(channels);
        w = w / 2 ? w / 2 : 1;
        h = h / 2 ? h / 2 : 1;
    }
}

void mip_chain_rgb(uint8_t* pixels, int width, int height)
{
    mip_chain_build(pixels, width, height, 3, 0);
}

void mip_chain_rgba(uint8_t* pixels, int width, int height)
{
    mip_chain_build(pixels, width, height, 4, 0);
}
