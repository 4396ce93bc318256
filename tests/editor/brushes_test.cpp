// The height brushes and Snap, driven through the mouse and the tick the way
// the editor runs them.

#include "editor_fixture.h"

#include "sim/sim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace editor_test;

// Radius 4 pixels is 4 feet at Zoom 0; Focus 0.5 keeps full effect out to
// 2 feet. Strength 3 raises by 8.
void brush_at_centre(ground& g, int mode)
{
    set_up_editor(g);
    editor_state.mode = mode;
    editor_radius.value = 4;
    editor_focus.value = 0.5;
    editor_strength.value = 3;
    cursor_to_world(128, 128);
}

TEST(EditorBrushes, ARaisePressFollowsTheFalloff)
{
    ground g;
    brush_at_centre(g, mode_raise);
    EXPECT_EQ(left(1), 1);
    ticks(1);
    struct {
        int di, dj;
        float height;
    } cells[] = {
        {0, 0, 8.0f},  // inside the focus
        {2, 0, 8.0f},  // at the focus edge
        {3, 0, 4.0f},  // half way through the falloff
        {0, -3, 4.0f},
        {4, 0, 0.0f},  // at the radius: untouched
        {0, 4, 0.0f},
        {3, 3, 0.0f},  // beyond the radius on the diagonal
    };
    for (const auto& c : cells)
        EXPECT_FLOAT_EQ(g.at(128 + c.di, 128 + c.dj), c.height) << c.di << "," << c.dj;
    EXPECT_STREQ(editor_state.status, "Update needed!");
    EXPECT_EQ(editor_state.dirty, 1);
    EXPECT_EQ(g.t->changes, 3);
    // Holding on: the later steps measure from the committed ground and
    // change nothing more.
    std::vector<float> after_first = g.heights();
    ticks(100);
    EXPECT_EQ(g.heights(), after_first);
    left(0);
    EXPECT_EQ(editor_state.dirty, 0);
    EXPECT_EQ(editor_state.undo_count, 2);
    // The next stroke builds on the committed result.
    left(1);
    ticks(1);
    EXPECT_FLOAT_EQ(g.at(128, 128), 16.0f);
    left(0);
    editor_free();
}

TEST(EditorBrushes, FocusShapesTheEdge)
{
    struct {
        double focus;
        int di;
        float height;
    } cases[] = {
        {1, 0, 8}, {1, 3, 8}, {1, 4, 0},  // full effect out to the radius, then nothing
        {0, 0, 8}, {0, 2, 4}, {0, 1, 8 * (1 - 3 / 16.0f + 2 / 64.0f)}, {0, 4, 0}, // smooth from the centre
    };
    for (const auto& c : cases) {
        ground g;
        brush_at_centre(g, mode_raise);
        editor_focus.value = c.focus;
        left(1);
        ticks(1);
        left(0);
        EXPECT_FLOAT_EQ(g.at(128 + c.di, 128), c.height) << "focus " << c.focus << " at " << c.di;
        editor_free();
    }
}

TEST(EditorBrushes, AReferencePointMakesAStraightStroke)
{
    ground g;
    brush_at_centre(g, mode_raise);
    cursor_to_world(110, 128);
    EXPECT_EQ(press('l'), 1);
    EXPECT_FLOAT_EQ(editor_state.ref_x, 110);
    cursor_to_world(150, 128);
    left(1);
    ticks(1);
    // Every cell along the strip between the two points is raised.
    for (int i = 110; i <= 150; i += 5)
        EXPECT_FLOAT_EQ(g.at(i, 128), 8.0f) << i;
    EXPECT_FLOAT_EQ(g.at(130, 131), 4.0f);
    EXPECT_FLOAT_EQ(g.at(105, 128), 0.0f);
    left(0);
    // The release clears the reference point.
    EXPECT_LT(editor_state.ref_x, 0);
    editor_free();
}

TEST(EditorBrushes, ALongStrokeStepsEveryThirtySecondTick)
{
    ground g;
    brush_at_centre(g, mode_raise);
    left(1);
    std::vector<int> stepped;
    for (int k = 0; k < 64; k++) {
        int before = g.t->height_generation;
        editor_tick();
        if (g.t->height_generation != before)
            stepped.push_back(k);
    }
    EXPECT_EQ(stepped, (std::vector<int>{0, 32}));
    left(0);
    editor_free();
}

