/*
 * Checks the game's picture readers and PNG writers against small files made on the spot, from
 * well-formed pictures to bad headers, short data and chunk lengths far beyond the file. Typically
 * a test calls data_root, writes a file under a bare name, reads it back with "@" in front, and
 * compares the pixels, the levels behind them or the refusal. The readers hand over malloc'd
 * buffers, which image_buffer or an explicit free releases. The memory tests run a reader in a
 * forked child with a capped address space, so an allocation made on a header's word alone shows
 * up as an exit code.
 */
#include "data_fixture.h"
#include "v7_encode.h"

#include "files/files.h"
#include "render/render.h"
#include "render/render_local.h"
#include "support/test_support.h"

#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using render_test::data_root;
using render_test::write_data;

// Owns what a reader allocates and frees it at the end of the scope, also when an ASSERT leaves
// the test early. The pointers start null, so a refused read leaves nothing to free. It must not
// be copied, since both copies would free the same memory, and a second successful read into it
// would lose the first buffer.
struct image_buffer {
    uint8_t* pixels = nullptr;
    int width = 0, height = 0, channels = 0;
    char* info = nullptr;
    ~image_buffer()
    {
        free(pixels);
        free(info);
    }
};

// Returns -1 when the file cannot be opened, apart from the reader's own 0, so a test that expects
// 0 also proves that the file was found and then refused. The stream is closed here on success and
// failure alike; the pixels stay with the image_buffer.
int read_rgb(const std::string& name, image_buffer* out)
{
    stream* s = stream_open(name.c_str(), "rb");
    if (!s)
        return -1;
    int ok = image_read_rgb(s, &out->pixels, &out->width, &out->height);
    stream_close(s);
    return ok;
}

std::string log_text()
{
    // Closing the log first makes sure that everything written so far is in the file before it is
    // read.
    log_close();
    return test_support::read_file(data_root() + "/log.txt");
}

// ---------------------------------------------------------------------------
// PPM and PGM
// ---------------------------------------------------------------------------

TEST(PpmRead, BinaryScalesSmallMaxima)
{
    data_root();
    // The samples contain a zero byte, so their string is given its length of 6; a plain literal
    // would end there. With a maximum of 15, a sample of 7 becomes 7 * 255 / 15 = 119 and 15
    // becomes 255.
    write_data("a.ppm", std::string("P6\n# comment\n2 1\n# more\n15\n") + std::string("\x0f\x07\x00\x0f\x0f\x0f", 6));
    image_buffer image;
    ASSERT_EQ(read_rgb("@a.ppm", &image), 1);
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 1);
    const uint8_t expected[6] = {255, 119, 0, 255, 255, 255};
    EXPECT_EQ(memcmp(image.pixels, expected, 6), 0);
    // The chain's 1x1 level follows: (255+255)/2, (119+255)/2, (0+255)/2.
    EXPECT_EQ(image.pixels[6], 255);
    EXPECT_EQ(image.pixels[7], (119 + 255) >> 1);
    EXPECT_EQ(image.pixels[8], 255 >> 1);
}

TEST(PpmRead, TextSamplesWithComments)
{
    data_root();
    // Comments stand both after samples and on a line of their own, and the samples are spread
    // unevenly over the lines; neither may shift the count.
    write_data("t.ppm", "P3 2 2 255\n1 2 3 # first\n4 5 6\n# whole line\n7 8 9 10 11 12\n");
    image_buffer image;
    ASSERT_EQ(read_rgb("@t.ppm", &image), 1);
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(image.pixels[i], i + 1);
    // The first byte after the 12 samples is the red of the 1x1 level: 22 >> 2 = 5.
    EXPECT_EQ(image.pixels[12], (1 + 4 + 7 + 10) >> 2);
}

TEST(PpmRead, BadHeadersFail)
{
    data_root();
    // The cases cover missing fields, sides and maxima out of range, a side one above 16384, a
    // field that is no number, and unknown signatures.
    const char* headers[] = {
        "P6\n", "P6\n2\n", "P6\n-2 2 255\n", "P6\n2 2 -1\n", "P6\n2 2 0\n", "P6\n2 2 256\n", "P6\n0 2 255\n",
        "P6\n2 0 255\n", "P6\n16385 1 255\n", "P6\nx 1 255\n", "P3\n1 1\n", "P4\n1 1 255\n", "Q6\n1 1 255\n",
    };
    int n = 0;
    for (const char* header : headers) {
        std::string name = "bad" + std::to_string(n++) + ".ppm";
        // The 16 filler bytes are more than the 12 that a 2x2 picture needs, so those headers are
        // refused for what they say and not for lack of data. Where a field is missing, the reader
        // meets letters instead of a number.
        write_data(name, std::string(header) + std::string(16, 'a'));
        image_buffer image;
        EXPECT_EQ(read_rgb("@" + name, &image), 0) << header;
        EXPECT_EQ(image.pixels, nullptr);
    }
}

TEST(PpmRead, ShortBinaryDataStaysInsideItsBuffer)
{
    data_root();
    // A 4x4 picture needs 48 bytes and the file holds 2. The read still succeeds, and byte 47, the
    // last of the picture, is black.
    write_data("short.ppm", "P6 4 4 255\n\x01\x02");
    image_buffer image;
    ASSERT_EQ(read_rgb("@short.ppm", &image), 1);
    EXPECT_EQ(image.pixels[0], 1);
    EXPECT_EQ(image.pixels[1], 2);
    EXPECT_EQ(image.pixels[47], 0);
}

