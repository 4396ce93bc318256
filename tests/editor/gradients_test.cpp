// Gradients: the profile functions, the projections, the operations that
// make and reshape them, and their drags.

#include "editor_fixture.h"

#include "files/files.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace editor_test;

// A gradient from (x0, z0) to (x1, z1) with the given profile, selected.
gradient* make_gradient(float x0, float z0, float x1, float z1,
    std::initializer_list<std::tuple<float, float, int>> points)
{
    gradient_new();
    gradient* g = editor_selected_gradient();
    g->x0 = x0;
    g->z0 = z0;
    g->x1 = x1;
    g->z1 = z1;
    g->points.count = g->types.count = 0;
    for (auto [d, h, type] : points) {
        float p[2] = {d, h};
        uint8_t byte = uint8_t(type);
        grow_array_append(&g->points, p);
        grow_array_append(&g->types, &byte);
    }
    return g;
}

class Gradients : public ::testing::Test {
protected:
    void SetUp() override { set_up_editor(ground_); }
    void TearDown() override { editor_free(); }
    ground ground_{[](int i, int) { return 0.5f * float(i); }};
};

TEST_F(Gradients, ProfileHeightsOnLinesAndCurvesAndBeyondTheEnds)
{
    struct {
        int type;
        float distance, height;
    } cases[] = {
        {0, 5, 5}, {0, 15, 5}, {0, -1, 0}, {0, 20, 0}, {0, 25, 0}, {0, 10, 10},
        // On curves the middle slope is the mean of its neighbours (0), so
        // the Hermite curve bulges above the straight line.
        {1, 5, 6.25f}, {1, 15, 6.25f}, {1, -3, 0}, {1, 40, 0}, {1, 0, 0},
    };
    for (const auto& c : cases) {
        make_gradient(0, 0, 20, 0, {{0, 0, c.type}, {10, 10, c.type}, {20, 0, c.type}});
        EXPECT_FLOAT_EQ(gradient_height(c.distance), c.height) << c.type << " at " << c.distance;
    }
}

TEST_F(Gradients, SlopesMeetStraightNeighbours)
{
    make_gradient(0, 0, 30, 0, {{0, 0, 0}, {10, 10, 1}, {20, 0, 1}, {30, 30, 0}});
    EXPECT_FLOAT_EQ(gradient_slope(0), 1.0f);
    EXPECT_FLOAT_EQ(gradient_slope(1), 1.0f);  // the straight segment before
    EXPECT_FLOAT_EQ(gradient_slope(2), 1.0f);  // mean of -1 and 3
    EXPECT_FLOAT_EQ(gradient_slope(3), 3.0f);  // the last segment
    EXPECT_FLOAT_EQ(gradient_curve(3, 0.5f), 30.0f);
}

TEST_F(Gradients, LinearAndRadialProjections)
{
    // Height = distance over 0..100.
    make_gradient(50, 50, 60, 50, {{0, 0, 0}, {100, 100, 0}});
    struct {
        float x, z, linear, radial;
    } cases[] = {
        {53, 54, 3, 5},   // in front: the distance to the start
        {47, 54, 0, 4},   // behind: the distance to the line
        {47, 50, 0, 0},   // behind, on the line
        {50, 80, 0, 30},  // beside the start
        {170, 50, 100, 100}, // beyond the last point
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(linear_gradient_height(c.x, c.z), c.linear, 1e-4f) << c.x << "," << c.z;
        EXPECT_NEAR(radial_gradient_height(c.x, c.z), c.radial, 1e-4f) << c.x << "," << c.z;
    }
}

TEST_F(Gradients, AGradientOfNoLengthGivesNumbersNotNaN)
{
    gradient* g = make_gradient(50, 50, 50, 50, {{0, 3, 0}, {100, 103, 0}});
    EXPECT_FLOAT_EQ(linear_gradient_height(70, 70), 3.0f);
    EXPECT_NEAR(radial_gradient_height(53, 54), 8.0f, 1e-4f);
    // Copy shifts it along x, Set From Terrain keeps its profile.
    gradient_set_from_terrain();
    g = editor_selected_gradient();
    EXPECT_EQ(gradient_point_count(g), 2);
    EXPECT_FLOAT_EQ(gradient_point_height(g, 0), 3.0f);
    gradient_copy();
    const gradient* copy = editor_selected_gradient();
    EXPECT_FLOAT_EQ(copy->x0, 60.0f);
    EXPECT_TRUE(std::isfinite(copy->z0));
}

