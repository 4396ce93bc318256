// Rabbit Hill ridden at the keyboard: a rider that holds only the default
// keys (throttle, the brakes, Left, Right, Up for first gear, Back up when
// stopped against something), steering by
// what it sees of the track ahead, on the default bike setup, gets round
// three laps. Once through the game's input dispatch tick by tick, and once
// in the program's own loop with the keys pushed into the window's queue.

#include "game_frames.h"
#include "support/key_events.h"
#include "support/keyboard_rider.h"

#include "files/files.h"
#include "game/game.h"
#include "render/render.h"
#include "sim/sim.h"
#include "support/gl_context.h"
#include "support/race_world.h"
#include "support/test_support.h"
#include "track/track.h"
#include "ui/ui.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using keyboard_test::key_state;

const std::string build_dir = BRAKMOOR_BUILD_DIR;

// The race position of the last gate of lap k (1 = the first lap).
int lap_end_position(int k)
{
    // Gate positions count from 0 and run on through the race. With a first lap of 10 gates and
    // later laps of 12, lap 1 ends at position 9, lap 2 at 21 and lap 3 at 33.
    return first_lap_length - 1 + normal_lap_length * (k - 1);
}

// Lap times (s) and falls per lap of a rider, for the record.
struct lap_record {
    std::vector<double> times;
    // One entry per lap, lap 1 first, added when the lap ends; a lap still being ridden has none.
    std::vector<int> falls;
};

// The lap a rider who has passed `gates` gates is on (1 = the first).
int lap_of(int gates)
{
    if (gates < first_lap_length)
        return 1;
    // This takes a count of gates, not a position. With laps of 10 and then 12 gates, 9 passed is
    // still lap 1, 10 is lap 2 and 22 is lap 3; the finish, at 34, gives 4.
    return 2 + (gates - first_lap_length) / normal_lap_length;
}

// Lap times come from the ticks the bike recorded at the gates, so they do not depend on how often
// the calling loop looks at the bike.
std::string describe(const bike* b, const lap_record& laps)
{
    std::string out;
    // Lap 1 is timed from the start tick, so the ticks before the start do not count towards it.
    int previous = race_start_tick;
    for (int k = 1; k <= 3; k++) {
        int at = lap_end_position(k);
        // A gate time is read only for a position already reached. A lap that was not completed
        // gets -1 here and prints as -1.0 s, and a lap without a falls entry prints 0 falls.
        int t = at < b->gate_times.count ? bike_gate_time(b, at) : -1;
        char text[64];
        snprintf(text, sizeof text, " lap %d: %.1f s, %d falls;", k, t >= 0 ? (t - previous) * tick_length : -1.0,
            k - 1 < int(laps.falls.size()) ? laps.falls[size_t(k - 1)] : 0);
        out += text;
        if (t >= 0)
            previous = t;
    }
    return out;
}

TEST(KeyboardLaps, ThreeLapsThroughTheInputDispatch)
{
    ASSERT_TRUE(race_test::open_shipped_world());
    bike* b = keyboard_test::start_player_race();
    ASSERT_NE(b, nullptr);

    keyboard_test::keyboard_rider r;
    const dReal* p = dBodyGetPosition(b->frame);
    // The line is traced from where the bike stands on the grid and for the full three laps, so
    // the plan lasts to the finish.
    keyboard_test::plan(&r, the_terrain, course_rider::trace_course(the_terrain, {p[0], p[2]}, 3));
    ASSERT_GT(r.course.size(), 1000u);

    lap_record laps;
    key_state held;
    // At 128 ticks a second this allows 240 s a lap. A rider stuck for good ends the loop with the
    // race unfinished, which fails the check below instead of hanging the test.
    const int limit = race_start_tick + 3 * 240 * 128;
    int falls_before = 0, lap = 1;
    while (!b->finished && race_clock < limit) {
        // A person's hands move some 16 times a second.
        key_state k = race_clock % 8 == 0 ? keyboard_test::decide(&r, b, race_clock - race_start_tick) : held;
        // The keys go in before the tick they are meant for. Between decisions k equals held, so
        // no key changes.
        keyboard_test::input_tick(&held, k);
        race_tick();
        // Set KEYBOARD_TRACE in the environment for a line about once a second of race time.
        if (getenv("KEYBOARD_TRACE") && race_clock % 128 == 0) {
            const dReal* q = dBodyGetPosition(b->frame);
            const dReal* v = dBodyGetLinearVel(b->frame);
            printf("t %.0f at %zu (%.0f %.0f) v %.1f want %.1f gear %d gates %d steer %.2f keys %d%d%d%d%d crash %d\n",
                (race_clock - race_start_tick) * tick_length, r.at, q[0], q[2], std::hypot(v[0], v[2]),
                r.wanted[std::min(r.wanted.size() - 1, r.at + 4)], bike_gear(b), b->gates_passed, b->steer,
                held.throttle, held.front_brake, held.left, held.right, held.upshift, b->crash_timer > 0);
        }
        int now = lap_of(b->gates_passed);
        // The finish is tested as well as the lap number, so the last lap is recorded even if the
        // gate count does not move on to a new lap. Subtracting falls_before turns the running
        // total into falls in this lap.
        if (now != lap || b->finished) {
            laps.falls.push_back(r.falls - falls_before);
            falls_before = r.falls;
            lap = now;
        }
    }
    printf("keyboard rider through the input dispatch:%s gates %d, backed up %d times\n", describe(b, laps).c_str(),
        b->gates_passed, r.backs);
    // Not an ASSERT, so the world is still closed when the rider does not finish.
    EXPECT_EQ(b->finished, 1);
    race_test::close_world();
}

