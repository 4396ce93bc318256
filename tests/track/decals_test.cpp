/*
 * Checks how ground decals are measured, entered in an 8 by 8 grid of cells, queried, and turned
 * into stamps on the ground texture blocks they touch. A decal is a row in the terrain's list, and
 * each cell that its bounding box meets holds the row's index, in ascending order. Adding and
 * removing index entries also stamps the blocks under the decal. A decal is therefore moved by
 * removing it, changing the row and adding it again. The last test frees a whole terrain record.
 */
#include "test_terrain.h"

#include "render/render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <vector>

using track_test::test_terrain;

namespace {

// n = 7, spacing 2: the field is 512 feet, an index cell 64 feet, a fine
// block 128 grid cells = 256 feet.
struct decal_fixture {
    test_terrain t;

    decal_fixture() { decal_lists_init(t.t); }

    // Appends a row the way the decals reader makes one, without pictures.
    int add_row(float x, float z, float width, float length = 1.0f, float angle = 0.0f)
    {
        // Zeroed first, so the row names no picture. It is only appended here: a test has to enter
        // it in the cells with decal_index_add or decal_index_rebuild.
        decal d = {};
        d.x = x;
        d.z = z;
        d.angle = angle;
        d.width = width;
        d.length = length;
        d.sin_angle = sinf(angle);
        d.cos_angle = cosf(angle);
        terrain_list_append(&t->decals, &d);
        return t->decals.count - 1;
    }
    // Writes a cell's list directly, past the index code, and may name decals that have no row.
    // That is enough for tests that merge or renumber lists without looking at the decals.
    void set_cell(int cx, int cz, std::initializer_list<int32_t> indices)
    {
        grow_array* cell = &t->decal_cells[cz][cx];
        cell->count = 0;
        for (int32_t i : indices)
            terrain_list_append(cell, &i);
    }
};

std::vector<int32_t> items(const grow_array* list)
{
    const int32_t* p = static_cast<const int32_t*>(list->items);
    return std::vector<int32_t>(p, p + list->count);
}

// Cells that list the index, as (cx, cz) pairs in row order.
std::vector<std::pair<int, int>> cells_holding(terrain* t, int32_t index)
{
    std::vector<std::pair<int, int>> found;
    for (int cz = 0; cz < 8; cz++)
        for (int cx = 0; cx < 8; cx++)
            for (int32_t i : items(&t->decal_cells[cz][cx]))
                if (i == index)
                    found.push_back({cx, cz});
    return found;
}

using cells = std::vector<std::pair<int, int>>;
using indices = std::vector<int32_t>;

} // namespace

// ---------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------

TEST(DecalGeometry, BoundingHalfExtents)
{
    decal d = {};
    d.width = 2.0f;
    d.length = 3.0f;
    d.sin_angle = 0.0f;
    d.cos_angle = 1.0f;
    float ex, ez;
    decal_extents(&d, &ex, &ez);
    // length is a multiple of width: the decal is 2 x 3 = 6 feet long and 2 wide, so at angle 0
    // the halves are 3 along x and 1 along z.
    EXPECT_FLOAT_EQ(ex, 3.0f);
    EXPECT_FLOAT_EQ(ez, 1.0f);

    d.sin_angle = 1.0f; // a quarter turn swaps them
    d.cos_angle = 0.0f;
    decal_extents(&d, &ex, &ez);
    EXPECT_FLOAT_EQ(ex, 1.0f);
    EXPECT_FLOAT_EQ(ez, 3.0f);

    d.sin_angle = -0.6f; // any turn: both axes' projections add up
    d.cos_angle = 0.8f;
    decal_extents(&d, &ex, &ez);
    // 0.6 x 1 + 0.8 x 3 = 3 along x and 0.8 x 1 + 0.6 x 3 = 2.6 along z. The sine counts without
    // its sign, or a negative turn would shrink the box.
    EXPECT_FLOAT_EQ(ex, 0.6f + 2.4f);
    EXPECT_FLOAT_EQ(ez, 0.8f + 1.8f);
}

