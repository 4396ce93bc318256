// Decals and tiles driven through the mouse, keys and ticks: the drawing
// order of new decals, the following selection, deleting with the index
// shifts, and tile painting with its corner transitions.

#include "editor_fixture.h"

#include "files/files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

namespace {

using namespace editor_test;

constexpr float pi = 3.14159265358979f;

class Decals : public ::testing::Test {
protected:
    void SetUp() override
    {
        grow_array_init(&ground_.t->decals, int(sizeof(decal)));
        for (auto& row : ground_.t->decal_cells)
            for (grow_array& cell : row)
                grow_array_init(&cell, int(sizeof(int32_t)));
        set_up_editor(ground_);
        editor_state.mode = mode_decals;
    }
    void TearDown() override { editor_free(); }

    // A decal of kind texture at (x, z), 4 feet wide, pointing along +z.
    int add(float x, float z, texture_id texture, float angle = 0)
    {
        decal d = {};
        d.texture = texture;
        d.x = x;
        d.z = z;
        d.width = 4;
        d.length = 1;
        d.angle = angle;
        d.sin_angle = std::sin(angle);
        d.cos_angle = std::cos(angle);
        grow_array_append(&ground_.t->decals, &d);
        int i = ground_.t->decals.count - 1;
        decal_index_add(ground_.t, i);
        return i;
    }
    decal& at(int i) { return *grow_array_at<decal>(&ground_.t->decals, i); }
    int count() const { return ground_.t->decals.count; }
    std::vector<int> selected() const
    {
        const grow_array& s = editor_state.decal_selection;
        const int32_t* e = static_cast<const int32_t*>(s.items);
        return e ? std::vector<int>(e, e + s.count) : std::vector<int>{};
    }
    std::vector<texture_id> kinds()
    {
        std::vector<texture_id> k;
        for (int i = 0; i < count(); i++)
            k.push_back(at(i).texture);
        return k;
    }
    // The decal index as the editor left it equals one built afresh.
    void expect_index_sound()
    {
        std::vector<std::vector<int>> kept;
        for (auto& row : ground_.t->decal_cells)
            for (grow_array& cell : row) {
                const int32_t* e = static_cast<const int32_t*>(cell.items);
                kept.emplace_back(e, e + cell.count);
            }
        decal_index_rebuild(ground_.t);
        size_t n = 0;
        for (auto& row : ground_.t->decal_cells)
            for (grow_array& cell : row) {
                const int32_t* e = static_cast<const int32_t*>(cell.items);
                EXPECT_EQ(std::vector<int>(e, e + cell.count), kept[n]) << "cell " << n;
                n++;
            }
    }
    ground ground_;
};

TEST_F(Decals, TheLevelDecidesWhereANewDecalEnters)
{
    // Kind 5 at 0..3, kind 6 at 4, kind 5 again at 5.
    for (texture_id k : {5u, 5u, 5u, 5u, 6u, 5u})
        add(100, 100, k);
    struct {
        int level, current, index;
    } cases[] = {
        {2, 0, 4}, // Over Current: after the run of three more of its kind
        {2, 4, 5},
        {2, 5, 6},
        {1, 2, 0}, // Under Current: the run's first index
        {1, 5, 5},
        {0, 2, 6}, // Top
        {3, 4, 0}, // Bottom
    };
    for (const auto& c : cases) {
        editor_level.current = c.level;
        EXPECT_EQ(editor_decal_insert_index(c.current), c.index) << c.level << "/" << c.current;
    }
}

TEST_F(Decals, APressLaysCopiesInTheDrawingOrderAndMovesTheSelectionAlong)
{
    add(120, 100, 5); // 0
    add(200, 200, 5); // 1
    add(150, 150, 6); // 2
    editor_orientation.current = 0; // Copy
    editor_level.current = 2;       // Over Current
    editor_state.selected_decal = 0;
    cursor_to_world(200, 200);
    press('m');
    EXPECT_EQ(selected(), (std::vector<int>{1}));

    // A press beside any decal lays a copy of the current one there, after
    // the run of its kind; the selected decal is copied too, after its own
    // run, and carried along by the same move.
    cursor_to_world(130, 110);
    left(1);
    left(0);
    ASSERT_EQ(count(), 5);
    EXPECT_EQ(kinds(), (std::vector<texture_id>{5, 5, 5, 5, 6}));
    EXPECT_EQ(editor_state.selected_decal, 2);
    EXPECT_FLOAT_EQ(at(2).x, 130.0f);
    EXPECT_FLOAT_EQ(at(2).z, 110.0f);
    EXPECT_EQ(selected(), (std::vector<int>{3}));
    EXPECT_FLOAT_EQ(at(3).x, 210.0f);
    EXPECT_FLOAT_EQ(at(3).z, 210.0f);
    EXPECT_FLOAT_EQ(at(1).x, 200.0f); // the original stays
    EXPECT_EQ(ground_.t->changes, 3);
    expect_index_sound();

    // Dragging the current decal by its centre moves the selection with it.
    cursor_to_world(130, 110);
    left(1);
    EXPECT_EQ(editor_state.drag_handle, 1);
    cursor_to_world(140, 100);
    ticks(1);
    left(0);
    EXPECT_FLOAT_EQ(at(2).x, 140.0f);
    EXPECT_FLOAT_EQ(at(3).x, 220.0f);
    EXPECT_FLOAT_EQ(at(3).z, 200.0f);
    expect_index_sound();

    // Turning it by its handle (4 units of 2.56 feet behind) turns the
    // selection about it: a quarter turn takes +x offsets to -z.
    cursor_to_world(140, 100 - 10.24f);
    left(1);
    ASSERT_EQ(editor_state.drag_handle, 2);
    cursor_to_world(130, 100); // the handle to -x: angle pi/2
    ticks(1);
    left(0);
    EXPECT_NEAR(at(2).angle, pi / 2, 1e-5);
    EXPECT_NEAR(at(3).x, 240.0f, 1e-3);
    EXPECT_NEAR(at(3).z, 20.0f, 1e-3);
    EXPECT_NEAR(at(3).angle, pi / 2, 1e-5);
    expect_index_sound();
}

TEST_F(Decals, TheTrailAndTheKeyStepBySpacingTimesWidth)
{
    add(100, 100, 5);
    editor_state.selected_decal = 0;
    editor_decal_spacing.value = 1; // 4 feet apart
    editor_orientation.current = 2; // Flow
    // 'd' one step toward the cursor, facing back to the current decal.
    cursor_to_world(100, 150);
    press('d');
    ASSERT_EQ(count(), 2);
    EXPECT_EQ(editor_state.selected_decal, 1);
    EXPECT_FLOAT_EQ(at(1).x, 100.0f);
    EXPECT_FLOAT_EQ(at(1).z, 104.0f);
    EXPECT_NEAR(at(1).angle, std::atan2(-0.0f, -50.0f), 1e-5);
    // With the cursor on the current decal the step follows its heading.
    cursor_to_world(100, 104);
    editor_orientation.current = 0;
    press('d');
    ASSERT_EQ(count(), 3);
    EXPECT_TRUE(std::isfinite(at(2).x) && std::isfinite(at(2).z));
    EXPECT_NEAR(std::hypot(at(2).x - 100, at(2).z - 104), 4.0f, 1e-3);

    // A press on empty ground then a drag lays one every 4 feet.
    int before = count();
    cursor_to_world(150, 200);
    left(1);
    for (int x = 151; x <= 162; x++) {
        cursor_to_world(float(x), 200);
        ticks(1);
    }
    left(0);
    std::vector<float> xs;
    for (int i = before; i < count(); i++)
        xs.push_back(at(i).x);
    EXPECT_EQ(xs, (std::vector<float>{150, 155, 160}));
}

TEST_F(Decals, MarkTogglesAndMarkAllOnlyAdds)
{
    add(100, 100, 5);
    add(150, 150, 5);
    add(153, 150, 5);
    editor_state.selected_decal = 0;
    cursor_to_world(150, 150);
    press('m');
    EXPECT_EQ(selected(), (std::vector<int>{1}));
    press('m');
    EXPECT_EQ(selected(), (std::vector<int>{}));
    editor_radius.value = 5;
    press('M');
    EXPECT_EQ(selected(), (std::vector<int>{1, 2}));
    press('M');
    EXPECT_EQ(selected(), (std::vector<int>{1, 2}));
    // The current decal never joins its own selection.
    cursor_to_world(100, 100);
    press('M');
    EXPECT_EQ(selected(), (std::vector<int>{1, 2}));
}

TEST_F(Decals, DeletingTheCurrentDecalMakesTheLastOfItsKindCurrent)
{
    add(100, 100, 5); // 0
    add(200, 100, 6); // 1
    add(150, 150, 5); // 2, current
    add(200, 200, 5); // 3
    add(220, 220, 6); // 4, selected
    editor_state.selected_decal = 2;
    cursor_to_world(220, 220);
    press('m');
    cursor_to_world(200, 200);
    press('m');
    EXPECT_EQ(selected(), (std::vector<int>{4, 3}));

    // Deleting a selected decal below another shifts the later entries.
    cursor_to_world(200, 200);
    press('x');
    ASSERT_EQ(count(), 4);
    EXPECT_EQ(selected(), (std::vector<int>{3}));
    EXPECT_EQ(editor_state.selected_decal, 2);
    expect_index_sound();

    cursor_to_world(150, 150);
    press(127);
    ASSERT_EQ(count(), 3);
    EXPECT_EQ(editor_state.selected_decal, 0); // the last of kind 5 left
    EXPECT_EQ(selected(), (std::vector<int>{}));
    expect_index_sound();
}

TEST_F(Decals, HideDifferentLaysInsteadOfPickingAnotherKind)
{
    add(100, 100, 5);
    add(150, 150, 6);
    editor_state.selected_decal = 0;
    cursor_to_world(150, 150);
    left(1);
    left(0);
    EXPECT_EQ(editor_state.selected_decal, 1);
    EXPECT_EQ(count(), 2);

    editor_state.selected_decal = 0;
    editor_hide_different.current = 1;
    left(1);
    left(0);
    EXPECT_EQ(count(), 3);
    EXPECT_EQ(at(editor_state.selected_decal).texture, 5u);
    EXPECT_FLOAT_EQ(at(editor_state.selected_decal).x, 150.0f);
}

TEST_F(Decals, BracesDrawTheSelectionTogetherAndApart)
{
    add(100, 100, 5);
    add(132, 100, 5);
    editor_state.selected_decal = 0;
    cursor_to_world(132, 100);
    press('m');
    press('{');
    EXPECT_FLOAT_EQ(at(1).x, 130.0f);
    press('}');
    EXPECT_NEAR(at(1).x, 132.0f, 1e-4);
    EXPECT_FLOAT_EQ(at(1).width, 4.0f);
    EXPECT_FLOAT_EQ(at(0).x, 100.0f);
}

// Tile 0 and tile 1 plain, then the blends of tile 1 over tile 0 for every
// corner mask 1..14 (entry m + 1 for mask m).
class Tiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        terrain* t = ground_.t;
        t->tile_count = 16;
        t->tile_transitions[0] = 0;
        t->tile_transitions[1] = (1 << 16) | (1 << 8);
        for (int m = 1; m <= 14; m++)
            t->tile_transitions[m + 1] = (1 << 8) | m;
        side = (t->grid_size - 1) / 2;
        t->tilemap = static_cast<uint8_t*>(calloc(size_t(side) * size_t(side), 1));
        set_up_editor(ground_);
    }
    void TearDown() override { editor_free(); }
    uint8_t& cell(int i, int j) { return ground_.t->tilemap[size_t(j) * size_t(side) + size_t(i)]; }
    std::vector<uint8_t> map() const
    {
        return std::vector<uint8_t>(ground_.t->tilemap, ground_.t->tilemap + size_t(side) * size_t(side));
    }
    ground ground_;
    int side = 0;
};

