#include "sim/sim.h"

#include "game/game.h"
#include "track/test_terrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using track_test::test_terrain;

namespace {

// n = 7: N = 257 grid points a side; spacing 2 feet, so the field is 512 feet.
struct HeightQuery : ::testing::Test {
    test_terrain t{7, 2.0f};
    float spacing = 2.0f;
    float at(float i, float j) { return terrain_height_at(t.t, i * spacing, j * spacing); }
};

TEST_F(HeightQuery, GridPointsAndEdgesGiveTheStoredHeightsAndTheirBlend)
{
    t.height(10, 20) = 3.0f;
    t.height(11, 20) = 7.0f;
    t.height(10, 21) = -1.0f;
    EXPECT_EQ(at(10, 20), 3.0f);
    EXPECT_EQ(at(11, 20), 7.0f);
    EXPECT_EQ(at(10, 21), -1.0f);
    // Along the shared edge of two cells the height is the same blend
    // whichever cell's triangle holds the point.
    EXPECT_FLOAT_EQ(at(10.25f, 20), 4.0f);
    EXPECT_FLOAT_EQ(at(10, 20.5f), 1.0f);
    // Cell (10, 20) is even and cell (10, 19) odd; both contain this edge.
    EXPECT_FLOAT_EQ(terrain_height_at(t.t, 10.5f * spacing, 20.0f * spacing), 5.0f);
}

TEST_F(HeightQuery, EachCellPicksTheTriangleOfItsOwnDiagonal)
{
    struct cell_case {
        int i, j;           // the cell
        int raised_i, raised_j; // the one corner at height 1
        float u, v;
        float expected;
    };
    const cell_case cases[] = {
        // Even cell: diagonal (i, j)-(i+1, j+1); the raised corner (i+1, j)
        // is in the lower triangle only.
        {4, 6, 5, 6, 0.75f, 0.25f, 0.5f},
        {4, 6, 5, 6, 0.25f, 0.75f, 0.0f},
        // Odd cell: diagonal (i+1, j)-(i, j+1); the raised corner (i, j).
        {5, 6, 5, 6, 0.25f, 0.25f, 0.5f},
        {5, 6, 5, 6, 0.75f, 0.75f, 0.0f},
    };
    for (const cell_case& c : cases) {
        for (int k = 0; k < t->grid_size * t->grid_size; k++)
            t->heights[k] = 0.0f;
        t.height(c.raised_i, c.raised_j) = 1.0f;
        EXPECT_FLOAT_EQ(at(float(c.i) + c.u, float(c.j) + c.v), c.expected)
            << "cell " << c.i << "," << c.j << " at " << c.u << "," << c.v;
    }
}

// Near an odd cell's diagonal (i + 1, j)-(i, j + 1): with the corners (i, j)
// and (i + 1, j + 1) raised to 8 the surface is a valley along the diagonal:
// 8 (1 - u - v) while u + v is at
// most 1, 8 (u + v - 1) beyond it.
TEST_F(HeightQuery, AnOddCellSplitsExactlyAtUPlusVEqualOne)
{
    for (int k = 0; k < t->grid_size * t->grid_size; k++)
        t->heights[k] = 0.0f;
    const int i = 5, j = 6; // odd
    t.height(i, j) = 8.0f;
    t.height(i + 1, j + 1) = 8.0f;
    struct row {
        float u, v;
    } rows[] = {{0.45f, 0.4f}, {0.5f, 0.42f}, {0.47f, 0.5f}, {0.5f, 0.5f}, {0.53f, 0.5f}, {0.55f, 0.5f},
        {0.2f, 0.75f}, {0.3f, 0.75f}, {0.75f, 0.3f}};
    for (const row& r : rows) {
        float s = r.u + r.v;
        float want = s <= 1.0f ? 8.0f * (1.0f - s) : 8.0f * (s - 1.0f);
        EXPECT_NEAR(at(float(i) + r.u, float(j) + r.v), want, 1e-4f) << "u " << r.u << " v " << r.v;
    }
}

TEST_F(HeightQuery, DiagonalsAlternateLikeAChequerboard)
{
    // Every diagonal meets the grid points of even parity and none of odd
    // parity: a lone raised even point lifts the centres of all four cells
    // around it to half its height, a lone raised odd point lifts none.
    t.height(20, 30) = 1.0f; // even
    t.height(41, 30) = 1.0f; // odd
    for (int di = -1; di <= 0; di++)
        for (int dj = -1; dj <= 0; dj++) {
            EXPECT_FLOAT_EQ(at(20.5f + float(di), 30.5f + float(dj)), 0.5f) << di << "," << dj;
            EXPECT_FLOAT_EQ(at(41.5f + float(di), 30.5f + float(dj)), 0.0f) << di << "," << dj;
        }
}

TEST_F(HeightQuery, OutsideTheGridTheBorderContinuesLevel)
{
    int last = t->grid_size - 1;
    float side = float(last) * spacing;
    for (int k = 0; k <= last; k++) {
        t.height(0, k) = float(k);             // west column rises with z
        t.height(last, k) = 100.0f + float(k); // east column
        t.height(k, 0) = float(k) * 0.5f;      // south row rises with x
        t.height(k, last) = -float(k);         // north row
    }
    t.height(0, 0) = 5.0f;
    t.height(last, last) = -50.0f;
    EXPECT_FLOAT_EQ(terrain_height_at(t.t, -10.0f, 10.0f * spacing), 10.0f);
    EXPECT_FLOAT_EQ(terrain_height_at(t.t, -1e6f, 10.5f * spacing), 10.5f);
    EXPECT_FLOAT_EQ(terrain_height_at(t.t, side + 3.0f, 7.0f * spacing), 107.0f);
    EXPECT_FLOAT_EQ(terrain_height_at(t.t, 12.0f * spacing, -40.0f), 6.0f);
    EXPECT_FLOAT_EQ(terrain_height_at(t.t, 12.0f * spacing, side + 1e9f), -12.0f);
    // Beyond a corner: the corner height.
    EXPECT_EQ(terrain_height_at(t.t, -5.0f, -5.0f), 5.0f);
    EXPECT_EQ(terrain_height_at(t.t, side + 5.0f, side + 1e30f), -50.0f);
    // Positions that no real caller gives still read inside the grid.
    float inf = std::numeric_limits<float>::infinity();
    float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(terrain_height_at(t.t, -inf, -inf), 5.0f);
    EXPECT_EQ(terrain_height_at(t.t, inf, inf), -50.0f);
    EXPECT_TRUE(std::isfinite(terrain_height_at(t.t, nan, 3.0f)));
}

// ---------------------------------------------------------------------------

struct Orientation : ::testing::Test {
    test_terrain t{7, 2.0f};
    terrain* saved = the_terrain;
    Orientation() { the_terrain = t.t; }
    ~Orientation() override { the_terrain = saved; }
    void slope_towards_x(float rise)
    {
        for (int j = 0; j < t->grid_size; j++)
            for (int i = 0; i < t->grid_size; i++)
                t.height(i, j) = rise * float(i) * t->spacing;
    }
};

void expect_yaw_rotation(const float m[9], float yaw)
{
    const float expected[9] = {std::cos(yaw), 0, std::sin(yaw), 0, 1, 0, -std::sin(yaw), 0, std::cos(yaw)};
    for (int k = 0; k < 9; k++)
        EXPECT_NEAR(m[k], expected[k], 1e-6f) << "element " << k;
}

TEST_F(Orientation, LevelGroundGivesTheYawRotation)
{
    float m[9];
    terrain_orientation(m, 100.0f, 80.0f, 3.0f);
    expect_yaw_rotation(m, 3.0f);
    terrain_orientation(m, 100.0f, 80.0f, -1.2f);
    expect_yaw_rotation(m, -1.2f);
    // Local +z points along (sin yaw, 0, cos yaw).
    terrain_orientation(m, 10.0f, 10.0f, 0.5f);
    EXPECT_NEAR(m[2], std::sin(0.5f), 1e-6f);
    EXPECT_NEAR(m[8], std::cos(0.5f), 1e-6f);
}

TEST_F(Orientation, FlagYawsIgnoreTheSlope)
{
    slope_towards_x(0.5f);
    float m[9];
    terrain_orientation(m, 100.0f, 80.0f, 3.25f);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int k = 0; k < 9; k++)
        EXPECT_EQ(m[k], identity[k]);
    terrain_orientation(m, 100.0f, 80.0f, -7.0f);
    expect_yaw_rotation(m, -7.0f);
}

