/*
 * Checks the mip chain builders and the delta image decoder on small images with hand-computed
 * results. A chain lies in one buffer sized by mip_chain_bytes: the base level comes first, filled
 * by the caller, and the builders write each smaller level right behind it. The decoder tests size
 * their output for a whole chain too, but compare only the base level. Their input comes from the
 * test encoder, from zero bytes or from no data at all.
 */
#include "v7_encode.h"

#include "render/render.h"
#include "render/render_local.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

struct chain_case {
    int width, height;
    std::vector<std::pair<int, int>> levels;
};

TEST(MipChain, LevelsAndBufferSize)
{
    // Each side halves rounding down and stops at 1, until both are 1. For 5x3 that is 15 + 2 + 1
    // = 18 pixels, so 54 bytes at 3 channels and 72 at 4.
    const chain_case cases[] = {
        {1, 1, {{1, 1}}},
        {5, 3, {{5, 3}, {2, 1}, {1, 1}}},
        {4, 4, {{4, 4}, {2, 2}, {1, 1}}},
        {256, 1, {{256, 1}, {128, 1}, {64, 1}, {32, 1}, {16, 1}, {8, 1}, {4, 1}, {2, 1}, {1, 1}}},
    };
    for (const auto& c : cases) {
        size_t pixels = 0;
        for (auto [w, h] : c.levels)
            pixels += size_t(w) * h;
        EXPECT_EQ(mip_chain_bytes(c.width, c.height, 3), pixels * 3) << c.width << "x" << c.height;
        EXPECT_EQ(mip_chain_bytes(c.width, c.height, 4), pixels * 4);
    }
    // A long thin image needs far more than 4/3 of its base.
    EXPECT_GT(mip_chain_bytes(256, 1, 3), size_t(256 * 3 * 4 / 3));
}

// The chain fills exactly its buffer: the sanitizer build catches a write past it.
TEST(MipChain, FillsExactlyItsBuffer)
{
    for (auto [w, h] : {std::pair{5, 3}, {1, 7}, {256, 1}, {3, 64}, {1, 1}}) {
        for (int c : {3, 4}) {
            // Allocated at exactly this size, so the first byte past the chain is already outside
            // the block. Only the base level is filled; the rest is for the builder to write.
            size_t bytes = mip_chain_bytes(w, h, c);
            uint8_t* p = static_cast<uint8_t*>(malloc(bytes));
            for (size_t i = 0; i < size_t(w) * h * c; i++)
                p[i] = uint8_t(i * 37);
            mip_chain_build(p, w, h, c, 0);
            free(p);
        }
    }
}

TEST(MipChain, RgbBoxFilterTruncates)
{
    // 2x2 RGB: one level below, the truncated mean of four.
    std::vector<uint8_t> p(mip_chain_bytes(2, 2, 3));
    // The base takes 2 * 2 * 3 = 12 bytes, so the 1x1 level starts at p[12]. The channel sums 7,
    // 45 and 1018 give 1, 11 and 254; rounding to nearest would give 2 for the first and 255 for
    // the last.
    const uint8_t base[12] = {0, 10, 255, 1, 11, 255, 2, 12, 254, 4, 12, 254};
    std::copy(base, base + 12, p.begin());
    mip_chain_rgb(p.data(), 2, 2);
    EXPECT_EQ(p[12], (0 + 1 + 2 + 4) >> 2);
    EXPECT_EQ(p[13], (10 + 11 + 12 + 12) >> 2);
    EXPECT_EQ(p[14], (255 + 255 + 254 + 254) >> 2);

    // A 1-wide column averages pairs down the column; odd last row dropped.
    std::vector<uint8_t> q(mip_chain_bytes(1, 3, 3));
    // Three rows halve to one, made from the first two: 31, 51 and 71 halve to 15, 25 and 35. The
    // 200s would raise the result if the last row were read.
    const uint8_t column[9] = {10, 20, 30, 21, 31, 41, 200, 200, 200};
    std::copy(column, column + 9, q.begin());
    mip_chain_rgb(q.data(), 1, 3);
    EXPECT_EQ(q[9], (10 + 21) >> 1);
    EXPECT_EQ(q[10], (20 + 31) >> 1);
    EXPECT_EQ(q[11], (30 + 41) >> 1);
}