TEST(DecalGeometry, CellOfACoordinate)
{
    test_terrain t;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // 512 feet over 8 cells is 64 a cell. The far edge would be cell 8 and is held to 7, like
    // everything beyond it; values below 0 and NaN go to cell 0. So each value here gives a usable
    // array index.
    const std::pair<float, int> cases[] = {{0.0f, 0}, {63.9f, 0}, {64.0f, 1}, {511.0f, 7}, {512.0f, 7}, {9000.0f, 7},
        {-0.1f, 0}, {-1e30f, 0}, {1e30f, 7}, {nan, 0}, {inf, 7}, {-inf, 0}};
    for (auto [v, cell] : cases)
        EXPECT_EQ(decal_cell(t.t, v), cell) << v;
}

TEST(DecalGeometry, ValuesThatCanBePlaced)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(decal_values_valid(10, 20, 0.5f, 4, 2));
    EXPECT_TRUE(decal_values_valid(-10, -20, -7, 0.01f, 0.01f)); // off the field is fine
    EXPECT_FALSE(decal_values_valid(nan, 20, 0, 4, 2));
    EXPECT_FALSE(decal_values_valid(10, inf, 0, 4, 2));
    EXPECT_FALSE(decal_values_valid(10, 20, nan, 4, 2));
    EXPECT_FALSE(decal_values_valid(10, 20, 0, 0, 2));
    EXPECT_FALSE(decal_values_valid(10, 20, 0, -4, 2));
    EXPECT_FALSE(decal_values_valid(10, 20, 0, 4, 0));
    EXPECT_FALSE(decal_values_valid(10, 20, 0, 4, inf));
    // Like every other content value, no further from 0 than a million feet.
    EXPECT_TRUE(decal_values_valid(-1e6f, 1e6f, 0, 1e6f, 1e6f));
    // The limit itself passes, and it holds for each value alone: a width and a length of 1e6 are
    // accepted though their product is 1e12 feet.
    EXPECT_FALSE(decal_values_valid(2e6f, 20, 0, 4, 2));
    EXPECT_FALSE(decal_values_valid(10, -2e6f, 0, 4, 2));
    EXPECT_FALSE(decal_values_valid(10, 20, 0, 2e6f, 2));
    EXPECT_FALSE(decal_values_valid(10, 20, 0, 4, 2e6f));
    EXPECT_FALSE(decal_values_valid(10, 20, 0, 1e19f, 1e19f));
}

// Each size finite but their product, the length in feet, is not: at angle 0
// the bounding box along z would be 0 x infinity, not a number, and the
// decal would only be indexed in the first row of cells.
TEST(DecalGeometry, LengthInFeetMustBeFinite)
{
    decal d = {};
    d.width = 1e20f;
    d.length = 1e20f;
    d.sin_angle = 0.0f;
    d.cos_angle = 1.0f;
    float ex, ez;
    decal_extents(&d, &ex, &ez);
    EXPECT_TRUE(std::isnan(ez)); // why such a decal cannot be placed
    EXPECT_FALSE(decal_values_valid(10, 20, 0, 1e20f, 1e20f));
    EXPECT_FALSE(decal_values_valid(10, 20, 0.5f, 3e38f, 2));
}

TEST(ReplaceSuffix, OnlyAMatchingTail)
{
    const char* name = "@decals/skid.png";
    // The result is a new string that the caller frees, or null when the suffix is not the tail of
    // the name. The suffix may point into the name itself, as here.
    char* result = replace_suffix(name, strrchr(name, '.'), "_tnorm.png");
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result, "@decals/skid_tnorm.png");
    free(result);

    result = replace_suffix("skid.png", "", "_x");
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result, "skid.png_x");
    free(result);

    EXPECT_EQ(replace_suffix("a.png", ".ppm", "_tnorm.ppm"), nullptr);
    // A suffix longer than the name must be refused by its length, since its place would begin in
    // front of the string.
    EXPECT_EQ(replace_suffix("png", ".png", "_tnorm.png"), nullptr);
}

// ---------------------------------------------------------------------------
// The index
// ---------------------------------------------------------------------------

