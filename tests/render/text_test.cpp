#include "data_fixture.h"
#include "support/gl_context.h"

#include "files/files.h"
#include "render/render.h"

#include <gtest/gtest.h>
#include <png.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint8_t divider_colour[4] = {255, 0, 255, 255};

// An RGBA image filled with `fill`, with divider pixels at the given places.
struct font_image {
    int width, height;
    std::vector<uint8_t> rgba;
    font_image(int w, int h, const uint8_t fill[4]) : width(w), height(h), rgba(size_t(w) * size_t(h) * 4)
    {
        for (size_t i = 0; i < rgba.size(); i += 4)
            memcpy(&rgba[i], fill, 4);
    }
    uint8_t* at(int x, int y) { return &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
    void divider(int x, int y) { memcpy(at(x, y), divider_colour, 4); }
    void save(const std::string& name)
    {
        render_test::write_png(render_test::data_root() + "/" + name, width, height, PNG_COLOR_TYPE_RGBA, 8, rgba);
    }
};

TEST(Fonts, CellsFoundByDividers)
{
    const uint8_t grey[4] = {90, 90, 90, 255};
    font_image image(40, 32, grey);
    for (int x : {0, 10, 30})
        image.divider(x, 0);
    image.divider(0, 16);
    image.divider(20, 16);
    image.save("cells.png");

    font_record f = {};
    ASSERT_EQ(load_font(&f, "@cells.png", "abcd"), 1);
    struct cell {
        char c;
        float left, top, right, bottom, advance;
    } cells[] = {
        {'a', 0, 0, 10, 16, 0.625f},
        {'b', 10, 0, 30, 16, 1.25f},
        {'c', 30, 0, 40, 16, 0.625f},
        {'d', 0, 16, 20, 32, 1.25f},
    };
    for (const auto& c : cells) {
        const float* g = f.glyphs[(unsigned char)c.c];
        EXPECT_FLOAT_EQ(g[0], c.left / 40) << c.c;
        EXPECT_FLOAT_EQ(g[1], c.top / 32) << c.c;
        EXPECT_FLOAT_EQ(g[2], c.right / 40) << c.c;
        EXPECT_FLOAT_EQ(g[3], c.bottom / 32) << c.c;
        EXPECT_FLOAT_EQ(f.advances[(unsigned char)c.c], c.advance) << c.c;
    }
    EXPECT_FLOAT_EQ(f.advances[int('z')], 2.0f / 3.0f); // not in the font
    EXPECT_FLOAT_EQ(f.advances[int(' ')], 2.0f / 3.0f); // the advance of '-', which is not in it either

    // Dividers turn transparent white; other pixels stay.
    const uint8_t clear[4] = {255, 255, 255, 0};
    ASSERT_NE(f.pixels, nullptr);
    auto pixel = [&](int x, int y) { return f.pixels + (size_t(y) * 40 + size_t(x)) * 4; };
    for (auto xy : {std::pair{0, 0}, {10, 0}, {30, 0}, {0, 16}, {20, 16}})
        EXPECT_EQ(memcmp(pixel(xy.first, xy.second), clear, 4), 0) << xy.first << "," << xy.second;
    EXPECT_EQ(memcmp(pixel(5, 5), grey, 4), 0);
    font_clear(&f);
}

TEST(Fonts, MissingImageSaysSoAndLeavesTheFontEmpty)
{
    render_test::data_root();
    font_record f = {};
    EXPECT_EQ(load_font(&f, "@nothing.png", "0123456789"), 0);
    EXPECT_STREQ(message_ring_line(1), "Can't open font '@nothing.png'");
    EXPECT_EQ(f.pixels, nullptr);
    EXPECT_FLOAT_EQ(f.advances[int('0')], 2.0f / 3.0f);
    uint8_t plate[4 * 4 * 4] = {};
    draw_text_to_image(plate, 4, 4, 1, 1, 1, 1, "12"); // no digit font: nothing painted
    for (uint8_t v : plate)
        EXPECT_EQ(v, 0);
}

TEST(TextWidth, LinesTabsAndEscapes)
{
    font_clear(&font_main);
    font_main.advances[int('a')] = 0.5f;
    font_main.advances[int('b')] = 1.0f;
    font_main.advances[int(' ')] = 0.25f; // tab stops every 2.0
    struct {
        const char* text;
        float width;
    } cases[] = {
        {"ab", 1.5f},
        {"aaaa\nb", 1.0f},
        {"ab\n", 0.0f},
        {"\tb", 3.0f},         // 0 moves to 8 spaces
        {"bb\ta", 4.5f},       // exactly 8 spaces moves on to 16
        {"a\033[1;31mb", 1.5f}, // escapes take no room
        {"a\033[1;3", 0.5f},   // a text ending inside a sequence ends there
        {"b\rab", 1.5f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(text_width(c.text), c.width) << c.text;
}

// Draws one glyph of a solid white font over the whole viewport and returns
// the colour read back from its middle.
std::vector<uint8_t> drawn_colour(float r, float g, float b, const char* text, int flags)
{
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 1, 0, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    draw_text(r, g, b, 1, text, flags);
    return render_test::read_pixels(32, 32, 1, 1);
}

TEST(DrawText, ColourEscapesAndTheShadowPass)
{
    ASSERT_TRUE(render_test::gl_context_open(64, 64));
    glViewport(0, 0, 64, 64);
    std::vector<uint8_t> white(16 * 16 * 4, 255);
    font_clear(&font_main);
    font_main.texture = texture_create_nomip(white.data(), 16, 16, 4);
    font_main.glyphs[int('X')][2] = 1;
    font_main.glyphs[int('X')][3] = 1;
    font_main.advances[int('X')] = 1;
    font_main.advances[int(' ')] = 0.5f;

    struct {
        const char* text;
        int flags;
        uint8_t r, g, b;
    } cases[] = {
        {"X", 0x10, 51, 102, 153},               // the caller's colour
        {"\033[1;31mX", 0x10, 255, 0, 0},        // palette 9
        {"\033[31mX", 0x10, 191, 0, 0},          // palette 1
        {"\033[1;31m\033[mX", 0x10, 51, 102, 153}, // back to the caller's colour
        {"\033[1mX", 0x10, 115, 166, 217},       // bright lifts the caller's colour by 0.25
        {"\033[31m\033[44mX", 0x30, 0, 0, 191},  // shadow pass: 31 ignored, 44 makes it blue
        {"\033[31mX", 0x50, 51, 102, 153},       // escapes not interpreted
        {"X", 0x02, 0, 191, 0},                  // palette from the flags
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> p = drawn_colour(0.2f, 0.4f, 0.6f, c.text, c.flags);
        EXPECT_NEAR(p[0], c.r, 1) << c.text;
        EXPECT_NEAR(p[1], c.g, 1) << c.text;
        EXPECT_NEAR(p[2], c.b, 1) << c.text;
    }
    // Only white space: nothing at all is drawn.
    std::vector<uint8_t> p = drawn_colour(1, 1, 1, " \t\n", 0x10);
    EXPECT_EQ(p[0], 0);
}

// A digit font 40 wide: '0'..'9' in cells of 4 x 8 pixels, opaque white
// glyphs with a black middle column.
void write_digit_font(const std::string& name, int cell_width)
{
    const uint8_t clear[4] = {255, 255, 255, 0};
    font_image image(cell_width * 10, 8, clear);
    for (int d = 0; d < 10; d++) {
        for (int y = 0; y < 8; y++)
            for (int x = 1; x < cell_width; x++) {
                uint8_t* p = image.at(d * cell_width + x, y);
                uint8_t v = x == cell_width / 2 ? 0 : 255;
                p[0] = p[1] = p[2] = v;
                p[3] = 255;
            }
        image.divider(d * cell_width, 0);
    }
    image.save(name);
}

TEST(NumberPlate, DigitsCentredInTheirColoursAndCondensedWhenWide)
{
    ASSERT_TRUE(render_test::gl_context_open(64, 64));
    write_digit_font("numbers.png", 4);
    write_digit_font("numbers-condensed.png", 2);
    load_fonts(); // the main font is missing here; the digit fonts load
    ASSERT_NE(font_numbers.pixels, nullptr);
    ASSERT_NE(font_numbers_condensed.pixels, nullptr);
    EXPECT_EQ(font_main.texture, 0u);

    // Two digits of 4 pixels centred in 16 x 16: x 4..11, y 4..11.
    std::vector<uint8_t> image(16 * 16 * 4, 0);
    draw_text_to_image(image.data(), 16, 16, 1, 1, 1, 1, "12");
    auto at = [&](int x, int y) { return &image[(size_t(y) * 16 + size_t(x)) * 4]; };
    EXPECT_EQ(at(3, 8)[3], 0);
    EXPECT_EQ(at(4, 8)[3], 0); // the divider column of '1', now clear
    EXPECT_EQ(at(5, 8)[3], 255);
    EXPECT_EQ(at(5, 8)[0], 255);
    EXPECT_EQ(at(6, 8)[0], 0); // the black middle of '1'
    EXPECT_EQ(at(11, 11)[3], 255);
    EXPECT_EQ(at(12, 8)[3], 0);
    EXPECT_EQ(at(8, 3)[3], 0);

    // Five digits are 20 pixels, more than 9/8 of 16: the condensed font
    // (2 pixels a digit) is used, 10 pixels centred at x 3..12.
    std::vector<uint8_t> wide(16 * 16 * 4, 0);
    draw_text_to_image(wide.data(), 16, 16, 1, 1, 1, 1, "12345");
    auto wat = [&](int x, int y) { return &wide[(size_t(y) * 16 + size_t(x)) * 4]; };
    EXPECT_EQ(wat(2, 8)[3], 0);
    EXPECT_EQ(wat(4, 8)[3], 255);
    EXPECT_EQ(wat(12, 8)[3], 255);
    EXPECT_EQ(wat(13, 8)[3], 0);

    // The whole plate: glyph white takes colour A, glyph black colour B.
    const uint8_t a[3] = {250, 240, 10}, b[3] = {0, 0, 120};
    uint32_t before = texture_memory_used;
    texture_id id = texture_create_number_plate("7", 128, 128, a, b);
    ASSERT_NE(id, 0u);
    EXPECT_GT(texture_memory_used, before);
    std::vector<uint8_t> level(128 * 128 * 4);
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, level.data());
    auto plate = [&](int x, int y) { return &level[(size_t(y) * 128 + size_t(x)) * 4]; };
    // '7' is 4 x 8 at x 62..65, y 60..67; its black middle column is x 64.
    EXPECT_EQ(memcmp(plate(63, 62), a, 3), 0);
    EXPECT_EQ(plate(63, 62)[3], 255);
    EXPECT_EQ(memcmp(plate(64, 62), b, 3), 0);
    EXPECT_EQ(plate(20, 20)[3], 0);
    EXPECT_EQ(plate(0, 64)[3], 0);
}

} // namespace
