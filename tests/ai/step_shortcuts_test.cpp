// The shortcuts of the bikes' own steps and their auto pilots give the
// answers of the long way round: the grip clamp's test that lets the drive
// leave out an atan2, the rider's test for the ground under it in the air
// against the deepest sphere test, the traffic views of one round of steps
// after a bike's frame has changed its speed alone, and the traffic look's
// tests of the boxes' spans against testing every pair of box edges, the
// steering angle read once a pose against ODE's own, the ground normals kept
// under the line points against the terrain's, and the line planner's join
// table and chain walk against the plain pairwise ones.

#include "shipped_race.h"

#include "ai/auto_pilot_local.h"
#include "sim/dynamics_local.h"
#include "support/race_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

bool same_bits(float a, float b)
{
    return !memcmp(&a, &b, sizeof a);
}

float ulps_away(float v, int n)
{
    for (; n > 0; n--)
        v = std::nextafter(v, HUGE_VALF);
    for (; n < 0; n++)
        v = std::nextafter(v, -HUGE_VALF);
    return v;
}

// The floor without the library call, against the library's floor: whole
// numbers and fractions either side of 0, the float steps around each whole
// number, the last floats whose floor fits an int, the ends of the range and
// random numbers of every size in between.
TEST(FloorShortcut, TheFloorIsTheLibrarysFloor)
{
    std::vector<float> cases = {0.0f, -0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 1.5f, -1.5f, 0.999999f, -0.999999f,
        1e-30f, -1e-30f, 8388607.5f, -8388607.5f, 8388608.0f, -8388608.0f, 16777217.0f, -16777217.0f,
        2147483520.0f, -2147483520.0f, -2147483648.0f};
    for (float whole : {1.0f, 2.0f, 3.0f, 100.0f, 4096.0f, 1048575.0f}) {
        for (float w : {whole, -whole}) {
            cases.push_back(w);
            cases.push_back(std::nextafter(w, 0.0f));
            cases.push_back(std::nextafter(w, 2.0f * w));
        }
    }
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int n = 0; n < 20000; n++)
        cases.push_back(unit(random) * std::ldexp(1.0f, n % 31));
    for (float v : cases)
        ASSERT_EQ(auto_pilot::floor_int(v), int(std::floor(v))) << "floor of " << v;
}

// Leans anywhere and leans on the clamp's two ends and a few float steps
// either side of them, over ground slopes up to well past the test's own
// range: wherever the test keeps a lean, the clamp with the slope's exact
// atan2 keeps it, bit for bit.
TEST(LeanBound, ALeanTheTestKeepsTheExactClampKeeps)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int kept = 0, kept_on_an_end = 0, refused = 0;
    for (int n = 0; n < 400000; n++) {
        double y = 0.4 + 0.6 * unit(random);
        double x = (unit(random) - 0.5) * (n % 4 == 0 ? 0.02 : 1.4);
        if (n % 16 == 0)
            y = -y; // a slope past the vertical: never kept by the test
        float roll = float(2.4 * (unit(random) - 0.5));
        float limit = float(0.05 + 1.13 * unit(random));
        float tilt = float(std::atan2(x, y));
        float bank = roll - tilt;
        float lo = bank - limit, hi = bank + limit;
        float lean;
        bool on_end = n % 3 != 0;
        if (on_end)
            lean = ulps_away(n % 2 ? lo : hi, int(unit(random) * 9.0) - 4);
        else
            lean = float(4.0 * (unit(random) - 0.5));
        if (!auto_pilot::lean_within(lean, roll, x, y, limit)) {
            refused++;
            continue;
        }
        EXPECT_GT(y, 0.0);
        float clamped = auto_pilot::clampf(lean, lo, hi);
        ASSERT_TRUE(same_bits(clamped, lean)) << "lean " << lean << " roll " << roll << " x " << x << " y " << y
                                              << " limit " << limit << ": clamped to " << clamped;
        kept++;
        kept_on_an_end += on_end;
    }
    // The test keeps most leans well inside, and some right on an end.
    EXPECT_GT(kept, 40000);
    EXPECT_GT(kept_on_an_end, 1000);
    EXPECT_GT(refused, 40000);
    // What holds no number is never kept.
    EXPECT_FALSE(auto_pilot::lean_within(NAN, 0.0f, 0.0, 1.0, 0.5f));
    EXPECT_FALSE(auto_pilot::lean_within(0.0f, NAN, 0.0, 1.0, 0.5f));
    EXPECT_FALSE(auto_pilot::lean_within(0.0f, 0.0f, NAN, 1.0, 0.5f));
    EXPECT_FALSE(auto_pilot::lean_within(0.0f, 0.0f, 0.0, NAN, 0.5f));
    EXPECT_FALSE(auto_pilot::lean_within(0.0f, 0.0f, 0.0, 1.0, NAN));
}

