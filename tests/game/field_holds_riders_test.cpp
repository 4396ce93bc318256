// The shipped Rabbit Hill holds its riders: a rider at the keyboard started
// at rest every 20 ft along the course's line, facing along it, on the
// default bike setup, who holds full throttle for 30 s (without steering,
// or with Left or Right held at full lock all the while) may run off the
// course and up the rim round the field, but never over the field's border.
// Each way of holding the bars is its own test; the rides of each are
// counted: those that reach the rim and those that leave the grid.

#include "support/keyboard_rider.h"

#include "files/files.h"
#include "game/game.h"
#include "sim/sim.h"
#include "support/race_world.h"
#include "track/track.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using keyboard_test::key_state;

// The rim: the band along the field's border where the ground rises to
// hold the riders in, this many feet wide on the shipped track.
constexpr double rim_band = 36.0;

enum bars { straight, left_lock, right_lock };

struct ride_counts {
    int rides = 0, reached_rim = 0, left_grid = 0;
    double deepest = 1e30; // the least distance (ft) from the border, negative past it
};

ride_counts ride_every_20_ft(bars held_bars)
{
    ride_counts out;
    bike* b = keyboard_test::start_player_race();
    EXPECT_NE(b, nullptr);
    if (!b)
        return out;
    const terrain* t = the_terrain;
    const double field = (t->grid_size - 1) * double(t->spacing);
    // The course's line, once round from the start line.
    const timing_gate& start = gate_records[0];
    std::vector<course_rider::course_point> line = course_rider::trace_course(t, {start.x, start.z}, 1);
    EXPECT_GT(line.size(), 1000u);
    if (line.size() < 40)
        return out;
    line.resize(line.size() - 20); // the run-on past the last gate

    for (size_t k = 0; k + 1 < line.size(); k += 10) {
        const course_rider::course_point& p = line[k];
        const course_rider::course_point& q = line[k + 1];
        double dx = q.x - p.x, dz = q.z - p.z;
        bike_drop_from(b, float(p.x), terrain_height_at(t, float(p.x), float(p.z)), float(p.z),
            float(std::atan2(-dx, -dz)));
        bike_wake(b);
        race_start_tick = race_clock - 10 * 128;
        key_state held, keys;
        keys.throttle = true;
        keys.left = held_bars == left_lock;
        keys.right = held_bars == right_lock;
        bool rim = false, left = false;
        double nearest = 1e30;
        for (int tick = 0; tick < 30 * 128; tick++) {
            keyboard_test::input_tick(&held, keys);
            race_tick();
            const dReal* f = dBodyGetPosition(b->frame);
            double to_border = std::min(std::min(f[0], f[2]), std::min(field - f[0], field - f[2]));
            nearest = std::min(nearest, to_border);
            rim = rim || to_border < rim_band + 4.0; // against the wall's foot
            if (to_border < 0) {
                left = true;
                break;
            }
        }
        out.rides++;
        out.reached_rim += rim;
        out.left_grid += left;
        out.deepest = std::min(out.deepest, nearest);
        if (left)
            printf("  the ride from (%.0f, %.0f) left the grid\n", p.x, p.z);
    }
    return out;
}

class FieldHoldsRiders : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(race_test::open_shipped_world()); }
    void TearDown() override { race_test::close_world(); }

    void check(bars held_bars, const char* name)
    {
        ride_counts c = ride_every_20_ft(held_bars);
        printf("full throttle for 30 s, %s: %d rides, %d reached the rim, %d left the grid, nearest %.1f ft "
               "from the border\n",
            name, c.rides, c.reached_rim, c.left_grid, c.deepest);
        EXPECT_GT(c.rides, 100);
        EXPECT_EQ(c.left_grid, 0);
    }
};

TEST_F(FieldHoldsRiders, NoSteering) { check(straight, "no steering"); }

TEST_F(FieldHoldsRiders, FullLeftLock) { check(left_lock, "full left lock"); }

TEST_F(FieldHoldsRiders, FullRightLock) { check(right_lock, "full right lock"); }

} // namespace
