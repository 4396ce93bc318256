#include "test_terrain.h"

#include "render/render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using track_test::test_terrain;

namespace {

constexpr float s = 2.0f; // grid spacing of the test terrain

std::vector<float> all_heights(test_terrain& t)
{
    size_t points = size_t(t->grid_size) * size_t(t->grid_size);
    return std::vector<float>(t->heights, t->heights + points);
}

// Heights that differ from the flat field at 0, as (i, j, height).
struct moved_point {
    int i, j;
    float h;
    bool operator==(const moved_point&) const = default;
};

std::vector<moved_point> moved(test_terrain& t)
{
    std::vector<moved_point> result;
    for (int j = 0; j < t->grid_size; j++)
        for (int i = 0; i < t->grid_size; i++)
            if (t.height(i, j) != 0.0f)
                result.push_back({i, j, t.height(i, j)});
    return result;
}

} // namespace

// ---------------------------------------------------------------------------
// terrain_bump
// ---------------------------------------------------------------------------

TEST(TerrainBump, SmallestBumpMovesOnlyItsCentre)
{
    test_terrain t;
    terrain_bump(t.t, 10 * s, 10 * s, 0.5f * s, 1.5f);
    EXPECT_EQ(moved(t), (std::vector<moved_point>{{10, 10, 1.5f}}));
    EXPECT_EQ(t->changes, 3);
    EXPECT_EQ(t->height_generation, 2);
    EXPECT_EQ(t->max_height, 1.5f);
}

struct weight_case {
    float dx, dz; // grid offset of the point from the centre
    float weight;
};

class TerrainBumpWeight : public testing::TestWithParam<weight_case> {};

// A bump of radius 4 grid steps: w = 2t^3 - 3t^2 + 1 with t = d / 4.
TEST_P(TerrainBumpWeight, SmoothFalloff)
{
    const weight_case& c = GetParam();
    test_terrain t;
    terrain_bump(t.t, 50 * s, 60 * s, 4 * s, 2.0f);
    EXPECT_FLOAT_EQ(t.height(50 + int(c.dx), 60 + int(c.dz)), 2.0f * c.weight) << c.dx << " " << c.dz;
}

INSTANTIATE_TEST_SUITE_P(Offsets, TerrainBumpWeight,
    testing::Values(weight_case{0, 0, 1.0f}, weight_case{2, 0, 0.5f}, weight_case{0, -2, 0.5f},
        weight_case{3, 0, 0.15625f}, weight_case{-1, 0, 0.84375f}, weight_case{4, 0, 0.0f},
        weight_case{0, 4, 0.0f}, weight_case{3, 3, 0.0f}, weight_case{-4, -4, 0.0f}, weight_case{5, 0, 0.0f}));

TEST(TerrainBump, NegativeAmountLowersAndWidensTheExtremes)
{
    test_terrain t;
    t->max_height = 10.0f;
    t->min_height = 0.0f;
    terrain_bump(t.t, 30 * s, 30 * s, 2 * s, -3.0f);
    EXPECT_EQ(t.height(30, 30), -3.0f);
    EXPECT_EQ(t->min_height, -3.0f);
    EXPECT_EQ(t->max_height, 10.0f);
    terrain_bump(t.t, 30 * s, 30 * s, 2 * s, 20.0f);
    EXPECT_EQ(t.height(30, 30), 17.0f);
    EXPECT_EQ(t->max_height, 17.0f);
    EXPECT_EQ(t->height_generation, 3);
}

TEST(TerrainBump, LockedHeightsStayButTheRegionIsStillRefreshed)
{
    test_terrain t;
    t->heights_locked = 1;
    t->texture_stamp = 6;
    t->max_height = 1.0f;
    t->min_height = -1.0f;
    std::vector<float> before = all_heights(t);
    terrain_bump(t.t, 200 * s, 20 * s, 3 * s, 5.0f);
    EXPECT_EQ(all_heights(t), before);
    EXPECT_EQ(t->changes, 0);
    EXPECT_EQ(t->max_height, 1.0f);
    EXPECT_EQ(t->min_height, -1.0f);
    EXPECT_EQ(t->height_generation, 2);
    EXPECT_EQ(t->block_stamps[1], 6); // block (1, 0) holds grid cells 128..256 along x
    EXPECT_EQ(t->block_stamps[0], 0);
}

