// The race-state boards: the start board's pictures and travel through the
// start, the lap board, and the flaggers of the gate a rider in trouble
// heads for.

#include "files/files.h"
#include "game/game.h"
#include "net/net.h"
#include "render/render.h"
#include "sim/sim.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

class Boards : public ::testing::Test {
protected:
    void SetUp() override
    {
        track_content_free();
        grow_array_init(&billboard_list, int(sizeof(billboard)));
        grow_array_init(&flagger_list, int(sizeof(flagger)));
        for (int i = 0; i < 3; i++) {
            billboard b{};
            b.texture = 1;
            b.a = 255;
            grow_array_append(&billboard_list, &b);
        }
        start_flagger.billboard = 0;
        for (int k = 0; k < 5; k++)
            start_flagger.textures[k] = texture_id(11 + k);
        start_flagger.start[0] = 10;
        start_flagger.end[0] = 30;
        start_flagger.duration = 2;
        lap_flagger.billboard = 1;
        for (int k = 0; k < 4; k++)
            lap_flagger.textures[k] = texture_id(21 + k);
        flagger f{};
        f.billboard = 2;
        f.texture_idle = 31;
        f.texture_active = 32;
        f.gates[0] = 1;
        f.gates[1] = f.gates[2] = f.gates[3] = -1;
        grow_array_append(&flagger_list, &f);
        gate_records = gates;
        gate_count = 2;
        gate_sequence = sequence;
        first_lap_length = 2;
        normal_lap_length = 2;
        start_countdown = 640;
        race_final_laps = 3;
        race_half_lap = 1;
        the_terrain = nullptr;
    }
    void TearDown() override
    {
        gate_records = nullptr;
        gate_sequence = nullptr;
        gate_count = first_lap_length = normal_lap_length = 0;
        lineup_count = 0;
        for (int s = 0; s < 2; s++)
            slot_bike[s] = nullptr;
        start_flagger.billboard = -1;
        lap_flagger.billboard = -1;
        track_content_free();
    }
    billboard* row(int i) { return static_cast<billboard*>(billboard_list.items) + i; }
    timing_gate gates[2] = {};
    int sequence[4] = {0, 1, 0, 1};
};

TEST_F(Boards, StartBoardPicturesAndTravel)
{
    const struct {
        float seconds;
        texture_id texture;
        float x;
    } rows[] = {{5.05f, 11, 10}, {5.2f, 12, 10}, {5.5f, 13, 10}, {7.0f, 14, 20}, {8.0f, 15, 30}, {9.0f, 15, 30}};
    for (const auto& r : rows) {
        race_clock = int(r.seconds * 128 + 0.5f);
        update_race_boards();
        EXPECT_EQ(row(0)->texture, r.texture) << r.seconds;
        EXPECT_NEAR(row(0)->x, r.x, 0.1f) << r.seconds;
    }
}

// With F the whole seconds of the start countdown, the board shows its
// first picture below F + 0.1 s of race time, the second below F + 0.4, the
// third below F + 1, the fourth while it travels for its duration, and the
// fifth from F + 1 + duration on: each change falls on the first tick at or
// past its time.
TEST_F(Boards, StartBoardLightsChangeOnTheirTicks)
{
    const struct {
        int countdown; // ticks
        float duration;
        int tick;
        texture_id texture;
    } rows[] = {
        {640, 2, 652, 11}, {640, 2, 653, 12}, {640, 2, 691, 12}, {640, 2, 692, 13}, {640, 2, 767, 13},
        {640, 2, 768, 14}, {640, 2, 1023, 14}, {640, 2, 1024, 15},
        // A countdown of 5.9 s counts its whole seconds: the same ticks.
        {755, 2, 652, 11}, {755, 2, 653, 12}, {755, 2, 768, 14},
        // A countdown of 7 s moves every change 2 s on.
        {896, 2, 908, 11}, {896, 2, 909, 12}, {896, 2, 948, 13}, {896, 2, 1023, 13}, {896, 2, 1024, 14},
        // A board that travels for half a second.
        {640, 0.5f, 831, 14}, {640, 0.5f, 832, 15},
    };
    for (const auto& r : rows) {
        start_countdown = r.countdown;
        start_flagger.duration = r.duration;
        race_clock = r.tick;
        update_race_boards();
        EXPECT_EQ(row(0)->texture, r.texture) << "countdown " << r.countdown << ", tick " << r.tick;
        double whole = std::floor(r.countdown / 128.0);
        double u = std::clamp((r.tick / 128.0 - (whole + 1)) / r.duration, 0.0, 1.0);
        EXPECT_NEAR(row(0)->x, 10 + 20 * u, 1e-3) << "countdown " << r.countdown << ", tick " << r.tick;
    }
}

