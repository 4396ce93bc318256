// Past the border of the shipped Rabbit Hill the ground goes on level at
// the border's heights, with the border's surface, and rides like it: a bike
// put 30 ft beyond each edge and each corner of the field, facing away from
// it, is turned round with the default steering keys and ridden back onto
// the grid on the throttle; and one standing there facing the field is
// walked backward by Back up. All in the program's own loop, the keys
// pushed into the window's queue.

#include "game_frames.h"
#include "support/key_events.h"

#include "files/files.h"
#include "game/game.h"
#include "sim/sim.h"
#include "support/test_support.h"
#include "track/track.h"
#include "ui/ui.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const std::string build_dir = BRAKMOOR_BUILD_DIR;

// Where a bike stands: 30 ft beyond an edge (the middle of it) or a corner.
struct place {
    const char* name;
    double ex, ez; // -1: beyond the low edge, 1: beyond the high edge, 0: inside
};

const place places[] = {{"-x", -1, 0}, {"+x", 1, 0}, {"-z", 0, -1}, {"+z", 0, 1}, {"-x -z", -1, -1},
    {"+x -z", 1, -1}, {"-x +z", -1, 1}, {"+x +z", 1, 1}};

class BeyondTheBorder : public ::testing::Test {
protected:
    bike* b = nullptr;
    double field = 0;
    bool held_throttle = false, held_left = false, held_right = false, held_back = false, held_brake = false;

    void SetUp() override
    {
        std::string home = test_support::temp_dir();
        std::string user = home + "/share/Brakmoor";
        test_support::write_file(user + "/config", "video_mode=Windowed\nlaps=3\n");
        setenv("XDG_DATA_HOME", (home + "/share").c_str(), 1);
        setenv("QZ_HOME", build_dir.c_str(), 1);
        unsetenv("TOVL_LOGFILE");
        char arg0[] = "brakmoor", a1[] = "--nosound", a2[] = "--lock-fps", a3[] = "16", a4[] = "--width",
             a5[] = "160", a6[] = "--height", a7[] = "120", a8[] = "--track", a9[] = "rabbithill";
        char* argv[] = {arg0, a1, a2, a3, a4, a5, a6, a7, a8, a9, nullptr};
        ASSERT_EQ(game_startup(10, argv), -1) << test_support::read_file(user + "/lastlog.txt");
        main_loop_waits = 0;
        main_loop_begin();
        for (int i = 0; i < 3; i++)
            ASSERT_TRUE(main_loop_pass() != 0);
        ASSERT_TRUE(game_frames::start_new_race());
        ASSERT_EQ(menu_screen, int(screen_none));
        ASSERT_TRUE(viewed_slot >= 0 && viewed_slot < rider_slot_count);
        b = slot_bike[viewed_slot];
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(slot_control[viewed_slot], 0);
        field = (the_terrain->grid_size - 1) * double(the_terrain->spacing);
        // Past the gate drop: the race is on.
        while (race_clock < race_start_tick + 128)
            ASSERT_TRUE(main_loop_pass() != 0);
    }

    void TearDown() override { EXPECT_EQ(game_shutdown(), 0); }

    // The default keys, pressed and released only when they change.
    void keys(bool throttle, bool left, bool right, bool back, bool brake = false)
    {
        auto set = [](bool& held, bool want, SDL_Scancode scan) {
            if (held != want)
                test_support::push_key(scan, want);
            held = want;
        };
        set(held_throttle, throttle, SDL_SCANCODE_X);
        set(held_left, left, SDL_SCANCODE_LEFT);
        set(held_right, right, SDL_SCANCODE_RIGHT);
        set(held_back, back, SDL_SCANCODE_B);
        set(held_brake, brake, SDL_SCANCODE_C);
    }

