// Leaving the course on the shipped Rabbit Hill: a bike ridden off the
// course straight toward each edge of the field rides over the grass toward
// the wall of the rim that holds the riders in, turns round short of it and
// is back on the course within 20 s of turning. The bike is ridden along
// lines of the test's own, in a race set up the way the game sets one up,
// once by the auto pilot's riding controller and once by a rider at the
// keyboard (the default keys through the game's input dispatch).

#include "course_rider.h"
#include "support/keyboard_rider.h"

#include "files/files.h"
#include "game/game.h"
#include "support/gl_context.h"
#include "support/race_world.h"
#include "support/test_support.h"
#include "track/track.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct flat_point {
    double x, z;
};

// A line for the riding controller: straights and arcs (curvature 1/ft,
// positive turning right, from +x toward +z) from (x, z) heading (dx, dz),
// a point every quarter second of riding, just above the ground.
std::vector<line_point> line_of(const terrain* t, double x, double z, double dx, double dz,
    const std::vector<std::pair<double, double>>& pieces, const std::vector<double>& speeds)
{
    std::vector<line_point> line;
    double heading = std::atan2(dz, dx);
    auto add = [&](double speed) {
        line.push_back({float(x), terrain_height_at(t, float(x), float(z)) + 2.0f, float(z), float(speed), 0.0f});
    };
    add(speeds[0]);
    double carry = 0;
    for (size_t p = 0; p < pieces.size(); p++) {
        double length = pieces[p].first, curvature = pieces[p].second, speed = speeds[p];
        int steps = std::max(1, int(length / 0.1));
        double ds = length / steps;
        for (int k = 0; k < steps; k++) {
            heading += curvature * ds * 0.5;
            x += ds * std::cos(heading);
            z += ds * std::sin(heading);
            heading += curvature * ds * 0.5;
            carry += ds / speed;
            if (carry >= 0.25) {
                carry -= 0.25;
                add(speed);
            }
        }
    }
    return line;
}

double distance_to_segment(flat_point p, flat_point a, flat_point b)
{
    double ex = b.x - a.x, ez = b.z - a.z, l2 = ex * ex + ez * ez;
    double u = l2 > 0 ? std::clamp(((p.x - a.x) * ex + (p.z - a.z) * ez) / l2, 0.0, 1.0) : 0.0;
    return std::hypot(p.x - a.x - u * ex, p.z - a.z - u * ez);
}

// The nearest statue (hay bale, tyres, tree, banner post, start gate) to a
// polyline, in feet.
double statue_clearance(const std::vector<line_point>& line)
{
    double best = 1e30;
    for (int i = 0; i < statue_list.count; i++) {
        const statue& s = *grow_array_at<statue>(&statue_list, i);
        for (size_t k = 0; k + 1 < line.size(); k++)
            best = std::min(
                best, distance_to_segment({s.x, s.z}, {line[k].x, line[k].z}, {line[k + 1].x, line[k + 1].z}));
    }
    return best;
}

// Who rides: the auto pilot's riding controller along the line, or a rider
// holding the default keys, following the line's points at its speeds.
enum rider_kind { controller, keyboard };

struct edge_rider {
    rider_kind kind;
    bike* b;
    course_rider::rider pilot;
    keyboard_test::keyboard_rider person;
    keyboard_test::key_state held;
    int ticks = 0;

    void follow(const std::vector<line_point>& line)
    {
        if (kind == controller) {
            pilot.b = b;
            pilot.line = line;
            course_rider::rider_start(&pilot);
            return;
        }
        // The line's points resampled 2 ft apart, each at the speed of the
        // line point it follows.
        std::vector<course_rider::course_point> points;
        for (const line_point& p : line)
            points.push_back({p.x, p.z});
        person.course = course_rider::resample(points, 2.0);
        person.wanted.clear();
        size_t k = 0;
        for (const course_rider::course_point& c : person.course) {
            while (k + 1 < line.size() &&
                   std::hypot(line[k + 1].x - c.x, line[k + 1].z - c.z) < std::hypot(line[k].x - c.x, line[k].z - c.z))
                k++;
            person.wanted.push_back(line[k].speed);
        }
        person.at = 0;
    }

    void tick()
    {
        if (kind == controller) {
            pilot.upset_ticks = 0; // never put back on the course: the ride is the bike's own
            course_rider::rider_tick(&pilot);
        } else {
            // A person's hands move some 16 times a second.
            keyboard_test::key_state k = ticks % 8 == 0 ? keyboard_test::decide(&person, b, ticks) : held;
            keyboard_test::input_tick(&held, k);
        }
        ticks++;
        race_tick();
    }
};

class FieldEdge : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(race_test::open_shipped_world());
        learn_lines = 0;
    }
    void TearDown() override { race_test::close_world(); }

    void ride_to_each_edge_and_back(rider_kind kind);

    bool on_course(const dReal* p) const
    {
        const terrain* t = the_terrain;
        int n = 1 << t->size_log2;
        int tx = int(p[0] / t->tile_size), tz = int(p[2] / t->tile_size);
        if (tx < 0 || tz < 0 || tx >= n || tz >= n)
            return false;
        return t->tilemap[size_t(tz) * size_t(n) + size_t(tx)] != t->tilemap[0];
    }
};

