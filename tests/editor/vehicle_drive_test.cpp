// The terrain-shaping vehicle driven through the editor's own keys and
// ticks: 'v' puts it down at the view's centre, Up drives it, 'b' steps the
// blade mode, 'a' / 'z' move the level the blade follows and Page Down the
// blade itself (the status line following it); what each blade mode does to flat
// ground; and its work undone as one edit.

#include "editor_fixture.h"

#include "editor/vehicle.h"
#include "game/game.h"
#include "sim/sim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

using namespace editor_test;

class VehicleDrive : public ::testing::Test {
protected:
    void SetUp() override
    {
        dInitODE2(0);
        contact_group = dJointGroupCreate(0);
        terrain* t = ground_.t;
        t->tile_count = 2;
        t->tile_transitions[0] = 0;
        t->tile_transitions[1] = (1 << 16) | (1 << 8);
        side_ = 1 << t->size_log2;
        t->tilemap = static_cast<uint8_t*>(calloc(size_t(side_) * size_t(side_), 1));
        for (int k = 0; k < side_ * side_; k++)
            t->tilemap[k] = 1;
        set_up_editor(ground_);
        editor_state.view_z = 160; // room to drive up the screen
    }
    void TearDown() override
    {
        editor_free();
        dJointGroupDestroy(contact_group);
        contact_group = nullptr;
        dCloseODE();
    }
    const dReal* chassis() const { return dBodyGetPosition(dozer_chassis_body(const_cast<vehicle*>(editor_vehicle()))); }
    // Up held for the given ticks, then let go.
    void drive(int count)
    {
        EXPECT_EQ(editor_key(menu_keys[mk_up], 1), 1);
        ticks(count);
        EXPECT_EQ(editor_key(menu_keys[mk_up], 0), 1);
    }
    float lowest() const { return *std::min_element(ground_.t->heights, ground_.t->heights + ground_.points()); }
    float highest() const { return *std::max_element(ground_.t->heights, ground_.t->heights + ground_.points()); }

    ground ground_;
    int side_ = 0;
};

TEST_F(VehicleDrive, VPutsItDownAtTheViewsCentreAndTakesItAway)
{
    EXPECT_FALSE(editor_vehicle_out());
    EXPECT_EQ(press('v'), 1);
    ASSERT_TRUE(editor_vehicle_out());
    EXPECT_NEAR(chassis()[0], 128, 1e-4);
    EXPECT_NEAR(chassis()[2], 160, 1e-4);
    EXPECT_NEAR(chassis()[1], 2.25, 1e-4); // wheel bottoms a quarter foot above the ground
    // The blade is put down an eighth below the wheels' line, so that it cuts.
    EXPECT_STREQ(editor_state.status, "Vehicle: cut and push, blade -0.125 (follows -0.125)");
    // It settles on its wheels and stays where it was put.
    ticks(256);
    EXPECT_NEAR(chassis()[1], 2.0, 0.25);
    EXPECT_NEAR(chassis()[0], 128, 0.1);
    EXPECT_NEAR(chassis()[2], 160, 0.1);
    // The blade keys.
    press('b');
    EXPECT_STREQ(editor_state.status, "Vehicle: cut, blade -0.125 (follows -0.125)");
    press('b');
    press('b');
    EXPECT_STREQ(editor_state.status, "Vehicle: smooth, blade -0.125 (follows -0.125)");
    press('b');
    EXPECT_EQ(editor_vehicle()->blade_mode, 0);
    for (int k = 0; k < 20; k++)
        press('a');
    EXPECT_FLOAT_EQ(editor_vehicle()->blade_target, 1.0f);
    press('z');
    EXPECT_FLOAT_EQ(editor_vehicle()->blade_target, 0.875f);
    for (int k = 0; k < 7; k++)
        press('z');
    EXPECT_FLOAT_EQ(editor_vehicle()->blade_target, 0.0f);
    // Page Down held moves the blade itself, a level a second, down to -1,
    // and the target with it; the status line shows the blade as it moves.
    EXPECT_EQ(editor_key(menu_keys[mk_page_down], 1), 1);
    ticks(64);
    EXPECT_NEAR(editor_vehicle()->blade_level, -0.625f, 0.01f);
    EXPECT_STREQ(editor_state.status, "Vehicle: cut and push, blade -0.625 (follows -0.625)");
    ticks(256);
    EXPECT_FLOAT_EQ(editor_vehicle()->blade_level, -1.0f);
    EXPECT_EQ(editor_key(menu_keys[mk_page_down], 0), 1);
    EXPECT_STREQ(editor_state.status, "Vehicle: cut and push, blade -1.000 (follows -1.000)");
    ticks(16);
    EXPECT_NEAR(editor_vehicle()->blade_level, -1.0f, 0.01f); // the lower blade stays
    // Page Up likewise, while another message waits for the next vehicle key.
    EXPECT_EQ(editor_key(menu_keys[mk_page_up], 1), 1);
    ticks(32);
    EXPECT_STREQ(editor_state.status, "Vehicle: cut and push, blade -0.750 (follows -0.750)");
    editor_key(menu_keys[mk_page_up], 0);
    editor_commit();
    ticks(8);
    EXPECT_STREQ(editor_state.status, "OK");
    EXPECT_EQ(press('v'), 1);
    EXPECT_FALSE(editor_vehicle_out());
    EXPECT_STREQ(editor_state.status, "OK");
    // Without a vehicle the blade keys are nothing and the arrows pan again.
    EXPECT_EQ(press('b'), 0);
    float z = editor_state.view_z;
    editor_key(menu_keys[mk_up], 1);
    EXPECT_LT(editor_state.view_z, z);
}

