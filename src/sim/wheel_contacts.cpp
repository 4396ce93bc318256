// Wheels and spheres against the height field, and the ground contact
// joints: friction from the tile's curve, a softness that stiffens with
// depth, a friction direction and rolling resistance. Also the one function
// through which every contact joint of the game is made.

#include "sim/contacts_local.h"
#include "sim/lanes_local.h"

#include "track/track.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

// ---------------------------------------------------------------------------
// Contact joints
// ---------------------------------------------------------------------------

void (*contact_joint_hook)(const dContact* contact, dBodyID body1, dBodyID body2,
    const dJointFeedback* feedback) = nullptr;

namespace {
thread_local contact_sink* thread_contact_sink = nullptr;
} // namespace

contact_sink* current_contact_sink()
{
    return thread_contact_sink;
}

void set_current_contact_sink(contact_sink* sink)
{
    thread_contact_sink = sink;
}

dJointID contact_joint_create(const contact_request* r, dBodyID body1, dBodyID body2,
    dJointFeedback* feedback)
{
    // A bike tested beside others: the race's thread makes the joint later,
    // in the plain tick's order.
    if (contact_sink* sink = thread_contact_sink) {
        sink->contacts.push_back({*r, body1, body2, feedback});
        return nullptr;
    }
    dContact contact;
    memset(&contact, 0, sizeof contact);
    contact.surface.mode = r->mode;
    contact.surface.mu = r->mu;
    contact.surface.mu2 = r->mu2;
    contact.surface.soft_erp = r->soft_erp;
    contact.surface.soft_cfm = r->soft_cfm;
    for (int k = 0; k < 3; k++) {
        contact.geom.pos[k] = r->position[k];
        contact.geom.normal[k] = r->normal[k];
        contact.fdir1[k] = r->fdir1[k];
    }
    contact.geom.depth = r->depth;

    dJointID joint = dJointCreateContact(ode_world, contact_group, &contact);
    dJointAttach(joint, body1, body2);
    if (feedback)
        dJointSetFeedback(joint, feedback);
    if (contact_joint_hook)
        contact_joint_hook(&contact, body1, body2, feedback);
    return joint;
}

void contact_group_reserve(int joints)
{
    if (!ode_world || !contact_group)
        return;
    dContact contact;
    memset(&contact, 0, sizeof contact);
    for (int k = 0; k < joints; k++)
        dJointCreateContact(ode_world, contact_group, &contact);
    dJointGroupEmpty(contact_group);
}

void contact_softness(float kp, float kd, float* erp, float* cfm)
{
    float h = float(tick_length);
    float c = 1.0f / (h * kp + kd);
    *cfm = c;
    *erp = h * kp * c;
}

// ---------------------------------------------------------------------------
// Grid cells
// ---------------------------------------------------------------------------

namespace {

// Cell indices stay far inside int so that sums and neighbours never
// overflow; a body that has flown off (or holds no number) gets a cell of
// the level continuation rather than undefined arithmetic.
constexpr float cell_index_limit = 1073741824.0f; // 2^30

int cell_index(float v)
{
    if (!(v > -cell_index_limit))
        return v != v ? 0 : -int(cell_index_limit);
    if (v > cell_index_limit)
        return int(cell_index_limit);
    return int(v);
}

} // namespace

// Within the limits, truncation towards zero, corrected by one where it
// went the wrong way, is the floor (or ceiling) without a library call;
// beyond them cell_index holds the index as it would the floor's.
int cell_floor_index(float v)
{
    if (!(v > -cell_index_limit) || v > cell_index_limit)
        return cell_index(v);
    int i = int(v);
    return float(i) > v ? i - 1 : i;
}

int cell_ceil_index(float v)
{
    if (!(v > -cell_index_limit) || v > cell_index_limit)
        return cell_index(v);
    int i = int(v);
    return float(i) < v ? i + 1 : i;
}

int middle_out(int base, int count, int k)
{
    int middle = (count - 1) / 2;
    return (k & 1) == 0 ? base + middle - k / 2 : base + middle + k / 2 + 1;
}

