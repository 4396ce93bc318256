// Wheels and spheres on a small generated height field: the cell walks, the
// ground contact joints as handed to ODE, and bodies resting and rolling
// under the world step.

#include "contact_fixture.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace {

using namespace contact_test;

constexpr float tol = 1e-4f;
constexpr float r1 = 0.8333f, r2 = 0.3333f;

class TerrainContacts : public physics_test {
protected:
    // A wheel body at p with axle (1, 0, 0) in its own frame.
    wheel_contact make_wheel(float x, float y, float z)
    {
        wheel_contact w;
        memset(&w, 0, sizeof w);
        w.body = make_body(x, y, z, 0.3f, r1 + r2);
        w.axle[0] = 1;
        w.major_radius = r1;
        w.minor_radius = r2;
        return w;
    }
};

// ---------------------------------------------------------------------------
// Cell walks
// ---------------------------------------------------------------------------

TEST(CellWalk, MiddleOutVisitsEveryRowOnceFromTheMiddle)
{
    EXPECT_EQ(middle_out(10, 4, 0), 11);
    EXPECT_EQ(middle_out(10, 4, 1), 12);
    EXPECT_EQ(middle_out(10, 4, 2), 10);
    EXPECT_EQ(middle_out(10, 4, 3), 13);
    for (int count = 1; count <= 9; count++) {
        std::vector<int> seen(size_t(count), 0);
        for (int k = 0; k < count; k++) {
            int row = middle_out(-3, count, k);
            ASSERT_GE(row, -3);
            ASSERT_LT(row, -3 + count);
            seen[size_t(row + 3)]++;
            // Never farther from the middle than the row before it.
            if (k > 0) {
                float middle = -3 + (count - 1) / 2.0f;
                EXPECT_GE(std::fabs(row - middle) + 0.5f, std::fabs(middle_out(-3, count, k - 1) - middle))
                    << count << " " << k;
            }
        }
        for (int v : seen)
            EXPECT_EQ(v, 1) << count;
    }
}

// The grid index of a coordinate: the floor or ceiling of every float,
// whole, fractional, tiny, huge, infinite or holding no number, held to
// +-2^30 (and 0 for no number).
TEST(CellWalk, CellIndicesAreTheFloorAndCeilingHeld)
{
    auto held = [](float v) {
        if (!(v > -1073741824.0f))
            return v != v ? 0 : -1073741824;
        if (v > 1073741824.0f)
            return 1073741824;
        return int(v);
    };
    std::vector<float> values = {0.0f, -0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 1e-30f, -1e-30f, 2.5f, -2.5f, 8388607.5f,
        -8388607.5f, 8388609.0f, 1073741824.0f, -1073741824.0f, 1073741952.0f, -1073741952.0f, 1e30f, -1e30f,
        std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::quiet_NaN(), std::nextafter(1.0f, 0.0f), std::nextafter(-1.0f, 0.0f),
        std::nextafter(1073741824.0f, 0.0f), std::nextafter(-1073741824.0f, 0.0f)};
    uint32_t bits = 99;
    for (int n = 0; n < 200000; n++) {
        bits = bits * 1664525u + 1013904223u;
        float v;
        memcpy(&v, &bits, sizeof v);
        values.push_back(v);
        values.push_back(float(int32_t(bits) % 4096) / 8.0f + float(n % 7) / 64.0f);
    }
    for (float v : values) {
        ASSERT_EQ(cell_floor_index(v), held(std::floor(v))) << v;
        ASSERT_EQ(cell_ceil_index(v), held(std::ceil(v))) << v;
    }
}

TEST_F(TerrainContacts, ASunkSphereIsPushedStraightOut)
{
    test_ground g;
    g.shape([](int, int) { return 3.0f; });
    float centre[3] = {5.3f, 1.0f, 6.6f};
    float point[3], normal[3], depth;
    ASSERT_EQ(collide_sphere_terrain(g.t, centre, 0.5f, point, normal, &depth), 1);
    EXPECT_NEAR(depth, 2.5f, tol);
    EXPECT_NEAR(normal[1], 1.0f, tol);
    EXPECT_NEAR(point[1], 0.5f, tol);
}

TEST_F(TerrainContacts, WheelOnLevelGround)
{
    test_ground g;
    float level = 1.5f;
    g.shape([&](int, int) { return level; });
    // Centre over the middle of a triangle, not above an edge.
    wheel_contact w = make_wheel(5.3f, level + r1 + r2 - 0.1f, 6.6f);

    float point[3], normal[3], depth;
    ASSERT_EQ(collide_wheel_terrain_deepest(g.t, &w, point, normal, &depth), 1);
    EXPECT_NEAR(depth, 0.1f, tol);
    EXPECT_NEAR(normal[1], 1.0f, tol);
    EXPECT_NEAR(point[0], 5.3f, tol);
    EXPECT_NEAR(point[1], level - 0.1f, tol);
    EXPECT_NEAR(point[2], 6.6f, tol);

    float p2[3], n2[3], d2;
    ASSERT_EQ(collide_wheel_terrain(g.t, &w, p2, n2, &d2), 1);
    EXPECT_NEAR(d2, 0.1f, tol);
    EXPECT_NEAR(p2[1], level - 0.1f, tol);

    // Lifted clear: no contact from either walk, outputs untouched.
    dBodySetPosition(w.body, 5.3f, level + r1 + r2 + 0.05f, 6.6f);
    float untouched[3] = {7, 7, 7};
    EXPECT_EQ(collide_wheel_terrain_deepest(g.t, &w, untouched, normal, &depth), 0);
    EXPECT_EQ(collide_wheel_terrain(g.t, &w, untouched, normal, &depth), 0);
    EXPECT_EQ(untouched[0], 7.0f);
}

