// Geometry of the contact tests: circles, planes and lines, and spheres and
// wheels against one triangle of the ground. All single precision.

#include "sim/contacts_local.h"

#include <cfloat>
#include <utility>

namespace {

// Positions and radii (feet) up to which the wheel tests' rounding stays
// far below deeper_slack.
constexpr float edge_spare_limit = 16384.0f;

} // namespace

// ---------------------------------------------------------------------------
// Circles, planes, lines
// ---------------------------------------------------------------------------

v3 nearest_on_circle(v3 c, v3 a, float r, v3 p)
{
    float aa = v3_dot(a, a);
    v3 d = p - c;
    v3 perp = d - a * (v3_dot(d, a) / aa);
    float limit = r * 1e-6f;
    if (v3_dot(perp, perp) < limit) {
        // p is on the axis, where every circle point is as near as any
        // other: take the first of the trial directions (r or 0 in each
        // component) that has a part across the axis.
        for (int k = 1; k < 8; k++) {
            v3 trial = {(k & 1) ? r : 0.0f, (k & 2) ? r : 0.0f, (k & 4) ? r : 0.0f};
            perp = trial - a * (v3_dot(trial, a) / aa);
            if (v3_dot(perp, perp) >= limit)
                break;
        }
    }
    float length = v3_length(perp);
    if (!(length > 0.0f))
        return c; // a circle of no size
    return c + perp * r / length;
}

float point_plane_distance(v3 q, v3 d, v3 p)
{
    return std::fabs(v3_dot(p - q, d)) / v3_length(d);
}

int line_plane_intersect(v3* out, v3 p0, v3 d, v3 q, v3 nq)
{
    float den = v3_dot(d, nq);
    if (den == 0.0f) {
        *out = p0;
        return 0;
    }
    float t = v3_dot(q - p0, nq) / den;
    *out = p0 + d * t;
    return 1;
}

v3 torus_surface_point(v3 p, v3 n, v3 c, v3 a, float r1, float x)
{
    return nearest_on_circle(c, a, r1, p) - n * x;
}

// ---------------------------------------------------------------------------
// Triangle helpers
// ---------------------------------------------------------------------------

