// The HUD's instrument pictures as the build ships them: they load, they
// have the sizes and the layout the HUD draws them with (the dial's ticks on
// the needle's sweep, the gear digits inside their cells, the pit board in
// the rows that show), and the HUD drawn with them over a plain background
// shows them where a person expects; the picture is written to
// <build>/pictures/hud_shipped.png for a look. The same for the loading
// screen's title picture (<build>/pictures/loading_screen.png).

#include "ui_fixture.h"

#include "files/files.h"
#include "game/game.h"
#include "sim/sim.h"
#include "support/test_support.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace ui_test;

const std::string build_dir = BRAKMOOR_BUILD_DIR;
constexpr int W = 1024, H = 768;

class ShippedHud : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("QZ_HOME", build_dir.c_str(), 1);
        setenv("XDG_DATA_HOME", test_support::temp_dir().c_str(), 1);
        ASSERT_TRUE(open_view(W, H));
        texture_compression = 0;
        load_fonts();
    }
};

// Writes read-back RGBA pixels as a PNG into a folder of the build.
void save_picture(const std::vector<uint8_t>& rgba, int width, int height, const char* folder, const char* name)
{
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    for (size_t i = 0, j = 0; i < rgba.size(); i += 4, j += 3)
        for (int k = 0; k < 3; k++)
            rgb[j + size_t(k)] = rgba[i + size_t(k)];
    std::filesystem::create_directories(build_dir + "/" + folder);
    std::string path = build_dir + "/" + folder + "/" + name;
    EXPECT_EQ(png_write_rgb(path.c_str(), rgb.data(), width, height), 1) << path;
}

struct picture_view {
    uint8_t* pixels = nullptr;
    int width = 0, height = 0;
    const uint8_t* at(int x, int y) const { return pixels + (size_t(y) * size_t(width) + size_t(x)) * 4; }
};

picture_view picture(const char* name)
{
    picture_view p;
    EXPECT_EQ(image_load(name, &p.pixels, &p.width, &p.height), 1) << name;
    return p;
}

// A point of the dial at radius r (half-sides) and a clockwise angle from
// straight up, in pixels.
void dial_point(const picture_view& p, double r, double degrees, int* x, int* y)
{
    double t = degrees * M_PI / 180, half = p.width / 2.0;
    *x = int(half + r * std::sin(t) * half);
    *y = int(half - r * std::cos(t) * half);
}

// The brightest pixel (by its brightest channel, times its alpha) in a
// small square round a point.
int brightest_near(const picture_view& p, int x, int y, int reach)
{
    int best = 0;
    for (int j = y - reach; j <= y + reach; j++)
        for (int i = x - reach; i <= x + reach; i++) {
            const uint8_t* q = p.at(i, j);
            best = std::max(best, std::max({int(q[0]), int(q[1]), int(q[2])}) * int(q[3]) / 255);
        }
    return best;
}

TEST_F(ShippedHud, TheThreePicturesLoadAtFullSize)
{
    for (const char* name : {"!@tach.png", "!@shifter.png", "!@pitboard.png"}) {
        SCOPED_TRACE(name);
        texture_id id = texture_load(name);
        ASSERT_NE(id, 0u);
        glBindTexture(GL_TEXTURE_2D, id);
        GLint w = 0, h = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        EXPECT_EQ(w, 256);
        EXPECT_EQ(h, 256);
    }
}

TEST_F(ShippedHud, TheDialIsRoundWithTicksOnTheNeedlesSweepOnly)
{
    picture_view p = picture("!@tach.png");
    ASSERT_EQ(p.width, 256);
    ASSERT_EQ(p.height, 256);
    // Round: the corners are clear, the face inside is solid.
    EXPECT_EQ(p.at(2, 2)[3], 0);
    EXPECT_EQ(p.at(253, 253)[3], 0);
    EXPECT_GT(p.at(128, 40)[3], 200);
    // A thousand-RPM tick wherever the needle points at a whole thousand:
    // -135 degrees at 0 RPM, +135 at 16000.
    for (int k = 0; k <= 16; k++) {
        SCOPED_TRACE(k);
        int x, y;
        dial_point(p, 0.82, k * 270.0 / 16 - 135, &x, &y);
        EXPECT_GT(brightest_near(p, x, y, 1), 150);
    }
    // Straight down, where the needle never goes, there are no ticks.
    for (double degrees : {165.0, 180.0, 195.0}) {
        int x, y;
        dial_point(p, 0.82, degrees, &x, &y);
        EXPECT_LT(brightest_near(p, x, y, 2), 60) << degrees;
    }
    // The middle, under the gear digit, is dark.
    EXPECT_LT(brightest_near(p, 128, 128, 10), 40);
}