TEST_F(TerrainContacts, WheelAndSphereOnASlope)
{
    test_ground g;
    // Rising 0.5 ft per ft in x: height 1 per 2 ft grid step.
    g.shape([](int i, int) { return float(i); });
    v3 n = normalised({-0.5f, 1, 0});
    v3 ground = {7.1f, 0.5f * 7.1f, 6.7f};

    // A wheel rolling up the slope (axle across it, along z).
    wheel_contact w = make_wheel(0, 0, 0);
    w.axle[0] = 0;
    w.axle[2] = 1;
    v3 c = ground + n * (r1 + r2 - 0.1f);
    dBodySetPosition(w.body, c.x, c.y, c.z);
    float point[3], normal[3], depth;
    ASSERT_EQ(collide_wheel_terrain_deepest(g.t, &w, point, normal, &depth), 1);
    EXPECT_NEAR(depth, 0.1f, tol);
    EXPECT_NEAR(normal[0], n.x, tol);
    EXPECT_NEAR(normal[1], n.y, tol);
    v3 under = ground - n * 0.1f;
    EXPECT_NEAR(point[0], under.x, tol);
    EXPECT_NEAR(point[1], under.y, tol);

    // A sphere 0.2 into the slope.
    v3 s = ground + n * 0.8f;
    float centre[3] = {s.x, s.y, s.z};
    ASSERT_EQ(collide_sphere_terrain(g.t, centre, 1.0f, point, normal, &depth), 1);
    EXPECT_NEAR(depth, 0.2f, tol);
    EXPECT_NEAR(normal[0], n.x, tol);
    EXPECT_NEAR(normal[1], n.y, tol);
    EXPECT_NEAR(normal[2], 0.0f, tol);
}

TEST_F(TerrainContacts, SphereOverAStepEdgeIsPushedFromTheEdge)
{
    test_ground g;
    // Level 0 up to x = 8, a 45 degree face up to x = 10, then level 2.
    g.shape([](int i, int) { return i <= 4 ? 0.0f : 2.0f; });
    // Beside the top edge (x = 10, y = 2), outside both the face and the top
    // as seen along their normals.
    float centre[3] = {9.8f, 2.5f, 5.3f};
    float point[3], normal[3], depth;
    ASSERT_EQ(collide_sphere_terrain(g.t, centre, 1.0f, point, normal, &depth), 1);
    v3 away = normalised({-0.2f, 0.5f, 0});
    EXPECT_NEAR(depth, 1.0f - std::sqrt(0.29f), tol);
    EXPECT_NEAR(normal[0], away.x, tol);
    EXPECT_NEAR(normal[1], away.y, tol);
    EXPECT_NEAR(normal[2], 0.0f, tol);

    // On the top, clear of the edge: the top's own plane.
    float on_top[3] = {12.3f, 2.4f, 5.3f};
    ASSERT_EQ(collide_sphere_terrain(g.t, on_top, 1.0f, point, normal, &depth), 1);
    EXPECT_NEAR(depth, 0.6f, tol);
    EXPECT_NEAR(normal[1], 1.0f, tol);
    EXPECT_NEAR(point[0], 12.3f, tol);
    EXPECT_NEAR(point[2], 5.3f, tol);
}

TEST_F(TerrainContacts, OnlyTheDeepestWalkFindsATyreOnAnEdge)
{
    test_ground g;
    // Level 0 up to x = 8, a 45 degree face up to x = 10, then level 2.
    g.shape([](int i, int) { return i <= 4 ? 0.0f : 2.0f; });
    // A wheel rolling along x (axle z) just past the top edge: its tyre
    // rests 0.1 deep on the edge while its lowest point is over neither the
    // face nor the top.
    float rise = std::sqrt((r1 + r2 - 0.1f) * (r1 + r2 - 0.1f) - 0.09f);
    wheel_contact w = make_wheel(9.7f, 2.0f + rise, 5.3f);
    w.axle[0] = 0;
    w.axle[2] = 1;
    float point[3], normal[3], depth;
    EXPECT_EQ(collide_wheel_terrain(g.t, &w, point, normal, &depth), 0);
    ASSERT_EQ(collide_wheel_terrain_deepest(g.t, &w, point, normal, &depth), 1);
    EXPECT_NEAR(depth, 0.1f, tol);
    EXPECT_NEAR(point[0], 10.0f, tol);
    EXPECT_NEAR(point[1], 2.0f, tol);
    EXPECT_NEAR(point[2], 5.3f, tol);
    // From the edge towards the wheel's centre.
    v3 away = normalised({-0.3f, rise, 0});
    EXPECT_NEAR(normal[0], away.x, tol);
    EXPECT_NEAR(normal[1], away.y, tol);
    EXPECT_NEAR(normal[2], 0.0f, tol);
}

TEST_F(TerrainContacts, BeyondTheGridTheBorderContinuesLevel)
{
    test_ground g;
    g.shape([](int i, int j) { return float(i + j) * 0.01f; });
    float border = g.height(0, g.size() - 1);
    float centre[3] = {-20.0f, border + 0.5f, 10000.0f};
    float point[3], normal[3], depth;
    ASSERT_EQ(collide_sphere_terrain(g.t, centre, 1.0f, point, normal, &depth), 1);
    EXPECT_NEAR(depth, 0.5f, tol);
    EXPECT_NEAR(normal[1], 1.0f, tol);

    // Positions no grid holds give no contact and no fault.
    float wild[3] = {NAN, 0.0f, 0.0f};
    EXPECT_EQ(collide_sphere_terrain(g.t, wild, 1.0f, point, normal, &depth), 0);
    float far[3] = {3e30f, -1e30f, -3e30f};
    EXPECT_EQ(collide_sphere_terrain(g.t, far, 1.0f, point, normal, &depth), 0);
}