TEST(DecalIndex, CellsADecalIsEnteredIn)
{
    // A width of 4 at length 1 reaches 2 feet either way: 30 to 34 stays in one cell, 62 to 66
    // crosses the line at 64. The long one spans x 100 to 300, from cell 1 (64 to 128) to cell 4
    // (256 to 320).
    decal_fixture f;
    int inside = f.add_row(32, 32, 4);          // wholly in cell (0, 0)
    int straddling = f.add_row(64, 32, 4);      // across x = F/8
    int outside = f.add_row(-20, 600, 8);       // off the field: border cells
    int long_one = f.add_row(200, 100, 2, 100); // 200 feet along x, 2 across
    for (int i = 0; i < f.t->decals.count; i++)
        decal_index_add(f.t.t, i);
    EXPECT_EQ(cells_holding(f.t.t, inside), (cells{{0, 0}}));
    EXPECT_EQ(cells_holding(f.t.t, straddling), (cells{{0, 0}, {1, 0}}));
    EXPECT_EQ(cells_holding(f.t.t, outside), (cells{{0, 7}}));
    EXPECT_EQ(cells_holding(f.t.t, long_one), (cells{{1, 1}, {2, 1}, {3, 1}, {4, 1}}));
}

TEST(DecalIndex, QueryReturnsEachDecalOnceInOrder)
{
    decal_fixture f;
    f.add_row(100, 32, 4);  // 0: cell (1, 0)
    f.add_row(32, 32, 4);   // 1: cell (0, 0)
    f.add_row(64, 32, 4);   // 2: cells (0, 0) and (1, 0)
    f.add_row(32, 100, 4);  // 3: cell (0, 1)
    f.add_row(400, 400, 4); // 4: cell (6, 6)
    decal_index_rebuild(f.t.t);

    // One cell: that cell's own list.
    const grow_array* one = decal_index_query(f.t.t, 10, 10, 60, 60);
    // No copy is made for a single cell: the result is the index's own list, so a caller must not
    // change it, and a change to the index shows in it.
    EXPECT_EQ(one, &f.t->decal_cells[0][0]);
    EXPECT_EQ(items(one), (indices{1, 2}));

    // The lists {1, 2} and {0, 2} are merged: decal 2 stands in both and comes out once, in
    // ascending order.
    EXPECT_EQ(items(decal_index_query(f.t.t, 10, 10, 120, 60)), (indices{0, 1, 2}));
    EXPECT_EQ(items(decal_index_query(f.t.t, 10, 10, 120, 120)), (indices{0, 1, 2, 3}));
    EXPECT_EQ(items(decal_index_query(f.t.t, -1e6f, -1e6f, 1e6f, 1e6f)), (indices{0, 1, 2, 3, 4}));
    EXPECT_EQ(items(decal_index_query(f.t.t, 200, 10, 300, 60)), indices{});
    // A rectangle the wrong way round (in cells) is empty.
    EXPECT_EQ(items(decal_index_query(f.t.t, 120, 10, 10, 60)), indices{});
}

TEST(DecalIndex, QueryOfTwoCellsWithADuplicateInOne)
{
    decal_fixture f;
    // Here 5 is twice in one cell and once in the other. Merging has to drop repeats within a list
    // as well as between the two.
    f.set_cell(0, 0, {2, 5, 5, 9});
    f.set_cell(1, 0, {1, 5, 12});
    EXPECT_EQ(items(decal_index_query(f.t.t, 10, 10, 100, 10)), (indices{1, 2, 5, 9, 12}));
}

TEST(DecalIndex, AddAfterEqualAndRemoveOnce)
{
    decal_fixture f;
    // The cell is filled by hand below, but adding an index needs the decal's box, so rows 0 to 9
    // have to exist, all in cell (0, 0).
    for (int k = 0; k < 10; k++)
        f.add_row(32, 32, 4);
    f.set_cell(0, 0, {2, 5, 9});
    // Adding does not skip an index that is already there: a second 5 goes in beside the first,
    // and a remove takes out one of them.
    decal_index_add(f.t.t, 5);
    EXPECT_EQ(items(&f.t->decal_cells[0][0]), (indices{2, 5, 5, 9}));
    decal_index_remove(f.t.t, 5);
    EXPECT_EQ(items(&f.t->decal_cells[0][0]), (indices{2, 5, 9}));
    decal_index_add(f.t.t, 0);
    decal_index_add(f.t.t, 9);
    decal_index_add(f.t.t, 7);
    EXPECT_EQ(items(&f.t->decal_cells[0][0]), (indices{0, 2, 5, 7, 9, 9}));
    decal_index_remove(f.t.t, 3); // not there: nothing changes
    EXPECT_EQ(items(&f.t->decal_cells[0][0]), (indices{0, 2, 5, 7, 9, 9}));
}

