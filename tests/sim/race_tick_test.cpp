// The race tick on a small generated track: several bikes over many ticks,
// the one world step with its contact joints, gate passages and the finish,
// the starting gate, the false-start hold, the online rider choice, and the
// same bits from the same race.

#include "bike_fixture.h"

#include "ai/ai.h"
#include "files/files.h"
#include "game/game.h"
#include "net/net.h"
#include "sim/race_local.h"
#include "support/gl_context.h"
#include "support/test_support.h"
#include "track/test_terrain.h"
#include "track/track.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

namespace {

using sim_test::BikeWorld;

// Three gates in a triangle on a flat field, each lap 0, 1, 2.
const char* const gates_file = "checkpoints:\n"
                               "10 [ 100 0 100 ] [ 1 0 0 ]\n"
                               "10 [ 200 0 100 ] [ 0 0 1 ]\n"
                               "10 [ 150 0 200 ] [ -1 0 0 ]\n"
                               "firstlap:\n0 1 2\nnormallap:\n0 1 2\n";

class RaceTick : public BikeWorld {
protected:
    void SetUp() override
    {
        BikeWorld::SetUp();
        saved = the_terrain;
        the_terrain = ground.t;
        ground->tile_friction[0][0] = 1.0f; // a ground with grip
        track_content_free();
        sim_test::write_data("racetick/timing_gates", gates_file);
        read_timing_gates("@racetick/timing_gates");
        race_clock = 0;
        race_start_tick = 0;
        race_final_laps = 1;
        lineup_count = 0;
        udp_socket = -1;
        for (int s = 0; s < rider_slot_count; s++) {
            slot_bike[s] = nullptr;
            slot_control[s] = 1;
        }
        state_history_clear_all();
        roost_pool_reset();
        random_seed(7);
    }
    void TearDown() override
    {
        for (bike*& b : slot_bike)
            b = nullptr;
        track_content_free();
        the_terrain = saved;
        udp_socket = -1;
        time_trial_mode = 0;
        client_slot = rider_slot_count;
        race_slot = rider_slot_count;
        BikeWorld::TearDown();
    }

    // A bike in a slot, standing at (x, z) on the ground.
    bike* racer(int slot, int control, float x, float z)
    {
        bike* b = make("vrf450(2013)", slot, "7");
        bike_move(b, x, 0.0f, z);
        slot_bike[slot] = b;
        slot_control[slot] = control;
        return b;
    }

    // Moves the bike so that its front wheel stands at (x, z).
    static void put_front_wheel(bike* b, float x, float z)
    {
        const dReal* p = dBodyGetPosition(b->front_wheel);
        bike_move(b, x - float(p[0]), 0.0f, z - float(p[2]));
    }

    track_test::test_terrain ground{7, 2.0f};
    terrain* saved = nullptr;
};

bool pose_finite(const bike* b)
{
    for (dBodyID body : {b->frame, b->front_wheel, b->rear_wheel, b->fork_upper, b->fork_lower, b->swingarm, b->rider}) {
        const dReal* p = dBodyGetPosition(body);
        const dReal* q = dBodyGetQuaternion(body);
        for (int k = 0; k < 3; k++)
            if (!std::isfinite(p[k]))
                return false;
        for (int k = 0; k < 4; k++)
            if (!std::isfinite(q[k]))
                return false;
    }
    return true;
}

// The collision round's order of bikes, fastest first, is the very one the
// heap sort by compare_bike_speed makes: with every speed different, and
// where speeds tie (exactly, from different velocities), are all zero or
// hold no number, in whatever order the bikes come.
TEST_F(RaceTick, TheSpeedOrderIsTheHeapSortsAlsoWhereSpeedsTie)
{
    const float nan = std::nanf("");
    struct velocity {
        float x, y, z;
    };
    const std::vector<std::vector<velocity>> fields = {
        {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}, {4, 0, 0}, {0.5f, 0, 0}, {7, 1, 0}, {0, 0, -9}, {2, 2, 2}},
        {{3, 4, 0}, {4, 3, 0}, {0, 0, 5}, {0, -5, 0}, {1, 0, 0}, {5, 0, 0}, {0, 1, 0}, {2, 0, 0}},
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {{1, 0, 0}, {nan, 0, 0}, {3, 0, 0}, {2, 0, 0}, {0, nan, 1}, {6, 0, 0}, {5, 0, 0}, {4, 0, 0}},
        {{2, 0, 0}, {1, 0, 0}, {0, 0, 0}, {8, 0, 0}, {0, 0, 2}, {9, 0, 0}, {0, 0, 0}, {0, 1, 0}},
    };
    std::vector<bike*> made;
    for (int k = 0; k < 8; k++)
        made.push_back(make("vrf450(2013)", k, "7"));
    std::mt19937 random(5);
    for (size_t f = 0; f < fields.size(); f++)
        for (int round = 0; round < 20; round++) {
            for (int k = 0; k < 8; k++)
                dBodySetLinearVel(made[size_t(k)]->frame, fields[f][size_t(k)].x, fields[f][size_t(k)].y,
                    fields[f][size_t(k)].z);
            std::vector<bike*> order = made;
            std::shuffle(order.begin(), order.end(), random);
            std::vector<bike*> expected = order;
            heap_sort(expected.data(), int(expected.size()), int(sizeof(bike*)), compare_bike_speed);
            sort_by_speed(order.data(), int(order.size()));
            ASSERT_EQ(order, expected) << "field " << f << ", round " << round;
        }
}