// Cells far smaller than the sphere (a track's spacing of 0.001 once froze
// the first tick walking some 10^8 cells) or a sphere wider than the whole
// field: the walk covers no more than the grid's width of cells, and the
// ground is still found.
TEST_F(TerrainContacts, AWalkNeverCoversMoreThanTheGrid)
{
    struct {
        float spacing, radius;
    } cases[] = {{0.0001f, 1.0f}, {0.001f, 3.0f}, {2.0f, 1e6f}, {2.0f, 1e30f}};
    for (const auto& c : cases) {
        test_ground g(3, c.spacing);
        g.shape([](int, int) { return 1.0f; });
        v3 centre = {c.spacing * 4.0f, 1.5f, c.spacing * 4.0f};
        cell_range r = terrain_cells_under(g.t, centre, c.radius);
        ASSERT_LE(r.i1 - r.i0, g.t->grid_size + 2) << c.spacing << " " << c.radius;
        ASSERT_LE(r.j1 - r.j0, g.t->grid_size + 2) << c.spacing << " " << c.radius;
        EXPECT_LE(r.i0, 0);
        EXPECT_LE(r.j0, 0);
        float at[3] = {centre.x, centre.y, centre.z};
        float point[3], normal[3], depth;
        if (c.radius < 10.0f) {
            ASSERT_EQ(collide_sphere_terrain(g.t, at, c.radius, point, normal, &depth), 1) << c.spacing;
            EXPECT_NEAR(normal[1], 1.0f, tol);
        }
    }
}

// The highest grid point of ranges inside the grid, across its borders and
// wholly beyond it, on ground holding equal heights of both signs of zero
// and a height that is no number: the highest as a reading of every point
// of the range in turn, clamped to the grid, keeps it (the first of equal
// heights, a first height holding no number kept to the end), bit for bit.
TEST_F(TerrainContacts, TheHighestGroundOfARangeIsEveryPointReadInTurn)
{
    test_ground g(3);
    int n = g.size();
    g.shape([](int i, int j) { return (i + 2 * j) % 5 == 0 ? 0.0f : ((i * j) % 3 == 0 ? -0.0f : -0.5f * float(i % 4)); });
    g.height(0, 0) = NAN;
    g.height(6, 3) = NAN;
    g.height(n - 1, n - 1) = 2.0f;
    const cell_range ranges[] = {
        {2, 5, 2, 4}, {5, 8, 1, 6}, {-3, 2, -2, 3}, {n - 3, n + 4, 4, 6}, {n + 2, n + 6, n + 1, n + 3},
        {-9, -4, 3, 5}, {4, 4, 2, 2}, {-1, 1, n - 2, n + 1}, {0, 16, 0, 16}, {1, 6, 3, 3}, {6, 7, 3, 3},
    };
    int kept_nan = 0, signed_zero = 0;
    for (const cell_range& r : ranges) {
        float plain = terrain_height_clamped(g.t, r.i0, r.j0);
        for (int j = r.j0; j <= r.j1; j++)
            for (int i = r.i0; i <= r.i1; i++) {
                float h = terrain_height_clamped(g.t, i, j);
                plain = h > plain ? h : plain;
            }
        float highest = 7.0f;
        ASSERT_EQ(ground_highest_cells(g.t, r, &highest), 1);
        EXPECT_EQ(memcmp(&highest, &plain, sizeof plain), 0)
            << r.i0 << ".." << r.i1 << " x " << r.j0 << ".." << r.j1 << ": " << highest << " for " << plain;
        kept_nan += plain != plain;
        signed_zero += plain == 0.0f && std::signbit(plain);
    }
    EXPECT_GT(kept_nan, 0);
    EXPECT_GT(signed_zero, 0);
    // Ranges wider than the span are left to the full walk.
    float untouched = 7.0f;
    EXPECT_EQ(ground_highest_cells(g.t, {0, ground_below_span + 1, 0, 2}, &untouched), 0);
    EXPECT_EQ(ground_highest_cells(g.t, {0, 2, -1, ground_below_span}, &untouched), 0);
    EXPECT_EQ(untouched, 7.0f);
}

// Grounds of many zeros of both signs, heights holding no number among
// them, and ranges of every width up to the span, in and beyond the grid:
// the highest is the reading of every point in turn, bit for bit, however
// many points it takes at once.
TEST_F(TerrainContacts, TheHighestOfWideRangesIsStillEveryPointReadInTurn)
{
    uint32_t seed = 4321;
    auto draw = [&seed](int m) {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % uint32_t(m));
    };
    int nan_first = 0, nan_inside = 0, signed_zero = 0, ranges = 0;
    for (int ground = 0; ground < 6; ground++) {
        test_ground g(5);
        int n = g.size();
        // Mostly below zero, zeros of both signs, a few numbers that are none
        // and, on some grounds, a few above.
        g.shape([&](int, int) {
            int k = draw(20);
            if (k < 4)
                return 0.0f;
            if (k < 8)
                return -0.0f;
            if (k == 8)
                return NAN;
            if (k == 9 && ground % 2 == 1)
                return 0.25f * float(draw(8));
            return -0.125f * float(1 + draw(16));
        });
        for (int trial = 0; trial < 400; trial++, ranges++) {
            cell_range r;
            r.i0 = draw(n + 8) - 4;
            r.i1 = r.i0 + draw(ground_below_span + 1);
            r.j0 = draw(n + 8) - 4;
            r.j1 = r.j0 + draw(ground_below_span + 1);
            float plain = terrain_height_clamped(g.t, r.i0, r.j0);
            bool first_nan = plain != plain, later_nan = false;
            for (int j = r.j0; j <= r.j1; j++)
                for (int i = r.i0; i <= r.i1; i++) {
                    float h = terrain_height_clamped(g.t, i, j);
                    later_nan |= h != h;
                    plain = h > plain ? h : plain;
                }
            float highest = 7.0f;
            ASSERT_EQ(ground_highest_cells(g.t, r, &highest), 1);
            ASSERT_EQ(memcmp(&highest, &plain, sizeof plain), 0) << "ground " << ground << ", " << r.i0 << ".."
                                                                   << r.i1 << " x " << r.j0 << ".." << r.j1 << ": "
                                                                   << highest << " for " << plain;
            nan_first += first_nan;
            nan_inside += !first_nan && later_nan;
            signed_zero += plain == 0.0f && std::signbit(plain);
        }
    }
    // Every kind is met many times.
    EXPECT_GT(nan_first, 20);
    EXPECT_GT(nan_inside, ranges / 4);
    EXPECT_GT(signed_zero, 50);
}