TEST(DecalIndex, ManyDecalsInOneCellGrowTheList)
{
    decal_fixture f;
    for (int k = 0; k < 100; k++)
        f.add_row(300, 300, 1);
    // Added from the highest down, every index belongs at the front, so each add has to move all
    // entries before it while the list grows.
    for (int k = 99; k >= 0; k--)
        decal_index_add(f.t.t, k);
    std::vector<int32_t> expected;
    for (int k = 0; k < 100; k++)
        expected.push_back(k);
    EXPECT_EQ(items(&f.t->decal_cells[4][4]), expected);
}

// A hundred thousand decals, small and large, turned and straight, some off
// the field: the rebuilt index holds in every cell exactly the decals whose
// boxes meet it, ascending, as adding each one in turn at the sorted place
// gives. Then the editor's kind of change, a decal taken out and put back in
// the middle, keeps each cell sorted.
TEST(DecalIndex, AHundredThousandDecalsRebuildToTheSameCells)
{
    decal_fixture f;
    uint32_t seed = 12345;
    auto next = [&seed](float scale) {
        // The unsigned arithmetic wraps at 32 bits, which is well defined. The upper 24 bits
        // divided by 2^24 give a fraction from 0 to just under 1 that a float holds exactly.
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24) * scale;
    };
    constexpr int count = 100000;
    for (int k = 0; k < count; k++) {
        float width = k % 10 == 0 ? 100.0f + next(200.0f) : 1.0f + next(20.0f);
        // Positions run from -40 to 560 on a field of 0 to 512. The compiler may evaluate the
        // arguments in any order, so decals can differ between builds; the expected cells come
        // from the stored rows and do not depend on it.
        f.add_row(next(600.0f) - 40.0f, next(600.0f) - 40.0f, width, 0.1f + next(3.0f), next(6.28f));
    }
    decal_index_rebuild(f.t.t);

    // Going through the decals in ascending order and appending gives sorted lists without
    // sorting. decal_extents and decal_cell are used here too; the geometry tests check their
    // values.
    std::vector<int32_t> expected[8][8];
    for (int i = 0; i < count; i++) {
        const decal* d = grow_array_at<decal>(&f.t->decals, i);
        float ex, ez;
        decal_extents(d, &ex, &ez);
        for (int cz = decal_cell(f.t.t, d->z - ez); cz <= decal_cell(f.t.t, d->z + ez); cz++)
            for (int cx = decal_cell(f.t.t, d->x - ex); cx <= decal_cell(f.t.t, d->x + ex); cx++)
                expected[cz][cx].push_back(i);
    }
    size_t entries = 0;
    for (int cz = 0; cz < 8; cz++)
        for (int cx = 0; cx < 8; cx++) {
            ASSERT_EQ(items(&f.t->decal_cells[cz][cx]), expected[cz][cx]) << cx << ", " << cz;
            entries += expected[cz][cx].size();
        }
    // More entries than decals proves that some decals lie in several cells.
    EXPECT_GT(entries, size_t(count));

    for (int i : {50000, 3, 99999, 0, 77777}) {
        decal_index_remove(f.t.t, i);
        decal_index_add(f.t.t, i);
    }
    for (int cz = 0; cz < 8; cz++)
        for (int cx = 0; cx < 8; cx++)
            ASSERT_EQ(items(&f.t->decal_cells[cz][cx]), expected[cz][cx]) << cx << ", " << cz;
}

TEST(DecalIndex, ShiftFromAnIndex)
{
    decal_fixture f;
    f.set_cell(0, 0, {1, 3, 7});
    f.set_cell(7, 7, {0, 2, 3});
    // Indices from 3 up grow by 1, which makes room for a new row 3: 3 and 7 become 4 and 8, while
    // 1 stays. As they all move alike, the lists stay sorted.
    decal_index_shift(f.t.t, 3, 1);
    EXPECT_EQ(items(&f.t->decal_cells[0][0]), (indices{1, 4, 8}));
    EXPECT_EQ(items(&f.t->decal_cells[7][7]), (indices{0, 2, 4}));
    // The way back, as after row 3 is taken out. Its own entries have to be gone first, or they
    // could not be told from those of the row that takes its index.
    decal_index_shift(f.t.t, 4, -1);
    EXPECT_EQ(items(&f.t->decal_cells[0][0]), (indices{1, 3, 7}));
}

