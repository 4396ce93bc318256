// A fallen rider gets back on: in a Time Trial on the shipped track the
// player rides at a tyre stack holding the throttle and nothing else, is
// thrown, and is timed through the race tick from the throw to the
// re-mount and on to riding again (the bike upright on both wheels). The
// rider comes to rest, waits the four seconds a crash lasts, is put back on
// the bike, and the bike is pushed back up and turned toward the track.

#include "game_frames.h"
#include "support/key_events.h"
#include "support/keyboard_rider.h"
#include "support/race_world.h"
#include "support/test_support.h"

#include "game/game.h"
#include "sim/sim.h"
#include "track/track.h"
#include "ui/ui.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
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
// else. `advance`(keys) holds the keys and runs the race on by one tick (the
// race tick) or one frame (the game's loop); the rider's moving ticks are
// counted only tick by tick.
template <typename Advance>
crash_timing ride_into(bike* b, stack_place s, float heading, float distance, float speed, Advance advance)
{
    float x = s.x + std::sin(heading) * distance, z = s.z + std::cos(heading) * distance;
    bike_drop_from(b, x, terrain_height_at(the_terrain, x, z) + 0.25f, z, heading);
    roll_along(b, -std::sin(heading), -std::cos(heading), speed);
    crash_timing t;
    int start = race_clock, riding_since = -1;
    while (race_clock - start < 30 * 128) {
        key_state k;
        k.throttle = true;
        k.upshift = bike_gear(b) == 0 && ((race_clock - start) / 8) % 2 == 0 && t.thrown < 0;
        // The rider's speed as the crash block of the next tick sees it.
        const dReal* rv = dBodyGetLinearVel(b->rider);
        bool moving = rv[0] * rv[0] + rv[1] * rv[1] + rv[2] * rv[2] >= 4.0;
        if (!advance(k))
            break;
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
    advance(key_state{});
    return t;
}

// The moving time is known only when the race ran tick by tick.
void print_timing(size_t n, const crash_timing& t, bool per_tick)
{
    char moving[48] = "";
    if (per_tick)
        snprintf(moving, sizeof moving, " (rider moving %.2f s)", t.moving_ticks * tick_length);
    printf("crash %zu: crash %.2f s%s, upright %.2f s and riding %.2f s after the throw\n", n,
        (t.remounted - t.thrown) * tick_length, moving, t.upright >= 0 ? (t.upright - t.thrown) * tick_length : -1.0,
        t.riding >= 0 ? (t.riding - t.thrown) * tick_length : -1.0);
}

// The approaches: every stack from sixteen directions, 30 to 60 ft back at
// 30 to 45 ft/s, until `goal` throws.
template <typename Ride>
std::vector<crash_timing> throws_at(const std::vector<stack_place>& stacks, size_t goal, bool per_tick, Ride ride)
{
    std::vector<crash_timing> crashes;
    int rides = 0;
    for (int round = 0; round < 16 && crashes.size() < goal; round++)
        for (size_t i = 0; i < stacks.size() && crashes.size() < goal; i++) {
            float heading = float(round) * 0.3926991f + float(i) * 0.3f;
            float distance = 30.0f + float((round + int(i)) % 4) * 10.0f;
            float speed = 30.0f + float((round * 3 + int(i)) % 4) * 5.0f;
            crash_timing t = ride(stacks[i], heading, distance, speed);
            rides++;
            if (t.thrown < 0)
                continue;
            crashes.push_back(t);
            printf("stack %zu from %.2f rad, %.0f ft at %.0f ft/s: ", i, heading, distance, speed);
            print_timing(crashes.size(), t, per_tick);
        }
    printf("%zu throws in %d rides\n", crashes.size(), rides);
    return crashes;
}

// What every throw must show: the rider re-mounted after the rest, the bike
// upright within two seconds, and the held throttle riding it away: at
// once, or once it has been turned off the stack it faces (a bike held
// against a trackside object for 3 s passes through it).
void expect_recovered(const crash_timing& t)
{
    ASSERT_GE(t.remounted, 0) << "the rider was never put back on the bike";
    EXPECT_GE(t.remounted - t.thrown, 511);
    ASSERT_GE(t.upright, 0) << "the bike never stood up again";
    EXPECT_LT(t.upright - t.remounted, 2 * 128);
    ASSERT_GE(t.riding, 0) << "the bike never rode on";
    EXPECT_LT(t.riding - t.remounted, 6 * 128);
}

// Time Trial as the default setup has it: Dab When Stopped and Realign
// After Fall on.
void expect_default_assists(const bike* b)
{
    EXPECT_EQ(setting_dab_when_stopped.current, 1);
    EXPECT_EQ(setting_realign_after_fall.current, 1);
    EXPECT_TRUE(time_trial_mode);
    EXPECT_TRUE(b->options & option_dab_when_stopped);
    EXPECT_TRUE(b->options & option_realign_after_fall);
}

TEST(CrashRecovery, ThrownRidersRemountAndRideAgainWithinTheirTimers)
{
    ASSERT_TRUE(race_test::open_shipped_world());
    race_clock = 0;
    reset_race(nullptr, 0, 0, 0, 1000, 0);
    bike* b = slot_bike[0];
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(slot_control[0], 0);
    keyboard_test::take_the_controls(0);
    expect_default_assists(b);
    std::vector<stack_place> stacks = tyre_stacks();
    ASSERT_GE(stacks.size(), 2u);

    key_state held;
    std::vector<crash_timing> crashes = throws_at(stacks, 10, true, [&](stack_place s, float heading, float distance, float speed) {
        return ride_into(b, s, heading, distance, speed, [&](const key_state& k) {
            keyboard_test::input_tick(&held, k);
            race_tick();
            return true;
        });
    });
    ASSERT_EQ(crashes.size(), 10u);
    for (size_t n = 0; n < crashes.size(); n++) {
        const crash_timing& t = crashes[n];
        SCOPED_TRACE(testing::Message() << "crash " << n + 1);
        expect_recovered(t);
        // The timer counts 512 ticks while the rider rests, and stands while
        // the rider still moves (the speed is read here between ticks, so
        // the throw's own tick may count either way).
        EXPECT_NEAR(t.remounted - t.thrown, 512 + t.moving_ticks, 1);
        // A rider thrown at a tyre stack comes to rest within a few seconds.
        EXPECT_LT(t.moving_ticks, 4 * 128);
    }
    race_test::close_world();
}

// The same in the program's own loop: Time Trial chosen from the main menu,
// the keys pushed into the window's queue as the keyboard gives them, the
// loop's frames at 16 a second (eight ticks each).
TEST(CrashRecovery, ThrownRidersRideAgainInTheGamesOwnLoop)
{
    std::string home;
    std::string user = game_frames::fresh_user_folder(&home, "video_mode=Windowed\n");
    ASSERT_EQ(game_frames::start({"--nosound", "--lock-fps", "16", "--width", "160", "--height", "120", "--track",
                  "rabbithill"}),
        -1)
        << test_support::read_file(user + "/lastlog.txt");
    main_loop_waits = 0;
    main_loop_begin();
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(main_loop_pass());
    // Main Menu: down to Time Trial, open it, down to Start.
    ASSERT_EQ(menu_screen, int(screen_main));
    for (int i = 0; i < 9 && menu_selection != 3; i++)
        game_frames::tap(SDL_SCANCODE_DOWN);
    game_frames::tap(SDL_SCANCODE_RETURN);
    ASSERT_EQ(menu_screen, int(screen_time_trial));
    for (int i = 0; i < 5 && menu_selection != 1; i++)
        game_frames::tap(SDL_SCANCODE_DOWN);
    game_frames::tap(SDL_SCANCODE_RETURN);
    ASSERT_EQ(menu_screen, int(screen_none));
    ASSERT_TRUE(viewed_slot >= 0 && viewed_slot < rider_slot_count);
    bike* b = slot_bike[viewed_slot];
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(slot_control[viewed_slot], 0);
    expect_default_assists(b);
    std::vector<stack_place> stacks = tyre_stacks();
    ASSERT_GE(stacks.size(), 2u);

    key_state held;
    std::vector<crash_timing> crashes = throws_at(stacks, 3, false, [&](stack_place s, float heading, float distance, float speed) {
        return ride_into(b, s, heading, distance, speed, [&](const key_state& k) {
            keyboard_test::change_keys(held, k, [](binding_setting& binding, bool down) {
                test_support::push_key(&binding == &binding_throttle ? SDL_SCANCODE_X : SDL_SCANCODE_UP, down);
            });
            held = k;
            return main_loop_pass() != 0;
        });
    });
    ASSERT_EQ(crashes.size(), 3u);
    for (size_t n = 0; n < crashes.size(); n++) {
        SCOPED_TRACE(testing::Message() << "crash " << n + 1);
        expect_recovered(crashes[n]);
    }
    EXPECT_EQ(game_shutdown(), 0);
}

} // namespace