TEST_F(RaceTick, SeveralBikesOverManyTicks)
{
    racer(0, 0, 120, 60);
    racer(1, 2, 130, 60);
    racer(2, 2, 140, 60);
    racer(3, 2, 150, 60);
    bike_set_autopilot_personality(slot_bike[1], "charger");
    bike_set_autopilot_personality(slot_bike[2], "cruiser");
    bike_set_autopilot_personality(slot_bike[3], "sprinter");
    for (int n = 1; n <= 512; n++) {
        race_tick();
        ASSERT_EQ(race_clock, n);
    }
    for (int s = 0; s < 4; s++) {
        EXPECT_TRUE(pose_finite(slot_bike[s])) << s;
        // Standing or fallen, but on the ground: not sunk through it, not flung.
        float y = float(dBodyGetPosition(slot_bike[s]->frame)[1]);
        EXPECT_GT(y, 0.0f) << s;
        EXPECT_LT(y, 10.0f) << s;
    }
    // The auto pilot rode its bikes with every aid.
    EXPECT_TRUE(slot_bike[1]->options & option_automatic_shifting);
    EXPECT_FALSE(slot_bike[0]->options & option_automatic_shifting);
}

// A bike rolling forward (toward -z) at speed.
void roll_forward(bike* b, float speed)
{
    for (dBodyID body : {b->frame, b->front_wheel, b->rear_wheel, b->fork_upper, b->fork_lower, b->swingarm, b->rider})
        dBodySetLinearVel(body, 0, 0, -speed);
    float front = b->front_contact.major_radius + b->front_contact.minor_radius;
    float rear = b->rear_contact.major_radius + b->rear_contact.minor_radius;
    dBodySetAngularVel(b->front_wheel, -speed / front, 0, 0);
    dBodySetAngularVel(b->rear_wheel, -speed / rear, 0, 0);
}

TEST_F(RaceTick, RutsOnlyWithErosionAndNotForHistoryRiders)
{
    for (float amount : {0.0f, 50.0f}) {
        erode_amount = amount;
        bike* b = racer(0, 0, 120, 200);
        bike* ghost = racer(1, 1, 160, 200);
        roll_forward(b, 30.0f);
        roll_forward(ghost, 30.0f);
        bike_set_throttle(b, 1.0f); // the rear wheel pushes on the ground
        for (int n = 0; n < 128; n++)
            race_tick();
        EXPECT_EQ(ghost->rut_write, 0) << amount;
        if (amount > 0)
            EXPECT_NE(b->rut_write, 0) << amount;
        else
            EXPECT_EQ(b->rut_write, 0) << amount;
        slot_bike[0] = slot_bike[1] = nullptr;
    }
    erode_amount = 0;
}