TEST_F(Gradients, NewGradientStartsUnderTheWindowCentreFlat)
{
    gradient_new();
    const gradient* g = editor_selected_gradient();
    EXPECT_EQ(editor_state.selected_gradient, 0);
    EXPECT_FLOAT_EQ(g->x0, 128);
    EXPECT_FLOAT_EQ(g->z0, 128);
    EXPECT_FLOAT_EQ(g->x1, 178);
    ASSERT_EQ(gradient_point_count(g), 2);
    EXPECT_FLOAT_EQ(gradient_distance(g, 1), 50);
    EXPECT_TRUE(gradient_is_flat(g));
    EXPECT_EQ(ground_.t->changes, 3);
}

TEST_F(Gradients, SetFromTerrainOnAPlaneGivesTwoStraightPoints)
{
    // The ground rises 0.5 per foot along x.
    gradient* g = make_gradient(10, 100, 200, 100, {});
    gradient_set_from_terrain();
    g = editor_selected_gradient();
    ASSERT_EQ(gradient_point_count(g), 2);
    EXPECT_FLOAT_EQ(gradient_distance(g, 0), 0);
    EXPECT_FLOAT_EQ(gradient_point_height(g, 0), 5);
    EXPECT_FLOAT_EQ(gradient_distance(g, 1), 190);
    EXPECT_FLOAT_EQ(gradient_point_height(g, 1), 100);
    EXPECT_EQ(gradient_type(g, 0), 0);
    EXPECT_EQ(editor_state.selected_point, -1);
}

TEST_F(Gradients, SetFromTerrainShorterThanOneStepIsOneCurve)
{
    make_gradient(10, 100, 10.5f, 100, {});
    gradient_set_from_terrain();
    const gradient* g = editor_selected_gradient();
    ASSERT_EQ(gradient_point_count(g), 2);
    EXPECT_FLOAT_EQ(gradient_point_height(g, 0), 5);
    EXPECT_FLOAT_EQ(gradient_point_height(g, 1), 5.25f);
    EXPECT_EQ(gradient_type(g, 0), 1);
}

TEST_F(Gradients, CopyWithoutASelectionSaysSo)
{
    gradient_copy();
    EXPECT_STREQ(editor_state.status, "No gradient selected");
    EXPECT_EQ(editor_state.gradients.count, 0);
}

TEST_F(Gradients, CopyLiesTenFeetToTheSide)
{
    make_gradient(0, 0, 30, 40, {{0, 1, 1}, {50, 2, 0}});
    gradient_copy();
    const gradient* c = editor_selected_gradient();
    EXPECT_EQ(editor_state.selected_gradient, 1);
    EXPECT_FLOAT_EQ(c->x0, 8);
    EXPECT_FLOAT_EQ(c->z0, -6);
    EXPECT_FLOAT_EQ(c->x1, 38);
    ASSERT_EQ(gradient_point_count(c), 2);
    EXPECT_EQ(gradient_type(c, 0), 1);
    EXPECT_FLOAT_EQ(gradient_point_height(c, 1), 2);
}

TEST_F(Gradients, DraggingTheEndsOfFlatAndShapedGradients)
{
    editor_state.mode = mode_gradient_placement;
    make_gradient(100, 100, 150, 100, {{0, 0, 0}, {50, 0, 0}});
    // The end of a flat gradient moves and the profile follows its length.
    cursor_to_world(150, 100);
    left(1);
    EXPECT_EQ(editor_state.drag_handle, 2);
    cursor_to_world(100, 130);
    ticks(1);
    left(0);
    gradient* g = editor_selected_gradient();
    EXPECT_FLOAT_EQ(g->x1, 100);
    EXPECT_FLOAT_EQ(g->z1, 130);
    EXPECT_FLOAT_EQ(gradient_distance(g, 1), 30);

    // Onto the start: the end stays where it was last.
    cursor_to_world(100, 130);
    left(1);
    cursor_to_world(100, 100);
    ticks(1);
    left(0);
    g = editor_selected_gradient();
    EXPECT_FLOAT_EQ(g->z1, 130);
    EXPECT_FLOAT_EQ(gradient_distance(g, 1), 30);

    // A shaped profile keeps its length; the start moves it whole.
    make_gradient(100, 100, 140, 100, {{0, 0, 0}, {20, 5, 0}, {40, 0, 0}});
    cursor_to_world(140, 100);
    left(1);
    cursor_to_world(100, 200);
    ticks(1);
    left(0);
    g = editor_selected_gradient();
    EXPECT_NEAR(g->x1, 100, 1e-4f);
    EXPECT_NEAR(g->z1, 140, 1e-4f);
    cursor_to_world(100, 100);
    left(1);
    cursor_to_world(110, 90);
    ticks(1);
    left(0);
    g = editor_selected_gradient();
    EXPECT_FLOAT_EQ(g->x0, 110);
    EXPECT_FLOAT_EQ(g->z0, 90);
    EXPECT_NEAR(g->z1, 130, 1e-4f);
    EXPECT_EQ(gradient_point_count(g), 3);
}

