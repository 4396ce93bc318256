// Terrain level of detail: the node errors of the quadtree, computed by a
// resumable pass that spreads its work over as many frames as its budget
// needs, and the per-frame steps that drive it.

#include "terrain_local.h"

#include "files/files.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Work units: starting a triangle, and per scanned row its samples minus 2.
constexpr int triangle_cost = 10;

// The right-angle corner of a node's triangle and the directions of its two
// legs, for phase 0 or 1. The diagonal runs from (x1, z0) to (x0, z1) when x
// and z have the same parity, else from (x0, z0) to (x1, z1).
struct node_triangle {
    int cx, cz; // right-angle corner
    int sx, sz; // leg directions (+1 or -1) along x and z
};

node_triangle triangle_of(int x, int z, int x0, int z0, int x1, int z1, int phase)
{
    bool same = ((x ^ z) & 1) == 0;
    if (same)
        return phase == 0 ? node_triangle{x0, z0, 1, 1} : node_triangle{x1, z1, -1, -1};
    return phase == 0 ? node_triangle{x1, z0, -1, 1} : node_triangle{x0, z1, 1, -1};
}

inline float height_at(const terrain* t, int i, int j)
{
    return t->heights[size_t(j) * size_t(t->grid_size) + size_t(i)];
}

// The plane through a triangle's three corners: the height at the right-angle
// corner and the slopes along its two legs. Worked out once per triangle,
// not for each of its rows.
struct triangle_plane {
    float hc, gx, gz;
};

triangle_plane plane_of(const terrain* t, const node_triangle& tri, int legs)
{
    float hc = height_at(t, tri.cx, tri.cz);
    float hx = height_at(t, tri.cx + tri.sx * legs, tri.cz);
    float hz = height_at(t, tri.cx, tri.cz + tri.sz * legs);
    return {hc, (hx - hc) / float(legs), (hz - hc) / float(legs)};
}

// The largest deviation of row r of the triangle (r samples away from the
// corner along z, 2h + 1 - r samples along x) from the triangle's plane. The
// row is walked from its lower x up whichever way the leg points: the
// largest of the deviations does not depend on their order, and each one is
// the same sum as from the corner.
float row_deviation(const terrain* t, const node_triangle& tri, const triangle_plane& plane, int legs, int r)
{
    const int j = tri.cz + tri.sz * r;
    const float base = plane.hc + plane.gz * float(r), gx = plane.gx;
    const int last = legs - r;
    const float* p = &t->heights[size_t(j) * size_t(t->grid_size) + size_t(tri.sx > 0 ? tri.cx : tri.cx - last)];
    const float* const end = p + last + 1;
    // The sample's distance from the corner along the leg, as a float: whole
    // numbers, so stepping by 1 gives exactly float(a).
    float a = tri.sx > 0 ? 0.0f : float(last);
    const float step = tri.sx > 0 ? 1.0f : -1.0f;
    float worst = 0.0f;
    for (; p != end; p++, a += step) {
        float d = fabsf(*p - (base + gx * a));
        if (d > worst)
            worst = d;
    }
    return worst;
}

// Whether node (d, x, z) covers one height alone, every point of its square
// equal. The finest nodes look at their 3 x 3 points; a coarser node is flat
// when its four children are and share their height.
bool node_flat(const terrain* t, int d, int x, int z, int h)
{
    const int x0 = 2 * h * x, z0 = 2 * h * z;
    const size_t row = size_t(t->grid_size);
    const float* p = &t->heights[size_t(z0) * row + size_t(x0)];
    const float v = p[0];
    if (d == t->size_log2) {
        const float *q = p + row, *s = q + row;
        return (p[1] == v) & (p[2] == v) & (q[0] == v) & (q[1] == v) & (q[2] == v) & (s[0] == v) & (s[1] == v) &
            (s[2] == v);
    }
    // The children's flatness bits: (2x, 2z), (2x + 1, 2z) and the two
    // below them, a row of depth d + 1 further on.
    const int a = lod_node_index(d + 1, 2 * x, 2 * z), b = a + (2 << d);
    auto bit = [t](int k) { return (t->lod_flat[k >> 3] >> (k & 7)) & 1; };
    const int children = bit(a) & bit(a + 1) & bit(b) & bit(b + 1);
    const float* q = p + size_t(h) * row;
    return (children != 0) & (p[h] == v) & (q[0] == v) & (q[h] == v);
}

// The work units of a triangle's rows from r on: row r costs 2h - 1 - r.
int64_t rows_cost(int legs, int r)
{
    int64_t m = legs - 1 - r;
    return m * (m + 1) / 2;
}