// A contact holding the front wheel up, made as the collision tests make
// them: the joint, or null when none could be made.
dJointID hold_front_wheel_up(bike* b)
{
    contact_request r = {};
    r.mode = dContactSoftERP | dContactSoftCFM;
    r.mu = 1;
    r.soft_erp = 0.8;
    r.soft_cfm = 1e-5;
    const dReal* p = dBodyGetPosition(b->front_wheel);
    r.position[0] = p[0];
    r.position[1] = p[1] - b->front_contact.major_radius;
    r.position[2] = p[2];
    r.normal[1] = 1;
    r.depth = 0.2;
    return contact_joint_create(&r, b->front_wheel, nullptr, nullptr);
}

TEST_F(RaceTick, ContactJointsActInExactlyOneStep)
{
    bike* b = racer(0, 0, 120, 60);
    int before = dBodyGetNumJoints(b->front_wheel);
    const dReal* p = dBodyGetPosition(b->front_wheel);
    ASSERT_NE(hold_front_wheel_up(b), nullptr);
    ASSERT_EQ(dBodyGetNumJoints(b->front_wheel), before + 1);
    float y0 = float(p[1]);
    race_tick();
    EXPECT_EQ(dBodyGetNumJoints(b->front_wheel), before);
    // It acted in that step: the wheel was pushed up against gravity.
    const dReal* v = dBodyGetLinearVel(b->front_wheel);
    EXPECT_GT(v[1], 0.0) << "wheel y " << y0;
}

// What the step hook saw of slot 0's bike.
struct step_hook_seen {
    static step_hook_seen& last()
    {
        static step_hook_seen s;
        return s;
    }
    static void hook(int bikes)
    {
        step_hook_seen& s = last();
        s.calls++;
        s.bikes = bikes;
        s.joints = dBodyGetNumJoints(slot_bike[0]->front_wheel);
        s.y = dBodyGetPosition(slot_bike[0]->front_wheel)[1];
    }
    static void stepped()
    {
        step_hook_seen& s = last();
        s.stepped_calls++;
        s.stepped_after = s.calls;
        s.stepped_joints = dBodyGetNumJoints(slot_bike[0]->front_wheel);
        s.stepped_y = dBodyGetPosition(slot_bike[0]->front_wheel)[1];
    }
    int calls = 0, bikes = 0, joints = 0;
    dReal y = 0;
    int stepped_calls = 0, stepped_after = 0, stepped_joints = 0;
    dReal stepped_y = 0;
};

TEST_F(RaceTick, TheStepHooksComeOnceJustBeforeAndJustAfterTheWorldStepWithItsJoints)
{
    bike* b = racer(0, 0, 120, 60);
    racer(3, 2, 160, 60);
    int before = dBodyGetNumJoints(b->front_wheel);
    const dReal* p = dBodyGetPosition(b->front_wheel);
    ASSERT_NE(hold_front_wheel_up(b), nullptr);
    dReal y0 = p[1];
    step_hook_seen::last() = {};
    race_step_hook = step_hook_seen::hook;
    race_stepped_hook = step_hook_seen::stepped;
    race_tick();
    race_step_hook = nullptr;
    race_stepped_hook = nullptr;
    const step_hook_seen& seen = step_hook_seen::last();
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.bikes, 2);
    // The contact made before the tick is still there, the bodies not yet moved.
    EXPECT_GE(seen.joints, before + 1);
    EXPECT_EQ(seen.y, y0);
    // After the step: the bodies moved, its contacts not yet gone.
    EXPECT_EQ(seen.stepped_calls, 1);
    EXPECT_EQ(seen.stepped_after, 1);
    EXPECT_EQ(seen.stepped_joints, seen.joints);
    EXPECT_NE(seen.stepped_y, y0);
    EXPECT_EQ(dBodyGetPosition(b->front_wheel)[1], seen.stepped_y);
    EXPECT_EQ(dBodyGetNumJoints(b->front_wheel), before);
}

// Which bodies the contact joints of a tick were made for.
struct contact_log {
    static std::vector<std::pair<dBodyID, dBodyID>>& pairs()
    {
        static std::vector<std::pair<dBodyID, dBodyID>> p;
        return p;
    }
    static void hook(const dContact*, dBodyID b1, dBodyID b2, const dJointFeedback*)
    {
        pairs().push_back({b1, b2});
    }
};

