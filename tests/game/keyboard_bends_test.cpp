// The bends of the shipped Rabbit Hill against what the keys give. The
// held-lock turning radius of the player's bike (default setup, level dirt)
// is measured from 10 to 60 ft/s; each bend of the course's line is found
// with its radius; and a rider at the keyboard rides into each on full
// throttle from the bend before (leaving that one at the speed held keys
// take it round), steering along the course: the speed it arrives with, and
// the radius held keys give at that speed, against the bend's. No bend may
// ask a tighter turn than held keys give at the speed the throttle reaches
// before it.

#include "support/keyboard_rider.h"
#include "support/turning.h"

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

using course_rider::course_point;

constexpr double pi = 3.14159265358979;

struct bend {
    size_t from, apex, to; // course points
    double radius;         // ft, the tightest over 16 ft either side
    bool right;
};

// The curvature (1/ft, positive turning right) at each course point, from
// the circle through the points 16 ft either side.
std::vector<double> curvatures(const std::vector<course_point>& c)
{
    std::vector<double> k(c.size(), 0.0);
    for (size_t i = 8; i + 8 < c.size(); i++) {
        const course_point &a = c[i - 8], &b = c[i], &d = c[i + 8];
        double abx = b.x - a.x, abz = b.z - a.z, bdx = d.x - b.x, bdz = d.z - b.z;
        double cross = abx * bdz - abz * bdx;
        double la = std::hypot(abx, abz), lb = std::hypot(bdx, bdz), lc = std::hypot(d.x - a.x, d.z - a.z);
        k[i] = la > 0 && lb > 0 && lc > 0 ? 2 * cross / (la * lb * lc) : 0;
    }
    return k;
}

// The bends: stretches turning one way tighter than a 300 ft radius through
// at least 20 degrees (a wiggle of the traced line is no bend).
std::vector<bend> bends_of(const std::vector<course_point>& c)
{
    std::vector<double> k = curvatures(c);
    std::vector<bend> out;
    size_t i = 0;
    while (i < k.size()) {
        if (std::fabs(k[i]) < 1.0 / 300.0) {
            i++;
            continue;
        }
        bool right = k[i] > 0;
        size_t from = i, apex = i;
        double turned = 0;
        while (i < k.size() && std::fabs(k[i]) >= 1.0 / 300.0 && (k[i] > 0) == right) {
            if (std::fabs(k[i]) > std::fabs(k[apex]))
                apex = i;
            turned += 2.0 * std::fabs(k[i]); // the points are 2 ft apart
            i++;
        }
        if (turned >= 20.0 * pi / 180.0)
            out.push_back({from, apex, i - 1, 1.0 / std::fabs(k[apex]), right});
    }
    return out;
}

// Held-lock radius at speed v from the measured table, linear between its
// speeds and growing with v^2 past the last.
double lock_radius(const std::vector<std::pair<double, double>>& table, double v)
{
    if (v <= table.front().first)
        return table.front().second;
    for (size_t i = 1; i < table.size(); i++)
        if (v <= table[i].first) {
            double f = (v - table[i - 1].first) / (table[i].first - table[i - 1].first);
            return table[i - 1].second + f * (table[i].second - table[i - 1].second);
        }
    const auto& last = table.back();
    return last.second * (v / last.first) * (v / last.first);
}

// The fastest speed at which held keys take a bend of radius r round.
double lock_speed(const std::vector<std::pair<double, double>>& table, double r)
{
    double v = table.front().first;
    while (v < 120 && lock_radius(table, v + 0.5) <= r)
        v += 0.5;
    return v;
}