// The stored error of a node from its own deviation H and the new errors of
// the finer depth (already complete).
float node_error(const terrain* t, const float* next, int d, int x, int z, float deviation)
{
    int n = t->size_log2;
    double side = double(t->field_size);
    double half_diagonal = 0.7071067811865476 * side * (1.0 / double(uint64_t(1) << d));
    double k = double(deviation) / double(t->lod_detail) + half_diagonal;
    float error = float(k * k);
    if (d == n)
        return error;

    // Bordering child-level nodes from outside, and the node's own children:
    // indices from the first child's, a row of the child depth apart.
    static constexpr int border[8][2] = {{0, -1}, {1, -1}, {2, 0}, {2, 1}, {1, 2}, {0, 2}, {-1, 1}, {-1, 0}};
    const int cd = d + 1, side_nodes = 1 << cd;
    const float* first = next + lod_node_index(cd, 2 * x, 2 * z);
    float m = 0.0f;
    for (const auto& b : border) {
        int cx = 2 * x + b[0], cz = 2 * z + b[1];
        // Both in 0 .. side_nodes - 1, a power of two: no bit at or above it.
        if ((unsigned(cx) | unsigned(cz)) >= unsigned(side_nodes))
            continue;
        float e = first[b[1] * side_nodes + b[0]];
        if (e > m)
            m = e;
    }
    double p = sqrt(double(m)) + 3.1622776985168457 * 0.50048828125 * side * (1.0 / double(uint64_t(1) << cd));
    float spread = float(p * p);
    if (spread > error)
        error = spread;
    const float children[4] = {first[0], first[1], first[side_nodes], first[side_nodes + 1]};
    for (float e : children)
        if (e > error)
            error = e;
    return error;
}

} // namespace

namespace {

// The first passes of the last few fields loaded, kept with the heights they
// were worked out from: a later load of the same heights (a race reset loads
// its track again; a fuzzing harness loads a few tracks over and over) takes
// the errors and flatness bits from here instead of scanning every triangle
// again. Only fields up to 1025 x 1025 points are kept; larger ones cost
// more memory than their pass costs time.
constexpr int lod_memo_max_log2 = 9;
constexpr int lod_memo_count = 4;

struct lod_memo_record {
    int size_log2 = -1;
    float field_size = 0, lod_detail = 0;
    int height_generation = 0;
    std::vector<float> heights;
    std::vector<float> errors;
    std::vector<uint8_t> flat;
    int32_t state[8] = {};
};

// Most recently used first.
lod_memo_record lod_memos[lod_memo_count];

bool lod_memo_matches(const lod_memo_record& m, const terrain* t, size_t points)
{
    return m.size_log2 == t->size_log2 && m.field_size == t->field_size && m.lod_detail == t->lod_detail &&
        m.height_generation == t->height_generation && m.heights.size() == points &&
        memcmp(m.heights.data(), t->heights, points * sizeof(float)) == 0;
}

// Moves memo k to the front; the others keep their order.
lod_memo_record& lod_memo_to_front(int k)
{
    for (; k > 0; k--)
        std::swap(lod_memos[k], lod_memos[k - 1]);
    return lod_memos[0];
}

void lod_memo_keep(const terrain* t, size_t points, size_t nodes)
{
    // The least recently used one is reused, its arrays with it.
    lod_memo_record& m = lod_memo_to_front(lod_memo_count - 1);
    static_assert(sizeof m.state == sizeof t->lod_state, "the whole pass state");
    m.size_log2 = t->size_log2;
    m.field_size = t->field_size;
    m.lod_detail = t->lod_detail;
    m.height_generation = t->height_generation;
    m.heights.assign(t->heights, t->heights + points);
    m.errors.assign(t->lod_errors, t->lod_errors + nodes);
    m.flat.assign(t->lod_flat, t->lod_flat + (nodes + 7) / 8);
    memcpy(m.state, t->lod_state, sizeof m.state);
}

} // namespace

void terrain_lod_start(terrain* t)
{
    for (int32_t& word : t->lod_state)
        word = 0;
    t->lod_state[lod_depth] = t->size_log2;
    size_t nodes = lod_node_count(t->size_log2);
    t->lod_split = static_cast<uint8_t*>(buffer_take((nodes + 7) / 8));
    memset(t->lod_split, 0, (nodes + 7) / 8);
    t->lod_flat = static_cast<uint8_t*>(buffer_take((nodes + 7) / 8));
    memset(t->lod_flat, 0, (nodes + 7) / 8);
    t->lod_errors = static_cast<float*>(buffer_take(nodes * sizeof(float)));
    t->lod_errors_next = static_cast<float*>(buffer_take(nodes * sizeof(float)));
    memset(t->lod_errors, 0, nodes * sizeof(float));
    memset(t->lod_errors_next, 0, nodes * sizeof(float));

    bool kept = t->size_log2 <= lod_memo_max_log2;
    size_t points = size_t(t->grid_size) * size_t(t->grid_size);
    for (int k = 0; kept && k < lod_memo_count; k++) {
        if (!lod_memo_matches(lod_memos[k], t, points))
            continue;
        // What the pass below would leave: the errors, the flatness bits and
        // the state of a finished pass; the other error array stays zero.
        const lod_memo_record& m = lod_memo_to_front(k);
        memcpy(t->lod_errors, m.errors.data(), nodes * sizeof(float));
        memcpy(t->lod_flat, m.flat.data(), (nodes + 7) / 8);
        memcpy(t->lod_state, m.state, sizeof t->lod_state);
        return;
    }
    terrain_lod_compute(t, INT_MAX);
    if (kept)
        lod_memo_keep(t, points, nodes);
}