bool owns(const bike* b, dBodyID body)
{
    for (dBodyID own : {b->frame, b->front_wheel, b->rear_wheel, b->fork_upper, b->fork_lower, b->swingarm, b->rider})
        if (body && body == own)
            return true;
    return false;
}

TEST_F(RaceTick, CollisionsForSimulatedBikesOnlyAndBetweenThem)
{
    // Frames of one sphere each, so that overlapping bikes touch.
    sim_test::write_data("generic_frame.shp", "1 0 0.5 0 1.0 0.8 5000 100\n");
    bike* a = racer(0, 0, 120, 60);
    bike* b = racer(1, 2, 120.5f, 60); // overlapping a
    bike* ghost = racer(2, 1, 121, 60); // driven from the history
    contact_log::pairs().clear();
    contact_joint_hook = contact_log::hook;
    race_tick();
    contact_joint_hook = nullptr;
    int ground = 0, between = 0;
    for (auto [b1, b2] : contact_log::pairs()) {
        // The ghost's own step may join its own bodies; nothing else touches it.
        bool ghost1 = owns(ghost, b1), ghost2 = owns(ghost, b2);
        EXPECT_TRUE(ghost1 == ghost2) << "a ghost body against another body";
        if ((owns(a, b1) || owns(b, b1)) && !b2)
            ground++;
        if ((owns(a, b1) && owns(b, b2)) || (owns(b, b1) && owns(a, b2)))
            between++;
    }
    EXPECT_GT(ground, 0);
    EXPECT_GT(between, 0);
}

TEST_F(RaceTick, OnlineTheLocalBikeWakesTheFreshRidersItTouches)
{
    sim_test::write_data("generic_frame.shp", "1 0 0.5 0 1.0 0.8 5000 100\n");
    struct table_row {
        const char* what;
        int state_age; // ticks since the rider's newest state
        int watching;  // race_slot 160
        bool woken;
    } rows[] = {
        {"fresh", 10, 0, true},
        {"a second old", 128, 0, false},
        {"while watching", 10, 1, false},
    };
    for (const table_row& row : rows) {
        for (bike*& b : slot_bike)
            b = nullptr;
        bike* local = racer(0, 0, 120, 60);
        bike* rider = racer(1, 1, 120.5f, 60); // overlapping the local bike
        bike_sleep(rider);
        udp_socket = 3;
        client_slot = 0;
        race_slot = row.watching ? rider_slot_count : 0;
        race_clock = 1000;
        race_start_tick = 990;
        slot_state_tick[1] = race_clock - row.state_age;
        race_tick();
        EXPECT_EQ(rider->awake > 0.0f, row.woken) << row.what;
        (void)local;
    }
}

TEST_F(RaceTick, GatePassagesStoreTimesAndLatchTheFinish)
{
    bike* b = racer(0, 0, 60, 60);
    bike_sleep(b); // stays where it is put
    race_clock = 100;

    // On the wrong side of gate 0 nothing is passed.
    put_front_wheel(b, 99.0f, 100.0f);
    race_tick();
    EXPECT_EQ(b->gates_passed, 0);

    const float spots[3][2] = {{101.0f, 100.0f}, {200.0f, 101.0f}, {149.0f, 200.0f}};
    for (int g = 0; g < 3; g++) {
        put_front_wheel(b, spots[g][0], spots[g][1]);
        if (g == 1)
            b->incident = 1; // a crash just before gate 1
        int tick = race_clock;
        race_tick();
        ASSERT_EQ(b->gates_passed, g + 1) << g;
        EXPECT_EQ(bike_gate_time(b, g), tick) << g;
        EXPECT_EQ(b->incident, 0) << g;
        // The classification follows each passage.
        ASSERT_EQ(lineup_count, 1);
        EXPECT_EQ(lineup[0].slot, 0);
        EXPECT_EQ(lineup[0].gates_passed, g + 1);
    }
    // One lap of a one-lap race: finished, and no more passages.
    EXPECT_EQ(b->finished, 1);
    put_front_wheel(b, spots[0][0], spots[0][1]);
    race_tick();
    EXPECT_EQ(b->gates_passed, 3);
}

