// Ruts: a wheel pushing hard at speed leaves a point that is dug once the
// bike has moved on, lowering the ground there and heaping it behind.

#include "state_fixture.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace state_test;

namespace {

class RutsTest : public StateWorld {
protected:
    void SetUp() override
    {
        StateWorld::SetUp();
        // Tile 0: depth 1, pushes counted from 50 lb to full displacement
        // 2 ft at 150 lb, radius 3 ft, heaps up to a slope of 1/4, speed
        // counted from 10 ft/s to the full force at 15 ft/s.
        const float erosion[tile_erosion_values] = {1.0f, 50.0f, 150.0f, 2.0f, 3.0f, 0.25f, 10.0f, 15.0f};
        memcpy(ground->t->tile_erosion[0], erosion, sizeof erosion);
        erode_amount = 50.0f;
        b = make();
        bike_reset(b);
        frame_to(b, 28, 2, 28);
    }
    void TearDown() override
    {
        erode_amount = 0.0f;
        StateWorld::TearDown();
    }

    // The front wheel pressing at (8, 8) with the ground's push (fx, fz)
    // on it and the wheel moving at speed.
    void front_push(float fx, float fz, float speed)
    {
        b->front_contact.depth = 0.1f;
        b->front_contact.point[0] = 8.0f;
        b->front_contact.point[1] = 0.0f;
        b->front_contact.point[2] = 8.0f;
        b->front_contact.feedback.f1[0] = fx;
        b->front_contact.feedback.f1[1] = 500.0;
        b->front_contact.feedback.f1[2] = fz;
        dBodySetLinearVel(b->front_wheel, 0, 0, -speed);
        b->rear_contact.depth = 0.0f;
    }

    std::vector<float> heights() const { return ground->heights; }

    bike* b = nullptr;
};

} // namespace

TEST_F(RutsTest, PushAtSpeedDigsARutAndHeapsTheDirtBehind)
{
    front_push(0.0f, -400.0f, 20.0f);
    std::vector<float> before = heights();
    bike_make_ruts(b);
    EXPECT_EQ(b->rut_read, b->rut_write) << "recorded and dug in the same tick: the frame is far away";

    // Pushed toward -z: the heap lies 2 ft toward +z, at grid point (4, 5).
    float amount = 50.0f * 1.0f / 2048.0f;
    float rut = ground->height(4, 4), heap = ground->height(4, 5);
    EXPECT_LT(rut, -0.5f * amount);
    EXPECT_GT(heap, 0.5f * amount);
    // One lowering and one raising of the same shape: nothing is lost.
    double total = 0;
    for (size_t i = 0; i < before.size(); i++)
        total += ground->heights[i] - before[i];
    EXPECT_NEAR(total, 0.0, 1e-5);
    // Far from the wheel the ground stays.
    EXPECT_EQ(ground->height(12, 12), 0.0f);
}

// A dug point moves erode_amount x depth / 2048 ft of height: taking that
// much from the heap and putting it back in the rut leaves the ground as it
// was, for every amount and tile depth.
TEST_F(RutsTest, EachDugPointMovesTheAmountTimesTheDepthOverTwoThousandAndFortyEight)
{
    struct depth_case {
        float amount, depth;
    };
    const depth_case cases[] = {{50, 1}, {100, 1}, {10, 3}, {1, 0.5f}};
    for (const depth_case& c : cases) {
        std::fill(ground->heights.begin(), ground->heights.end(), 0.0f);
        ground->t->tile_erosion[0][erode_depth] = c.depth;
        erode_amount = c.amount;
        b->rut_read = b->rut_write = 0;
        front_push(0.0f, -400.0f, 20.0f);
        bike_make_ruts(b);
        ASSERT_EQ(b->rut_read, 1) << c.amount;
        ASSERT_LT(ground->height(4, 4), 0.0f) << c.amount;
        // The heap 2 ft toward +z (full displacement at 400 lb), radius 3 ft.
        float moved = c.amount * c.depth / 2048.0f;
        terrain_bump(ground->t, 8.0f, 10.0f, 3.0f, -moved);
        terrain_bump(ground->t, 8.0f, 8.0f, 3.0f, moved);
        float worst = 0;
        for (float h : ground->heights)
            worst = std::max(worst, std::fabs(h));
        EXPECT_LT(worst, 1e-3f * moved) << c.amount << " x " << c.depth;
    }
}

TEST_F(RutsTest, NothingWithoutErosion)
{
    erode_amount = 0.0f;
    front_push(0.0f, -400.0f, 20.0f);
    std::vector<float> before = heights();
    bike_make_ruts(b);
    EXPECT_EQ(b->rut_write, 0);
    EXPECT_EQ(b->rut_read, 0);
    EXPECT_EQ(heights(), before);
}

