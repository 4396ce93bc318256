// The bike pairs the race tick tests: the sort and sweep along x keeps
// every pair whose bounds are not apart, and drops the pairs far apart
// along x.

#include "bike_fixture.h"
#include "contact_fixture.h"

#include "sim/lanes_local.h"
#include "sim/sim.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include <cmath>
#include <limits>
#include <random>

namespace {

bool marked(const bike_pair_rows& rows, int i, int j)
{
    return (rows.near[i][j >> 6] >> (j & 63)) & 1;
}

// Fields of bounds: a bunch at the gate, a spread field, some just
// overlapping, some holding no number or far too large to sweep.
TEST(BikePairs, TheSweepKeepsEveryPairNotApartAndDropsTheFarOnes)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct field {
        int count;
        float spread; // feet along x and z
        int odd_every; // every n-th bound is odd (0: none)
    } fields[] = {{1, 10, 0}, {2, 5, 0}, {8, 30, 0}, {40, 60, 0}, {160, 40, 0}, {160, 2000, 0}, {160, 600, 7},
        {97, 300, 3}, {160, 0, 0}};
    bike_pair_rows rows;
    for (const field& f : fields) {
        for (int round = 0; round < 20; round++) {
            bike_bound bounds[rider_slot_count];
            for (int i = 0; i < f.count; i++) {
                bounds[i] = {{1000.0f + f.spread * unit(random), 50.0f * unit(random), 1000.0f + f.spread * unit(random)},
                    4.0f + 3.0f * unit(random)};
                if (i % 5 == 1 && i > 0) {
                    // Just overlapping the one before along x.
                    bounds[i] = bounds[i - 1];
                    bounds[i].centre[0] += 0.99f * (bounds[i - 1].radius + bounds[i].radius);
                }
                if (f.odd_every && i % f.odd_every == 0) {
                    const float odd[] = {nan, inf, -inf, 1e30f, 2e5f};
                    int k = (i / f.odd_every + round) % 5;
                    bounds[i].centre[(i + round) % 3] = odd[k];
                    if (k == 4)
                        bounds[i].radius = 1e9f;
                }
                if (f.odd_every && i % (2 * f.odd_every + 1) == 0)
                    bounds[i].radius = nan;
            }
            bike_near_pairs(bounds, f.count, &rows);
            int kept = 0, far = 0;
            for (int i = 0; i < f.count; i++)
                for (int j = 0; j < f.count; j++) {
                    if (j <= i) {
                        ASSERT_FALSE(marked(rows, i, j)) << i << " " << j;
                        continue;
                    }
                    bool apart = bike_bounds_apart(&bounds[i], &bounds[j]);
                    if (!apart) {
                        ASSERT_TRUE(marked(rows, i, j)) << "bounds " << i << " and " << j << " of " << f.count;
                        kept++;
                    }
                    float gap = std::fabs(bounds[i].centre[0] - bounds[j].centre[0]) - bounds[i].radius -
                                bounds[j].radius;
                    bool sweepable = true;
                    for (int k : {i, j})
                        for (float v : {bounds[k].centre[0], bounds[k].centre[1], bounds[k].centre[2], bounds[k].radius})
                            sweepable = sweepable && std::fabs(v) < 1000.0f + f.spread + 100.0f;
                    if (sweepable && gap > 3.0f) {
                        ASSERT_FALSE(marked(rows, i, j)) << "bounds " << i << " and " << j << ", " << gap << " ft apart";
                        far++;
                    }
                }
            if (f.count > 1 && f.spread > 100.0f) {
                EXPECT_GT(far, 0);
                EXPECT_GT(kept, 0);
            }
        }
    }
}

using BikeBounds = sim_test::BikeWorld;

// A bike's bound as its definition gives it: round the frame, reaching over
// every part with a shape (each from its body's position, as far as the
// shape's bounding radius) and over each wheel's torus, with the slack.
bike_bound plain_bound(const bike* b)
{
    auto at = [](dBodyID body) {
        const dReal* p = dBodyGetPosition(body);
        return std::array<float, 3>{float(p[0]), float(p[1]), float(p[2])};
    };
    std::array<float, 3> c = at(b->frame);
    float radius = 0.0f;
    auto grow = [&](dBodyID body, float reach) {
        std::array<float, 3> p = at(body);
        float dx = p[0] - c[0], dy = p[1] - c[1], dz = p[2] - c[2];
        float r = std::sqrt(dx * dx + dy * dy + dz * dz) + reach;
        if (r > radius || r != r)
            radius = r;
    };
    const std::pair<shape_instance*, dBodyID> parts[7] = {{b->front_wheel_shape, b->front_wheel},
        {b->rear_wheel_shape, b->rear_wheel}, {b->frame_shape, b->frame}, {b->fork_upper_shape, b->fork_upper},
        {b->fork_lower_shape, b->fork_lower}, {b->swingarm_shape, b->swingarm}, {b->rider_shape, b->rider}};
    for (const auto& p : parts)
        if (p.first)
            grow(p.second, p.first->bounding_radius);
    for (const wheel_contact* w : {&b->front_contact, &b->rear_contact})
        grow(w->body, w->major_radius + w->minor_radius);
    return {{c[0], c[1], c[2]}, radius + 0.25f};
}