TEST_F(RaceTick, StartGateStandsUntilTheDropAndFallsFlatAfterIt)
{
    int i = add_statue(120.0f, 0.0f, 40.0f, 0.5f, nullptr, nullptr, nullptr);
    start_gate_piece_count = 1;
    start_gate_pieces[0].statue = i;
    start_gate_tilt[0] = 1.0f;
    race_start_tick = 10;
    auto piece = [&] { return grow_array_at<statue>(&statue_list, i); };

    race_tick();
    float base[9];
    terrain_orientation(base, 120.0f, 40.0f, 0.5f);
    float a = 0.5890486225480862f, c = std::cos(a), s = std::sin(a);
    for (int r = 0; r < 3; r++) {
        EXPECT_FLOAT_EQ(piece()->orientation[3 * r], base[3 * r]);
        EXPECT_FLOAT_EQ(piece()->orientation[3 * r + 1], base[3 * r + 1] * c - base[3 * r + 2] * s);
        EXPECT_FLOAT_EQ(piece()->orientation[3 * r + 2], base[3 * r + 1] * s + base[3 * r + 2] * c);
    }
    while (race_clock <= race_start_tick)
        race_tick();
    EXPECT_FLOAT_EQ(start_gate_tilt[0], 1.0f);

    // A bike leaning on it in this tick holds it up.
    piece()->touch_tick = race_clock;
    race_tick();
    EXPECT_FLOAT_EQ(start_gate_tilt[0], 1.0f);
    race_tick();
    EXPECT_FLOAT_EQ(start_gate_tilt[0], 1.0f - 1.0f / 16.0f);
    for (int n = 0; n < 20; n++)
        race_tick();
    EXPECT_FLOAT_EQ(start_gate_tilt[0], 0.0f);
    for (int k = 0; k < 9; k++)
        EXPECT_FLOAT_EQ(piece()->orientation[k], base[k]) << k;

    // A piece whose statue is gone is passed over.
    start_gate_pieces[0].statue = 99;
    start_gate_tilt[0] = 1.0f;
    race_tick();
    EXPECT_FLOAT_EQ(start_gate_tilt[0], 1.0f);
}

TEST_F(RaceTick, FalseStartOnlinePenalisesOnceAndHoldsTheBike)
{
    bike* b = racer(0, 0, 120, 60);
    bike_sleep(b);
    udp_socket = 3;
    client_slot = 0;
    race_slot = 0;
    race_clock = 500;
    race_start_tick = 510;
    const dReal* p = dBodyGetPosition(b->frame);
    for (int k = 0; k < 3; k++)
        start_spot[k] = float(p[k]);
    false_start_hold = 0;

    race_tick();
    EXPECT_EQ(false_start_hold, 0);
    EXPECT_FLOAT_EQ(b->sit_dab, 1.0f);

    bike_move(b, 3.0f, 0.0f, 0.0f);
    message_ring_clear();
    int clock = race_clock;
    race_tick();
    EXPECT_EQ(false_start_hold, 1920 + (race_start_tick - clock));
    EXPECT_TRUE(sim_test::message_seen("15 second false start penalty", 10));

    bike_set_throttle(b, 1.0f);
    race_tick();
    EXPECT_EQ(false_start_hold, 1920 + (race_start_tick - clock) - 1);
    EXPECT_FLOAT_EQ(b->throttle, 0.0f);
    EXPECT_FLOAT_EQ(b->front_brake, 1.0f);
    EXPECT_FLOAT_EQ(b->rear_brake, 1.0f);
    EXPECT_FLOAT_EQ(b->clutch, 0.0f);
    int penalties = 0;
    for (int k = 1; k <= 10; k++)
        if (std::string(message_ring_line(k)) == "15 second false start penalty")
            penalties++;
    EXPECT_EQ(penalties, 1);
}