TEST(EditorBrushes, StrengthSetsTheAmount)
{
    struct {
        int mode;
        double strength;
        float centre;
    } cases[] = {
        {mode_raise, -5, 1.0f / 32},
        {mode_raise, 0, 1.0f},
        {mode_lower, 5, -32.0f},
        {mode_lower, 3, -8.0f},
    };
    for (const auto& c : cases) {
        ground g;
        brush_at_centre(g, c.mode);
        editor_strength.value = c.strength;
        left(1);
        ticks(1);
        left(0);
        EXPECT_FLOAT_EQ(g.at(128, 128), c.centre) << c.mode << " " << c.strength;
        editor_free();
    }
}

TEST(EditorBrushes, SubModesKeepOneDirection)
{
    struct {
        int mode, submode;
        float centre;
    } cases[] = {
        {mode_raise, 2, 0.0f}, // Lower Only with Raise changes nothing
        {mode_raise, 1, 8.0f},
        {mode_lower, 1, 0.0f}, // Raise Only with Lower likewise
        {mode_lower, 2, -8.0f},
    };
    for (const auto& c : cases) {
        ground g;
        brush_at_centre(g, c.mode);
        editor_submode.current = c.submode;
        std::vector<float> before = g.heights();
        left(1);
        ticks(1);
        left(0);
        EXPECT_FLOAT_EQ(g.at(128, 128), c.centre) << c.mode << " " << c.submode;
        if (c.centre == 0.0f) {
            EXPECT_EQ(g.heights(), before);
        }
        editor_free();
    }
}

TEST(EditorBrushes, SmoothAtStrengthZeroAveragesARowOfThree)
{
    // Heights that differ along both axes, so a disc of more than one row
    // would give another mean.
    ground g([](int i, int j) { return float((i * i) % 7) + 3.0f * float(j % 5); });
    brush_at_centre(g, mode_smooth);
    editor_strength.value = 0;
    editor_focus.value = 1;
    std::vector<float> before = g.heights();
    auto was = [&](int i, int j) { return before[size_t(j) * 257 + size_t(i)]; };
    left(1);
    ticks(1);
    left(0);
    for (int j = 126; j <= 130; j++)
        for (int i = 126; i <= 130; i++) {
            if (std::hypot(float(i - 128), float(j - 128)) >= 4.0f)
                continue;
            float mean = (was(i - 1, j) + was(i, j) + was(i + 1, j)) / 3.0f;
            // A cell already further from its committed height stays.
            if (std::fabs(mean - was(i, j)) > 0) {
                EXPECT_NEAR(g.at(i, j), mean, 1e-5f) << i << "," << j;
            }
        }
    editor_free();
}

TEST(EditorBrushes, SmoothsSlidingSumMatchesTheWholeDisc)
{
    ground g([](int i, int j) { return float((i * 31 + j * 17) % 23); });
    brush_at_centre(g, mode_smooth);
    editor_strength.value = 2.5; // r = 5
    editor_focus.value = 1;
    editor_radius.value = 10;
    std::vector<float> before = g.heights();
    left(1);
    ticks(1);
    left(0);
    const int r = 5;
    for (int j = 120; j <= 136; j += 4)
        for (int i = 119; i <= 137; i++) {
            if (std::hypot(float(i - 128), float(j - 128)) >= 10.0f)
                continue;
            double sum = 0;
            int n = 0;
            for (int dz = -(r - 1); dz <= r - 1; dz++) {
                int hw = int(std::sqrt(double(r * r - dz * dz)));
                for (int di = -hw; di <= hw; di++, n++)
                    sum += before[size_t(j + dz) * 257 + size_t(i + di)];
            }
            float mean = float(sum / n);
            float h0 = before[size_t(j) * 257 + size_t(i)];
            if (mean != h0) {
                EXPECT_NEAR(g.at(i, j), mean, 1e-4f) << i << "," << j;
            }
        }
    editor_free();
}

