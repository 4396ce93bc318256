// The in-race HUD and overlay: what is drawn where, the pitboard's lines, the
// title's fade, the results table, and the overlay's lines.

#include "ui_fixture.h"

#include "files/files.h"
#include "game/game.h"
#include "net/net.h"
#include "sim/sim.h"
#include "support/test_support.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

using namespace ui_test;

constexpr int W = 400, H = 300;

uint32_t solid_texture(uint8_t r, uint8_t g, uint8_t b)
{
    std::vector<uint8_t> pixels(8 * 8 * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
        pixels[i + 3] = 255;
    }
    return texture_create_nomip(pixels.data(), 8, 8, 4);
}

// The pixel at window (x, y), y from the top.
std::vector<uint8_t> pixel(int x, int y)
{
    return render_test::read_pixels(x, H - 1 - y, 1, 1);
}

class Hud : public ::testing::Test {
protected:
    void SetUp() override
    {
        static std::string root;
        if (root.empty()) {
            root = test_support::temp_dir();
            std::filesystem::create_directories(root + "/user/Brakmoor");
            setenv("QZ_HOME", root.c_str(), 1);
            setenv("XDG_DATA_HOME", (root + "/user").c_str(), 1);
            setenv("TOVL_LOGFILE", (root + "/log.txt").c_str(), 1);
        }
        ASSERT_TRUE(open_view(W, H));
        texture_compression = 0;
        dInitODE2(0);
        ode_world = dWorldCreate();
        dWorldSetGravity(ode_world, 0, -32, 0);
        contact_group = dJointGroupCreate(0);
        hud_info = {};
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
    }
    void TearDown() override
    {
        for (bike*& b : slot_bike)
            if (b) {
                bike_free(b);
                b = nullptr;
            }
        lineup_count = 0;
        dJointGroupDestroy(contact_group);
        dWorldDestroy(ode_world);
        dCloseODE();
        text_draw_observer = nullptr;
    }
    bike* add_bike(int slot, const char* number)
    {
        slot_bike[slot] = bike_create("vrf450(2013)", slot, number, nullptr, nullptr, nullptr, nullptr);
        return slot_bike[slot];
    }
};

TEST_F(Hud, InstrumentsPitboardAndMapAtTheirCorners)
{
    hud_info.tach_texture = solid_texture(0, 0, 255);
    hud_info.pitboard_texture = solid_texture(0, 255, 0);
    hud_info.map_texture = solid_texture(255, 255, 255);
    the_terrain->field_size = 1000;
    add_bike(0, "7");
    race_clock = 10 * 128; // no title
    draw_hud(0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // Tachometer: the square of side 0.4668 v at the bottom-right corner.
    float tach = 0.4668f * H / 2;
    auto p = pixel(int(W - tach * 0.15f), int(H - tach * 0.85f));
    EXPECT_EQ(p[2], 255);
    EXPECT_EQ(p[1], 0);
    // Pitboard: bottom-left, from 0.125 to 0.8125 of its 0.6227 v square.
    float board = 0.6227f * H / 2;
    p = pixel(int(board * 0.9f), int(H - board * 0.3f));
    EXPECT_EQ(p[1], 255);
    p = pixel(int(board * 0.5f), int(H - board * 0.05f)); // below the picture
    EXPECT_EQ(p[1], 0);
    // Map: the top-right square of 0.4668 v.
    float map = 0.4668f * H / 2;
    p = pixel(int(W - map * 0.9f), int(map * 0.1f));
    EXPECT_EQ(p[0], 255);
    p = pixel(int(W - map * 1.1f), int(map * 0.1f)); // left of the map
    EXPECT_EQ(p[0], 0);
    // The middle of the screen is untouched (no lean indicator drawn without ground).
    p = pixel(W / 2, H / 3);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 0);
}