TEST_F(RaceTick, OnlineClassificationEvery512Ticks)
{
    racer(0, 0, 120, 60);
    udp_socket = 3;
    client_slot = 0;
    race_slot = 0;
    race_start_tick = -100000; // long after the drop
    race_clock = 509;
    race_tick();
    EXPECT_EQ(lineup_count, 0);
    race_tick(); // the clock becomes 511
    EXPECT_EQ(lineup_count, 1);

    // Offline it does not happen.
    udp_socket = -1;
    lineup_count = 0;
    race_clock = 1022;
    race_tick();
    EXPECT_EQ(lineup_count, 0);
}

TEST_F(RaceTick, HistoryRidersArePlacedBehindTheClockWhileWatching)
{
    // Offline the riders are played from a recording: at the snapshot of
    // the tick this one steps to, where the live riders stood when the
    // recording's clock turned to it.
    race_clock = 1000;
    EXPECT_EQ(history_tick(), 1001);
    udp_socket = 3;
    race_slot = 0;
    EXPECT_EQ(history_tick(), 1000);
    race_slot = rider_slot_count;
    EXPECT_EQ(history_tick(), 873);
}

TEST_F(RaceTick, OnlineRidersTheLocalBikeCanTouch)
{
    bike* local = racer(0, 0, 120, 60);
    bike* other = racer(5, 1, 140, 60);
    udp_socket = 3;
    client_slot = 0;
    race_slot = 0;
    race_clock = 2000;
    race_start_tick = 0;
    slot_state_tick[0] = 0;
    slot_state_tick[5] = 1990;
    lineup_count = 1;
    EXPECT_EQ(network_rider_touchable(5), 1);
    EXPECT_EQ(network_rider_touchable(0), 1); // never stale: the local bike's own slot

    slot_state_tick[5] = 2000 - 128; // a second old
    EXPECT_EQ(network_rider_touchable(5), 0);
    slot_state_tick[5] = 1990;

    // Past the grace time with more than one rider: a rider out of the
    // running (no gate passed) is not touched, unless the local bike is too.
    lineup_count = 2;
    lineup[0] = {0, 1, 100};
    lineup[1] = {5, 1, 110};
    off_course_bias = 10.0f;
    bike_set_gate_time(local, 0, 100);
    local->gates_passed = 1;
    EXPECT_EQ(network_rider_touchable(5), 0);
    bike_set_gate_time(other, 0, 110);
    other->gates_passed = 1;
    EXPECT_EQ(network_rider_touchable(5), 1);
    other->finished = 1;
    EXPECT_EQ(network_rider_touchable(5), 0);
    local->gates_passed = 0;
    EXPECT_EQ(network_rider_touchable(5), 1);
    // Within the grace time every fresh rider can be touched.
    local->gates_passed = 1;
    race_start_tick = 2000 - 100;
    EXPECT_EQ(network_rider_touchable(5), 1);
    // Without a local bike every rider is listed.
    client_slot = rider_slot_count;
    slot_state_tick[5] = 0;
    EXPECT_EQ(network_rider_touchable(5), 1);
}

TEST_F(RaceTick, TimeTrialLapReplacesTheGhostsAndKeepsTheBestLap)
{
    track_name = "racetick";
    time_trial_mode = 1;
    best_lap_ticks = 0;
    // The player's lap: from the end of the first-lap part (position 2) to
    // the end of the next lap (position 5), 300 ticks.
    bike* player = racer(0, 0, 60, 60);
    bike_sleep(player);
    bike_set_gate_time(player, 0, 10);
    bike_set_gate_time(player, 1, 20);
    bike_set_gate_time(player, 2, 100);
    bike_set_gate_time(player, 3, 200);
    bike_set_gate_time(player, 4, 300);
    player->gates_passed = 5;
    bike* ghost = racer(1, 1, 80, 60);
    bike_sleep(ghost);
    forget(ghost); // the swap frees it
    sim_test::write_data("racetick/lastlap.qzdemo", "lap bytes");
    std::filesystem::create_directories(sim_test::data_root() + "/user/Brakmoor/racetick");

    race_clock = 400;
    put_front_wheel(player, 149.0f, 200.0f); // gate 2 ends the lap at position 5
    race_tick();
    EXPECT_EQ(last_lap_ticks, 300);
    EXPECT_EQ(best_lap_ticks, 300);
    EXPECT_EQ(slot_bike[1], nullptr);
    EXPECT_EQ(slot_control[1], 1);
    // Restarted at the end of the first-lap part, whose finish gate it is
    // standing at: passed again in the same tick, after the clock moved on.
    EXPECT_EQ(player->gates_passed, first_lap_length);
    EXPECT_EQ(bike_gate_time(player, first_lap_length - 1), 401);
    EXPECT_EQ(bike_gate_time(player, first_lap_length), -1);
    // With no fastest lap yet, the last lap becomes it.
    std::string fast = sim_test::data_root() + "/user/Brakmoor/racetick/fastlap.qzdemo";
    ASSERT_TRUE(test_support::file_exists(fast));
    EXPECT_EQ(test_support::read_file(fast), "lap bytes");
    track_name = nullptr;
}