TEST(TerrainBump, PartlyOutsideTheFieldChangesOnlyPointsInside)
{
    test_terrain t;
    terrain_bump(t.t, -1 * s, 256 * s, 3 * s, 1.0f);
    std::vector<moved_point> m = moved(t);
    ASSERT_FALSE(m.empty());
    for (const moved_point& p : m) {
        EXPECT_GE(p.i, 0);
        EXPECT_LE(p.j, 256);
        float d = std::hypot(float(p.i + 1), float(p.j - 256));
        EXPECT_LT(d, 3.0f);
    }
    EXPECT_FLOAT_EQ(t.height(0, 256), 2.0f / 27.0f - 3.0f / 9.0f + 1.0f); // d = 1, t = 1/3
    EXPECT_EQ(t->changes, 3);
}

TEST(TerrainBump, EntirelyOutsideChangesNothing)
{
    test_terrain t;
    t->texture_stamp = 3;
    terrain_bump(t.t, -100 * s, 50 * s, 4 * s, 1.0f);
    terrain_bump(t.t, 50 * s, 1e9f, 4 * s, 1.0f);
    EXPECT_TRUE(moved(t).empty());
    EXPECT_EQ(t->changes, 0);
    EXPECT_EQ(t->height_generation, 3);
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(t->block_stamps[k], 0);
}

TEST(TerrainBump, HugeRadiusCoversTheWholeField)
{
    test_terrain t;
    t->texture_stamp = 2;
    terrain_bump(t.t, 128 * s, 128 * s, 1e30f, 1.0f);
    for (float h : all_heights(t))
        ASSERT_FLOAT_EQ(h, 1.0f);
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(t->block_stamps[k], 2);
}

TEST(TerrainBump, ZeroOrNonNumberDoesNothing)
{
    test_terrain t;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    terrain_bump(t.t, 10 * s, 10 * s, 4 * s, 0.0f);
    terrain_bump(t.t, 10 * s, 10 * s, 4 * s, nan);
    terrain_bump(t.t, nan, 10 * s, 4 * s, 1.0f);
    terrain_bump(t.t, 10 * s, 10 * s, nan, 1.0f);
    EXPECT_TRUE(moved(t).empty());
    EXPECT_EQ(t->changes, 0);
    EXPECT_EQ(t->height_generation, 1);
}

TEST(TerrainBump, StampsTheBlocksUnderTheBump)
{
    test_terrain t;
    t->texture_stamp = 4;
    terrain_bump(t.t, 10 * s, 140 * s, 2 * s, 1.0f);
    EXPECT_EQ(t->block_stamps[0], 0);
    EXPECT_EQ(t->block_stamps[2], 4); // block (0, 1)
    EXPECT_EQ(t->block_stamps[1], 0);
    EXPECT_EQ(t->block_stamps[3], 0);
}

// ---------------------------------------------------------------------------
// Region refresh
// ---------------------------------------------------------------------------

TEST(TerrainRegion, GpuMethodsMarkTheLowDetailTextures)
{
    test_terrain t(10, 1.0f); // N = 2049: V = 6 textures of 384 cells per side
    t->render_method = 3;
    t->lowres_count = 6;
    t->lowres_dirty = static_cast<uint8_t*>(checked_malloc(5));
    memset(t->lowres_dirty, 0, 5);
    terrain_region_changed(t.t, 380, 10, 390, 20);
    // Textures (0, 0) and (1, 0): bits 0 and 1.
    EXPECT_EQ(t->lowres_dirty[0], 0x03);
    terrain_region_changed(t.t, 2040, 2040, 3000, 3000);
    EXPECT_EQ(t->lowres_dirty[4], 0x08); // texture (5, 5): bit 35
    for (int k = 0; k < 16 * 16; k++)
        ASSERT_EQ(t->block_stamps[k], 0); // blocks wait for the rebuilt textures
}

