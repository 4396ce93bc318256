/*
 * Puts hand-made bikes in the global slot table and checks the order update_classification gives
 * the global lineup, then that an emptied table gives none.
 */
#include "files/files.h"
#include "game/game.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

namespace {

struct test_bike {
    bike b = {};
    test_bike(std::initializer_list<int> times)
    {
        grow_array_init(&b.gate_times, sizeof(int));
        for (int t : times)
            grow_array_append(&b.gate_times, &t);
        // Kept equal to the number of times stored above.
        b.gates_passed = int(times.size());
    }
    ~test_bike() { grow_array_free(&b.gate_times); }
};

TEST(Classification, MoreGatesThenTheEarlierPassageThenTheLowerSlot)
{
    auto a = std::make_unique<test_bike>(std::initializer_list<int>{10, 20});
    auto b = std::make_unique<test_bike>(std::initializer_list<int>{10, 20, 30});
    auto c = std::make_unique<test_bike>(std::initializer_list<int>{11, 19});
    auto d = std::make_unique<test_bike>(std::initializer_list<int>{12, 19});
    slot_bike[3] = &a->b;
    slot_bike[7] = &b->b;
    slot_bike[9] = &c->b;
    slot_bike[12] = &d->b;
    update_classification();
    ASSERT_EQ(lineup_count, 4);
    // Slot 7 leads with three gates despite the latest passage, 30. Slots 9 and 12 tie at 19, so
    // the lower goes first; slot 3 follows at 20.
    const int want[4] = {7, 9, 12, 3};
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(lineup[k].slot, want[k]) << k;
    EXPECT_EQ(lineup[0].gates_passed, 3);
    EXPECT_EQ(lineup[0].last_gate_tick, 30);
    EXPECT_EQ(lineup[3].last_gate_tick, 20);
    // The table outlives these bikes, so their pointers are taken out before they are freed.
    for (int slot : {3, 7, 9, 12})
        slot_bike[slot] = nullptr;
    update_classification();
    EXPECT_EQ(lineup_count, 0);
}

} // namespace