TEST_F(Gradients, APressWithNothingSelectedDoesNothing)
{
    editor_state.mode = mode_gradient_placement;
    make_gradient(100, 100, 150, 100, {{0, 0, 0}, {50, 0, 0}});
    editor_state.selected_gradient = -1;
    cursor_to_world(100, 100);
    left(1);
    left(0);
    EXPECT_EQ(editor_state.selected_gradient, -1);
    // With another one selected, a press on this one's end picks it.
    make_gradient(10, 200, 20, 200, {{0, 0, 0}, {10, 0, 0}});
    cursor_to_world(150, 100);
    left(1);
    left(0);
    EXPECT_EQ(editor_state.selected_gradient, 0);
}

TEST_F(Gradients, EditingProfilePoints)
{
    editor_state.mode = mode_gradient_edit;
    editor_zoom.value = 1; // half a foot a pixel
    make_gradient(100, 120, 140, 120, {{0, 0, 0}, {40, 0, 1}});
    // A press between the points inserts one with the segment type before it.
    cursor_to_world(110, 115);
    left(1);
    gradient* g = editor_selected_gradient();
    ASSERT_EQ(gradient_point_count(g), 3);
    EXPECT_EQ(editor_state.selected_point, 1);
    EXPECT_FLOAT_EQ(gradient_distance(g, 1), 10);
    EXPECT_FLOAT_EQ(gradient_point_height(g, 1), 5);
    // Dragged within its neighbours it follows, snapped to the granularity.
    editor_granularity.value = 0.5;
    cursor_to_world(120.2f, 110.1f);
    ticks(1);
    EXPECT_FLOAT_EQ(gradient_distance(g, 1), 20);
    EXPECT_FLOAT_EQ(gradient_point_height(g, 1), 10);
    // Past a neighbour it is deleted.
    cursor_to_world(145, 110);
    ticks(1);
    left(0);
    EXPECT_EQ(gradient_point_count(g), 2);
    EXPECT_EQ(editor_state.selected_point, -1);
    // The end point only takes a new height.
    cursor_to_world(140, 120);
    left(1);
    EXPECT_EQ(editor_state.selected_point, 1);
    EXPECT_EQ(editor_segment_type.current, 1);
    cursor_to_world(130, 112);
    ticks(1);
    left(0);
    EXPECT_FLOAT_EQ(gradient_distance(g, 1), 40);
    EXPECT_FLOAT_EQ(gradient_point_height(g, 1), 8);
}

TEST_F(Gradients, GradientBrushesPaintTheProfile)
{
    make_gradient(100, 100, 140, 100, {{0, 20, 0}, {40, 60, 0}});
    editor_state.mode = mode_linear_paint;
    editor_radius.value = 4;
    editor_focus.value = 1;
    cursor_to_world(120, 100);
    left(1);
    ticks(1);
    left(0);
    EXPECT_FLOAT_EQ(ground_.at(120, 100), 40.0f);
    EXPECT_FLOAT_EQ(ground_.at(120, 103), 40.0f);
    // A negative strength moves each step a share of the way.
    editor_state.mode = mode_radial_add;
    editor_strength.value = -1;
    editor_state.dirty = 1;
    editor_commit();
    cursor_to_world(100, 100);
    float before = ground_.at(100, 100);
    left(1);
    ticks(1);
    EXPECT_FLOAT_EQ(ground_.at(100, 100), before + 10.0f);
    ticks(32);
    EXPECT_FLOAT_EQ(ground_.at(100, 100), before + 20.0f);
    left(0);
}

} // namespace
