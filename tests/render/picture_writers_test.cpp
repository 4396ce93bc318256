// The data generators' picture writers, read back through the game's own
// readers, and the shipped fonts.

#include "data_fixture.h"
#include "support/gl_context.h"

#include "files/files.h"
#include "game/game.h"
#include "picture_writers.h"
#include "render/render.h"
#include "render/render_local.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Takes the name without the "@" that the tests put in front when reading. Building the string
// from the iterator pair keeps zero bytes inside the picture.
void write_bytes(const std::string& name, const picture::bytes& data)
{
    render_test::write_data(name, std::string(data.begin(), data.end()));
}

// A small picture whose every sample differs from its neighbours.
picture::bytes pattern(int width, int height, int channels)
{
    picture::bytes p(size_t(width) * size_t(height) * size_t(channels));
    // The second term jumps at every fifth sample and the sum wraps at 256: sample 4 is 148,
    // sample 5 is 185 + 11 = 196, sample 7 is 259 + 11 - 256 = 14.
    for (size_t i = 0; i < p.size(); i++)
        p[i] = uint8_t(i * 37 + (i / 5) * 11);
    return p;
}

TEST(PictureWriters, EveryFormatReadsBackThroughTheGamesReaders)
{
    render_test::data_root();
    // Odd, unequal sides: an RGB row is 21 bytes, so swapped sides or an assumed row padding would
    // spoil the comparisons.
    const int w = 7, h = 5;

    picture::bytes rgb = pattern(w, h, 3), grey = pattern(w, h, 1), rgba = pattern(w, h, 4);
    write_bytes("p.ppm", picture::ppm(w, h, rgb));
    write_bytes("g.pgm", picture::pgm(w, h, grey));
    write_bytes("d.v7", picture::delta(rgba, w, h, 4));
    write_bytes("d.v6", picture::delta(rgb, w, h, 3));
    picture::bytes png;
    ASSERT_TRUE(picture::png(&png, w, h, 4, rgba, {{"Comment", "[numberbackground:1,0,0]"}}));
    write_bytes("t.png", png);

    struct rgb_case {
        const char* name;
    } rgb_cases[] = {{"@p.ppm"}, {"@d.v6"}};
    // Both files were made from the same RGB samples, so one expected buffer serves the PPM and
    // the V6 file.
    for (const auto& c : rgb_cases) {
        stream* s = stream_open(c.name, "rb");
        ASSERT_NE(s, nullptr) << c.name;
        uint8_t* pixels = nullptr;
        int pw = 0, ph = 0;
        ASSERT_EQ(image_read_rgb(s, &pixels, &pw, &ph), 1) << c.name;
        stream_close(s);
        EXPECT_EQ(pw, w);
        EXPECT_EQ(ph, h);
        // Compares just the 105 bytes of the picture itself; the RGB reader puts smaller levels
        // behind them.
        EXPECT_EQ(memcmp(pixels, rgb.data(), rgb.size()), 0) << c.name;
        free(pixels);
    }

    stream* s = stream_open("@g.pgm", "rb");
    ASSERT_NE(s, nullptr);
    uint8_t* pixels = nullptr;
    int pw = 0, ph = 0;
    ASSERT_EQ(pgm_read(s, &pixels, &pw, &ph), 1);
    stream_close(s);
    EXPECT_EQ(memcmp(pixels, grey.data(), grey.size()), 0);
    free(pixels);

    for (const char* name : {"@d.v7", "@t.png"}) {
        ASSERT_EQ(image_read_rgba(name, &pixels, &pw, &ph), 1) << name;
        EXPECT_EQ(pw, w);
        EXPECT_EQ(memcmp(pixels, rgba.data(), rgba.size()), 0) << name;
        free(pixels);
    }

    int channels = 0;
    char* info = nullptr;
    // The text stored in the PNG comes back as an allocated string of its own, which the caller
    // frees besides the pixels.
    ASSERT_EQ(png_read_texture("@t.png", &pixels, &pw, &ph, &channels, &info), 1);
    ASSERT_NE(info, nullptr);
    EXPECT_NE(strstr(info, "[numberbackground:1,0,0]"), nullptr) << info;
    free(info);
    free(pixels);
}

