// Circles, planes, and spheres and wheels against one triangle, against
// cases worked out by hand.

#include "contact_fixture.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

namespace {

using namespace contact_test;

constexpr float tol = 1e-4f;

void expect_near3(v3 got, v3 want, float eps, const char* what)
{
    EXPECT_NEAR(got.x, want.x, eps) << what;
    EXPECT_NEAR(got.y, want.y, eps) << what;
    EXPECT_NEAR(got.z, want.z, eps) << what;
}

// A large level triangle at height 0 holding the origin well inside; its
// normal (v1 - v0) x (v2 - v0) points up. Its long edge (edge 1) runs along
// x + z = 10.
const triangle level = {{{-10, 0, -10}, {-10, 0, 20}, {20, 0, -10}}};

TEST(CircleAndPlane, NearestCirclePoint)
{
    v3 c = {1, 2, 3};
    // Off the axis: straight out along the point's part across the axis.
    expect_near3(nearest_on_circle(c, {0, 1, 0}, 2, {4, 7, 7}), {1 + 2 * 0.6f, 2, 3 + 2 * 0.8f}, tol,
        "off the axis");
    // The axis may have any length.
    expect_near3(nearest_on_circle(c, {0, 5, 0}, 2, {4, 7, 7}), {1 + 2 * 0.6f, 2, 3 + 2 * 0.8f}, tol,
        "long axis");
    // On the axis every circle point is as near; the choice is fixed.
    expect_near3(nearest_on_circle(c, {0, 1, 0}, 2, {1, 9, 3}), {3, 2, 3}, tol, "on a vertical axis");
    expect_near3(nearest_on_circle(c, {1, 0, 0}, 2, {5, 2, 3}), {1, 4, 3}, tol, "on an x axis");
    // A circle of no size is its centre, not a division by zero.
    expect_near3(nearest_on_circle(c, {1, 0, 0}, 0, {5, 2, 3}), c, 0, "no size");
}

TEST(CircleAndPlane, PlaneDistanceAndLineIntersection)
{
    v3 q = {0, 1, 0};
    EXPECT_NEAR(point_plane_distance(q, {0, 1, 0}, {3, 4, 5}), 3, tol);
    EXPECT_NEAR(point_plane_distance(q, {0, 1, 0}, {3, -2, 5}), 3, tol);
    EXPECT_NEAR(point_plane_distance(q, {0, 7, 0}, {3, -2, 5}), 3, tol);
    EXPECT_NEAR(point_plane_distance(q, {1, 1, 0}, {2, 1, 0}), std::sqrt(2.0f), tol);

    v3 hit;
    EXPECT_EQ(line_plane_intersect(&hit, {1, 5, 2}, {0, -2, 0}, q, {0, 1, 0}), 1);
    expect_near3(hit, {1, 1, 2}, tol, "meets");
    // Parallel to the plane: no intersection and the line's own point.
    EXPECT_EQ(line_plane_intersect(&hit, {1, 5, 2}, {1, 0, 1}, q, {0, 1, 0}), 0);
    expect_near3(hit, {1, 5, 2}, 0, "parallel");

    expect_near3(torus_surface_point({0, -3, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, 1, 0.25f),
        {0, -1.25f, 0}, tol, "tyre surface under a normal");
}

struct sphere_case {
    const char* name;
    triangle tri;
    v3 centre;
    float radius;
    float depth;       // expected; <= 0 for no contact
    v3 normal, point;  // checked when depth > 0
};

TEST(SphereTriangle, HandWorkedCases)
{
    float hyp = std::sqrt(0.59f); // centre beyond the long edge: (0.5, 0.3, 0.5) from it
    float corner = std::sqrt(0.34f);
    // A 45 degree triangle (y = x) facing up and to -x, and a centre 2.5
    // under its middle along its normal: under its plane but beside it seen
    // from above.
    triangle steep = {{{0, 0, 0}, {0, 0, 2}, {2, 2, 0}}};
    float s = std::sqrt(0.5f);
    v3 steep_under = v3{2.0f / 3, 2.0f / 3, 2.0f / 3} + v3{s, -s, 0} * 2.5f;

    const sphere_case cases[] = {
        {"just touching", level, {0, 1, 0}, 1, 0, {}, {}},
        {"missing", level, {0, 3, 0}, 1, -2, {}, {}},
        {"penetrating", level, {0, 0.25f, 0}, 1, 0.75f, {0, 1, 0}, {0, -0.75f, 0}},
        {"sunk deep", level, {0, -1.5f, 0}, 1, 2.5f, {0, 1, 0}, {0, -2.5f, 0}},
        {"beyond a corner", level, {-10.3f, 0.4f, -10.3f}, 1, 1 - corner,
            normalised({-0.3f, 0.4f, -0.3f}), v3{-10.3f, 0.4f, -10.3f} - normalised({-0.3f, 0.4f, -0.3f})},
        // The centre is beside the long edge while its projection still
        // falls within the first edge's span: the long edge is the one
        // that touches.
        {"beside the long edge", level, {5.5f, 0.3f, 5.5f}, 1, 1 - hyp, normalised({0.5f, 0.3f, 0.5f}),
            v3{5.5f, 0.3f, 5.5f} - normalised({0.5f, 0.3f, 0.5f})},
        {"deep beside a steep one", steep, steep_under, 1, 0, {}, {}},
    };
    for (const sphere_case& k : cases) {
        v3 point = {99, 99, 99}, normal = {99, 99, 99};
        float depth = sphere_triangle(&point, &normal, k.centre, k.radius, k.tri);
        if (k.depth > 0) {
            EXPECT_NEAR(depth, k.depth, tol) << k.name;
            expect_near3(normalised(normal), k.normal, tol, k.name);
            expect_near3(point, k.point, tol, k.name);
        } else if (k.depth < 0) {
            EXPECT_NEAR(depth, k.depth, tol) << k.name;
        } else {
            EXPECT_LE(depth, 0.0f) << k.name;
        }
    }
}

// A front wheel: axle along x, radii 0.8333 and 0.3333 ft.
constexpr float r1 = 0.8333f, r2 = 0.3333f;
const v3 axle_x = {1, 0, 0};

struct wheel_case {
    const char* name;
    triangle tri;
    v3 centre;
    float depth;      // expected from wheel_triangle_deepest; <= 0 none
    float first_hit;  // expected from wheel_triangle
    v3 normal, point; // checked when depth > 0
    bool check_point;
};

TEST(WheelTriangle, HandWorkedCases)
{
    constexpr float edge_depth = r2 - 1.0f / 1048576.0f;
    // A level triangle beside the wheel, in front of it (z >= 0.3); its edge
    // along x at z = 0.3 passes through the disc.
    triangle ahead = {{{-5, 0, 0.3f}, {-5, 0, 5}, {5, 0, 0.3f}}};
    v3 crossing_centre = {0, r1 - 0.2f, 0};
    v3 through_disc = normalised(crossing_centre - v3{0, 0, 0.3f});
    // A level triangle whose nearest corner lies over the disc, 0.1 beside
    // the wheel plane.
    triangle beside = {{{0.1f, 0.3f, 0}, {3, 0.3f, 1}, {3, 0.3f, -1}}};

    const wheel_case cases[] = {
        {"above, tyre reaching 0.1 into the plane", level, {0, r1 + r2 - 0.1f, 0}, 0.1f, 0.1f, {0, 1, 0},
            {0, -0.1f, 0}, true},
        {"above, clear of the plane", level, {0, r1 + r2 + 0.5f, 0}, -0.5f, -0.5f, {}, {}, false},
        {"crossing, circle 0.2 under the plane", level, {0, r1 - 0.2f, 0}, r2 + 0.2f, r2 + 0.2f, {0, 1, 0},
            {0, -0.2f - r2, 0}, true},
        {"crossing beside it, an edge through the disc", ahead, crossing_centre, edge_depth, edge_depth,
            through_disc, {}, false},
        {"sunk", level, {0, -2, 0}, 2 * r1, 2 * r1, {0, 1, 0}, {0, -2 - r1, 0}, true},
        {"a corner over the disc beside it", beside, {0, 0, 0}, r2 - 0.1f, 0, {-1, 0, 0}, {0.1f, 0.3f, 0},
            true},
    };
    for (const wheel_case& k : cases) {
        v3 point = {99, 99, 99}, normal = {99, 99, 99};
        float depth = wheel_triangle_deepest(&point, &normal, k.centre, axle_x, r1, r2, k.tri);
        EXPECT_NEAR(depth, k.depth, tol) << k.name;
        if (k.depth > 0) {
            expect_near3(normalised(normal), k.normal, tol, k.name);
            if (k.check_point)
                expect_near3(point, k.point, tol, k.name);
        }
        v3 p2 = {99, 99, 99}, n2 = {99, 99, 99};
        float first = wheel_triangle(&p2, &n2, k.centre, axle_x, r1, r2, k.tri);
        EXPECT_NEAR(first, k.first_hit, tol) << k.name;
        if (first == 0.0f)
            expect_near3(p2, {99, 99, 99}, 0, "untouched when nothing found");
    }
}

TEST(WheelTriangle, EdgeThroughDiscNormalIsAcrossTheEdge)
{
    triangle ahead = {{{-5, 0, 0.3f}, {-5, 0, 5}, {5, 0, 0.3f}}};
    // A tilted axle still gives a normal perpendicular to the edge that cuts
    // the disc, pointing away from the ground.
    v3 axle = normalised({1, 0, 0.2f});
    v3 point, normal;
    float depth = wheel_triangle(&point, &normal, {0, r1 - 0.25f, 0}, axle, r1, r2, ahead);
    ASSERT_GT(depth, 0.0f);
    EXPECT_NEAR(depth, r2 - 1.0f / 1048576.0f, 1e-6f);
    EXPECT_NEAR(v3_dot(normalised(normal), {1, 0, 0}), 0.0f, tol);
    EXPECT_GT(normal.y, 0.0f);
}

// Distance of a point from the circle and from the disc, in double.
double circle_distance(v3 p, v3 c, v3 a, double r)
{
    double dx = p.x - c.x, dy = p.y - c.y, dz = p.z - c.z;
    double al = std::sqrt(double(a.x) * a.x + double(a.y) * a.y + double(a.z) * a.z);
    double ax = a.x / al, ay = a.y / al, az = a.z / al;
    double along = dx * ax + dy * ay + dz * az;
    double px = dx - along * ax, py = dy - along * ay, pz = dz - along * az;
    double across = std::sqrt(px * px + py * py + pz * pz);
    return std::sqrt((across - r) * (across - r) + along * along);
}

double disc_distance(v3 p, v3 c, v3 a, double r)
{
    double dx = p.x - c.x, dy = p.y - c.y, dz = p.z - c.z;
    double al = std::sqrt(double(a.x) * a.x + double(a.y) * a.y + double(a.z) * a.z);
    double along = (dx * a.x + dy * a.y + dz * a.z) / al;
    double across = std::sqrt(std::max(0.0, dx * dx + dy * dy + dz * dz - along * along));
    double out = across > r ? across - r : 0.0;
    return std::sqrt(out * out + along * along);
}

// The edge and corner pass against a brute-force minimum: every edge
// sampled finely against the circle, every corner against the disc.
TEST(WheelEdgeTest, NewtonOnTheQuarticFindsTheSampledMinimum)
{
    unsigned seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return float((seed >> 8) & 0xffff) / 65535.0f; // 0..1
    };
    int checked = 0, close = 0;
    double worst = 0;
    for (int trial = 0; trial < 300; trial++) {
        v3 c = {0, 0, 0};
        v3 a = normalised({next() - 0.5f, (next() - 0.5f) * 0.6f, next() - 0.5f});
        triangle tri;
        for (v3& v : tri.v)
            v = {(next() - 0.5f) * 4, -0.4f - next() * 1.2f, (next() - 0.5f) * 4};
        v3 n = v3_cross(tri.v[1] - tri.v[0], tri.v[2] - tri.v[0]);
        if (v3_length(n) < 0.5f)
            continue; // skip slivers
        if (n.y < 0)
            std::swap(tri.v[1], tri.v[2]), n = -n;

        double brute = 1e9;
        for (int i = 0; i < 3; i++) {
            v3 p0 = tri.v[i], d = tri.v[(i + 1) % 3] - tri.v[i];
            for (int k = 0; k <= 20000; k++) {
                v3 p = p0 + d * (float(k) / 20000.0f);
                brute = std::min(brute, circle_distance(p, c, a, r1));
            }
        }
        for (const v3& v : tri.v)
            brute = std::min(brute, disc_distance(v, c, a, r1));

        v3 point, normal;
        float got = wheel_edge_test(&point, &normal, c, a, r1, r2, tri, n);
        // The reported point is on the ground at the reported distance: to
        // the disc for a corner, to the circle for an edge point.
        bool at_corner = false;
        for (const v3& v : tri.v)
            at_corner |= v3_length(point - v) == 0.0f;
        double at_point = at_corner ? disc_distance(point, c, a, r1) : circle_distance(point, c, a, r1);
        EXPECT_NEAR(at_point, got, 1e-4) << "trial " << trial;
        // So it is never nearer than the true minimum; four Newton steps
        // from two starts come within about a centimetre of it, mostly far
        // closer.
        EXPECT_GT(got, brute - 1e-4) << "trial " << trial;
        EXPECT_LT(got, brute + 0.02) << "trial " << trial;
        if (got < brute + 1e-3)
            close++;
        worst = std::max(worst, std::fabs(got - brute));
        checked++;
    }
    EXPECT_GT(close, checked * 9 / 10);
    EXPECT_GT(checked, 200);
    printf("edge pass: %d triangles, %d within 1e-3 ft of sampling, worst %.2e ft\n", checked, close, worst);
}

// Triangles all round a wheel, near and far, large and small, at positions
// of a track and far out: the edge test that spares edges lying farther
// than a corner gives what the search of every edge gives, bit for bit.
TEST(WheelEdgeTest, SparingFarEdgesChangesNoAnswer)
{
    uint32_t seed = 8642;
    auto unit = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / 16777216.0f;
    };
    struct place {
        v3 centre;
        float size; // of the triangles' spread about the wheel
    } places[] = {{{500, 80, 700}, 3.0f}, {{12, -3, 900}, 1.5f}, {{1000, 20, 20}, 6.0f}, {{30000, 10, -30000}, 3.0f}};
    int corners = 0, edges = 0;
    for (const place& at : places) {
        for (int n = 0; n < 30000; n++) {
            v3 c = at.centre + v3{unit(), unit(), unit()};
            v3 a = {unit() - 0.5f, 0.6f * (unit() - 0.5f), unit() - 0.5f};
            float r1 = 0.8f + 0.4f * unit(), r2 = 0.2f + 0.2f * unit();
            triangle t;
            for (v3& v : t.v)
                v = c + v3{at.size * (unit() - 0.5f), at.size * (unit() - 0.7f), at.size * (unit() - 0.5f)};
            if (n % 7 == 0)
                t.v[2] = t.v[1]; // one edge of no length
            v3 tn = v3_cross(t.v[1] - t.v[0], t.v[2] - t.v[0]);
            v3 p_all = {}, n_all = {}, p_spared = {}, n_spared = {};
            float all = wheel_edge_test_every_edge(&p_all, &n_all, c, a, r1, r2, t, tn);
            float spared = wheel_edge_test(&p_spared, &n_spared, c, a, r1, r2, t, tn);
            ASSERT_EQ(memcmp(&all, &spared, sizeof all), 0) << "case " << n << ": " << spared << " for " << all;
            ASSERT_EQ(memcmp(&p_all, &p_spared, sizeof p_all), 0) << "case " << n;
            ASSERT_EQ(memcmp(&n_all, &n_spared, sizeof n_all), 0) << "case " << n;
            bool at_corner = false;
            for (const v3& v : t.v)
                at_corner |= memcmp(&v, &p_all, sizeof v) == 0;
            corners += at_corner;
            edges += !at_corner;
        }
    }
    // Both kinds of nearest point are met.
    EXPECT_GT(corners, 10000);
    EXPECT_GT(edges, 10000);
}