void terrain_cell_triangles(const terrain* t, int i, int j, triangle out[2])
{
    // The cell's four corners, each read once.
    const float s = t->spacing;
    const float x0 = float(i) * s, x1 = float(i + 1) * s, z0 = float(j) * s, z1 = float(j + 1) * s;
    const v3 p00 = {x0, grid_height_clamped(t, i, j), z0};
    const v3 p01 = {x0, grid_height_clamped(t, i, j + 1), z1};
    const v3 p10 = {x1, grid_height_clamped(t, i + 1, j), z0};
    const v3 p11 = {x1, grid_height_clamped(t, i + 1, j + 1), z1};
    // Cells of equal index parity are split from (i, j) to (i + 1, j + 1),
    // the others from (i + 1, j) to (i, j + 1); both triangles face up.
    const bool rising = ((i ^ j) & 1) == 0;
    out[0] = {{p00, p01, rising ? p11 : p10}};
    out[1] = {{p11, p10, rising ? p00 : p01}};
}

cell_range terrain_cells_under(const terrain* t, v3 c, float reach)
{
    return terrain_cells_under_box(t, c, reach, reach);
}

cell_range terrain_cells_under_box(const terrain* t, v3 c, float reach_x, float reach_z)
{
    float inv = 1.0f / t->spacing;
    cell_range r;
    r.i0 = cell_floor_index((c.x - reach_x) * inv);
    r.i1 = cell_ceil_index((c.x + reach_x) * inv);
    r.j0 = cell_floor_index((c.z - reach_z) * inv);
    r.j1 = cell_ceil_index((c.z + reach_z) * inv);
    // A reach wider than the whole grid (a huge sphere, or cells far smaller
    // than a wheel) walks no more than the grid's own width of cells around
    // the centre: past the border the surface only continues level.
    int half = t->grid_size / 2 + 1;
    int ci = cell_floor_index(c.x * inv), cj = cell_floor_index(c.z * inv);
    r.i0 = std::max(r.i0, ci - half);
    r.i1 = std::min(r.i1, ci + half);
    r.j0 = std::max(r.j0, cj - half);
    r.j1 = std::min(r.j1, cj + half);
    return r;
}

// ---------------------------------------------------------------------------
// Walks over the cells under a wheel or sphere
// ---------------------------------------------------------------------------

namespace {

// Every triangle in row-major order; the strictly deepest wins, so of equal
// depths the first met is kept. The test is told the deepest so far: it
// need not say exactly how deep a triangle that is no deeper is.
template <typename Test>
int walk_deepest(const terrain* t, cell_range r, Test test, float point[3], float normal[3], float* depth)
{
    float best = 0.0f;
    v3 best_point = {0.0f, 0.0f, 0.0f}, best_normal = {0.0f, 0.0f, 0.0f};
    for (int j = r.j0; j < r.j1; j++) {
        for (int i = r.i0; i < r.i1; i++) {
            triangle tri[2];
            terrain_cell_triangles(t, i, j, tri);
            for (const triangle& one : tri) {
                v3 p, n;
                float d = test(&p, &n, one, best);
                if (d > best) {
                    best = d;
                    best_point = p;
                    best_normal = n;
                }
            }
        }
    }
    if (!(best > 0.0f))
        return 0;
    v3_store(best_point, point);
    v3_store(clean_ground_normal(best_normal), normal);
    *depth = best;
    return 1;
}

struct wheel_pose {
    v3 c;     // centre
    v3 a;     // axle in the world
    float r1; // major radius
    float r2; // tube radius
};

wheel_pose pose_of(const wheel_contact* w)
{
    wheel_pose p;
    p.c = v3_load(dBodyGetPosition(w->body));
    dVector3 tip;
    dBodyGetRelPointPos(w->body, w->axle[0], w->axle[1], w->axle[2], tip);
    p.a = v3_load(tip) - p.c;
    p.r1 = w->major_radius;
    p.r2 = w->minor_radius;
    return p;
}

} // namespace

int collide_wheel_terrain(const terrain* t, const wheel_contact* w, float point[3], float normal[3],
    float* depth)
{
    wheel_pose p = pose_of(w);
    cell_range r = terrain_cells_under(t, p.c, p.r1 + p.r2);
    int rows = r.j1 - r.j0, columns = r.i1 - r.i0;
    for (int kj = 0; kj < rows; kj++) {
        int j = middle_out(r.j0, rows, kj);
        for (int ki = 0; ki < columns; ki++) {
            int i = middle_out(r.i0, columns, ki);
            triangle tri[2];
            terrain_cell_triangles(t, i, j, tri);
            for (const triangle& one : tri) {
                v3 cp, cn;
                float d = wheel_triangle(&cp, &cn, p.c, p.a, p.r1, p.r2, one);
                if (d > 0.0f) {
                    v3_store(cp, point);
                    v3_store(clean_ground_normal(cn), normal);
                    *depth = d;
                    return 1;
                }
            }
        }
    }
    return 0;
}