TEST_F(Boards, LapBoardByTheLeadersLaps)
{
    static bike leader{};
    slot_bike[0] = &leader;
    lineup[0] = {0, 0, 0};
    lineup_count = 1;
    const struct {
        int gates;
        texture_id texture;
    } rows[] = {{0, 21}, {1, 22}, {3, 23}, {5, 24}, {8, 24}};
    // gates + 1 below 2: lap 0 (first picture); 2..3: lap 1 = half-time (second);
    // 4..5: lap 2, the last one coming (third); 6 on: finished (fourth).
    for (const auto& r : rows) {
        lineup[0].gates_passed = r.gates;
        update_race_boards();
        EXPECT_EQ(row(1)->texture, r.texture) << r.gates;
    }
}

TEST_F(Boards, FlaggersWaveForTheGateARiderInTroubleHeadsFor)
{
    static bike rider{};
    slot_bike[1] = &rider;
    lineup[0] = {1, 1, 0};
    lineup_count = 1;
    rider.gates_passed = 1; // heading for sequence position 1: gate 1
    rider.incident = 0;
    update_race_boards();
    EXPECT_EQ(row(2)->texture, 31u);
    rider.incident = 1;
    update_race_boards();
    EXPECT_EQ(gates[1].next_flag, 1);
    EXPECT_EQ(gates[0].next_flag, 0);
    EXPECT_EQ(row(2)->texture, 32u);
    // Past the first lap the positions wrap round the normal lap: 4 -> gate 0.
    rider.gates_passed = 4;
    update_race_boards();
    EXPECT_EQ(gates[0].next_flag, 1);
    EXPECT_EQ(row(2)->texture, 31u);
    rider.finished = 1;
    rider.gates_passed = 1;
    update_race_boards();
    EXPECT_EQ(row(2)->texture, 31u);
}

// Online, a network rider heard from a second ago or longer raises no alert:
// where it is now is unknown.
TEST_F(Boards, StaleNetworkRidersRaiseNoAlert)
{
    static bike rider{};
    slot_bike[1] = &rider;
    lineup[0] = {1, 1, 0};
    lineup_count = 1;
    rider.gates_passed = 1;
    rider.incident = 1;
    slot_control[1] = 1;
    udp_socket = 5;
    client_slot = 0;
    race_clock = 1000;
    slot_state_tick[1] = 1000 - 127;
    update_race_boards();
    EXPECT_EQ(gates[1].next_flag, 1);
    slot_state_tick[1] = 1000 - 128;
    update_race_boards();
    EXPECT_EQ(gates[1].next_flag, 0);
    EXPECT_EQ(row(2)->texture, 31u);
    // The client's own slot is never stale, nor is anyone offline.
    client_slot = 1;
    update_race_boards();
    EXPECT_EQ(gates[1].next_flag, 1);
    client_slot = 160;
    udp_socket = -1;
    update_race_boards();
    EXPECT_EQ(gates[1].next_flag, 1);
    slot_control[1] = 0;
    slot_state_tick[1] = 0;
    race_clock = 0;
}

TEST_F(Boards, ATrackWithoutGatesLeavesEveryBoard)
{
    first_lap_length = normal_lap_length = 0;
    race_clock = 2000;
    update_race_boards();
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(row(i)->texture, 1u);
}

} // namespace
