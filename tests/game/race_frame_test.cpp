// Frames of a race on the shipped Rabbit Hill, drawn by the game running in
// this process and read back before each swap: what the player sees of the
// HUD over the race.

#include "game_frames.h"

#include "game/game.h"
#include "render/render.h"

#include "sim/sim.h"
#include "support/test_support.h"
#include "track/track.h"
#include "ui/ui.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using game_frames::pixel_at;
using game_frames::push_key;

// Where each bike was when the last frame was drawn.
struct drawn_bike {
    int slot;
    float x, z;
};
std::vector<drawn_bike> drawn_bikes;
int drawn_leader = -1;

void read_back_with_bikes()
{
    game_frames::read_back();
    drawn_bikes.clear();
    drawn_leader = lineup_count > 0 ? lineup[0].slot : -1;
    for (int s = 0; s < rider_slot_count; s++)
        if (bike* b = slot_bike[s]) {
            const dReal* p = dBodyGetPosition(bike_frame_body(b));
            drawn_bikes.push_back({s, float(p[0]), float(p[2])});
        }
}

class RaceFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        user = game_frames::fresh_user_folder(&home, "video_mode=Windowed\n");
        frame_drawn_hook = read_back_with_bikes;
    }
    void TearDown() override { frame_drawn_hook = nullptr; }
    std::string home, user;
};

// The HUD map's pixel (x from the left, y from the top) of a point of the
// map's own square (0..1 across the field, z downwards), with mapscale 1:
// the map hangs from the top-right corner and is 0.4668 view half-heights a
// side.
void map_pixel(float u, float w, int* x, int* y)
{
    float side = 0.23340251273656992f * game_frames::picture_height;
    *x = int(std::floor(game_frames::picture_width - side + u * side));
    *y = int(std::floor(w * side));
}

bool sand(const uint8_t* p)
{
    return p[0] > 150 && p[0] > p[1] && p[1] > p[2] + 20;
}

// A race from New Race: the map of the track shows at the top right with a
// dot for each rider.
TEST_F(RaceFrame, TheShippedTrackShowsItsMapWithEveryRidersDot)
{
    ASSERT_EQ(game_frames::start({"--nosound", "--lock-fps", "32", "--width", "640", "--height", "480", "--track",
                  "rabbithill"}),
        -1)
        << test_support::read_file(user + "/lastlog.txt");
    main_loop_begin();
    ASSERT_NE(map_texture, 0u) << "the shipped track has no map";
    // New Race, Start; the player stays on the grid while the field rides
    // off, and twelve seconds after the gate it has spread along the track.
    ASSERT_TRUE(game_frames::start_new_race());
    while (race_clock < race_start_tick + 12 * 128)
        ASSERT_TRUE(main_loop_pass());
    ASSERT_EQ(menu_screen, int(screen_none));
    ASSERT_GT(lineup_count, 3);

    // The map's own pixels are drawn where they belong: the track's sand
    // where the picture has it, and not where the picture shows grass.
    uint8_t* map = nullptr;
    int width = 0, height = 0, channels = 0;
    char* info = nullptr;
    ASSERT_TRUE(png_read_texture("@rabbithill/map.png", &map, &width, &height, &channels, &info));
    free(info);
    ASSERT_EQ(channels, 4);
    int track_samples = 0, track_drawn = 0, grass_samples = 0, grass_as_sand = 0;
    for (int j = 0; j < 64; j++)
        for (int i = 0; i < 64; i++) {
            float u = (i + 0.5f) / 64, w = (j + 0.5f) / 64;
            const uint8_t* m = &map[(size_t(w * height) * width + size_t(u * width)) * 4];
            int x, y;
            map_pixel(u, w, &x, &y);
            bool on_track = m[3] == 255 && sand(m);
            bool grass = m[3] < 128;
            track_samples += on_track;
            grass_samples += grass;
            if (on_track)
                track_drawn += sand(pixel_at(x, y));
            if (grass)
                grass_as_sand += sand(pixel_at(x, y));
        }
    free(map);
    EXPECT_GT(track_samples, 100);
    EXPECT_GT(grass_samples, 2000);
    // (The track is a few pixels wide on screen: a sample on its filtered
    // edge may fall either way.)
    EXPECT_GT(track_drawn, track_samples * 3 / 4) << track_drawn << " of " << track_samples;
    EXPECT_LT(grass_as_sand, grass_samples / 50) << grass_as_sand << " of " << grass_samples;

    // Each rider's dot: green for the leader, red for the watched rider's
    // arrow, white for the others, within two pixels of where the bike was.
    ASSERT_EQ(drawn_bikes.size(), size_t(lineup_count));
    int found = 0;
    bool leader_found = false;
    float extent = the_terrain->field_size;
    for (const drawn_bike& d : drawn_bikes) {
        int x, y;
        map_pixel(d.x / extent, d.z / extent, &x, &y);
        bool seen = false;
        for (int dy = -2; dy <= 2; dy++)
            for (int dx = -2; dx <= 2; dx++) {
                const uint8_t* p = pixel_at(x + dx, y + dy);
                bool white = p[0] > 220 && p[1] > 220 && p[2] > 220;
                bool green = p[1] > 200 && p[0] < 80 && p[2] < 80;
                bool red = p[0] > 200 && p[1] < 60 && p[2] < 60;
                seen = seen || (d.slot == viewed_slot ? red : (white || green));
                if (green && d.slot == drawn_leader)
                    leader_found = true;
            }
        found += seen;
    }
    EXPECT_TRUE(leader_found || drawn_leader == viewed_slot) << "no green dot for the leader";
    EXPECT_GE(found, lineup_count * 3 / 4) << found << " of " << lineup_count << " dots";
    EXPECT_EQ(game_shutdown(), 0);
}

} // namespace

