// The object tools driven through the mouse, keys, buttons and ticks:
// statues, billboards and timing gates on a flat field.

#include "editor_fixture.h"

#include "files/files.h"
#include "game/game.h"
#include "sim/sim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace editor_test;

constexpr float pi = 3.14159265358979f;

// The field is 256 feet a side: at Zoom 0 the object unit is 2.56 feet, a
// pick reaches 1.28 feet and a statue's turn handle lies 10.24 feet before it.
class Objects : public ::testing::Test {
protected:
    void SetUp() override
    {
        the_terrain = ground_.t;
        set_up_editor(ground_);
        grow_array_init(&statue_list, int(sizeof(statue)));
        grow_array_init(&billboard_list, int(sizeof(billboard)));
        grow_array_init(&billboard_order, 8);
        first_file_statue = 0;
        first_file_billboard = 0;
    }
    void TearDown() override
    {
        editor_free();
        track_content_free();
        the_terrain = nullptr;
    }
    ground ground_{[](int i, int) { return 0.25f * float(i); }};
};

statue& statue_at(int i)
{
    return *grow_array_at<statue>(&statue_list, i);
}

billboard& board(int i)
{
    return *grow_array_at<billboard>(&billboard_list, i);
}

void press_at(float x, float z)
{
    cursor_to_world(x, z);
    left(1);
}

