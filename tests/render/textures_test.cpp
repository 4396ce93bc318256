/*
 * Uploads small computed images as textures and reads the result back from GL to compare sizes,
 * texels, filters, wrap modes and border colour. The image helpers fill level 0 and build the rest
 * of the chain behind it; the creators under test take that buffer, and the read-back helpers bind
 * the texture, query it and unbind it. Each test that uploads must open the GL context first.
 * Memory is checked as growth of the shared counter texture_memory_used, so a test reads it just
 * before its upload. The image_reduce tests work on plain buffers and need no context.
 */
#include "support/gl_context.h"

#include "render/render.h"
#include "render/render_local.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// An image with its chain; level 0 is filled by the caller's rule.
template <typename F> std::vector<uint8_t> make_image(int w, int h, int c, F fill)
{
    // The buffer holds the whole chain, not just level 0, because the smaller levels are written
    // into the same block after it.
    std::vector<uint8_t> p(mip_chain_bytes(w, h, c));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            fill(x, y, &p[(size_t(y) * w + x) * c]);
    // Runs after the fill, since the smaller levels are derived from level 0.
    mip_chain_build(p.data(), w, h, c, 0);
    return p;
}

std::vector<uint8_t> grey_image(int w, int h, int c)
{
    return make_image(w, h, c, [c](int x, int y, uint8_t* t) {
        // Neighbouring texels, rows and channels differ, so a shifted or swapped copy shows up.
        // The sum wraps at 256: x = 255, y = 63, k = 2 gives 446, stored as 190.
        for (int k = 0; k < c; k++)
            t[k] = uint8_t(x + y * 3 + k);
    });
}

std::vector<std::pair<int, int>> levels_of(texture_id id)
{
    std::vector<std::pair<int, int>> levels;
    glBindTexture(GL_TEXTURE_2D, id);
    for (int i = 0; i < 16; i++) {
        GLint w = 0, h = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, i, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, i, GL_TEXTURE_HEIGHT, &h);
        // A level that was never defined reports width 0, which ends the list; 256 x 64 stops
        // after nine levels.
        if (!w)
            break;
        levels.emplace_back(w, h);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return levels;
}

TEST(TextureCreate, UploadsEveryLevelAndCountsItsBytesOnce)
{
    ASSERT_TRUE(render_test::gl_context_open());
    std::vector<uint8_t> image = grey_image(256, 64, 3);
    uint32_t before = texture_memory_used;
    texture_id id = texture_create(image.data(), 256, 64, 3, 0);
    ASSERT_NE(id, 0u);
    // The shorter side stays at 1 while the longer one goes on halving: 4 x 1, 2 x 1, 1 x 1.
    std::vector<std::pair<int, int>> expected = {
        {256, 64}, {128, 32}, {64, 16}, {32, 8}, {16, 4}, {8, 2}, {4, 1}, {2, 1}, {1, 1}};
    EXPECT_EQ(levels_of(id), expected);
    uint32_t bytes = 0;
    for (auto [w, h] : expected)
        bytes += uint32_t(w * h * 3);
    // The nine levels have 21847 texels, so the counter must grow by 65541 bytes; counting level 0
    // twice or leaving out the tail would break this.
    EXPECT_EQ(texture_memory_used - before, bytes);
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);

    // The levels hold the chain: level 1 read back equals the chain's level 1.
    std::vector<uint8_t> level1(128 * 32 * 3);
    glBindTexture(GL_TEXTURE_2D, id);
    // Rows are read without padding to match the tightly packed chain; the default alignment of 4
    // pads rows whose byte length is not a multiple of 4.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 1, GL_RGB, GL_UNSIGNED_BYTE, level1.data());
    // Level 1 starts right after the 49152 bytes of level 0 and is 12288 bytes long.
    EXPECT_EQ(memcmp(level1.data(), image.data() + 256 * 64 * 3, level1.size()), 0);
}