TEST(PgmRead, BinaryAndTextWithoutChain)
{
    data_root();
    // The first sample is zero, hence the explicit length of 3. The maximum of 127 scales 0x40 to
    // 64 * 255 / 127 = 128, rounded down.
    write_data("g.pgm", std::string("P5\n3 1\n127\n") + std::string("\x00\x40\x7f", 3));
    write_data("g2.pgm", "P2\n# c\n2 1 255\n9 200\n");
    // The first bad file has a colour signature, which the grey reader must not accept; the second
    // has a maximum above 255.
    write_data("bad.pgm", "P6\n1 1 255\nx");
    write_data("bad2.pgm", "P5\n1 1 300\nx");
    struct pgm_case {
        const char* name;
        int ok;
        std::vector<uint8_t> pixels;
    };
    const pgm_case cases[] = {
        {"@g.pgm", 1, {0, 0x40 * 255 / 127, 255}},
        {"@g2.pgm", 1, {9, 200}},
        {"@bad.pgm", 0, {}},
        {"@bad2.pgm", 0, {}},
    };
    for (const auto& c : cases) {
        stream* s = stream_open(c.name, "rb");
        ASSERT_NE(s, nullptr);
        image_buffer image;
        EXPECT_EQ(pgm_read(s, &image.pixels, &image.width, &image.height), c.ok) << c.name;
        stream_close(s);
        if (c.ok) {
            // Each readable case is a single row, so its width is the number of its samples.
            EXPECT_EQ(image.width, int(c.pixels.size()));
            EXPECT_EQ(memcmp(image.pixels, c.pixels.data(), c.pixels.size()), 0);
        }
    }
}

// ---------------------------------------------------------------------------
// V6 / V7
// ---------------------------------------------------------------------------

std::vector<uint8_t> pattern(int w, int h, int c)
{
    std::vector<uint8_t> p(size_t(w) * h * c);
    // The second term breaks the even step at every seventh sample, and the sum wraps at 256:
    // sample 7 is 203 + 13 = 216, sample 9 is 261 + 13 - 256 = 18.
    for (size_t i = 0; i < p.size(); i++)
        p[i] = uint8_t(i * 29 + (i / 7) * 13);
    return p;
}

// Reads one file through both readers. The RGB reader drops the alpha but must return the same
// colours, and its smaller levels must be those that mip_chain_rgb makes from these colours
// without regard to alpha.
TEST(DeltaImageRead, V7AsRgbEqualsV7AsRgba)
{
    data_root();
    const int w = 6, h = 5;
    std::vector<uint8_t> image = pattern(w, h, 4);
    write_data("p.v7", render_test::delta_file(image, w, h, 4));

    image_buffer rgb;
    ASSERT_EQ(read_rgb("@p.v7", &rgb), 1);
    image_buffer rgba;
    ASSERT_EQ(image_read_rgba("@p.v7", &rgba.pixels, &rgba.width, &rgba.height), 1);
    ASSERT_EQ(rgba.width, w);
    for (int i = 0; i < w * h; i++) {
        for (int k = 0; k < 3; k++) {
            // The same pixel lies at a stride of 3 in the RGB result and 4 in the source: the
            // green of pixel 2 is byte 7 in one and byte 9 in the other.
            ASSERT_EQ(rgb.pixels[i * 3 + k], image[i * 4 + k]);
            ASSERT_EQ(rgba.pixels[i * 4 + k], image[i * 4 + k]);
        }
        ASSERT_EQ(rgba.pixels[i * 4 + 3], image[i * 4 + 3]);
    }
    // Both built their chains from the same colours (flags 0).
    std::vector<uint8_t> rgb_chain(rgb.pixels, rgb.pixels + mip_chain_bytes(w, h, 3));
    // The buffer has to hold the whole chain, because mip_chain_rgb reads the picture at its start
    // and writes the smaller levels behind it.
    std::vector<uint8_t> expected(mip_chain_bytes(w, h, 3));
    for (int i = 0; i < w * h; i++)
        memcpy(&expected[i * 3], &image[i * 4], 3);
    mip_chain_rgb(expected.data(), w, h);
    EXPECT_EQ(rgb_chain, expected);
}

// V6 stores three channels, so the reader has to supply the fourth: each pixel gets alpha 255
// while its colour moves from offset i * 3 to i * 4.
TEST(DeltaImageRead, V6AsRgbaIsOpaque)
{
    data_root();
    std::vector<uint8_t> image = pattern(4, 4, 3);
    write_data("p.v6", render_test::delta_file(image, 4, 4, 3));
    image_buffer rgba;
    ASSERT_EQ(image_read_rgba("@p.v6", &rgba.pixels, &rgba.width, &rgba.height), 1);
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(rgba.pixels[i * 4 + 3], 255);
        EXPECT_EQ(rgba.pixels[i * 4], image[i * 3]);
    }
}

// The base reader (a terrain's light) gives the picture of the full reader,
// PPM or V6/V7, in a buffer of the picture alone.
TEST(DeltaImageRead, BaseReaderGivesTheSamePictureWithoutLevels)
{
    data_root();
    const int w = 7, h = 5;
    std::vector<uint8_t> image = pattern(w, h, 4);
    write_data("b.v7", render_test::delta_file(image, w, h, 4));
    std::string ppm = "P6 " + std::to_string(w) + " " + std::to_string(h) + " 255\n";
    // Appends three of each pixel's four bytes, so the PPM holds the same colours as the V7 file
    // without its alpha.
    for (int i = 0; i < w * h; i++)
        ppm.append(reinterpret_cast<const char*>(&image[i * 4]), 3);
    write_data("b.ppm", ppm);
    for (const char* name : {"@b.v7", "@b.ppm"}) {
        image_buffer full;
        ASSERT_EQ(read_rgb(name, &full), 1) << name;
        stream* s = stream_open(name, "rb");
        ASSERT_NE(s, nullptr);
        image_buffer base;
        ASSERT_EQ(image_read_rgb_base(s, &base.pixels, &base.width, &base.height), 1) << name;
        stream_close(s);
        ASSERT_EQ(base.width, w);
        ASSERT_EQ(base.height, h);
        // Compares w * h * 3 = 105 bytes and no more, since the base buffer ends there while the
        // full one goes on with its levels.
        EXPECT_EQ(0, memcmp(base.pixels, full.pixels, size_t(w) * h * 3)) << name;
    }
}

