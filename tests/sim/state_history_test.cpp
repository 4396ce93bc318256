// The state history: insertion order, duplicates and eviction, the search
// for the pair around a tick, blending with its wrap and sign rules, and
// playback with extrapolation held to half a second.

#include "state_fixture.h"

#include "files/files.h"

#include <vector>

using namespace state_test;

namespace {

// A snapshot whose frame x steps carry the tick, so places can be told apart.
state_bytes marked(int tick)
{
    return upright_state(0x100000 + uint32_t(tick) * 0x1000);
}

// Ticks from head toward older places, up to the first empty one.
std::vector<int> ticks_from_head(int slot)
{
    const state_history& h = slot_history[slot];
    std::vector<int> out;
    int p = h.head;
    for (int n = 0; n < state_history_length && h.ticks[p] >= 0; n++) {
        out.push_back(h.ticks[p]);
        p = (p + state_history_length - 1) % state_history_length;
    }
    return out;
}

void store(int slot, int tick)
{
    state_bytes s = marked(tick);
    add_state_to_history(slot, s.data(), tick);
}

} // namespace

class StateHistoryTest : public StateWorld {};

TEST_F(StateHistoryTest, StoresByTickAndDropsDuplicates)
{
    store(3, 10);
    store(3, 20);
    store(3, 15);
    EXPECT_EQ(ticks_from_head(3), (std::vector<int>{20, 15, 10}));
    EXPECT_EQ(slot_history[3].unsaved, 3);
    // Each place holds the snapshot that came with its tick.
    const state_history& h = slot_history[3];
    for (int p = 0; p < state_history_length; p++) {
        if (h.ticks[p] >= 0) {
            EXPECT_EQ(memcmp(h.states[p], marked(h.ticks[p]).data(), bike_state_bytes), 0) << p;
        }
    }

    // The same tick again changes nothing, not even the unsaved count.
    state_history before = h;
    state_bytes other = upright_state(0x777777);
    add_state_to_history(3, other.data(), 15);
    EXPECT_EQ(memcmp(&before, &h, sizeof h), 0);

    // Other slots are untouched.
    EXPECT_TRUE(ticks_from_head(2).empty());
}

TEST_F(StateHistoryTest, FullRingKeepsTheNewest128)
{
    for (int t = 0; t < 129; t++)
        store(0, t * 4);
    std::vector<int> ticks = ticks_from_head(0);
    ASSERT_EQ(ticks.size(), 128u);
    EXPECT_EQ(ticks.front(), 128 * 4);
    EXPECT_EQ(ticks.back(), 4);
    EXPECT_EQ(slot_history[0].unsaved, 128);

    // Older than everything stored: dropped.
    state_history before = slot_history[0];
    store(0, 2);
    EXPECT_EQ(memcmp(&before, &slot_history[0], sizeof before), 0);

    // Between stored ticks: the oldest goes to make room.
    store(0, 6);
    ticks = ticks_from_head(0);
    ASSERT_EQ(ticks.size(), 128u);
    EXPECT_EQ(ticks.back(), 6);
    EXPECT_EQ(ticks.front(), 512);
    for (size_t i = 1; i < ticks.size(); i++)
        EXPECT_GT(ticks[i - 1], ticks[i]);
}

TEST_F(StateHistoryTest, RefusesSlotsOutOfRangeAndNegativeTicks)
{
    state_bytes s = upright_state();
    add_state_to_history(160, s.data(), 5);
    EXPECT_TRUE(sim_test::message_seen("add_state_to_history: slot out of range"));
    add_state_to_history(-1, s.data(), 5);
    add_state_to_history(0, s.data(), -1);
    add_state_to_history(0, s.data(), -100);
    for (int slot = 0; slot < rider_slot_count; slot++)
        EXPECT_TRUE(ticks_from_head(slot).empty());
    play_state_from_history(160, 0);
    play_state_from_history(-3, 0);
}

TEST_F(StateHistoryTest, ClearingEmptiesEverySlot)
{
    store(5, 100);
    store(159, 7);
    state_history_clear_all();
    for (int slot = 0; slot < rider_slot_count; slot++) {
        const state_history& h = slot_history[slot];
        EXPECT_EQ(h.head, 0);
        EXPECT_EQ(h.unsaved, 0);
        for (int p = 0; p < state_history_length; p++)
            ASSERT_EQ(h.ticks[p], -1);
    }
}