TEST_F(Orientation, OnASlopeTheUpAxisLeansDownhillAndStaysOrthonormal)
{
    slope_towards_x(0.5f);
    for (float yaw : {0.0f, 0.7f, -2.5f, 3.1f}) {
        float m[9];
        terrain_orientation(m, 101.3f, 77.6f, yaw);
        // The y column is the plane's unit normal (-0.5, 1, 0) / |...|.
        float len = std::sqrt(1.25f);
        EXPECT_NEAR(m[1], -0.5f / len, 1e-5f);
        EXPECT_NEAR(m[4], 1.0f / len, 1e-5f);
        EXPECT_NEAR(m[7], 0.0f, 1e-5f);
        for (int a = 0; a < 3; a++)
            for (int b = 0; b < 3; b++) {
                float dot = m[a] * m[b] + m[3 + a] * m[3 + b] + m[6 + a] * m[6 + b];
                EXPECT_NEAR(dot, a == b ? 1.0f : 0.0f, 1e-5f) << "columns " << a << "," << b;
            }
        // Right-handed: X x Y = Z.
        EXPECT_NEAR(m[3] * m[7] - m[6] * m[4], m[2], 1e-5f);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// The ground tops: a point they call clearly above the ground is above the
// height lookup, for every kind of ground and after every kind of edit.
// ---------------------------------------------------------------------------

namespace {

// A fixed sequence of numbers 0..1, so that every run samples the same points.
struct sampler {
    uint32_t state;
    float next()
    {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / 16777216.0f;
    }
};

// Samples points over the field and a little beyond it, from under the
// ground to `over` feet above it; every one the tops call clearly above must
// be above the height lookup. Returns how many they called so.
int told_above(const terrain* t, uint32_t seed, float over, int samples = 20000)
{
    sampler s{seed};
    float field = float(t->grid_size - 1) * t->spacing;
    int told = 0;
    for (int k = 0; k < samples; k++) {
        float x = -20.0f + s.next() * (field + 40.0f), z = -20.0f + s.next() * (field + 40.0f);
        float ground = terrain_height_at(t, x, z);
        float y = ground + (s.next() * (over + 2.0f) - 2.0f) * (1.0f + std::fabs(ground) * 1e-5f);
        if (!terrain_clearly_above(t, x, y, z))
            continue;
        told++;
        EXPECT_FALSE(y < ground) << "(" << x << ", " << y << ", " << z << ") under the ground at " << ground;
        if (y < ground)
            break;
    }
    return told;
}

struct ground_case {
    const char* name;
    float (*height)(int i, int j, sampler& s);
};

const ground_case ground_cases[] = {
    {"bumps", [](int, int, sampler& s) { return s.next() * 30.0f; }},
    {"cliffs", [](int i, int j, sampler&) { return ((i / 3 + j / 5) & 1) ? 1000.0f : -40.0f; }},
    {"far from zero", [](int, int, sampler& s) { return 1.0e6f + s.next() * 8.0f; }},
    {"deep pits beside peaks", [](int i, int j, sampler&) { return (i * 7 + j * 3) % 11 == 0 ? -1.0e5f : 5.0f; }},
    {"a point of no number", [](int i, int j, sampler& s) { return i == 9 && j == 17 ? NAN : s.next() * 4.0f; }},
    {"an infinite point", [](int i, int j, sampler& s) { return i == 30 && j == 3 ? INFINITY : s.next() * 4.0f; }},
};

TEST(GroundTops, APointCalledClearlyAboveIsAboveTheGroundOnEveryKindOfGround)
{
    for (const ground_case& c : ground_cases) {
        SCOPED_TRACE(c.name);
        test_terrain t{5, 2.0f};
        sampler s{17};
        for (int j = 0; j < t->grid_size; j++)
            for (int i = 0; i < t->grid_size; i++)
                t.height(i, j) = c.height(i, j, s);
        EXPECT_EQ(terrain_clearly_above(t.t, 10, 1e30f, 10), 0) << "a record without tops tells nothing";
        terrain_tops_build(t.t);
        told_above(t.t, 5, 60.0f);
    }
}

TEST(GroundTops, MostOfWhatFliesHighOverBumpyGroundNeedsNoLookup)
{
    test_terrain t{5, 2.0f};
    sampler s{3};
    for (int j = 0; j < t->grid_size; j++)
        for (int i = 0; i < t->grid_size; i++)
            t.height(i, j) = s.next() * 3.0f;
    terrain_tops_build(t.t);
    // From 2 ft under to 40 ft over ground at most 3 ft high.
    EXPECT_GT(told_above(t.t, 9, 40.0f, 10000), 8000);
    // On the edge of the field and beyond it, the border's blocks tell.
    EXPECT_EQ(terrain_clearly_above(t.t, -1e9f, 10.0f, 1e9f), 1);
    EXPECT_EQ(terrain_clearly_above(t.t, NAN, 10.0f, 5.0f), 1);
    EXPECT_EQ(terrain_clearly_above(t.t, 5.0f, NAN, 5.0f), 0);
}

// Raised ground: a bump anywhere, on a block's corner above all, and a
// single height written on a block edge; then lowered ground.
TEST(GroundTops, EditsKeepThemTrue)
{
    test_terrain t{5, 2.0f};
    terrain_tops_build(t.t);
    float corner = float(terrain_top_cells) * 2.0f * 2.0f; // block (2, 2)'s corner, in feet
    // Level ground at 0: 10 ft is clearly above it everywhere.
    EXPECT_EQ(terrain_clearly_above(t.t, corner, 10.0f, corner), 1);
    terrain_bump(t.t, corner, corner, 6.0f, 30.0f);
    EXPECT_GT(terrain_height_at(t.t, corner, corner), 10.0f);
    EXPECT_EQ(terrain_clearly_above(t.t, corner, 10.0f, corner), 0);
    // All four blocks meeting at the corner rose with it.
    for (float dx : {-0.5f, 0.5f})
        for (float dz : {-0.5f, 0.5f})
            EXPECT_EQ(terrain_clearly_above(t.t, corner + dx, 10.0f, corner + dz), 0) << dx << ", " << dz;
    told_above(t.t, 11, 60.0f);

    // One point on the edge between two blocks, as the editor writes them.
    int i = terrain_top_cells, j = 3;
    t.height(i, j) = 50.0f;
    terrain_tops_raise(t.t, i, j, 50.0f);
    for (float dx : {-1.0f, 1.0f})
        EXPECT_EQ(terrain_clearly_above(t.t, float(i) * 2.0f + dx, 20.0f, float(j) * 2.0f), 0) << dx;
    told_above(t.t, 12, 60.0f);

    // Lowered ground leaves the tops above it.
    terrain_bump(t.t, corner, corner, 6.0f, -80.0f);
    told_above(t.t, 13, 60.0f);
    // Heights locked for a network race change nothing, tops included.
    t->heights_locked = 1;
    terrain_bump(t.t, 56.0f, 56.0f, 6.0f, 30.0f);
    EXPECT_EQ(terrain_clearly_above(t.t, 56.0f, 10.0f, 56.0f), 1);
}

} // namespace