TEST_F(Hud, NoBikeStillGetsTheMapAndTitleButNoInstruments)
{
    hud_info.tach_texture = solid_texture(0, 0, 255);
    hud_info.map_texture = solid_texture(255, 255, 255);
    hud_info.track_title = "Rabbit Hill";
    hud_info.race_laps = 5;
    the_terrain->field_size = 1000;
    race_clock = 0;
    capture_texts();
    draw_hud(3);
    EXPECT_TRUE(drew("Rabbit Hill"));
    EXPECT_TRUE(drew("5 laps"));
    float tach = 0.4668f * H / 2;
    EXPECT_EQ(pixel(int(W - tach * 0.15f), int(H - tach * 0.85f))[2], 0);
    float map = 0.4668f * H / 2;
    EXPECT_EQ(pixel(int(W - map * 0.9f), int(map * 0.1f))[0], 255);
}

TEST_F(Hud, TitleFadesOutOverTheThirdSecond)
{
    hud_info.track_title = "Track";
    hud_info.event_title = nullptr;
    struct fade_case {
        double seconds;
        float alpha;
        bool drawn;
    } cases[] = {{0, 1, true}, {2, 1, true}, {2.5, 0.5f, true}, {3, 0, false}, {5, 0, false}};
    for (const fade_case& c : cases) {
        race_clock = int(c.seconds * 128);
        capture_texts();
        draw_hud(0);
        bool found = false;
        for (const drawn_text& t : texts)
            if (t.text == "Track" && t.r == 1) {
                found = true;
                EXPECT_NEAR(t.a, c.alpha, 1e-6) << c.seconds;
            }
        EXPECT_EQ(found, c.drawn) << c.seconds;
    }
    // A pending series event replaces the track's name and length.
    hud_info.event_title = "Round 3";
    race_clock = 0;
    capture_texts();
    draw_hud(0);
    EXPECT_TRUE(drew("Round 3"));
    EXPECT_FALSE(drew("Track"));
}