float tyre_reach(const wheel_contact* w, float axle_part)
{
    float r1 = w->major_radius, r2 = w->minor_radius;
    float reach = r1 + r2;
    // The circle reaches r1 sqrt(1 - a_k^2) along an axis k (a the unit
    // axle), the tube r2 beyond it; never more than the wheel's own reach.
    float across = 1.0f - axle_part * axle_part;
    float e = r1 * std::sqrt(across > 0.0f ? across : 0.0f) + r2 + tyre_reach_slack;
    return e < reach ? e : reach; // one holding no number is the reach
}

namespace {

cell_range tyre_cells_of(const terrain* t, const wheel_contact* w, const wheel_pose& p)
{
    float a_length = v3_length(p.a);
    if (!(a_length > 0.0f))
        return terrain_cells_under(t, p.c, p.r1 + p.r2);
    return terrain_cells_under_box(t, p.c, tyre_reach(w, p.a.x / a_length), tyre_reach(w, p.a.z / a_length));
}

int deepest_over(const terrain* t, const wheel_pose& p, cell_range r, float point[3], float normal[3],
    float* depth)
{
    // The cells' triangles gathered in the walk's order (row by row, each
    // cell's two in turn) and tested as one run, when they fit in one.
    int64_t cells = (int64_t(r.j1) - r.j0) * (int64_t(r.i1) - r.i0);
    if (r.j1 > r.j0 && r.i1 > r.i0 && cells <= wheel_run_limit / 2) {
        triangle run[wheel_run_limit];
        int n = 0;
        for (int j = r.j0; j < r.j1; j++)
            for (int i = r.i0; i < r.i1; i++, n += 2)
                terrain_cell_triangles(t, i, j, &run[n]);
        v3 best_point, best_normal;
        float best = wheel_triangles_deepest(&best_point, &best_normal, p.c, p.a, p.r1, p.r2, run, n);
        if (!(best > 0.0f))
            return 0;
        v3_store(best_point, point);
        v3_store(clean_ground_normal(best_normal), normal);
        *depth = best;
        return 1;
    }
    auto test = [&p](v3* cp, v3* cn, const triangle& one, float deepest) {
        return wheel_triangle_deeper(cp, cn, p.c, p.a, p.r1, p.r2, one, deepest);
    };
    return walk_deepest(t, r, test, point, normal, depth);
}

int deepest_in_full(const terrain* t, const wheel_pose& p, cell_range r, float point[3], float normal[3],
    float* depth)
{
    auto test = [&p](v3* cp, v3* cn, const triangle& one, float) {
        return wheel_triangle_deepest(cp, cn, p.c, p.a, p.r1, p.r2, one);
    };
    return walk_deepest(t, r, test, point, normal, depth);
}

// Positions (feet) and spacings up to which the bounds below round by far
// less than the slack of the triangle tests.
constexpr float patch_exact_limit = 16384.0f;
// Room, in feet, for the rounding of a bound's gaps.
constexpr float patch_gap_room = 1.0f / 256.0f;

// The depth a ground triangle cannot exceed (by more than the rounding of
// its tests) under a wheel whose centre is at horizontal distance at least
// sqrt(across2) from the triangle's ground plan and whose centre height is
// outside the triangle's heights [low, high]. A triangle some way beside
// the centre can hold no circle point through its plane (each lies within
// r1 of the centre) nor the centre under it: only its plane's point under
// the circle's lowest, or its edges and corners, meet the tyre, and each
// lies as far from the centre as the triangle does, so no deeper than
// r1 + r2 less that distance. FLT_MAX for a triangle that may be any
// deeper: one near the centre, or with heights holding no number.
float triangle_room(v3 c, float r1, float r2, float across2, float low, float high)
{
    if (!(across2 > patch_gap_room * patch_gap_room * 256.0f) || !(high - low >= 0.0f) ||
        !(std::fabs(low) < patch_exact_limit && std::fabs(high) < patch_exact_limit))
        return FLT_MAX;
    float up = c.y > high ? c.y - high : (c.y < low ? low - c.y : 0.0f);
    float apart = std::sqrt(across2 + up * up) - patch_gap_room;
    if (!(apart > r1 + patch_gap_room))
        return FLT_MAX;
    return r2 - (apart - r1);
}

} // namespace