int terrain_lod_compute(terrain* t, int budget)
{
    if (!t->heights || !t->lod_errors || !t->lod_errors_next)
        return 0;
    int* state = t->lod_state;
    int wanted = t->height_generation;
    if (state[lod_computed] >= 0) {
        if (state[lod_computed] == wanted)
            return 1;
        // A new pass for the current version, from the finest depth.
        state[lod_computed] = -wanted;
    }

    const int n = t->size_log2;
    float* next = t->lod_errors_next;
    int d = state[lod_depth];
    int z = state[lod_row];
    int x = state[lod_column];
    int phase = state[lod_phase];
    int r = state[lod_triangle_row];
    float deviation = lod_state_float(t, lod_max_deviation);
    int left = budget;

    // A node whose square holds one height deviates by 0 from both its
    // triangles (each sample minus the plane through three equal corners
    // is 0), so its rows need no scan; their work units are still counted,
    // so that a budgeted pass stops where it would have. The flatness bits
    // of the finer depth are trusted while the heights are those the pass
    // started with.
    const bool use_flat = t->lod_flat && -state[lod_computed] == t->height_generation;

    for (; d >= 0; d--, z = 0) {
        int h = 1 << (n - d), nodes = 1 << d;
        for (; z < nodes; z++, x = 0) {
            for (; x < nodes; x++) {
                int x0 = 2 * h * x, z0 = 2 * h * z;
                bool flat = false;
                if (use_flat) {
                    flat = node_flat(t, d, x, z, h);
                    int k = lod_node_index(d, x, z);
                    uint8_t bit = uint8_t(1 << (k & 7));
                    t->lod_flat[k >> 3] = uint8_t(flat ? t->lod_flat[k >> 3] | bit : t->lod_flat[k >> 3] & ~bit);
                }
                for (; phase < 2; phase++, r = 0) {
                    if (flat) {
                        int64_t cost = rows_cost(2 * h, r) + (r == 0 ? triangle_cost : 0);
                        if (int64_t(left) - cost >= 0) {
                            left -= int(cost);
                            continue;
                        }
                    }
                    node_triangle tri = triangle_of(x, z, x0, z0, x0 + 2 * h, z0 + 2 * h, phase);
                    triangle_plane plane = plane_of(t, tri, 2 * h);
                    if (r == 0)
                        left -= triangle_cost;
                    // Rows of at least two samples; the last row is the far
                    // corner alone, which lies on the plane.
                    for (; r < 2 * h; r++) {
                        float row = row_deviation(t, tri, plane, 2 * h, r);
                        if (row > deviation)
                            deviation = row;
                        left -= (2 * h + 1 - r) - 2;
                        if (left < 0) {
                            state[lod_depth] = d;
                            state[lod_row] = z;
                            state[lod_column] = x;
                            state[lod_phase] = phase;
                            state[lod_triangle_row] = r + 1;
                            state[lod_budget] = left;
                            lod_state_set_float(t, lod_max_deviation, deviation);
                            return 0;
                        }
                    }
                }
                next[lod_node_index(d, x, z)] = node_error(t, next, d, x, z, deviation);
                deviation = 0.0f;
                phase = 0;
                r = 0;
            }
        }
    }

    // The pass is complete: the new errors take over.
    state[lod_depth] = n;
    state[lod_row] = 0;
    state[lod_column] = 0;
    state[lod_phase] = 0;
    state[lod_triangle_row] = 0;
    state[lod_budget] = left;
    lod_state_set_float(t, lod_max_deviation, 0.0f);
    state[lod_computed] = -state[lod_computed];
    {
        float* swap = t->lod_errors;
        t->lod_errors = t->lod_errors_next;
        t->lod_errors_next = swap;
    }
    return 1;
}

void terrain_lod_step(terrain* t)
{
    terrain_lod_compute(t, 8000);
    terrain_upload_lowres(t, 1);
}

void terrain_lod_full(terrain* t)
{
    terrain_lod_compute(t, 2147483647);
    terrain_upload_lowres(t, 1);
    t->camera_cell_x = -1000000;
}