TEST(WheelEdgeTest, ACornerUnderTheTyrePushesAwayFromTheRim)
{
    // A corner in the wheel plane just under the rim: the push is up towards
    // the rim, never along the axle.
    v3 corner = {0, -0.9f, 0};
    const triangle ridges[] = {
        {{corner, {-1, -1.9f, 1}, {1, -1.9f, 1}}},
        {{corner, corner, corner}}, // no edges at all: the corner alone
    };
    for (const triangle& tri : ridges) {
        v3 n = v3_cross(tri.v[1] - tri.v[0], tri.v[2] - tri.v[0]);
        if (v3_length(n) == 0)
            n = {0, 1, 0};
        v3 point, normal;
        float distance = wheel_edge_test(&point, &normal, {0, 0, 0}, axle_x, r1, r2, tri, n);
        EXPECT_NEAR(distance, 0.9f - r1, tol);
        expect_near3(point, corner, tol, "the corner");
        expect_near3(normalised(normal), {0, 1, 0}, tol, "towards the rim");
    }
    // Through the deepest test the corner under the tyre is a contact.
    v3 point, normal;
    float depth = wheel_triangle_deepest(&point, &normal, {0, 0, 0}, axle_x, r1, r2, ridges[0]);
    EXPECT_NEAR(depth, r2 - (0.9f - r1), tol);
    EXPECT_GT(normalised(normal).y, 0.99f);
}