// A ground of the wheel tests: its grid spacing (ft) and the height of each
// grid point.
struct ground_case {
    float spacing;
    std::function<float(int, int)> height;
};

// Bumpy ground, ground of steps and fine ripples.
// Makes a wheel body at (x, y, z).
using physics_test_wheel = std::function<wheel_contact(float, float, float)>;

std::vector<ground_case> rough_grounds()
{
    return {
        {2.0f, [](int i, int j) { return 1.0f + 0.6f * std::sin(0.7f * float(i)) + 0.4f * std::cos(1.1f * float(j)); }},
        {2.0f, [](int i, int j) { return (i / 3 + j / 4) % 3 == 0 ? 1.5f : 0.2f * float(i % 2); }},
        {0.75f, [](int i, int j) { return 0.3f * std::sin(0.9f * float(i + j)) + 0.05f * float(j % 3); }},
    };
}

// A cell's two triangles are its grid points, held to the grid beyond its
// border, split along the diagonal its index parity gives, exactly as the
// grid points read one by one make them: every cell of rough grounds and the
// cells around them.
TEST_F(TerrainContacts, ACellsTrianglesAreItsGridPointsSplitByParity)
{
    for (const ground_case& ground : rough_grounds()) {
        test_ground g(4, ground.spacing);
        g.shape(ground.height);
        const terrain* t = g.t;
        int n = t->grid_size;
        auto point = [&](int i, int j) {
            int ci = std::clamp(i, 0, n - 1), cj = std::clamp(j, 0, n - 1);
            return v3{float(i) * t->spacing, t->heights[size_t(ci) + size_t(n) * size_t(cj)], float(j) * t->spacing};
        };
        for (int j = -3; j < n + 3; j++)
            for (int i = -3; i < n + 3; i++) {
                int d = ((i ^ j) & 1) == 0 ? 1 : 0;
                triangle plain[2] = {{{point(i, j), point(i, j + 1), point(i + 1, j + d)}},
                    {{point(i + 1, j + 1), point(i + 1, j), point(i, j + 1 - d)}}};
                triangle made[2];
                terrain_cell_triangles(t, i, j, made);
                ASSERT_EQ(memcmp(made, plain, sizeof plain), 0) << "ground " << ground.spacing << ", cell " << i << " " << j;
            }
    }
}

// The bounds the wheel test passes triangles over by: for wheels resting on,
// pressed into and sunk under bumpy ground and ground of steps, every ground
// triangle about the wheel is no deeper (by the full test) than its bound
// plus the rounding slack, and bounds come within a few thousandths of a
// foot of the depth: loose ones would spare nothing.
TEST_F(TerrainContacts, NoGroundTriangleIsDeeperThanItsBound)
{
    std::vector<ground_case> grounds = rough_grounds();
    uint32_t seed = 1357;
    auto unit = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / 16777216.0f;
    };
    int bounded = 0, open = 0;
    float tightest = -FLT_MAX;
    for (const ground_case& ground : grounds) {
        test_ground g(4, ground.spacing);
        g.shape(ground.height);
        float field = float(g.size() - 1) * ground.spacing;
        for (int n = 0; n < 3000; n++) {
            float x = field * (0.1f + 0.8f * unit()), z = field * (0.1f + 0.8f * unit());
            float pressed = n % 10 == 0 ? 4.0f * unit() - 1.0f : 0.5f * unit() - 0.15f;
            v3 c = {x, terrain_height_at(g.t, x, z) + r1 + r2 - pressed, z};
            v3 a = n % 3 == 0 ? v3{unit() - 0.5f, unit() - 0.5f, unit() - 0.5f}
                              : v3{unit() - 0.5f, 0.3f * (unit() - 0.5f), unit() - 0.5f};
            cell_range cells = terrain_cells_under(g.t, c, r1 + r2);
            for (int j = cells.j0; j < cells.j1; j++)
                for (int i = cells.i0; i < cells.i1; i++) {
                    triangle tri[2];
                    terrain_cell_triangles(g.t, i, j, tri);
                    float most[2];
                    float s = ground.spacing;
                    ground_cell_rooms(c, r1, r2, float(i) * s, float(i + 1) * s, float(j) * s, float(j + 1) * s,
                        ((i ^ j) & 1) == 0, tri, most);
                    for (int k = 0; k < 2; k++) {
                        v3 p, nn;
                        float depth = wheel_triangle_deepest(&p, &nn, c, a, r1, r2, tri[k]);
                        if (most[k] == FLT_MAX) {
                            open++;
                            continue;
                        }
                        bounded++;
                        // One bounded below 0 is no deeper than its bound
                        // either: out of the tyre's reach, it cannot touch.
                        if (most[k] < 0.0f) {
                            ASSERT_LE(depth, most[k] + deeper_slack) << "ground " << &ground - grounds.data()
                                << ", pose " << n << ", cell " << i << " " << j << "/" << k;
                        }
                        if (!(depth > 0.0f))
                            continue;
                        ASSERT_LE(depth, most[k] + deeper_slack)
                            << "ground " << &ground - grounds.data() << ", pose " << n << ", cell " << i << " " << j << "/" << k;
                        tightest = std::max(tightest, depth - most[k]);
                    }
                }
        }
    }
    printf("%d triangles bounded, %d open; the tightest bound %.5f ft over the depth\n", bounded, open, -tightest);
    EXPECT_GT(bounded, open);
    EXPECT_GT(tightest, -0.005f);
}