TEST_F(ShippedHud, EachGearHasItsDigitInsideItsCell)
{
    picture_view p = picture("!@shifter.png");
    ASSERT_EQ(p.width, 256);
    double cell = p.width / 3.0;
    for (int g = 0; g < 9; g++) {
        SCOPED_TRACE(g);
        int x0 = int(std::ceil((g % 3) * cell)), y0 = int(std::ceil((g / 3) * cell));
        int x1 = int(((g % 3) + 1) * cell), y1 = int(((g / 3) + 1) * cell);
        int lit = 0, near_edge = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                const uint8_t* q = p.at(x, y);
                bool ink = q[3] > 128 && q[0] > 200;
                lit += ink;
                // Nothing near the cell's border, which the texture
                // filtering would share with the neighbouring cell.
                bool edge = x < x0 + 8 || x >= x1 - 8 || y < y0 + 8 || y >= y1 - 8;
                near_edge += edge && q[3] != 0;
            }
        // Gear indexes 0 to 5 are gears 1 to 6; the last row is never shown.
        if (g < 6)
            EXPECT_GT(lit, 150);
        else
            EXPECT_EQ(lit, 0);
        EXPECT_EQ(near_edge, 0);
    }
    // Gear 1 is a single upright stroke: narrower than gear 2's digit.
    auto ink_width = [&](int g) {
        int x0 = int((g % 3) * cell), lo = 256, hi = -1;
        for (int y = 10; y < int(cell) - 10; y++)
            for (int x = x0; x < x0 + int(cell); x++)
                if (p.at(x, y)[3] > 128) {
                    lo = std::min(lo, x);
                    hi = std::max(hi, x);
                }
        return hi - lo;
    };
    EXPECT_LT(ink_width(0), ink_width(1));
}

TEST_F(ShippedHud, ThePitBoardFillsTheRowsThatShowWithALightBoard)
{
    picture_view p = picture("!@pitboard.png");
    ASSERT_EQ(p.width, 256);
    // Only rows 48 to 224 are drawn; the rest stays clear.
    for (int y : {0, 40, 230, 255})
        for (int x : {0, 128, 255})
            EXPECT_EQ(p.at(x, y)[3], 0) << x << "," << y;
    // The board, where the black text goes, is light and opaque; its frame
    // is dark.
    for (int y : {70, 136, 200})
        for (int x : {40, 128, 220}) {
            const uint8_t* q = p.at(x, y);
            EXPECT_EQ(q[3], 255) << x << "," << y;
            EXPECT_GT(q[0], 200) << x << "," << y;
        }
    EXPECT_LT(p.at(5, 136)[0], 100);
    EXPECT_EQ(p.at(5, 136)[3], 255);
}

// Pixels of the window rectangle (y down) for which the test holds.
template <typename Test> int pixels_where(int x0, int y0, int x1, int y1, Test test)
{
    std::vector<uint8_t> p = render_test::read_pixels(x0, H - y1, x1 - x0, y1 - y0);
    int n = 0;
    for (size_t i = 0; i < p.size(); i += 4)
        n += test(p[i], p[i + 1], p[i + 2]);
    return n;
}