TEST(TextureCreate, BaseOnlyCountsOneLevel)
{
    ASSERT_TRUE(render_test::gl_context_open());
    std::vector<uint8_t> image = grey_image(32, 16, 4);
    uint32_t before = texture_memory_used;
    texture_id id = texture_create_nomip(image.data(), 32, 16, 4);
    EXPECT_EQ(texture_memory_used - before, uint32_t(32 * 16 * 4));
    EXPECT_EQ(levels_of(id).size(), 1u);
    glBindTexture(GL_TEXTURE_2D, id);
    GLint min_filter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
    // With one level only, a mipmap filter would leave the texture incomplete under GL's default
    // level range, so plain linear is required.
    EXPECT_EQ(min_filter, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
}

TEST(TextureCreate, WrapAndFilterFollowTheFlags)
{
    ASSERT_TRUE(render_test::gl_context_open());
    std::vector<uint8_t> image = grey_image(8, 8, 3);
    struct wrap_case {
        int flags;
        GLint s, t;
    };
    // Each axis is tested alone and then both together, so swapped or merged flags fail.
    const wrap_case cases[] = {{0, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE}, {texture_repeat_s, GL_REPEAT, GL_CLAMP_TO_EDGE},
        {texture_repeat_t, GL_CLAMP_TO_EDGE, GL_REPEAT}, {texture_repeat_s | texture_repeat_t, GL_REPEAT, GL_REPEAT}};
    for (const auto& c : cases) {
        texture_id id = texture_create(image.data(), 8, 8, 3, c.flags);
        glBindTexture(GL_TEXTURE_2D, id);
        GLint s = 0, t = 0, min_filter = 0, mag_filter = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &s);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &t);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag_filter);
        EXPECT_EQ(s, c.s) << c.flags;
        EXPECT_EQ(t, c.t) << c.flags;
        EXPECT_EQ(min_filter, GL_LINEAR_MIPMAP_NEAREST);
        EXPECT_EQ(mag_filter, GL_LINEAR);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

std::vector<float> border_of(texture_id id)
{
    // Starts at -1, which no expected border contains, so a query that writes nothing is noticed.
    std::vector<float> border(4, -1);
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return border;
}

TEST(TextureCreate, BorderIsTheEdgesDominantColour)
{
    ASSERT_TRUE(render_test::gl_context_open());
    // Red edge around a blue inside.
    std::vector<uint8_t> red = make_image(16, 16, 3, [](int x, int y, uint8_t* t) {
        // The ring has 60 texels and the inside 196, so counting the whole image would give blue
        // instead of red.
        bool edge = x == 0 || y == 0 || x == 15 || y == 15;
        t[0] = edge ? 255 : 0;
        t[1] = 0;
        t[2] = edge ? 0 : 255;
    });
    EXPECT_EQ(border_of(texture_create(red.data(), 16, 16, 3, 0)), (std::vector<float>{1, 0, 0, 0}));

    // Mostly grey (bin 3) edge with a few white pixels: the larger bin wins.
    std::vector<uint8_t> grey = make_image(8, 8, 3, [](int x, int, uint8_t* t) {
        uint8_t v = x < 2 ? 255 : 128; // 128 * 7 / 255 = 3
        t[0] = t[1] = t[2] = v;
    });
    std::vector<float> border = border_of(texture_create(grey.data(), 8, 8, 3, 0));
    // The border is the bin's own level, 3 / 7 or about 0.43, not the texel's 128 / 255. The edge
    // has 18 grey texels against 10 white ones.
    EXPECT_FLOAT_EQ(border[0], 3 / 7.0f);
    EXPECT_FLOAT_EQ(border[2], 3 / 7.0f);

    // A tie keeps the first bin in scan order (blue outermost, red innermost):
    // half the edge (0, 0, 255) against half (255, 0, 0) gives red.
    std::vector<uint8_t> tie = make_image(2, 2, 3, [](int x, int, uint8_t* t) {
        // In a 2 x 2 image every texel is on the edge, so the count is exactly two red and two
        // blue.
        t[0] = x == 0 ? 255 : 0;
        t[1] = 0;
        t[2] = x == 0 ? 0 : 255;
    });
    EXPECT_EQ(border_of(texture_create(tie.data(), 2, 2, 3, 0)), (std::vector<float>{1, 0, 0, 0}));

    std::vector<uint8_t> rgba = grey_image(8, 8, 4);
    EXPECT_EQ(border_of(texture_create(rgba.data(), 8, 8, 4, 0)), (std::vector<float>{0, 0, 0, 0}));
}