// Wheels in poses over the ground, `poses` of them, at (x, z) drawn by
// `place` (from a unit draw): resting on it, pressed in, sunk, clear of it,
// leant every way and lying flat. The deepest wheel test over the tyre's
// cells (with triangles passed over when too far from the wheel to be the
// deepest) gives what every triangle within the wheel's reach tested in
// full gives, bit for bit. Returns the poses that touch.
int deepest_is_full_walk(physics_test_wheel make, const terrain* t, int poses, uint32_t& seed,
    const std::function<float(float)>& place, int ground)
{
    auto unit = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / 16777216.0f;
    };
    int contacts = 0;
    wheel_contact w = make(0, 0, 0);
    for (int n = 0; n < poses; n++) {
        float x = place(unit()), z = place(unit());
        // Mostly about resting on the ground, where the triangles beside
        // the contact are passed over; some sunk deep or well clear.
        float pressed = n % 10 == 0 ? 4.0f * unit() - 1.0f : 0.5f * unit() - 0.15f;
        float y = terrain_height_at(t, x, z) + r1 + r2 - pressed;
        dQuaternion q;
        contact_test::wheel_pose_turn(n, unit, q);
        dBodySetPosition(w.body, x, y, z);
        dBodySetQuaternion(w.body, q);
        const dReal* at = dBodyGetPosition(w.body);
        v3 c = {float(at[0]), float(at[1]), float(at[2])};

        float p_full[3], n_full[3], d_full = 0, p_ours[3], n_ours[3], d_ours = 0;
        int full = collide_wheel_terrain_deepest_in(t, &w, terrain_cells_under(t, c, r1 + r2), p_full, n_full, &d_full);
        int ours = collide_wheel_terrain_deepest(t, &w, p_ours, n_ours, &d_ours);
        EXPECT_EQ(ours, full) << "ground " << ground << ", pose " << n;
        if (ours != full)
            return -1;
        contacts += full;
        if (!full)
            continue;
        EXPECT_EQ(memcmp(&d_ours, &d_full, sizeof d_full), 0)
            << "ground " << ground << ", pose " << n << ": " << d_ours << " for " << d_full;
        EXPECT_EQ(memcmp(p_ours, p_full, sizeof p_full), 0) << "ground " << ground << ", pose " << n;
        EXPECT_EQ(memcmp(n_ours, n_full, sizeof n_full), 0) << "ground " << ground << ", pose " << n;
        if (memcmp(&d_ours, &d_full, sizeof d_full) != 0 || memcmp(p_ours, p_full, sizeof p_full) != 0 ||
            memcmp(n_ours, n_full, sizeof n_full) != 0)
            return -1;
    }
    return contacts;
}

// Over bumpy ground, a ground of steps and walls, and finely spaced
// ground, inside the field and beyond its border.
TEST_F(TerrainContacts, TheDeepestWheelTestIsTheFullWalkInEveryPose)
{
    std::vector<ground_case> grounds = rough_grounds();
    grounds.push_back({2.0f, [](int, int) { return 3.0f; }}); // and level
    uint32_t seed = 2468;
    int contacts = 0, poses = 0;
    for (const ground_case& ground : grounds) {
        test_ground g(4, ground.spacing);
        g.shape(ground.height);
        float field = float(g.size() - 1) * ground.spacing;
        int ground_index = int(&ground - grounds.data());
        int touching = deepest_is_full_walk([this](float x, float y, float z) { return make_wheel(x, y, z); }, g.t,
            6000, seed, [field](float u) { return field * (1.2f * u - 0.1f); },
            ground_index);
        ASSERT_GE(touching, 0);
        contacts += touching;
        poses += 6000;
    }
    // Most poses touch the ground; some are clear of it.
    EXPECT_GT(contacts, poses / 2);
    EXPECT_LT(contacts, poses);
}

// The same far out on a field the size of a track and more, with the
// ground hundreds of feet up, where the tests' rounding is larger (and the
// room left for it with it) than near the origin.
TEST_F(TerrainContacts, FarOutTheDeepestWheelTestIsStillTheFullWalk)
{
    std::vector<ground_case> grounds = rough_grounds();
    // Level and evenly sloping ground, where the triangles beside the
    // deepest come within rounding of its depth.
    grounds.push_back({2.0f, [](int, int) { return 0.0f; }});
    grounds.push_back({2.0f, [](int i, int j) { return 0.01f * float(i) - 0.005f * float(j); }});
    uint32_t seed = 9753;
    int contacts = 0, poses = 0;
    for (const ground_case& ground : grounds) {
        test_ground g(9, ground.spacing);
        g.shape([&ground](int i, int j) { return 450.0f + 40.0f * ground.height(i, j); });
        float field = float(g.size() - 1) * ground.spacing;
        int ground_index = int(&ground - grounds.data());
        int touching = deepest_is_full_walk([this](float x, float y, float z) { return make_wheel(x, y, z); }, g.t,
            6000, seed,
            [field, &ground](float u) {
                // Half the centres over a grid line, where the triangles
                // either side of it are equally deep.
                float at = field * (0.45f + 0.6f * u);
                return int(u * 1048576.0f) % 2 == 0 ? std::round(at / ground.spacing) * ground.spacing : at;
            },
            ground_index);
        ASSERT_GE(touching, 0);
        contacts += touching;
        poses += 6000;
    }
    EXPECT_GT(contacts, poses / 2);
    EXPECT_LT(contacts, poses);
}

// ---------------------------------------------------------------------------
// The wheel's contact joint
// ---------------------------------------------------------------------------