TEST_F(ShippedHud, DrawnInARaceTheInstrumentsShow)
{
    ASSERT_NE(font_main.texture, 0u);
    dInitODE2(0);
    ode_world = dWorldCreate();
    dWorldSetGravity(ode_world, 0, -32, 0);
    contact_group = dJointGroupCreate(0);
    hud_info = {};
    hud_info.tach_texture = texture_load("!@tach.png");
    hud_info.shifter_texture = texture_load("!@shifter.png");
    hud_info.pitboard_texture = texture_load("!@pitboard.png");
    hud_info.track_title = "Rabbit Hill";
    hud_info.race_laps = 5;
    bike* b = bike_create("vrf450(2013)", 0, "7", nullptr, nullptr, nullptr, nullptr);
    slot_bike[0] = b;
    b->engine_speed = float(9000 * 2 * M_PI / 60);
    bike_set_gear(b, 2);
    lineup[0] = {0, 0, 0};
    lineup_count = 1;
    race_clock = 1000;

    glViewport(0, 0, W, H);
    glClearColor(0.196078f, 0.6f, 0.8f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    draw_hud(0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // The dial in the bottom-right corner: its dark face, and the amber
    // digit of the third gear in the middle.
    // One view unit is half the window's width; the view is 0.75 high.
    double unit = W / 2.0, v = 0.75;
    int side = int(2 * 0.23340251273656992 * v * unit); // the dial's width in pixels
    int cx = W - side / 2, cy = H - side / 2;
    auto dark = [](int r, int g, int b) { return r < 40 && g < 40 && b < 50; };
    auto amber = [](int r, int g, int b) { return r > 200 && g > 140 && b < 110; };
    EXPECT_GT(pixels_where(cx - side / 3, cy - side / 3, cx + side / 3, cy + side / 3, dark), side * side / 20);
    EXPECT_GT(pixels_where(cx - side / 6, cy - side / 6, cx + side / 6, cy + side / 6, amber), 20);
    // The pit board in the bottom-left corner: light, with black writing.
    int board = int(0.6227179039811686 * v * unit);
    auto light = [](int r, int g, int b) { return r > 200 && g > 200 && b > 190; };
    auto ink = [](int r, int g, int b) { return r < 50 && g < 50 && b < 50; };
    int y_top = H - int(0.8125 * board), y_bottom = H - int(0.125 * board);
    EXPECT_GT(pixels_where(10, y_top + 10, board - 10, y_bottom - 10, light), board * board / 6);
    EXPECT_GT(pixels_where(10, y_top + 10, board - 10, y_bottom - 10, ink), 30);

    std::vector<uint8_t> rgba = render_test::read_pixels(0, 0, W, H);
    std::vector<uint8_t> rgb(size_t(W) * H * 3);
    for (size_t i = 0, j = 0; i < rgba.size(); i += 4, j += 3)
        for (int k = 0; k < 3; k++)
            rgb[j + size_t(k)] = rgba[i + size_t(k)];
    std::filesystem::create_directories(build_dir + "/pictures");
    std::string path = build_dir + "/pictures/hud_shipped.png";
    EXPECT_EQ(png_write_rgb(path.c_str(), rgb.data(), W, H), 1);

    slot_bike[0] = nullptr;
    bike_free(b);
    lineup_count = 0;
    dJointGroupDestroy(contact_group);
    dWorldDestroy(ode_world);
    dCloseODE();
}

TEST_F(ShippedHud, TheTitleFadesToBlackAtItsEdgesAndStaysDarkAcrossItsMiddle)
{
    picture_view p = picture("!@title.png");
    ASSERT_EQ(p.width, 512);
    ASSERT_EQ(p.height, 256);
    // The edges are the loading screen's black, wherever the screen cuts it.
    for (int x = 0; x < 512; x += 7)
        for (int y : {0, 8, 247, 255})
            ASSERT_EQ(p.at(x, y)[0] + p.at(x, y)[1] + p.at(x, y)[2], 0) << x << "," << y;
    for (int y = 0; y < 256; y += 5)
        for (int x : {0, 511})
            ASSERT_EQ(p.at(x, y)[0] + p.at(x, y)[1] + p.at(x, y)[2], 0) << x << "," << y;
    // The white loading message goes across the middle: dark there.
    long sum = 0, count = 0;
    for (int y = 116; y < 140; y++)
        for (int x = 100; x < 412; x++, count++)
            sum += (p.at(x, y)[0] + p.at(x, y)[1] + p.at(x, y)[2]) / 3;
    EXPECT_LT(sum / count, 70);
    // The name is bright in the upper part.
    int bright = 0;
    for (int y = 20; y < 90; y++)
        for (int x = 0; x < 512; x++)
            bright += p.at(x, y)[0] > 230 && p.at(x, y)[1] > 180;
    EXPECT_GT(bright, 2000);
}

TEST_F(ShippedHud, TheLoadingScreenShowsTheTitle)
{
    for (int width : {1024, 640}) {
        SCOPED_TRACE(width);
        int height = width == 1024 ? 384 : 480; // wider and narrower than 2:1
        glViewport(0, 0, width, height);
        set_projection(width, height, 90);
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        draw_loading_screen("Loading track");
        std::vector<uint8_t> px = render_test::read_pixels(0, 0, width, height);
        auto at = [&](int x, int y) { return &px[(size_t(height - 1 - y) * size_t(width) + size_t(x)) * 4]; };
        for (int x : {0, width - 1})
            for (int y : {0, height - 1})
                EXPECT_EQ(at(x, y)[0] + at(x, y)[1] + at(x, y)[2], 0) << x << "," << y;
        // The name shows in the upper half, warm and bright.
        int bright = 0;
        for (int y = 0; y < height / 2; y++)
            for (int x = 0; x < width; x++)
                bright += at(x, y)[0] > 220 && at(x, y)[1] > 170 && at(x, y)[2] < 200;
        EXPECT_GT(bright, width * height / 100);
        if (width == 1024)
            save_picture(px, width, height, "pictures", "loading_screen.png");
    }
}

// The results table drawn with the shipped font: in every row the gap, the
// best lap time and the lap it was set on stay apart, and so do the
// column headings.
struct placed_text {
    std::string text;
    float x0, y0, x1, y1; // window pixels, y down
};
std::vector<placed_text> placed;

void record_placed(const char* text, float, float, float, float, int flags)
{
    if (flags & 0x20)
        return;
    float ax, ay, bx, by;
    project(0, 0, &ax, &ay);
    project(text_width(text), 1, &bx, &by);
    placed.push_back({text, std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)});
}

TEST_F(ShippedHud, TheResultsTableKeepsItsColumnsApart)
{
    dInitODE2(0);
    ode_world = dWorldCreate();
    dWorldSetGravity(ode_world, 0, -32, 0);
    contact_group = dJointGroupCreate(0);
    first_lap_length = 2;
    normal_lap_length = 2;
    bike* riders[2] = {bike_create("vrf450(2013)", 0, "12", nullptr, nullptr, nullptr, nullptr),
        bike_create("vrf450(2013)", 1, "134", nullptr, nullptr, nullptr, nullptr)};
    for (int r = 0; r < 2; r++) {
        ASSERT_NE(riders[r], nullptr);
        slot_bike[r] = riders[r];
        for (int i = 0; i < 4; i++)
            bike_set_gate_time(riders[r], i, 1000 * (i + 1) + 7000 * r);
        bike_set_gates_passed(riders[r], 4);
        riders[r]->finished = 1;
    }
    // The second rider is a minute behind and was penalized two seconds.
    lineup_row rows[2] = {{0, 4, 4000}, {1, 4, 11000 + 256}};
    lineup[0] = rows[0];
    lineup[1] = rows[1];
    lineup_count = 2;
    hud_info = {};
    hud_info.race_over = 1;
    hud_info.final_rows = rows;
    hud_info.final_count = 2;
    race_start_tick = 0;
    placed.clear();
    text_draw_observer = record_placed;
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    draw_overlay(0);
    text_draw_observer = nullptr;
    save_picture(render_test::read_pixels(0, 0, W, H), W, H, "tests", "hud_results_table.png");
    int crossings = 0, rows_seen = 0;
    for (size_t i = 0; i < placed.size(); i++) {
        rows_seen += placed[i].text == "Final Results" || placed[i].text == "134" || placed[i].text == " 12";
        for (size_t j = i + 1; j < placed.size(); j++) {
            const placed_text &a = placed[i], &b = placed[j];
            bool crossed = std::min(a.x1, b.x1) - std::max(a.x0, b.x0) > 0.5f &&
                std::min(a.y1, b.y1) - std::max(a.y0, b.y0) > 0.5f;
            crossings += crossed;
            EXPECT_FALSE(crossed) << "\"" << a.text << "\" crosses \"" << b.text << "\"";
        }
    }
    EXPECT_EQ(rows_seen, 3);
    EXPECT_GT(placed.size(), 16u); // headings, two rows of six, the total
    EXPECT_EQ(crossings, 0);
    for (bike*& b : slot_bike)
        if (b) {
            bike_free(b);
            b = nullptr;
        }
    lineup_count = 0;
    first_lap_length = normal_lap_length = 0;
    dJointGroupDestroy(contact_group);
    dWorldDestroy(ode_world);
    dCloseODE();
}

} // namespace
