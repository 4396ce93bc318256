// Pictures of the main menu and of the HUD over a plain background, drawn
// with the shipped font, written to <build>/pictures/ for a person to look at.
// They also check that the font really drew: the menu's button column holds
// bright text pixels over its dark boxes.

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

void plain_background()
{
    glViewport(0, 0, W, H);
    glClearColor(0.196078f, 0.6f, 0.8f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
}

std::string save(const char* name)
{
    std::vector<uint8_t> rgba = render_test::read_pixels(0, 0, W, H);
    std::vector<uint8_t> rgb(size_t(W) * H * 3);
    for (size_t i = 0, j = 0; i < rgba.size(); i += 4, j += 3) {
        rgb[j] = rgba[i];
        rgb[j + 1] = rgba[i + 1];
        rgb[j + 2] = rgba[i + 2];
    }
    std::filesystem::create_directories(build_dir + "/pictures");
    std::string path = build_dir + "/pictures/" + name;
    EXPECT_EQ(png_write_rgb(path.c_str(), rgb.data(), W, H), 1);
    return path;
}

// Pixels brighter than 170 in all channels inside a window rectangle (y down).
int bright_pixels(int x0, int y0, int x1, int y1)
{
    std::vector<uint8_t> p = render_test::read_pixels(x0, H - y1, x1 - x0, y1 - y0);
    int n = 0;
    for (size_t i = 0; i < p.size(); i += 4)
        n += p[i] > 170 && p[i + 1] > 170 && p[i + 2] > 170;
    return n;
}

// A dial: a dark disc with a light rim and tick marks; a pitboard: a light
// board with a dark frame; gear digits: white blocks in a 3 x 3 atlas.
uint32_t make_dial()
{
    const int n = 128;
    std::vector<uint8_t> p(n * n * 4, 0);
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            float dx = (x + 0.5f) / n * 2 - 1, dy = (y + 0.5f) / n * 2 - 1;
            float r = std::sqrt(dx * dx + dy * dy);
            uint8_t* q = &p[size_t(y * n + x) * 4];
            if (r > 1)
                continue;
            float a = std::atan2(dx, -dy);
            bool tick = r > 0.8f && r < 0.93f && std::fmod(std::fabs(a) + 0.05f, float(M_PI / 8)) < 0.1f;
            uint8_t v = r > 0.93f || tick ? 230 : 30;
            q[0] = q[1] = q[2] = v;
            q[3] = 220;
        }
    return texture_create_nomip(p.data(), n, n, 4);
}

uint32_t make_board()
{
    const int n = 64;
    std::vector<uint8_t> p(n * n * 4);
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            bool frame = x < 3 || y < 15 || x >= n - 3 || y >= 53;
            uint8_t* q = &p[size_t(y * n + x) * 4];
            q[0] = frame ? 40 : 235;
            q[1] = frame ? 40 : 235;
            q[2] = frame ? 40 : 220;
            q[3] = 255;
        }
    return texture_create_nomip(p.data(), n, n, 4);
}

uint32_t solid_white()
{
    const int n = 48;
    std::vector<uint8_t> p(n * n * 4, 0);
    // A 3 x 3 atlas of 16-pixel cells, each a white block with a dark centre
    // column whose height says the gear.
    for (int cell = 0; cell < 9; cell++) {
        int cx = (cell % 3) * 16, cy = (cell / 3) * 16;
        for (int y = 3; y < 13; y++)
            for (int x = 5; x < 11; x++) {
                uint8_t* q = &p[size_t((cy + y) * n + cx + x) * 4];
                bool notch = x >= 7 && x < 9 && y >= 13 - 1 - cell;
                q[0] = q[1] = q[2] = notch ? 20 : 255;
                q[3] = 255;
            }
    }
    return texture_create_nomip(p.data(), n, n, 4);
}

uint32_t make_map()
{
    const int n = 64;
    std::vector<uint8_t> p(n * n * 4);
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            float dx = x - 32.0f, dy = y - 32.0f;
            float r = std::sqrt(dx * dx / 1.5f + dy * dy);
            bool track = std::fabs(r - 20) < 2.5f;
            uint8_t* q = &p[size_t(y * n + x) * 4];
            q[0] = track ? 150 : 60;
            q[1] = track ? 110 : 120;
            q[2] = track ? 70 : 50;
            q[3] = 200;
        }
    return texture_create_nomip(p.data(), n, n, 4);
}