TEST_F(VehicleDrive, UpDrivesItUpTheScreenAndTheViewFollows)
{
    press('v');
    ticks(64);
    drive(3 * 128);
    const float moved = 160 - float(chassis()[2]);
    EXPECT_GT(moved, 12.0f);
    EXPECT_NEAR(chassis()[0], 128, 2.0);
    EXPECT_FLOAT_EQ(editor_state.view_z, float(chassis()[2]));
    // Let go, it stops.
    ticks(256);
    float stopped = float(chassis()[2]);
    ticks(128);
    EXPECT_NEAR(chassis()[2], stopped, 0.2);
    // Left turns it to the left: the heading swings from up (-z) toward -x.
    EXPECT_EQ(editor_key(menu_keys[mk_left], 1), 1);
    ticks(128);
    editor_key(menu_keys[mk_left], 0);
    dVector3 forward;
    dBodyVectorToWorld(dozer_chassis_body(const_cast<vehicle*>(editor_vehicle())), 0, 0, -1, forward);
    EXPECT_LT(forward[0], -0.2);
}

// What each blade mode leaves on flat ground after a drive, the blade at a
// given target.
TEST_F(VehicleDrive, EachBladeModeShapesTheGroundAsItSays)
{
    struct {
        int b_presses;
        int page_up; // ticks of Page Up held before the drive: the blade (and its target) up from -0.125
        bool cuts, raises;
        const char* what;
    } cases[] = {
        {0, 0, true, true, "cut and push"},
        {1, 0, true, false, "cut"},
        {2, 32, false, true, "fill"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (size_t k = 0; k < ground_.points(); k++)
            ground_.t->heights[k] = 0;
        for (int k = 0; k < side_ * side_; k++)
            ground_.t->tilemap[k] = 1;
        editor_commit();
        editor_state.view_x = 128;
        editor_state.view_z = 160;
        press('v');
        for (int k = 0; k < c.b_presses; k++)
            press('b');
        EXPECT_NE(std::string(editor_state.status).find(c.what), std::string::npos) << editor_state.status;
        ticks(64);
        editor_key(menu_keys[mk_page_up], 1);
        ticks(c.page_up);
        editor_key(menu_keys[mk_page_up], 0);
        drive(2 * 128);
        if (c.cuts)
            EXPECT_LT(lowest(), -0.25f);
        else
            EXPECT_EQ(lowest(), 0.0f);
        if (c.raises)
            EXPECT_GT(highest(), 0.1f);
        else
            EXPECT_EQ(highest(), 0.0f);
        // The worked ground is repainted with tile 0 where the blade passed,
        // just ahead of where the vehicle started.
        int ti = 128 / 2, tj = int(160 - 7 - 4) / 2;
        EXPECT_EQ(ground_.t->tilemap[size_t(tj) * size_t(side_) + size_t(ti)], 0);
        EXPECT_EQ(ground_.t->changes & 2, 2);
        press('v');
    }
}

TEST_F(VehicleDrive, ItsWorkIsOneEditThatUndoTakesBack)
{
    const int levels = editor_state.undo_count;
    press('v');
    press('b'); // cut, the blade as it is put down: into the ground
    ticks(64);
    drive(2 * 128);
    ASSERT_LT(lowest(), -0.25f);
    EXPECT_EQ(editor_state.dirty, 1);
    press('v'); // away: the work is committed
    EXPECT_EQ(editor_state.dirty, 0);
    EXPECT_EQ(editor_state.undo_count, levels + 1);
    press(8);
    EXPECT_STREQ(editor_state.status, "Undo!");
    EXPECT_EQ(lowest(), 0.0f);
    EXPECT_EQ(highest(), 0.0f);
}

} // namespace