TEST(MipChain, TransparentTexelsLendNoColour)
{
    // 8x1 RGBA, transparent red beside opaque green.
    std::vector<uint8_t> p(mip_chain_bytes(8, 1, 4));
    // Each pair of neighbours holds one texel of either kind. Weighted by alpha, green is 200 *
    // 255 / 255 = 200 and red 0, while alpha averages to 255 >> 1 = 127. A plain mean would leave
    // red at 127, a dark red fringe round cut-out shapes.
    for (int i = 0; i < 8; i++) {
        uint8_t* t = &p[i * 4];
        bool opaque = i % 2 == 1;
        t[0] = opaque ? 0 : 255;
        t[1] = opaque ? 200 : 0;
        t[2] = 0;
        t[3] = opaque ? 255 : 0;
    }
    // Copied before the first build so that both variants start from the same base.
    std::vector<uint8_t> max_alpha = p;
    mip_chain_rgba(p.data(), 8, 1);
    for (int i = 0; i < 4; i++) {
        const uint8_t* t = &p[32 + i * 4];
        EXPECT_EQ(t[0], 0);
        EXPECT_EQ(t[1], 200);
        EXPECT_EQ(t[3], 127);
    }
    // With this flag alpha takes the largest of the pair, 255 instead of 127, while the colour
    // stays weighted as before.
    mip_chain_build(max_alpha.data(), 8, 1, 4, mip_keep_max_alpha);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(max_alpha[32 + i * 4 + 1], 200);
        EXPECT_EQ(max_alpha[32 + i * 4 + 3], 255);
    }
}

TEST(MipChain, FullyTransparentBlockTakesThePlainAverage)
{
    // With all four alphas 0 the weights sum to 0, and a weighted mean would divide by zero. The
    // plain mean applies instead: 151 >> 2 = 37 in each colour channel.
    std::vector<uint8_t> p(mip_chain_bytes(2, 2, 4));
    const uint8_t base[16] = {100, 0, 0, 0, 0, 100, 0, 0, 0, 0, 100, 0, 51, 51, 51, 0};
    std::copy(base, base + 16, p.begin());
    mip_chain_rgba(p.data(), 2, 2);
    EXPECT_EQ(p[16], (100 + 51) >> 2);
    EXPECT_EQ(p[17], (100 + 51) >> 2);
    EXPECT_EQ(p[18], (100 + 51) >> 2);
    EXPECT_EQ(p[19], 0);

    // Mixed alphas weight colour by alpha; all opaque is the plain mean.
    const uint8_t mixed[16] = {200, 0, 0, 255, 0, 0, 0, 85, 0, 0, 0, 0, 0, 0, 0, 0};
    // Only the base is replaced; the next build overwrites the old result at p[16]. The alphas sum
    // to 255 + 85 = 340, so red is 51000 / 340 = 150 and alpha 340 >> 2 = 85.
    std::copy(mixed, mixed + 16, p.begin());
    mip_chain_rgba(p.data(), 2, 2);
    EXPECT_EQ(p[16], 200 * 255 / 340);
    EXPECT_EQ(p[19], 340 >> 2);
}

// ---------------------------------------------------------------------------
// V6 / V7 decoding
// ---------------------------------------------------------------------------

std::vector<uint8_t> test_image(int w, int h, int c)
{
    // Values wrap modulo 256. The x * y term keeps left + above - corner from predicting a pixel
    // exactly, so the deltas are not all zero, and the XOR sets alpha apart from the colours.
    std::vector<uint8_t> p(size_t(w) * h * c);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int k = 0; k < c; k++)
                p[(size_t(y) * w + x) * c + k] = uint8_t((x * 37 + y * 91 + k * 53 + x * y * 7) ^ (k == 3 ? 0x5a : 0));
    return p;
}