TEST(TerrainRegion, RectangleOffTheGridFlagsNothing)
{
    test_terrain t;
    t->texture_stamp = 9;
    terrain_region_changed(t.t, -20, -20, -1, 300);
    terrain_region_changed(t.t, 257, 0, 400, 10);
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(t->block_stamps[k], 0);
    terrain_region_changed(t.t, -20, -20, 0, 0);
    EXPECT_EQ(t->block_stamps[0], 9);
}

// ---------------------------------------------------------------------------
// terrain_normal_at
// ---------------------------------------------------------------------------

struct position {
    float x, z; // in grid steps
};

// Both triangles of even and odd cells, a grid point, the field's far edge
// and points off the field.
const position positions[] = {{0.2f, 0.1f}, {0.9f, 0.8f}, {1.3f, 0.4f}, {1.7f, 0.9f}, {5.5f, 6.25f}, {7.0f, 3.0f},
    {255.9f, 255.9f}, {-3.3f, 10.2f}, {300.0f, -7.5f}};

TEST(TerrainNormal, FlatGroundOfAnyHeight)
{
    for (float level : {0.0f, 37.5f, -12.0f}) {
        test_terrain t;
        size_t points = size_t(t->grid_size) * size_t(t->grid_size);
        for (size_t k = 0; k < points; k++)
            t->heights[k] = level;
        for (position p : positions) {
            float n[3];
            terrain_normal_at(t.t, p.x * s, p.z * s, n);
            EXPECT_FLOAT_EQ(n[0], 0.0f) << p.x << " " << p.z;
            EXPECT_FLOAT_EQ(n[1], s * s) << p.x << " " << p.z;
            EXPECT_FLOAT_EQ(n[2], 0.0f) << p.x << " " << p.z;
        }
    }
}

TEST(TerrainNormal, PlanesRisingAlongXAndZ)
{
    test_terrain along_x, along_z;
    for (int j = 0; j < along_x->grid_size; j++) {
        for (int i = 0; i < along_x->grid_size; i++) {
            along_x.height(i, j) = float(i) * s; // one foot up per foot along x
            along_z.height(i, j) = 2.0f * float(j) * s;
        }
    }
    for (position p : positions) {
        if (p.x < 0 || p.z < 0 || p.x > 256 || p.z > 256)
            continue; // the clamped heights flatten the plane off the field
        float n[3];
        terrain_normal_at(along_x.t, p.x * s, p.z * s, n);
        EXPECT_FLOAT_EQ(n[0], -s * s) << p.x << " " << p.z;
        EXPECT_FLOAT_EQ(n[1], s * s);
        EXPECT_NEAR(n[2], 0.0f, 1e-4f);
        terrain_normal_at(along_z.t, p.x * s, p.z * s, n);
        EXPECT_NEAR(n[0], 0.0f, 1e-4f);
        EXPECT_FLOAT_EQ(n[1], s * s);
        EXPECT_FLOAT_EQ(n[2], -2.0f * s * s) << p.x << " " << p.z;
    }
}

TEST(TerrainNormal, EachCellSplitsAlongItsOwnDiagonal)
{
    const float h = 3.0f;
    test_terrain t;
    // Even cell (0, 0) splits from (0, 0) to (1, 1): a raised (1, 1) tilts
    // both of its triangles.
    t.height(1, 1) = h;
    float n[3];
    terrain_normal_at(t.t, 0.8f * s, 0.1f * s, n);
    EXPECT_FLOAT_EQ(n[0], 0.0f);
    EXPECT_FLOAT_EQ(n[1], s * s);
    EXPECT_FLOAT_EQ(n[2], -s * h);
    terrain_normal_at(t.t, 0.1f * s, 0.8f * s, n);
    EXPECT_FLOAT_EQ(n[0], -s * h);
    EXPECT_FLOAT_EQ(n[1], s * s);
    EXPECT_FLOAT_EQ(n[2], 0.0f);

    // Odd cell (1, 0) splits from (2, 0) to (1, 1): raising (1, 0) tilts the
    // triangle at that corner and leaves the far one flat.
    t.height(1, 1) = 0.0f;
    t.height(1, 0) = h;
    terrain_normal_at(t.t, 1.2f * s, 0.2f * s, n);
    EXPECT_FLOAT_EQ(n[0], s * h);
    EXPECT_FLOAT_EQ(n[1], s * s);
    EXPECT_FLOAT_EQ(n[2], s * h);
    terrain_normal_at(t.t, 1.9f * s, 0.9f * s, n);
    EXPECT_FLOAT_EQ(n[0], 0.0f);
    EXPECT_FLOAT_EQ(n[1], s * s);
    EXPECT_FLOAT_EQ(n[2], 0.0f);
}

