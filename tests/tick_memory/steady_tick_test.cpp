// A race tick in its steady state asks the heap for nothing: every array
// grows while the race is set up and in its first seconds, and the contact
// joints go into ODE's joint group, which is emptied, not freed. This test
// program counts every malloc, calloc and realloc of the process (ODE's
// own included, on every thread) while a full race ticks on, with the plain
// world step and with the world step's own threads.

#include "shipped_race.h"

#include "support/race_world.h"
#include "sim/step_lanes_local.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define STEADY_TICK_COUNTS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define STEADY_TICK_COUNTS 0
#endif
#endif
#ifndef STEADY_TICK_COUNTS
#define STEADY_TICK_COUNTS 1
#endif

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

// Out of line, so that a debugger can stop on the allocation that fails the
// test and show where it came from.
[[gnu::noinline]] void allocation_seen()
{
    allocations.fetch_add(1, std::memory_order_relaxed);
}

void note_allocation()
{
    if (counting.load(std::memory_order_relaxed))
        allocation_seen();
}
} // namespace

#if STEADY_TICK_COUNTS
// The C library's own allocator under our counting names. The sanitizer
// builds bring an allocator of their own: there the count is not taken.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);

void* malloc(size_t n)
{
    note_allocation();
    return __libc_malloc(n);
}
void* calloc(size_t count, size_t n)
{
    note_allocation();
    return __libc_calloc(count, n);
}
void* realloc(void* p, size_t n)
{
    note_allocation();
    return __libc_realloc(p, n);
}
}
#endif

namespace {

long contact_joints = 0;
void count_contact(const dContact*, dBodyID, dBodyID, const dJointFeedback*)
{
    contact_joints++;
}

// The parameter is the world step's thread count (1: the plain step, -1:
// the game's default).
class SteadyTick : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        if (!STEADY_TICK_COUNTS)
            GTEST_SKIP() << "the sanitizer's allocator cannot be counted";
        physics_threads = GetParam();
        ASSERT_TRUE(race_test::open_shipped_world());
    }
    void TearDown() override
    {
        counting = false;
        contact_joint_hook = nullptr;
        if (STEADY_TICK_COUNTS)
            race_test::close_world();
        physics_threads = -1;
    }
    // Races `ticks` ticks with every heap allocation on any thread counted
    // and every contact joint made counted; the allocations.
    long allocations_over(int ticks)
    {
        contact_joints = 0;
        contact_joint_hook = count_contact;
        allocations = 0;
        counting = true;
        for (int n = 0; n < ticks; n++)
            race_tick();
        counting = false;
        contact_joint_hook = nullptr;
        return long(allocations.load());
    }
};

// Forty riders three seconds after the drop: bunched into the first turn,
// touching each other and the ground, throwing roost. Two seconds more of
// racing take nothing from the heap.
TEST_P(SteadyTick, ARaceOfFortyRidersAllocatesNothingOnceUnderWay)
{
    shipped_race::start_race(40, 2, 3, robot_skill_count - 1);
    for (int s = 0; s < 40; s++)
        ASSERT_NE(slot_bike[s], nullptr);
    while (race_clock < race_start_tick + 3 * 128)
        race_tick();

    const int from = race_clock;
    EXPECT_EQ(allocations_over(256), 0);

    // The ticks counted did the work that could allocate: contacts with the
    // ground and between bikes.
    EXPECT_GT(contact_joints, 40 * 256);
    int touched = 0;
    for (int s = 0; s < 40; s++)
        touched += slot_bike[s]->last_bike_contact_tick >= from;
    EXPECT_GT(touched, 0);
    if (GetParam() > 0) {
        EXPECT_EQ(world_step_threads(), GetParam());
    }
}

// Past the start (the auto pilots' start sequences over), forty riders
// spread along the first straights: their steps go side by side where the
// physics threads run, and two more seconds take nothing from the heap on
// any thread.
TEST_P(SteadyTick, ARaceOfFortyRidersPastTheStartAllocatesNothing)
{
    shipped_race::start_race(40, 2, 3, robot_skill_count - 1);
    while (race_clock < race_start_tick + 6 * 128)
        race_tick();

    const int beside = bikes_stepped_beside;
    EXPECT_EQ(allocations_over(256), 0);
    // The rider springs of every bike's step at least.
    EXPECT_GT(contact_joints, 40 * 2 * 256);
    if (GetParam() > 1) {
        EXPECT_GT(bikes_stepped_beside - beside, 40 * 256 / 2) << "the steps went side by side";
    }
}

// The same at the game's default roost density: the particles come from
// and go back to their fixed pool.
TEST_P(SteadyTick, ARaceThrowingRoostAtTheDefaultDensityAllocatesNothing)
{
    roost_density = 250;
    shipped_race::start_race(40, 2, 3, robot_skill_count - 1);
    for (int s = 0; s < 40; s++)
        ASSERT_NE(slot_bike[s], nullptr);
    while (race_clock < race_start_tick + 3 * 128)
        race_tick();

    EXPECT_EQ(allocations_over(256), 0);
    int live = 0;
    for (const roost_particle* p = roost_live; p; p = p->next)
        live++;
    roost_density = 0;
    EXPECT_GT(live, 100) << "the riders threw roost";
}

INSTANTIATE_TEST_SUITE_P(PhysicsThreads, SteadyTick, ::testing::Values(1, 3, 9, -1),
    [](const ::testing::TestParamInfo<int>& info) {
        return info.param < 0 ? std::string("default_threads") : std::to_string(info.param) + "_threads";
    });

} // namespace
