// The contact tests' own geometry: single-precision vectors, circles, planes,
// and spheres and wheels (tori) against one triangle; and the reads of the
// height grid and the shapes' first tests that the wheel, shape and roost
// tests share.
#pragma once

#include "sim/sim.h"
#include "track/track.h"

#include <cmath>

// ---------------------------------------------------------------------------
// Vectors
// ---------------------------------------------------------------------------

// Handed to or back from a call that is not taken in line, a v3 is written
// to memory a number at a time and read back two at once, and that read
// waits for the writes to land: the hot tests take theirs by reference or
// in line.
struct v3 {
    float x, y, z;
};

inline v3 operator+(v3 a, v3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline v3 operator-(v3 a, v3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline v3 operator-(v3 a) { return {-a.x, -a.y, -a.z}; }
inline v3 operator*(v3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline v3 operator/(v3 a, float s) { return {a.x / s, a.y / s, a.z / s}; }
inline float v3_dot(v3 a, v3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline v3 v3_cross(v3 a, v3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float v3_length(v3 a) { return std::sqrt(v3_dot(a, a)); }
inline v3 v3_load(const float* p) { return {p[0], p[1], p[2]}; }
inline v3 v3_load(const dReal* p) { return {float(p[0]), float(p[1]), float(p[2])}; }
inline void v3_store(v3 a, float* out)
{
    out[0] = a.x;
    out[1] = a.y;
    out[2] = a.z;
}

// 2^-20: the smallest length the tests treat as a real separation.
constexpr float contact_epsilon = 1.0f / 1048576.0f;

// A triangle of the ground. Its normal (v1 - v0) x (v2 - v0) points to the
// side the tests treat as outside (up, for the height field).
struct triangle {
    v3 v[3];
};

// ---------------------------------------------------------------------------
// Circles, planes, lines
// ---------------------------------------------------------------------------

// The point of the circle (centre c, radius r, in the plane through c
// perpendicular to axis a) nearest to p. A point on the axis gets a fixed
// choice among the equally near circle points.
v3 nearest_on_circle(v3 c, v3 a, float r, v3 p);

// |(p - q) . d| / |d|: the distance of p from the plane through q with normal d.
float point_plane_distance(v3 q, v3 d, v3 p);

// Where the line p0 + t d meets the plane through q with normal nq: 1 and the
// point, or 0 and p0 when the line runs parallel to the plane.
int line_plane_intersect(v3* out, v3 p0, v3 d, v3 q, v3 nq);

// The circle point nearest to p moved by -x n: the tyre surface under a
// contact normal n when x is the tube radius.
v3 torus_surface_point(v3 p, v3 n, v3 c, v3 a, float r1, float x);

// ---------------------------------------------------------------------------
// Penetration tests against one triangle. Each returns the depth (> 0 a
// contact) and writes the contact point and a normal pointing from the ground
// towards the wheel or sphere (not always normalised).
// ---------------------------------------------------------------------------

float sphere_triangle(v3* point, v3* normal, v3 c, float r, const triangle& t);

// Wheel of centre c, axle a, major radius r1 and tube radius r2: the circle
// above, crossing or sunk under the triangle's plane. 0 (outputs untouched)
// when none of these finds the triangle.
float wheel_triangle(v3* point, v3* normal, v3 c, v3 a, float r1, float r2, const triangle& t);

// As wheel_triangle, then r2 minus the distance to the triangle's edges and
// corners when the three cases find nothing.
float wheel_triangle_deepest(v3* point, v3* normal, v3 c, v3 a, float r1, float r2,
    const triangle& t);

// As wheel_triangle_deepest where that may be deeper than floor; elsewhere
// a depth no deeper than floor, and the outputs perhaps untouched. The walk
// after the deepest triangle passes the deepest so far as the floor.
constexpr float deeper_slack = 1.0f / 64.0f;
float wheel_triangle_deeper(v3* point, v3* normal, v3 c, v3 a, float r1, float r2, const triangle& t,
    float floor);

// The deepest of a run of triangles (at most wheel_run_limit), exactly as
// a walk over them in order with wheel_triangle_deeper, each told the
// deepest so far, keeps the strictly deepest (the first of equal depths):
// its depth, point and normal; 0 (and points of 0) when none is deeper
// than 0. Triangles that cannot be the deepest are spared the edge test.
constexpr int wheel_run_limit = 128;
float wheel_triangles_deepest(v3* point, v3* normal, v3 c, v3 a, float r1, float r2, const triangle* t, int count);
// The same, told for each triangle a depth most[k] that it cannot exceed
// by the rounding of its tests (FLT_MAX where nothing is known): a
// triangle so bounded to no deeper than a depth already found is not
// tested at all. The answer is the one without the bounds, bit for bit.
float wheel_triangles_deepest_within(v3* point, v3* normal, v3 c, v3 a, float r1, float r2, const triangle* t,
    const float* most, int count);

// The smallest distance between the wheel's circle and the triangle's edges
// (and its disc and the corners), with the nearest ground point and a normal
// from the ground towards the wheel. n is the triangle's normal.
float wheel_edge_test(v3* point, v3* normal, v3 c, v3 a, float r1, float r2, const triangle& t, v3 n);
// The same with every edge searched, where wheel_edge_test spares those
// lying farther from the circle than a corner: the same answer, bit for bit.
float wheel_edge_test_every_edge(v3* point, v3* normal, v3 c, v3 a, float r1, float r2, const triangle& t, v3 n);

// ---------------------------------------------------------------------------
// Height-field cells
// ---------------------------------------------------------------------------

// The two triangles of grid cell (i, j), in test order. Indices outside the
// grid read the border heights, so the ground continues level beyond it.
void terrain_cell_triangles(const terrain* t, int i, int j, triangle out[2]);

// The grid cells within reach of a point: i0 <= i < i1, j0 <= j < j1.
struct cell_range {
    int i0, i1, j0, j1;
};
cell_range terrain_cells_under(const terrain* t, v3 c, float reach);
// The grid index floor(v) (ceil(v)), held within +-2^30; 0 for a value
// holding no number.
int cell_floor_index(float v);
int cell_ceil_index(float v);
// The same with a reach of its own along x and along z.
cell_range terrain_cells_under_box(const terrain* t, v3 c, float reach_x, float reach_z);

// The tyre's reach from the wheel centre along a ground axis whose part
// along the unit axle is axle_part, with a little slack for the contact
// tests' rounding; at most the wheel's reach (major plus tube radius).
constexpr float tyre_reach_slack = 1.0f / 16.0f;
float tyre_reach(const wheel_contact* w, float axle_part);
// The cells under the wheel that its tyre can reach: every contact the
// deepest wheel test can find lies in them.
cell_range tyre_cells_under(const terrain* t, const wheel_contact* w);
// The depths the two triangles of a grid cell (as terrain_cell_triangles
// gives them: the cell's square x0..x1 by z0..z1, split from (x0, z0) to
// (x1, z1) when `rising`, else from (x1, z0) to (x0, z1)) cannot exceed by
// more than the rounding of the wheel tests, under a wheel of centre c,
// major radius r1 and tube radius r2; FLT_MAX for a triangle that may be
// any deeper (one under or near the centre, or too near it).
void ground_cell_rooms(v3 c, float r1, float r2, float x0, float x1, float z0, float z1, int rising,
    const triangle tri[2], float most[2]);
// The deepest wheel test over the given cells, every triangle tested in full.
int collide_wheel_terrain_deepest_in(const terrain* t, const wheel_contact* w, cell_range r, float point[3],
    float normal[3], float* depth);

// 1 when every grid point of the cells within reach of c (the cells the
// walks would test) lies lower than `lowest` by more than the slack: a
// sphere or shape whose lowest point that is touches none of their
// triangles. 0 when it may touch, and for ranges wider than the span.
constexpr float ground_below_slack = 1.0f / 16.0f;
constexpr int ground_below_span = 16;
int ground_below(const terrain* t, v3 c, float reach, float lowest);
// The same over cells already found.
int ground_below_cells(const terrain* t, cell_range r, float lowest);
// The highest grid point of the cells (as ground_below_cells reads them)
// in *highest; 0, setting nothing, for ranges wider than the span.
int ground_highest_cells(const terrain* t, cell_range r, float* highest);

// The highest grid point of cells that hold every cell the ground tests of
// `count` shapes (each at its position) look at, for those shapes and for
// each of their spheres: the cells under the box round them all, a foot
// beyond each shape's bounding radius. 0, setting nothing, where that
// cannot be said (cells wider than the span, a grid so small that cell
// ranges are cut down, a position too far off or holding no number).
int shapes_ground_highest(const terrain* t, const shape_instance* const* shapes, const float (*positions)[3],
    int count, float* highest);
// 1 when the shape, by its bounding radius alone, is above such a highest
// point of a group it is one of (null when none is known): it touches no
// ground, whatever its rotation.
int shape_above_group(const shape_instance* s, const float position[3], const terrain* t, const float* group_highest);
// collide_shape_terrain told such a highest point of a group the shape is
// one of (null when none is known): the same contacts, in the same order.
int collide_shape_terrain_in_group(shape_instance* s, dBodyID body, const float position[3], const float rotation[9],
    const terrain* t, const float* group_highest);

// The height at grid point (i, j), the indices held to the grid, as the
// wheel tests read it.
inline float grid_height_clamped(const terrain* t, int i, int j)
{
    int n = t->grid_size;
    i = i < 0 ? 0 : (i >= n ? n - 1 : i);
    j = j < 0 ? 0 : (j >= n ? n - 1 : j);
    return t->heights[size_t(i) + size_t(n) * size_t(j)];
}

// The k-th (0 .. count - 1) of count rows or columns from base, taken from
// the middle outwards: for count 4 the order is base + 1, + 2, + 0, + 3.
int middle_out(int base, int count, int k);

// The tile type under world (x, z): the tile map's byte of the tile holding
// the point, beyond the field the border tile's; 0 without a tile map.
int tile_under(const terrain* t, float x, float z);

// A contact normal made fit for the ground: never downward (made horizontal,
// or straight up when too little of it is horizontal), unit length. Here,
// so that the contact tests take it in line (see v3).
inline v3 clean_ground_normal(v3 n)
{
    // The downward test reads the normal as the triangle test gave it; only
    // then is it made unit length.
    if (n.y < 0.0f) {
        if (n.x * n.x + n.z * n.z >= 1.0f / 1024.0f)
            n.y = 0.0f;
        else
            n = {0.0f, 1.0f, 0.0f};
    }
    float length = v3_length(n);
    // A normal of no length (or not a number) cannot be normalised: up.
    if (!(length > 0.0f))
        return {0.0f, 1.0f, 0.0f};
    return n / length;
}

// Bit j set for each of the first `count` spheres (at most 64) that is not
// wholly outside the ball of radius `reach` round `centre` by more than the
// shape tests' slack of 1/16 ft (a sphere holding no number never is), and,
// with `odd_radius`, for each whose radius is negative, 1024 ft or more, or
// no number. Every answer is the one the plain per-sphere test gives.
uint64_t spheres_not_clear(const collision_sphere* spheres, int count, v3 centre, float reach, int odd_radius);

// 1 when the rotation's rows are unit length and square to each other to
// within 2^-20 (in their squared lengths and dot products): it turns a
// shape's spheres into the world within far less than the shape tests'
// slack of where a true turn would. ODE's own rotations are that near.
bool near_turn(const float r[9]);

// 1 when the ball of radius `reach` round `centre` lies outside a part's
// box (box_low .. box_high in the body's frame), put in the world at this
// pose, by more than the shape tests' slack: no sphere the box holds can
// touch anything inside the ball, if the rotation is a turn (near_turn,
// which callers ask only when this says 1: most tests do not get that far).
// 0 when that cannot be said (no box known, a position or radius out of
// range, a number that is none). The rotation is taken as rows; its
// transpose takes the world into the body's frame.
bool ball_clear_of_part_box(int box_known, const float box_low[3], const float box_high[3],
    const float position[3], const float rotation[9], v3 centre, float reach);

// A part's box posed for the box test, laid out a lane an axis: the
// position and the rotation's three rows, each padded with a 0, and the
// box's corners. posed_box_set fills it (posed_box_pose the pose alone); ball_clear_of_posed_box is
// ball_clear_of_part_box_in_range on it, in the same float operations, and
// posed_box_near_turn is near_turn of its rows.
struct posed_box {
    alignas(16) float position[4];
    alignas(16) float rows[3][4];
    alignas(16) float low[4];
    alignas(16) float high[4];
    int32_t known;
};
void posed_box_set(posed_box* out, const collision_shape* shape, const float position[3], const float rotation[9]);
void posed_box_pose(posed_box* out, const float position[3], const float rotation[9]);
// The centre (as spheres_not_clear_of_box's and spring_contact's v3s) comes
// by reference (see v3).
bool ball_clear_of_posed_box(const posed_box& box, const v3& centre, float reach);
bool posed_box_near_turn(const posed_box& box);

// 1 when two posed boxes (each holding its shape's spheres whole, their
// rotations near a turn) lie apart along an axis of one of them by more than
// twice the slack, with positions within 16384 ft and extents within 64 ft:
// then every sphere of either is clear of the other's box, as
// ball_clear_of_posed_box finds it, and the shapes meet nowhere. 0 when
// that cannot be said (a box not known, out of range, a number that is none).
bool posed_boxes_apart(const posed_box& a, const posed_box& b);

// spheres_not_clear (without odd radii) less the spheres that lie outside the
// box by more than the slack, each by ball_clear_of_posed_box with the
// sphere's own centre and radius, where box_test_in_range takes its centre:
// for a box whose position is in range and whose rotation is near a turn.
uint64_t spheres_not_clear_of_box(const collision_sphere* spheres, int count, const v3& centre, float reach,
    const posed_box& box);

// A count that changes whenever a shape instance is made or a shape's box
// is found: a copy of an instance's bounding radius and box, taken with its
// address, holds while the count is the one it was taken at.
uint64_t collision_shape_changes();

// Whether a point is in the range where the box test's rounding is known
// (ball_clear_of_part_box says 0 for a position or centre that is not), and
// the test for a caller that has found both its position and centre so.
bool box_test_in_range(const float p[3]);
bool ball_clear_of_part_box_in_range(int box_known, const float box_low[3], const float box_high[3],
    const float position[3], const float rotation[9], v3 centre, float reach);

// collide_shapes and collide_shape_wheel past their first tests (the
// bounding-radius and box tests, which find a pair apart before anything
// else is read): for a caller that has made those very tests itself and
// found the pair not apart.
int collide_shapes_screened(shape_instance* a, dBodyID body_a, const float position_a[3],
    const float rotation_a[9], shape_instance* b, dBodyID body_b, const float position_b[3],
    const float rotation_b[9], int mode);
int collide_shape_wheel_screened(shape_instance* s, dBodyID body, const float position[3],
    const float rotation[9], wheel_contact* w, int mode);

// The rounding room of the wheel tests where no position, height or radius
// they read is larger in size than `magnitude` (feet): deeper_slack at the
// limit of their exact range and beyond (or for one that is no number),
// less in proportion below it.
float wheel_rounding_slack(float magnitude);
// wheel_triangles_deepest_within for a caller that knows such a magnitude
// of the centre, the radii and every triangle's corners: the same answer,
// bit for bit, the bounds told passing over more.
float wheel_triangles_deepest_scaled(v3* point, v3* normal, v3 c, v3 a, float r1, float r2, const triangle* t,
    const float* most, int count, float magnitude);