TEST_F(StateHistoryTest, SearchFindsThePairAroundATick)
{
    int older, newer;
    EXPECT_EQ(state_history_find(&slot_history[1], 50, &older, &newer), 0);
    store(1, 96);
    ASSERT_EQ(state_history_find(&slot_history[1], 50, &older, &newer), 1);
    EXPECT_EQ(older, newer);
    ASSERT_EQ(state_history_find(&slot_history[1], 500, &older, &newer), 1);
    EXPECT_EQ(older, newer);

    store(1, 104);
    store(1, 112);
    const state_history& h = slot_history[1];
    struct search_case {
        int tick, older_tick, newer_tick;
    } cases[] = {
        {100, 96, 104}, {104, 96, 104}, {105, 104, 112}, {90, 96, 104}, {96, 96, 104}, {200, 104, 112},
        {-5, 96, 104},
    };
    for (const search_case& c : cases) {
        ASSERT_EQ(state_history_find(&h, c.tick, &older, &newer), 1);
        EXPECT_EQ(h.ticks[older], c.older_tick) << c.tick;
        EXPECT_EQ(h.ticks[newer], c.newer_tick) << c.tick;
    }
}

TEST_F(StateHistoryTest, PlaybackBlendsAppliesAndExtrapolatesAtMost64Ticks)
{
    bike* b = make();
    bike_sleep(b);
    slot_bike[4] = b;
    state_bytes a = upright_state(0x400000), c = upright_state(0x400000 + 0x80000);
    c[at_steering] = 200;
    c[at_control] = 3;
    add_state_to_history(4, a.data(), 96);
    add_state_to_history(4, c.data(), 104);
    double x0 = 8.0, x1 = 9.0; // 0x80000 steps are 1 ft on the 32 ft box

    // Half way at tick 100, moving at 1 ft per 8 ticks.
    play_state_from_history(4, 100);
    EXPECT_NEAR(dBodyGetPosition(b->frame)[0], (x0 + x1) / 2, 1e-4);
    EXPECT_NEAR(dBodyGetLinearVel(b->frame)[0], 16.0, 1e-2);
    EXPECT_EQ(b->gear, 2) << "the control byte is the older snapshot's";

    // At 104 the newer snapshot itself, still with the motion over 8 ticks.
    play_state_from_history(4, 104);
    EXPECT_NEAR(dBodyGetPosition(b->frame)[0], x1, 1e-4);
    EXPECT_NEAR(dBodyGetLinearVel(b->frame)[0], 16.0, 1e-2);
    EXPECT_EQ(b->gear, 3);

    // Before the oldest: that snapshot alone, standing still.
    play_state_from_history(4, 90);
    EXPECT_NEAR(dBodyGetPosition(b->frame)[0], x0, 1e-4);
    EXPECT_EQ(dBodyGetLinearVel(b->frame)[0], 0.0);

    // Past the newest: the frame runs on for 64 ticks (t = 9) and stops
    // there; the steering stays at the newest snapshot's.
    for (int tick : {200, 300, 100000}) {
        play_state_from_history(4, tick);
        EXPECT_NEAR(dBodyGetPosition(b->frame)[0], x0 + 9 * (x1 - x0), 1e-3) << tick;
        EXPECT_NEAR(dJointGetHingeAngle(b->steering), 200.0 / 255 * M_PI / 2 - M_PI / 4, 1e-4) << tick;
        EXPECT_EQ(b->gear, 2) << tick;
    }
    play_state_from_history(4, 136);
    EXPECT_NEAR(dBodyGetPosition(b->frame)[0], x0 + 5 * (x1 - x0), 1e-3);

    // A slot with a history but no bike, and a bike without a history.
    slot_bike[4] = nullptr;
    play_state_from_history(4, 100);
    slot_bike[6] = b;
    play_state_from_history(6, 100);
    EXPECT_NEAR(dBodyGetPosition(b->frame)[0], x0 + 5 * (x1 - x0), 1e-3) << "nothing to play";
    slot_bike[6] = nullptr;
}