TEST(KeyboardBends, EachBendOfTheShippedCourseAgainstHeldKeys)
{
    ASSERT_TRUE(race_test::open_shipped_world());
    bike* b = keyboard_test::start_player_race();
    ASSERT_NE(b, nullptr);

    std::vector<std::pair<double, double>> table;
    for (double v = 10; v <= 60; v += 5) {
        keyboard_turning::turn t = keyboard_turning::held_lock_turn(b, v);
        ASSERT_FALSE(t.fell) << v;
        // Measured at the speed asked for, or the table says nothing of it.
        ASSERT_NEAR(t.speed, v, 0.15 * v) << "the throttle did not hold the speed";
        ASSERT_GT(t.radius, 0) << v;
        table.push_back({t.speed, t.radius});
        printf("held full lock at %.0f ft/s: radius %.0f ft (mean speed %.1f ft/s, lean %.2f rad)\n", v, t.radius,
            t.speed, t.lean);
    }

    const timing_gate& start = gate_records[0];
    std::vector<course_point> course = course_rider::trace_course(the_terrain, {start.x, start.z}, 1);
    ASSERT_GT(course.size(), 1000u);
    std::vector<bend> bends = bends_of(course);
    ASSERT_GE(bends.size(), 4u);

    keyboard_test::keyboard_rider r;
    keyboard_test::plan(&r, the_terrain, course);
    int asking = 0;
    for (size_t n = 0; n < bends.size(); n++) {
        const bend& e = bends[n];
        // From the bend before at the speed the keys take it round; the
        // first from the start line at a standstill.
        size_t from = n == 0 ? 0 : bends[n - 1].to;
        double leave = n == 0 ? 0.0 : lock_speed(table, bends[n - 1].radius);
        const course_point &p = course[from], &q = course[from + 1];
        keyboard_turning::launch(b, p.x, p.z, q.x - p.x, q.z - p.z, leave);
        r.at = from;
        r.steer_key = 0;
        r.stopped_since = r.backing_until = -1;
        keyboard_test::key_state held;
        double arrival = -1, fastest = 0;
        int falls = 0;
        bool down = false;
        for (int tick = 0; tick < 30 * 128 && arrival < 0; tick++) {
            keyboard_test::key_state k = tick % 8 == 0 ? keyboard_test::decide(&r, b, 10 * 128 + tick) : held;
            k.throttle = true;
            k.front_brake = k.rear_brake = k.upshift = k.back_up = false;
            keyboard_test::input_tick(&held, k);
            race_tick();
            const dReal* v = dBodyGetLinearVel(b->frame);
            fastest = std::max(fastest, std::hypot(v[0], v[2]));
            falls += b->crash_timer > 0 && !down;
            down = b->crash_timer > 0;
            if (r.at >= e.from)
                arrival = std::hypot(v[0], v[2]);
        }
        keyboard_test::input_tick(&held, keyboard_test::key_state{});
        ASSERT_GE(arrival, 0) << "never reached bend " << n;
        double needs = lock_radius(table, arrival);
        bool too_tight = needs > e.radius;
        asking += too_tight;
        printf("bend %zu (%s, apex at %.0f, %.0f, %.0f ft long): radius %.0f ft; arrives at %.1f ft/s on full "
               "throttle from %.0f ft before, where held keys turn %.0f ft; the keys take it round up to %.1f ft/s%s\n",
            n, e.right ? "right" : "left", course[e.apex].x, course[e.apex].z, 2.0 * double(e.to - e.from), e.radius,
            arrival, 2.0 * double(e.from - from), needs, lock_speed(table, e.radius),
            too_tight ? ": tighter than the keys give" : "");
        printf("   fastest on the way %.1f ft/s, falls %d\n", fastest, falls);
        // A fall on the way would slow the bike: the speed would not be the
        // one the throttle reaches.
        EXPECT_EQ(falls, 0) << "on the way into bend " << n;
        EXPECT_FALSE(too_tight) << "bend " << n << " (radius " << e.radius << " ft) is reached at " << arrival
                                << " ft/s, where held keys turn " << needs << " ft";
    }
    printf("%d of %zu bends ask a tighter turn than held keys give at the speed the throttle reaches\n", asking,
        bends.size());
    EXPECT_EQ(asking, 0);
    race_test::close_world();
}

} // namespace