namespace {

// A triangle's normal, edge directions and outward edge normals.
struct triangle_frame {
    v3 n;    // (v1 - v0) x (v2 - v0), unnormalised
    v3 d[3]; // edge i runs from v[i] to v[i + 1]
    v3 e[3]; // d[i] x n: points away from the triangle across edge i
};

triangle_frame frame_of(const triangle& t)
{
    triangle_frame f;
    f.n = v3_cross(t.v[1] - t.v[0], t.v[2] - t.v[0]);
    for (int i = 0; i < 3; i++) {
        f.d[i] = t.v[(i + 1) % 3] - t.v[i];
        f.e[i] = v3_cross(f.d[i], f.n);
    }
    return f;
}

bool outside_edge(const triangle& t, const triangle_frame& f, int i, v3 p)
{
    return v3_dot(p - t.v[i], f.e[i]) > 0.0f;
}

// Over the triangle along its own normal: outside none of its edges.
bool over_triangle(const triangle& t, const triangle_frame& f, v3 p)
{
    return !outside_edge(t, f, 0, p) && !outside_edge(t, f, 1, p) && !outside_edge(t, f, 2, p);
}

// Inside the triangle's vertical prism: its x-z projection falls inside the
// triangle's (edge normals taken across the vertical, d x (0, 1, 0)).
bool inside_vertical_prism(const triangle& t, const triangle_frame& f, v3 p)
{
    for (int i = 0; i < 3; i++) {
        v3 e = {-f.d[i].z, 0.0f, f.d[i].x};
        if (v3_dot(p - t.v[i], e) > 0.0f)
            return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Sphere against triangle
// ---------------------------------------------------------------------------

float sphere_triangle(v3* point, v3* normal, v3 c, float r, const triangle& t)
{
    triangle_frame f = frame_of(t);

    if (outside_edge(t, f, 0, c) || outside_edge(t, f, 1, c) || outside_edge(t, f, 2, c)) {
        // The centre is beside the triangle: the sphere can only touch its
        // boundary. Take the boundary point nearest to the centre over all
        // three edges (each clamped to its ends, which covers the corners).
        float best = FLT_MAX;
        v3 nearest = t.v[0];
        for (int j = 0; j < 3; j++) {
            float tt = v3_dot(c - t.v[j], f.d[j]) / v3_dot(f.d[j], f.d[j]);
            tt = tt > 0.0f ? (tt < 1.0f ? tt : 1.0f) : 0.0f;
            v3 pe = t.v[j] + f.d[j] * tt;
            v3 v = c - pe;
            float d2 = v3_dot(v, v);
            if (d2 < best) {
                best = d2;
                nearest = pe;
            }
        }
        if (!(best < r * r))
            return r - std::sqrt(best);
        v3 v = c - nearest;
        float length = v3_length(v);
        v3 n = length > 0.0f ? v / length : f.n / v3_length(f.n);
        *normal = n;
        *point = c - n * r;
        return r - length;
    }

    v3 n = f.n / v3_length(f.n);
    float depth = r - v3_dot(n, c - t.v[0]);
    // A centre more than r under the plane is only this triangle's when it
    // lies under it seen from above; a steep neighbour's normal prism would
    // otherwise claim spheres far beside it.
    if (depth > 2.0f * r && !inside_vertical_prism(t, f, c))
        return 0.0f;
    *normal = n;
    *point = c - n * r;
    return depth;
}

// ---------------------------------------------------------------------------
// Wheel against triangle
// ---------------------------------------------------------------------------

namespace {

// The three cases that look at the circle's lowest point against the
// triangle's plane: above it, crossing it, or wholly under it. Returns 1 with
// a depth when one of them decides the triangle.
int wheel_plane_cases(float* depth, v3* point, v3* normal, v3 c, v3 a, float r1, float r2,
    const triangle& t, const triangle_frame& f)
{
    // Towards the ground within the wheel plane.
    v3 u = v3_cross(v3_cross(f.n, a), a);
    if (v3_dot(u, f.n) > 0.0f)
        u = -u;
    float u_length = v3_length(u);
    v3 s;
    if (u_length > 0.0f)
        s = u * r1 / u_length;
    else
        s = nearest_on_circle(c, a, r1, c) - c; // a wheel lying flat: every circle point is as low
    v3 low = c + s;
    v3 high = c - s;

    if (v3_dot(low - t.v[0], f.n) > 0.0f) {
        // Above: the lowest circle point is over the plane; the tyre reaches
        // down r2 from it.
        if (!over_triangle(t, f, low))
            return 0;
        v3 foot = low - f.n * (v3_dot(low - t.v[0], f.n) / v3_dot(f.n, f.n));
        v3 n = f.n / v3_length(f.n);
        *normal = n;
        *point = torus_surface_point(foot, n, c, a, r1, r2);
        *depth = r2 - v3_length(foot - low);
        return 1;
    }

    if (v3_dot(high - t.v[0], f.n) > 0.0f) {
        // Crossing: the circle passes through the plane.
        v3 x;
        line_plane_intersect(&x, c, u, t.v[0], f.n);
        if (over_triangle(t, f, x)) {
            v3 n = f.n / v3_length(f.n);
            *normal = n;
            *point = torus_surface_point(low, n, c, a, r1, r2);
            *depth = point_plane_distance(t.v[0], f.n, low) + r2;
            return 1;
        }
        // The triangle is beside the wheel; one of its edges may still cut
        // through the disc inside the circle.
        bool side[3];
        for (int k = 0; k < 3; k++)
            side[k] = v3_dot(t.v[k] - c, a) <= 0.0f;
        for (int i = 0; i < 3; i++) {
            if (!outside_edge(t, f, i, x) || side[i] == side[(i + 1) % 3])
                continue;
            v3 y;
            line_plane_intersect(&y, t.v[i], f.d[i], c, a);
            if (v3_dot(y - c, y - c) >= r1 * r1)
                continue;
            v3 g = v3_cross(y - c, a);
            if (v3_dot(g, f.n) < 0.0f)
                g = -g;
            v3 n = v3_cross(f.d[i], g);
            float n_length = v3_length(n);
            n = n_length > 0.0f ? n / n_length : f.n / v3_length(f.n);
            *normal = n;
            *point = torus_surface_point(y, n, c, a, r1, r2);
            *depth = r2 - contact_epsilon;
            return 1;
        }
        return 0;
    }

    // Sunk: the whole circle is under the plane.
    if (!inside_vertical_prism(t, f, c))
        return 0;
    *normal = {0.0f, 1.0f, 0.0f};
    *point = low;
    *depth = 2.0f * r1;
    return 1;
}

} // namespace

float wheel_triangle(v3* point, v3* normal, v3 c, v3 a, float r1, float r2, const triangle& t)
{
    triangle_frame f = frame_of(t);
    float depth;
    if (wheel_plane_cases(&depth, point, normal, c, a, r1, r2, t, f))
        return depth;
    return 0.0f;
}

float wheel_triangle_deepest(v3* point, v3* normal, v3 c, v3 a, float r1, float r2,
    const triangle& t)
{
    return wheel_triangle_deeper(point, normal, c, a, r1, r2, t, -FLT_MAX);
}

namespace {

// What wheel_triangle_deeper gives for a triangle the three plane cases
// leave undecided.
float wheel_edges_deeper(v3* point, v3* normal, v3 c, v3 a, float r1, float r2, const triangle& t,
    const triangle_frame& f, float floor, float slack)
{
    // Every point of the tyre lies within r1 + r2 of the centre, and a
    // boundary point q is at least |q - c| - r1 from the circle: when every
    // edge keeps that far away the edge pass cannot find a contact, so the
    // costly search is skipped and that bound on the depth (<= 0) returned.
    float nearest2 = FLT_MAX;
    for (int i = 0; i < 3; i++) {
        float dd = v3_dot(f.d[i], f.d[i]);
        float tt = dd > 0.0f ? v3_dot(c - t.v[i], f.d[i]) / dd : 0.0f;
        tt = tt > 0.0f ? (tt < 1.0f ? tt : 1.0f) : 0.0f;
        v3 v = c - (t.v[i] + f.d[i] * tt);
        float d2 = v3_dot(v, v);
        if (d2 < nearest2)
            nearest2 = d2;
    }
    float reach = r1 + r2;
    if (nearest2 >= reach * reach)
        return r2 - (std::sqrt(nearest2) - r1);
    // Likewise the tyre lies within r2 of the wheel plane: a triangle wholly
    // farther than that on one side of it is out of reach.
    float a_length = v3_length(a);
    float side[3];
    for (int k = 0; k < 3; k++)
        side[k] = v3_dot(t.v[k] - c, a) / a_length;
    float beyond_plus = std::fmin(side[0], std::fmin(side[1], side[2]));
    float beyond_minus = -std::fmax(side[0], std::fmax(side[1], side[2]));
    float beyond = std::fmax(beyond_plus, beyond_minus);
    if (beyond >= r2)
        return r2 - beyond;
    // Both bounds hold for every distance the edge pass measures; when the
    // lower (by more than its rounding) is no deeper than the floor, neither
    // is what the pass would find.
    float bound = std::fmin(r2 - (std::sqrt(nearest2) - r1), r2 - beyond);
    if (bound + slack <= floor)
        return bound;

    return r2 - wheel_edge_test(point, normal, c, a, r1, r2, t, f.n);
}

} // namespace

float wheel_triangle_deeper(v3* point, v3* normal, v3 c, v3 a, float r1, float r2, const triangle& t,
    float floor)
{
    triangle_frame f = frame_of(t);
    float depth;
    if (wheel_plane_cases(&depth, point, normal, c, a, r1, r2, t, f))
        return depth;
    return wheel_edges_deeper(point, normal, c, a, r1, r2, t, f, floor, deeper_slack);
}

float wheel_triangles_deepest(v3* point, v3* normal, v3 c, v3 a, float r1, float r2, const triangle* t, int count)
{
    return wheel_triangles_deepest_within(point, normal, c, a, r1, r2, t, nullptr, count);
}

float wheel_rounding_slack(float magnitude)
{
    // deeper_slack is the room at the limit of the tests' exact range; the
    // rounding of every step is a few units in the last place of its
    // operands, so it shrinks in proportion with the largest of them. Never
    // less than at 16 ft, where the radii themselves are the largest.
    if (!(magnitude < edge_spare_limit))
        return deeper_slack;
    float m = magnitude > 16.0f ? magnitude : 16.0f;
    return m * (deeper_slack / edge_spare_limit);
}

float wheel_triangles_deepest_within(v3* point, v3* normal, v3 c, v3 a, float r1, float r2, const triangle* t,
    const float* most, int count)
{
    return wheel_triangles_deepest_scaled(point, normal, c, a, r1, r2, t, most, count, edge_spare_limit);
}

float wheel_triangles_deepest_scaled(v3* point, v3* normal, v3 c, v3 a, float r1, float r2, const triangle* t,
    const float* most, int count, float magnitude)
{
    const float slack = wheel_rounding_slack(magnitude);
    count = count < wheel_run_limit ? (count > 0 ? count : 0) : wheel_run_limit;
    // The triangles looked at first: with bounds, the least bounded first
    // (of equal bounds the earlier), so that the depths found early spare
    // the rest; without, all in their order.
    int order[wheel_run_limit];
    float room[wheel_run_limit];
    for (int k = 0; k < count; k++) {
        order[k] = k;
        // A bound that is no number, or none, bounds nothing.
        room[k] = most && most[k] <= FLT_MAX ? most[k] : FLT_MAX;
    }
    if (most) {
        for (int k = 1; k < count; k++) {
            int m = order[k], at = k;
            for (; at > 0 && room[order[at - 1]] < room[m]; at--)
                order[at] = order[at - 1];
            order[at] = m;
        }
    }
    // First the plane cases: each depth they decide is one the walk meets
    // as it is, so the deepest of them (or 0, where the walk starts) is
    // never deeper than what the walk ends with. A triangle bounded (by
    // more than the slack) to no deeper than that known depth is passed
    // over, and so are all after it in the order: it could neither win nor
    // tie with the triangle that has the known depth, and where that is 0,
    // neither could it make a contact.
    triangle_frame frames[wheel_run_limit];
    float depths[wheel_run_limit];
    v3 points[wheel_run_limit], normals[wheel_run_limit];
    bool decided[wheel_run_limit], looked[wheel_run_limit];
    for (int k = 0; k < count; k++)
        looked[k] = false;
    float known = 0.0f;
    for (int o = 0; o < count; o++) {
        int k = order[o];
        if (room[k] + slack <= known)
            break;
        looked[k] = true;
        frames[k] = frame_of(t[k]);
        decided[k] = wheel_plane_cases(&depths[k], &points[k], &normals[k], c, a, r1, r2, t[k], frames[k]) != 0;
        if (decided[k] && depths[k] > known)
            known = depths[k];
    }
    // Then the walk over those looked at, in order. A triangle the plane
    // cases leave open is measured against the deepest so far, or against
    // that known depth less the slack once more: what it is then spared is
    // shallower than the known depth, so it could neither win nor tie with
    // the triangle that has it.
    float floor_known = known - slack;
    float best = 0.0f;
    v3 best_point = {0.0f, 0.0f, 0.0f}, best_normal = {0.0f, 0.0f, 0.0f};
    for (int k = 0; k < count; k++) {
        if (!looked[k])
            continue;
        float d;
        v3 p, n;
        if (decided[k]) {
            d = depths[k];
            p = points[k];
            n = normals[k];
        } else {
            float floor = best > floor_known ? best : floor_known;
            d = wheel_edges_deeper(&p, &n, c, a, r1, r2, t[k], frames[k], floor, slack);
        }
        if (d > best) {
            best = d;
            best_point = p;
            best_normal = n;
        }
    }
    *point = best_point;
    *normal = best_normal;
    return best;
}

// ---------------------------------------------------------------------------
// Edges and corners: the circle's distance from the triangle's boundary
// ---------------------------------------------------------------------------

namespace {

// Squared distance from the circle along the edge p(t) = v + t d has its
// stationary points where f(t) = 0, with w = c - v, ia = 1 / (a . a):
//   f(t) = r1^2 (alpha t - beta)^2 - (dd t - dw)^2 (alpha t^2 - 2 beta t + gamma)
// alpha t^2 - 2 beta t + gamma is the edge point's squared distance from the
// axis, alpha t - beta half its derivative, dd t - dw half the derivative of
// the squared distance from c.
struct edge_quartic {
    float k[5]; // k[n] multiplies t^n

    float value(float t) const { return (((k[4] * t + k[3]) * t + k[2]) * t + k[1]) * t + k[0]; }
    float slope(float t) const
    {
        return ((4.0f * k[4] * t + 3.0f * k[3]) * t + 2.0f * k[2]) * t + k[1];
    }
};

edge_quartic quartic_of(float dd, float dw, float da, float ww, float wa, float ia, float r1)
{
    float alpha = dd - da * da * ia;
    float beta = dw - wa * da * ia;
    float gamma = ww - wa * wa * ia;
    // (dd t - dw)^2 = p2 t^2 + p1 t + p0; the axis distance q2 t^2 + q1 t + q0.
    float p2 = dd * dd, p1 = -2.0f * dd * dw, p0 = dw * dw;
    float q2 = alpha, q1 = -2.0f * beta, q0 = gamma;
    float rr = r1 * r1;
    edge_quartic f;
    f.k[4] = -(p2 * q2);
    f.k[3] = -(p2 * q1 + p1 * q2);
    f.k[2] = rr * alpha * alpha - (p2 * q0 + p1 * q1 + p0 * q2);
    f.k[1] = -2.0f * rr * alpha * beta - (p1 * q0 + p0 * q1);
    f.k[0] = rr * beta * beta - p0 * q0;
    return f;
}

// At most four Newton steps, stopping where the slope vanishes or a step
// would move away from the root.
float newton_root(const edge_quartic& f, float t)
{
    constexpr float flat = 1.0f / 1073741824.0f; // 2^-30
    float ft = f.value(t);
    for (int step = 0; step < 4; step++) {
        float slope = f.slope(t);
        if (std::fabs(slope) < flat)
            break;
        float next = t - ft / slope;
        float f_next = f.value(next);
        if (std::fabs(f_next) > std::fabs(ft))
            break;
        t = next;
        ft = f_next;
    }
    return t;
}

float clamp_unit(float t)
{
    return t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f; // not a number gives 0
}

} // namespace

namespace {

float edge_test(v3* point, v3* normal, v3 c, v3 a, float r1, float r2, const triangle& t, v3 n, bool sparing)
{
    float ia = 1.0f / v3_dot(a, a);
    float best = FLT_MAX;
    int best_edge = -1, best_vertex = -1;
    v3 best_point = t.v[0];
    v3 best_perp = {0.0f, 0.0f, 0.0f};

    // Corners measure their distance to the disc, so a corner over the disc
    // beside the wheel plane measures its distance from that plane. They
    // are measured first, and the edges searched nearest first, though all
    // are taken in their order (edges, then corners): an edge that lies
    // farther from the circle than a corner or an edge already measured (by
    // more than the rounding) can be neither the nearest nor tie with it,
    // and is spared its search.
    float corner_distance[3];
    v3 corner_perp[3];
    float nearest = FLT_MAX;
    for (int k = 0; k < 3; k++) {
        v3 v = t.v[k] - c;
        v3 perp = v - a * (v3_dot(v, a) * ia);
        float length = v3_length(perp);
        if (length > r1)
            perp = perp * r1 / length;
        corner_distance[k] = v3_length(c + perp - t.v[k]);
        corner_perp[k] = perp;
        nearest = corner_distance[k] < nearest ? corner_distance[k] : nearest;
    }
    // Only where every number is small enough that the rounding is far
    // below the slack; an edge point is at least its distance from the
    // centre less r1, and its distance from the wheel plane, from the
    // circle.
    // The slack shrinks with the largest of those numbers.
    float magnitude = r1;
    auto take = [&magnitude](v3 v) {
        for (float x : {v.x, v.y, v.z})
            magnitude = std::fabs(x) > magnitude || x != x ? std::fabs(x) : magnitude;
    };
    take(c);
    for (int k = 0; k < 3; k++)
        take(t.v[k]);
    bool spare = sparing && nearest < FLT_MAX && r1 >= 0.0f && r1 < edge_spare_limit && magnitude < edge_spare_limit;
    // An axle far from unit length keeps the full room.
    const float slack = ia > 1.0f / 256.0f && ia < 256.0f ? wheel_rounding_slack(magnitude) : deeper_slack;
    float least[3] = {0.0f, 0.0f, 0.0f};
    int order[3] = {0, 1, 2};
    if (spare) {
        float a_length = v3_length(a);
        spare = a_length > 0.0f;
        float side[3];
        for (int k = 0; k < 3; k++)
            side[k] = v3_dot(t.v[k] - c, a);
        for (int i = 0; i < 3 && spare; i++) {
            v3 d = t.v[(i + 1) % 3] - t.v[i];
            v3 w = c - t.v[i];
            float dd = v3_dot(d, d);
            float tt = dd > 0.0f ? clamp_unit(v3_dot(d, w) / dd) : 0.0f;
            float near = v3_length(w - d * tt) - r1;
            float s0 = side[i], s1 = side[(i + 1) % 3];
            float off = (s0 > 0.0f && s1 > 0.0f) || (s0 < 0.0f && s1 < 0.0f)
                            ? std::fmin(std::fabs(s0), std::fabs(s1)) / a_length
                            : 0.0f;
            least[i] = near > off ? near : off;
            // A bound holding no number spares nothing.
            spare = least[i] == least[i];
        }
        // Nearest first (of equal bounds the earlier).
        for (int k = 1; k < 3 && spare; k++)
            for (int at = k; at > 0 && least[order[at - 1]] > least[order[at]]; at--)
                std::swap(order[at - 1], order[at]);
    }

    float edge_distance[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    v3 edge_points[3] = {t.v[0], t.v[1], t.v[2]};
    // The circle point nearest to each edge's nearest point, kept from the
    // search (the same arguments give the same point).
    v3 circle_points[3] = {c, c, c};
    bool searched[3] = {false, false, false};
    for (int o = 0; o < 3; o++) {
        int i = order[o];
        v3 d = t.v[(i + 1) % 3] - t.v[i];
        v3 w = c - t.v[i];
        float dd = v3_dot(d, d);
        if (!(dd > 0.0f))
            continue; // a degenerate edge; its ends are corners
        if (spare && least[i] - slack > nearest)
            continue;
        float dw = v3_dot(d, w), da = v3_dot(d, a), ww = v3_dot(w, w), wa = v3_dot(w, a);
        edge_quartic f = quartic_of(dd, dw, da, ww, wa, ia, r1);

        // Start on either side of the centre's projection, about as far as
        // the circle reaches along the edge.
        float tc = dw / dd;
        v3 m = v3_cross(v3_cross(d, a), a);
        float mm = v3_dot(m, m);
        float delta = mm >= r1 * 1e-6f ? std::fabs(r1 * v3_dot(m / std::sqrt(mm), d)) / dd : r1 * 0.001f;

        float edge_best = FLT_MAX;
        v3 edge_point = t.v[i], circle_point = c;
        float starts[2] = {tc - delta, tc + delta};
        float first_root = -1.0f;
        for (float start : starts) {
            float root = clamp_unit(newton_root(f, start));
            // Both starts led to the same root (never -0 nor a value that is
            // no number, after the clamp): the same point, no nearer.
            if (root == first_root)
                continue;
            first_root = root;
            v3 p = t.v[i] + d * root;
            v3 q = nearest_on_circle(c, a, r1, p);
            float distance = v3_length(p - q);
            if (distance < edge_best) {
                edge_best = distance;
                edge_point = p;
                circle_point = q;
            }
        }
        searched[i] = true;
        edge_distance[i] = edge_best;
        edge_points[i] = edge_point;
        circle_points[i] = circle_point;
        nearest = edge_best < nearest ? edge_best : nearest;
    }
    for (int i = 0; i < 3; i++) {
        if (searched[i] && edge_distance[i] < best) {
            best = edge_distance[i];
            best_edge = i;
            best_point = edge_points[i];
        }
    }

    for (int k = 0; k < 3; k++) {
        if (corner_distance[k] < best) {
            best = corner_distance[k];
            best_edge = -1;
            best_vertex = k;
            best_perp = corner_perp[k];
        }
    }

    if (best_edge >= 0) {
        v3 p = best_point;
        v3 q = circle_points[best_edge];
        *point = p;
        if (best > contact_epsilon) {
            *normal = q - p;
            return best;
        }
        // The edge touches the circle: push across the edge, away from the
        // ground side of the circle's tangent there.
        v3 d = t.v[(best_edge + 1) % 3] - t.v[best_edge];
        v3 g = v3_cross(q - c, a);
        if (v3_dot(g, n) < 0.0f)
            g = -g;
        v3 nn = v3_cross(d, g);
        if (v3_dot(nn, nn) < contact_epsilon)
            nn = n;
        nn = nn / v3_length(nn);
        *normal = nn;
        *point = torus_surface_point(p, nn, c, a, r1, r2);
        return best;
    }

    if (best_vertex >= 0) {
        v3 corner = t.v[best_vertex];
        *point = corner;
        // From the corner to its nearest point of the disc: along the axle
        // for a corner over the disc, towards the rim for one beyond it.
        v3 towards = c + best_perp - corner;
        float length = v3_length(towards);
        if (length > contact_epsilon)
            *normal = towards / length;
        else
            *normal = v3_dot(corner - c, a) > 0.0f ? -a : a;
        return best;
    }

    // Only when the triangle's numbers are not finite.
    *point = t.v[0];
    *normal = n;
    return FLT_MAX;
}

} // namespace

float wheel_edge_test(v3* point, v3* normal, v3 c, v3 a, float r1, float r2, const triangle& t, v3 n)
{
    return edge_test(point, normal, c, a, r1, r2, t, n, true);
}

float wheel_edge_test_every_edge(v3* point, v3* normal, v3 c, v3 a, float r1, float r2, const triangle& t, v3 n)
{
    return edge_test(point, normal, c, a, r1, r2, t, n, false);
}