void ground_cell_rooms(v3 c, float r1, float r2, float x0, float x1, float z0, float z1, int rising,
    const triangle tri[2], float most[2])
{
    // The centre's distance from each triangle's plan: at least its
    // distance from the cell's square, and from the diagonal's line on the
    // far side.
    float gx = c.x < x0 ? x0 - c.x : (c.x > x1 ? c.x - x1 : 0.0f);
    float gz = c.z < z0 ? z0 - c.z : (c.z > z1 ? c.z - z1 : 0.0f);
    float square2 = gx * gx + gz * gz;
    float u = c.x - x0, v = c.z - z0;
    const float root_half = 0.70710678f;
    // Signed distance towards the first triangle's side of the diagonal.
    float towards_first = rising ? (v - u) * root_half : ((x1 - x0) - u - v) * root_half;
    for (int k = 0; k < 2; k++) {
        const triangle& one = tri[k];
        float beyond = k == 0 ? -towards_first : towards_first;
        beyond = beyond > 0.0f ? beyond : 0.0f;
        float across2 = square2 > beyond * beyond ? square2 : beyond * beyond;
        float h0 = one.v[0].y, h1 = one.v[1].y, h2 = one.v[2].y;
        float low = h0 < h1 ? h0 : h1, high = h0 > h1 ? h0 : h1;
        low = h2 < low ? h2 : low;
        high = h2 > high ? h2 : high;
        // The comparisons pass over a height holding no number (or an
        // infinite one): such a triangle is bounded by nothing.
        if (!(h0 - h0 == 0.0f && h1 - h1 == 0.0f && h2 - h2 == 0.0f))
            low = high = NAN;
        most[k] = triangle_room(c, r1, r2, across2, low, high);
    }
}

