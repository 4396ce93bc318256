// The terrain-shaping vehicle: its start pose and motors, the blade level,
// a cut against the groove formula, smoothing at the grid's corner, and
// tile 0 painting.

#include "editor_fixture.h"

#include "editor/vehicle.h"
#include "game/game.h"
#include "sim/sim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using namespace editor_test;

class Vehicle : public ::testing::Test {
protected:
    void SetUp() override
    {
        dInitODE2(0);
        ode_world = dWorldCreate();
        contact_group = dJointGroupCreate(0);
        terrain* t = ground_.t;
        t->tile_count = 3;
        t->tile_transitions[0] = 0;
        t->tile_transitions[1] = (1 << 16) | (1 << 8);
        t->tile_transitions[2] = (1 << 16) | (0 << 8) | 1; // tile 1 with its (+x, +z) corner tile 0
        int side = 1 << t->size_log2;
        t->tilemap = static_cast<uint8_t*>(calloc(size_t(side) * size_t(side), 1));
        for (int k = 0; k < side * side; k++)
            t->tilemap[k] = 1;
        v_ = dozer_create();
        ASSERT_TRUE(v_);
    }
    void TearDown() override
    {
        dozer_destroy(v_);
        dJointGroupDestroy(contact_group);
        dWorldDestroy(ode_world);
        ode_world = nullptr;
        contact_group = nullptr;
    }
    float body(int b, int axis) const { return float(dBodyGetPosition(v_->bodies[b])[axis]); }
    float motor(int i) const { return float(dJointGetHingeParam(v_->hinges[i], dParamVel)); }

    ground ground_;
    vehicle* v_ = nullptr;
};

TEST_F(Vehicle, ANewVehicleStandsAtTheOriginWithItsMotorsHeld)
{
    const float axles[4] = {-5, -5.0f / 3, 5.0f / 3, 5};
    for (int i = 0; i < 8; i++) {
        EXPECT_FLOAT_EQ(body(i, 0), i % 2 ? 5.0f : -5.0f) << i;
        EXPECT_FLOAT_EQ(body(i, 1), 1.0f) << i;
        EXPECT_NEAR(body(i, 2), axles[i / 2], 1e-6) << i;
        EXPECT_FLOAT_EQ(motor(i), 0.0f);
        EXPECT_FLOAT_EQ(float(dJointGetHingeParam(v_->hinges[i], dParamFMax)), 10000.0f);
    }
    EXPECT_FLOAT_EQ(body(8, 0), 0.0f);
    EXPECT_FLOAT_EQ(body(8, 1), 2.0f);
    EXPECT_FLOAT_EQ(v_->blade_level, 0.5f);
    EXPECT_EQ(dozer_chassis_body(v_), v_->bodies[8]);
    dozer_move(v_, 10, 1, -3);
    EXPECT_FLOAT_EQ(body(3, 0), 15.0f);
    EXPECT_FLOAT_EQ(body(8, 2), -3.0f);
}

TEST_F(Vehicle, SteeringSplitsTheWheelSpeedsBySide)
{
    dozer_set_steer(v_, 1);
    EXPECT_FLOAT_EQ(motor(0), 0.0f); // nothing until the next drive
    dozer_drive(v_, 3);
    for (int i = 0; i < 8; i++)
        EXPECT_FLOAT_EQ(motor(i), i % 2 ? 4.0f : 2.0f) << i;
}

TEST_F(Vehicle, TheBladeFollowsItsLevelTarget)
{
    // Standing, the level only drops to the target.
    v_->blade_level = 0.9f;
    dozer_update_blade(v_);
    EXPECT_FLOAT_EQ(v_->blade_level, 0.5f);
    v_->blade_level = 0;
    dozer_update_blade(v_);
    EXPECT_FLOAT_EQ(v_->blade_level, 0.0f);
    // Moving at 128 feet a second: half of a foot x 0.5 / 7 per tick.
    dBodySetLinearVel(v_->bodies[8], 0, 0, -128);
    dozer_update_blade(v_);
    EXPECT_NEAR(v_->blade_level, 0.5f * 0.5f / 7, 1e-6);
    // Without a rate nothing clamps the level; with one it is kept in -1..1.
    dozer_set_input_a(v_, 3);
    v_->blade_level = 2.5f;
    dozer_update_blade(v_);
    EXPECT_GT(v_->blade_level, 2.5f);
    dozer_set_input_b(v_, 1);
    dozer_update_blade(v_);
    EXPECT_FLOAT_EQ(v_->blade_level, 1.0f);
}