TEST_F(TerrainContacts, WheelJointTakesTheTileCurveAndStiffensWithDepth)
{
    test_ground g;
    // Friction 1.0 up to 10 ft/s, 0.6 from 20 ft/s.
    g.t->tile_friction_keys[0][0] = 10;
    g.t->tile_friction[0][0] = 1.0f;
    g.t->tile_friction_keys[0][1] = 20;
    g.t->tile_friction[0][1] = 0.6f;

    struct row {
        float speed;  // slip along z, ft/s
        float depth;  // into the ground
        float mu;     // expected, before the friction scale
    };
    const row rows[] = {
        {5, 0.1f, 1.0f},
        {16, 0.5f * r2, 1.0f - 0.4f * (256 - 100) / (400 - 100)},
        {30, r2, 0.6f},
        {30, 2 * r2, 0.6f}, // deeper than the tyre: the softness of a full tyre
    };
    for (const row& k : rows) {
        recorded().clear();
        wheel_contact w = make_wheel(5.3f, r1 + r2 - k.depth, 6.6f);
        dBodySetLinearVel(w.body, 0, 0, k.speed);
        ASSERT_EQ(wheel_terrain_contact(g.t, &w, 0.5f), 1);
        ASSERT_EQ(recorded().size(), 1u);
        const recorded_contact& r = recorded()[0];
        const dSurfaceParameters& s = r.contact.surface;

        EXPECT_EQ(s.mode, dContactApprox1 | dContactSoftERP | dContactSoftCFM | dContactFDir1);
        EXPECT_NEAR(s.mu, 0.5 * k.mu, 1e-5);
        float q = std::min(k.depth / r2, 1.0f);
        float kp = 24000 * q * q * q + 1000, kd = 2300 * q * q * q + 200;
        float erp, cfm;
        expected_softness(kp, kd, &erp, &cfm);
        EXPECT_NEAR(s.soft_erp, erp, 1e-6) << k.depth;
        EXPECT_NEAR(s.soft_cfm, cfm, 1e-8) << k.depth;
        EXPECT_EQ(s.mu2, 0.0);
        EXPECT_EQ(s.bounce, 0.0);

        // Across the slip: up x forward = +x.
        EXPECT_NEAR(r.contact.fdir1[0], 1.0, 1e-6);
        EXPECT_NEAR(r.contact.fdir1[2], 0.0, 1e-6);
        EXPECT_NEAR(r.contact.geom.depth, k.depth, tol);
        EXPECT_NEAR(r.contact.geom.normal[1], 1.0, 1e-6);
        EXPECT_EQ(r.body1, w.body);
        EXPECT_EQ(r.body2, nullptr);
        EXPECT_EQ(r.feedback, &w.feedback);

        // The record holds the contact.
        EXPECT_NEAR(w.depth, k.depth, tol);
        EXPECT_NEAR(w.velocity[2], k.speed, tol);
        EXPECT_NEAR(w.point[1], -k.depth, tol);
        EXPECT_NEAR(w.normal[1], 1.0f, tol);
        dJointGroupEmpty(contact_group);
        dBodyDestroy(w.body);
    }
}

TEST_F(TerrainContacts, SoftnessAtHalfAndFullCompression)
{
    test_ground g;
    const float depths[] = {0.5f * r2, r2};
    const double erps[] = {0.0602, 0.0725}, cfms[] = {0.001928, 0.000371};
    for (int k = 0; k < 2; k++) {
        recorded().clear();
        wheel_contact w = make_wheel(5.3f, r1 + r2 - depths[k], 6.6f);
        ASSERT_EQ(wheel_terrain_contact(g.t, &w, 1.0f), 1);
        ASSERT_EQ(recorded().size(), 1u);
        EXPECT_NEAR(recorded()[0].contact.surface.soft_erp, erps[k], 1e-4);
        EXPECT_NEAR(recorded()[0].contact.surface.soft_cfm, cfms[k], 1e-6);
        dJointGroupEmpty(contact_group);
    }
}

TEST_F(TerrainContacts, AWheelThatDoesNotSlipRollsAlongItsDirection)
{
    test_ground g;
    wheel_contact w = make_wheel(5.3f, r1 + r2 - 0.1f, 6.6f);
    ASSERT_EQ(wheel_terrain_contact(g.t, &w, 1.0f), 1);
    ASSERT_EQ(recorded().size(), 1u);
    const dContact& c = recorded()[0].contact;
    EXPECT_TRUE(c.surface.mode & dContactFDir1);
    // up x axle = -z, the way the bike points.
    EXPECT_NEAR(c.fdir1[0], 0.0, 1e-6);
    EXPECT_NEAR(c.fdir1[1], 0.0, 1e-6);
    EXPECT_NEAR(c.fdir1[2], -1.0, 1e-6);
}

TEST_F(TerrainContacts, RollingResistanceFadesTowardsStandstill)
{
    test_ground g;
    g.t->tile_roll_resist_keys[0][0] = 1.0f;
    g.t->tile_roll_resist[0][0][0] = 5.0f;
    g.t->tile_roll_resist[0][0][1] = 15.0f;
    const float speeds[] = {0.5f, 10.0f};
    const float forces[] = {5.0f, 10.0f};
    for (int k = 0; k < 2; k++) {
        wheel_contact w = make_wheel(5.3f, r1 + r2 - 0.5f * r2, 6.6f);
        dBodySetLinearVel(w.body, speeds[k], 0, 0);
        ASSERT_EQ(wheel_terrain_contact(g.t, &w, 1.0f), 1);
        const dReal* f = dBodyGetForce(w.body);
        EXPECT_NEAR(f[0], -forces[k], 1e-3);
        EXPECT_NEAR(f[1], 0.0, 1e-6);
        EXPECT_NEAR(f[2], 0.0, 1e-6);
        dJointGroupEmpty(contact_group);
    }
}

TEST_F(TerrainContacts, OffTheGroundNothingIsMade)
{
    test_ground g;
    wheel_contact w = make_wheel(5.3f, r1 + r2 + 0.2f, 6.6f);
    w.depth = 0.3f;
    w.point[0] = 4.0f;
    dBodySetLinearVel(w.body, 10, 0, 0);
    EXPECT_EQ(wheel_terrain_contact(g.t, &w, 1.0f), 0);
    EXPECT_EQ(w.depth, 0.0f);
    EXPECT_EQ(w.point[0], 4.0f); // the last contact stays for those who look
    EXPECT_TRUE(recorded().empty());
    const dReal* f = dBodyGetForce(w.body);
    EXPECT_EQ(f[0], 0.0);
}