// ---------------------------------------------------------------------------
// The same race twice gives the same bits
// ---------------------------------------------------------------------------

std::vector<dReal> race_once(track_test::test_terrain& ground, int ticks)
{
    dInitODE2(0);
    ode_world = dWorldCreate();
    dWorldSetGravity(ode_world, 0, -32, 0);
    contact_group = dJointGroupCreate(0);
    terrain* saved = the_terrain;
    the_terrain = ground.t;
    race_clock = 0;
    race_start_tick = 64;
    random_seed(11);
    roost_pool_reset();
    state_history_clear_all();
    for (int s = 0; s < rider_slot_count; s++) {
        slot_bike[s] = nullptr;
        slot_control[s] = 1;
    }
    for (int s = 0; s < 6; s++) {
        bike* b = bike_create(s % 2 ? "vrf250(2008)" : "vrf450(2013)", s, "3", nullptr, nullptr, nullptr, nullptr);
        bike_move(b, 100.0f + 8.0f * float(s), 1.0f, 80.0f);
        slot_bike[s] = b;
        slot_control[s] = s == 0 ? 0 : 2;
        if (s)
            bike_set_autopilot_personality(b, "charger");
    }
    bike_set_throttle(slot_bike[0], 0.5f);
    bike_set_steer(slot_bike[0], 0.25f);
    for (int n = 0; n < ticks; n++)
        race_tick();
    std::vector<dReal> out;
    for (int s = 0; s < 6; s++) {
        bike* b = slot_bike[s];
        for (dBodyID body : {b->frame, b->front_wheel, b->rear_wheel, b->fork_upper, b->fork_lower, b->swingarm,
                 b->rider}) {
            const dReal* p = dBodyGetPosition(body);
            const dReal* q = dBodyGetQuaternion(body);
            const dReal* v = dBodyGetLinearVel(body);
            out.insert(out.end(), p, p + 3);
            out.insert(out.end(), q, q + 4);
            out.insert(out.end(), v, v + 3);
        }
        bike_free(b);
        slot_bike[s] = nullptr;
    }
    the_terrain = saved;
    dJointGroupDestroy(contact_group);
    dWorldDestroy(ode_world);
    dCloseODE();
    ode_world = nullptr;
    contact_group = nullptr;
    return out;
}

TEST(RaceTickDeterminism, TheSameRaceGivesTheSameBits)
{
    sim_test::data_root();
    ASSERT_TRUE(render_test::gl_context_open());
    texture_compression = 0;
    track_test::test_terrain ground{7, 2.0f};
    ground->tile_friction[0][0] = 1.0f;
    track_content_free();
    sim_test::write_data("racetwice/timing_gates", gates_file);
    read_timing_gates("@racetwice/timing_gates");
    std::vector<dReal> first = race_once(ground, 400);
    std::vector<dReal> second = race_once(ground, 400);
    ASSERT_EQ(first.size(), second.size());
    ASSERT_FALSE(first.empty());
    // The race did something: bodies are moving at the end.
    double fastest = 0;
    for (size_t k = 7; k + 3 <= first.size(); k += 10)
        fastest = std::max(fastest, std::sqrt(first[k] * first[k] + first[k + 1] * first[k + 1] + first[k + 2] * first[k + 2]));
    EXPECT_GT(fastest, 0.5);
    EXPECT_EQ(0, memcmp(first.data(), second.data(), first.size() * sizeof(dReal)));
    track_content_free();
}

} // namespace