struct drop_case {
    // The requested drop, and below it the size that the first uploaded level must have.
    int width, height, drop;
    int first_w, first_h;
};

TEST(TextureCreate, DetailDropsOnlyLargeTopLevels)
{
    ASSERT_TRUE(render_test::gl_context_open());
    // In these rows dropping stops before the shorter side would fall under 128: 256 x 256 asked
    // to drop 3 loses one level, and 1024 x 64 loses none.
    const drop_case cases[] = {
        {1024, 1024, 3, 128, 128},
        {1024, 64, 3, 1024, 64},
        {256, 256, 3, 128, 128},
        {512, 256, 1, 256, 128},
        {512, 256, 0, 512, 256},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> image = grey_image(c.width, c.height, 3);
        uint32_t before = texture_memory_used;
        texture_id id = texture_create_scaled(image.data(), c.width, c.height, 3, c.drop, 0);
        auto levels = levels_of(id);
        ASSERT_FALSE(levels.empty());
        EXPECT_EQ(levels[0], std::make_pair(c.first_w, c.first_h)) << c.width << "x" << c.height;
        // Only the levels left after the drop are charged.
        EXPECT_EQ(texture_memory_used - before, mip_chain_bytes(c.first_w, c.first_h, 3));
    }
}

TEST(TextureCreate, OddSizesAreRescaledByNearestSampling)
{
    ASSERT_TRUE(render_test::gl_context_open());
    // Each texel stores its own coordinates, so a texel read back names the source texel it came
    // from; both sizes fit in a byte.
    std::vector<uint8_t> image = make_image(100, 60, 3, [](int x, int y, uint8_t* t) {
        t[0] = uint8_t(x);
        t[1] = uint8_t(y);
        t[2] = 9;
    });
    texture_id id = texture_create_scaled(image.data(), 100, 60, 3, 0, 0);
    auto levels = levels_of(id);
    ASSERT_FALSE(levels.empty());
    EXPECT_EQ(levels[0], std::make_pair(128, 64));
    std::vector<uint8_t> base(128 * 64 * 3);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, base.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    for (int y = 0; y < 64; y += 7)
        for (int x = 0; x < 128; x += 5) {
            // Source positions round down: x = 5 reads column 500 / 128 = 3, and x = 125 reads
            // column 97.
            EXPECT_EQ(base[(y * 128 + x) * 3 + 0], x * 100 / 128);
            EXPECT_EQ(base[(y * 128 + x) * 3 + 1], y * 60 / 64);
        }
}

TEST(ImageReduce, SkipsRescalesOrKeeps)
{
    // Nothing to drop: the same buffer comes back.
    {
        int w = 64, h = 64;
        // Allocated with malloc because the returned pointer, here the same block, is released
        // with free.
        uint8_t* p = static_cast<uint8_t*>(malloc(mip_chain_bytes(w, h, 4)));
        std::vector<uint8_t> copy = grey_image(64, 64, 4);
        memcpy(p, copy.data(), copy.size());
        // The width and height are passed by address and hold the resulting size after the call.
        uint8_t* out = image_reduce(p, &w, &h, 4, 3);
        EXPECT_EQ(out, p);
        EXPECT_EQ(w, 64);
        free(out);
    }
    // Two levels dropped: a new buffer holding the rest of the chain.
    {
        int w = 512, h = 1024;
        std::vector<uint8_t> image = grey_image(512, 1024, 4);
        uint8_t* p = static_cast<uint8_t*>(malloc(image.size()));
        memcpy(p, image.data(), image.size());
        // From here on only the returned buffer is read and freed; p is left to image_reduce.
        uint8_t* out = image_reduce(p, &w, &h, 4, 2);
        EXPECT_EQ(w, 128);
        EXPECT_EQ(h, 256);
        // Levels 0 and 1 together take 655360 texels of 4 bytes, and the remaining chain must
        // match from there on.
        size_t skipped = size_t(512 * 1024 + 256 * 512) * 4;
        EXPECT_EQ(memcmp(out, image.data() + skipped, mip_chain_bytes(128, 256, 4)), 0);
        free(out);
    }
    // Not a power of two: rescaled with a fresh chain.
    {
        int w = 100, h = 60;
        std::vector<uint8_t> image = grey_image(100, 60, 3);
        uint8_t* p = static_cast<uint8_t*>(malloc(image.size()));
        memcpy(p, image.data(), image.size());
        uint8_t* out = image_reduce(p, &w, &h, 3, 0);
        EXPECT_EQ(w, 128);
        EXPECT_EQ(h, 64);
        // Row 10 reads source row 9 and column 50 reads source column 39, so the expected value is
        // 39 + 9 * 3 = 66.
        EXPECT_EQ(out[(10 * 128 + 50) * 3], image[(size_t(10 * 60 / 64) * 100 + 50 * 100 / 128) * 3]);
        free(out);
    }
}

} // namespace

