// The auto pilot's riding: the controller's inputs for given bike poses and
// lines (steering toward the aim point, throttle and brakes by the line's
// speed), the per-tick entry with its start sequence, and line picking.

#include "ai_fixture.h"

#include <algorithm>
#include <cmath>

namespace {

using ai_test::AiWorld;

class Riding : public AiWorld {
protected:
    void SetUp() override
    {
        AiWorld::SetUp();
        race_clock = 10000;
    }
    // An auto pilot bike at the origin heading -z at the speed, both wheels
    // on the ground, on a line of points 2 ft apart along -z (from 4 ft
    // behind) bending sideways by bend x i^2 and ridden at line_speed.
    bike* rider(float speed, float bend, float line_speed, float roll = 0)
    {
        bike* b = make_bike(0, 0, 0);
        b->personality = 1;
        if (roll != 0) {
            dMatrix3 r;
            dRFromAxisAndAngle(r, 0, 0, 1, roll);
            dBodySetRotation(b->frame, r);
        }
        set_velocity(b, 0, 0, -speed);
        on_ground(b);
        std::vector<line_point> line;
        for (int i = 0; i < 30; i++)
            line.push_back({bend * float(i * i), 0, 4 - 2 * float(i), line_speed, 0});
        set_line(b, line, 10);
        b->line_timer = race_clock;
        return b;
    }
};

TEST_F(Riding, PositionAlongTheLine)
{
    bike* b = rider(20, 0, 30);
    place(b, 0, -1); // halfway between points 2 and 3
    EXPECT_FLOAT_EQ(auto_pilot_line_index(b), 3.5f);
    place(b, 0, -2); // on point 3: it is not behind
    EXPECT_FLOAT_EQ(auto_pilot_line_index(b), 3.0f);
    place(b, 0, 10); // behind the whole line
    EXPECT_FLOAT_EQ(auto_pilot_line_index(b), 0.0f);
    b->line_target = 3;
    place(b, 0, -30); // ahead of every point before the target
    EXPECT_FLOAT_EQ(auto_pilot_line_index(b), 3.0f);
}

TEST_F(Riding, TurnRadiusTowardAPoint)
{
    bike* b = rider(20, 0, 30);
    velocity_axes axes;
    auto_pilot_velocity_axes(b, &axes);
    EXPECT_FLOAT_EQ(axes.side[0], 1) << "heading -z, the right is +x";
    const float behind_right[3] = {5, 0, 3}, level_left[3] = {-5, 0, 0};
    EXPECT_EQ(auto_pilot_turn_radius(b, behind_right, 1e6f, &axes), 10);
    EXPECT_EQ(auto_pilot_turn_radius(b, level_left, 1e6f, &axes), -10);
    const float ahead_right[3] = {4, 0, -20}, ahead_left[3] = {-4, 0, -20};
    float right = auto_pilot_turn_radius(b, ahead_right, 1e6f, &axes);
    float left = auto_pilot_turn_radius(b, ahead_left, 1e6f, &axes);
    EXPECT_GT(right, 0);
    EXPECT_NEAR(left, -right, 1e-3f * right);
    // The target is pushed away from the current turning circle: a bike
    // going straight asks for a tighter right turn than the plain circle
    // through the point, one already turning right much tighter than that
    // is told to open the turn.
    float plain = (4.0f * 4 + 20 * 20) / (2 * 4);
    EXPECT_LT(right, plain);
    EXPECT_LT(auto_pilot_turn_radius(b, ahead_right, 10, &axes), 0);
}

TEST_F(Riding, CounterSteersTowardTheAimPoint)
{
    // Positive steering turns left; a bike leans into a turn by steering
    // the other way first.
    bike* left = rider(20, -0.05f, 30);
    auto_pilot_drive(left);
    EXPECT_EQ(left->steer, -1) << "aim to the left: steer right to lean left";
    bike* right = rider(20, 0.05f, 30);
    right->slot = 1;
    auto_pilot_drive(right);
    EXPECT_EQ(right->steer, 1);
}

TEST_F(Riding, SteersIntoALeanThatIsTooDeep)
{
    bike* b = rider(20, 0, 30, 0.3f); // leaning left on a straight line
    ASSERT_NEAR(body_roll_angle(b->frame), 0.3f, 1e-5);
    auto_pilot_drive(b);
    EXPECT_GT(b->steer, 0) << "steering left, under the lean, stands the bike up";
}

TEST_F(Riding, ThrottleAndBrakesFollowTheLinesSpeed)
{
    struct {
        float line_speed, throttle, brake;
    } cases[] = {
        {30, 1, 0},      // slower than the line
        {20.5f, 0.5f, 0}, // within 1 ft/s below it
        {19.5f, 0, 0.5f}, // faster
        {10, 0, 1},
    };
    for (const auto& c : cases) {
        bike* b = rider(20, 0, c.line_speed);
        b->gear = 1;
        auto_pilot_drive(b);
        EXPECT_FLOAT_EQ(b->throttle, c.throttle) << c.line_speed;
        EXPECT_FLOAT_EQ(b->front_brake, c.brake) << c.line_speed;
        EXPECT_FLOAT_EQ(b->rear_brake, c.brake) << c.line_speed;
        EXPECT_EQ(b->clutch, 1) << "engaged in any gear above the first";
        EXPECT_EQ(b->sit_dab, 0);
        TearDown();
        bikes.clear();
        SetUp();
    }
}

TEST_F(Riding, TheThrottleRisesSlowlyAfterGripCutTheLean)
{
    bike* b = rider(20, 0, 30);
    b->pilot_event_tick = race_clock - 4;
    auto_pilot_drive(b);
    EXPECT_FLOAT_EQ(b->throttle, 1.0f / 32);
    auto_pilot_drive(b);
    EXPECT_FLOAT_EQ(b->throttle, 2.0f / 32);
    b->pilot_event_tick = race_clock - 16;
    b->pilot_ramp = 1;
    b->info.gear_ratios[0] = 3;
    auto_pilot_drive(b);
    EXPECT_FLOAT_EQ(b->throttle, 1);
}

// Below 7.5 ft/s the rider wants no lean and keeps the full throttle
// whatever the front tyre does; from 7.5 to 10 ft/s both come in by
// a = (s - 7.5) x 0.4. The throttle is seen with the front tyre sliding at
// 8 ft/s (half throttle at speed) on a straight line; the lean through the
// lock the rider sets, (1 + 4 |u| / pi) degrees for the wanted roll rate u,
// upright on a bending line (u = 4 x the wanted lean, before the first gate).
TEST_F(Riding, NoLeanAndFullThrottleBelowSevenAndAHalfFeetASecond)
{
    const double pi = M_PI;
    const float speeds[] = {5, 7.4f, 7.5f, 7.8f, 8.75f, 9.5f, 10, 12};
    for (float s : speeds) {
        double a = std::clamp((s - 7.5) * 0.4, 0.0, 1.0);

        bike* b = rider(s, 0, 30);
        b->front_contact.velocity[0] = 8;
        auto_pilot_drive(b);
        EXPECT_NEAR(b->throttle, 1 - 0.5 * a, 1e-5) << s << " ft/s";

        TearDown();
        bikes.clear();
        SetUp();
        b = rider(s, 0.05f, 30);
        float x = auto_pilot_line_index(b) + 4;
        int i = int(x);
        const line_point* p = static_cast<const line_point*>(b->current_line.items);
        float f = x - float(i);
        const float aim[3] = {p[i].x + (p[i + 1].x - p[i].x) * f, p[i].y + (p[i + 1].y - p[i].y) * f,
            p[i].z + (p[i + 1].z - p[i].z) * f};
        velocity_axes axes;
        auto_pilot_velocity_axes(b, &axes);
        double radius = auto_pilot_turn_radius(b, aim, 1e6f, &axes);
        double lean = std::atan2(-double(s) * s / radius, 32.0) * a;
        double rate = 4 * lean; // well within the roll rate limit
        auto_pilot_drive(b);
        double lock = (1 + 4 * std::clamp(std::fabs(rate) / pi, 0.0, 1.0)) * pi / 180;
        EXPECT_NEAR(b->restricted_lock_angle, lock, 1e-5) << s << " ft/s";
        if (s >= 8) {
            EXPECT_GT(b->restricted_lock_angle, 1.02 * pi / 180) << "the bend asks for a lean";
        }

        TearDown();
        bikes.clear();
        SetUp();
    }
}

TEST_F(Riding, NoProgressFor3SecondsSwitchesToRecovery)
{
    bike* b = rider(20, 0, 30);
    b->line_timer = race_clock - 385;
    b->throttle = 0.25f;
    auto_pilot_drive(b);
    EXPECT_EQ(b->line_mode, 3);
    EXPECT_EQ(b->throttle, 0.25f) << "nothing else this tick";
}

// A fallen bike goes to recovery riding at once, even while the stall rule
// is quiet; a bike still sliding fast on its side, or leaning hard but
// upright enough to ride, is left to the controller.
TEST_F(Riding, AFallenBikeSwitchesToRecoveryAtOnce)
{
    struct pose {
        float roll, speed;
        int recovering;
    } poses[] = {{1.3f, 2, 1}, {-1.3f, 0, 1}, {1.3f, 25, 0}, {0.8f, 2, 0}, {0, 0, 0}};
    for (const pose& p : poses) {
        bike* b = rider(p.speed, 0, 30, p.roll);
        b->line_timer = race_clock + 3000; // the quiet start
        auto_pilot_drive(b);
        EXPECT_EQ(b->line_mode != 0, p.recovering != 0) << "roll " << p.roll << " speed " << p.speed;
        if (p.recovering) {
            EXPECT_EQ(b->line_mode, 3);
        }
        slot_bike[b->slot] = nullptr;
    }
}

TEST_F(Riding, AtWalkingPaceTheRiderPutsAFootDown)
{
    for (float speed : {3.0f, 6.0f}) {
        bike* b = rider(speed, 0, 20);
        auto_pilot_drive(b);
        EXPECT_EQ(b->sit_dab, speed < 5 ? 1.0f : 0.0f) << speed;
        slot_bike[b->slot] = nullptr;
    }
}

TEST_F(Riding, SpeedControlInTheAir)
{
    bike* b = rider(20, 0, 30);
    b->rear_contact.depth = 0;
    b->front_brake = b->rear_brake = 1;
    auto_pilot_speed_control(b, 20, 30);
    EXPECT_EQ(b->throttle, 0) << "level in the air: off the throttle";
    EXPECT_FLOAT_EQ(b->clutch, 0.125f);
    EXPECT_EQ(b->front_brake, 0);
    EXPECT_EQ(b->rear_brake, 0);

    const dReal* p = dBodyGetPosition(b->front_wheel);
    dBodySetPosition(b->front_wheel, p[0], 2.5, p[2]);
    auto_pilot_speed_control(b, 20, 30);
    EXPECT_EQ(b->rear_brake, 1) << "nose high: the rear brake brings it down";
    EXPECT_EQ(b->clutch, 0);

    dBodySetPosition(b->front_wheel, p[0], 0.5, p[2]);
    dBodySetAngularVel(b->frame, -1, 0, 0); // nose falling fast
    auto_pilot_speed_control(b, 20, 30);
    EXPECT_EQ(b->throttle, 1) << "the throttle lifts a falling nose";
    EXPECT_FLOAT_EQ(b->clutch, 0.125f);
}

TEST_F(Riding, TheClutchInFirstGearFollowsTheEngine)
{
    bike* b = rider(20, 0, 30);
    b->gear = 0;
    const float rpm_to_rad = 2 * 3.14159265f / 60;
    struct {
        float rpm, clutch;
    } cases[] = {{2000, 0}, {3500, 0.5f}, {5000, 1}};
    for (const auto& c : cases) {
        b->engine_speed = c.rpm * rpm_to_rad;
        auto_pilot_speed_control(b, 20, 30);
        EXPECT_NEAR(b->clutch, c.clutch, 1e-3) << c.rpm;
    }
}

// ---------------------------------------------------------------------------

TEST_F(Riding, OnlyAutoPilotBikesAreRidden)
{
    bike* b = rider(20, 0, 30);
    b->personality = 0;
    b->throttle = 0.5f;
    auto_pilot_update(b);
    EXPECT_EQ(b->throttle, 0.5f);
    EXPECT_EQ(b->options, default_options);
}

TEST_F(Riding, ABikeWhoseLineRanOutStops)
{
    bike* b = rider(20, 0, 30);
    b->current_line.count = 0;
    b->line_target = 0;
    b->throttle = 1;
    auto_pilot_update(b);
    EXPECT_EQ(b->throttle, 0);
    EXPECT_EQ(b->clutch, 0);
    EXPECT_EQ(b->front_brake, 1);
    EXPECT_EQ(b->rear_brake, 1);
    EXPECT_EQ(b->steer, 0);
    EXPECT_EQ(b->sit_dab, 1);
    EXPECT_EQ(b->options & 0x3e, 0x3e) << "wheelie stops, antilocks, automatic shifting";
}

TEST_F(Riding, TheTargetRunsAheadOnePointATick)
{
    bike* b = rider(20, 0, 30);
    b->line_target = 3; // 2 ft ahead
    b->line_timer = 0;
    race_clock = 20000;
    auto_pilot_update(b);
    EXPECT_EQ(b->line_target, 4);
    EXPECT_EQ(b->line_timer, 20000);
    b->line_target = 29; // 52 ft ahead, the last point
    auto_pilot_update(b);
    EXPECT_EQ(b->current_line.count, 0) << "past the line's end the line is dropped";
    EXPECT_EQ(b->front_brake, 1);
}

TEST_F(Riding, LaunchEngagesTheClutchOverAQuarterSecond)
{
    bike* b = rider(0, 0, 30);
    b->gear = 0;
    EXPECT_FLOAT_EQ(auto_pilot_launch(b, 0.1f), 0.4f);
    EXPECT_EQ(b->gear, 1) << "second gear when the model has one";
    EXPECT_EQ(b->options & option_automatic_shifting, 0);
    EXPECT_EQ(b->throttle, 1);
    EXPECT_FLOAT_EQ(b->sit_dab, 0.6f);
    EXPECT_EQ(b->front_brake, 0);
    EXPECT_FLOAT_EQ(auto_pilot_launch(b, 0.3f), 1);
    EXPECT_NE(b->options & option_automatic_shifting, 0);
    EXPECT_EQ(b->sit_dab, 0);
}

TEST_F(Riding, TheStartBlipsWaitsRevsAndLaunches)
{
    random_seed(7);
    bike* b = rider(0, 0, 30);
    race_start_tick = 1280; // the gate drops at 10 s
    race_clock = 0;
    b->line_timer = 3840;
    int blips = 0, last = 0;
    float clutch_at_drop = -1;
    bool held_with_revs = false, launched = false;
    for (race_clock = 0; race_clock < 1280 + 640; race_clock++) {
        b->line_target = 10;
        auto_pilot_update(b);
        float t = float(race_clock) / 128;
        if (t < 5) {
            EXPECT_EQ(b->clutch, 0) << t;
            EXPECT_EQ(b->front_brake, 1) << t;
            int on = b->throttle > 0;
            blips += on && !last;
            last = on;
        } else if (t >= 5.5f && t < 10) {
            EXPECT_EQ(b->throttle, 1) << "revving at the gate, " << t;
            EXPECT_EQ(b->clutch, 0) << t;
            held_with_revs = true;
        } else if (t >= 10.0f && clutch_at_drop < 0) {
            clutch_at_drop = b->clutch;
        }
        if (t > 10.4f && t < 10.6f && b->clutch > 0 && b->front_brake == 0)
            launched = true;
    }
    EXPECT_GE(blips, 1);
    EXPECT_LE(blips, 3) << "a blip every 2.25 to 3.25 s";
    EXPECT_TRUE(held_with_revs);
    EXPECT_EQ(clutch_at_drop, 0) << "the reaction takes 0.2 s at least";
    EXPECT_TRUE(launched);
}

// ---------------------------------------------------------------------------

class Picking : public AiWorld {
protected:
    void SetUp() override
    {
        AiWorld::SetUp();
        time_track({0, 1}, {2});
        race_clock = 5000;
    }
    bike* picker(int slot)
    {
        bike* b = make_bike(slot, 0, 0, -1.5707963f);
        b->personality = 1;
        return b;
    }
};

TEST_F(Picking, TheFirstPickTakesTheLineStartingNearest)
{
    line_slot* far = store(0, 0, straight(150, 0, 20, 2));
    line_slot* near = store(0, 1, straight(5, 0, 20, 2));
    line_slot* middle = store(0, 2, straight(50, 0, 20, 2));
    bike* b = picker(0);
    auto_pilot_pick_line(b);
    EXPECT_EQ(b->last_line_ids[0], near->line_id);
    EXPECT_EQ(b->line_segment, 1);
    EXPECT_EQ(near->last_picked, race_clock);
    EXPECT_EQ(far->last_picked, 0);
    EXPECT_EQ(middle->last_picked, 0);
    ASSERT_EQ(b->current_line.count, 25) << "five copies of the first point, then the line";
    // The copies between the first and the line are bent into a curve from
    // the bike onto the line.
    EXPECT_EQ(grow_array_at<line_point>(&b->current_line, 0)->x, 5);
    EXPECT_EQ(grow_array_at<line_point>(&b->current_line, 5)->x, 5);
    EXPECT_EQ(grow_array_at<line_point>(&b->current_line, 6)->x, 7);
    EXPECT_NE(grow_array_at<line_point>(&b->current_line, 2)->x, 5);
    EXPECT_EQ(b->line_target, 11) << "the first point more than 10 ft on";
    EXPECT_EQ(b->line_timer, 3840);
}

TEST_F(Picking, ARecentlyPickedLineIsLessLikelyForTheNextRider)
{
    line_slot* a = store(0, 0, straight(5, 0, 20, 2));
    line_slot* other = store(0, 1, straight(5, 0.5f, 20, 2));
    other->points[19].z = 8; // ends 7.5 ft from a's end
    bike* first = picker(0);
    bike* second = picker(1);
    auto_pilot_pick_line(first);
    EXPECT_EQ(first->last_line_ids[0], a->line_id) << "equal totals: the lower slot";
    auto_pilot_pick_line(second);
    EXPECT_EQ(second->last_line_ids[0], other->line_id);

    // A line ending within 3 ft of the picked one is stamped with it.
    race_clock += 1000;
    other->points[19].z = 1;
    bike* third = picker(2);
    bike* fourth = picker(3);
    auto_pilot_pick_line(third);
    auto_pilot_pick_line(fourth);
    EXPECT_EQ(third->last_line_ids[0], a->line_id);
    EXPECT_EQ(fourth->last_line_ids[0], a->line_id);
}

TEST_F(Picking, ThePickedLineIsJoinedOnSmoothly)
{
    for (int airborne = 0; airborne < 2; airborne++) {
        line_store_clear();
        std::vector<line_point> next = straight(40, 1, 10, 2);
        if (airborne)
            next[0].speed = -30;
        store(1, 0, next);
        bike* b = picker(airborne);
        set_line(b, straight(0, 0, 20, 2), 15);
        b->line_segment = 1;
        auto_pilot_pick_line(b);
        ASSERT_EQ(b->current_line.count, 30);
        auto P = [b](int i) { return *grow_array_at<line_point>(&b->current_line, i); };
        const float want[4] = {0.104f, 0.352f, 0.648f, 0.896f};
        for (int i = 16; i < 20; i++) {
            if (airborne)
                EXPECT_EQ(P(i).z, 0) << "an airborne start is left as recorded, point " << i;
            else
                EXPECT_NEAR(P(i).z, want[i - 16], 1e-4) << i;
            EXPECT_EQ(P(i).speed, 30) << i;
        }
        EXPECT_EQ(P(20).x, 40);
        EXPECT_EQ(P(20).z, 1);
        EXPECT_EQ(P(15).z, 0);
        EXPECT_EQ(b->line_segment, 2);
    }
}

TEST_F(Picking, NothingIsPickedWhileTheLineIsLongOrTheSegmentEmpty)
{
    store(0, 0, straight(5, 0, 20, 2));
    bike* b = picker(0);
    set_line(b, straight(0, 0, 40, 2), 5);
    auto_pilot_pick_line(b);
    EXPECT_EQ(b->line_segment, 0) << "more than 10 points ahead";
    b->line_segment = 1; // no lines there
    b->line_target = 39;
    auto_pilot_pick_line(b);
    EXPECT_EQ(b->line_segment, 1);
    EXPECT_EQ(b->current_line.count, 40);
}

} // namespace