    // Stands the bike at rest 30 ft beyond the place, facing (fx, fz).
    void stand_at(const place& p, double fx, double fz)
    {
        double x = p.ex < 0 ? -30 : p.ex > 0 ? field + 30 : field / 2;
        double z = p.ez < 0 ? -30 : p.ez > 0 ? field + 30 : field / 2;
        bike_drop_from(b, float(x), terrain_height_at(the_terrain, float(x), float(z)), float(z),
            float(std::atan2(-fx, -fz)));
        bike_wake(b);
        keys(false, false, false, false);
        // A moment to settle on the wheels.
        for (int i = 0; i < 8; i++)
            ASSERT_TRUE(main_loop_pass() != 0);
    }

    bool on_grid() const
    {
        const dReal* p = dBodyGetPosition(b->frame);
        return p[0] > 0 && p[2] > 0 && p[0] < field && p[2] < field;
    }
};

TEST_F(BeyondTheBorder, ThrottleAndSteeringBringABikeBackOntoTheGrid)
{
    for (const place& at : places) {
        SCOPED_TRACE(at.name);
        // Facing straight away from the field.
        double ox = at.ex, oz = at.ez, ol = std::hypot(ox, oz);
        stand_at(at, ox / ol, oz / ol);
        int begin = race_clock, back = -1;
        double turned = 0, last_heading = 0;
        bool first = true;
        while (race_clock < begin + 30 * 128) {
            const dReal* p = dBodyGetPosition(b->frame);
            const dReal* r = dBodyGetRotation(b->frame);
            double hx = -r[2], hz = -r[10];
            double heading = std::atan2(hz, hx);
            if (!first) {
                double d = heading - last_heading;
                d = std::remainder(d, 2 * 3.14159265358979);
                turned += std::fabs(d);
            }
            first = false;
            last_heading = heading;
            // Toward the middle of the field: Left or Right held while the
            // bike points more than 0.3 rad away from it, throttle on.
            double tx = field / 2 - p[0], tz = field / 2 - p[2];
            double error = std::atan2(tx * hz - tz * hx, tx * hx + tz * hz); // positive: the middle is to the left
            keys(true, error > 0.3, error < -0.3, false);
            ASSERT_TRUE(main_loop_pass() != 0);
            if (on_grid()) {
                back = race_clock;
                break;
            }
        }
        const dReal* p = dBodyGetPosition(b->frame);
        printf("beyond %s: %s after %.1f s at (%.0f, %.0f), turned %.1f rad, crashed %d\n", at.name,
            back >= 0 ? "back on the grid" : "not back", (race_clock - begin) * tick_length, p[0], p[2], turned,
            b->crash_timer > 0);
        EXPECT_GE(back, 0) << "not back on the grid within 30 s";
        EXPECT_GT(turned, 2.0) << "the bike came back without turning round";
    }
}

TEST_F(BeyondTheBorder, BackUpWalksABikeBackward)
{
    for (const place& at : places) {
        SCOPED_TRACE(at.name);
        // Facing the field; Back up walks it further out, away from it.
        double ox = at.ex, oz = at.ez, ol = std::hypot(ox, oz);
        stand_at(at, -ox / ol, -oz / ol);
        const dReal* p = dBodyGetPosition(b->frame);
        double x0 = p[0], z0 = p[2];
        int begin = race_clock;
        while (race_clock < begin + 4 * 128) {
            keys(false, false, false, true);
            ASSERT_TRUE(main_loop_pass() != 0);
        }
        keys(false, false, false, false);
        p = dBodyGetPosition(b->frame);
        // Along the way the bike faces, backward: out, away from the field.
        double moved = (p[0] - x0) * (ox / ol) + (p[2] - z0) * (oz / ol);
        printf("beyond %s: backed up %.1f ft in 4 s, crashed %d\n", at.name, moved, b->crash_timer > 0);
        EXPECT_GT(moved, 3.0) << "Back up did not walk the bike backward";
        EXPECT_EQ(b->crash_timer > 0, false);
    }
}

} // namespace