TEST(WheelTriangle, AWheelLyingFlatIsStillAnswered)
{
    // Axle along the triangle's normal: every circle point is equally low.
    v3 point, normal;
    float depth = wheel_triangle_deepest(&point, &normal, {0, 0.2f, 0}, {0, 1, 0}, r1, r2, level);
    EXPECT_NEAR(depth, r2 - 0.2f, tol);
    EXPECT_TRUE(std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z));
    expect_near3(normalised(normal), {0, 1, 0}, tol, "flat wheel");
}

TEST(GroundNormal, NeverDownward)
{
    struct row {
        v3 in, out;
    };
    const row rows[] = {
        {{0, 2, 0}, {0, 1, 0}},
        {{0.6f, 0.8f, 0}, {0.6f, 0.8f, 0}},
        {{0.5f, -0.5f, 0}, {1, 0, 0}},             // made horizontal
        {{0.01f, -1, 0}, {0, 1, 0}},               // too little horizontal part
        {{0.03f, -0.01f, -0.04f}, {0.6f, 0, -0.8f}}, // short, but mostly horizontal
        {{0, 0, 0}, {0, 1, 0}},
        // The horizontal part is judged before the normal is made unit: a
        // long normal keeps its side, a short one steep enough turns up.
        {{0.05f, -2, 0}, {1, 0, 0}},
        {{0.02f, -0.5f, 0.02f}, {0, 1, 0}},
        // The side is kept from a horizontal part of 1/32 on (squared 1/1024).
        {{0.031f, -1, 0}, {0, 1, 0}},
        {{0.0317f, -1, 0}, {1, 0, 0}},
        {{0, -1, -0.04f}, {0, 0, -1}},
        {{0.03f, -1, 0.03f}, {0.7071068f, 0, 0.7071068f}},
    };
    for (const row& r : rows)
        expect_near3(clean_ground_normal(r.in), r.out, tol, "clean-up");
}