TEST_F(Tiles, PaintingACellBlendsTheTouchingCornersOfItsNeighbours)
{
    editor_tile.value = 1;
    editor_paint_tile(129, 129, 129, 129, 0.5f);
    EXPECT_EQ(cell(64, 64), 1);
    struct {
        int di, dj, entry;
    } neighbours[] = {{-1, -1, 2}, {0, -1, 4}, {1, -1, 3}, {-1, 0, 6}, {1, 0, 11}, {-1, 1, 5}, {0, 1, 13},
        {1, 1, 9}};
    for (const auto& n : neighbours)
        EXPECT_EQ(cell(64 + n.di, 64 + n.dj), n.entry) << n.di << "," << n.dj;
    EXPECT_EQ(cell(62, 64), 0);
    EXPECT_EQ(ground_.t->changes, 3);
}

TEST_F(Tiles, APlainTileInsideTheSameTileChangesNoNeighbour)
{
    for (int j = 0; j < side; j++)
        for (int i = 0; i < side; i++)
            cell(i, j) = 1;
    std::vector<uint8_t> before = map();
    editor_tile.value = 1;
    editor_paint_tile(129, 129, 129, 129, 0.5f);
    EXPECT_EQ(map(), before);
}

TEST_F(Tiles, AVariantIsChosenAtRandomForEachCell)
{
    // Entries 1, 14 and 15 all show tile 1 alone.
    ground_.t->tile_transitions[14] = ground_.t->tile_transitions[1];
    ground_.t->tile_transitions[15] = ground_.t->tile_transitions[1];
    editor_tile.value = 1;
    editor_paint_tile(100, 128, 160, 128, 6);
    std::set<int> seen;
    for (int j = 62; j <= 65; j++)
        for (int i = 51; i <= 79; i++)
            seen.insert(cell(i, j));
    EXPECT_EQ(seen, (std::set<int>{1, 14, 15}));
}

TEST_F(Tiles, TheTilemapModePaintsUnderTheHeldButtonEvery32Ticks)
{
    editor_state.mode = mode_tilemap_edit;
    editor_tile.value = 1;
    editor_radius.value = 1;
    cursor_to_world(129, 129);
    left(1);
    ticks(1);
    EXPECT_EQ(cell(64, 64), 1);
    cursor_to_world(141, 129); // cell 70
    ticks(31);
    EXPECT_EQ(cell(67, 64), 0);
    ticks(1); // the strip from the last point to here
    EXPECT_EQ(cell(67, 64), 1);
    EXPECT_EQ(cell(70, 64), 1);
    left(0);
    EXPECT_LT(editor_state.ref_x, 0);

    // Under the network lock nothing changes.
    std::vector<uint8_t> before = map();
    ground_.t->heights_locked = 1;
    cursor_to_world(181, 181);
    left(1);
    ticks(1);
    left(0);
    EXPECT_EQ(map(), before);
}

} // namespace