namespace {

using ai_test::AiWorld;

class Traffic : public AiWorld {
protected:
    void SetUp() override
    {
        AiWorld::SetUp();
        race_start_tick = 0;
        race_clock = 10 * 128; // crowding fully counted
    }
    // A bike heading -z at the speed with its frame at (x, z).
    bike* at(int slot, float x, float z, float speed)
    {
        bike* b = make_bike(slot, x, z);
        set_velocity(b, 0, 0, -speed);
        return b;
    }
};

TEST_F(Traffic, SlowerBikeAheadLimitsTheSpeed)
{
    bike* own = at(0, 0, 0, 20);
    velocity_axes axes;
    auto_pilot_velocity_axes(own, &axes);
    for (int& id : own->last_line_ids)
        id = 5;

    bike* close = at(1, 0, -10, 10);
    EXPECT_FLOAT_EQ(auto_pilot_traffic_speed(own, 1e6f, &axes, 20, 30, close), 7.5f)
        << "within 20 ft: three quarters of its speed";
    EXPECT_EQ(own->last_line_ids[0], 5);

    bike* far = at(2, 0, -40, 10);
    EXPECT_FLOAT_EQ(auto_pilot_traffic_speed(own, 1e6f, &axes, 20, 30, far), 30) << "braking in time";
    EXPECT_EQ(own->last_line_ids[0], 5);

    bike* nearer = at(3, 0, -25, 10);
    EXPECT_NEAR(auto_pilot_traffic_speed(own, 1e6f, &axes, 20, 30, nearer), 10, 1e-3) << "would run into it";
    for (int id : own->last_line_ids)
        EXPECT_EQ(id, 0) << "a run held up by traffic is neither credited nor charged";
}

TEST_F(Traffic, BoxesCrossOnlyAtCorrespondingEdges)
{
    // A bike on its line with another riding exactly parallel beside it:
    // no traffic, the line's speed holds.
    bike* own = at(0, 0, 0, 20);
    own->personality = 1;
    own->gear = 1;
    own->line_timer = race_clock;
    on_ground(own);
    std::vector<line_point> line;
    for (int i = 0; i < 30; i++)
        line.push_back({0, 0, 4 - 2 * float(i), 30, 0});
    set_line(own, line, 10);
    bike* beside = at(1, 3, 0, 20);
    (void)beside;
    auto_pilot_drive(own);
    EXPECT_EQ(own->throttle, 1);

    // One crossing its path just ahead, slower: held back.
    bike* across = make_bike(2, 0, -12, -1.5707963f);
    set_velocity(across, 5, 0, 0);
    own->pilot_ramp = 1;
    auto_pilot_drive(own);
    EXPECT_LT(own->throttle, 1);
}

TEST_F(Traffic, NearestOncomingBikeAhead)
{
    bike* own = at(0, 0, 0, 0);
    const float ahead[3] = {0, 0, -1};
    EXPECT_EQ(nearest_bike_ahead(own, ahead, 1), 1000);
    make_bike(1, 0, -30, 3.14159265f); // facing +z, toward us
    make_bike(2, 0, -10, 0);           // same way as us
    make_bike(3, 0, 20, 3.14159265f);  // behind
    EXPECT_NEAR(nearest_bike_ahead(own, ahead, 1), 30, 1e-4);
    EXPECT_EQ(nearest_bike_ahead(own, ahead, -1), 1000) << "the one behind faces our way";
}

class Recovery : public AiWorld {
protected:
    bike* stuck(int ticks_since_advance)
    {
        race_clock = 100000;
        bike* b = make_bike(0, 0, 0);
        b->personality = 1;
        std::vector<line_point> line;
        for (int i = 0; i < 30; i++)
            line.push_back({0, 0, -2 * float(i), 20, 0});
        set_line(b, line, 5);
        b->line_mode = 2;
        b->line_timer = race_clock - ticks_since_advance;
        race_start_tick = 0;
        // Far enough from the target (more than 60 ft) that it doesn't
        // advance, off to the right of the line.
        place(b, 100, 0);
        on_ground(b);
        return b;
    }
};

TEST_F(Recovery, CarefulRidingBackOntoTheLine)
{
    bike* b = stuck(10 * 128);
    auto_pilot_update(b);
    EXPECT_EQ(b->line_mode, 3) << "the target is well off to the side";
    EXPECT_EQ(b->sit_dab, 1) << "slow: a foot down";
    EXPECT_EQ(b->throttle, 1) << "toward 15 ft/s";
}

// A rear tyre spinning on the spot: the throttle eases with the slip, down
// to a fifth, so that the tyre grips again, and the bars straighten (the
// target is off to the side, so they would be turned) until the bike rolls.
TEST_F(Recovery, CarefulRidingEasesTheThrottleWhileTheRearTyreSpins)
{
    const struct {
        float slip, speed, throttle;
        bool straight;
    } cases[] = {{0, 0, 1, false}, {6, 0, 1, false}, {10, 0, 0.5f, true}, {14, 1, 0.2f, true},
        {40, 0, 0.2f, true}, {14, 3, 0.2f, false}};
    for (const auto& c : cases) {
        bike* b = stuck(10 * 128);
        dBodySetLinearVel(b->frame, 0, 0, -c.speed);
        b->rear_contact.velocity[0] = c.slip;
        b->rear_contact.velocity[1] = b->rear_contact.velocity[2] = 0;
        auto_pilot_update(b);
        SCOPED_TRACE("slip " + std::to_string(c.slip) + " speed " + std::to_string(c.speed));
        EXPECT_FLOAT_EQ(b->throttle, c.throttle);
        if (c.straight)
            EXPECT_EQ(b->steer, 0);
        else
            EXPECT_NE(b->steer, 0);
    }
}

TEST_F(Recovery, DraggedAfter19Seconds)
{
    bike* b = stuck(20 * 128);
    b->throttle = 1;
    auto_pilot_update(b);
    EXPECT_EQ(b->throttle, 0);
    EXPECT_EQ(b->sit_dab, 1);
    EXPECT_EQ(b->clutch, 0);
    EXPECT_NEAR(dBodyGetForce(b->frame)[1], 16 * b->total_mass, 1e-3) << "lifted";
}

TEST_F(Recovery, After40SecondsTheTargetJumps)
{
    bike* b = stuck(41 * 128);
    auto_pilot_update(b);
    EXPECT_EQ(b->line_mode, 3);
    EXPECT_EQ(b->line_timer, race_clock);
    EXPECT_EQ(b->line_target, race_clock % 30);
}

} // namespace