namespace {

// The deepest wheel test over a small patch of cells, its grid points read
// once for the test of ground below and for every triangle, and each
// triangle given the depth it cannot exceed. The same answer as the ground
// test and deepest_over give, bit for bit; -1 where the patch is not one
// this is done for.
int deepest_in_patch(const terrain* t, const wheel_contact* w, const wheel_pose& p, cell_range r, float point[3],
    float normal[3], float* depth)
{
    int columns = r.i1 - r.i0, rows = r.j1 - r.j0;
    if (columns <= 0 || rows <= 0 || columns > ground_below_span || rows > ground_below_span ||
        columns * rows > wheel_run_limit / 2)
        return -1;
    float s = t->spacing;
    if (!(std::fabs(p.c.x) < patch_exact_limit && std::fabs(p.c.y) < patch_exact_limit &&
            std::fabs(p.c.z) < patch_exact_limit && s > 1.0f / 64.0f && s < 1024.0f))
        return -1;

    // The grid points, row by row, as terrain_cell_triangles reads them; the highest
    // taken in ground_highest_cells' order.
    constexpr int most_points = (ground_below_span + 1) * (ground_below_span + 1);
    float heights[most_points], xs[ground_below_span + 1], zs[ground_below_span + 1];
    int across = columns + 1;
    float top = grid_height_clamped(t, r.i0, r.j0);
    // And the lowest, for the size of the numbers the tests read, and
    // whether one is no number.
    float bottom = top;
    bool odd = false;
    for (int j = 0; j <= rows; j++) {
        for (int i = 0; i <= columns; i++) {
            float h = grid_height_clamped(t, r.i0 + i, r.j0 + j);
            heights[j * across + i] = h;
            top = h > top ? h : top;
            bottom = h < bottom ? h : bottom;
            odd |= h != h;
        }
    }
    for (int i = 0; i <= columns; i++)
        xs[i] = float(r.i0 + i) * s;
    for (int j = 0; j <= rows; j++)
        zs[j] = float(r.j0 + j) * s;
    if (std::fabs(xs[0]) >= patch_exact_limit || std::fabs(xs[columns]) >= patch_exact_limit ||
        std::fabs(zs[0]) >= patch_exact_limit || std::fabs(zs[rows]) >= patch_exact_limit)
        return -1;

    // A tyre wholly above every ground point under it: no triangle is the
    // deepest.
    float a_length = v3_length(p.a);
    if (a_length > 0.0f && p.c.y - tyre_reach(w, p.a.y / a_length) > top + ground_below_slack)
        return 0;

    triangle run[wheel_run_limit];
    float most[wheel_run_limit];
    int n = 0;
    for (int j = 0; j < rows; j++) {
        for (int i = 0; i < columns; i++, n += 2) {
            auto at = [&](int di, int dj) {
                return v3{xs[i + di], heights[(j + dj) * across + i + di], zs[j + dj]};
            };
            // As terrain_cell_triangles splits the cell.
            int d = (((r.i0 + i) ^ (r.j0 + j)) & 1) == 0 ? 1 : 0;
            run[n] = {{at(0, 0), at(0, 1), at(1, d)}};
            run[n + 1] = {{at(1, 1), at(1, 0), at(0, 1 - d)}};
            ground_cell_rooms(p.c, p.r1, p.r2, xs[i], xs[i + 1], zs[j], zs[j + 1], d, &run[n], &most[n]);
        }
    }
    // Every number the tests read, in size: the centre, the corners, the
    // radii. A height that is no number, or an axle far from unit length,
    // leaves the full room.
    auto larger = [](float m, float x) { return x > m ? x : m; };
    float magnitude = larger(larger(std::fabs(p.c.x), std::fabs(p.c.y)), std::fabs(p.c.z));
    magnitude = larger(larger(magnitude, std::fabs(xs[0])), std::fabs(xs[columns]));
    magnitude = larger(larger(magnitude, std::fabs(zs[0])), std::fabs(zs[rows]));
    magnitude = larger(larger(larger(magnitude, top), -bottom), p.r1 + p.r2);
    if (!(a_length > 1.0f / 16.0f && a_length < 16.0f) || odd)
        magnitude = patch_exact_limit;
    v3 best_point, best_normal;
    float best =
        wheel_triangles_deepest_scaled(&best_point, &best_normal, p.c, p.a, p.r1, p.r2, run, most, n, magnitude);
    if (!(best > 0.0f))
        return 0;
    v3_store(best_point, point);
    v3_store(clean_ground_normal(best_normal), normal);
    *depth = best;
    return 1;
}

} // namespace

cell_range tyre_cells_under(const terrain* t, const wheel_contact* w)
{
    return tyre_cells_of(t, w, pose_of(w));
}

int collide_wheel_terrain_deepest(const terrain* t, const wheel_contact* w, float point[3],
    float normal[3], float* depth)
{
    wheel_pose p = pose_of(w);
    cell_range r = tyre_cells_of(t, w, p);
    int fast = deepest_in_patch(t, w, p, r, point, normal, depth);
    if (fast >= 0)
        return fast;
    // A tyre wholly above every ground point under it: every triangle's
    // depth would be negative, and none is the deepest.
    float a_length = v3_length(p.a);
    if (a_length > 0.0f && ground_below_cells(t, r, p.c.y - tyre_reach(w, p.a.y / a_length)))
        return 0;
    return deepest_over(t, p, r, point, normal, depth);
}

int collide_wheel_terrain_deepest_in(const terrain* t, const wheel_contact* w, cell_range r, float point[3],
    float normal[3], float* depth)
{
    return deepest_in_full(t, pose_of(w), r, point, normal, depth);
}

int ground_below(const terrain* t, v3 c, float reach, float lowest)
{
    return ground_below_cells(t, terrain_cells_under(t, c, reach), lowest);
}

int ground_highest_cells(const terrain* t, cell_range r, float* highest)
{
    // A wide range (a huge reach, a body flown off) is left to the full walk.
    if (int64_t(r.i1) - r.i0 > ground_below_span || int64_t(r.j1) - r.j0 > ground_below_span)
        return 0;
    // The points beyond the grid read the border's, met again after their
    // first reading: a height met again cannot raise the highest, so the
    // grid points held in the grid, in the same order, give the same bits.
    int n = t->grid_size;
    auto held = [n](int v) { return v < 0 ? 0 : (v >= n ? n - 1 : v); };
    int i0 = held(r.i0), i1 = held(r.i1), j0 = held(r.j0), j1 = held(r.j1);
    float top = t->heights[size_t(i0) + size_t(n) * size_t(j0)];
    for (int j = j0; j <= j1; j++) {
        const float* row = t->heights + size_t(n) * size_t(j);
        for (int i = i0; i <= i1; i++) {
            float h = row[i];
            top = h > top ? h : top;
        }
    }
    *highest = top;
    return 1;
}