TEST_F(RutsTest, SlowWheelsAndWeakPushesLeaveNoPoint)
{
    struct push_case {
        float fz, speed;
        bool kept;
        float force_z; // as recorded when kept
    } cases[] = {
        {-400.0f, 5.0f, false, 0},      // slower than the off speed
        {-400.0f, 10.0f, false, 0},     // at the off speed: factor 0
        {-40.0f, 20.0f, false, 0},      // no more than the lower push
        {-400.0f, 12.5f, true, -200.0f}, // half way between the speeds
        {-400.0f, 15.0f, true, -400.0f},
    };
    for (const push_case& c : cases) {
        b->rut_read = b->rut_write = 0;
        frame_to(b, 8, 2, 10); // near: nothing is dug this tick
        front_push(0.0f, c.fz, c.speed);
        bike_make_ruts(b);
        EXPECT_EQ(b->rut_write, c.kept ? 1 : 0) << c.fz << " at " << c.speed;
        if (c.kept) {
            EXPECT_FLOAT_EQ(b->ruts[0].force_z, c.force_z);
            EXPECT_EQ(b->ruts[0].x, 8.0f);
            EXPECT_EQ(b->ruts[0].z, 8.0f);
        }
    }
}

TEST_F(RutsTest, PointWaitsWhileTheBikeIsNearAndTheRingHoldsAtMost1023)
{
    frame_to(b, 8, 2, 12); // 4 ft away
    front_push(0.0f, -400.0f, 20.0f);
    std::vector<float> before = heights();
    bike_make_ruts(b);
    EXPECT_EQ(b->rut_write, 1);
    EXPECT_EQ(b->rut_read, 0);
    EXPECT_EQ(heights(), before);

    // Moved on beyond 10 ft, with the wheel in the air: the point is dug.
    frame_to(b, 8, 2, 18.5);
    b->front_contact.depth = 0.0f;
    bike_make_ruts(b);
    EXPECT_EQ(b->rut_read, 1);
    EXPECT_LT(ground->height(4, 4), 0.0f);

    // A full ring drops new points.
    frame_to(b, 8, 2, 8); // on the oldest waiting point
    b->rut_read = 0;
    b->rut_write = rut_ring_size - 1;
    front_push(0.0f, -400.0f, 20.0f);
    bike_make_ruts(b);
    EXPECT_EQ(b->rut_write, rut_ring_size - 1);
    EXPECT_EQ(b->rut_read, 0);
}

// The oldest point is dug once the frame stands 10 ft or more from it
// (horizontally; its height does not count), not while it is nearer.
TEST_F(RutsTest, APointIsDugFromTenFeetAway)
{
    struct row {
        float dx, dz, frame_y;
        bool dug;
    } rows[] = {{0, 9.5f, 2, false}, {0, 9.98f, 2, false}, {0, 10.02f, 2, true}, {6, 7.97f, 2, false},
        {6, 8.03f, 2, true}, {0, 9.9f, 30, false}, {0, 10.5f, 2, true}};
    for (const row& r : rows) {
        b->rut_read = b->rut_write = 0;
        frame_to(b, 8, 2, 8);
        front_push(0.0f, -400.0f, 20.0f);
        bike_make_ruts(b);
        ASSERT_EQ(b->rut_write, 1);
        ASSERT_EQ(b->rut_read, 0);
        frame_to(b, 8 + r.dx, r.frame_y, 8 + r.dz);
        b->front_contact.depth = 0.0f;
        bike_make_ruts(b);
        EXPECT_EQ(b->rut_read, r.dug ? 1 : 0) << "frame " << r.dx << ", " << r.dz << " ft from the point";
    }
}

TEST_F(RutsTest, HeapTooSteeplyUphillIsNotDugButTheEntryIsUsed)
{
    // The ground rises 1 ft from z = 10 on: more than 2 ft x 1/4.
    ground->shape([](int, int j) { return j >= 5 ? 1.0f : 0.0f; });
    front_push(0.0f, -400.0f, 20.0f);
    std::vector<float> before = heights();
    bike_make_ruts(b);
    EXPECT_EQ(b->rut_read, b->rut_write);
    EXPECT_EQ(heights(), before);
}

TEST_F(RutsTest, HeapDistanceGrowsWithThePushUpToTheDisplacement)
{
    // 100 lb lies half way from 50 to 150: the heap goes 1 ft behind, and
    // the ground 4 ft behind the rut (beyond its 3 ft radius) stays; at
    // 400 lb it goes the full 2 ft and reaches that far.
    struct heap_case {
        float push;
        bool reaches;
    } cases[] = {{-100.0f, false}, {-400.0f, true}};
    for (const heap_case& c : cases) {
        ground->shape([](int, int) { return 0.0f; });
        b->rut_read = b->rut_write = 0;
        front_push(0.0f, c.push, 20.0f);
        bike_make_ruts(b);
        ASSERT_EQ(b->rut_read, 1);
        EXPECT_GT(ground->height(4, 5), 0.0f) << c.push;
        if (c.reaches)
            EXPECT_GT(ground->height(4, 6), 0.0f) << c.push;
        else
            EXPECT_EQ(ground->height(4, 6), 0.0f) << c.push;
    }
}
