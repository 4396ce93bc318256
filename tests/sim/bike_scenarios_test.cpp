// The bike riding on a generated ground over seconds of simulated time:
// standing, accelerating and shifting, braking, turning, crashing and
// getting back on; signs of the joints; the same run twice gives the same
// bits.

#include "dynamics_fixture.h"

#include "sim/dynamics_local.h"

#include <algorithm>
#include <cstdarg>
#include <string>

namespace {

using namespace dynamics_test;

constexpr int second = 128;

class Riding : public Dynamics {
protected:
    // Runs n ticks, checking that every number of the bike stays finite.
    void run(bike* b, int n)
    {
        for (int i = 0; i < n; i++) {
            tick(b);
            ASSERT_TRUE(finite_bike(b)) << "tick " << race_clock;
        }
    }
    // A bike standing at (x, z), leaned by roll (positive to the left).
    bike* standing(float roll_angle)
    {
        bike* b = make();
        if (roll_angle != 0)
            bike_rotate(b, 0, 0, 1, roll_angle);
        place(b, 512, 700, 0.02f);
        return b;
    }
};

TEST_F(Riding, LeftStandingWithoutTheDabAssistItFallsOver)
{
    bike* b = standing(0.1f);
    run(b, 4 * second);
    EXPECT_GT(std::fabs(roll(b)), 1.0);
    EXPECT_EQ(b->dab, 0.0f); // nobody puts a foot down
    EXPECT_EQ(b->crash_timer, 0);
    EXPECT_LT(speed(b), 1.0);
}

TEST_F(Riding, WithDabWhenStoppedTheRiderPutsAFootDownAndHoldsItUp)
{
    bike* b = standing(0.1f);
    bike_set_dab_when_stopped(b, 1);
    float max_roll = 0;
    for (int i = 0; i < 4 * second; i++) {
        tick(b);
        ASSERT_TRUE(finite_bike(b));
        // The assists' sit/dab and brakes last one step only.
        ASSERT_EQ(b->sit_dab, 0.0f);
        ASSERT_EQ(b->front_brake, 0.0f);
        ASSERT_EQ(b->rear_brake, 0.0f);
        if (i > second)
            max_roll = std::fmax(max_roll, std::fabs(float(roll(b))));
    }
    EXPECT_LT(max_roll, 0.25f);
    EXPECT_GT(b->dab, 0.5f);
    EXPECT_LT(speed(b), 0.5);
    EXPECT_EQ(b->crash_timer, 0);
    // The foot on the leaning side is on the ground: 0.125 ft above it.
    float left[3], right[3], wl, wr;
    rider_foot_pose(b, left, &wl, right, &wr);
    EXPECT_GT(wl, 0.5f);
    EXPECT_NEAR(left[1], terrain_height_at(the_terrain, left[0], left[2]) + 0.125f, 0.1f);
}

int solver_messages = 0;
void count_message(int, const char*, va_list) { solver_messages++; }

TEST_F(Riding, DroppedSeatedFromItsRestPoseItLandsOnItsWheels)
{
    // Fresh from its rest pose the fork and shock sit exactly at their stops;
    // the rider held seated pushes on the frame through its soft springs.
    for (float lift : {0.02f, 0.25f, 2.0f}) {
        bike* b = make();
        place(b, 512, 700, lift);
        solver_messages = 0;
        dSetMessageHandler(count_message);
        float lowest = 1e9f;
        for (int i = 0; i < 2 * second; i++) {
            bike_set_sit_dab(b, 1);
            tick(b);
            lowest = std::fmin(lowest, float(dBodyGetPosition(b->frame)[1]));
        }
        dSetMessageHandler(nullptr);
        EXPECT_EQ(solver_messages, 0) << lift;
        // Never deeper than the suspension allows: the frame stays well above
        // the ground at 10.
        EXPECT_GT(lowest, 11.0f) << lift;
        EXPECT_LT(b->front_contact.depth, b->front_contact.minor_radius) << lift;
        EXPECT_LT(speed(b), 0.5) << lift;
        bike_free(b);
        forget(b);
    }
}

TEST_F(Riding, StandingTheSuspensionIsCompressedAndCompressionIsNegative)
{
    bike* b = standing(0);
    run(b, 2 * second);
    EXPECT_LT(dJointGetSliderPosition(b->fork_slider), -0.02);
    EXPECT_GT(dJointGetSliderPosition(b->fork_slider), -b->info.fork_travel);
    EXPECT_LT(dJointGetHingeAngle(b->swingarm_pivot), -0.02);
    EXPECT_GT(dJointGetHingeAngle(b->swingarm_pivot), -b->info.swingarm_travel);
    EXPECT_GT(b->front_contact.depth, 0.0f);
    EXPECT_GT(b->rear_contact.depth, 0.0f);
}

TEST_F(Riding, FullThrottleAcceleratesShiftsUpAndBrakingStopsIt)
{
    bike* b = rider_at(512, 960);
    bike_set_automatic_shifting(b, 1);
    run(b, second);
    bike_set_throttle(b, 1);
    int gear = b->gear, shifts = 0;
    for (int i = 0; i < 5 * second; i++) {
        int clock = race_clock;
        tick(b);
        ASSERT_TRUE(finite_bike(b));
        if (b->gear != gear) {
            EXPECT_EQ(clock % 32, 0) << "shift in tick " << clock;
            EXPECT_EQ(b->gear, gear + 1);
            gear = b->gear;
            shifts++;
        }
        if (i > second) {
            // Rolling forward both wheel hinges turn positive.
            ASSERT_GT(dJointGetHingeAngleRate(b->rear_axle), 0.0);
            ASSERT_GT(dJointGetHingeAngleRate(b->front_axle), 0.0);
        }
    }
    EXPECT_GE(shifts, 2);
    EXPECT_GT(speed(b), 60.0);
    EXPECT_LT(dBodyGetLinearVel(b->frame)[2], -60.0); // toward -z, straight ahead
    EXPECT_LT(std::fabs(dBodyGetLinearVel(b->frame)[0]), 2.0);
    EXPECT_EQ(b->crash_timer, 0);
    EXPECT_GT(bike_engine_rpm(b), 3000.0f);

    bike_set_throttle(b, 0);
    bike_set_front_brake(b, 1);
    bike_set_rear_brake(b, 1);
    int stopped_after = -1;
    for (int i = 0; i < 8 * second && stopped_after < 0; i++) {
        tick(b);
        ASSERT_TRUE(finite_bike(b));
        if (speed(b) < 1.0)
            stopped_after = i;
    }
    EXPECT_GE(stopped_after, 0);
    EXPECT_EQ(b->crash_timer, 0);
    EXPECT_LT(std::fabs(roll(b)), 0.3);
}

TEST_F(Riding, SteeringLeftTurnsLeftWithThePositiveSteeringAngle)
{
    for (float input : {-0.25f, 0.25f}) {
        bike* b = rider_at(input < 0 ? 300.0f : 700.0f, 960);
        full_stability(b);
        bike_set_throttle(b, 0.6f);
        run(b, 2 * second);
        ASSERT_GT(speed(b), 15.0);
        bike_set_throttle(b, 0.3f);
        bike_set_steer(b, input);
        double angle_sum = 0, yaw_sum = 0;
        for (int i = 0; i < 2 * second; i++) {
            tick(b);
            ASSERT_TRUE(finite_bike(b));
            if (i >= second / 2) {
                angle_sum += dJointGetHingeAngle(b->steering);
                yaw_sum += dBodyGetAngularVel(b->frame)[1];
            }
        }
        double vx = dBodyGetLinearVel(b->frame)[0];
        if (input < 0) {
            // Heading -z, a left turn swings the velocity toward -x and the
            // bike turns positively about +y, leaning left.
            EXPECT_LT(vx, -3.0);
            EXPECT_GT(angle_sum, 0.0);
            EXPECT_GT(yaw_sum, 0.0);
            EXPECT_GT(roll(b), 0.05);
        } else {
            EXPECT_GT(vx, 3.0);
            EXPECT_LT(angle_sum, 0.0);
            EXPECT_LT(yaw_sum, 0.0);
            EXPECT_LT(roll(b), -0.05);
        }
        EXPECT_LT(std::fabs(roll(b)), 1.0);
        EXPECT_EQ(b->crash_timer, 0);
        bike_free(b);
        forget(b);
    }
}

TEST_F(Riding, AHardLandingThrowsTheRiderOffWhoIsLaterPutBack)
{
    bike* b = rider_at(512, 700);
    bike_move(b, 0, 40, 0);
    int thrown_at = -1;
    for (int i = 0; i < 3 * second && thrown_at < 0; i++) {
        tick(b);
        ASSERT_TRUE(finite_bike(b));
        if (b->crash_timer > 0)
            thrown_at = race_clock;
    }
    ASSERT_GE(thrown_at, 0);
    EXPECT_EQ(b->crash_count, 1);
    EXPECT_EQ(dJointGetBody(b->rider_mount, 0), nullptr);
    // Crashed: the inputs that move the rider are held at 0.
    bike_set_throttle(b, 1);
    EXPECT_EQ(b->throttle, 0.0f);

    int back_at = -1;
    for (int i = 0; i < 15 * second && back_at < 0; i++) {
        tick(b);
        ASSERT_TRUE(finite_bike(b));
        if (b->crash_timer == 0)
            back_at = race_clock;
    }
    ASSERT_GE(back_at, 0);
    EXPECT_GE(back_at - thrown_at, 512); // at least four seconds off the bike
    EXPECT_EQ(dJointGetBody(b->rider_mount, 0), b->rider);
    EXPECT_EQ(dJointGetBody(b->rider_mount, 1), b->frame);
    EXPECT_EQ(b->crash_count, 1);
    // A second later the rider still rides on the seat.
    run(b, second);
    v3 seat = body_point(b->frame, rest_offset(b->info.rider_rest_pos, b->info.frame_rest_pos));
    EXPECT_LT(v3_length(seat - body_position(b->rider)), 1.0f);
}

TEST_F(Riding, RidingIntoAWallThrowsTheRiderOff)
{
    // A wall of spheres across the straight, as high as a rider.
    std::string wall = "21\n";
    for (int i = 0; i < 7; i++)
        for (int k = 0; k < 3; k++)
            wall += std::to_string(-9 + 3 * i) + " " + std::to_string(1 + 2 * k) + " 0 1.5 0.5 20000 2000\n";
    sim_test::write_data("wall.shp", wall);
    grow_array_init(&statue_list, int(sizeof(statue)));
    statue s;
    memset(&s, 0, sizeof s);
    s.shape = collision_shape_instance("@wall.shp");
    ASSERT_NE(s.shape, nullptr);
    s.x = 512;
    s.y = 10;
    s.z = 800;
    s.orientation[0] = s.orientation[4] = s.orientation[8] = 1;
    s.touch_tick = -1;
    grow_array_append(&statue_list, &s);
    object_grid_rebuild();

    bike* b = rider_at(512, 960);
    bike_set_throttle(b, 1);
    int touched = 0;
    for (int i = 0; i < 8 * second && b->crash_count == 0; i++) {
        tick(b);
        ASSERT_TRUE(finite_bike(b));
        touched |= grow_array_at<statue>(&statue_list, 0)->touch_tick >= 0;
    }
    EXPECT_TRUE(touched);
    EXPECT_EQ(b->crash_count, 1);
    // The bike never passes through the wall.
    EXPECT_GT(dBodyGetPosition(b->frame)[2], 800.0);

    free(grow_array_at<statue>(&statue_list, 0)->shape);
    grow_array_free(&statue_list);
}

TEST_F(Riding, ASleepingBikeOnlyMovesItsFeet)
{
    bike* b = rider_at(512, 512);
    bike_sleep(b);
    b->awake = 0.25f;
    b->dab = 0.5f;
    b->throttle = 1;
    race_clock = 1000; // long after the start: a bike step would see an incident
    std::vector<double> before = pose_bits(b).values;
    bike_step(b);
    std::vector<double> after = pose_bits(b).values;
    // Bodies, engine, drive side and gear (all but the dab and crash timer).
    const size_t bodies_and_drivetrain = 7 * 13 + 3;
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + bodies_and_drivetrain, after.begin()));
    EXPECT_EQ(b->incident, 0);
    EXPECT_FLOAT_EQ(b->dab, 0.5f - 4.0f / 128.0f);
    // The feet follow the pose: on the pegs.
    float left[3], right[3];
    rider_foot_pose(b, left, nullptr, right, nullptr);
    EXPECT_EQ(b->limb_a[0][0], left[0]);
    EXPECT_EQ(b->limb_b[0][1], right[1]);
    // Just above the threshold the whole step runs.
    b->awake = 0.2501f;
    bike_step(b);
    EXPECT_EQ(b->incident, 1);
}