TEST_F(TerrainContacts, ContactsBesideTheFieldTakeTheBorderTile)
{
    test_ground g; // 8 x 8 tiles of 4 ft
    for (int t = 1; t < 4; t++) {
        g.t->tile_friction_keys[t][0] = 1.0f;
        g.t->tile_friction[t][0] = 0.1f * float(t);
    }
    g.t->tile_count = 4;
    g.tiles[0] = 1;          // column 0, row 0
    g.tiles[7] = 2;          // column 7, row 0
    g.tiles[7 * 8 + 7] = 3;  // the far corner
    struct row {
        float x, z, mu;
    };
    const row rows[] = {{-30, -2, 0.1f}, {1, 1, 0.1f}, {500, -9, 0.2f}, {33, 40, 0.3f}, {10, 10, 1.0f}};
    for (const row& k : rows) {
        recorded().clear();
        wheel_contact w = make_wheel(k.x, r1 + r2 - 0.1f, k.z);
        ASSERT_EQ(wheel_terrain_contact(g.t, &w, 1.0f), 1);
        ASSERT_EQ(recorded().size(), 1u);
        EXPECT_NEAR(recorded()[0].contact.surface.mu, k.mu, 1e-6) << k.x << "," << k.z;
        dJointGroupEmpty(contact_group);
    }
}

// ---------------------------------------------------------------------------
// Sphere contact joints
// ---------------------------------------------------------------------------

TEST_F(TerrainContacts, SphereJointsWithAndWithoutFrictionDirection)
{
    test_ground g;
    dBodyID body = make_body(5, 0.4f, 5);
    float centre[3] = {5.3f, 0.4f, 6.6f};
    float erp, cfm;
    expected_softness(2500, 250, &erp, &cfm);

    ASSERT_EQ(sphere_terrain_contact(g.t, centre, 0.5f, 0.7f, body), 1);
    ASSERT_EQ(recorded().size(), 1u);
    {
        const recorded_contact& r = recorded()[0];
        EXPECT_EQ(r.contact.surface.mode, dContactApprox1 | dContactSoftERP | dContactSoftCFM);
        EXPECT_NEAR(r.contact.surface.mu, 0.7, 1e-6);
        EXPECT_NEAR(r.contact.surface.soft_erp, erp, 1e-7);
        EXPECT_NEAR(r.contact.surface.soft_cfm, cfm, 1e-9);
        EXPECT_NEAR(r.contact.surface.soft_erp, 0.0725, 1e-4);
        EXPECT_NEAR(r.contact.surface.soft_cfm, 0.003710, 1e-6);
        EXPECT_NEAR(r.contact.geom.depth, 0.1, 1e-5);
        EXPECT_NEAR(r.contact.geom.pos[1], -0.1, 1e-5);
        EXPECT_EQ(r.body1, body);
        EXPECT_EQ(r.body2, nullptr);
        EXPECT_EQ(r.feedback, nullptr);
    }

    float direction[3] = {1, 0, 0};
    ASSERT_EQ(sphere_terrain_contact_friction(g.t, centre, 0.5f, 1.0f, 0.25f, direction, body), 1);
    ASSERT_EQ(recorded().size(), 2u);
    {
        const dContact& c = recorded()[1].contact;
        EXPECT_EQ(c.surface.mode,
            dContactApprox1 | dContactSoftERP | dContactSoftCFM | dContactMu2 | dContactFDir1);
        EXPECT_NEAR(c.surface.mu, 1.0, 1e-6);
        EXPECT_NEAR(c.surface.mu2, 0.25, 1e-6);
        EXPECT_NEAR(c.fdir1[2], -1.0, 1e-6); // up x axle: the rolling direction
    }

    // A direction along the normal gives no direction of its own.
    float up[3] = {0, 1, 0};
    ASSERT_EQ(sphere_terrain_contact_friction(g.t, centre, 0.5f, 1.0f, 0.25f, up, body), 1);
    EXPECT_EQ(recorded()[2].contact.surface.mode, dContactApprox1 | dContactSoftERP | dContactSoftCFM);

    // Without a body the hit is reported and nothing is made.
    EXPECT_EQ(sphere_terrain_contact(g.t, centre, 0.5f, 0.7f, nullptr), 1);
    EXPECT_EQ(recorded().size(), 3u);
    float clear[3] = {5.3f, 0.6f, 6.6f};
    EXPECT_EQ(sphere_terrain_contact(g.t, clear, 0.5f, 0.7f, body), 0);
    EXPECT_EQ(recorded().size(), 3u);
}

// ---------------------------------------------------------------------------
// Under the world step
// ---------------------------------------------------------------------------

TEST_F(TerrainContacts, ASphereRestsOnTheGround)
{
    test_ground g;
    g.shape([](int, int) { return 2.0f; });
    float radius = 0.5f;
    dBodyID body = make_body(6.3f, 2.0f + radius + 0.05f, 7.1f, 1.0f, radius);
    float lowest = 1e9f, highest = -1e9f;
    for (int tick = 0; tick < 256; tick++) {
        const dReal* p = dBodyGetPosition(body);
        float centre[3] = {float(p[0]), float(p[1]), float(p[2])};
        sphere_terrain_contact(g.t, centre, radius, 1.0f, body);
        step();
        if (tick >= 128) {
            lowest = std::min(lowest, float(dBodyGetPosition(body)[1]));
            highest = std::max(highest, float(dBodyGetPosition(body)[1]));
        }
    }
    // A spring of 2500 lbf/ft holds 1 slug under 32 ft/s^2 about 0.013 ft in.
    const dReal* p = dBodyGetPosition(body);
    EXPECT_GT(lowest, 2.0f + radius - 0.03f);
    EXPECT_LT(highest, 2.0f + radius - 0.002f);
    EXPECT_NEAR(p[0], 6.3, 1e-3);
    EXPECT_NEAR(p[2], 7.1, 1e-3);
    const dReal* v = dBodyGetLinearVel(body);
    EXPECT_LT(std::fabs(v[1]), 0.05);
}