TEST(DeltaImageRead, UnusableHeadersFail)
{
    data_root();
    // In turn: no sides, one side, a zero side, a negative side, a side above the limit, and an
    // unknown version with otherwise usable sides.
    const char* files[] = {"V6\n", "V6\n4\n", "V7\n0 4\n", "V7\n4 -1\n", "V7\n99999 2\n", "V8\n2 2\n"};
    int n = 0;
    for (const char* text : files) {
        std::string name = "bad" + std::to_string(n++) + ".v7";
        write_data(name, std::string(text) + std::string(64, '\0'));
        image_buffer image;
        EXPECT_EQ(read_rgb("@" + name, &image), 0) << text;
        // Both readers can share one image_buffer here because a refusal is expected to leave it
        // without a buffer.
        EXPECT_EQ(image_read_rgba(("@" + name).c_str(), &image.pixels, &image.width, &image.height), 0) << text;
    }
}

// ---------------------------------------------------------------------------
// PNG
// ---------------------------------------------------------------------------

TEST(PngRead, RgbAndGreyBecomeRgbWithTheirChain)
{
    std::string root = data_root();
    std::vector<uint8_t> rgb = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    render_test::write_png(root + "/rgb.png", 2, 2, PNG_COLOR_TYPE_RGB, 8, rgb);
    image_buffer image;
    ASSERT_EQ(png_read_texture("@rgb.png", &image.pixels, &image.width, &image.height, &image.channels, &image.info), 1);
    EXPECT_EQ(image.channels, 3);
    // Without text chunks and without a side file there is no info string at all, rather than an
    // empty one.
    EXPECT_EQ(image.info, nullptr);
    EXPECT_EQ(memcmp(image.pixels, rgb.data(), 12), 0);
    // The next level starts at byte 12, right after the 2x2 picture; its red is 220 >> 2 = 55.
    EXPECT_EQ(image.pixels[12], (10 + 40 + 70 + 100) >> 2);

    // 4-bit grey is expanded to 8 bits and to RGB.
    std::vector<uint8_t> grey4 = {0x0f, 0xf0};
    // At 4 bits two pixels share a byte, the left one in the high half: 0x0f gives the samples 0
    // and 15, which widen to 0 and 255.
    render_test::write_png(root + "/g4.png", 2, 1, PNG_COLOR_TYPE_GRAY, 4, grey4);
    image_buffer g;
    ASSERT_EQ(png_read_texture("@g4.png", &g.pixels, &g.width, &g.height, &g.channels, nullptr), 1);
    EXPECT_EQ(g.channels, 3);
    const uint8_t expected[6] = {0, 0, 0, 255, 255, 255};
    EXPECT_EQ(memcmp(g.pixels, expected, 6), 0);
}

TEST(PngRead, InterlacedImagesReadWhole)
{
    std::string root = data_root();
    std::vector<uint8_t> rgb(9 * 7 * 3);
    for (size_t i = 0; i < rgb.size(); i++)
        rgb[i] = uint8_t(i * 7);
    // The last argument turns interlacing on. An interlaced PNG spreads its pixels over seven
    // passes, so the rows are whole only after all passes have been read into the same buffer;
    // stopping after one would leave gaps.
    render_test::write_png(root + "/lace.png", 9, 7, PNG_COLOR_TYPE_RGB, 8, rgb, {}, {}, {}, true);
    image_buffer image;
    ASSERT_EQ(png_read_texture("@lace.png", &image.pixels, &image.width, &image.height, &image.channels, nullptr), 1);
    EXPECT_EQ(memcmp(image.pixels, rgb.data(), rgb.size()), 0);

    std::vector<uint8_t> grey(5 * 5 * 2);
    for (size_t i = 0; i < grey.size(); i++)
        grey[i] = uint8_t(i * 11);
    render_test::write_png(root + "/lace16.png", 5, 5, PNG_COLOR_TYPE_GRAY, 16, grey, {}, {}, {}, true);
    uint16_t* samples = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(png_read_grey16("@lace16.png", &samples, &w, &h), 1);
    // PNG stores 16-bit samples high byte first, and the reader returns them as native numbers:
    // sample 1 has the bytes 22 and 33 and reads as 22 * 256 + 33 = 5665.
    for (int i = 0; i < 25; i++)
        EXPECT_EQ(samples[i], (grey[i * 2] << 8) | grey[i * 2 + 1]) << i;
    free(samples);
}

TEST(PngRead, PaletteTransparencyBecomesAlpha)
{
    std::string root = data_root();
    std::vector<uint8_t> palette = {255, 0, 0, 0, 255, 0};
    std::vector<uint8_t> trns = {0, 255};
    // Entry 0 is a fully transparent red and entry 1 an opaque green, and the pixels use them in
    // that order. The transparency table alone makes the result four channels wide.
    render_test::write_png(root + "/pal.png", 2, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1}, {}, palette, trns);
    image_buffer image;
    ASSERT_EQ(png_read_texture("@pal.png", &image.pixels, &image.width, &image.height, &image.channels, nullptr), 1);
    EXPECT_EQ(image.channels, 4);
    const uint8_t expected[8] = {255, 0, 0, 0, 0, 255, 0, 255};
    EXPECT_EQ(memcmp(image.pixels, expected, 8), 0);
    // 1x1 level: the opaque texel's colour, half its alpha.
    EXPECT_EQ(image.pixels[8], 0);
    EXPECT_EQ(image.pixels[9], 255);
    // Alpha is the plain average, (0 + 255) >> 1 = 127, although the transparent red does not tint
    // the colour.
    EXPECT_EQ(image.pixels[11], 127);
}

TEST(PngRead, InfoTextJoinsChunksAndTheSideFile)
{
    std::string root = data_root();
    std::vector<uint8_t> rows(8 * 1 * 4);
    // Even pixels are transparent black and odd ones opaque green 200, so each pixel of the next
    // level is made from one of both kinds.
    for (int i = 0; i < 8; i++) {
        rows[i * 4 + 1] = i % 2 ? 200 : 0;
        rows[i * 4 + 3] = i % 2 ? 255 : 0;
    }
    // The keyword is split over two chunks and works only if they are joined without a separator.
    // The third chunk, marked true, comes back after the others, and the side file's text comes
    // last.
    render_test::write_png(root + "/tex.png", 8, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, rows,
        {{"Comment", "[mip_max", false}, {"Title", "_alpha]", false}, {"Late", "-end-", true}});
    write_data("tex.png.info", "[numberbackground:1,0,0]\n");
    image_buffer image;
    ASSERT_EQ(png_read_texture("@tex.png", &image.pixels, &image.width, &image.height, &image.channels, &image.info), 1);
    ASSERT_NE(image.info, nullptr);
    EXPECT_STREQ(image.info, "[mip_max_alpha]-end-[numberbackground:1,0,0]\n");
    // "[mip_max_alpha]" keeps the opaque alpha on the next level.
    EXPECT_EQ(image.pixels[32 + 3], 255);
    // The 8x1 picture takes 32 bytes, so the next level starts there. Its green is the opaque
    // pixel's 200 and not the average 100, and with a plain average its alpha would be 127.
    EXPECT_EQ(image.pixels[32 + 1], 200);
}