class StepShortcuts : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(race_test::open_shipped_world());
    }
    void TearDown() override
    {
        race_test::close_world();
    }
};

// Spheres of the rider's size and others all over the shipped ground, from
// sunk to well clear, many of them just grazing it: the ground test the
// rider in the air asks answers what the deepest sphere test finds.
TEST_F(StepShortcuts, TheRidersGroundTestAnswersTheDeepestSphereTest)
{
    shipped_race::start_race(1, 1, 1, robot_skill_count - 1);
    ASSERT_NE(slot_bike[0], nullptr);
    const terrain* t = the_terrain;
    ASSERT_NE(t, nullptr);
    std::mt19937 random(23);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    float field = float(t->grid_size - 1) * t->spacing;
    const float radii[] = {slot_bike[0]->info.rider_rest_pos[1] + 1.0f, 0.25f, 1.0f, 6.0f};

    int touching = 0, spheres = 0;
    for (float r : radii)
        for (int n = 0; n < 12000; n++, spheres++) {
            float x = field * unit(random), z = field * unit(random);
            float ground = terrain_height_at(t, x, z);
            float y = n % 2 ? ground + r * (3.0f * unit(random) - 1.0f)
                            : ground + r + 0.01f * r * (unit(random) - 0.5f); // grazing
            v3 c = {x, y, z};
            float centre[3] = {x, y, z}, point[3], normal[3], depth;
            int deepest = collide_sphere_terrain(t, centre, r, point, normal, &depth);
            ASSERT_EQ(sphere_touches_terrain(t, c, r), deepest)
                << "sphere of radius " << r << " at " << x << " " << y << " " << z;
            touching += deepest;
        }
    EXPECT_GT(touching, spheres / 4);
    EXPECT_LT(touching, spheres * 3 / 4);
}