TEST_F(TerrainContacts, AWheelPushedAlongTheGroundRollsAndRests)
{
    test_ground g(4); // 64 ft a side
    // Kept upright in the plane z = 0; the axle is z.
    wheel_contact w = make_wheel(10, r1 + r2, 0);
    w.axle[0] = 0;
    w.axle[2] = 1;
    dJointID plane = dJointCreatePlane2D(ode_world, nullptr);
    dJointAttach(plane, w.body, nullptr);
    dBodySetLinearVel(w.body, 8, 0, 0);

    for (int tick = 0; tick < 256; tick++) {
        wheel_terrain_contact(g.t, &w, 1.0f);
        step();
    }
    const dReal* v = dBodyGetLinearVel(w.body);
    const dReal* spin = dBodyGetAngularVel(w.body);
    const dReal* p = dBodyGetPosition(w.body);
    // Rolling without slip: spin about z matches the speed over the radius.
    ASSERT_GT(v[0], 1.0);
    EXPECT_NEAR(-spin[2] * (r1 + r2), v[0], 0.1 * v[0]);
    EXPECT_GT(p[1], r1 + r2 - 0.1);
    EXPECT_LT(p[1], r1 + r2);
    EXPECT_GT(w.depth, 0.0f);
    // The ground carries the weight: the last joint's force on the wheel.
    EXPECT_NEAR(w.feedback.f1[1], 0.3 * 32, 0.3 * 32 * 0.25);
}

} // namespace

namespace {

using namespace contact_test;

// The same ticks from the same start give the same bits: no uninitialised
// value or order dependence creeps into the contacts.
TEST_F(TerrainContacts, TheSameTicksGiveTheSameBits)
{
    test_ground g(4);
    g.shape([](int i, int j) { return 0.4f * std::sin(float(i) * 0.9f) + 0.05f * float(j % 3); });
    auto run = [&]() {
        wheel_contact w = make_wheel(6, 2.5f, 0);
        w.axle[0] = 0;
        w.axle[2] = 1;
        dJointID plane = dJointCreatePlane2D(ode_world, nullptr);
        dJointAttach(plane, w.body, nullptr);
        dBodySetLinearVel(w.body, 9, 0, 0);
        dBodyID ball = make_body(20, 2, 9, 1.0f, 0.5f);
        dBodySetLinearVel(ball, -3, 0, 2);
        for (int tick = 0; tick < 384; tick++) {
            wheel_terrain_contact(g.t, &w, 1.0f);
            const dReal* p = dBodyGetPosition(ball);
            float centre[3] = {float(p[0]), float(p[1]), float(p[2])};
            sphere_terrain_contact(g.t, centre, 0.5f, 0.8f, ball);
            step();
        }
        std::vector<dReal> state;
        for (dBodyID b : {w.body, ball}) {
            for (const dReal* v : {dBodyGetPosition(b), dBodyGetLinearVel(b), dBodyGetAngularVel(b)})
                state.insert(state.end(), v, v + 3);
        }
        state.insert(state.end(), w.feedback.f1, w.feedback.f1 + 3);
        dJointDestroy(plane);
        dBodyDestroy(w.body);
        dBodyDestroy(ball);
        return state;
    };
    std::vector<dReal> first = run(), second = run();
    ASSERT_EQ(first.size(), second.size());
    EXPECT_EQ(memcmp(first.data(), second.data(), first.size() * sizeof(dReal)), 0);
    for (dReal v : first)
        EXPECT_TRUE(std::isfinite(v));
}

} // namespace

namespace {

using namespace contact_test;

// A wheel rolling into a ramp rides up it on its edge and face contacts and
// carries on along the top, never sinking through the ground.
TEST_F(TerrainContacts, AWheelRollsUpARampOntoTheTop)
{
    test_ground g(4);
    // Level 0 to x = 20, a ramp to 0.5 at x = 22, level beyond.
    g.shape([](int i, int) { return i <= 10 ? 0.0f : 0.5f; });
    auto ground_at = [](double x) { return x <= 20 ? 0.0 : (x >= 22 ? 0.5 : (x - 20) * 0.25); };
    wheel_contact w = make_wheel(10, r1 + r2 - 0.01f, 0);
    w.axle[0] = 0;
    w.axle[2] = 1;
    dJointID plane = dJointCreatePlane2D(ode_world, nullptr);
    dJointAttach(plane, w.body, nullptr);
    dBodySetLinearVel(w.body, 15, 0, 0);
    dBodySetAngularVel(w.body, 0, 0, -15 / (r1 + r2));

    double lowest = 1e9;
    float deepest = 0;
    for (int tick = 0; tick < 256; tick++) {
        wheel_terrain_contact(g.t, &w, 1.0f);
        deepest = std::max(deepest, w.depth);
        step();
        const dReal* p = dBodyGetPosition(w.body);
        ASSERT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1])) << tick;
        lowest = std::min(lowest, p[1] - ground_at(p[0]));
    }
    const dReal* p = dBodyGetPosition(w.body);
    EXPECT_GT(p[0], 30.0);
    EXPECT_NEAR(p[1], 0.5 + r1 + r2, 0.1);
    EXPECT_GT(dBodyGetLinearVel(w.body)[0], 8.0);
    // Even at the ramp's edges the tyre is never pressed through, and the
    // centre never comes nearer the ground below it than the rim.
    EXPECT_LT(deepest, r2);
    EXPECT_GT(deepest, 0.0f);
    EXPECT_GT(lowest, r1);
}

} // namespace
