// The state history on the whole 32-bit clock a race server's ticks run
// on: snapshots on both sides of 2^31 and of the wrap past 0xFFFFFFFF keep
// their order, the ring drops its oldest, the search finds the pair around
// a tick and the playback blends and runs on across the point as anywhere.

#include "state_fixture.h"

#include <vector>

using namespace state_test;

namespace {

struct wide_case {
    const char* name;
    uint32_t base; // the first snapshot's tick; the point lies 64 ticks on
};

class StateHistoryWide : public StateWorld, public ::testing::WithParamInterface<wide_case> {
protected:
    int at(int steps) const { return int(GetParam().base + uint32_t(steps)); }

    // Ticks from head toward older places over the filled ones.
    std::vector<int> ticks_from_head(int slot) const
    {
        const state_history& h = slot_history[slot];
        std::vector<int> out;
        for (int n = 0, p = h.head; n < h.count; n++, p = (p + state_history_length - 1) % state_history_length)
            out.push_back(h.ticks[p]);
        return out;
    }
};

TEST_P(StateHistoryWide, KeepsOrderAcrossThePoint)
{
    // Every 8 ticks from the base, stored out of order.
    for (int k : {3, 9, 0, 12, 7, 15, 1, 8, 4, 14, 2, 11, 5, 13, 6, 10})
        add_state_to_history(2, upright_state(0x100000 + uint32_t(k) * 0x1000).data(), at(8 * k));
    std::vector<int> ticks = ticks_from_head(2);
    ASSERT_EQ(ticks.size(), 16u);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(ticks[size_t(i)], at(8 * (15 - i))) << i;

    // The same tick again changes nothing; one between two is placed.
    state_history before = slot_history[2];
    add_state_to_history(2, upright_state(0x777777).data(), at(64));
    EXPECT_EQ(memcmp(&before, &slot_history[2], sizeof before), 0);
    add_state_to_history(2, upright_state().data(), at(66));
    ticks = ticks_from_head(2);
    ASSERT_EQ(ticks.size(), 17u);
    EXPECT_EQ(ticks[6], at(72));
    EXPECT_EQ(ticks[7], at(66));
    EXPECT_EQ(ticks[8], at(64));

    // The search finds the pair around a tick on either side of the point.
    struct search_case {
        int tick, older, newer; // in steps from the base
    } cases[] = {{60, 56, 64}, {64, 56, 64}, {65, 64, 66}, {70, 66, 72}, {-40, 0, 8}, {500, 112, 120}};
    for (const search_case& c : cases) {
        int older, newer;
        ASSERT_EQ(state_history_find(&slot_history[2], at(c.tick), &older, &newer), 1);
        EXPECT_EQ(slot_history[2].ticks[older], at(c.older)) << c.tick;
        EXPECT_EQ(slot_history[2].ticks[newer], at(c.newer)) << c.tick;
    }
}

TEST_P(StateHistoryWide, FullRingDropsTheOldest)
{
    for (int k = 0; k < 129; k++)
        add_state_to_history(0, upright_state().data(), at(k - 64));
    std::vector<int> ticks = ticks_from_head(0);
    ASSERT_EQ(ticks.size(), 128u);
    EXPECT_EQ(ticks.front(), at(64));
    EXPECT_EQ(ticks.back(), at(-63));
    // Older than all: dropped.
    state_history before = slot_history[0];
    add_state_to_history(0, upright_state().data(), at(-100));
    EXPECT_EQ(memcmp(&before, &slot_history[0], sizeof before), 0);
}

TEST_P(StateHistoryWide, PlaybackBlendsAndRunsOnAcrossThePoint)
{
    bike* b = make();
    bike_sleep(b);
    slot_bike[4] = b;
    // 1 ft apart (0x80000 steps on the 32 ft box), 8 ticks apart, the
    // point between them.
    add_state_to_history(4, upright_state(0x400000).data(), at(60));
    add_state_to_history(4, upright_state(0x480000).data(), at(68));
    play_state_from_history(4, at(64));
    EXPECT_NEAR(dBodyGetPosition(b->frame)[0], 8.5, 1e-4);
    EXPECT_NEAR(dBodyGetLinearVel(b->frame)[0], 16.0, 1e-2);
    play_state_from_history(4, at(68));
    EXPECT_NEAR(dBodyGetPosition(b->frame)[0], 9.0, 1e-4);
    // Past the newest: runs on for 64 ticks at most.
    play_state_from_history(4, at(68 + 16));
    EXPECT_NEAR(dBodyGetPosition(b->frame)[0], 11.0, 1e-3);
    play_state_from_history(4, at(68 + 1000));
    EXPECT_NEAR(dBodyGetPosition(b->frame)[0], 17.0, 1e-3);
    // Before the oldest: that one, standing still.
    play_state_from_history(4, at(10));
    EXPECT_NEAR(dBodyGetPosition(b->frame)[0], 8.0, 1e-4);
    EXPECT_EQ(dBodyGetLinearVel(b->frame)[0], 0.0);
    slot_bike[4] = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Clocks, StateHistoryWide,
    ::testing::Values(wide_case{"from_zero", 0u}, wide_case{"past_2_to_the_31", 0x80000000u - 64},
        wide_case{"through_the_wrap", 0xFFFFFFFFu - 63}, wide_case{"high", 0xC0000000u}),
    [](const ::testing::TestParamInfo<wide_case>& i) { return std::string(i.param.name); });

} // namespace