// A field after the drop: one bike's frame given a new velocity (its place
// unchanged) after the round's views were taken, and its step noted; every
// bike's traffic ahead through the round's index is then what a look at
// every slot finds.
TEST_F(StepShortcuts, TrafficAfterABikeChangedOnlyItsSpeedIsTrafficOverEverySlot)
{
    constexpr int riders = 40;
    shipped_race::start_race(riders, 7, 1, robot_skill_count - 1);
    for (int s = 0; s < riders; s++)
        ASSERT_NE(slot_bike[s], nullptr);
    while (race_clock < race_start_tick + 3 * 128)
        race_tick();

    int changed_answers = 0;
    for (int n = 0; n < 40; n++) {
        race_tick();
        bike* b = slot_bike[n % riders];
        dVector3 keep;
        memcpy(keep, dBodyGetLinearVel(b->frame), sizeof keep);
        const bike* before[rider_slot_count];
        for (int s = 0; s < riders; s++)
            before[s] = auto_pilot_traffic_ahead(slot_bike[s]);
        auto_pilot_traffic_begin();
        // Fast toward the bike it is nearest, or along x.
        const bike* toward = nullptr;
        float nearest = 1e30f;
        const dReal* p = dBodyGetPosition(b->frame);
        for (int s = 0; s < riders; s++) {
            const dReal* q = dBodyGetPosition(slot_bike[s]->frame);
            float d = float((q[0] - p[0]) * (q[0] - p[0]) + (q[2] - p[2]) * (q[2] - p[2]));
            if (slot_bike[s] != b && d < nearest) {
                nearest = d;
                toward = slot_bike[s];
            }
        }
        const dReal* q = dBodyGetPosition(toward->frame);
        double dx = q[0] - p[0], dz = q[2] - p[2], l = std::sqrt(dx * dx + dz * dz);
        if (l > 0)
            dBodySetLinearVel(b->frame, 60 * dx / l, keep[1], 60 * dz / l);
        else
            dBodySetLinearVel(b->frame, 60, keep[1], 0);
        auto_pilot_traffic_moved(b);
        const bike* got[rider_slot_count];
        for (int s = 0; s < riders; s++)
            got[s] = auto_pilot_traffic_ahead(slot_bike[s]);
        auto_pilot_traffic_end();
        for (int s = 0; s < riders; s++) {
            const bike* expected = auto_pilot_traffic_ahead(slot_bike[s]);
            EXPECT_EQ(got[s], expected) << "slot " << s << " with slot " << b->slot << " sped up, tick " << race_clock;
            changed_answers += expected != before[s];
        }
        dBodySetLinearVel(b->frame, keep[0], keep[1], keep[2]);
    }
    // The new speeds changed what some bikes see ahead.
    EXPECT_GT(changed_answers, 0);
}

// The traffic ahead of a bike the long way round: every slot's box made
// afresh and every pair of edges tested, with no test of the boxes' spans.
struct long_way_box {
    float box[4][3], pos[3], dir[3], reach;
};

long_way_box long_way_box_of(const bike* b)
{
    long_way_box o;
    velocity_axes axes;
    auto_pilot_velocity_axes(b, &axes);
    const dReal* p = dBodyGetPosition(b->frame);
    const dReal* v = dBodyGetLinearVel(b->frame);
    float vf[3] = {float(v[0]), float(v[1]), float(v[2])};
    float s = std::sqrt(vf[0] * vf[0] + vf[1] * vf[1] + vf[2] * vf[2]);
    float centre[3] = {float(p[0]), 0.0f, float(p[2])};
    make_quad_corners(o.box, centre, &axes, -2, -(4 + s), 2, 4);
    for (int k = 0; k < 3; k++) {
        o.pos[k] = float(p[k]);
        o.dir[k] = s > 0 ? vf[k] / s : 0.0f;
    }
    o.reach = 6.0f + s;
    return o;
}

const bike* long_way_traffic_ahead(const bike* b)
{
    long_way_box own = long_way_box_of(b);
    const bike* chosen = nullptr;
    float best = 1000000;
    for (int slot = 0; slot < rider_slot_count; slot++) {
        const bike* other = slot_bike[slot];
        if (!other || other == b || !other->frame)
            continue;
        long_way_box o = long_way_box_of(other);
        float dx = o.pos[0] - own.pos[0], dz = o.pos[2] - own.pos[2];
        float d2 = dx * dx + dz * dz;
        for (int k = 0; k < 4; k++) {
            const float* a0 = o.box[k];
            const float* a1 = o.box[(k + 1) % 4];
            const float* b0 = own.box[k];
            const float* b1 = own.box[(k + 1) % 4];
            if (!straddles_line_xz(a0, a1, b0, b1) || !straddles_line_xz(b0, b1, a0, a1))
                continue;
            float d[3] = {o.pos[0] - own.pos[0], o.pos[1] - own.pos[1], o.pos[2] - own.pos[2]};
            float sum[3] = {own.dir[0] + o.dir[0], own.dir[1] + o.dir[1], own.dir[2] + o.dir[2]};
            if (d2 < best && d[0] * sum[0] + d[1] * sum[1] + d[2] * sum[2] > 0) {
                best = d2;
                chosen = other;
            }
            break;
        }
    }
    return chosen;
}

