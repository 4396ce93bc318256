// The trackside cameras of the shipped Rabbit Hill, in a race set up the way
// the game sets one up: each camera, aimed as it starts out (before follow
// mode turns it towards a rider), has the course in its picture; and in the
// program's own loop, each camera picked with its digit key in the camera
// view shows the brown of the track's dirt.

#include "game_frames.h"

#include "files/files.h"
#include "game/game.h"
#include "render/render.h"
#include "support/gl_context.h"
#include "support/key_events.h"
#include "support/race_world.h"
#include "support/test_support.h"
#include "track/track.h"
#include "ui/ui.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string build_dir = BRAKMOOR_BUILD_DIR;

// Whether the ground at (x, z) is the course: any tile but the surrounding
// ground's, whose type is the one in the tile map's corner.
bool course_at(const terrain* t, float x, float z)
{
    int n = 1 << t->size_log2;
    int tx = int(std::floor(x / t->tile_size)), tz = int(std::floor(z / t->tile_size));
    if (tx < 0 || tz < 0 || tx >= n || tz >= n)
        return false;
    return t->tilemap[size_t(tz) * size_t(n) + size_t(tx)] != t->tilemap[0];
}

// Where a ray from the eye first meets the ground, marched a foot at a time
// out to 600 ft; false when it never does.
bool ground_hit(const terrain* t, const float eye[3], const float d[3], float* x, float* z)
{
    for (float s = 1; s < 600; s += 1) {
        float px = eye[0] + d[0] * s, py = eye[1] + d[1] * s, pz = eye[2] + d[2] * s;
        if (py <= terrain_height_at(t, px, pz)) {
            *x = px;
            *z = pz;
            return true;
        }
    }
    return false;
}

TEST(TracksideCameras, EachCameraLooksAtTheCourseWhenTheRaceStarts)
{
    ASSERT_TRUE(race_test::open_shipped_world());
    slot_kind[0] = 1;
    race_clock = 0;
    reset_race(slot_kind, 0, 0, 0, 3, 0);
    ASSERT_STREQ(track_name, "rabbithill");
    const terrain* t = the_terrain;
    ASSERT_GE(camera_list.count, 6);

    for (int c = 0; c < camera_list.count; c++) {
        const track_camera& cam = *grow_array_at<track_camera>(&camera_list, c);
        SCOPED_TRACE("camera " + std::to_string(c));
        // Rays over the picture's lower half: its middle column and a grid
        // across a 4:3 view (the narrowest the game draws), each pitched
        // and turned from the camera's own aim as the view draws it.
        const float half_v = float(cam.fov * M_PI / 360.0);
        const float half_h = std::atan(std::tan(half_v) * 4.0f / 3.0f);
        const float eye[3] = {cam.x, cam.y, cam.z};
        int rays = 0, on_course = 0, middle_on_course = 0;
        for (int row = 1; row <= 12; row++) {
            float pitch = cam.pitch - half_v * float(row) / 12.0f;
            for (int col = -8; col <= 8; col++) {
                float yaw = cam.yaw + half_h * float(col) / 8.0f;
                float d[3] = {std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
                float x, z;
                rays++;
                if (ground_hit(t, eye, d, &x, &z) && course_at(t, x, z)) {
                    on_course++;
                    middle_on_course += col == 0;
                }
            }
        }
        printf("camera %d at (%.0f, %.1f, %.0f) yaw %.2f pitch %.2f fov %.0f: %d of %d rays on the course, %d of the "
               "middle column\n",
            c, cam.x, cam.y, cam.z, cam.yaw, cam.pitch, cam.fov, on_course, rays, middle_on_course);
        // The course crosses the middle of the picture and fills a good
        // part of the ground it shows.
        EXPECT_GE(middle_on_course, 3);
        EXPECT_GE(on_course * 5, rays);
    }
    race_test::close_world();
}

using game_frames::picture; // the last frame, read back before its swap
using game_frames::picture_height;
using game_frames::picture_width;
using game_frames::read_back;

// The share of the picture's lower half that is the brown of dirt: red
// above green above blue, not grey, not green grass or the sky.
float dirt_share()
{
    int dirt = 0, all = 0;
    for (int y = 0; y < picture_height / 2; y++) // row 0 is the bottom
        for (int x = 0; x < picture_width; x++) {
            const uint8_t* p = &picture[(size_t(y) * picture_width + x) * 3];
            all++;
            dirt += p[0] > p[1] + 8 && p[1] > p[2] + 4;
        }
    return all ? float(dirt) / float(all) : 0.0f;
}

TEST(TracksideCameras, EachCameraShowsTheTrackInTheGamesOwnLoop)
{
    std::string home = test_support::temp_dir();
    std::string user = home + "/share/Brakmoor";
    test_support::write_file(user + "/config", "video_mode=Windowed\n");
    setenv("XDG_DATA_HOME", (home + "/share").c_str(), 1);
    setenv("QZ_HOME", build_dir.c_str(), 1);
    unsetenv("TOVL_LOGFILE");
    char arg0[] = "brakmoor", a1[] = "--nosound", a2[] = "--width", a3[] = "320", a4[] = "--height", a5[] = "240",
         a6[] = "--track", a7[] = "rabbithill";
    char* argv[] = {arg0, a1, a2, a3, a4, a5, a6, a7, nullptr};
    ASSERT_EQ(game_startup(8, argv), -1) << test_support::read_file(user + "/lastlog.txt");
    frame_drawn_hook = read_back;
    main_loop_begin();
    auto passes = [](int n) {
        for (int i = 0; i < n; i++)
            ASSERT_TRUE(main_loop_pass() != 0);
    };
    passes(3);
    // The start-up race is watched, not ridden: Esc closes the main menu,
    // Tab twice goes from the rider's own view through the orbit camera to
    // the camera view.
    ASSERT_EQ(menu_screen, int(screen_main));
    test_support::push_key(SDL_SCANCODE_ESCAPE, true);
    test_support::push_key(SDL_SCANCODE_ESCAPE, false);
    passes(3);
    ASSERT_LT(menu_screen, 0);
    for (int k = 0; k < 2; k++) {
        test_support::push_key(SDL_SCANCODE_TAB, true);
        test_support::push_key(SDL_SCANCODE_TAB, false);
        passes(3);
    }
    ASSERT_EQ(view_mode, 4);
    EXPECT_EQ(camera_follow, 0);
    ASSERT_GE(camera_list.count, 6);
    for (int c = 0; c < camera_list.count && c < 9; c++) {
        char digit[2] = {char('1' + c), 0};
        test_support::push_text(digit);
        passes(3);
        ASSERT_EQ(selected_camera, c);
        float share = dirt_share();
        printf("camera %d: %.0f%% of the lower half is dirt\n", c, share * 100);
        const char* folder = getenv("CAMERA_DUMP");
        if (folder) {
            std::string path = std::string(folder) + "/camera" + digit + ".ppm";
            FILE* f = fopen(path.c_str(), "wb");
            if (f) {
                fprintf(f, "P6\n%d %d\n255\n", picture_width, picture_height);
                for (int y = picture_height - 1; y >= 0; y--)
                    fwrite(&picture[size_t(y) * picture_width * 3], 1, size_t(picture_width) * 3, f);
                fclose(f);
            }
        }
        EXPECT_GE(share, 0.1f) << "camera " << c;
    }
    frame_drawn_hook = nullptr;
    EXPECT_EQ(game_shutdown(), 0);
}

} // namespace