TEST_F(Riding, TheSameInputsGiveTheSameBits)
{
    auto ride = [&]() {
        bike* b = make();
        place(b, 512, 960, 0.02f);
        bike_set_clutch(b, 1);
        bike_set_automatic_shifting(b, 1);
        bike_set_dab_when_stopped(b, 1);
        for (int i = 0; i < 3 * second; i++) {
            if (i == 10)
                bike_set_throttle(b, 1);
            if (i == 2 * second)
                bike_set_steer(b, 0.3f);
            if (i == 2 * second + 60)
                bike_set_front_brake(b, 1);
            tick(b);
        }
        bike_pose_bits bits = pose_bits(b);
        bike_free(b);
        forget(b);
        return bits;
    };
    bike_pose_bits first = ride();
    // A new world, as a new race would have.
    dJointGroupDestroy(contact_group);
    dWorldDestroy(ode_world);
    ode_world = dWorldCreate();
    dWorldSetGravity(ode_world, 0, -32, 0);
    contact_group = dJointGroupCreate(0);
    race_clock = 0;
    bike_pose_bits second_run = ride();
    EXPECT_TRUE(first == second_run);
    EXPECT_EQ(first.values.size(), size_t(7 * 13 + 5));
    EXPECT_LT(first.values[2], 900.0); // it did ride off
}

} // namespace