// Wheels against triangles all round them, each told a floor: where the
// floored test says a depth above the floor it is the full test's, bit for
// bit, and where it says one at or under the floor so is the full test's.
TEST(WheelTriangle, AFlooredTestMissesNothingDeeperThanItsFloor)
{
    uint32_t seed = 12345;
    auto unit = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / 16777216.0f;
    };
    int cut = 0, deeper = 0, edges_deeper = 0;
    for (int n = 0; n < 200000; n++) {
        v3 c = {500.0f + 4.0f * unit(), 80.0f + 4.0f * unit(), 700.0f + 4.0f * unit()};
        v3 a = {unit() - 0.5f, unit() - 0.5f, unit() - 0.5f};
        float r1 = 0.8f + 0.4f * unit(), r2 = 0.2f + 0.2f * unit();
        triangle t;
        for (v3& v : t.v)
            v = c + v3{5.0f * unit() - 2.5f, 3.0f * unit() - 2.0f, 5.0f * unit() - 2.5f};
        float floor = 0.8f * unit() - 0.3f;
        v3 p_full = {}, n_full = {}, p_floor = {}, n_floor = {};
        float full = wheel_triangle_deepest(&p_full, &n_full, c, a, r1, r2, t);
        float floored = wheel_triangle_deeper(&p_floor, &n_floor, c, a, r1, r2, t, floor);
        if (floored > floor) {
            ASSERT_EQ(memcmp(&floored, &full, sizeof full), 0) << "case " << n;
            ASSERT_EQ(memcmp(&p_floor, &p_full, sizeof p_full), 0) << "case " << n;
            ASSERT_EQ(memcmp(&n_floor, &n_full, sizeof n_full), 0) << "case " << n;
            deeper++;
        } else {
            ASSERT_LE(full, floor) << "case " << n << ": the full test finds " << full << " over a floor of "
                                   << floor;
            cut += floored != full;
        }
        // Deeper than the floor by way of the edges and corners alone.
        v3 p, nn;
        edges_deeper += full > floor && wheel_triangle(&p, &nn, c, a, r1, r2, t) == 0.0f;
    }
    // The floor cuts tests short, and edges decide some of the deeper ones.
    EXPECT_GT(cut, 1000);
    EXPECT_GT(deeper, 1000);
    EXPECT_GT(edges_deeper, 1000);
}

