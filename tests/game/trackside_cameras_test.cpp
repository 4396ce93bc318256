// The trackside cameras of the shipped Rabbit Hill, in a race set up the way
// the game sets one up: each camera, aimed as it starts out (before follow
// mode turns it towards a rider), has the course in its picture.

#include "files/files.h"
#include "game/game.h"
#include "render/render.h"
#include "support/gl_context.h"
#include "support/race_world.h"
#include "support/test_support.h"
#include "track/track.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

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
    setenv("QZ_HOME", build_dir.c_str(), 1);
    setenv("XDG_DATA_HOME", test_support::temp_dir().c_str(), 1);
    ASSERT_TRUE(render_test::gl_context_open());
    ASSERT_GE(build_track_list(data_file_list()), 1);
    setting_track.current = -1;
    for (int i = 0; i < track_count; i++)
        if (!strcmp(track_folders[i], "rabbithill"))
            setting_track.current = i;
    ASSERT_GE(setting_track.current, 0);
    race_test::open_world();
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

} // namespace
