// A real bike of a shipped model ridden by the auto pilot's riding
// controller on a flat field of dirt, along a line made of straights and
// arcs: the world, the line, the ride and what it measures.
#pragma once

#include "course_rider.h"

#include "ai/ai.h"

#include "files/files.h"
#include "game/game.h"
#include "net/net.h"
#include "sim/sim.h"
#include "support/flat_ground.h"
#include "support/gl_context.h"
#include "support/race_world.h"
#include "support/rolling_start.h"
#include "support/test_support.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace closed_loop {

// A 2048 x 2048 ft field at height 10, grid points 4 ft apart, every tile
// of type 0 until a test gives the tile curves of its own.
struct field : test_support::flat_ground {
    field() : flat_ground(8, 4.0f, 10.0f) { t->max_height = t->min_height = 10.0f; }
};

// A piece of a line: a length of path bending with a curvature (1/ft,
// positive to the right), ridden at a speed.
struct piece {
    float length, curvature, speed;
};

// The auto pilot's kind of line: a point every quarter second of riding,
// 2 ft above the ground, from (x, z) heading along (dx, dz).
inline std::vector<line_point> make_line(float x, float z, float dx, float dz, const std::vector<piece>& pieces)
{
    std::vector<line_point> line;
    float heading = std::atan2(dz, dx);
    line.push_back({x, 12.0f, z, pieces.empty() ? 0.0f : pieces[0].speed, 0.0f});
    float carry = 0;
    for (const piece& p : pieces) {
        // Small steps along the piece; a point whenever a quarter second
        // of riding has gone by.
        const int steps = std::max(1, int(p.length / 0.05f));
        float ds = p.length / float(steps);
        for (int k = 0; k < steps; k++) {
            heading += p.curvature * ds * 0.5f;
            x += ds * std::cos(heading);
            z += ds * std::sin(heading);
            heading += p.curvature * ds * 0.5f;
            carry += ds / p.speed;
            if (carry >= 0.25f) {
                carry -= 0.25f;
                line.push_back({x, 12.0f, z, p.speed, 0.0f});
            }
        }
    }
    return line;
}

// The horizontal distance from (x, z) to the line's polyline.
inline float distance_to_line(const std::vector<line_point>& line, float x, float z)
{
    float best = 1e30f;
    for (size_t i = 0; i + 1 < line.size(); i++) {
        float ax = line[i].x, az = line[i].z, bx = line[i + 1].x - ax, bz = line[i + 1].z - az;
        float l2 = bx * bx + bz * bz;
        float t = l2 > 0 ? std::clamp(((x - ax) * bx + (z - az) * bz) / l2, 0.0f, 1.0f) : 0.0f;
        float ex = x - (ax + t * bx), ez = z - (az + t * bz);
        best = std::min(best, ex * ex + ez * ez);
    }
    return std::sqrt(best);
}

// What one ride measured.
struct ride_figures {
    float seconds = 0;       // ridden before the end or the fall
    bool fell = false;       // the frame leant past 1 rad, or a crash began
    float fell_at = -1;      // s
    float worst_offset = 0;  // ft from the line, after the first second
    float mean_offset = 0;   // ft
    float worst_roll = 0;    // rad
    float saturated = 0;     // share of ticks with the steering at a stop
    float steer_flips = 0;   // reversals between the stops per second
};

// The world the rides happen in: ODE with the game's gravity, the shipped
// bike data, the flat field as the loaded terrain, no timing gates.
class ClosedLoop : public ::testing::Test {
protected:
    field ground;
    terrain* loaded_terrain = nullptr;
    bike* b = nullptr;
    // True: the auto pilot proper rides (its own per-tick entry from the
    // race tick); false: the scripted rider of the line-making tool rides,
    // through the same controller, before each race tick.
    bool pilot = true;
    course_rider::rider scripted;

    void SetUp() override
    {
        static std::string user;
        if (user.empty()) {
            user = test_support::temp_dir();
            std::filesystem::create_directories(user + "/Brakmoor");
            setenv("QZ_HOME", BRAKMOOR_BUILD_DIR, 1);
            setenv("XDG_DATA_HOME", user.c_str(), 1);
        }
        ASSERT_TRUE(render_test::gl_context_open());
        texture_compression = 0;
        race_test::open_world();
        loaded_terrain = the_terrain;
        the_terrain = ground.t;
        udp_socket = -1;
        time_trial_mode = 0;
        race_clock = 0;
        race_start_tick = 0;
        for (int s = 0; s < rider_slot_count; s++) {
            slot_bike[s] = nullptr;
            slot_control[s] = 0;
        }
        object_grid_rebuild();
    }