TEST(EditorBrushes, AnEditLockChangesNoHeightYetAsksForAnUpdate)
{
    ground g;
    brush_at_centre(g, mode_raise);
    g.t->heights_locked = 1;
    std::vector<float> before = g.heights();
    left(1);
    ticks(1);
    EXPECT_EQ(g.heights(), before);
    EXPECT_STREQ(editor_state.status, "Update needed!");
    EXPECT_EQ(g.t->changes, 0);
    left(0);
    editor_free();
}

TEST(EditorBrushes, ASmudgeRestingWithinOneFootDoesNothing)
{
    ground g([](int i, int) { return float(i); });
    brush_at_centre(g, mode_smudge);
    std::vector<float> before = g.heights();
    left(1); // the smudge point is the cursor
    ticks(1);
    EXPECT_EQ(g.heights(), before);
    // Dragged 3 feet to the right, the ground from behind comes along.
    cursor_to_world(131, 128);
    ticks(32);
    EXPECT_LT(g.at(131, 128), 131.0f);
    left(0);
    editor_free();
}

TEST(EditorBrushes, GradientBrushesWithoutAGradientPaintZeroOrAddZero)
{
    struct {
        int mode;
        float centre;
    } cases[] = {{mode_linear_paint, 0.0f}, {mode_linear_add, 5.0f}, {mode_radial_paint, 0.0f},
        {mode_radial_add, 5.0f}};
    for (const auto& c : cases) {
        ground g([](int, int) { return 5.0f; });
        brush_at_centre(g, c.mode);
        left(1);
        ticks(1);
        left(0);
        EXPECT_FLOAT_EQ(g.at(128, 128), c.centre) << c.mode;
        // Gradient brushes gather into one undo step: no commit yet.
        EXPECT_EQ(editor_state.undo_count, 1) << c.mode;
        editor_free();
    }
}

TEST(EditorBrushes, SnapLeavesACellOnItsTrianglesAndFlattensABump)
{
    ground g([](int i, int j) { return 0.5f * float(i) + 0.25f * float(j); });
    set_up_editor(g);
    editor_state.mode = mode_snap;
    editor_strength.value = 0;
    cursor_to_world(128.5f, 128.5f);
    std::vector<float> before = g.heights();
    left(1);
    ticks(1);
    left(0);
    EXPECT_EQ(g.heights(), before);

    // Strength 2: a 4 x 4 cell; a bump inside it goes.
    g.at(130, 130) += 9.0f;
    editor_state.dirty = 1;
    editor_commit();
    editor_strength.value = 2;
    cursor_to_world(129, 129);
    left(1);
    ticks(1);
    left(0);
    EXPECT_FLOAT_EQ(g.at(130, 130), 0.5f * 130 + 0.25f * 130);
    EXPECT_FLOAT_EQ(g.at(128, 128), 0.5f * 128 + 0.25f * 128);
    editor_free();
}

TEST(EditorBrushes, CoarseHeightIsTheTerrainsTriangles)
{
    ground g([](int i, int j) { return float((i * 13 + j * 7) % 11); });
    set_up_editor(g);
    for (float x : {3.25f, 3.75f, 10.1f, 10.9f})
        for (float z : {5.2f, 5.8f, 11.5f})
            EXPECT_NEAR(editor_coarse_height_at(g.t, g.t->size_log2, x, z), terrain_height_at(g.t, x, z), 1e-4f)
                << x << "," << z;
    editor_free();
}

} // namespace

namespace {

// The ground tops rise with the brush: a roost particle over the raised
// ground is looked up, not taken as above it.
TEST(EditorBrushes, ARaiseLiftsTheGroundTops)
{
    ground g;
    terrain_tops_build(g.t);
    brush_at_centre(g, mode_raise);
    EXPECT_EQ(terrain_clearly_above(g.t, 128.0f, 4.0f, 128.0f), 1);
    left(1);
    ticks(1);
    left(0);
    ASSERT_FLOAT_EQ(g.at(128, 128), 8.0f);
    EXPECT_EQ(terrain_clearly_above(g.t, 128.0f, 4.0f, 128.0f), 0);
    // Undo puts the old ground back and the tops are made anew from it.
    editor_undo();
    ASSERT_FLOAT_EQ(g.at(128, 128), 0.0f);
    EXPECT_EQ(terrain_clearly_above(g.t, 128.0f, 4.0f, 128.0f), 1);
    editor_free();
}

} // namespace