TEST_F(Objects, AStatueMovesWithTheCursorAndTurnsByItsHandle)
{
    editor_state.mode = mode_statues;
    add_statue(100, 2, 100, 0, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(statue_at(0).y, 27.0f);

    press_at(100.5f, 100.5f);
    EXPECT_EQ(editor_state.selected_statue, 0);
    EXPECT_EQ(editor_state.drag_handle, 1);
    cursor_to_world(120, 90);
    ticks(1);
    left(0);
    EXPECT_FLOAT_EQ(statue_at(0).x, 120.0f);
    EXPECT_FLOAT_EQ(statue_at(0).z, 90.0f);
    EXPECT_FLOAT_EQ(statue_at(0).y, 32.0f); // re-grounded, the offset kept
    EXPECT_EQ(ground_.t->changes, 3);

    // Yaw 0: the handle lies at z - 10.24.
    press_at(120, 80);
    EXPECT_EQ(editor_state.drag_handle, 2);
    cursor_to_world(130, 90); // to the statue's +x side
    ticks(1);
    left(0);
    EXPECT_NEAR(statue_at(0).yaw, std::atan2(-10.0f, 0.0f), 1e-5);

    // A miss clears the selection.
    press_at(200, 200);
    left(0);
    EXPECT_EQ(editor_state.selected_statue, -1);
    EXPECT_EQ(editor_state.drag_handle, 0);
}

TEST_F(Objects, TheEditorKeepsTheSpecialHeadingRanges)
{
    editor_state.mode = mode_statues;
    add_statue(100, 0, 100, 3.5f, nullptr, nullptr, nullptr); // faces the camera
    add_statue(150, 0, 100, -7.0f, nullptr, nullptr, nullptr); // kept below -2 pi
    std::vector<float> before(statue_at(0).orientation, statue_at(0).orientation + 9);

    float handle_z = 100 - std::cos(3.5f) * 10.24f, handle_x = 100 - std::sin(3.5f) * 10.24f;
    press_at(handle_x, handle_z);
    ASSERT_EQ(editor_state.selected_statue, 0);
    ASSERT_EQ(editor_state.drag_handle, 2);
    cursor_to_world(60, 130);
    ticks(3);
    left(0);
    EXPECT_FLOAT_EQ(statue_at(0).yaw, 3.5f);
    EXPECT_EQ(std::vector<float>(statue_at(0).orientation, statue_at(0).orientation + 9), before);
    EXPECT_FLOAT_EQ(statue_at(0).x, 100.0f);

    press_at(150 - std::sin(-7.0f) * 10.24f, 100 - std::cos(-7.0f) * 10.24f);
    ASSERT_EQ(editor_state.selected_statue, 1);
    ASSERT_EQ(editor_state.drag_handle, 2);
    cursor_to_world(150, 120); // straight +z: the angle is -pi
    ticks(1);
    left(0);
    EXPECT_NEAR(statue_at(1).yaw, -pi - 4 * pi, 1e-4);
}

TEST_F(Objects, DuplicateCopiesTheSelectedStatueAndDeleteSparesTheGateRows)
{
    editor_state.mode = mode_statues;
    add_statue(200, 0, 40, 0, nullptr, nullptr, nullptr); // a start gate piece
    first_file_statue = 1;
    add_statue(100, 1.5f, 100, 0.75f, nullptr, nullptr, nullptr);
    press_at(100, 100);
    left(0);
    cursor_to_world(180, 70);
    press('d');
    ASSERT_EQ(statue_list.count, 3);
    EXPECT_FLOAT_EQ(statue_at(2).x, 180.0f);
    EXPECT_FLOAT_EQ(statue_at(2).offset, 1.5f);
    EXPECT_FLOAT_EQ(statue_at(2).yaw, 0.75f);
    EXPECT_EQ(editor_state.selected_statue, 1);

    cursor_to_world(200, 40);
    press('x');
    EXPECT_EQ(statue_list.count, 3);
    cursor_to_world(100, 100);
    press(127);
    ASSERT_EQ(statue_list.count, 2);
    EXPECT_FLOAT_EQ(statue_at(1).x, 180.0f);
}

// Deleting a row before the selected one: the selection moves up with its
// object, so the next copy or turn acts on the statue or billboard picked;
// deleting the selected row itself leaves nothing selected.
TEST_F(Objects, TheSelectionFollowsItsObjectWhenARowBeforeItIsDeleted)
{
    editor_state.mode = mode_statues;
    add_statue(100, 0, 40, 0, nullptr, nullptr, nullptr);
    add_statue(140, 0, 80, 0.5f, nullptr, nullptr, nullptr);
    add_statue(180, 0, 120, 1.25f, nullptr, nullptr, nullptr);
    press_at(180, 120);
    left(0);
    ASSERT_EQ(editor_state.selected_statue, 2);
    cursor_to_world(100, 40);
    press('x');
    ASSERT_EQ(statue_list.count, 2);
    EXPECT_EQ(editor_state.selected_statue, 1);
    // The copy is of the picked statue (its heading), not of its neighbour.
    cursor_to_world(200, 60);
    press('d');
    ASSERT_EQ(statue_list.count, 3);
    EXPECT_FLOAT_EQ(statue_at(2).yaw, 1.25f);
    // Deleting the selected statue clears the selection: 'd' copies nothing.
    editor_state.selected_statue = 0;
    cursor_to_world(140, 80);
    press('x');
    ASSERT_EQ(statue_list.count, 2);
    EXPECT_EQ(editor_state.selected_statue, -1);
    cursor_to_world(230, 200);
    press('d');
    EXPECT_EQ(statue_list.count, 2);

    editor_state.mode = mode_billboards;
    add_billboard(100, 0, 220, 1, 1, "a.png");
    add_billboard(140, 0, 220, 1, 1, "b.png");
    add_billboard(180, 0, 220, 1, 1, "c.png");
    press_at(180, 220);
    left(0);
    ASSERT_EQ(editor_state.selected_billboard, 2);
    cursor_to_world(100, 220);
    press('x');
    ASSERT_EQ(billboard_list.count, 2);
    EXPECT_EQ(editor_state.selected_billboard, 1);
    EXPECT_STREQ(board(editor_state.selected_billboard).picture, "c.png");
    cursor_to_world(180, 220);
    press('x');
    EXPECT_EQ(editor_state.selected_billboard, -1);
}

TEST_F(Objects, InterpolateSpacesTheStatuesBetweenTheSelectedAndTheLast)
{
    editor_state.mode = mode_statues;
    const float xs[4] = {10, 30, 77, 90};
    for (float x : xs)
        add_statue(x, 0, 50 + x, 0, nullptr, nullptr, nullptr);

    // Second to last: nothing to place between.
    editor_state.selected_statue = 2;
    press('i');
    EXPECT_FLOAT_EQ(statue_at(2).x, 77.0f);

    // The last three: only the middle one moves, to the midpoint.
    editor_state.selected_statue = 1;
    press('i');
    EXPECT_FLOAT_EQ(statue_at(1).x, 30.0f);
    EXPECT_FLOAT_EQ(statue_at(2).x, 60.0f);
    EXPECT_FLOAT_EQ(statue_at(2).z, 110.0f);
    EXPECT_FLOAT_EQ(statue_at(2).y, 15.0f);
    EXPECT_FLOAT_EQ(statue_at(3).x, 90.0f);

    // A statue of another texture after the selected one stops it.
    statue_at(3).texture = 7;
    editor_state.selected_statue = 0;
    statue_at(1).x = 31;
    press('i');
    EXPECT_STREQ(editor_state.status, "Bad match for interpolate!");
    EXPECT_FLOAT_EQ(statue_at(1).x, 31.0f);
}

TEST_F(Objects, SnapToGradientPutsAStatueOnTheNearerRingOrLine)
{
    editor_state.mode = mode_statues;
    gradient_new();
    gradient* g = editor_selected_gradient();
    g->x0 = 50;
    g->z0 = 50;
    g->x1 = 150;
    g->z1 = 50;
    // Flat: points at distances 0 and 100.
    ASSERT_EQ(gradient_point_count(g), 2);
    static_cast<float*>(g->points.items)[2] = 100;
    ASSERT_FLOAT_EQ(gradient_distance(g, 1), 100.0f);

    struct {
        float x, z;       // statue
        float yaw0;       // its heading before
        float sx, sz;     // after
        float yaw;        // after
    } cases[] = {
        // 5 feet off the line, 40 from the nearest ring: onto the line, facing along it.
        {110, 55, 0, 110, 50, std::atan2(-60.0f, 0.0f)},
        // On the line's far side within 2 feet of ring 100: onto that ring.
        {148, 70, 0, 50 + 98 * 100 / std::hypot(98.0f, 20.0f), 50 + 20 * 100 / std::hypot(98.0f, 20.0f),
            std::atan2(-20.0f, 98.0f)},
        // Exactly on the start: stays there, no division by its zero distance.
        {50, 50, 0, 50, 50, std::atan2(-0.0f, 0.0f)},
        // Facing the camera: moved, not turned.
        {110, 55, 3.5f, 110, 50, 3.5f},
    };
    for (const auto& c : cases) {
        statue_list.count = 0;
        add_statue(c.x, 0, c.z, c.yaw0, nullptr, nullptr, nullptr);
        editor_state.selected_statue = 0;
        editor_snap_statue_to_gradient();
        EXPECT_NEAR(statue_at(0).x, c.sx, 1e-3) << c.x << "," << c.z;
        EXPECT_NEAR(statue_at(0).z, c.sz, 1e-3) << c.x << "," << c.z;
        EXPECT_NEAR(statue_at(0).yaw, c.yaw, 1e-5) << c.x << "," << c.z;
        EXPECT_TRUE(std::isfinite(statue_at(0).y));
    }
}

TEST_F(Objects, StatueEditsWaitWhileTheGroundIsLocked)
{
    editor_state.mode = mode_statues;
    add_statue(100, 0, 100, 0, nullptr, nullptr, nullptr);
    ground_.t->heights_locked = 1;
    press_at(100, 100);
    cursor_to_world(120, 120);
    ticks(2);
    left(0);
    press('d');
    press('x');
    ASSERT_EQ(statue_list.count, 1);
    EXPECT_FLOAT_EQ(statue_at(0).x, 100.0f);
    EXPECT_EQ(ground_.t->changes, 0);
}

TEST_F(Objects, OverlappingBillboardsAreSelectedInTurn)
{
    editor_state.mode = mode_billboards;
    for (int k = 0; k < 3; k++)
        add_billboard(100 + 0.2f * float(k), float(k), 100, 4, 1, "tree.png");
    std::vector<int> picked;
    for (int k = 0; k < 4; k++) {
        press_at(100, 100);
        left(0);
        picked.push_back(editor_state.selected_billboard);
    }
    // From none selected the search starts at row 1.
    EXPECT_EQ(picked, (std::vector<int>{1, 2, 0, 1}));
    EXPECT_EQ(billboard_list.count, 3);
    EXPECT_DOUBLE_EQ(editor_billboard_height.value, 1.0);
}

TEST_F(Objects, APressBesideCopiesAndADragLaysARow)
{
    editor_state.mode = mode_billboards;
    add_billboard(200, 0, 20, 2, 1, "#ff8000#bush.png"); // 2 feet wide
    editor_billboard_spacing.value = 1;
    press_at(200, 20);
    left(0);
    ASSERT_EQ(editor_state.selected_billboard, 0);

    press_at(100, 100);
    ASSERT_EQ(billboard_list.count, 2);
    EXPECT_EQ(editor_state.added_billboard, 1);
    EXPECT_EQ(board(1).r, 255);
    EXPECT_EQ(board(1).g, 128);
    EXPECT_EQ(board(1).b, 0);
    EXPECT_STREQ(board(1).picture, board(0).picture);
    EXPECT_EQ(ground_.t->changes, 3);

    // Drag along x a foot per tick: a copy every 2 feet.
    for (int x = 101; x <= 110; x++) {
        cursor_to_world(float(x), 100);
        ticks(1);
    }
    left(0);
    std::vector<float> row;
    for (int i = 1; i < billboard_list.count; i++)
        row.push_back(board(i).x);
    EXPECT_EQ(row, (std::vector<float>{100, 102, 104, 106, 108, 110}));
    EXPECT_EQ(billboard_order.count, billboard_list.count);
}

TEST_F(Objects, DeleteRemovesFileRowsAndSparesTheRoostRows)
{
    editor_state.mode = mode_billboards;
    add_billboard(200, 0, 50, 1, 1, nullptr); // a roost row
    first_file_billboard = 1;
    add_billboard(150, 0, 80, 1, 1, "a.png");
    add_billboard(160, 0, 90, 1, 1, "b.png");
    cursor_to_world(200, 50);
    press('x');
    EXPECT_EQ(billboard_list.count, 3);
    cursor_to_world(150, 80);
    press(127);
    ASSERT_EQ(billboard_list.count, 2);
    EXPECT_STREQ(board(1).picture, "b.png");
}

TEST_F(Objects, TheHeightSliderLiftsTheSelectedBillboard)
{
    editor_state.mode = mode_billboards;
    add_billboard(140, 0, 60, 1, 1, "a.png");
    press_at(140, 60);
    left(0);
    editor_billboard_height.value = 6;
    editor_billboard_height_changed();
    EXPECT_FLOAT_EQ(board(0).offset, 6.0f);
    EXPECT_FLOAT_EQ(board(0).y, 41.0f);
}

class Gates : public Objects {
protected:
    void SetUp() override
    {
        Objects::SetUp();
        gate_count = 3;
        gate_records = static_cast<timing_gate*>(calloc(3, sizeof(timing_gate)));
        gate_records[0] = {100, 0, 200, 0, 0, 8, 10, 0};
        gate_records[1] = {150, 0, 50, 2, 0, 0, 10, 0};
        gate_records[2] = {150, 0, 150, 0, 0, -1, 10, 0};
        // First lap 0 1 (2 flagged) 0, normal lap (1 flagged) 2 0.
        const int sequence[7] = {0, 1, gate_flag + 2, 0, gate_flag + 1, 2, 0};
        gate_sequence = static_cast<int*>(malloc(sizeof sequence));
        memcpy(gate_sequence, sequence, sizeof sequence);
        first_lap_length = 4;
        normal_lap_length = 3;
        editor_state.mode = mode_timing_gate;
    }
    std::vector<int> sequence() const { return std::vector<int>(gate_sequence, gate_sequence + 7); }
};

TEST_F(Gates, APressPicksTheCentreTheHandleOrTheFrontSide)
{
    struct {
        float x, z;
        int gate, handle;
    } cases[] = {
        {150.5f, 50, 1, 1},  // centre
        {160, 50.5f, 1, 2},  // centre + unit direction x radius
        {150, 145, 2, 0},    // inside gate 2's circle, in front (its direction is -z)
        {150, 155, -1, 0},   // behind it
        {230, 230, -1, 0},   // nowhere
    };
    for (const auto& c : cases) {
        press_at(c.x, c.z);
        left(0);
        EXPECT_EQ(editor_state.selected_gate, c.gate) << c.x << "," << c.z;
        EXPECT_EQ(editor_state.drag_handle, c.handle) << c.x << "," << c.z;
    }
}

TEST_F(Gates, DragsMoveTheCentreOrSetDirectionAndRadius)
{
    press_at(100, 200);
    cursor_to_world(110, 190);
    ticks(1);
    left(0);
    EXPECT_FLOAT_EQ(gate_records[0].x, 110.0f);
    EXPECT_FLOAT_EQ(gate_records[0].z, 190.0f);

    press_at(110, 200); // its handle, 10 along +z
    ASSERT_EQ(editor_state.drag_handle, 2);
    cursor_to_world(116, 198);
    ticks(1);
    left(0);
    EXPECT_FLOAT_EQ(gate_records[0].nx, 6.0f);
    EXPECT_FLOAT_EQ(gate_records[0].nz, 8.0f);
    EXPECT_FLOAT_EQ(gate_records[0].radius, 10.0f);
    EXPECT_EQ(ground_.t->changes, 3);
}

TEST_F(Gates, SwitchPointsChangeTheGateInBothLaps)
{
    editor_state.selected_gate = 0;
    editor_gate_switch_point(0);
    EXPECT_EQ(sequence(), (std::vector<int>{gate_flag, 1, gate_flag + 2, gate_flag, gate_flag + 1, 2, gate_flag}));
    editor_gate_switch_point(1);
    EXPECT_EQ(sequence(), (std::vector<int>{0, 1, gate_flag + 2, 0, gate_flag + 1, 2, 0}));
    editor_state.selected_gate = 1;
    editor_gate_switch_point(1);
    EXPECT_EQ(sequence(), (std::vector<int>{0, 1, gate_flag + 2, 0, 1, 2, 0}));
    EXPECT_EQ(ground_.t->changes, 3);
}

} // namespace
