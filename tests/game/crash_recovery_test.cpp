// A fallen rider gets back on: in a Time Trial on the shipped track the
// player rides at a tyre stack holding the throttle and nothing else, is
// thrown, and is timed through the race tick from the throw to the
// re-mount and on to riding again (the bike upright on both wheels). The
// rider comes to rest, waits the four seconds a crash lasts, is put back on
// the bike, and the bike is pushed back up and turned toward the track.

#include "support/key_events.h"
#include "support/keyboard_rider.h"
#include "support/race_world.h"
#include "support/test_support.h"

#include "game/game.h"
#include "sim/sim.h"
#include "track/track.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using keyboard_test::key_state;

struct stack_place {
    float x, z;
};

// The tyre stacks of the loaded track, wherever its generator put them.
std::vector<stack_place> tyre_stacks()
{
    std::vector<stack_place> out;
    for (int i = 0; i < statue_list.count; i++) {
        const statue* s = grow_array_at<statue>(&statue_list, i);
        if (s->shape_file && strstr(s->shape_file, "tyre_stack"))
            out.push_back({s->x, s->z});
    }
    return out;
}

// One ride at a stack: the tick of the throw, of the re-mount, of the bike
// first upright on both wheels again, and of riding on; -1 for a step that
// never came.
struct crash_timing {
    int thrown = -1, remounted = -1, upright = -1, riding = -1;
    int moving_ticks = 0; // ticks after the throw's that began with the rider moving at 2 ft/s or more
};

bool both_wheels_down(const bike* b)
{
    return b->front_contact.depth > 0.0f && b->rear_contact.depth > 0.0f;
}

// Upright: leaning less than pi/8 with both wheels down. Riding: upright
// and faster than a walk for a quarter of a second.
constexpr int riding_ticks = 32;
constexpr float upright_roll = 0.3926991f;
constexpr double riding_speed = 5.0;

// Every body of the bike moving at `speed` along the forward direction
// (fx, fz), the wheels rolling with it.
void roll_along(bike* b, float fx, float fz, float speed)
{
    for (dBodyID body : {b->frame, b->fork_upper, b->fork_lower, b->swingarm, b->rider, b->front_wheel, b->rear_wheel})
        dBodySetLinearVel(body, fx * speed, 0, fz * speed);
    // Rolling without slip: the spin is (up x forward) v / R.
    for (const wheel_contact* w : {&b->front_contact, &b->rear_contact}) {
        float r = w->major_radius + w->minor_radius;
        dBodySetAngularVel(w->body, -fz * speed / r, 0, fx * speed / r);
    }
}

// Drops the bike `distance` ft from the stack, pointing at it from the
// direction `heading`, rolling at `speed`, and rides at it on full throttle
// (Up for first gear until the throw) for up to 30 s; through the fall and
// after it the keys stay as a newcomer holds them: the throttle and nothing
// else.
crash_timing ride_into(bike* b, stack_place s, float heading, float distance, float speed)
{
    float x = s.x + std::sin(heading) * distance, z = s.z + std::cos(heading) * distance;
    bike_drop_from(b, x, terrain_height_at(the_terrain, x, z) + 0.25f, z, heading);
    roll_along(b, -std::sin(heading), -std::cos(heading), speed);
    key_state held;
    keyboard_test::input_tick(&held, key_state{});
    crash_timing t;
    int start = race_clock, riding_since = -1;
    for (int tick = 0; tick < 30 * 128; tick++) {
        key_state k;
        k.throttle = true;
        k.upshift = bike_gear(b) == 0 && (tick / 8) % 2 == 0 && t.thrown < 0;
        keyboard_test::input_tick(&held, k);
        // The rider's speed as the crash block of this tick sees it.
        const dReal* rv = dBodyGetLinearVel(b->rider);
        bool moving = rv[0] * rv[0] + rv[1] * rv[1] + rv[2] * rv[2] >= 4.0;
        race_tick();
        int now = race_clock - start;
        if (t.thrown < 0) {
            if (b->crash_timer > 0)
                t.thrown = now;
            else if (now > 4 * 128)
                break; // rode past or round it, or stopped against it
            continue;
        }
        if (t.remounted < 0) {
            t.moving_ticks += moving;
            if (b->crash_timer == 0)
                t.remounted = now;
            continue;
        }
        bool upright = b->crash_timer == 0 && std::fabs(body_roll_angle(b->frame)) < upright_roll && both_wheels_down(b);
        if (upright && t.upright < 0)
            t.upright = now;
        const dReal* v = dBodyGetLinearVel(b->frame);
        bool riding = upright && v[0] * v[0] + v[2] * v[2] > riding_speed * riding_speed;
        if (!riding) {
            riding_since = -1;
            continue;
        }
        if (riding_since < 0)
            riding_since = now;
        if (now - riding_since >= riding_ticks) {
            t.riding = riding_since;
            break;
        }
    }
    keyboard_test::input_tick(&held, key_state{});
    return t;
}