namespace {

using ai_test::AiWorld;

class LookAhead : public AiWorld {
protected:
    void SetUp() override
    {
        AiWorld::SetUp();
        time_track({0, 1}, {2});
        race_clock = 5000;
    }
};

TEST_F(LookAhead, AnotherBikesPointRunsOnIntoTheNextSegment)
{
    store(1, 0, straight(0, 0, 10))->recorded_time = 600;
    store(1, 1, straight(0, 40, 10))->recorded_time = 900; // slower
    store(2, 0, straight(10, 0, 10))->recorded_time = 700;
    bike* b = make_bike(0, 7.1f, 0, -1.5707963f);
    b->gates_passed = 1;
    float out[3];
    auto_pilot_target_point(b, out, 0);
    EXPECT_EQ(out[0], 11) << "four points on: the next segment's second point";
    AiWorld::place(b, 9.4f, 0); // nearest the last point
    auto_pilot_target_point(b, out, 0);
    EXPECT_EQ(out[0], 14) << "looked up again on the next segment's line";
}

TEST_F(LookAhead, ALeadingChargerPicksByItsLeadingCost)
{
    // Two candidates alike in place: x tried once and fast, y tried ten
    // times and a little slower. Every lap line follows on.
    line_slot* x = store(1, 0, straight(40, 0, 10, 2));
    line_slot* y = store(1, 1, straight(40, 0, 10, 2));
    line_slot* z = store(2, 0, straight(60, 0, 10, 2));
    x->runs = 1;
    x->time_sum = 100;
    y->runs = 10;
    y->time_sum = 2000;
    z->runs = 10;
    z->time_sum = 1000;
    for (int leading = 0; leading < 2; leading++) {
        bike* b = make_bike(leading * 2, 30, 0, -1.5707963f);
        bike* other = make_bike(leading * 2 + 1, 0, 0, -1.5707963f);
        b->personality = 2; // charger
        set_line(b, straight(0, 0, 20, 2), 15);
        b->line_segment = 1;
        bike_set_gate_time(b, 1, 100);
        bike_set_gate_time(other, 1, 100 + 1300); // 10.2 s behind
        other->gates_passed = 2;
        lineup_count = 2;
        lineup[0] = {leading ? b->slot : other->slot, 2, 0};
        lineup[1] = {leading ? other->slot : b->slot, 2, 0};
        x->last_picked = y->last_picked = 0;
        auto_pilot_pick_line(b);
        EXPECT_EQ(b->last_line_ids[1], leading ? y->line_id : x->line_id)
            << (leading ? "leading by more than 10 s: lines with 5 runs" : "racing: any tried line");
    }
}

} // namespace