// A pair further apart than any bike rides in its span (a rider placed
// anew, a bad packet) is played as a jump: the older place until the newer
// tick, then the newer place, standing, never the places between; a pair just
// inside the speed limit is still blended as motion.
TEST_F(StateHistoryTest, SnapshotsTooFarApartJumpInsteadOfSweeping)
{
    bike* b = make();
    bike_sleep(b);
    slot_bike[4] = b;
    // 28 ft in 2 ticks is 1792 ft/s: a jump.
    state_bytes a = upright_state(0x100000), c = upright_state(0x100000 + 28 * 0x80000);
    add_state_to_history(4, a.data(), 96);
    add_state_to_history(4, c.data(), 98);
    struct {
        int tick;
        double x;
    } cases[] = {{97, 2.0}, {98, 30.0}, {99, 30.0}, {160, 30.0}};
    for (const auto& k : cases) {
        play_state_from_history(4, k.tick);
        for (dBodyID body : {b->frame, b->rider, b->front_wheel}) {
            const dReal* v = dBodyGetLinearVel(body);
            EXPECT_EQ(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 0.0) << "tick " << k.tick;
        }
        EXPECT_NEAR(dBodyGetPosition(b->frame)[0], k.x, 1e-4) << "tick " << k.tick;
    }

    // 28 ft in 4 ticks is 896 ft/s: motion, half way at tick 98.
    state_history_clear_all();
    add_state_to_history(4, a.data(), 96);
    add_state_to_history(4, c.data(), 100);
    play_state_from_history(4, 98);
    EXPECT_NEAR(dBodyGetPosition(b->frame)[0], 16.0, 1e-3);
    EXPECT_NEAR(dBodyGetLinearVel(b->frame)[0], 896.0, 0.5);
    slot_bike[4] = nullptr;
}

TEST_F(StateHistoryTest, LerpBlendsFieldsWrapsWheelsAndHoldsAllButPosition)
{
    state_bytes a = upright_state(0x100000), c = upright_state(0x200000);
    a[at_steering] = 100;
    c[at_steering] = 200;
    put(a, at_engine, 1000, 2);
    put(c, at_engine, 3000, 2);
    a[at_control] = 1;
    c[at_control] = 4;
    uint8_t out[bike_state_bytes];

    bike_state_lerp(out, a.data(), c.data(), 0.5f);
    EXPECT_EQ(get(out, at_frame_x, 3), 0x180000u);
    EXPECT_EQ(out[at_steering], 150);
    EXPECT_EQ(get(out, at_engine, 2), 2000u);
    EXPECT_EQ(out[at_control], 1);

    bike_state_lerp(out, a.data(), c.data(), 3.0f);
    EXPECT_EQ(get(out, at_frame_x, 3), 0x400000u);
    EXPECT_EQ(out[at_steering], 200);
    EXPECT_EQ(get(out, at_engine, 2), 3000u);

    // A plain copy at t = 0 and for a t that is not a number.
    for (float t : {0.0f, std::nanf("")}) {
        bike_state_lerp(out, a.data(), c.data(), t);
        EXPECT_EQ(memcmp(out, a.data(), bike_state_bytes), 0);
    }
    // Blending a snapshot with itself gives it back.
    state_bytes odd = upright_state(0x123457, 0x2fffff, 0x800001);
    put_quat(odd, at_frame_quat, 0.6, 0.0, 0.8, 0.0);
    for (float t : {0.1f, 0.5f, 0.9f}) {
        bike_state_lerp(out, odd.data(), odd.data(), t);
        for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 17, 18, 19, 20, 21, 34, 35, 36, 37, 38})
            EXPECT_EQ(out[i], odd[size_t(i)]) << "byte " << i << " t " << t;
    }

    // Reserved bits stay clear whatever the inputs.
    a[at_swingarm] = 255;
    c[at_swingarm] = 255;
    bike_state_lerp(out, a.data(), c.data(), 0.5f);
    EXPECT_EQ(out[at_swingarm] & 1, 0);
}