// This rider gets no traced course: its decisions are made from the bike and the time alone. The
// falls are counted in the loop here.
TEST(KeyboardLaps, ThreeLapsRiddenLikeAPersonFromGateToGate)
{
    ASSERT_TRUE(race_test::open_shipped_world());
    bike* b = keyboard_test::start_player_race();
    ASSERT_NE(b, nullptr);

    keyboard_test::person_rider r;
    lap_record laps;
    key_state held;
    const int limit = race_start_tick + 3 * 240 * 128;
    int falls = 0, falls_before = 0, lap = 1, full_throttle = 0, ticks = 0;
    bool crashed = false;
    while (!b->finished && race_clock < limit) {
        // A person's hands move some 16 times a second.
        key_state k = race_clock % 8 == 0 ? keyboard_test::person_decide(&r, b, race_clock - race_start_tick) : held;
        keyboard_test::input_tick(&held, k);
        race_tick();
        ticks++;
        // Counts ticks with the throttle held and neither steering key down, for the share printed
        // at the end.
        full_throttle += held.throttle && !held.left && !held.right;
        // The crash timer stays above zero for as long as a fall lasts, so a fall is counted on
        // the tick it begins and not again until the timer has run out.
        if (b->crash_timer > 0 && !crashed)
            falls++;
        crashed = b->crash_timer > 0;
        int now = lap_of(b->gates_passed);
        if (now != lap || b->finished) {
            laps.falls.push_back(falls - falls_before);
            falls_before = falls;
            lap = now;
        }
    }
    printf("a person riding from gate to gate:%s gates %d, backed up %d times, on full throttle with "
           "no key turning the bars %.0f %% of the time\n",
        describe(b, laps).c_str(), b->gates_passed, r.backs, 100.0 * full_throttle / std::max(ticks, 1));
    EXPECT_EQ(b->finished, 1);
    race_test::close_world();
}

} // namespace