void FieldEdge::ride_to_each_edge_and_back(rider_kind kind)
{
    bike* b = keyboard_test::start_player_race();
    ASSERT_NE(b, nullptr);
    const char* who = kind == controller ? "controller" : "keyboard";
    const terrain* t = the_terrain;
    const double field = (t->grid_size - 1) * double(t->spacing);
    const dReal* gate = dBodyGetPosition(b->frame);
    std::vector<course_rider::course_point> course =
        course_rider::trace_course(the_terrain, {gate[0], gate[2]}, 1);
    ASSERT_GT(course.size(), 1000u);

    // Toward each edge, turning back where the half turn (40 ft across)
    // ends 14 ft short of the foot of the rim's wall, 36 ft from the edge.
    struct edge_case {
        const char* name;
        double dx, dz;  // toward the edge
        double turn_at; // feet from the edge where the rider turns back
    } cases[] = {{"-x", -1, 0, 90}, {"+x", 1, 0, 90}, {"-z", 0, -1, 90}, {"+z", 0, 1, 90}};
    for (const edge_case& e : cases) {
        const double turn_at = e.turn_at;
        SCOPED_TRACE(e.name);
        auto to_edge = [&](double x, double z) {
            return e.dx < 0 ? x : e.dx > 0 ? field - x : e.dz < 0 ? z : field - z;
        };
        // The point of the course nearest the edge from which the way out,
        // round and back is clear of every statue by 8 ft. The turn at the
        // edge goes toward the middle of the field.
        const double radius = 40.0;
        std::vector<size_t> order(course.size());
        for (size_t k = 0; k < order.size(); k++)
            order[k] = k;
        std::sort(order.begin(), order.end(), [&](size_t a, size_t c) {
            return to_edge(course[a].x, course[a].z) < to_edge(course[c].x, course[c].z);
        });
        std::vector<line_point> out_line, back_line;
        double turn = 0;
        flat_point from{};
        bool found = false;
        for (size_t k = 0; k < order.size() && !found; k += 7) {
            from = {course[order[k]].x, course[order[k]].z};
            double out = to_edge(from.x, from.z);
            // Turning right takes the heading from (dx, dz) to (-dz, dx).
            double mx = field / 2 - from.x, mz = field / 2 - from.z;
            turn = (-e.dz * mx + e.dx * mz) > 0 ? 1.0 / radius : -1.0 / radius;
            out_line = line_of(t, from.x, from.z, e.dx, e.dz, {{out + 60, 0}}, {20});
            back_line = line_of(t, from.x + e.dx * (out - turn_at), from.z + e.dz * (out - turn_at), e.dx, e.dz,
                {{3.14159265 * radius, turn}, {out + 60, 0}}, {16, 20});
            found = statue_clearance(out_line) > 8 && statue_clearance(back_line) > 8;
        }
        ASSERT_TRUE(found);

        // On the course at rest, facing the edge; held for half a second,
        // then away.
        bike_drop_from(b, float(from.x), terrain_height_at(t, float(from.x), float(from.z)), float(from.z),
            float(std::atan2(-e.dx, -e.dz)));
        bike_wake(b);
        race_start_tick = kind == controller ? race_clock + 64 : race_clock - 10 * 128;
        edge_rider r{kind, b, {}, {}, {}, 0};
        r.follow(out_line);

        // Out toward the edge: the ground beside the course is ridden up to
        // the rim.
        int left = race_clock, reached = -1;
        while (race_clock < left + 60 * 128) {
            r.tick();
            const dReal* p = dBodyGetPosition(b->frame);
            if (to_edge(p[0], p[2]) < turn_at) {
                reached = race_clock;
                break;
            }
        }
        ASSERT_GE(reached, 0) << "never reached the place to turn";
        const dReal* p = dBodyGetPosition(b->frame);
        const dReal* rot = dBodyGetRotation(b->frame);
        printf("%s, edge %s, turning %.0f ft from it: left the course at (%.0f, %.0f), there after %.1f s at "
               "(%.0f, %.0f)\n",
            who, e.name, turn_at, from.x, from.z, (reached - left) * tick_length, p[0], p[2]);

        // Round and back: from where the bike is, along its heading.
        double hx = -rot[2], hz = -rot[10], hl = std::hypot(hx, hz);
        back_line = line_of(t, p[0], p[2], hx / hl, hz / hl,
            {{3.14159265 * radius, turn}, {to_edge(p[0], p[2]) + field, 0}}, {16, 20});
        r.follow(back_line);
        int turned = race_clock, back = -1;
        while (race_clock < turned + 20 * 128) {
            r.tick();
            if (on_course(dBodyGetPosition(b->frame))) {
                back = race_clock;
                break;
            }
        }
        p = dBodyGetPosition(b->frame);
        printf("%s, edge %s: %s after %.1f s at (%.0f, %.0f), crashed %d\n", who, e.name,
            back >= 0 ? "on the course" : "not back",
            (race_clock - turned) * tick_length, p[0], p[2], b->crash_timer > 0);
        EXPECT_GE(back, 0) << "not back on the course 20 s after turning";
        EXPECT_EQ(r.pilot.put_backs, 0);
    }
}

TEST_F(FieldEdge, TheRidingControllerRidesToEachEdgeAndBackOntoTheCourse)
{
    ride_to_each_edge_and_back(controller);
}

TEST_F(FieldEdge, AKeyboardRiderRidesToEachEdgeAndBackOntoTheCourse)
{
    ride_to_each_edge_and_back(keyboard);
}

} // namespace