TEST_F(Vehicle, ACutLeavesTheGrooveOfTheBladesRadius)
{
    // A level blade half a foot under flat ground, across x at z = 121.
    dozer_reset(v_);
    v_->blade_level = 0;
    dozer_set_blade_mode(v_, 1);
    dozer_move(v_, 128, -0.5f, 128);
    int generation = ground_.t->height_generation;
    dozer_blade_terrain(v_, ground_.t);
    const float r = 2, line = -0.5f;
    for (int j = 116; j <= 126; j++)
        for (int i = 118; i <= 138; i++) {
            float dx = i < 122 ? float(122 - i) : (i > 134 ? float(i - 134) : 0.0f), dz = float(j - 121);
            float d2 = dx * dx + dz * dz;
            float expected = 0;
            if (r * r - d2 > 0 && std::sqrt(r * r - d2) - (line + r) > 0)
                expected = line + r - std::sqrt(r * r - d2);
            EXPECT_NEAR(ground_.at(i, j), expected, 1e-5) << i << "," << j;
        }
    EXPECT_FLOAT_EQ(ground_.at(128, 121), -0.5f);
    EXPECT_EQ(ground_.t->height_generation, generation + 1);
    EXPECT_EQ(ground_.t->changes, 3);
    // The cut ground is tile 0; the cell (x 61..67, z 60) row holds it.
    int side = 1 << ground_.t->size_log2;
    EXPECT_EQ(ground_.t->tilemap[size_t(60) * size_t(side) + 64], 0);
    EXPECT_EQ(ground_.t->tilemap[size_t(58) * size_t(side) + 64], 1);
}

TEST_F(Vehicle, SmoothingAtTheCornerWeightsTheCornerSample121Times)
{
    ground_.at(0, 0) = 441;
    v_->blade_level = 0;
    dozer_set_blade_mode(v_, 3);
    dozer_move(v_, 0, 0, 7); // the blade across x = -6..6 at z = 0
    dozer_blade_terrain(v_, ground_.t);
    EXPECT_FLOAT_EQ(ground_.at(0, 0), 121.0f);
}

TEST_F(Vehicle, PaintingTileZeroBlendsOnlyNewGround)
{
    terrain* t = ground_.t;
    int side = 1 << t->size_log2;
    auto cell = [&](int i, int j) { return t->tilemap[size_t(j) * size_t(side) + size_t(i)]; };
    dozer_tilemap_paint(t, 10, 10, 0);
    EXPECT_EQ(cell(10, 10), 0);
    EXPECT_EQ(cell(9, 9), 2);  // its (+x, +z) corner now tile 0
    EXPECT_EQ(cell(11, 10), 1); // no entry for that combination: a hard edge
    // Over tile 0 already: the neighbours stay as they are.
    t->tilemap[size_t(9) * size_t(side) + 9] = 1;
    dozer_tilemap_paint(t, 10, 10, 0);
    EXPECT_EQ(cell(9, 9), 1);
}

TEST_F(Vehicle, PushedDirtSpreadsHalfAStepACellAndIsLostPastTheEdge)
{
    auto total = [&]() {
        double sum = 0;
        for (float h : ground_.heights())
            sum += h;
        return sum;
    };
    const float along_z[3] = {1, 0, 1};
    terrain_tops_build(ground_.t);
    EXPECT_EQ(terrain_clearly_above(ground_.t, 10.5f, 0.3f, 12.5f), 1);
    dozer_push_dirt(ground_.t, 10, 10, along_z, 3, 0);
    // The pushed dirt lifts the ground tops with it.
    EXPECT_EQ(terrain_clearly_above(ground_.t, 10.5f, 0.3f, 12.5f), 0);
    for (int j = 10; j <= 15; j++)
        EXPECT_FLOAT_EQ(ground_.at(10, j), 0.5f) << j;
    EXPECT_FLOAT_EQ(ground_.at(10, 16), 0.0f);
    EXPECT_DOUBLE_EQ(total(), 3.0);
    // Skipping the first cell leaves it as it was.
    dozer_push_dirt(ground_.t, 100, 10, along_z, 1, 1);
    EXPECT_FLOAT_EQ(ground_.at(100, 10), 0.0f);
    EXPECT_FLOAT_EQ(ground_.at(100, 11), 0.5f);
    EXPECT_DOUBLE_EQ(total(), 4.0);
    // Two cells from the far edge: what does not fit there is gone.
    dozer_push_dirt(ground_.t, 200, 255, along_z, 5, 0);
    EXPECT_FLOAT_EQ(ground_.at(200, 255), 0.5f);
    EXPECT_FLOAT_EQ(ground_.at(200, 256), 0.5f);
    EXPECT_LT(total(), 9.0);
}

} // namespace