TEST(CrashRecovery, ThrownRidersRemountAndRideAgainWithinTheirTimers)
{
    ASSERT_TRUE(race_test::open_shipped_world());
    // Time Trial: the player alone, Dab When Stopped and Realign After Fall
    // as the default setup has them.
    ASSERT_EQ(setting_dab_when_stopped.current, 1);
    ASSERT_EQ(setting_realign_after_fall.current, 1);
    race_clock = 0;
    reset_race(nullptr, 0, 0, 0, 1000, 0);
    ASSERT_TRUE(time_trial_mode);
    bike* b = slot_bike[0];
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(slot_control[0], 0);
    keyboard_test::take_the_controls(0);
    ASSERT_TRUE(b->options & option_dab_when_stopped);
    ASSERT_TRUE(b->options & option_realign_after_fall);

    std::vector<stack_place> stacks = tyre_stacks();
    ASSERT_GE(stacks.size(), 2u);

    std::vector<crash_timing> crashes;
    int rides = 0;
    const size_t crash_goal = 10;
    const int rounds = 16;
    // Every stack from sixteen directions, 30 to 60 ft back at 25 to 40
    // ft/s, until ten throws.
    for (int round = 0; round < rounds && crashes.size() < crash_goal; round++)
        for (size_t i = 0; i < stacks.size() && crashes.size() < crash_goal; i++) {
            float heading = float(round) * 0.3926991f + float(i) * 0.3f;
            float distance = 30.0f + float((round + int(i)) % 4) * 10.0f;
            float speed = 25.0f + float((round * 3 + int(i)) % 4) * 5.0f;
            crash_timing t = ride_into(b, stacks[i], heading, distance, speed);
            rides++;
            if (t.thrown < 0)
                continue;
            crashes.push_back(t);
            printf("crash %zu: stack %zu from %.2f rad, %.0f ft at %.0f ft/s: crash %.2f s (rider moving %.2f s), "
                   "upright %.2f s and riding %.2f s after the throw\n",
                crashes.size(), i, heading, distance, speed, (t.remounted - t.thrown) * tick_length,
                t.moving_ticks * tick_length, t.upright >= 0 ? (t.upright - t.thrown) * tick_length : -1.0,
                t.riding >= 0 ? (t.riding - t.thrown) * tick_length : -1.0);
        }
    printf("%zu throws in %d rides\n", crashes.size(), rides);
    ASSERT_EQ(crashes.size(), 10u);

    for (size_t n = 0; n < crashes.size(); n++) {
        const crash_timing& t = crashes[n];
        SCOPED_TRACE(testing::Message() << "crash " << n + 1);
        ASSERT_GE(t.remounted, 0) << "the rider was never put back on the bike";
        // The timer counts 512 ticks while the rider rests, and stands while
        // the rider still moves (the speed is read here between ticks, so
        // the throw's own tick may count either way).
        EXPECT_NEAR(t.remounted - t.thrown, 512 + t.moving_ticks, 1);
        // A rider thrown at a tyre stack comes to rest within a few seconds.
        EXPECT_LT(t.moving_ticks, 4 * 128);
        // Back on, the assists have the bike upright within two seconds, and
        // the held throttle rides it away: at once, or once it has been
        // turned off the stack it faces (a bike held against a trackside
        // object for 3 s passes through it).
        ASSERT_GE(t.upright, 0) << "the bike never stood up again";
        EXPECT_LT(t.upright - t.remounted, 2 * 128);
        ASSERT_GE(t.riding, 0) << "the bike never rode on";
        EXPECT_LT(t.riding - t.remounted, 6 * 128);
    }
    race_test::close_world();
}

} // namespace
