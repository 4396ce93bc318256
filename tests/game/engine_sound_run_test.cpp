// The engine sound as a player hears it: the game runs in this process on the
// shipped Rabbit Hill at a locked frame rate with --record-audio, the player's
// bike is ridden with the keys, and the capture file is measured afterwards.

#include "game_frames.h"

#include "game/game.h"
#include "render/render.h"

#include "sim/sim.h"
#include "support/test_support.h"
#include "ui/ui.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using game_frames::push_key;

constexpr int capture_rate = 88320; // stereo frames a second
constexpr int frames_per_tick = 690;

// What the loop's pass left behind, for the ticks it ran.
struct pass_state {
    int clock;          // race_clock after the pass
    float rpm, torque;  // of the player's bike
    float firing;       // the synthesis' firing frequency (Hz)
    float speed;        // ft/s
    int gear;
    bool throttle;
};

// Root mean square of the capture's frames [first, first + count).
double rms(const std::vector<float>& s, long first, long count)
{
    double sum = 0;
    for (long i = first; i < first + count; i++)
        sum += double(s[size_t(i)]) * s[size_t(i)];
    return std::sqrt(sum / double(count));
}

// The strongest frequency between 20 Hz and 1500 Hz of the frames
// [first, first + count), from a Hann-windowed transform of the capture taken
// down to a quarter of its rate, in steps of 1 Hz.
double dominant_frequency(const std::vector<float>& s, long first, long count)
{
    std::vector<double> x(size_t(count / 4));
    for (size_t i = 0; i < x.size(); i++) {
        const float* p = &s[size_t(first) + 4 * i];
        double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(x.size() - 1));
        x[i] = w * (p[0] + p[1] + p[2] + p[3]) * 0.25;
    }
    double rate = capture_rate / 4.0;
    double best = 0, best_power = -1;
    for (double f = 20; f <= 1500; f += 1) {
        // Goertzel's recurrence for one frequency.
        double c = 2 * std::cos(2 * M_PI * f / rate), s1 = 0, s2 = 0;
        for (double v : x) {
            double s0 = v + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        double power = s1 * s1 + s2 * s2 - c * s1 * s2;
        if (power > best_power) {
            best_power = power;
            best = f;
        }
    }
    return best;
}

// The period of the frames [first, first + count) by autocorrelation, searched
// between the two periods given (in frames); refined between the neighbouring
// lags so that it is finer than a frame.
double period_frames(const std::vector<float>& s, long first, long count, double shortest, double longest)
{
    auto correlation = [&](long lag) {
        double sum = 0, a = 0, b = 0;
        for (long i = first; i + lag < first + count; i++) {
            sum += double(s[size_t(i)]) * s[size_t(i + lag)];
            a += double(s[size_t(i)]) * s[size_t(i)];
            b += double(s[size_t(i + lag)]) * s[size_t(i + lag)];
        }
        return a > 0 && b > 0 ? sum / std::sqrt(a * b) : 0.0;
    };
    long best = long(shortest);
    double best_value = -2;
    for (long lag = long(shortest); lag <= long(longest); lag++) {
        double c = correlation(lag);
        if (c > best_value) {
            best_value = c;
            best = lag;
        }
    }
    double before = correlation(best - 1), after = correlation(best + 1);
    double bend = before - 2 * best_value + after;
    double offset = bend < 0 ? 0.5 * (before - after) / bend : 0.0;
    return double(best) + std::clamp(offset, -0.5, 0.5);
}

struct window {
    int clock;       // race_clock at its first tick
    long first, count; // its frames in the capture
    double rms, dominant;
    float rpm, torque, firing, speed;
    float spread;      // of the engine speed over the window (rpm)
    int gear;
    bool open, closed; // the throttle held, or closed, over all of it
};

// The synthesis writes 0.1 s ahead of what the mixer plays: a frame's engine
// state is heard 13 ticks later.
constexpr int heard_after = 13;

class EngineSoundRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only the player's own engine is heard.
        user = game_frames::fresh_user_folder(&home, "video_mode=Windowed\ncomp_volume=0\n");
    }

    void start()
    {
        ASSERT_EQ(game_frames::start({"--record-audio", "@capture.raw", "--lock-fps", "32", "--width", "320",
                      "--height", "240", "--track", "rabbithill"}),
            -1)
            << test_support::read_file(user + "/lastlog.txt");
        main_loop_begin();
        // New Race, Start: the player lines up on the grid.
        ASSERT_TRUE(game_frames::start_new_race());
        ASSERT_EQ(menu_screen, int(screen_none));
        ASSERT_TRUE(viewed_slot >= 0 && viewed_slot < rider_slot_count && slot_bike[viewed_slot]);
        ASSERT_EQ(slot_control[viewed_slot], 0);
        ASSERT_TRUE(slot_engine_sound[viewed_slot].voice);
    }

    // One pass; the player's bike is put in first gear once the gate drops.
    void pass(bool throttle)
    {
        ASSERT_TRUE(main_loop_pass());
        bike* b = slot_bike[viewed_slot];
        if (race_clock > race_start_tick && bike_gear(b) == 0) {
            push_key(SDL_SCANCODE_UP, true);
            push_key(SDL_SCANCODE_UP, false);
        }
        const dReal* v = dBodyGetLinearVel(bike_frame_body(b));
        passes.push_back({race_clock, bike_engine_rpm(b), bike_engine_torque(b),
            slot_engine_sound[viewed_slot].firing_frequency, float(std::hypot(v[0], v[1], v[2])), bike_gear(b),
            throttle});
    }

    // Passes until race_clock reaches `until`, the throttle as given.
    void ride_until(int until, bool throttle)
    {
        while (race_clock < until) {
            pass(throttle);
            if (HasFatalFailure())
                return;
        }
    }

    // Ends the run and reads the capture as mono samples centred on 0.
    void finish()
    {
        EXPECT_EQ(game_shutdown(), 0);
        std::string raw = test_support::read_file(user + "/capture.raw");
        ASSERT_EQ(raw.size() % (frames_per_tick * 2), 0u);
        mono.resize(raw.size() / 2);
        for (size_t i = 0; i < mono.size(); i++)
            mono[i] = (uint8_t(raw[2 * i]) + uint8_t(raw[2 * i + 1])) * 0.5f - 128.0f;
        ticks_captured = int(mono.size() / frames_per_tick);
    }

    // The capture's first frame of the tick that brought race_clock to
    // `clock` (the last tick of the run is the last block).
    long first_frame_of(int clock) const
    {
        long block = long(ticks_captured) - 1 - long(passes.back().clock - clock);
        return block * frames_per_tick;
    }

    // Windows of `span` ticks from the gate drop on, each with the engine
    // state the synthesis saw when it wrote what the window plays.
    std::vector<window> measure_windows(int span) const
    {
        std::vector<window> out;
        for (int clock = race_start_tick; clock + span + heard_after <= passes.back().clock; clock += span) {
            window w{};
            w.clock = clock;
            w.first = first_frame_of(clock + heard_after);
            w.count = long(span) * frames_per_tick;
            if (w.first < 0)
                continue;
            w.open = w.closed = true;
            float low = 1e9f, high = 0;
            int n = 0;
            for (const pass_state& p : passes)
                if (p.clock > clock && p.clock <= clock + span) {
                    w.rpm += p.rpm;
                    w.torque += p.torque;
                    w.firing += p.firing;
                    w.speed += p.speed;
                    w.gear = std::max(w.gear, p.gear);
                    w.open = w.open && p.throttle;
                    w.closed = w.closed && !p.throttle;
                    low = std::min(low, p.rpm);
                    high = std::max(high, p.rpm);
                    n++;
                }
            if (n == 0)
                continue;
            w.rpm /= float(n);
            w.torque /= float(n);
            w.firing /= float(n);
            w.speed /= float(n);
            w.spread = high - low;
            w.rms = rms(mono, w.first, w.count);
            w.dominant = dominant_frequency(mono, w.first, w.count);
            out.push_back(w);
        }
        return out;
    }

    std::string home, user;
    std::vector<pass_state> passes;
    std::vector<float> mono;
    int ticks_captured = 0;
};