    void TearDown() override
    {
        for (bike*& s : slot_bike)
            s = nullptr;
        if (b)
            bike_free(b);
        b = nullptr;
        object_grid_free();
        the_terrain = loaded_terrain;
        dJointGroupDestroy(contact_group);
        dWorldDestroy(ode_world);
        ode_world = nullptr;
        contact_group = nullptr;
        dCloseODE();
    }

    // A bike of the model on the ground at the line's first point, heading
    // along the line and already rolling at its speed in a fitting gear,
    // with the line as its current line (and the auto pilot's options) and
    // one gate passed, as any rider out on the course.
    void start(const std::vector<line_point>& line, const char* model = "vrf450(2013)")
    {
        b = bike_create(model, 0, "7", nullptr, nullptr, nullptr, nullptr);
        slot_bike[0] = b;
        slot_control[0] = pilot ? 2 : 0;
        const line_point& p = line[0];
        const line_point& q = line[1];
        float yaw = std::atan2(-(q.x - p.x), -(q.z - p.z));
        bike_drop_from(b, p.x, terrain_height_at(the_terrain, p.x, p.z), p.z, yaw);
        bike_wake(b);
        // The start at the gate is long over.
        race_start_tick = race_clock - 10 * 128;
        if (pilot)
            bike_set_autopilot_personality(b, "cruiser");
        test_support::set_rolling(b, yaw, p.speed);
        bike_set_gates_passed(b, 1);
        scripted.b = b;
        scripted.line = line;
        course_rider::rider_start(&scripted);
    }

    // One tick: the scripted rider's inputs when it rides, the race tick.
    void tick()
    {
        if (!pilot)
            course_rider::rider_tick(&scripted);
        race_tick();
    }

    // Rides the line for the time (s), or until the bike falls.
    ride_figures ride(const std::vector<line_point>& line, float seconds, const char* model = "vrf450(2013)",
        const std::function<void(int)>& watch = nullptr)
    {
        start(line, model);
        ride_figures out;
        int ticks = int(seconds * 128), flips = 0, last_stop = 0;
        double offsets = 0;
        int counted = 0;
        for (int k = 0; k < ticks; k++) {
            tick();
            if (watch)
                watch(k);
            out.seconds = float(k + 1) / 128;
            float roll = body_roll_angle(b->frame);
            out.worst_roll = std::max(out.worst_roll, std::fabs(roll));
            if (std::fabs(roll) > 1.0f || b->crash_timer > 0) {
                out.fell = true;
                out.fell_at = out.seconds;
                break;
            }
            const dReal* f = dBodyGetPosition(b->frame);
            float offset = distance_to_line(line, float(f[0]), float(f[2]));
            if (k >= 128) {
                out.worst_offset = std::max(out.worst_offset, offset);
                offsets += offset;
                counted++;
            }
            if (std::fabs(b->steer) >= 0.999f) {
                out.saturated += 1;
                int stop = b->steer > 0 ? 1 : -1;
                if (last_stop && stop != last_stop)
                    flips++;
                last_stop = stop;
            }
            if (b->line_target >= b->current_line.count - 1)
                break;
        }
        out.saturated /= out.seconds * 128;
        out.steer_flips = float(flips) / out.seconds;
        out.mean_offset = counted ? float(offsets / counted) : 0.0f;
        return out;
    }
};

// Lines of the rides, starting toward +x in the field's middle part.
inline std::vector<line_point> straight_line(float speed, float length)
{
    return make_line(200, 1024, 1, 0, {{length, 0, speed}});
}

// Round and round a circle (to the right when the radius is positive).
inline std::vector<line_point> circle_line(float radius, float speed, float turns)
{
    float r = std::fabs(radius);
    return make_line(1024, 1024 - radius, 1, 0, {{turns * 2 * 3.14159265f * r, 1 / radius, speed}});
}

// A straight, a right bend, a left bend, a right bend and a straight.
inline std::vector<line_point> s_bend_line(float radius, float speed)
{
    float q = 3.14159265f / 2 * radius;
    return make_line(300, 1024, 1, 0,
        {{100, 0, speed}, {q, 1 / radius, speed}, {2 * q, -1 / radius, speed}, {2 * q, 1 / radius, speed},
            {q, -1 / radius, speed}, {300, 0, speed}});
}

// A straight, a half turn to the right at walking pace, a straight back.
inline std::vector<line_point> hairpin_line(float radius, float speed)
{
    return make_line(800, 1024, 1, 0,
        {{60, 0, speed}, {3.14159265f * radius, 1 / radius, speed}, {200, 0, speed}});
}

} // namespace closed_loop