TEST(PictureWriters, AnimationsAndAliasesThroughTheTextureCache)
{
    render_test::data_root();
    ASSERT_TRUE(render_test::gl_context_open());
    // The reds are compared exactly below, which lossy texture compression would not guarantee.
    texture_compression = 0;

    auto solid = [](uint8_t red) {
        picture::bytes p(4 * 4 * 4, 255);
        // Alpha keeps the fill value 255, so red alone tells the pictures apart.
        for (size_t i = 0; i < p.size(); i += 4)
            p[i] = red, p[i + 1] = 0, p[i + 2] = 0;
        return p;
    };
    picture::bytes white;
    ASSERT_TRUE(picture::png(&white, 4, 4, 4, picture::bytes(64, 255)));
    write_bytes("colors/white.png", white);
    picture::bytes frame1;
    ASSERT_TRUE(picture::png(&frame1, 4, 4, 4, solid(90)));
    write_bytes("frame1.png", frame1);
    // The first frame carries its V7 picture inside the sequence file; the second has no data and
    // names a file instead, so both ways of giving a frame are exercised.
    write_bytes("spin.seq", picture::anim1(8, 1, {0, 1, 0}, {{picture::delta(solid(30), 4, 4, 4), ""}, {{}, "@frame1.png"}}));
    write_bytes("alias.png", picture::link("@frame1.png"));

    auto red_of = [](texture_id id) {
        // Sized for a 4x4 RGBA level. glGetTexImage writes the whole level, so a larger texture
        // would overrun it.
        uint8_t level[4 * 4 * 4];
        glBindTexture(GL_TEXTURE_2D, id);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, level);
        return int(level[0]);
    };
    texture_id anim = texture_load("@spin.seq");
    ASSERT_NE(anim, 0u);
    EXPECT_EQ(red_of(anim), 30);
    // The id stays the same while the picture behind it changes from red 30 to red 90.
    texture_anims_update(8);
    EXPECT_EQ(red_of(anim), 90);

    texture_id alias = texture_load("@alias.png");
    ASSERT_NE(alias, 0u);
    EXPECT_EQ(red_of(alias), 90);
}

TEST(ShippedFonts, LoadFromTheMainArchiveAndPaintPlates)
{
    // Both variables must be set before load_fonts looks for its files. The user folder is a
    // temporary one, so a developer's own data stays out of the test.
    setenv("QZ_HOME", BRAKMOOR_BUILD_DIR, 1);
    setenv("XDG_DATA_HOME", test_support::temp_dir().c_str(), 1);
    ASSERT_TRUE(render_test::gl_context_open());
    load_fonts();
    ASSERT_NE(font_main.texture, 0u);
    ASSERT_NE(font_numbers.pixels, nullptr);
    ASSERT_NE(font_numbers_condensed.pixels, nullptr);

    // Every printable character has a cell of the line's height, and the
    // proportional glyphs differ in width.
    for (int c = '!'; c <= '~'; c++) {
        const float* g = font_main.glyphs[c];
        ASSERT_GT(g[2], g[0]) << char(c);
        // Glyph corners are fractions of the texture, so the difference times the texture's height
        // gives the cell in pixels.
        EXPECT_NEAR((g[3] - g[1]) * float(font_main.height), 24.0f, 0.01f) << char(c);
        EXPECT_GT(font_main.advances[c], 0.1f) << char(c);
        EXPECT_LT(font_main.advances[c], 0.6f) << char(c); // no cell much wider than its glyph
    }
    EXPECT_LT(font_main.advances[int('i')], font_main.advances[int('m')]);
    EXPECT_FLOAT_EQ(font_main.advances[int(' ')], font_main.advances[int('-')]);
    EXPECT_GT(text_width("Brakmoor"), 3.0f);

    // Up to three digits use the regular digits; four take the condensed ones.
    for (const char* number : {"7", "42", "118", "1234"}) {
        std::vector<uint8_t> plate(128 * 128 * 4, 0);
        // The plate starts white but fully transparent, so a pixel with alpha 255 must have been
        // painted by the call below.
        for (size_t i = 0; i < plate.size(); i += 4)
            plate[i] = plate[i + 1] = plate[i + 2] = 255;
        draw_text_to_image(plate.data(), 128, 128, 1, 1, 1, 1, number);
        // These starting bounds average to (128 - 1) / 2 = 63.5, the same as a centred number, so
        // it is the ink count that rules out an empty plate.
        int ink = 0, card = 0, left = 128, right = -1;
        for (int y = 0; y < 128; y++)
            for (int x = 0; x < 128; x++) {
                const uint8_t* p = &plate[(size_t(y) * 128 + size_t(x)) * 4];
                if (p[3] == 255 && p[0] == 0)
                    ink++;
                if (p[3] == 255) {
                    card++;
                    left = x < left ? x : left;
                    right = x > right ? x : right;
                }
            }
        EXPECT_GT(ink, 100) << number;
        EXPECT_GT(card, ink) << number;
        EXPECT_GE(left, 0) << number;
        EXPECT_LE(right, 127) << number;
        EXPECT_NEAR((left + right) / 2.0, 63.5, 3) << number; // centred
    }
}

} // namespace