// The walk over a run in its order, each triangle asked to beat the depth
// found so far: what a run's test must answer, and the triangle that gave
// it (-1 for none).
struct walk_answer {
    float depth = 0.0f;
    v3 point = {0, 0, 0}, normal = {0, 0, 0};
    int winner = -1;
};

walk_answer walk_in_order(v3 c, v3 a, float r1, float r2, const triangle* run, int count)
{
    walk_answer out;
    for (int k = 0; k < count; k++) {
        v3 p, nn;
        float d = wheel_triangle_deeper(&p, &nn, c, a, r1, r2, run[k], out.depth);
        if (d > out.depth) {
            out.depth = d;
            out.point = p;
            out.normal = nn;
            out.winner = k;
        }
    }
    return out;
}

// Runs of triangles under a wheel, tested as one run, against the walk over
// them one by one, each told the deepest so far and the strictly deepest
// kept: the same depth, point and normal, bit for bit. The runs are pieces
// of bumpy height fields (neighbours sharing edges, where one triangle's
// plane decides and the next needs its edges), with triangles repeated so
// that equal depths meet and the first must win.
TEST(WheelTriangle, ARunOfTrianglesGivesWhatTheWalkInOrderGives)
{
    uint32_t seed = 424242;
    auto unit = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / 16777216.0f;
    };
    int found = 0, ties = 0, edges_won = 0;
    for (int n = 0; n < 40000; n++) {
        v3 c = {300.0f + 2.0f * unit(), 40.0f + 1.5f * unit(), 200.0f + 2.0f * unit()};
        v3 a = n % 3 == 0 ? v3{1.0f, 0.02f * (unit() - 0.5f), 0.0f} : v3{unit() - 0.5f, 0.6f * (unit() - 0.5f), unit() - 0.5f};
        float r1 = 0.9f + 0.3f * unit(), r2 = 0.2f + 0.15f * unit();
        // A patch of cells round the wheel, 1 to 4 a side, at heights about
        // the tyre's bottom.
        int columns = 1 + int(4.0f * unit()) % 4, rows = 1 + int(4.0f * unit()) % 4;
        float spacing = 0.6f + 0.8f * unit();
        float x0 = c.x - 0.5f * spacing * float(columns), z0 = c.z - 0.5f * spacing * float(rows);
        float heights[5][5];
        for (auto& row : heights)
            for (float& h : row)
                h = c.y - r1 - r2 + 0.6f * (unit() - 0.5f);
        triangle run[wheel_run_limit];
        int count = 0;
        for (int j = 0; j < rows; j++)
            for (int i = 0; i < columns; i++) {
                auto at = [&](int ii, int jj) {
                    return v3{x0 + spacing * float(ii), heights[jj][ii], z0 + spacing * float(jj)};
                };
                int d = ((i ^ j) & 1) == 0 ? 1 : 0;
                run[count++] = {{at(i, j), at(i, j + 1), at(i + 1, j + d)}};
                run[count++] = {{at(i + 1, j + 1), at(i + 1, j), at(i, j + 1 - d)}};
            }
        // Repeats, so that two triangles of the run are equally deep.
        for (int k = 0; k < 2 && count < wheel_run_limit; k++)
            if (unit() < 0.5f) {
                int from = int(unit() * float(count)) % count;
                int to = int(unit() * float(count + 1)) % (count + 1);
                for (int m = count; m > to; m--)
                    run[m] = run[m - 1];
                run[to] = run[from < to ? from : from + 1];
                count++;
            }

        walk_answer walked = walk_in_order(c, a, r1, r2, run, count);
        float best = walked.depth;
        v3 best_point = walked.point, best_normal = walked.normal;
        int winner = walked.winner;
        v3 p, nn;
        float got = wheel_triangles_deepest(&p, &nn, c, a, r1, r2, run, count);
        ASSERT_EQ(memcmp(&got, &best, sizeof best), 0) << "case " << n << ": " << got << " for " << best;
        ASSERT_EQ(memcmp(&p, &best_point, sizeof p), 0) << "case " << n;
        ASSERT_EQ(memcmp(&nn, &best_normal, sizeof nn), 0) << "case " << n;
        if (winner < 0)
            continue;
        found++;
        v3 wp, wn;
        edges_won += wheel_triangle(&wp, &wn, c, a, r1, r2, run[winner]) == 0.0f;
        for (int k = winner + 1; k < count; k++) {
            v3 tp, tn;
            float d = wheel_triangle_deepest(&tp, &tn, c, a, r1, r2, run[k]);
            ties += memcmp(&d, &best, sizeof d) == 0;
        }
    }
    // Contacts of both kinds, and equal depths after the first.
    EXPECT_GT(found, 10000);
    EXPECT_GT(edges_won, 500);
    EXPECT_GT(ties, 1000);
}