TEST(DeltaImage, DecodesWhatTheEncoderWrote)
{
    for (int c : {3, 4}) {
        const int w = 13, h = 7;
        std::vector<uint8_t> image = test_image(w, h, c);
        std::vector<uint8_t> data = render_test::delta_encode(image, w, h, c);
        std::vector<uint8_t> out(mip_chain_bytes(w, h, c));
        // The first channel count describes the encoded data, the later one the output; they can
        // differ, as the next tests show.
        delta_image_decode(data.data(), data.size(), c, w, h, c, out.data());
        EXPECT_TRUE(std::equal(image.begin(), image.end(), out.begin())) << c;
    }
}

TEST(DeltaImage, V7AsRgbEqualsV7AsRgba)
{
    const int w = 9, h = 6;
    std::vector<uint8_t> image = test_image(w, h, 4);
    std::vector<uint8_t> data = render_test::delta_encode(image, w, h, 4);
    std::vector<uint8_t> rgb(mip_chain_bytes(w, h, 3)), rgba(mip_chain_bytes(w, h, 4));
    delta_image_decode(data.data(), data.size(), 4, w, h, 3, rgb.data());
    delta_image_decode(data.data(), data.size(), 4, w, h, 4, rgba.data());
    for (int i = 0; i < w * h; i++)
        for (int k = 0; k < 3; k++)
            ASSERT_EQ(rgb[i * 3 + k], rgba[i * 4 + k]) << i;
}

TEST(DeltaImage, V6AsRgbaIsOpaqueAndZeroBytesAreBlack)
{
    const int w = 5, h = 4;
    std::vector<uint8_t> zero(size_t(w) * h * 3, 0);
    // Prefilled with 7, so a channel the decoder left unwritten would fail the checks for 0 and
    // 255.
    std::vector<uint8_t> out(mip_chain_bytes(w, h, 4), 7);
    delta_image_decode(zero.data(), zero.size(), 3, w, h, 4, out.data());
    for (int i = 0; i < w * h; i++) {
        EXPECT_EQ(out[i * 4 + 0], 0);
        EXPECT_EQ(out[i * 4 + 1], 0);
        EXPECT_EQ(out[i * 4 + 2], 0);
        EXPECT_EQ(out[i * 4 + 3], 255);
    }
}

TEST(DeltaImage, MissingBytesReadAs255)
{
    // No data at all: (0,0) is 0 + 255; the first row and column carry it
    // on (255 + 255 = 254 mod 256, ...), inner pixels predict by gradient.
    const int w = 3, h = 2;
    std::vector<uint8_t> out(mip_chain_bytes(w, h, 3));
    delta_image_decode(nullptr, 0, 3, w, h, 3, out.data());
    std::vector<uint8_t> expected(size_t(w) * h * 3);
    // Models channel 0 only. Row order matters, since each prediction reads the pixels to the left
    // and above.
    auto at = [&](int x, int y) -> uint8_t& { return expected[(size_t(y) * w + x) * 3]; };
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int p = x == 0 && y == 0 ? 0 : x == 0 ? at(0, y - 1) : y == 0 ? at(x - 1, 0)
                                                 : std::clamp(at(x, y - 1) + at(x - 1, y) - at(x - 1, y - 1), 0, 255);
            // Adding 255 modulo 256 subtracts 1. The top row becomes 255, 254, 253 and the second
            // starts with 254; pixel (1,1) then predicts 254 + 254 - 255 = 253 and stores 252.
            at(x, y) = uint8_t(p + 255);
        }
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            EXPECT_EQ(out[(size_t(y) * w + x) * 3], at(x, y)) << x << "," << y;
    // Literal values, independent of the model above, for the first two pixels of the top row.
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[3], 254);
}

} // namespace