namespace {

// The default keys of the bindings the rider uses, as SDL scan codes.
struct default_key {
    // Points at the game's own binding, which is looked up by address when a key is pushed.
    binding_setting* binding;
    const char* name;
    SDL_Scancode scan;
};

// The same rider as in the first test, but its keys travel as window events through start-up,
// menus and main loop.
TEST(KeyboardLaps, ThreeLapsInTheGamesOwnLoop)
{
    std::string home = test_support::temp_dir();
    std::string user = home + "/share/Brakmoor";
    // The configuration and the environment must be in place before game_startup reads them. The
    // three laps asked for here are checked again once the race is on.
    test_support::write_file(user + "/config", "video_mode=Windowed\nlaps=3\n");
    setenv("XDG_DATA_HOME", (home + "/share").c_str(), 1);
    setenv("QZ_HOME", build_dir.c_str(), 1);
    unsetenv("TOVL_LOGFILE");
    char arg0[] = "brakmoor", a1[] = "--nosound", a2[] = "--lock-fps", a3[] = "16", a4[] = "--width", a5[] = "160",
         a6[] = "--height", a7[] = "120", a8[] = "--track", a9[] = "rabbithill";
    // The arguments are writable arrays because argv holds plain char pointers. The count passed
    // below is 10, without the closing null.
    char* argv[] = {arg0, a1, a2, a3, a4, a5, a6, a7, a8, a9, nullptr};
    ASSERT_EQ(game_startup(10, argv), -1) << test_support::read_file(user + "/lastlog.txt");

    // The default keys, as Customize Controls shows them.
    const default_key keys[] = {
        {&binding_throttle, "x", SDL_SCANCODE_X},
        {&binding_front_brake, "c", SDL_SCANCODE_C},
        {&binding_rear_brake, "v", SDL_SCANCODE_V},
        {&binding_left, "left", SDL_SCANCODE_LEFT},
        {&binding_right, "right", SDL_SCANCODE_RIGHT},
        {&binding_upshift, "up", SDL_SCANCODE_UP},
        {&binding_back_up, "b", SDL_SCANCODE_B},
    };
    // The scan codes pushed later are right only while the bindings still have these defaults, so
    // a changed default fails here by name and not as a rider who goes nowhere.
    for (const default_key& k : keys)
        ASSERT_STREQ(k.binding->key_name, k.name) << k.binding->label;
    auto scan_of = [&](const binding_setting& b) {
        for (const default_key& k : keys)
            if (k.binding == &b)
                return k.scan;
        return SDL_SCANCODE_UNKNOWN;
    };

    // The loop's frames at 16 a second, run as fast as they compute.
    main_loop_waits = 0;
    main_loop_begin();
    using game_frames::tap;
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(main_loop_pass() != 0);
    // New Race, Start.
    ASSERT_EQ(menu_screen, int(screen_main));
    // The screen is checked after the menu steps, so a changed menu stops the test before race
    // keys are sent to it.
    tap(SDL_SCANCODE_RETURN);
    ASSERT_EQ(menu_screen, int(screen_new_race));
    tap(SDL_SCANCODE_DOWN);
    tap(SDL_SCANCODE_RETURN);
    ASSERT_EQ(menu_screen, int(screen_none));
    // The slot must be in range before it is used as an index below.
    ASSERT_TRUE(viewed_slot >= 0 && viewed_slot < rider_slot_count);
    bike* b = slot_bike[viewed_slot];
    ASSERT_NE(b, nullptr);
    // Control 0 is a player's bike, the kind the keys drive.
    ASSERT_EQ(slot_control[viewed_slot], 0);
    ASSERT_EQ(race_laps, 3);

    keyboard_test::keyboard_rider r;
    const dReal* p = dBodyGetPosition(bike_frame_body(b));
    keyboard_test::plan(&r, the_terrain, course_rider::trace_course(the_terrain, {p[0], p[2]}, 3));
    ASSERT_GT(r.course.size(), 1000u);

    lap_record laps;
    key_state held;
    const int limit = race_start_tick + 3 * 240 * 128;
    int falls_before = 0, lap = 1, frames = 0;
    while (!b->finished && race_clock < limit) {
        // One decision a frame: at 16 frames a second a frame is 8 ticks, the same pace as in the
        // tests above.
        key_state k = keyboard_test::decide(&r, b, race_clock - race_start_tick);
        // Events are pushed for the difference between held and k, so held may take the new state
        // only afterwards. The pass that follows then finds them in the queue.
        keyboard_test::change_keys(
            held, k, [&](binding_setting& s, bool down) { test_support::push_key(scan_of(s), down); });
        held = k;
        ASSERT_TRUE(main_loop_pass() != 0);
        frames++;
        if (getenv("KEYBOARD_TRACE") && frames % 32 == 0) {
            const dReal* q = dBodyGetPosition(b->frame);
            const dReal* v = dBodyGetLinearVel(b->frame);
            printf("t %.0f at %zu (%.0f %.0f) v %.1f gates %d crash %d\n", (race_clock - race_start_tick) * tick_length,
                r.at, q[0], q[2], std::hypot(v[0], v[2]), b->gates_passed, b->crash_timer > 0);
            // Flushed so that the trace shows up while the race is still running.
            fflush(stdout);
        }
        int now = lap_of(b->gates_passed);
        if (now != lap || b->finished) {
            laps.falls.push_back(r.falls - falls_before);
            falls_before = r.falls;
            lap = now;
        }
    }
    printf("keyboard rider in the game's loop:%s gates %d, backed up %d times, %d frames\n", describe(b, laps).c_str(),
        b->gates_passed, r.backs, frames);
    EXPECT_EQ(b->finished, 1);
    // Reached even if the race was not finished, so the game is shut down either way.
    EXPECT_EQ(game_shutdown(), 0);
}

} // namespace