// Bikes thrown down close together over a patch of ground, pointing and
// moving every way at all speeds, some standing still, over and over: each
// one's traffic ahead, inside a round of steps and outside one, is what the
// long way round finds.
TEST_F(StepShortcuts, TrafficAheadOfBikesCloseTogetherIsWhatEveryEdgeTestFinds)
{
    constexpr int riders = 24;
    shipped_race::start_race(riders, 3, 1, robot_skill_count - 1);
    for (int s = 0; s < riders; s++)
        ASSERT_NE(slot_bike[s], nullptr);
    std::mt19937 random(5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int found = 0, looks = 0;
    for (int n = 0; n < 400; n++) {
        double spread = n % 2 ? 30.0 : 120.0;
        for (int s = 0; s < riders; s++) {
            dBodyID frame = slot_bike[s]->frame;
            dBodySetPosition(frame, 500 + spread * unit(random), 20 + 2 * unit(random), 700 + spread * unit(random));
            double speed = s % 6 == 0 ? 0.0 : 80.0 * unit(random), heading = 6.2832 * unit(random);
            dBodySetLinearVel(frame, speed * std::cos(heading), 4 * (unit(random) - 0.5), speed * std::sin(heading));
        }
        const bike* expected[rider_slot_count];
        for (int s = 0; s < riders; s++) {
            expected[s] = long_way_traffic_ahead(slot_bike[s]);
            ASSERT_EQ(auto_pilot_traffic_ahead(slot_bike[s]), expected[s]) << "slot " << s << ", throw " << n;
            found += expected[s] != nullptr;
            looks++;
        }
        auto_pilot_traffic_begin();
        for (int s = 0; s < riders; s++)
            ASSERT_EQ(auto_pilot_traffic_ahead(slot_bike[s]), expected[s]) << "slot " << s << " in a round, throw " << n;
        auto_pilot_traffic_end();
    }
    // Traffic was found often, and often not.
    EXPECT_GT(found, looks / 10);
    EXPECT_LT(found, looks * 9 / 10);
}

bool same_normal(const float a[3], const float b[3])
{
    return !memcmp(a, b, 3 * sizeof(float));
}

// Mid-race, in rounds of steps, the normals under every bike's coming line
// points are the terrain's to the bit: asked again, after the ground under
// them was raised (as the editor raises it, its height generation counted
// up), and after a round that does not follow on from the last.
TEST_F(StepShortcuts, TheNormalsKeptUnderTheLineAreTheTerrainsNormals)
{
    constexpr int riders = 8;
    shipped_race::start_race(riders, 6, 1, robot_skill_count - 1);
    while (race_clock < race_start_tick + 4 * 128)
        race_tick();
    terrain* t = the_terrain;
    ASSERT_NE(t, nullptr);
    auto check_every_line = [&](const char* when) {
        int asked = 0;
        for (int s = 0; s < riders; s++) {
            const bike* b = slot_bike[s];
            int n = b->current_line.count, first = b->line_target > 2 ? b->line_target - 2 : 0;
            for (int k = first; k < n && k < first + 8; k++) {
                const line_point& p = *grow_array_at<line_point>(&b->current_line, k);
                float kept[3], plain[3];
                auto_pilot::line_point_normal(b, p.x, p.z, kept);
                terrain_normal_at(t, p.x, p.z, plain);
                EXPECT_TRUE(same_normal(kept, plain)) << when << ": slot " << s << " point " << k;
                asked++;
            }
        }
        EXPECT_GT(asked, riders * 4) << when;
    };
    for (int n = 0; n < 20; n++) {
        race_tick();
        auto_pilot_traffic_begin();
        check_every_line("asked");
        check_every_line("asked again");
        auto_pilot_traffic_end();
    }
    // Every grid point under the lines raised by a different amount.
    race_tick();
    auto_pilot_traffic_begin();
    int raised = 0;
    for (int s = 0; s < riders; s++) {
        const bike* b = slot_bike[s];
        for (int k = 0; k < b->current_line.count; k++) {
            const line_point& p = *grow_array_at<line_point>(&b->current_line, k);
            int i = int(p.x / t->spacing), j = int(p.z / t->spacing);
            for (int dj = 0; dj < 2; dj++)
                for (int di = 0; di < 2; di++)
                    if (i + di >= 0 && i + di < t->grid_size && j + dj >= 0 && j + dj < t->grid_size) {
                        t->heights[(j + dj) * t->grid_size + i + di] += 0.25f * float((i + 2 * j + di) % 7 + 1);
                        raised++;
                    }
        }
    }
    t->height_generation++;
    ASSERT_GT(raised, 0);
    check_every_line("raised ground");
    auto_pilot_traffic_end();
    // A round that is not the next tick's.
    race_clock += 5;
    auto_pilot_traffic_begin();
    check_every_line("a later round");
    auto_pilot_traffic_end();
}

// Mid-race, every bike's steering angle is ODE's to the bit, asked once or
// twice; a fork turned a little and turned back is seen both times.
TEST_F(StepShortcuts, TheSteeringAngleIsWhatODEGivesForEveryPose)
{
    constexpr int riders = 8;
    shipped_race::start_race(riders, 4, 1, robot_skill_count - 1);
    for (int s = 0; s < riders; s++)
        ASSERT_NE(slot_bike[s], nullptr);
    while (race_clock < race_start_tick + 4 * 128)
        race_tick();
    int turned = 0;
    for (int n = 0; n < 60; n++) {
        race_tick();
        for (int s = 0; s < riders; s++) {
            const bike* b = slot_bike[s];
            float ode = float(dJointGetHingeAngle(b->steering));
            ASSERT_TRUE(same_bits(steering_angle(b), ode)) << "slot " << s << ", tick " << race_clock;
            ASSERT_TRUE(same_bits(steering_angle(b), ode)) << "slot " << s << " asked again, tick " << race_clock;
        }
        // The fork of one bike turned about its own axis and back.
        bike* b = slot_bike[n % riders];
        dQuaternion keep, turn, q;
        memcpy(keep, dBodyGetQuaternion(b->fork_upper), sizeof keep);
        dQFromAxisAndAngle(turn, 0, 1, 0, 0.01 * (n % 5 + 1));
        dQMultiply0(q, keep, turn);
        float before = steering_angle(b);
        dBodySetQuaternion(b->fork_upper, q);
        float ode = float(dJointGetHingeAngle(b->steering));
        ASSERT_TRUE(same_bits(steering_angle(b), ode)) << "turned fork of slot " << b->slot;
        turned += !same_bits(ode, before);
        dBodySetQuaternion(b->fork_upper, keep);
        ASSERT_TRUE(same_bits(steering_angle(b), float(dJointGetHingeAngle(b->steering))))
            << "fork of slot " << b->slot << " turned back";
    }
    EXPECT_GT(turned, 50);
}

// The chain walk the plain way: every start against every join, no row
// left out.
void plain_link_segments(uint8_t* back, int32_t* chain, int first, int count, int cost_type)
{
    constexpr int L = line_slots_per_segment;
    static int32_t next[chain_table_size];
    for (int n = first; n < first + count; n++) {
        int from = line_store_index(n), to = line_store_index(n + 1);
        bool joins[L][L];
        for (int i = 0; i < L; i++)
            for (int j = 0; j < L; j++) {
                const line_slot* a = line_store_slot(from, i);
                const line_slot* c = line_store_slot(to, j);
                joins[i][j] = a && c && lines_join(a, c);
            }
        int32_t cost[L];
        for (int i = 0; i < L; i++) {
            const line_slot* slot = line_store_slot(from, i);
            cost[i] = slot ? line_cost(slot, cost_type) : 1000000;
        }
        if (n == first) {
            for (int i = 0; i < L; i++)
                for (int x = 0; x < L; x++)
                    chain[i * L + x] = joins[i][x] ? cost[i] : chain_cost_none;
            continue;
        }
        uint8_t* table = back + size_t(n - first) * chain_table_size;
        for (int r = 0; r < L; r++)
            for (int x = 0; x < L; x++) {
                int32_t best = chain_cost_none;
                uint8_t via = chain_line_none;
                for (int i = 0; i < L; i++) {
                    if (!joins[i][x])
                        continue;
                    int32_t c = cost[i] + chain[r * L + i];
                    if (c < chain_cost_none && c < best) {
                        best = c;
                        via = uint8_t(i);
                    }
                }
                next[r * L + x] = best;
                table[r * L + x] = via;
            }
        memcpy(chain, next, sizeof next);
    }
}

// Over the shipped lines (and the same lines with some runs priced below
// nothing), the join table is lines_join of every pair, and the chain walk
// gives the plain walk's chains and back tables for every start and cost
// type.
TEST_F(StepShortcuts, TheLinePlannersWalkIsThePlainPairwiseWalk)
{
    shipped_race::start_race(1, 2, 1, robot_skill_count - 1);
    int segments = line_store_segments();
    ASSERT_GT(segments, 2);
    constexpr int L = line_slots_per_segment, depth = 8;
    int joined = 0, filled = 0;
    for (int n = 0; n < segments; n++) {
        int from = line_store_index(n), to = line_store_index(n + 1);
        bool joins[L][L];
        line_join_table(joins, from, to);
        for (int i = 0; i < L; i++) {
            const line_slot* a = line_store_slot(from, i);
            filled += a && a->point_count > 0;
            for (int j = 0; j < L; j++) {
                const line_slot* c = line_store_slot(to, j);
                ASSERT_EQ(joins[i][j], a && c && lines_join(a, c) != 0) << "index " << from << " line " << i
                                                                           << " to index " << to << " line " << j;
                joined += joins[i][j];
            }
        }
    }
    EXPECT_GT(joined, 0);
    EXPECT_GT(filled, 0);
    EXPECT_LT(filled, segments * L); // empty slots too, whose rows reach nothing

    static int32_t chain[chain_table_size], plain_chain[chain_table_size];
    static uint8_t back[depth * chain_table_size], plain_back[depth * chain_table_size];
    for (int priced_below = 0; priced_below < 2; priced_below++) {
        if (priced_below)
            for (int n = 0; n < segments; n += 3)
                for (int i = 0; i < L; i += 2)
                    if (line_slot* slot = line_store_slot(line_store_index(n), i)) {
                        slot->runs = 6;
                        slot->time_sum = -6000;
                    }
        for (int cost_type = 0; cost_type < 4; cost_type++)
            for (int first = 0; first < segments; first++) {
                memset(back, 0xee, sizeof back);
                memset(plain_back, 0xee, sizeof plain_back);
                auto_pilot_link_segments(back, chain, first, depth, cost_type);
                plain_link_segments(plain_back, plain_chain, first, depth, cost_type);
                ASSERT_EQ(memcmp(chain, plain_chain, sizeof chain), 0)
                    << "chains from segment " << first << ", cost type " << cost_type << ", " << priced_below;
                ASSERT_EQ(memcmp(back, plain_back, sizeof back), 0)
                    << "back tables from segment " << first << ", cost type " << cost_type << ", " << priced_below;
            }
    }
}

// The walk keeps each pair of segments' join table from one pick to the
// next: after every kind of change to the lines it reads (a leading line's
// end moved or its speed raised, a following line's start moved, a line
// emptied, a line learnt into an empty slot, a line cut short) the walk
// still gives the plain walk's chains and back tables.
TEST_F(StepShortcuts, TheKeptJoinTablesFollowEveryChangeOfTheLines)
{
    shipped_race::start_race(1, 2, 1, robot_skill_count - 1);
    int segments = line_store_segments();
    ASSERT_GT(segments, 2);
    constexpr int L = line_slots_per_segment, depth = 8;
    static int32_t chain[chain_table_size], plain_chain[chain_table_size];
    static uint8_t back[depth * chain_table_size], plain_back[depth * chain_table_size];
    auto walks_agree = [&](const char* after) {
        for (int first = 0; first < segments; first++) {
            for (int cost_type : {0, 2}) {
                auto_pilot_link_segments(back, chain, first, depth, cost_type);
                plain_link_segments(plain_back, plain_chain, first, depth, cost_type);
                if (memcmp(chain, plain_chain, sizeof chain) || memcmp(back, plain_back, sizeof back)) {
                    ADD_FAILURE() << "after " << after << ": walk from segment " << first << ", cost type "
                                  << cost_type;
                    return false;
                }
            }
        }
        return true;
    };
    // The joins from index from into index to, the plain way.
    auto joins_between = [&](int from, int to) {
        int n = 0;
        for (int i = 0; i < L; i++)
            for (int j = 0; j < L; j++) {
                const line_slot* a = line_store_slot(from, i);
                const line_slot* c = line_store_slot(to, j);
                n += a && c && lines_join(a, c);
            }
        return n;
    };
    ASSERT_TRUE(walks_agree("nothing changed"));

    // A line that leads into at least one following line, and one of those.
    int from = -1, to = -1, lead = -1, follow = -1, empty = -1;
    for (int n = 0; n < segments && lead < 0; n++) {
        int f = line_store_index(n), t = line_store_index(n + 1);
        for (int i = 0; i < L && lead < 0; i++)
            for (int j = 0; j < L && lead < 0; j++) {
                const line_slot* a = line_store_slot(f, i);
                const line_slot* c = line_store_slot(t, j);
                if (a && c && lines_join(a, c)) {
                    from = f, to = t, lead = i, follow = j;
                }
            }
    }
    ASSERT_GE(lead, 0);
    for (int j = 0; j < L && empty < 0; j++)
        if (line_store_slot(to, j)->point_count == 0)
            empty = j;
    line_slot* a = line_store_slot(from, lead);
    line_slot* c = line_store_slot(to, follow);
    for (int i = 0; i < L; i++)
        if (line_slot* slot = line_store_slot(from, i)) {
            slot->runs = 6;
            slot->time_sum = 600 + 10 * i;
        }
    ASSERT_TRUE(walks_agree("the runs were priced"));

    int joined = joins_between(from, to);
    line_point& end = a->points[a->point_count - 1];
    end.x += 40.0f;
    EXPECT_NE(joins_between(from, to), joined);
    ASSERT_TRUE(walks_agree("a leading line's end moved"));
    end.x -= 40.0f;
    ASSERT_TRUE(walks_agree("the end moved back"));

    c->points[0].speed = 0.0f;
    a->points[a->point_count - 1].speed = 400.0f;
    EXPECT_NE(joins_between(from, to), joined);
    ASSERT_TRUE(walks_agree("a leading line's end speed raised"));

    c->points[1].z += 25.0f;
    ASSERT_TRUE(walks_agree("a following line's start moved"));

    // A copy of the following line learnt into an empty slot of its segment.
    if (empty >= 0) {
        line_slot* fresh = line_store_slot(to, empty);
        fresh->points = static_cast<line_point*>(malloc(size_t(c->point_count) * sizeof(line_point)));
        memcpy(fresh->points, c->points, size_t(c->point_count) * sizeof(line_point));
        fresh->point_count = c->point_count;
        fresh->line_id = ++line_id_counter;
        fresh->points[1].z -= 25.0f;
        a->points[a->point_count - 1].speed = c->points[0].speed;
        ASSERT_TRUE(walks_agree("a line learnt into an empty slot"));
    }

    // The leading line cut short to two points: it leads nowhere.
    int keep_count = a->point_count;
    a->point_count = 2;
    ASSERT_TRUE(walks_agree("a leading line cut short"));
    a->point_count = keep_count;
    ASSERT_TRUE(walks_agree("the line's length given back"));

    line_slot_empty(c);
    ASSERT_TRUE(walks_agree("a following line emptied"));
    line_slot_empty(a);
    ASSERT_TRUE(walks_agree("a leading line emptied"));
}

} // namespace