// Runs of triangles under a wheel told bounds on their depths: bounds that
// hold (each triangle's own depth, or more, or none at all) leave the answer
// of the walk over the run as it was, bit for bit; a bound that does not
// hold shows that a triangle bounded below a depth found is not tested.
TEST(WheelTriangle, BoundsThatHoldLeaveARunsAnswerAsItWas)
{
    uint32_t seed = 97531;
    auto unit = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / 16777216.0f;
    };
    int found = 0, passed_over = 0;
    for (int n = 0; n < 20000; n++) {
        v3 c = {300.0f + 2.0f * unit(), 40.0f + 1.5f * unit(), 200.0f + 2.0f * unit()};
        v3 a = {unit() - 0.5f, 0.6f * (unit() - 0.5f), unit() - 0.5f};
        float r1 = 0.9f + 0.3f * unit(), r2 = 0.2f + 0.15f * unit();
        int count = 2 + int(10.0f * unit());
        triangle run[wheel_run_limit];
        float depths[wheel_run_limit], most[wheel_run_limit];
        for (int k = 0; k < count; k++) {
            // Patches of ground about the tyre's bottom, some repeated so
            // that equal depths meet.
            if (k > 0 && unit() < 0.15f) {
                run[k] = run[int(unit() * float(k)) % k];
            } else {
                v3 corner = c + v3{3.0f * unit() - 1.5f, -r1 - r2 + 0.6f * (unit() - 0.5f), 3.0f * unit() - 1.5f};
                float size = 0.5f + 1.5f * unit();
                run[k] = {{corner, corner + v3{0.0f, 0.3f * (unit() - 0.5f), size},
                    corner + v3{size, 0.3f * (unit() - 0.5f), size * (unit() < 0.5f ? 1.0f : 0.0f)}}};
            }
            v3 p, nn;
            depths[k] = wheel_triangle_deepest(&p, &nn, c, a, r1, r2, run[k]);
            float pick = unit();
            most[k] = pick < 0.2f ? FLT_MAX : (pick < 0.3f ? NAN : depths[k] + (pick < 0.6f ? 0.0f : 0.1f * unit()));
        }
        walk_answer walked = walk_in_order(c, a, r1, r2, run, count);
        float best = walked.depth;
        v3 best_point = walked.point, best_normal = walked.normal;
        int winner = walked.winner;
        v3 p, nn;
        float got = wheel_triangles_deepest_within(&p, &nn, c, a, r1, r2, run, most, count);
        ASSERT_EQ(memcmp(&got, &best, sizeof best), 0) << "case " << n << ": " << got << " for " << best;
        ASSERT_EQ(memcmp(&p, &best_point, sizeof p), 0) << "case " << n;
        ASSERT_EQ(memcmp(&nn, &best_normal, sizeof nn), 0) << "case " << n;
        if (winner < 0)
            continue;
        found++;

        // The winner said to be no deeper than the next deepest decided by
        // the plane cases less twice the slack, every other triangle bounded
        // by its own depth: that one is tested first, and the winner passed
        // over.
        float next = 0.0f;
        for (int k = 0; k < count; k++) {
            v3 tp, tn;
            bool decided = wheel_triangle(&tp, &tn, c, a, r1, r2, run[k]) != 0.0f;
            if (decided && memcmp(&run[k], &run[winner], sizeof(triangle)) != 0 && depths[k] > next)
                next = depths[k];
        }
        if (!(next > 4.0f * deeper_slack && next < best))
            continue;
        for (int k = 0; k < count; k++)
            most[k] = memcmp(&run[k], &run[winner], sizeof(triangle)) == 0 ? next - 2.0f * deeper_slack : depths[k];
        float without = wheel_triangles_deepest_within(&p, &nn, c, a, r1, r2, run, most, count);
        EXPECT_LT(without, best) << "case " << n;
        passed_over += without < best;
    }
    EXPECT_GT(found, 5000);
    EXPECT_GT(passed_over, 300);
}

} // namespace