TEST(TerrainNormal, OffTheFieldUsesTheClampedHeights)
{
    test_terrain t;
    for (int j = 0; j < t->grid_size; j++)
        t.height(0, j) = 5.0f; // only the first column is raised
    float n[3];
    // Far off the field to the -x side every corner reads column 0: flat.
    terrain_normal_at(t.t, -50.5f * s, 10.2f * s, n);
    EXPECT_FLOAT_EQ(n[0], 0.0f);
    EXPECT_FLOAT_EQ(n[1], s * s);
    EXPECT_FLOAT_EQ(n[2], 0.0f);
    // In the first cell the corner at i = 0 reads 5 and those at i = 1 read 0.
    terrain_normal_at(t.t, 0.5f * s, 10.2f * s, n);
    EXPECT_FLOAT_EQ(n[1], s * s);
    EXPECT_FLOAT_EQ(std::fabs(n[0]), 5.0f * s);
    // Positions that are not numbers or far beyond any field still answer.
    terrain_normal_at(t.t, 1e30f, -1e30f, n);
    EXPECT_GE(n[1], 0.0f);
}

// ---------------------------------------------------------------------------
// Grid-point normals and the normal map
// ---------------------------------------------------------------------------

TEST(TerrainCellNormal, FlatSlopedAndAtTheEdge)
{
    test_terrain flat, slope;
    for (int j = 0; j < slope->grid_size; j++)
        for (int i = 0; i < slope->grid_size; i++)
            slope.height(i, j) = float(i) * s; // 45 degrees along x
    float n[3];
    terrain_cell_normal(flat.t, 40, 50, n);
    EXPECT_FLOAT_EQ(n[0], 0.0f);
    EXPECT_FLOAT_EQ(n[1], 1.0f);
    EXPECT_FLOAT_EQ(n[2], 0.0f);
    terrain_cell_normal(slope.t, 40, 50, n);
    EXPECT_FLOAT_EQ(n[0], -std::sqrt(0.5f));
    EXPECT_FLOAT_EQ(n[1], std::sqrt(0.5f));
    EXPECT_NEAR(n[2], 0.0f, 1e-6f);
    // At the last column the neighbours beyond read the edge height: half of
    // the eight triangles are flat, so the normal leans less.
    terrain_cell_normal(slope.t, 256, 50, n);
    EXPECT_LT(n[0], 0.0f);
    EXPECT_GT(n[0], -std::sqrt(0.5f));
    EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-5f);
}

TEST(TerrainRegion, NormalMapFollowsTheHeights)
{
    test_terrain t;
    size_t points = size_t(t->grid_size) * size_t(t->grid_size);
    t->normal_mapping = 1;
    t->normal_map = static_cast<uint8_t*>(checked_malloc(points * 3));
    memset(t->normal_map, 0, points * 3);
    t->shadows = static_cast<uint8_t*>(checked_malloc(points));
    memset(t->shadows, 0, points);
    t->shadows[size_t(20) * 257 + 12] = 55;
    for (int j = 0; j < t->grid_size; j++)
        for (int i = 0; i < t->grid_size; i++)
            t.height(i, j) = -float(j) * s; // falling 45 degrees along z
    terrain_region_changed(t.t, 10, 20, 12, 21);
    const uint8_t* p = &t->normal_map[(size_t(20) * 257 + 12) * 3];
    EXPECT_EQ(p[0], 128);
    EXPECT_EQ(p[1], 200);            // 255 - shadow
    EXPECT_EQ(p[2], 128 + 89);       // trunc(127 * 0.7071)
    EXPECT_EQ(t->normal_map[(size_t(21) * 257 + 10) * 3 + 1], 255);
    EXPECT_EQ(t->normal_map[(size_t(22) * 257 + 10) * 3 + 1], 0); // outside the rectangle
    EXPECT_EQ(t->normal_map[(size_t(20) * 257 + 13) * 3 + 2], 0);
}