int ground_below_cells(const terrain* t, cell_range r, float lowest)
{
    float highest;
    if (!ground_highest_cells(t, r, &highest))
        return 0;
    // Written so that a lowest point holding no number answers "not below".
    return lowest > highest + ground_below_slack ? 1 : 0;
}

int collide_sphere_terrain(const terrain* t, const float centre[3], float radius, float point[3],
    float normal[3], float* depth)
{
    v3 c = v3_load(centre);
    cell_range r = terrain_cells_under(t, c, radius);
    // Every triangle's depth would be negative: none is the deepest.
    if (ground_below_cells(t, r, c.y - radius))
        return 0;
    auto test = [c, radius](v3* cp, v3* cn, const triangle& one, float) {
        return sphere_triangle(cp, cn, c, radius, one);
    };
    return walk_deepest(t, r, test, point, normal, depth);
}

// ---------------------------------------------------------------------------
// Tile surfaces
// ---------------------------------------------------------------------------

int tile_under(const terrain* t, float x, float z)
{
    if (!t->tilemap)
        return 0;
    int s = 1 << t->size_log2;
    float inv = 1.0f / t->spacing;
    float column = x * inv * 0.5f, row = z * inv * 0.5f;
    float last = float(s - 1);
    column = column > 0.0f ? (column < last ? column : last) : 0.0f;
    row = row > 0.0f ? (row < last ? row : last) : 0.0f;
    return t->tilemap[int(row) * s + int(column)];
}

namespace {

// Friction coefficient at squared slip speed v2: linear in the squared speed
// between the curve's points, held at its ends.
float friction_at(const terrain* t, int tile, float v2)
{
    const float* keys = t->tile_friction_keys[tile];
    const float* values = t->tile_friction[tile];
    int k = 0;
    while (k < tile_curve_points && keys[k] != 0.0f && !(keys[k] * keys[k] > v2))
        k++;
    if (k == 0)
        return values[0];
    if (k == tile_curve_points || keys[k] == 0.0f)
        return values[k - 1];
    float lo = keys[k - 1] * keys[k - 1], hi = keys[k] * keys[k];
    float f = (v2 - lo) / (hi - lo);
    f = f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f;
    return values[k - 1] + (values[k] - values[k - 1]) * f;
}

// The rolling-resistance pair (at zero depth, at full depth) at speed w.
void roll_resist_at(const terrain* t, int tile, float w, float* zero_depth, float* full_depth)
{
    const float* keys = t->tile_roll_resist_keys[tile];
    const float(*values)[2] = t->tile_roll_resist[tile];
    int k = 0;
    while (k < tile_curve_points && keys[k] != 0.0f && !(keys[k] > w))
        k++;
    if (k == 0 || k == tile_curve_points || keys[k] == 0.0f) {
        int at = k == 0 ? 0 : k - 1;
        *zero_depth = values[at][0];
        *full_depth = values[at][1];
        return;
    }
    float f = (w - keys[k - 1]) / (keys[k] - keys[k - 1]);
    f = f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f;
    *zero_depth = values[k - 1][0] + (values[k][0] - values[k - 1][0]) * f;
    *full_depth = values[k - 1][1] + (values[k][1] - values[k - 1][1]) * f;
}

void request_contact(contact_request* r, const float point[3], const float normal[3], float depth)
{
    memset(r, 0, sizeof *r);
    for (int k = 0; k < 3; k++) {
        r->position[k] = point[k];
        r->normal[k] = normal[k];
    }
    r->depth = depth;
}

} // namespace

// ---------------------------------------------------------------------------
// Ground contact joints
// ---------------------------------------------------------------------------