TEST_F(EngineSoundRun, ThrottleThroughTheGearsThenClosedChangesLoudnessAndPitch)
{
    start();
    if (HasFatalFailure())
        return;
    ride_until(race_start_tick, false);
    // Full throttle for five seconds (the automatic gearbox shifts up), then
    // the throttle closed for three.
    push_key(SDL_SCANCODE_X, true);
    ride_until(race_clock + 5 * 128, true);
    push_key(SDL_SCANCODE_X, false);
    ride_until(race_clock + 3 * 128, false);
    if (HasFatalFailure())
        return;
    finish();
    if (HasFatalFailure())
        return;

    std::vector<window> windows = measure_windows(32);
    for (const window& w : windows)
        printf("t %5.2f  %-6s  gear %d  rpm %6.0f  torque %6.2f  firing %5.1f Hz  rms %6.2f  dominant %4.0f Hz\n",
            (w.clock - race_start_tick) / 128.0, w.open ? "open" : w.closed ? "closed" : "-", w.gear, w.rpm, w.torque,
            w.firing, w.rms, w.dominant);
    ASSERT_GT(windows.size(), 24u);

    // Above 5000 rpm the loudest tone is the firing frequency itself: the
    // pitch rises with the engine through the gears and falls with it once
    // the throttle closes.
    double top = 0, last_closed = 0;
    int heard = 0;
    for (const window& w : windows) {
        if (w.rpm < 5000 || w.spread > 0.15f * w.rpm || !(w.open || w.closed))
            continue;
        EXPECT_NEAR(w.dominant, w.firing, w.firing * 0.06) << "at " << w.clock;
        heard++;
        if (w.open)
            top = std::max(top, w.dominant);
        else
            last_closed = w.dominant;
    }
    EXPECT_GT(heard, 15);
    EXPECT_GT(top, 1.3 * last_closed) << "the pitch did not fall after the throttle closed";

    // Loudness: the open throttle pulls the engine hard and is heard louder
    // than the closed one at the same engine speed.
    const window* last_open = nullptr;
    for (const window& w : windows)
        if (w.open)
            last_open = &w;
    ASSERT_TRUE(last_open);
    EXPECT_GE(last_open->gear, 1) << "the gearbox did not shift up";
    // Loudness with the throttle open against closed at the same engine
    // speed: every closed window paired with each open one within 4 % of
    // its rpm (in any gear: the ground, loose sand on the run into the
    // first bend, may drag the engine down faster than the gearbox shifts).
    double open_rms = 0, closed_rms = 0;
    int pairs = 0;
    for (const window& c : windows) {
        if (!c.closed || c.rpm < 5000)
            continue;
        for (const window& o : windows) {
            if (!o.open || std::fabs(o.rpm - c.rpm) > 0.04f * c.rpm)
                continue;
            open_rms += o.rms;
            closed_rms += c.rms;
            pairs++;
        }
    }
    ASSERT_GT(pairs, 0);
    open_rms /= pairs;
    closed_rms /= pairs;
    printf("%d open and closed windows at the same rpm: open rms %.2f, closed rms %.2f\n", pairs, open_rms, closed_rms);
    EXPECT_GT(open_rms, 1.3 * closed_rms);
    // And the whole ride: loud on the throttle, quiet once it has closed and
    // the engine has run down.
    EXPECT_GT(last_open->rms, 2 * windows.back().rms);
}

// The chase camera moves with the bike it follows, so the bike's engine is
// heard at its own pitch however fast the two go: the period of the capture
// matches the firing frequency at speed. (A listener left standing would
// hear a bike riding away from it at 50 ft/s about 4 % flat.)
TEST_F(EngineSoundRun, AChasedBikeIsHeardAtItsOwnPitch)
{
    start();
    if (HasFatalFailure())
        return;
    push_key(SDL_SCANCODE_TAB, true);
    push_key(SDL_SCANCODE_TAB, false);
    ride_until(race_start_tick, false);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(view_mode, 3) << "Tab did not bring the chase camera";
    push_key(SDL_SCANCODE_X, true);
    ride_until(race_clock + 4 * 128, true);
    if (HasFatalFailure())
        return;
    finish();
    if (HasFatalFailure())
        return;

    int fast = 0;
    for (const window& w : measure_windows(16)) {
        // Steady windows only: the engine held within 1 % (on the limiter).
        if (w.speed < 40 || w.spread > 0.01f * w.rpm)
            continue;
        double expected = capture_rate / double(w.firing);
        double period = period_frames(mono, w.first, w.count, expected * 0.8, expected * 1.25);
        double ratio = expected / period;
        printf("speed %5.1f ft/s  firing %5.1f Hz  heard %5.1f Hz  ratio %.4f\n", w.speed, w.firing,
            capture_rate / period, ratio);
        EXPECT_NEAR(ratio, 1.0, 0.015) << "at " << w.speed << " ft/s";
        fast++;
    }
    EXPECT_GE(fast, 4) << "the bike never rode steadily at speed";
}

} // namespace