std::vector<uint8_t> positional_rgba(int w, int h)
{
    std::vector<uint8_t> rows(size_t(w) * h * 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Each pixel records its own column and row, so a level read back tells where in the
            // file it was cut from. This holds while both sides are at most 256; beyond that the
            // bytes would wrap.
            uint8_t* p = &rows[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = 77;
            p[3] = 255;
        }
    return rows;
}

TEST(PngRead, CustomLevelsAreCutFromTheFile)
{
    std::string root = data_root();
    // The file is 96 = 64 * 3 / 2 rows high: a 64x64 picture on top and a band of 32 rows below it
    // that holds the smaller levels side by side.
    render_test::write_png(root + "/custom.png", 64, 96, PNG_COLOR_TYPE_RGB_ALPHA, 8, positional_rgba(64, 96));
    write_data("custom.png.info", "[mip_custom]");
    image_buffer image;
    ASSERT_EQ(png_read_texture("@custom.png", &image.pixels, &image.width, &image.height, &image.channels, nullptr), 1);
    EXPECT_EQ(image.width, 64);
    EXPECT_EQ(image.height, 64);
    // Level 1 is the 32x32 block at (0, 64), level 2 the 16x16 block at (32, 64).
    const uint8_t* level1 = image.pixels + 64 * 64 * 4;
    const uint8_t* level2 = level1 + 32 * 32 * 4;
    // Every column is below 32 and every row is 64 or more, so a level filtered from the picture
    // above could not pass.
    for (int y = 0; y < 32; y += 5)
        for (int x = 0; x < 32; x += 3) {
            EXPECT_EQ(level1[(y * 32 + x) * 4 + 0], x);
            EXPECT_EQ(level1[(y * 32 + x) * 4 + 1], 64 + y);
        }
    for (int y = 0; y < 16; y += 3)
        for (int x = 0; x < 16; x += 2) {
            EXPECT_EQ(level2[(y * 16 + x) * 4 + 0], 32 + x);
            EXPECT_EQ(level2[(y * 16 + x) * 4 + 1], 64 + y);
        }
    // The last 1x1 level sits inside the file image too.
    const uint8_t* last = image.pixels + mip_chain_bytes(64, 64, 4) - 4;
    // The last 4 bytes of the chain are the 1x1 level. Blue is 77 all over the file, so this value
    // shows that the pixel was taken from the image, wherever in it.
    EXPECT_EQ(last[2], 77);
}

TEST(PngRead, CustomLevelsNeedAHeightOfThreeHalves)
{
    std::string root = data_root();
    // No picture height gives 100 rows when half of it is added in whole numbers: 66 gives 99 and
    // 67 gives 100 only if the half is rounded up. The keyword is then ignored with a warning, and
    // the full 64x100 picture is kept.
    render_test::write_png(root + "/odd.png", 64, 100, PNG_COLOR_TYPE_RGB_ALPHA, 8, positional_rgba(64, 100),
        {{"Comment", "[mip_custom]", false}});
    image_buffer image;
    ASSERT_EQ(png_read_texture("@odd.png", &image.pixels, &image.width, &image.height, &image.channels, nullptr), 1);
    EXPECT_EQ(image.width, 64);
    EXPECT_EQ(image.height, 100);
    EXPECT_STREQ(message_ring_line(1), "Warning: Invalid height for custom MIP map in '@odd.png'");
    // The level below is the filtered image, not left over memory.
    const uint8_t* level1 = image.pixels + 64 * 100 * 4;
    // Both averages are 2 >> 2 = 0. A level cut from the lower part of the file would show a row
    // number far above 0 in its second byte.
    EXPECT_EQ(level1[0], (0 + 1 + 0 + 1) >> 2);
    EXPECT_EQ(level1[1], (0 + 0 + 1 + 1) >> 2);
}

TEST(PngRead, NarrowCustomLevelsStayInsideTheImage)
{
    std::string root = data_root();
    render_test::write_png(root + "/thin.png", 1, 96, PNG_COLOR_TYPE_RGB_ALPHA, 8, positional_rgba(1, 96),
        {{"Comment", "[mip_custom]", false}});
    image_buffer image;
    ASSERT_EQ(png_read_texture("@thin.png", &image.pixels, &image.width, &image.height, &image.channels, nullptr), 1);
    EXPECT_EQ(image.height, 64);
    // The picture is 1x64, so level 1 starts after 64 pixels. Its first pixel comes from row 64 of
    // the file; a file one pixel wide has no columns to the right from which later levels could be
    // cut.
    const uint8_t* level1 = image.pixels + 64 * 4;
    EXPECT_EQ(level1[1], 64);
}

TEST(PngRead, NotAPngOrDamagedFails)
{
    std::string root = data_root();
    write_data("fake.png", "P6 1 1 255\nabc");
    image_buffer image;
    EXPECT_EQ(png_read_texture("@fake.png", &image.pixels, &image.width, &image.height, &image.channels, nullptr), 0);
    EXPECT_EQ(png_read_texture("@missing.png", &image.pixels, &image.width, &image.height, &image.channels, nullptr),
        0);

    render_test::write_png(root + "/whole.png", 16, 16, PNG_COLOR_TYPE_RGB, 8, std::vector<uint8_t>(16 * 16 * 3, 9));
    std::string bytes = test_support::read_file(root + "/whole.png");
    // The closing IEND chunk takes the last 12 bytes, so cutting 30 also damages what stands
    // before it.
    write_data("cut.png", bytes.substr(0, bytes.size() - 30));
    EXPECT_EQ(png_read_texture("@cut.png", &image.pixels, &image.width, &image.height, &image.channels, nullptr), 0);
    // None of the three refusals may leave a buffer behind; the caller would have no reason to
    // free it after a 0.
    EXPECT_EQ(image.pixels, nullptr);
    uint16_t* samples = nullptr;
    int w = 0, h = 0;
    EXPECT_EQ(png_read_grey16("@cut.png", &samples, &w, &h), 0);
    EXPECT_EQ(samples, nullptr);
    // The game passes libpng's error messages on to its own log.
    EXPECT_NE(log_text().find("libpng error: "), std::string::npos);
}

// A 16-bit grey picture whose image data ends after its rows were allocated:
// refused, and (under the leak checker) nothing it allocated is left behind.
TEST(PngGrey16, RowsCutShortAreRefusedAndFreed)
{
    const unsigned char cut[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
        0x44, 0x52, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x06, 0x10, 0x00, 0x00, 0x00, 0x00, 0x64, 0x3c, 0x37,
        0x5a, 0x00, 0x00, 0x00, 0x08, 0x49, 0x44, 0x41, 0x54, 0x08, 0x99, 0x63, 0x66, 0x7c, 0x91, 0xd1, 0x65, 0x13,
        0x42, 0x60, 0x82};
    data_root();
    write_data("grey16_cut.png", std::string(reinterpret_cast<const char*>(cut), sizeof cut));
    uint16_t* samples = nullptr;
    int w = 0, h = 0;
    EXPECT_EQ(png_read_grey16("@grey16_cut.png", &samples, &w, &h), 0);
    EXPECT_EQ(samples, nullptr);
}

TEST(PngGrey16, RoundTripIsExact)
{
    data_root();
    const int w = 7, h = 3;
    std::vector<uint16_t> samples(w * h);
    // The largest product, 20 * 3119 + 1 = 62381, still fits 16 bits. The two bytes of a sample
    // mostly differ, as in 6239 = 0x185f, so a byte swap on one side alone would show.
    for (int i = 0; i < w * h; i++)
        samples[i] = uint16_t(i * 3119 + 1);
    // The two ends of the range are set by hand, since the formula reaches neither.
    samples[0] = 0;
    samples[1] = 65535;
    ASSERT_EQ(png_write_grey16("@height.png", samples.data(), w, h), 1);
    uint16_t* back = nullptr;
    int bw = 0, bh = 0;
    ASSERT_EQ(png_read_grey16("@height.png", &back, &bw, &bh), 1);
    EXPECT_EQ(bw, w);
    EXPECT_EQ(bh, h);
    EXPECT_EQ(memcmp(back, samples.data(), samples.size() * 2), 0);
    free(back);
    // Written to the per-user folder.
    EXPECT_TRUE(test_support::file_exists(data_root() + "/user/Brakmoor/height.png"));
}

TEST(PngGrey16, EightBitGreyWidens)
{
    std::string root = data_root();
    render_test::write_png(root + "/g8.png", 3, 1, PNG_COLOR_TYPE_GRAY, 8, {0, 128, 255});
    uint16_t* back = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(png_read_grey16("@g8.png", &back, &w, &h), 1);
    EXPECT_EQ(back[0], 0);
    // Widening multiplies by 257, which repeats the byte in both halves: 128 * 257 = 32896 and 255
    // * 257 = 65535, so white stays full white.
    EXPECT_EQ(back[1], 32896);
    EXPECT_EQ(back[2], 65535);
    free(back);
}

TEST(PngGrey16, ColourAndPaletteReduceToGreyInsideTheBuffer)
{
    std::string root = data_root();
    // The low alpha of 9 must not darken the result. The output has one 16-bit sample per pixel,
    // so the four channels have to be reduced before the rows are stored.
    render_test::write_png(root + "/c.png", 2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, {255, 255, 255, 9, 0, 0, 0, 9});
    // The indices are swapped against the palette, 1 before 0, so both files start with white and
    // share their expected values.
    render_test::write_png(root + "/p.png", 2, 1, PNG_COLOR_TYPE_PALETTE, 8, {1, 0}, {}, {0, 0, 0, 255, 255, 255});
    for (const char* name : {"@c.png", "@p.png"}) {
        uint16_t* back = nullptr;
        int w = 0, h = 0;
        ASSERT_EQ(png_read_grey16(name, &back, &w, &h), 1) << name;
        EXPECT_EQ(w, 2);
        EXPECT_EQ(back[0], 65535) << name;
        EXPECT_EQ(back[1], 0) << name;
        free(back);
    }
}

TEST(PngWriteRgb, ScreenshotsAreStoredTopRowFirst)
{
    data_root();
    // Buffer rows bottom first: row 0 red, row 1 blue.
    const uint8_t buffer[12] = {255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255};
    // The writer turns the rows over, because PNG stores the top row first while the buffer, like
    // an OpenGL read-back, starts at the bottom.
    ASSERT_EQ(png_write_rgb("@shot.png", buffer, 2, 2), 1);
    image_buffer image;
    ASSERT_EQ(png_read_texture("@shot.png", &image.pixels, &image.width, &image.height, &image.channels, nullptr), 1);
    EXPECT_EQ(image.pixels[2], 255); // top row: the buffer's last row, blue
    EXPECT_EQ(image.pixels[0], 0);
    EXPECT_EQ(image.pixels[6 + 0], 255); // second row red
    // A folder that cannot exist: its parent is a file.
    std::string blocked = data_root() + "/user/Brakmoor/shot.png/x.png";
    EXPECT_EQ(png_write_rgb(blocked.c_str(), buffer, 2, 2), 0);
}

// A small picture fits the file's buffer whole, so the device's refusal only
// shows when the buffer is flushed at the close; that must still count as
// a failed write.
TEST(PngWriters, ReportAFileThatCouldNotTakeTheBytes)
{
    // Linux's /dev/full can be opened but fails each write as if the disk were full; without it
    // there is nothing to test.
    if (!test_support::file_exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    const uint8_t rgb[12] = {};
    const uint16_t grey[4] = {};
    EXPECT_EQ(png_write_rgb("/dev/full", rgb, 2, 2), 0);
    EXPECT_EQ(png_write_grey16("/dev/full", grey, 2, 2), 0);
}

TEST(ImageReadRgba, RgbPngIsWidenedOpaque)
{
    std::string root = data_root();
    render_test::write_png(root + "/w.png", 2, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6});
    image_buffer image;
    ASSERT_EQ(image_read_rgba("@w.png", &image.pixels, &image.width, &image.height), 1);
    const uint8_t expected[8] = {1, 2, 3, 255, 4, 5, 6, 255};
    EXPECT_EQ(memcmp(image.pixels, expected, 8), 0);
    write_data("x.ppm", "P6 1 1 255\nabc");
    // The PPM is complete and valid, yet this reader does not take the format; PPM goes through
    // image_read_rgb.
    EXPECT_EQ(image_read_rgba("@x.ppm", &image.pixels, &image.width, &image.height), 0);
}

// ---------------------------------------------------------------------------
// Headers that promise more than their files hold
// ---------------------------------------------------------------------------

std::string be32(uint32_t v)
{
    // PNG stores its numbers high byte first: 0x7efb001b becomes the bytes 7e fb 00 1b.
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// Lays out length, type, data and checksum. The length counts the data alone, while the checksum
// covers type and data: an IDAT of one byte has length 1 and takes 13 bytes in the file.
std::string png_chunk(const char* type, const std::string& data)
{
    std::string body = std::string(type, 4) + data;
    uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
    return be32(uint32_t(data.size())) + body + be32(crc);
}

// A PNG signature and header, then the header of a chunk whose length says
// 0x7efb001b bytes follow, and one byte: 42 bytes in all when the chunk is IDAT.
std::string png_with_huge_chunk(uint32_t side, int depth, int colour, const char* type)
{
    // The 13 header bytes are two sides of 4 bytes, depth and colour type, then three zeros for
    // compression, filter and no interlacing.
    std::string header = be32(side) + be32(side) + std::string{char(depth), char(colour), 0, 0, 0};
    // With a four-letter type the file has 8 + 25 + 4 + 4 + 1 = 42 bytes. The last chunk has no
    // checksum, as the file ends within its data.
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) + be32(0x7efb001b) + type + "x";
}

// A PNG header declaring side x side RGB, then one honest IDAT chunk of one
// byte: far too little to hold the rows.
std::string png_with_tiny_data(uint32_t side)
{
    // The chunk's length and checksum are right, so a check of lengths alone lets it pass; the
    // refusal has to come from comparing the data with the rows. At a side of 16384 those take 768
    // MiB.
    std::string header = be32(side) + be32(side) + std::string{8, char(PNG_COLOR_TYPE_RGB), 0, 0, 0};
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) + png_chunk("IDAT", "x");
}