int wheel_terrain_contact(const terrain* t, wheel_contact* w, float friction_scale)
{
    float point[3], normal[3], depth;
    if (!collide_wheel_terrain_deepest(t, w, point, normal, &depth)) {
        w->depth = 0.0f;
        return 0;
    }

    dVector3 slip;
    dBodyGetPointVel(w->body, point[0], point[1], point[2], slip);
    v3 velocity = v3_load(slip);
    memcpy(w->point, point, sizeof w->point);
    v3_store(velocity, w->velocity);
    memcpy(w->normal, normal, sizeof w->normal);
    w->depth = depth;

    int tile = tile_under(t, point[0], point[2]);
    float mu = friction_at(t, tile, v3_dot(velocity, velocity)) * friction_scale;

    // The tyre stiffens as it is pressed in, up to its full section.
    float q = depth < w->minor_radius ? depth / w->minor_radius : 1.0f;
    float q3 = q * q * q;
    float kp = 24000.0f * q3 + 1000.0f;
    float kd = 2300.0f * q3 + 200.0f;

    contact_request r;
    request_contact(&r, point, normal, depth);
    r.mode = dContactApprox1 | dContactSoftERP | dContactSoftCFM;
    r.mu = mu;
    float erp, cfm;
    contact_softness(kp, kd, &erp, &cfm);
    r.soft_erp = erp;
    r.soft_cfm = cfm;

    // Friction directions across the slip; a wheel that hardly slips gets
    // its rolling direction instead.
    v3 n = v3_load(normal);
    v3 across = v3_cross(n, velocity);
    if (v3_dot(across, across) < 1.0f / 1024.0f) {
        dVector3 axle;
        dBodyVectorToWorld(w->body, w->axle[0], w->axle[1], w->axle[2], axle);
        across = v3_cross(n, v3_load(axle));
    }
    float across2 = v3_dot(across, across);
    if (across2 > 0.0f) {
        v3 f = across / std::sqrt(across2);
        r.mode |= dContactFDir1;
        r.fdir1[0] = f.x;
        r.fdir1[1] = f.y;
        r.fdir1[2] = f.z;
    }
    contact_joint_create(&r, w->body, nullptr, &w->feedback);

    // Rolling resistance against the motion along the ground, fading out
    // linearly below 1 ft/s.
    v3 v = v3_load(dBodyGetLinearVel(w->body));
    v3 vt = v - n * v3_dot(v, n);
    float speed = v3_length(vt);
    float zero_depth, full_depth;
    roll_resist_at(t, tile, speed, &zero_depth, &full_depth);
    float resistance = zero_depth + (full_depth - zero_depth) * q;
    if (speed > 1.0f)
        vt = vt / speed;
    v3 force = vt * -resistance;
    dBodyAddForce(w->body, force.x, force.y, force.z);
    return 1;
}

namespace {

int sphere_ground_contact(const terrain* t, const float centre[3], float radius, float friction,
    float friction2, const float* direction, dBodyID body)
{
    float point[3], normal[3], depth;
    if (!collide_sphere_terrain(t, centre, radius, point, normal, &depth))
        return 0;
    if (!body)
        return 1;

    contact_request r;
    request_contact(&r, point, normal, depth);
    r.mode = dContactApprox1 | dContactSoftERP | dContactSoftCFM;
    r.mu = friction;
    float erp, cfm;
    contact_softness(2500.0f, 250.0f, &erp, &cfm);
    r.soft_erp = erp;
    r.soft_cfm = cfm;
    if (direction) {
        v3 d = v3_cross(v3_load(normal), v3_load(direction));
        float d2 = v3_dot(d, d);
        if (d2 > 0.0f) {
            d = d / std::sqrt(d2);
            r.mode |= dContactMu2 | dContactFDir1;
            r.mu2 = friction2;
            r.fdir1[0] = d.x;
            r.fdir1[1] = d.y;
            r.fdir1[2] = d.z;
        }
    }
    contact_joint_create(&r, body, nullptr, nullptr);
    return 1;
}

} // namespace

int sphere_terrain_contact(const terrain* t, const float centre[3], float radius, float friction,
    dBodyID body)
{
    return sphere_ground_contact(t, centre, radius, friction, 0.0f, nullptr, body);
}

int sphere_terrain_contact_friction(const terrain* t, const float centre[3], float radius,
    float friction, float friction2, const float direction[3], dBodyID body)
{
    return sphere_ground_contact(t, centre, radius, friction, friction2, direction, body);
}
