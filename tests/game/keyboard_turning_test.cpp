// How tight a bike turns on the keyboard. The player's bike of the default
// setup, on level ground of the shipped track's dirt, holds a speed on the
// throttle (as a person does, a key pressed or let go 16 times a second)
// with Right held at full lock; its turning radius at 15, 30, 45 and
// 60 ft/s is measured, and each is tighter at the lower speed.

#include "support/keyboard_rider.h"
#include "support/turning.h"

#include "files/files.h"
#include "game/game.h"
#include "sim/sim.h"
#include "support/race_world.h"
#include "track/track.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace {

TEST(KeyboardTurning, HeldFullLockRadiusAtEachSpeed)
{
    ASSERT_TRUE(race_test::open_shipped_world());
    bike* b = keyboard_test::start_player_race();
    ASSERT_NE(b, nullptr);
    double previous = 0;
    for (double speed : {15.0, 30.0, 45.0, 60.0}) {
        keyboard_turning::turn t = keyboard_turning::held_lock_turn(b, speed);
        printf("held full lock at %.0f ft/s: radius %.1f ft (ridden at %.1f ft/s, lean %.2f rad, fell %d)\n", speed,
            t.radius, t.speed, t.lean, t.fell);
        EXPECT_FALSE(t.fell) << speed;
        EXPECT_NEAR(t.speed, speed, 0.1 * speed) << "the throttle did not hold the speed";
        EXPECT_GT(t.radius, previous) << speed;
        EXPECT_LT(t.radius, 1000.0) << speed;
        previous = t.radius;
    }
    race_test::close_world();
}

} // namespace