TEST(DecalIndex, MovingADecalFollowsRemoveChangeAdd)
{
    decal_fixture f;
    f.add_row(32, 32, 4);
    decal_index_rebuild(f.t.t);
    // The decal has to leave the index while its old position still leads to the cells that list
    // it. Changed first, its entry in cell (0, 0) could be left behind.
    decal_index_remove(f.t.t, 0);
    decal* d = grow_array_at<decal>(&f.t->decals, 0);
    d->x = 300;
    d->z = 450;
    decal_index_add(f.t.t, 0);
    EXPECT_EQ(cells_holding(f.t.t, 0), (cells{{4, 7}}));
}

TEST(DecalIndex, RebuildEmptiesAndRefills)
{
    decal_fixture f;
    f.add_row(32, 32, 4);
    f.add_row(64, 32, 4);
    // These indices have no rows and no decal meets this cell, so the rebuild has to empty the
    // lists and not just add to them.
    f.set_cell(5, 5, {8, 9});
    decal_index_rebuild(f.t.t);
    EXPECT_EQ(items(&f.t->decal_cells[5][5]), indices{});
    EXPECT_EQ(items(&f.t->decal_cells[0][0]), (indices{0, 1}));
    EXPECT_EQ(items(&f.t->decal_cells[0][1]), (indices{1}));
}

// ---------------------------------------------------------------------------
// Re-render stamps
// ---------------------------------------------------------------------------

TEST(DecalDirty, StampsOnlyIdleFineBlocksUnderTheDecal)
{
    decal_fixture f;
    f.t->texture_stamp = 7;
    f.t->block_stamps[0] = 3; // block (0, 0) already waits since stamp 3
    // Grid cells 126..130 along x: blocks (0, 0) and (1, 0).
    f.add_row(256, 20, 2, 4);
    // A stamp of 0 marks an idle block. The decal is 2 x 4 = 8 feet long and spans x 252 to 260,
    // so it crosses into the second block at 256. The first block waits already and keeps its
    // older stamp.
    decal_mark_dirty(f.t.t, 0);
    EXPECT_EQ(f.t->block_stamps[0], 3);
    EXPECT_EQ(f.t->block_stamps[1], 7);
    EXPECT_EQ(f.t->block_stamps[2], 0);
    EXPECT_EQ(f.t->block_stamps[3], 0);
}

TEST(DecalDirty, DecalOffTheFieldStampsTheBorderBlock)
{
    decal_fixture f;
    f.t->texture_stamp = 2;
    f.add_row(-100, 1000, 2);
    decal_mark_dirty(f.t.t, 0);
    EXPECT_EQ(f.t->block_stamps[0], 0);
    EXPECT_EQ(f.t->block_stamps[2], 2); // block (0, 1)
}

TEST(DecalDirty, WindowBlocksAroundTheCamera)
{
    decal_fixture f;
    f.t->texture_stamp = 5;
    f.t->camera_cell_x = 128;
    f.t->camera_cell_z = 128;
    ground_texture_drop = 0;
    // Level 0 blocks are 2 cells: the window starts at cell 124 and its
    // blocks cover 124-126, 126-128, 128-130, 130-132. Level 5 blocks are 64
    // cells from cell 0. The decal covers grid cells 125..126 by 125..126.
    f.add_row(251.5f, 251.5f, 1.0f);
    f.t->window_stamps[0][1][1] = 9; // pending already
    decal_mark_dirty(f.t.t, 0);
    for (int k = 0; k < 4; k++) {
        for (int l = 0; l < 4; l++) {
            // The decal reaches cell 126, where the first block ends and the second begins, so
            // both are stamped in each direction: 4 blocks, of which [1][1] keeps its 9.
            int expected = (k < 2 && l < 2) ? 5 : 0;
            if (k == 1 && l == 1)
                expected = 9;
            EXPECT_EQ(f.t->window_stamps[0][k][l], expected) << k << " " << l;
        }
    }
    // Level 5: the window starts at cell 0; only the block over cells
    // 64..128 in both directions holds cells 125..126.
    for (int k = 0; k < 4; k++)
        for (int l = 0; l < 4; l++)
            EXPECT_EQ(f.t->window_stamps[5][k][l], (k == 1 && l == 1) ? 5 : 0) << k << " " << l;
}