namespace {

// Overwrites w and h with the size of the level asked for, and returns its texels as four bytes
// each.
std::vector<uint8_t> level_rgba(texture_id id, int level, int* w, int* h)
{
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, h);
    std::vector<uint8_t> p(size_t(*w) * *h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return p;
}

TEST(NumberPlate, DigitsTakeThePlateColoursAndTheEdgeFades)
{
    ASSERT_TRUE(render_test::gl_context_open());
    // Level 0 as the digit painter leaves it: transparent white, with a
    // black glyph block and a white glyph block.
    auto plate = [](int x, int y, uint8_t* t) {
        bool black = x >= 30 && x < 50 && y >= 30 && y < 90;
        bool white = x >= 70 && x < 90 && y >= 30 && y < 90;
        t[0] = t[1] = t[2] = black ? 0 : 255;
        t[3] = black || white ? 255 : 0;
    };
    struct colour_case {
        uint8_t a[3], b[3];
    };
    // The first pair equals the painted white and black; the second shows that the glyphs are
    // really recoloured.
    const colour_case cases[] = {{{255, 255, 255}, {0, 0, 0}}, {{200, 10, 0}, {0, 0, 100}}};
    for (const auto& c : cases) {
        std::vector<uint8_t> pixels = make_image(128, 128, 4, plate);
        uint32_t before = texture_memory_used;
        texture_id id = number_plate_upload(pixels.data(), 128, 128, c.a, c.b);
        // The chain from 128 x 128 down to 1 x 1 has eight levels and 21845 texels of 4 bytes.
        EXPECT_EQ(texture_memory_used - before, 87380u);
        int w = 0, h = 0;
        std::vector<uint8_t> base = level_rgba(id, 0, &w, &h);
        // Captures w by reference, so it must be used before the level loop below changes w.
        auto at = [&](int x, int y) { return &base[(size_t(y) * w + x) * 4]; };
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(at(40, 60)[k], c.b[k]); // black glyph: colour B
            EXPECT_EQ(at(80, 60)[k], c.a[k]); // white glyph: colour A
        }
        EXPECT_EQ(at(40, 60)[3], 255);
        EXPECT_EQ(at(10, 10)[3], 0); // uncovered: transparent
        // The outer ring of every level is transparent white.
        for (int level = 0; level < 8; level++) {
            // On the 2 x 2 and 1 x 1 levels the ring is the whole level, so nothing of the glyphs
            // may remain there.
            std::vector<uint8_t> p = level_rgba(id, level, &w, &h);
            for (int x = 0; x < w; x++)
                for (int y : {0, h - 1}) {
                    const uint8_t* t = &p[(size_t(y) * w + x) * 4];
                    ASSERT_EQ(t[3], 0) << level;
                    ASSERT_EQ(t[0], 255) << level;
                }
            for (int y = 0; y < h; y++)
                for (int x : {0, w - 1})
                    ASSERT_EQ(p[(size_t(y) * w + x) * 4 + 3], 0) << level;
        }
        // Inside, the glyph survives on level 2 (32 x 32).
        std::vector<uint8_t> l2 = level_rgba(id, 2, &w, &h);
        // Texel (10, 15) covers x 40 to 43 and y 60 to 63 of level 0, wholly inside the black
        // block, so it keeps full alpha and colour B.
        EXPECT_EQ(l2[(size_t(15) * 32 + 10) * 4 + 3], 255);
        EXPECT_EQ(l2[(size_t(15) * 32 + 10) * 4 + 2], c.b[2]);
    }
}

} // namespace