TEST(HudText, RaceLengthAndLapTimeFormats)
{
    struct length_case {
        int limit, laps;
        const char* text;
    } lengths[] = {{0, 5, "5 laps"}, {10 * 60 * 128, 0, "10 minutes"}, {10 * 60 * 128, 2, "10 minutes + 2 laps"},
        {int(2.5 * 60 * 128), 0, "3 minutes"}};
    for (const length_case& c : lengths) {
        hud_info.race_time_limit = c.limit;
        hud_info.race_laps = c.laps;
        char text[64];
        format_race_length(text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
    char text[64];
    format_lap_time(text, sizeof text, "%d:%02d.%d", 83.456, 0);
    EXPECT_STREQ(text, "1:23.4");
    format_lap_time(text, sizeof text, "%d:%02d.%03d", 83.456, 1);
    EXPECT_STREQ(text, "1:23.456");
    // A time that is no number (a bike whose physics went wrong) or beyond
    // any race shows as a plain time, never as the garbage of a conversion
    // no int holds.
    struct {
        double seconds;
        const char* text;
    } odd[] = {{NAN, "0:00.000"}, {-5.0, "0:00.000"}, {-INFINITY, "0:00.000"}, {1e30, "33333:20.000"},
        {INFINITY, "33333:20.000"}};
    for (const auto& c : odd) {
        format_lap_time(text, sizeof text, "%d:%02d.%03d", c.seconds, 1);
        EXPECT_STREQ(text, c.text) << c.seconds;
    }
}

TEST(HudText, GapsLeaderPositiveOthersNegative)
{
    lineup_row rows[3] = {{0, 10, 1000}, {1, 10, 1192}, {2, 10, 1300}};
    EXPECT_EQ(lineup_gap_ticks(rows, 3, 0), 192); // +1.5 s lead
    EXPECT_EQ(lineup_gap_ticks(rows, 3, 1), -192);
    EXPECT_EQ(lineup_gap_ticks(rows, 3, 2), -108);
    EXPECT_EQ(lineup_gap_ticks(rows, 1, 0), 0);
    lineup_row unset[2] = {{0, 0, 0}, {1, 0, 0}};
    EXPECT_EQ(lineup_gap_ticks(unset, 2, 0), 0);
}

// Online the ticks are a server's 32-bit clock: past 2^31 they read
// negative, through the wrap one is 0xFFFFFFFF (-1): the gaps are the same.
TEST_F(Hud, GapsOnTheWholeClock)
{
    const uint32_t bases[] = {0x80000000u - 150u, 0xFFFFFFFFu - 100u, 0xC0000000u};
    for (uint32_t base : bases) {
        bike* a = add_bike(0, "12");
        bike* b = add_bike(1, "34");
        // a passes two gates (the second at base + 100), b is 1.5 s behind
        // at the same count, and at one gate fewer a passage later.
        bike_pass_gate(a, 0, int(base));
        bike_pass_gate(a, 1, int(base + 100u));
        bike_pass_gate(b, 0, int(base + 192u));
        bike_pass_gate(b, 1, int(base + 292u));
        a->gates_passed = b->gates_passed = 2;
        lineup_row rows[2] = {{0, 2, int(base + 100u)}, {1, 2, int(base + 292u)}};
        EXPECT_EQ(lineup_gap_ticks(rows, 2, 0), 192) << base;
        EXPECT_EQ(lineup_gap_ticks(rows, 2, 1), -192) << base;
        lineup_row behind[2] = {{0, 2, int(base + 100u)}, {1, 1, int(base + 192u)}};
        EXPECT_EQ(lineup_gap_ticks(behind, 2, 1), -192) << "at the first gate, " << base;
        bike_free(a);
        bike_free(b);
        slot_bike[0] = slot_bike[1] = nullptr;
    }
}

TEST_F(Hud, PitboardShowsNumberPositionAndGap)
{
    first_lap_length = 3;
    normal_lap_length = 3;
    bike* a = add_bike(0, "12");
    bike* b = add_bike(1, "34");
    for (int i = 0; i < 2; i++) {
        bike_set_gate_time(a, i, 100 + 10 * i);
        bike_set_gate_time(b, i, 292 + 10 * i);
    }
    lineup[0] = {0, 2, 110};
    lineup[1] = {1, 2, 302};
    lineup_count = 2;
    time_trial_mode = 0;
    capture_texts();
    draw_rider_panel(1);
    EXPECT_TRUE(drew("34"));
    EXPECT_TRUE(drew("L1 P2"));
    EXPECT_TRUE(drew("-1.5 "));
    EXPECT_FALSE(drew("Best - 0:00.0"));
    capture_texts();
    draw_rider_panel(0);
    EXPECT_TRUE(drew("L1 P1"));
    EXPECT_TRUE(drew("+1.5 "));
    first_lap_length = normal_lap_length = 0;
}

TEST_F(Hud, OverlayLinesInOrderWithMessagesOldestFirst)
{
    message_ring_clear();
    message_ring.head = 0;
    message_ring.visible = 0;
    console_print("first");
    console_print("second");
    console_print("third");
    message_ring.visible = 2;
    draw_fps = 1;
    frame_time_max = 0.02;
    setting_sticky_sit_dab.current = 1;
    hud_info.sit_dab_latched = 1;
    capture_texts();
    draw_overlay(0);
    std::vector<std::string> lines;
    for (const drawn_text& t : texts)
        if (t.r != 0) // the shadow pass draws in black first
            lines.push_back(t.text);
    std::vector<std::string> expected = {"FPS - 50", "Dabbing!", "second", "third"};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(frame_time_max, 0.0);
    EXPECT_EQ(frame_time_min, 1.0);
    draw_fps = 0;
    setting_sticky_sit_dab.current = 0;
}

// The Time line counts from the gate drop in a race; in a time trial, whose
// clock starts at 300 s, from the viewed rider's start of the timed lap.
TEST_F(Hud, TheTimeLineCountsFromTheRaceOrTheTimedLapsStart)
{
    bike* b = add_bike(0, "3");
    first_lap_length = 3;
    struct {
        int time_trial, gates, clock;
        const char* line;
    } cases[] = {
        {0, 0, 1800 + 128 * 5 + 64, "Time - 0:05.5 "},
        {0, 0, 1000, "Time - 0:00.0 "}, // before the drop
        {1, 1, 38400 + 128, "Time - 0:00.0 "}, // not yet at the line
        {1, 3, 38400 + 128 * 4, "Time - 0:03.0 "}, // crossed it at 38400 + 128
    };
    draw_time = 1;
    for (const auto& c : cases) {
        time_trial_mode = c.time_trial;
        race_start_tick = 1800;
        bike_set_gates_passed(b, 0);
        for (int g = 0; g < c.gates; g++)
            bike_set_gate_time(b, g, 38400 + 128 * (g - 1));
        bike_set_gates_passed(b, c.gates);
        race_clock = c.clock;
        capture_texts();
        draw_overlay(0);
        EXPECT_TRUE(drew(c.line)) << c.line;
    }
    draw_time = 0;
    time_trial_mode = 0;
}

// Online the overlay shows the own round trip and how far the local clock
// is behind the server's, in milliseconds; before the server gave a slot it
// shows nothing.
TEST_F(Hud, PingLineOnlyWithAServerSlot)
{
    draw_ping = 1;
    udp_socket = 5;
    client_slot = 160;
    hud_info.ping_ticks = 0;
    capture_texts();
    draw_overlay(0);
    EXPECT_FALSE(drew("Ping - 0ms (0ms offset)"));
    client_slot = 3;
    hud_info.ping_ticks = 16;
    hud_info.server_tick_offset = -4;
    capture_texts();
    draw_overlay(0);
    EXPECT_TRUE(drew("Ping - 125ms (-31ms offset)"));
    udp_socket = -1;
    capture_texts();
    draw_overlay(0);
    EXPECT_FALSE(drew("Ping - 125ms (-31ms offset)"));
    client_slot = 160;
    draw_ping = 0;
}

TEST_F(Hud, RenderStatMaximaRiseOnlyWhileShown)
{
    render_stat_max = {};
    render_stats.billboards = 40;
    draw_render_stats = 0;
    draw_overlay(0);
    EXPECT_EQ(render_stat_max.billboards, 0);
    draw_render_stats = 1;
    capture_texts();
    draw_overlay(0);
    EXPECT_EQ(render_stat_max.billboards, 40);
    render_stats.billboards = 10;
    capture_texts();
    draw_overlay(0);
    EXPECT_TRUE(drew("Billboards - 10 max=40"));
    draw_render_stats = 0;
}

TEST_F(Hud, ArcStripCoversItsRing)
{
    // The ring 0.5..1 from angle 0 (up) to pi/2 (right), at the centre with
    // scale v: a point up-right at radius 0.75 is drawn, the centre is not.
    rgba colour = {1, 1, 1, 1};
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0, 0, -1);
    float v = menu_view.extent_y;
    glScalef(v, v, v);
    draw_arc_strip(0, float(M_PI / 2), 0.5f, 1.0f, &colour, &colour);
    float r = 0.75f * H / 2;
    EXPECT_EQ(pixel(int(W / 2 + r * 0.7071f), int(H / 2 - r * 0.7071f))[0], 255);
    EXPECT_EQ(pixel(W / 2, H / 2)[0], 0);
    EXPECT_EQ(pixel(int(W / 2 - r * 0.7071f), int(H / 2 - r * 0.7071f))[0], 0); // up-left: outside the arc
}

TEST_F(Hud, LeanIndicatorTurnsRedBeyondThirtySixDegrees)
{
    // Ground rising along x at 45 degrees (height = x), then flat.
    terrain_set_size(the_terrain, 2, 10);
    int n = the_terrain->grid_size;
    std::vector<float> heights(size_t(n) * size_t(n));
    the_terrain->heights = heights.data();
    bike* b = add_bike(0, "5");
    dBodySetPosition(bike_frame_body(b), 40, 50, 40);
    setting_lean_indicator.current = 1;
    race_clock = 10 * 128;
    float ring = 0.75f * 0.9336f * H / 2; // the middle of the ring in pixels
    glClearColor(0.5f, 0.5f, 0.5f, 1); // the black arc shows on grey

    struct slope_case {
        float rise; // height per foot of x
        bool red;
    } cases[] = {{1.0f, true}, {0.3f, false}};
    for (const slope_case& c : cases) {
        for (int j = 0; j < n; j++)
            for (int i = 0; i < n; i++)
                heights[size_t(j * n + i)] = c.rise * float(i) * the_terrain->spacing;
        glClear(GL_COLOR_BUFFER_BIT);
        draw_hud(0);
        // Somewhere on the ring's upper half (the arc rises from one side
        // toward the top) the indicator is drawn; red only past 36 degrees.
        int red = 0, drawn = 0;
        for (int k = 0; k < 64; k++) {
            float a = -float(M_PI) / 2 + float(M_PI) * float(k) / 63;
            auto p = pixel(int(W / 2 + ring * std::sin(a)), int(H / 2 - ring * std::cos(a)));
            red += p[0] > p[1] + 10;
            drawn += std::abs(int(p[1]) - 128) > 5 || std::abs(int(p[0]) - 128) > 5;
        }
        EXPECT_EQ(red > 0, c.red) << c.rise;
        EXPECT_GT(drawn, 0) << c.rise;
    }
    // Flat ground: no lean, nothing of the indicator drawn.
    std::fill(heights.begin(), heights.end(), 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    draw_hud(0);
    int lit = 0;
    for (int k = 0; k < 64; k++) {
        float a = 2 * float(M_PI) * float(k) / 64;
        auto p = pixel(int(W / 2 + ring * std::sin(a)), int(H / 2 - ring * std::cos(a)));
        lit += std::abs(int(p[0]) - 128) > 2 || std::abs(int(p[1]) - 128) > 2;
    }
    EXPECT_EQ(lit, 0);
    the_terrain->heights = nullptr;
    setting_lean_indicator.current = 1;
}

TEST_F(Hud, ResultsTableOnceTheLeaderHasFinished)
{
    first_lap_length = 2;
    normal_lap_length = 2;
    bike* a = add_bike(0, "12");
    bike* b = add_bike(1, "34");
    for (int i = 0; i < 4; i++) {
        bike_set_gate_time(a, i, 100 * (i + 1));
        bike_set_gate_time(b, i, 100 * (i + 1) + 64);
    }
    bike_set_gates_passed(a, 4);
    bike_set_gates_passed(b, 4);
    lineup[0] = {0, 4, 400};
    lineup[1] = {1, 4, 464};
    lineup_count = 2;
    hud_info.race_over = 0;

    capture_texts();
    draw_overlay(1);
    EXPECT_FALSE(drew("Unofficial Results")); // nobody has finished

    a->finished = 1;
    capture_texts();
    draw_overlay(1);
    EXPECT_TRUE(drew("Unofficial Results"));
    EXPECT_TRUE(drew(" 12"));
    EXPECT_TRUE(drew("  0.000")); // the leader's gap
    EXPECT_FALSE(drew(" 34")); // not finished: not listed before the race is over

    // Over: the final rows, every rider, the total time and the penalty line.
    b->finished = 1;
    lineup_row final_rows[2] = {{0, 4, 400}, {1, 4, 464 + 256}};
    hud_info.race_over = 1;
    hud_info.final_rows = final_rows;
    hud_info.final_count = 2;
    race_start_tick = 0;
    capture_texts();
    draw_overlay(1);
    EXPECT_TRUE(drew("Final Results"));
    EXPECT_TRUE(drew(" 34"));
    EXPECT_TRUE(drew("  2.500")); // 320 ticks behind, 2.5 s
    EXPECT_TRUE(drew("Total Race Time: 0:03.125"));
    EXPECT_TRUE(drew(" 34 penalized 2.00 seconds for cutting track"));
    // The watched rider's row is white, the others grey.
    for (const drawn_text& t : texts) {
        if (t.text == " 34" && t.r != 0) {
            EXPECT_EQ(t.r, 1.0f);
        }
        if (t.text == " 12" && t.r != 0) {
            EXPECT_EQ(t.r, 0.75f);
        }
    }
    first_lap_length = normal_lap_length = 0;
    hud_info = {};
}

} // namespace