TEST(DecalDirty, LevelsBelowTheTextureDropAreLeft)
{
    decal_fixture f;
    f.t->texture_stamp = 5;
    f.t->camera_cell_x = 128;
    f.t->camera_cell_z = 128;
    // Levels 0 to 2 are left out and level 3 is the first to be stamped. Camera and decal are
    // those of the test before, where level 0 was stamped, so the drop makes the difference.
    ground_texture_drop = 3;
    f.add_row(251.5f, 251.5f, 1.0f);
    decal_mark_dirty(f.t.t, 0);
    for (int m = 0; m < 3; m++)
        for (int k = 0; k < 4; k++)
            for (int l = 0; l < 4; l++)
                EXPECT_EQ(f.t->window_stamps[m][k][l], 0);
    int stamped = 0;
    for (int k = 0; k < 4; k++)
        for (int l = 0; l < 4; l++)
            stamped += f.t->window_stamps[3][k][l] == 5;
    EXPECT_GT(stamped, 0);
}

TEST(DecalDirty, AddAndRemoveFlagTheBlocks)
{
    decal_fixture f;
    f.t->texture_stamp = 4;
    f.add_row(300, 300, 4);
    decal_index_add(f.t.t, 0);
    EXPECT_EQ(f.t->block_stamps[3], 4);
    // Set back to idle, since the stamp left by the add would hide whether the remove sets one of
    // its own. The ground has to be drawn again when a decal goes, too.
    f.t->block_stamps[3] = 0;
    decal_index_remove(f.t.t, 0);
    EXPECT_EQ(f.t->block_stamps[3], 4);
    EXPECT_EQ(f.t->block_stamps[0], 0);
}

// ---------------------------------------------------------------------------
// Freeing
// ---------------------------------------------------------------------------

TEST(TerrainFree, FreesEveryArrayAndEmptiesTheRecord)
{
    test_terrain t;
    decal_lists_init(t.t);
    for (int k = 0; k < 40; k++) {
        decal d = {};
        terrain_list_append(&t->decals, &d);
    }
    size_t points = size_t(t->grid_size) * size_t(t->grid_size);
    // The record owns these arrays and terrain_free frees them, so each has to be a heap block of
    // its own.
    t->lod_errors = static_cast<float*>(checked_malloc(100 * sizeof(float)));
    t->lod_errors_next = static_cast<float*>(checked_malloc(100 * sizeof(float)));
    t->shading = static_cast<uint8_t*>(checked_malloc(points * 3));
    t->shadows = static_cast<uint8_t*>(checked_malloc(points));
    t->tilemap = static_cast<uint8_t*>(checked_malloc(128 * 128));
    t->lod_split = static_cast<uint8_t*>(checked_malloc(100));
    t->lowres_dirty = static_cast<uint8_t*>(checked_malloc(1));
    t->lowres_count = 1;
    t->lowres_textures = static_cast<texture_id*>(checked_malloc(sizeof(texture_id)));
    t->lowres_textures[0] = 0;
    t->block_textures = static_cast<texture_id*>(checked_malloc(4 * sizeof(texture_id)));
    for (int k = 0; k < 4; k++)
        t->block_textures[k] = 0;
    // Values unlike those of an empty record, so that the resets checked below can be seen.
    t->changes = 3;
    t->heights_locked = 1;
    t->texture_stamp = 8;
    t->camera_cell_x = 5;
    t->block_size = 512;
    t->tile_textures[3] = 0;

    terrain_free(t.t);
    EXPECT_EQ(t->heights, nullptr);
    EXPECT_EQ(t->lod_errors, nullptr);
    EXPECT_EQ(t->shading, nullptr);
    EXPECT_EQ(t->block_textures, nullptr);
    EXPECT_EQ(t->lowres_textures, nullptr);
    EXPECT_EQ(t->decals.items, nullptr);
    EXPECT_EQ(t->decals.count, 0);
    EXPECT_EQ(t->decal_cells[3][4].items, nullptr);
    EXPECT_EQ(t->decal_merge[1].items, nullptr);
    EXPECT_EQ(t->changes, 0);
    EXPECT_EQ(t->heights_locked, 0);
    EXPECT_EQ(t->texture_stamp, 0);
    EXPECT_EQ(t->camera_cell_x, -1000000);
    EXPECT_EQ(t->camera_cell_z, -1000000);
    EXPECT_EQ(t->block_size, 128);
    EXPECT_EQ(t->render_method, 0);
    // Freeing an empty record again is harmless (the fixture does it once more).
    terrain_free(t.t);
    EXPECT_EQ(t->heights, nullptr);
}
