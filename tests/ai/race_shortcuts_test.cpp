// The race tick's shortcuts on the shipped Rabbit Hill give the answers of
// the long way round: the wheel's ground test over the tyre's cells finds
// what it finds over the wheel's whole reach, and the auto pilot's look for
// traffic through the index of one round of steps finds what a look at
// every slot finds.

#include "shipped_race.h"

#include "sim/contacts_local.h"
#include "support/race_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

namespace {

class RaceShortcuts : public ::testing::Test {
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

struct wheel_answer {
    int found;
    float point[3], normal[3], depth;
};

bool same_bits(const wheel_answer& a, const wheel_answer& b)
{
    if (a.found != b.found)
        return false;
    if (!a.found)
        return true;
    return !memcmp(a.point, b.point, sizeof a.point) && !memcmp(a.normal, b.normal, sizeof a.normal) &&
           !memcmp(&a.depth, &b.depth, sizeof a.depth);
}

// Wheels of the shipped bike in random poses all over the shipped ground,
// from sunk to clear of it, leant every way and some lying flat.
TEST_F(RaceShortcuts, TheTyresCellsHoldEveryWheelContactTheWheelsReachFinds)
{
    shipped_race::start_race(1, 1, 1, robot_skill_count - 1);
    ASSERT_NE(slot_bike[0], nullptr);
    const terrain* t = the_terrain;
    ASSERT_NE(t, nullptr);
    std::mt19937 random(39);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    float field = float(t->grid_size - 1) * t->spacing;

    int contacts = 0, narrower = 0, poses = 0;
    for (wheel_contact* w : {&slot_bike[0]->front_contact, &slot_bike[0]->rear_contact}) {
        float r1 = w->major_radius, r2 = w->minor_radius;
        for (int n = 0; n < 20000; n++, poses++) {
            float x = field * unit(random), z = field * unit(random);
            float y = terrain_height_at(t, x, z) + (r1 + r2) * (3.5f * unit(random) - 1.0f);
            dQuaternion q;
            if (n % 8 == 0) {
                // Lying flat, near enough.
                q[0] = 0.7071;
                q[1] = 0.7071;
                q[2] = 0.01 * (unit(random) - 0.5f);
                q[3] = 0.01 * (unit(random) - 0.5f);
            } else if (n % 2 == 0) {
                // Upright, pointing any way and leant a little.
                double yaw = 6.2832 * unit(random), lean = 0.6 * (unit(random) - 0.5f);
                q[0] = std::cos(yaw / 2) * std::cos(lean / 2);
                q[1] = std::cos(yaw / 2) * std::sin(lean / 2);
                q[2] = std::sin(yaw / 2) * std::cos(lean / 2);
                q[3] = -std::sin(yaw / 2) * std::sin(lean / 2);
            } else {
                for (int k = 0; k < 4; k++)
                    q[k] = unit(random) - 0.5f;
            }
            dBodySetPosition(w->body, x, y, z);
            dBodySetQuaternion(w->body, q);

            dVector3 p;
            memcpy(p, dBodyGetPosition(w->body), sizeof p);
            v3 c = {float(p[0]), float(p[1]), float(p[2])};
            cell_range reach = terrain_cells_under(t, c, r1 + r2);
            cell_range tyre = tyre_cells_under(t, w);
            ASSERT_GE(tyre.i0, reach.i0);
            ASSERT_LE(tyre.i1, reach.i1);
            ASSERT_GE(tyre.j0, reach.j0);
            ASSERT_LE(tyre.j1, reach.j1);
            narrower += (tyre.i1 - tyre.i0) * (tyre.j1 - tyre.j0) < (reach.i1 - reach.i0) * (reach.j1 - reach.j0);

            wheel_answer all = {}, ours = {};
            all.found = collide_wheel_terrain_deepest_in(t, w, reach, all.point, all.normal, &all.depth);
            ours.found = collide_wheel_terrain_deepest(t, w, ours.point, ours.normal, &ours.depth);
            contacts += all.found;
            ASSERT_TRUE(same_bits(all, ours)) << "wheel at " << x << " " << y << " " << z << " q " << q[0] << " "
                                              << q[1] << " " << q[2] << " " << q[3] << ": depth " << all.depth
                                              << " over the reach, " << ours.depth << " over the tyre";
        }
    }
    // Enough of both kinds to mean something.
    EXPECT_GT(contacts, poses / 4);
    EXPECT_LT(contacts, poses * 3 / 4);
    EXPECT_GT(narrower, poses / 4);
}

// A full field after the drop, bunched and then spread: at every tick, each
// bike's traffic ahead through the round's index against a look at every
// slot, and again after one bike has been moved far along the course.
TEST_F(RaceShortcuts, TrafficThroughTheIndexIsTrafficOverEverySlot)
{
    constexpr int riders = 60;
    shipped_race::start_race(riders, 5, 1, robot_skill_count - 1);
    for (int s = 0; s < riders; s++)
        ASSERT_NE(slot_bike[s], nullptr);
    while (race_clock < race_start_tick)
        race_tick();

    auto compare_all = [&](int tick) {
        int found = 0;
        const bike* expected[rider_slot_count];
        for (int s = 0; s < riders; s++)
            expected[s] = auto_pilot_traffic_ahead(slot_bike[s]);
        auto_pilot_traffic_begin();
        for (int s = 0; s < riders; s++) {
            const bike* got = auto_pilot_traffic_ahead(slot_bike[s]);
            EXPECT_EQ(got, expected[s]) << "slot " << s << " at tick " << tick;
            found += expected[s] != nullptr;
        }
        auto_pilot_traffic_end();
        return found;
    };

    int found = 0, moved_found = 0;
    for (int n = 0; n < 5 * 128; n++) {
        race_tick();
        found += compare_all(race_clock);
        if (n % 64 != 0)
            continue;
        // One rider put down beside another far along x, after the index was
        // taken, as a bike's own step may do.
        bike* b = slot_bike[n / 64 % riders];
        const bike* beside = slot_bike[(n / 64 + riders / 2) % riders];
        dVector3 keep;
        memcpy(keep, dBodyGetPosition(b->frame), sizeof keep);
        const dReal* to = dBodyGetPosition(beside->frame);
        const bike* expected[rider_slot_count];
        auto_pilot_traffic_begin();
        dBodySetPosition(b->frame, to[0] + 1.5, to[1], to[2] + 0.5);
        auto_pilot_traffic_moved(b);
        const bike* got[rider_slot_count];
        for (int s = 0; s < riders; s++)
            got[s] = auto_pilot_traffic_ahead(slot_bike[s]);
        auto_pilot_traffic_end();
        for (int s = 0; s < riders; s++) {
            expected[s] = auto_pilot_traffic_ahead(slot_bike[s]);
            EXPECT_EQ(got[s], expected[s]) << "slot " << s << " with slot " << b->slot << " moved, tick " << race_clock;
            moved_found += expected[s] == b || (s == b->slot && expected[s]);
        }
        dBodySetPosition(b->frame, keep[0], keep[1], keep[2]);
    }
    // The field met traffic, and the moved rider was traffic or met some.
    EXPECT_GT(found, 200);
    EXPECT_GT(moved_found, 0);
}

} // namespace