namespace {

class PlanBonus : public ai_test::AiWorld {
protected:
    void SetUp() override
    {
        AiWorld::SetUp();
        time_track({0, 1}, {2});
    }
};

TEST_F(PlanBonus, ThePlannedLineCountsFullyFrom60Seconds)
{
    line_slot* planned = store(1, 0, straight(40, 0, 10, 2));
    line_slot* faster = store(1, 1, straight(40, 0, 10, 2));
    line_slot* lap = store(2, 0, straight(60, 0, 10, 2));
    planned->runs = faster->runs = lap->runs = 10;
    planned->time_sum = 3000;
    faster->time_sum = 1000;
    lap->time_sum = 1000;
    line_plan[2 * line_store_segments() + 1] = planned->line_id; // cost type 2's row
    for (int late = 0; late < 2; late++) {
        race_clock = late ? 60 * 128 : 30 * 128;
        bike* b = make_bike(late, 30, 0, -1.5707963f);
        b->personality = 2;
        set_line(b, straight(0, 0, 20, 2), 15);
        b->line_segment = 1;
        planned->last_picked = faster->last_picked = 0;
        auto_pilot_pick_line(b);
        EXPECT_EQ(b->last_line_ids[1], late ? planned->line_id : faster->line_id) << race_clock;
    }
}

// The plan bonus w = clamp((t - 40) x 0.05, 0, 1) at race time t: the
// planned line's chain score c rises to c + (1 - c) w, from nothing at 40 s
// to all of it at 60 s. The other line's score (1, the cheaper chain) is cut
// by picking it a little less than 3 s ago to just under or just over the
// planned line's, so the pick shows which side of it the bonus lies.
TEST_F(PlanBonus, ThePlannedLineGainsFromFortySecondsOn)
{
    line_slot* planned = store(1, 0, straight(40, 0, 10, 2));
    line_slot* faster = store(1, 1, straight(40, 0, 10, 2));
    line_slot* lap = store(2, 0, straight(60, 0, 10, 2));
    planned->runs = faster->runs = lap->runs = 10;
    planned->time_sum = 3000;
    faster->time_sum = 1000;
    lap->time_sum = 1000;
    const int personality = 2;
    const int cost_type = auto_pilot_personality[personality].cost_type;
    line_plan[cost_type * line_store_segments() + 1] = planned->line_id;

    // The chain scores without the plan, from the chains over 8 segments.
    static uint8_t back[8 * chain_table_size];
    static int32_t chain[chain_table_size];
    auto_pilot_link_segments(back, chain, 1, 8, cost_type);
    auto cheapest = [&](int j) {
        int32_t m = chain[j * line_slots_per_segment];
        for (int x = 1; x < line_slots_per_segment; x++)
            m = std::min(m, chain[j * line_slots_per_segment + x]);
        return m;
    };
    ASSERT_LT(cheapest(1), cheapest(0));
    double plain = double(cheapest(1)) / double(cheapest(0));
    ASSERT_GT(plain, 0.1);
    ASSERT_LT(plain, 0.9);

    const double seconds[] = {30, 40, 42, 45, 50, 55, 59, 60, 75};
    int slot = 0;
    for (double t : seconds) {
        double w = std::clamp((t - 40) * 0.05, 0.0, 1.0);
        double bonus = plain + (1 - plain) * w;
        for (double margin : {-0.02, 0.02}) {
            double age = bonus + margin; // the other line's share of its score
            if (age > 1)
                continue;
            race_clock = int(t * 128);
            bike* b = make_bike(slot++, 30, 0, -1.5707963f);
            b->personality = personality;
            set_line(b, straight(0, 0, 20, 2), 15);
            b->line_segment = 1;
            planned->last_picked = 0;
            faster->last_picked = race_clock - int(age * 3 * 128);
            auto_pilot_pick_line(b);
            EXPECT_EQ(b->last_line_ids[1], margin < 0 ? planned->line_id : faster->line_id)
                << t << " s: the planned line scores " << bonus << ", the other " << age;
        }
    }
}

} // namespace
