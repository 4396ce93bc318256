// Closed-loop riding: a real bike of the first shipped model, on a flat
// field with the shipped track's dirt, ridden along made-up lines by the
// auto pilot (and by the line-making tool's scripted rider) through the
// whole physics. Long turns at speed, an S-bend and a slow hairpin must be
// ridden without a fall and close to the line.

#include "closed_loop.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace closed_loop;

// The shipped track's dirt tile: its friction and rolling-resistance points
// as the track's tileinfo file gives them.
struct tile_curves {
    std::vector<float> friction, friction_keys;
    std::vector<float> resist_a, resist_b, resist_keys;
};

tile_curves shipped_dirt()
{
    tile_curves out, current;
    std::string text = test_support::read_file(std::string(BRAKMOOR_BUILD_DIR) + "/rabbithill/tileinfo");
    std::string texture;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        float a, b, c;
        char name[256];
        if (sscanf(line.c_str(), "texture %255s", name) == 1) {
            texture = name;
        } else if (sscanf(line.c_str(), "friction %f %f", &a, &b) == 2) {
            current.friction.push_back(a);
            current.friction_keys.push_back(b);
        } else if (sscanf(line.c_str(), "roll_resist %f %f %f", &a, &b, &c) == 3) {
            current.resist_a.push_back(a);
            current.resist_b.push_back(b);
            current.resist_keys.push_back(c);
        } else if (line.rfind("addtile", 0) == 0) {
            if (texture == "@dirt.png")
                return current;
            current = {};
        }
    }
    return out;
}

class ClosedLoopRiding : public ClosedLoop {
protected:
    void SetUp() override
    {
        ClosedLoop::SetUp();
        tile_curves dirt = shipped_dirt();
        ASSERT_FALSE(dirt.friction.empty()) << "the shipped tileinfo has a dirt tile";
        terrain* t = ground.t;
        for (int k = 0; k < tile_curve_points; k++) {
            bool f = size_t(k) < dirt.friction.size(), r = size_t(k) < dirt.resist_keys.size();
            t->tile_friction[0][k] = f ? dirt.friction[size_t(k)] : 0.0f;
            t->tile_friction_keys[0][k] = f ? dirt.friction_keys[size_t(k)] : 0.0f;
            t->tile_roll_resist[0][k][0] = r ? dirt.resist_a[size_t(k)] : 0.0f;
            t->tile_roll_resist[0][k][1] = r ? dirt.resist_b[size_t(k)] : 0.0f;
            t->tile_roll_resist_keys[0][k] = r ? dirt.resist_keys[size_t(k)] : 0.0f;
        }
    }

    void expect_ridden(const char* name, const std::vector<line_point>& line, float seconds, float off_line)
    {
        ride_figures f = ride(line, seconds);
        EXPECT_FALSE(f.fell) << name << ": fell after " << f.fell_at << " s, leaning " << f.worst_roll;
        EXPECT_GE(f.seconds, seconds - 0.01f) << name << ": the line ended early";
        EXPECT_LT(f.worst_offset, off_line) << name << ": mean " << f.mean_offset << " ft off the line";
        TearDown();
        SetUp();
    }
};

// Long turns at 35 to 50 ft/s, leaning 20 to 40 degrees: the turn at
// 50 ft/s round 100 ft asks for 0.78 g, within the dirt's grip.
TEST_F(ClosedLoopRiding, AutoPilotHoldsLongTurnsAtSpeed)
{
    struct {
        const char* name;
        float radius, speed;
    } turns[] = {
        {"100 ft right at 35 ft/s", 100, 35},
        {"100 ft left at 35 ft/s", -100, 35},
        {"200 ft right at 55 ft/s", 200, 55},
        {"100 ft right at 50 ft/s", 100, 50},
        {"100 ft left at 50 ft/s", -100, 50},
    };
    for (const auto& c : turns)
        expect_ridden(c.name, circle_line(c.radius, c.speed, 3), 20, 4);
}

// Bends one way and the other: the lean swings through upright each time.
TEST_F(ClosedLoopRiding, AutoPilotRidesSBends)
{
    expect_ridden("80 ft bends at 35 ft/s", s_bend_line(80, 35), 20, 4);
    expect_ridden("100 ft bends at 50 ft/s", s_bend_line(100, 50), 20, 4);
}

// A half turn of 25 ft radius at 15 ft/s: the far leg of the hairpin lies
// behind the bike, and neither rider's target may run onto it early.
TEST_F(ClosedLoopRiding, BothRidersTakeASlowHairpin)
{
    pilot = true;
    expect_ridden("auto pilot", hairpin_line(25, 15), 15, 3);
    pilot = false;
    expect_ridden("scripted rider", hairpin_line(25, 15), 15, 3);
}

} // namespace