// The bound in poses a race meets (parts where the bike puts them, a rider
// thrown clear, a wheel torn far off) and with a wheel or a part without a
// shape of its own, or a part holding no number: the plain bound, bit for
// bit.
TEST_F(BikeBounds, TheBoundIsThePlainOneInEveryPose)
{
    bike* b = make();
    // Wheels with shapes of their own, as the shipped bikes' are; the test
    // bike's own (none, or files) are put back before it is freed.
    contact_test::test_shape front_shape({contact_test::sphere_at(0, 0, 0.8f, 0.35f), contact_test::sphere_at(0, 0.8f, 0, 0.35f)});
    contact_test::test_shape rear_shape({contact_test::sphere_at(0, 0, -0.9f, 0.4f)});
    shape_instance* own_wheels[2] = {b->front_wheel_shape, b->rear_wheel_shape};
    b->front_wheel_shape = front_shape.instance;
    b->rear_wheel_shape = rear_shape.instance;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    dBodyID bodies[7] = {b->front_wheel, b->rear_wheel, b->frame, b->fork_upper, b->fork_lower, b->swingarm, b->rider};
    shape_instance** shapes[7] = {&b->front_wheel_shape, &b->rear_wheel_shape, &b->frame_shape, &b->fork_upper_shape,
        &b->fork_lower_shape, &b->swingarm_shape, &b->rider_shape};
    ASSERT_EQ(b->front_contact.body, b->front_wheel);
    struct pose_case {
        const char* name;
        float spread;     // feet each part may lie from its place
        int torn;         // a body moved far off (-1: none)
        int without;      // a part whose shape is taken away (-1: none)
        bool no_number;   // the torn body holds no number
    } cases[] = {
        {"as made", 0.0f, -1, -1, false},
        {"jostled", 0.5f, -1, -1, false},
        {"rider thrown", 0.5f, 6, -1, false},
        {"front wheel torn off", 0.2f, 0, -1, false},
        {"rear wheel torn off, no shape", 0.2f, 1, 1, false},
        {"front wheel without a shape", 0.3f, -1, 0, false},
        {"frame holding no number", 0.0f, 2, -1, true},
        {"front wheel holding no number", 0.0f, 0, -1, true},
    };
    dReal home[7][3];
    for (int k = 0; k < 7; k++)
        memcpy(home[k], dBodyGetPosition(bodies[k]), sizeof home[k]);
    for (const pose_case& c : cases) {
        for (int round = 0; round < 20; round++) {
            for (int k = 0; k < 7; k++)
                dBodySetPosition(bodies[k], home[k][0] + c.spread * unit(random), home[k][1] + c.spread * unit(random),
                    home[k][2] + c.spread * unit(random));
            if (c.torn >= 0) {
                const dReal* p = dBodyGetPosition(bodies[c.torn]);
                dReal off = c.no_number ? dReal(NAN) : dReal(10.0f + 2.0f * unit(random));
                dBodySetPosition(bodies[c.torn], p[0] + off, p[1], p[2] - off);
            }
            shape_instance* kept = c.without >= 0 ? *shapes[c.without] : nullptr;
            if (c.without >= 0)
                *shapes[c.without] = nullptr;
            bike_bound ours, plain = plain_bound(b), read;
            bike_bound_of(b, &ours);
            // The same within a reading of the pair round's poses.
            bike_pair_poses_begin(&b, 1);
            bike_bound_of(b, &read);
            bike_pair_poses_end();
            if (c.without >= 0)
                *shapes[c.without] = kept;
            EXPECT_EQ(memcmp(&ours, &plain, sizeof ours), 0) << c.name << ", round " << round;
            EXPECT_EQ(memcmp(&read, &plain, sizeof read), 0) << c.name << ", round " << round << ", poses read";
            if (c.no_number)
                EXPECT_NE(ours.radius, ours.radius) << c.name;
            // A torn-off wheel (its torus) or part with a shape widens it.
            else if (c.torn >= 0 && (c.torn < 2 || *shapes[c.torn]))
                EXPECT_GT(ours.radius, 8.0f) << c.name;
            else
                EXPECT_GT(ours.radius, 1.0f) << c.name;
        }
    }
    b->front_wheel_shape = own_wheels[0];
    b->rear_wheel_shape = own_wheels[1];
}

} // namespace