class Pictures : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("QZ_HOME", build_dir.c_str(), 1);
        setenv("XDG_DATA_HOME", test_support::temp_dir().c_str(), 1);
        ASSERT_TRUE(open_view(W, H));
        texture_compression = 0;
        load_fonts();
        ASSERT_NE(font_main.texture, 0u) << "the shipped font did not load";
    }
};

TEST_F(Pictures, MainMenu)
{
    plain_background();
    game_clock = 0;
    menu_screen = screen_main;
    menu_selection = 0;
    draw_menu();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // The column of buttons, 15 of 42.67 units of the width.
    const widget_rect& first = button_new_race.rect;
    const widget_rect& quit = button_quit.rect;
    EXPECT_GT(bright_pixels(first.x0, first.y0, first.x1, first.y1), 100); // the selected box
    EXPECT_GT(bright_pixels(quit.x0, quit.y0, quit.x1, quit.y1), 20);      // the text "Quit"
    // The notice at the bottom is drawn too.
    EXPECT_GT(bright_pixels(0, H * 37 / 40, W, H * 39 / 40), 50);
    std::string path = save("main_menu.png");
    EXPECT_TRUE(test_support::file_exists(path));
}

TEST_F(Pictures, HudOverPlainBackground)
{
    dInitODE2(0);
    ode_world = dWorldCreate();
    dWorldSetGravity(ode_world, 0, -32, 0);
    contact_group = dJointGroupCreate(0);
    hud_info = {};
    hud_info.tach_texture = make_dial();
    hud_info.shifter_texture = solid_white();
    hud_info.pitboard_texture = make_board();
    hud_info.map_texture = make_map();
    hud_info.track_title = "Rabbit Hill";
    hud_info.race_laps = 5;
    the_terrain->field_size = 1000;
    bike* b = bike_create("vrf450(2013)", 0, "7", nullptr, nullptr, nullptr, nullptr);
    bike* c = bike_create("vrf450(2013)", 1, "22", nullptr, nullptr, nullptr, nullptr);
    slot_bike[0] = b;
    slot_bike[1] = c;
    dBodySetPosition(bike_frame_body(b), 700, 2, 500);
    dBodySetPosition(bike_frame_body(c), 300, 2, 300);
    b->engine_speed = float(8000 * 2 * M_PI / 60);
    lineup[0] = {1, 0, 0};
    lineup[1] = {0, 0, 0};
    lineup_count = 2;
    race_clock = 128; // the title is showing
    draw_fps = 1;
    frame_time_max = 1.0 / 60;
    console_print("Welcome to Brakmoor");
    plain_background();
    draw_hud(0);
    draw_overlay(0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    std::string path = save("hud.png");
    EXPECT_TRUE(test_support::file_exists(path));
    slot_bike[0] = slot_bike[1] = nullptr;
    bike_free(b);
    bike_free(c);
    lineup_count = 0;
    dJointGroupDestroy(contact_group);
    dWorldDestroy(ode_world);
    dCloseODE();
}

TEST_F(Pictures, SeriesStandings)
{
    // Three riders and the player over four one-event rounds, two run.
    static series_event events[4];
    static series cup;
    cup = series{};
    cup.name = "Spring Cup";
    cup.rider_count = 3;
    const int numbers[3] = {7, 12, 33};
    for (int k = 0; k < 3; k++)
        cup.bike_numbers[k] = numbers[k];
    cup.events = events;
    cup.event_count = 4;
    const char* names[4] = {"Opener", "Second", "Third", "Decider"};
    for (int e = 0; e < 4; e++) {
        events[e] = series_event{};
        events[e].name = names[e];
        for (int k = 0; k < 40; k++)
            events[e].moto_points[k] = events[e].round_points[k] = std::max(25 - k, 0);
        for (int k = 0; k < 4; k++)
            events[e].finish[k] = (k + e) % 4;
    }
    cup.completed = 2;
    series_compute_rounds(&cup);
    series_table = &cup;
    series_count = 1;
    series_chosen = 0;
    text_field_set(&setting_number, "5");
    plain_background();
    menu_open(screen_series_event);
    draw_menu();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // The table lies below the four buttons, in the middle of the screen.
    const widget_rect& last_button = button_reset_points.rect;
    EXPECT_GT(bright_pixels(0, last_button.y1 + 10, W, H * 3 / 4), 200);
    std::string path = save("series_standings.png");
    EXPECT_TRUE(test_support::file_exists(path));
    series_table = nullptr;
    series_count = 0;
}

} // namespace