namespace {

std::vector<std::string> texts_drawn;

void record_text(const char* text, float, float, float, float, int)
{
    texts_drawn.emplace_back(text);
}

// Light pixels (white text, whose thin glyphs blend with what is behind
// them) of the last frame in the band of rows [y0, y1) (fractions of the
// view from the top) across the middle half of the view.
int white_in_band(float y0, float y1)
{
    return game_frames::pixels(0.25f, y0, 0.75f, y1,
        [](const uint8_t* p) { return p[0] > 160 && p[1] > 160 && p[2] > 160; });
}

// A demo's rider watched from the trackside cameras with the camera following
// it: its name is drawn near the foot of the view, on the line the HUD gives
// a watched rider's name in the other views.
TEST_F(RaceFrame, TheTracksideViewNamesTheFollowedRider)
{
    std::string demo = "QZ06 2 0 3 1800\nrabbithill\n";
    for (int r = 0; r < 2; r++)
        demo += "ew125|gear.png|graphics.png|wheels.png|helmet.png\n" + std::to_string(40 + r) + "\nRIDER " +
            std::to_string(r) + "\n\n";
    std::string path = home + "/race.qzdemo";
    test_support::write_file(path, demo);
    ASSERT_EQ(game_frames::start({"--nosound", "--lock-fps", "32", "--width", "640", "--height", "480", path}), -1)
        << test_support::read_file(user + "/lastlog.txt");
    main_loop_begin();
    text_draw_observer = record_text;
    ASSERT_EQ(slot_control[viewed_slot], 1);
    push_key(SDL_SCANCODE_ESCAPE, true);
    push_key(SDL_SCANCODE_ESCAPE, false);
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(main_loop_pass());
    ASSERT_EQ(menu_screen, int(screen_none));
    for (int i = 0; i < 4 && view_mode != 4; i++) {
        push_key(SDL_SCANCODE_TAB, true);
        push_key(SDL_SCANCODE_TAB, false);
        for (int k = 0; k < 2; k++)
            ASSERT_TRUE(main_loop_pass());
    }
    ASSERT_EQ(view_mode, 4);
    const std::string name = slot_rider_info[viewed_slot].name;

    // Two lines of 30 at the foot of the view hold the name's glyphs.
    const float top = 1.0f - 2.2f / 30, bottom = 1.0f - 0.8f / 30;
    camera_follow = 0;
    texts_drawn.clear();
    ASSERT_TRUE(main_loop_pass());
    EXPECT_EQ(std::count(texts_drawn.begin(), texts_drawn.end(), name), 0);
    camera_follow = 1;
    texts_drawn.clear();
    ASSERT_TRUE(main_loop_pass());
    EXPECT_GT(std::count(texts_drawn.begin(), texts_drawn.end(), name), 0) << name;
    int in_band = white_in_band(top, bottom);
    EXPECT_GT(in_band, 40) << "the name is not drawn inside the view";
    text_draw_observer = nullptr;
    EXPECT_EQ(game_shutdown(), 0);
}

} // namespace

namespace {

// With the render statistics on, the overlay's "Decals" line counts what the
// ground texture update rendered (tiles and decals) as the start-up race
// rides off the grid over the start line's decal.
TEST_F(RaceFrame, TheDecalsStatisticCountsTheGroundDrawing)
{
    ASSERT_EQ(game_frames::start({"--nosound", "--lock-fps", "32", "--width", "320", "--height", "240",
                  "--draw-render-stats", "1", "--track", "rabbithill"}),
        -1)
        << test_support::read_file(user + "/lastlog.txt");
    main_loop_begin();
    text_draw_observer = record_text;
    int most = 0, latest_max = 0, frames_with_decals = 0;
    for (int i = 0; i < 200; i++) {
        texts_drawn.clear();
        ASSERT_TRUE(main_loop_pass());
        for (const std::string& t : texts_drawn) {
            int now, max;
            if (sscanf(t.c_str(), "Decals - %d max=%d", &now, &max) == 2) {
                most = std::max(most, now);
                latest_max = max;
                frames_with_decals += now > 0;
            }
        }
    }
    text_draw_observer = nullptr;
    EXPECT_GT(most, 0);
    EXPECT_EQ(latest_max, most);
    EXPECT_GT(frames_with_decals, 0);
    EXPECT_EQ(game_shutdown(), 0);
}

// At a thousand frames a second most frames are too short to make a tick
// (one is due every 7.8 ms) and a frame right after one that ran a tick runs
// none; such a frame still reads the window, so a termination signal ends
// the loop at that frame.
TEST_F(RaceFrame, ATerminationSignalEndsAFrameThatRunsNoTick)
{
    ASSERT_EQ(game_frames::start({"--nosound", "--lock-fps", "1000", "--width", "160", "--height", "120", "--track",
                  "rabbithill"}),
        -1)
        << test_support::read_file(user + "/lastlog.txt");
    main_loop_begin();
    int clock = race_clock;
    for (int i = 0; i < 50 && race_clock == clock; i++)
        ASSERT_TRUE(main_loop_pass());
    ASSERT_NE(race_clock, clock) << "no frame ran a tick";
    clock = race_clock;
    raise(SIGTERM);
    EXPECT_FALSE(main_loop_pass()) << "the frame went on past the signal";
    EXPECT_EQ(race_clock, clock) << "the frame ran a tick";
    EXPECT_EQ(game_shutdown(), 0);
}

} // namespace