TEST_F(StateHistoryTest, WheelAnglesBlendTheShortWayAcrossTheWrap)
{
    struct wheel_case {
        int from, to;
        float t;
        int expected;
    } cases[] = {
        {250, 10, 0.5f, 2},   // forward across the wrap, not back to 130
        {10, 250, 0.5f, 2},   // backward across the wrap
        {100, 120, 0.5f, 110},
        {120, 100, 0.5f, 110}, // a small turn back
        {10, 200, 0.5f, 105},  // forward by 3/4 of a turn
        {10, 232, 0.5f, 121},  // forward by just under 7/8 of a turn
        {10, 234, 0.5f, 249},  // more than 7/8 forward is a little turn back
        {100, 69, 0.5f, 84},   // back by just under 1/8 of a turn
        {100, 68, 0.5f, 211},  // more than 1/8 back is a long turn forward
        {0, 255, 1.0f, 0}, // -pi and +pi are one angle
    };
    for (const wheel_case& c : cases) {
        state_bytes a = upright_state(), b = upright_state();
        a[at_front_wheel] = uint8_t(c.from);
        b[at_front_wheel] = uint8_t(c.to);
        a[at_rear_wheel] = uint8_t(c.from);
        b[at_rear_wheel] = uint8_t(c.to);
        uint8_t out[bike_state_bytes];
        bike_state_lerp(out, a.data(), b.data(), c.t);
        EXPECT_EQ(out[at_front_wheel], c.expected) << c.from << " -> " << c.to;
        EXPECT_EQ(out[at_rear_wheel], c.expected) << c.from << " -> " << c.to;
    }
}

TEST_F(StateHistoryTest, OppositeSignsOfOneOrientationBlendToThatOrientation)
{
    double q[4] = {0.5, 0.5, -0.5, 0.5};
    state_bytes a = upright_state(), b = upright_state();
    put_quat(a, at_frame_quat, q[0], q[1], q[2], q[3]);
    put_quat(b, at_frame_quat, -q[0], -q[1], -q[2], -q[3]);
    put_quat(a, at_rider_quat, q[0], q[1], q[2], q[3]);
    put_quat(b, at_rider_quat, -q[0], -q[1], -q[2], -q[3]);
    uint8_t out[bike_state_bytes];
    bike_state_lerp(out, a.data(), b.data(), 0.5f);
    for (int at : {at_frame_quat, at_rider_quat}) {
        double r[4], dot = 0;
        for (int k = 0; k < 4; k++) {
            r[k] = 2.0 * get(out, at + 2 * k, 2) / 65535.0 - 1.0;
            dot += r[k] * q[k];
        }
        EXPECT_NEAR(std::fabs(dot), 1.0, 1e-3) << at;
    }

    // Two different orientations blend to a unit quaternion between them.
    dQuaternion qa, qb;
    dQFromAxisAndAngle(qa, 0, 1, 0, 0.2);
    dQFromAxisAndAngle(qb, 0, 1, 0, 1.0);
    put_quat(a, at_frame_quat, qa[0], qa[1], qa[2], qa[3]);
    put_quat(b, at_frame_quat, -qb[0], -qb[1], -qb[2], -qb[3]);
    bike_state_lerp(out, a.data(), b.data(), 0.5f);
    double w = 2.0 * get(out, at_frame_quat, 2) / 65535.0 - 1.0;
    double y = 2.0 * get(out, at_frame_quat + 4, 2) / 65535.0 - 1.0;
    EXPECT_NEAR(2 * std::acos(std::fabs(w)), 0.6, 1e-3);
    EXPECT_GT(w * y, 0.0) << "turned about +y";
}

TEST_F(StateHistoryTest, OldDemoPlaybackCopiesTheOlderSnapshot)
{
    static int stand_in;
    stream* keep = demo_playback_stream;
    int keep_version = demo_version;
    demo_playback_stream = reinterpret_cast<stream*>(&stand_in);
    demo_version = 4;
    state_bytes a = upright_state(0x100000), c = upright_state(0x200000);
    uint8_t out[bike_state_bytes];
    bike_state_lerp(out, a.data(), c.data(), 0.5f);
    EXPECT_EQ(memcmp(out, a.data(), bike_state_bytes), 0);
    demo_version = 5;
    bike_state_lerp(out, a.data(), c.data(), 0.5f);
    EXPECT_NE(memcmp(out, a.data(), bike_state_bytes), 0);
    demo_playback_stream = keep;
    demo_version = keep_version;
}