// Lets a table row name its reader, which run_reader then calls with the arguments that reader
// wants.
enum reader_kind { read_rgb_kind, read_rgba_kind, read_pgm_kind, read_png_kind, read_grey16_kind };

// Runs one reader on a data file; 1 read, 0 refused (the buffer is freed).
int run_reader(reader_kind kind, const std::string& name)
{
    uint8_t* pixels = nullptr;
    uint16_t* samples = nullptr;
    int w = 0, h = 0, c = 0, ok = 0;
    char* info = nullptr;
    stream* s = nullptr;
    switch (kind) {
    case read_rgb_kind:
    case read_pgm_kind:
        s = stream_open(name.c_str(), "rb");
        // The file could not be opened; kept apart from 0 so that a missing file does not count as
        // a refusal.
        if (!s)
            return -1;
        ok = kind == read_rgb_kind ? image_read_rgb(s, &pixels, &w, &h) : pgm_read(s, &pixels, &w, &h);
        stream_close(s);
        break;
    case read_rgba_kind:
        ok = image_read_rgba(name.c_str(), &pixels, &w, &h);
        break;
    case read_png_kind:
        ok = png_read_texture(name.c_str(), &pixels, &w, &h, &c, &info);
        break;
    case read_grey16_kind:
        ok = png_read_grey16(name.c_str(), &samples, &w, &h);
        break;
    }
    // All three pointers start null and free accepts null, so this serves whichever reader ran and
    // whether or not it succeeded.
    free(pixels);
    free(samples);
    free(info);
    return ok;
}

size_t address_space_bytes()
{
    unsigned long pages = 0;
    FILE* f = fopen("/proc/self/statm", "r");
    if (f) {
        // The first number in statm is the size of the whole address space in pages: 50000 pages
        // of 4096 bytes make 204800000 bytes. If it cannot be read, the result is 0.
        if (fscanf(f, "%lu", &pages) != 1)
            pages = 0;
        fclose(f);
    }
    return size_t(pages) * size_t(sysconf(_SC_PAGESIZE));
}

// Runs the reader in a child whose address space may grow by only 64 MiB:
// 0 it refused the file, 1 it read it, 100 it ran out of memory (the fatal
// allocator exits with 1, which the child turns into 100), -1 it crashed.
int read_with_little_memory(reader_kind kind, const std::string& name)
{
    // Empties the stdio buffers before the fork. Otherwise the child would inherit pending output
    // and could print it a second time if it leaves through exit.
    fflush(nullptr);
    // The limit is on the total address space, so what the process already uses has to be added to
    // the 64 MiB.
    size_t limit = address_space_bytes() + (size_t(64) << 20);
    pid_t pid = fork();
    if (pid == 0) {
        struct rlimit r = {limit, limit};
        setrlimit(RLIMIT_AS, &r);
        int ok = run_reader(kind, name);
        // Uses _exit so that the child runs none of the test program's exit handlers. The codes
        // 10, 11 and 12 stay clear of 1, which belongs to the fatal allocator.
        _exit(ok == 1 ? 11 : ok == 0 ? 10 : 12);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal has no exit code.
    if (!WIFEXITED(status))
        return -1;
    int code = WEXITSTATUS(status);
    // Code 12, a file that could not be opened, also ends as -1, so it cannot pass for a refusal.
    return code == 10 ? 0 : code == 11 ? 1 : code == 1 ? 100 : -1;
}

// Each header declares a picture of a GiB or more; the files hold a few
// bytes. Every reader must refuse at once, costing no more than its file.
TEST(ReaderMemory, HeadersAloneCostNoMemory)
{
    data_root();
    // File and name differ for the gzipped cases: "p3z.ppm.gz" is written, and opening "@p3z.ppm"
    // has to find it.
    struct bomb_case {
        const char* file;   // as written
        const char* name;   // as read
        std::string bytes;
        reader_kind reader;
    };
    // 16384 is the largest side the readers take, so these headers pass the range check and the
    // data must decide; only the last case, 16385, is over the limit. Even the smallest level 0,
    // 8-bit grey at 256 MiB, is four times the growth the child is allowed.
    const bomb_case cases[] = {
        {"p3.ppm", "@p3.ppm", "P3 16384 16384 1\n", read_rgb_kind},
        {"p2.pgm", "@p2.pgm", "P2 16384 16384 1\n", read_pgm_kind},
        {"p6.ppm", "@p6.ppm", "P6 16384 16384 255\n", read_rgb_kind},
        {"p5.pgm", "@p5.pgm", "P5 16384 16384 255\n", read_pgm_kind},
        {"v6.v6", "@v6.v6", "V6 16384 16384\n", read_rgb_kind},
        {"v7.v7", "@v7.v7", "V7 16384 16384\n", read_rgba_kind},
        // gzip cannot tell its size: the data must be read before the buffer grows.
        {"p3z.ppm.gz", "@p3z.ppm", render_test::gzip_bytes("P3 16384 16384 1\n"), read_rgb_kind},
        {"p6z.ppm.gz", "@p6z.ppm", render_test::gzip_bytes("P6 16384 16384 255\n"), read_rgb_kind},
        {"v7z.v7.gz", "@v7z.v7", render_test::gzip_bytes("V7 16384 16384\n"), read_rgba_kind},
        {"idat.png", "@idat.png", png_with_huge_chunk(16384, 8, PNG_COLOR_TYPE_RGB, "IDAT"), read_png_kind},
        {"idat16.png", "@idat16.png", png_with_huge_chunk(16384, 16, PNG_COLOR_TYPE_RGB_ALPHA, "IDAT"), read_png_kind},
        {"grey.png", "@grey.png", png_with_huge_chunk(16384, 16, PNG_COLOR_TYPE_GRAY, "IDAT"), read_grey16_kind},
        {"idatz.png.gz", "@idatz.png", render_test::gzip_bytes(png_with_huge_chunk(16384, 8, PNG_COLOR_TYPE_RGB, "IDAT")), read_png_kind},
        {"tiny.png", "@tiny.png", png_with_tiny_data(16384), read_png_kind},
        {"tinyz.png.gz", "@tinyz.png", render_test::gzip_bytes(png_with_tiny_data(16384)), read_png_kind},
        {"wide.png", "@wide.png", png_with_huge_chunk(16385, 8, PNG_COLOR_TYPE_RGB, "IDAT"), read_png_kind},
    };
    // Pins the file sizes, so that a change to the builders cannot quietly turn these into files
    // that hold real data.
    EXPECT_EQ(png_with_huge_chunk(16384, 8, PNG_COLOR_TYPE_RGB, "IDAT").size(), 42u);
    EXPECT_EQ(std::string("P3 16384 16384 1\n").size(), 17u);
    for (const auto& c : cases) {
        write_data(c.file, c.bytes);
        EXPECT_EQ(read_with_little_memory(c.reader, c.name), 0) << c.file;
    }
}

// libpng allocates what a chunk's length says before reading its data: a
// length beyond the end of the file is refused first, whatever the chunk.
TEST(ReaderMemory, PngChunksLongerThanTheirFileAreRefused)
{
    data_root();
    // Covers image data, text, a colour profile, a palette and a type that libpng does not know.
    // The picture is only 4x4, so its size cannot be the cause of the refusal.
    const char* types[] = {"IDAT", "tEXt", "zTXt", "iTXt", "iCCP", "PLTE", "quIt"};
    for (const char* type : types) {
        write_data("chunk.png", png_with_huge_chunk(4, 8, PNG_COLOR_TYPE_RGB, type));
        image_buffer image;
        EXPECT_EQ(png_read_texture("@chunk.png", &image.pixels, &image.width, &image.height, &image.channels, nullptr),
            0) << type;
        uint16_t* samples = nullptr;
        int w = 0, h = 0;
        EXPECT_EQ(png_read_grey16("@chunk.png", &samples, &w, &h), 0) << type;
        EXPECT_EQ(samples, nullptr);
    }
    std::string log = log_text();
    size_t refusals = 0;
    // Moving one past each match keeps find from returning the same one again. Seven types read by
    // two readers each should leave 14 lines; fewer would mean that a file was refused for some
    // other reason.
    for (size_t at = 0; (at = log.find("libpng error: chunk longer than the file", at)) != std::string::npos; at++)
        refusals++;
    EXPECT_EQ(refusals, 2 * std::size(types)) << log;
}

// A short file still reads while it lacks at most the allowance; one byte
// (or sample) more missing and it is refused. Data the file holds are kept,
// and what it lacks is black (255 for V6/V7).
TEST(ReaderMemory, ShortFilesReadUpToTheAllowance)
{
    data_root();
    struct short_case {
        const char* file;
        const char* name;
        std::string header;
        size_t wanted;    // level-0 bytes the header declares
        bool text;        // samples "5 " instead of bytes of 5
        bool gzipped;
        reader_kind reader;
        int missing_value; // what the first byte not in the file reads as
    };
    // Each wanted size has to exceed the allowance by more than one, or the subtraction below
    // would wrap around. The smallest are the text cases with 16384 * 66 = 1081344 samples. A
    // missing_value of -1 leaves the filled part unchecked.
    const short_case cases[] = {
        {"s.ppm", "@s.ppm", "P6 1024 512 255\n", 1024 * 512 * 3, false, false, read_rgb_kind, 0},
        {"s.pgm", "@s.pgm", "P5 2048 1024 255\n", 2048 * 1024, false, false, read_pgm_kind, 0},
        {"s.v7", "@s.v7", "V7 1024 512\n", 1024 * 512 * 4, false, false, read_rgba_kind, -1},
        {"sz.v7.gz", "@sz.v7", "V7 1024 512\n", 1024 * 512 * 4, false, true, read_rgba_kind, -1},
        {"sz.ppm.gz", "@sz.ppm", "P6 1024 512 255\n", 1024 * 512 * 3, false, true, read_rgb_kind, 0},
        {"t.ppm", "@t.ppm", "P3 16384 22 255\n", 16384 * 22 * 3, true, false, read_rgb_kind, 0},
        {"t.pgm", "@t.pgm", "P2 16384 66 255\n", 16384 * 66, true, false, read_pgm_kind, 0},
    };
    for (const auto& c : cases) {
        // The two passes sit on either side of the limit: exactly the allowance is still read, one
        // more is refused.
        for (size_t lacking : {image_missing_allowance, image_missing_allowance + 1}) {
            size_t held = c.wanted - lacking;
            std::string body;
            // Counts samples, not characters: a text sample takes two characters but stands for
            // one byte of the picture.
            for (size_t i = 0; i < held; i++)
                body += c.text ? "5 " : "\x05";
            std::string bytes = c.header + body;
            write_data(c.file, c.gzipped ? render_test::gzip_bytes(bytes) : bytes);
            uint8_t* pixels = nullptr;
            int w = 0, h = 0, ok = 0;
            if (c.reader == read_rgba_kind) {
                ok = image_read_rgba(c.name, &pixels, &w, &h);
            } else {
                stream* s = stream_open(c.name, "rb");
                ASSERT_NE(s, nullptr) << c.file;
                ok = c.reader == read_pgm_kind ? pgm_read(s, &pixels, &w, &h) : image_read_rgb(s, &pixels, &w, &h);
                stream_close(s);
            }
            bool allowed = lacking == image_missing_allowance;
            EXPECT_EQ(ok, allowed ? 1 : 0) << c.file << " lacking " << lacking;
            // Checks both sides of the seam: the last sample from the file at held - 1, the first
            // filled one at held, and the last of level 0 at wanted - 1.
            if (ok && allowed && c.missing_value >= 0) {
                EXPECT_EQ(pixels[0], 5) << c.file;
                EXPECT_EQ(pixels[held - 1], 5) << c.file;
                EXPECT_EQ(pixels[held], c.missing_value) << c.file;
                EXPECT_EQ(pixels[c.wanted - 1], c.missing_value) << c.file;
            } else if (ok && allowed) {
                // V7: the first pixel is its own bytes; missing bytes are 255 deltas.
                EXPECT_EQ(pixels[0], 5) << c.file;
            }
            free(pixels);
        }
    }
}

// A text sample that does not parse ends the read: the rest is black. A
// sample that parses as -1 is a sample, not the end.
TEST(ReaderMemory, TextSamplesEndAtTheFirstThatDoesNotParse)
{
    data_root();
    struct text_case {
        const char* name;
        const char* text;
        std::vector<uint8_t> level0;
    };
    // In the first case the two nines after the "x" are not picked up again. In the last, -1 is
    // stored as its low byte, 255, and the 5 after it is still read.
    const text_case cases[] = {
        {"x.ppm", "P3 2 1 255\n1 2 3 x 9 9\n", {1, 2, 3, 0, 0, 0}},
        {"end.ppm", "P3 2 1 255\n1 2 # no more\n", {1, 2, 0, 0, 0, 0}},
        {"x.pgm", "P2 3 1 255\n7 # c\n 8 ?9\n", {7, 8, 0}},
        {"neg.pgm", "P2 2 1 255\n-1 5\n", {255, 5}},
    };
    for (const auto& c : cases) {
        write_data(c.name, c.text);
        stream* s = stream_open((std::string("@") + c.name).c_str(), "rb");
        ASSERT_NE(s, nullptr);
        image_buffer image;
        // The table has no reader column; the file's ending picks the reader.
        bool pgm = strstr(c.name, ".pgm") != nullptr;
        int ok = pgm ? pgm_read(s, &image.pixels, &image.width, &image.height)
                     : image_read_rgb(s, &image.pixels, &image.width, &image.height);
        stream_close(s);
        ASSERT_EQ(ok, 1) << c.name;
        // Only level 0 is compared, since the RGB reader's buffer goes on with the smaller levels.
        EXPECT_EQ(std::vector<uint8_t>(image.pixels, image.pixels + c.level0.size()), c.level0) << c.name;
    }
}

// A PNG stored gzipped (its stream cannot tell its size) reads like the plain one.
TEST(PngRead, GzipStoredPngReadsWhole)
{
    std::string root = data_root();
    std::vector<uint8_t> rgb(16 * 8 * 3);
    for (size_t i = 0; i < rgb.size(); i++)
        rgb[i] = uint8_t(i * 5);
    render_test::write_png(root + "/plain.png", 16, 8, PNG_COLOR_TYPE_RGB, 8, rgb);
    // Compresses the finished file's bytes, so both versions hold the same PNG and any difference
    // would come from reading through gzip.
    write_data("zipped.png.gz", render_test::gzip_bytes(test_support::read_file(root + "/plain.png")));
    image_buffer image;
    ASSERT_EQ(png_read_texture("@zipped.png", &image.pixels, &image.width, &image.height, &image.channels, nullptr), 1);
    EXPECT_EQ(image.width, 16);
    EXPECT_EQ(memcmp(image.pixels, rgb.data(), rgb.size()), 0);
    image_buffer rgba;
    ASSERT_EQ(image_read_rgba("@zipped.png", &rgba.pixels, &rgba.width, &rgba.height), 1);
    // Pixel 5 starts at byte 20 with four channels and at byte 15 with three, where the pattern
    // holds 75.
    EXPECT_EQ(rgba.pixels[4 * 5 + 0], rgb[3 * 5 + 0]);
    EXPECT_EQ(rgba.pixels[3], 255);
}

} // namespace
