// A small mesh builder for the data generators and the tests: parts made of
// tubes, boxes, tori and other swept surfaces with smooth normals and texture
// coordinates, bone weights for jointed models, and a writer of the VX text
// format (versions 1 and 2) that the game reads.
//
// Every number is printed with a fixed precision, so the same program writes
// the same bytes on every run.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace vxgen {

struct vec3 {
    double x = 0, y = 0, z = 0;
};

inline vec3 operator+(vec3 a, vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline vec3 operator-(vec3 a, vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline vec3 operator*(vec3 a, double k) { return {a.x * k, a.y * k, a.z * k}; }
inline vec3 operator*(double k, vec3 a) { return a * k; }
inline double dot(vec3 a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline vec3 cross(vec3 a, vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double length(vec3 a) { return std::sqrt(dot(a, a)); }
inline vec3 normalize(vec3 a)
{
    double l = length(a);
    return l > 0 ? a * (1.0 / l) : vec3{0, 1, 0};
}
inline vec3 lerp(vec3 a, vec3 b, double t) { return a + (b - a) * t; }

// Two unit vectors perpendicular to d and to each other.
inline void perpendiculars(vec3 d, vec3* u, vec3* v)
{
    d = normalize(d);
    vec3 helper = std::fabs(d.x) < 0.9 ? vec3{1, 0, 0} : vec3{0, 1, 0};
    *u = normalize(cross(d, helper));
    *v = cross(d, *u);
}

// A rectangle of a skin picture, as fractions with y down from the top row.
struct uv_rect {
    double u0 = 0, v0 = 0, u1 = 1, v1 = 1;
};

// Up to two bone influences per generated vertex.
struct influence {
    int bone_a = -1;
    double weight_a = 0;
    int bone_b = -1;
    double weight_b = 0;
};

struct vertex {
    vec3 p, n;
    double s = 0, t = 0; // t measured down from the top of the picture
    influence bones;
};

struct part {
    double material = 16; // specular exponent, -1 mirror, -2 constant colour
    double alpha = 1, r = 1, g = 1, b = 1;
    std::vector<vertex> vertices;
    std::vector<std::array<int, 3>> triangles;
};

struct mesh {
    int bone_count = 0; // 0 writes version 1
    std::string skeleton = "rider";
    std::vector<part> parts;
};

// Assigns bones to the vertices added since `first` by a rule on position.
inline void weight_from(part* p, size_t first, const std::function<influence(vec3)>& rule)
{
    for (size_t i = first; i < p->vertices.size(); i++)
        p->vertices[i].bones = rule(p->vertices[i].p);
}

// ---------------------------------------------------------------------------
// Surfaces
// ---------------------------------------------------------------------------

using surface_fn = std::function<vec3(double, double)>;

// The share of the full tessellation a mesh is built at: 1 for the full
// models, less for their coarser level-of-detail copies. Every grid and ring
// count below is scaled by it, with a floor that keeps each shape closed.
inline double detail = 1.0;

inline int detail_count(int n, int least)
{
    int k = int(std::lround(n * detail));
    return k < least ? least : k;
}

// Small pieces (spokes, levers, coils) are left out of the coarser copies:
// at the distances those are drawn from they cover less than a pixel.
inline bool full_detail() { return detail >= 1; }

// Sets the detail for one scope and puts the old one back after it.
struct detail_scope {
    double saved;
    explicit detail_scope(double d) : saved(detail) { detail = d; }
    ~detail_scope() { detail = saved; }
    detail_scope(const detail_scope&) = delete;
    detail_scope& operator=(const detail_scope&) = delete;
};

// A grid surface f(u, v) over [0,1]^2 with `cols` x `rows` cells; wrap_u
// closes it around u. Normals come from the grid's neighbours and are turned
// to point away from core(u, v), a point inside the solid under that vertex
// (the axis of a tube, the centre of a ball).
inline void surface(part* p, int cols, int rows, bool wrap_u, const surface_fn& f, uv_rect uv, const surface_fn& core)
{
    cols = detail_count(cols, wrap_u ? 3 : 1);
    rows = detail_count(rows, 1);
    int base = int(p->vertices.size());
    std::vector<vec3> grid(size_t((cols + 1) * (rows + 1)));
    for (int j = 0; j <= rows; j++)
        for (int i = 0; i <= cols; i++)
            grid[size_t(j * (cols + 1) + i)] = f(double(i) / cols, double(j) / rows);
    auto at = [&](int i, int j) {
        if (wrap_u)
            i = ((i % cols) + cols) % cols;
        else
            i = i < 0 ? 0 : (i > cols ? cols : i);
        j = j < 0 ? 0 : (j > rows ? rows : j);
        return grid[size_t(j * (cols + 1) + i)];
    };
    vec3 centre{};
    for (const vec3& q : grid)
        centre = centre + q;
    centre = centre * (1.0 / double(grid.size()));
    for (int j = 0; j <= rows; j++)
        for (int i = 0; i <= cols; i++) {
            vec3 du = at(i + 1, j) - at(i - 1, j);
            vec3 dv = at(i, j + 1) - at(i, j - 1);
            vec3 n = cross(du, dv);
            vec3 q = at(i, j);
            if (length(n) < 1e-9) {
                // A pole: borrow the direction of the next ring.
                int jj = j == 0 ? 1 : j - 1;
                n = cross(at(i + 1, jj) - at(i - 1, jj), at(i, jj + 1) - at(i, jj - 1));
                if (length(n) < 1e-9)
                    n = q - centre;
            }
            n = normalize(n);
            vec3 away = q - core(double(i) / cols, double(j) / rows);
            if (dot(n, away) < 0)
                n = n * -1.0;
            vertex v;
            v.p = q;
            v.n = n;
            v.s = uv.u0 + (uv.u1 - uv.u0) * double(i) / cols;
            v.t = uv.v0 + (uv.v1 - uv.v0) * double(j) / rows;
            p->vertices.push_back(v);
        }
    for (int j = 0; j < rows; j++)
        for (int i = 0; i < cols; i++) {
            int a = base + j * (cols + 1) + i, b = a + 1, c = a + cols + 1, d = c + 1;
            // Wind each triangle so that it faces along its vertex normals.
            vec3 face = cross(p->vertices[size_t(b)].p - p->vertices[size_t(a)].p,
                p->vertices[size_t(c)].p - p->vertices[size_t(a)].p);
            vec3 n = p->vertices[size_t(a)].n + p->vertices[size_t(d)].n;
            if (length(face) < 1e-12)
                face = cross(p->vertices[size_t(d)].p - p->vertices[size_t(b)].p,
                    p->vertices[size_t(c)].p - p->vertices[size_t(b)].p);
            if (dot(face, n) >= 0) {
                p->triangles.push_back({a, b, d});
                p->triangles.push_back({a, d, c});
            } else {
                p->triangles.push_back({a, d, b});
                p->triangles.push_back({a, c, d});
            }
        }
}

// A flat disc (or ring from r0 to r1) around `centre` facing `normal`.
inline void disc(part* p, vec3 centre, vec3 normal, double r0, double r1, int sides, uv_rect uv)
{
    sides = detail_count(sides, 3);
    vec3 a, b;
    perpendiculars(normal, &a, &b);
    int base = int(p->vertices.size());
    normal = normalize(normal);
    for (int i = 0; i <= sides; i++) {
        double angle = 2 * M_PI * i / sides;
        vec3 dir = a * std::cos(angle) + b * std::sin(angle);
        for (int k = 0; k < 2; k++) {
            double r = k ? r1 : r0;
            vertex v;
            v.p = centre + dir * r;
            v.n = normal;
            v.s = uv.u0 + (uv.u1 - uv.u0) * (0.5 + 0.5 * std::cos(angle) * r / r1);
            v.t = uv.v0 + (uv.v1 - uv.v0) * (0.5 + 0.5 * std::sin(angle) * r / r1);
            p->vertices.push_back(v);
        }
    }
    for (int i = 0; i < sides; i++) {
        int i0 = base + i * 2, o0 = i0 + 1, i1 = i0 + 2, o1 = i0 + 3;
        vec3 face = cross(p->vertices[size_t(o0)].p - p->vertices[size_t(i0)].p,
            p->vertices[size_t(o1)].p - p->vertices[size_t(i0)].p);
        if (dot(face, normal) >= 0) {
            p->triangles.push_back({i0, o0, o1});
            p->triangles.push_back({i0, o1, i1});
        } else {
            p->triangles.push_back({i0, o1, o0});
            p->triangles.push_back({i0, i1, o1});
        }
    }
}

// A tube from a to b, radius ra at a and rb at b, with flat end caps; `rows`
// rings along it let a jointed tube bend.
inline void tube(part* p, vec3 a, vec3 b, double ra, double rb, int sides, uv_rect uv, bool caps = true, int rows = 1)
{
    vec3 d = b - a, u, v;
    perpendiculars(d, &u, &v);
    surface(
        p, sides, rows, true,
        [&](double s, double t) {
            double angle = 2 * M_PI * s;
            double r = ra + (rb - ra) * t;
            return a + d * t + (u * std::cos(angle) + v * std::sin(angle)) * r;
        },
        uv, [&](double, double t) { return a + d * t; });
    if (caps) {
        disc(p, a, d * -1.0, 0, ra, sides, uv);
        disc(p, b, d, 0, rb, sides, uv);
    }
}

// A tube through a polyline with round joints.
inline void bent_tube(part* p, const std::vector<vec3>& points, double radius, int sides, uv_rect uv)
{
    for (size_t i = 0; i + 1 < points.size(); i++)
        tube(p, points[i], points[i + 1], radius, radius, sides, uv, i == 0 || i + 2 == points.size());
    for (size_t i = 1; i + 1 < points.size(); i++) {
        vec3 c = points[i];
        // Most of the ball is inside the two tubes it joins: only the outside
        // of the bend shows, so it needs fewer facets than the tubes.
        surface(
            p, std::max(6, sides * 2 / 3), std::max(3, sides / 3), true,
            [&](double s, double t) {
                double lon = 2 * M_PI * s, lat = M_PI * t;
                return c + vec3{std::sin(lat) * std::cos(lon), std::cos(lat), std::sin(lat) * std::sin(lon)} * radius;
            },
            uv, [&](double, double) { return c; });
    }
}

// A superellipsoid: semi-axes along the three given unit axes, exponent 1 a
// plain ellipsoid, smaller values squarer (0.3 looks like a soft box).
inline void blob(part* p, vec3 centre, vec3 ax, vec3 ay, vec3 az, double rx, double ry, double rz, double squareness,
    int segments, uv_rect uv)
{
    auto spow = [](double v, double e) { return (v < 0 ? -1.0 : 1.0) * std::pow(std::fabs(v), e); };
    surface(
        p, segments, segments / 2, true,
        [&](double s, double t) {
            double lon = 2 * M_PI * s, lat = M_PI * t;
            double sl = spow(std::sin(lat), squareness), cl = spow(std::cos(lat), squareness);
            double x = sl * spow(std::cos(lon), squareness), z = sl * spow(std::sin(lon), squareness);
            return centre + ax * (x * rx) + ay * (cl * ry) + az * (z * rz);
        },
        uv, [&](double, double) { return centre; });
}

inline void sphere(part* p, vec3 centre, double r, int segments, uv_rect uv)
{
    blob(p, centre, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, r, r, r, 1.0, segments, uv);
}

// A torus around `axis` through `centre`: ring radius R, tube radius r. The
// tube's radius may follow `bumps` around the ring (knobs of a tyre).
inline void torus(part* p, vec3 centre, vec3 axis, double R, double r, int ring, int sides, uv_rect uv,
    const std::function<double(double, double)>& bumps = nullptr)
{
    vec3 u, v;
    perpendiculars(axis, &u, &v);
    vec3 n = normalize(axis);
    surface(
        p, ring, sides, true,
        [&](double s, double t) {
            double a = 2 * M_PI * s, b = 2 * M_PI * t;
            double rr = r * (bumps ? bumps(s, t) : 1.0);
            vec3 radial = u * std::cos(a) + v * std::sin(a);
            return centre + radial * (R + rr * std::cos(b)) + n * (rr * std::sin(b));
        },
        uv,
        [&](double s, double) {
            double a = 2 * M_PI * s;
            return centre + (u * std::cos(a) + v * std::sin(a)) * R;
        });
}

// A box given by its centre and three half-extent vectors, flat faces.
inline void box(part* p, vec3 c, vec3 hx, vec3 hy, vec3 hz, uv_rect uv)
{
    const vec3 axes[3] = {hx, hy, hz};
    for (int f = 0; f < 6; f++) {
        int k = f / 2;
        double sign = (f % 2) ? -1.0 : 1.0;
        vec3 n = axes[k] * sign;
        vec3 e1 = axes[(k + 1) % 3], e2 = axes[(k + 2) % 3];
        int base = int(p->vertices.size());
        const double corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& cr : corners) {
            vertex v;
            v.p = c + n + e1 * cr[0] + e2 * cr[1];
            v.n = normalize(n);
            v.s = uv.u0 + (uv.u1 - uv.u0) * (cr[0] * 0.5 + 0.5);
            v.t = uv.v0 + (uv.v1 - uv.v0) * (cr[1] * 0.5 + 0.5);
            p->vertices.push_back(v);
        }
        vec3 face = cross(p->vertices[size_t(base + 1)].p - p->vertices[size_t(base)].p,
            p->vertices[size_t(base + 2)].p - p->vertices[size_t(base)].p);
        if (dot(face, n) >= 0) {
            p->triangles.push_back({base, base + 1, base + 2});
            p->triangles.push_back({base, base + 2, base + 3});
        } else {
            p->triangles.push_back({base, base + 2, base + 1});
            p->triangles.push_back({base, base + 3, base + 2});
        }
    }
}

// An axis-aligned box from its centre and half sizes.
inline void box(part* p, vec3 c, double hx, double hy, double hz, uv_rect uv)
{
    box(p, c, {hx, 0, 0}, {0, hy, 0}, {0, 0, hz}, uv);
}

// A thin two-sided quad (a plate) with the whole picture rect on each face.
inline void plate(part* p, vec3 c, vec3 right, vec3 up, double thickness, uv_rect uv)
{
    vec3 n = normalize(cross(right, up)) * (thickness * 0.5);
    int base = int(p->vertices.size());
    for (int side = 0; side < 2; side++) {
        vec3 face_n = side ? n * -1.0 : n;
        const double corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
        for (const auto& cr : corners) {
            vertex v;
            // Seen from its back the picture would be mirrored; flip s there.
            double sx = side ? -cr[0] : cr[0];
            v.p = c + face_n + right * cr[0] + up * cr[1];
            v.n = normalize(face_n);
            v.s = uv.u0 + (uv.u1 - uv.u0) * (sx * 0.5 + 0.5);
            v.t = uv.v0 + (uv.v1 - uv.v0) * (0.5 - cr[1] * 0.5);
            p->vertices.push_back(v);
        }
        int b = base + side * 4;
        vec3 face = cross(p->vertices[size_t(b + 1)].p - p->vertices[size_t(b)].p,
            p->vertices[size_t(b + 2)].p - p->vertices[size_t(b)].p);
        if (dot(face, face_n) >= 0) {
            p->triangles.push_back({b, b + 1, b + 2});
            p->triangles.push_back({b, b + 2, b + 3});
        } else {
            p->triangles.push_back({b, b + 2, b + 1});
            p->triangles.push_back({b, b + 3, b + 2});
        }
    }
}

// ---------------------------------------------------------------------------
// Triangle order
// ---------------------------------------------------------------------------

inline void append_number(std::string* out, double v);

// A position as the file gives it back: each number at the written precision.
inline vec3 written(vec3 p)
{
    auto back = [](double v) {
        std::string text;
        append_number(&text, v);
        return std::strtod(text.c_str(), nullptr);
    };
    return {back(p.x), back(p.y), back(p.z)};
}

// Drops the triangles whose corners, as written, meet or lie on one line
// (tiny facets at the pole of a small ball): they cover no pixel.
inline void drop_flat_triangles(part* p)
{
    std::vector<vec3> at;
    at.reserve(p->vertices.size());
    for (const vertex& v : p->vertices)
        at.push_back(written(v.p));
    auto flat = [&](const std::array<int, 3>& t) {
        vec3 a = at[size_t(t[0])], b = at[size_t(t[1])], c = at[size_t(t[2])];
        return length(cross(b - a, c - a)) < 1e-12;
    };
    p->triangles.erase(std::remove_if(p->triangles.begin(), p->triangles.end(), flat), p->triangles.end());
}

// The triangles a software renderer takes as one batch of about a thousand
// indices: it shades each vertex a batch uses once, and forgets them all when
// the next batch begins.
constexpr int cache_batch_triangles = 340;

// Puts a part's triangles in an order that shades few vertices, and numbers
// the vertices in the order the triangles first use them (dropping any that
// no triangle uses). Each batch grows from one triangle over its neighbours,
// the one sharing most corners with the batch first, then the one touching
// the batch's oldest corner: a compact patch of the surface, whose inner
// vertices are shaded once for up to six triangles. A row-by-row order of a
// long ring instead shades most vertices twice, once for each row of cells
// it borders. Windings stay as they are; only the order changes.
inline void order_for_vertex_cache(part* p)
{
    const int n = int(p->triangles.size()), vn = int(p->vertices.size());
    std::vector<std::vector<int>> around(static_cast<size_t>(vn));
    for (int t = 0; t < n; t++)
        for (int c : p->triangles[size_t(t)])
            around[size_t(c)].push_back(t);
    constexpr int never = 1 << 30;
    std::vector<int> shared(size_t(n), 0), oldest(size_t(n), never), batch_of(size_t(vn), -1);
    std::vector<bool> placed(size_t(n), false);
    using key = std::array<int, 3>; // fewer corners outside the batch, oldest corner, triangle
    auto key_of = [&](int t) { return key{-shared[size_t(t)], oldest[size_t(t)], t}; };
    std::set<key> frontier;
    std::vector<std::array<int, 3>> order;
    order.reserve(size_t(n));
    int batch = 0, in_batch = 0, stamp = 0, scan = 0, seed = -1;
    while (int(order.size()) < n) {
        int t;
        if (!frontier.empty()) {
            t = (*frontier.begin())[2];
            frontier.erase(frontier.begin());
        } else if (seed >= 0 && !placed[size_t(seed)]) {
            t = seed;
        } else {
            while (placed[size_t(scan)])
                scan++;
            t = scan;
        }
        seed = -1;
        placed[size_t(t)] = true;
        order.push_back(p->triangles[size_t(t)]);
        for (int c : p->triangles[size_t(t)]) {
            if (batch_of[size_t(c)] == batch)
                continue;
            batch_of[size_t(c)] = batch;
            int when = stamp++;
            for (int u : around[size_t(c)]) {
                if (placed[size_t(u)])
                    continue;
                frontier.erase(key_of(u));
                shared[size_t(u)]++;
                oldest[size_t(u)] = std::min(oldest[size_t(u)], when);
                frontier.insert(key_of(u));
            }
        }
        if (++in_batch == cache_batch_triangles) {
            // The next batch starts where this one would have gone on.
            if (!frontier.empty())
                seed = (*frontier.begin())[2];
            for (const key& k : frontier) {
                shared[size_t(k[2])] = 0;
                oldest[size_t(k[2])] = never;
            }
            frontier.clear();
            batch++;
            in_batch = 0;
        }
    }
    std::vector<int> renumbered(size_t(vn), -1);
    std::vector<vertex> vertices;
    vertices.reserve(size_t(vn));
    for (auto& tri : order)
        for (int& c : tri) {
            if (renumbered[size_t(c)] < 0) {
                renumbered[size_t(c)] = int(vertices.size());
                vertices.push_back(p->vertices[size_t(c)]);
            }
            c = renumbered[size_t(c)];
        }
    p->vertices = std::move(vertices);
    p->triangles = std::move(order);
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

inline void append_number(std::string* out, double v)
{
    char text[32];
    if (std::fabs(v) < 0.00005)
        v = 0;
    snprintf(text, sizeof text, "%.4f", v);
    // Trailing zeros carry nothing: "1.5000" is written "1.5", "2.0000" "2".
    size_t n = strlen(text);
    while (n > 0 && text[n - 1] == '0')
        n--;
    if (n > 0 && text[n - 1] == '.')
        n--;
    out->append(text, n);
}

// The VX text of a mesh: version 1 without bones, version 2 with them.
inline std::string vx_text(const mesh& m)
{
    std::string out;
    if (m.bone_count > 0)
        out += "VX2 " + std::to_string(m.bone_count) + " " + m.skeleton + "\n";
    else
        out += "VX1\n";
    for (const part& p : m.parts) {
        for (double v : {p.material, p.alpha, p.r, p.g, p.b}) {
            append_number(&out, v);
            out += ' ';
        }
        out += std::to_string(p.vertices.size()) + " " + std::to_string(p.triangles.size()) + "\n";
        for (const vertex& v : p.vertices) {
            for (double x : {v.p.x, v.p.y, v.p.z, v.n.x, v.n.y, v.n.z, v.s, 1.0 - v.t}) {
                append_number(&out, x);
                out += ' ';
            }
            for (int b = 0; b < m.bone_count; b++) {
                double w = 0;
                if (v.bones.bone_a == b)
                    w += v.bones.weight_a;
                if (v.bones.bone_b == b)
                    w += v.bones.weight_b;
                out += w == 0 ? "0" : (w == 1 ? "1" : "");
                if (w != 0 && w != 1)
                    append_number(&out, w);
                out += ' ';
            }
            out.back() = '\n';
        }
        for (const auto& t : p.triangles)
            out += std::to_string(t[0]) + " " + std::to_string(t[1]) + " " + std::to_string(t[2]) + "\n";
    }
    return out;
}

// Moves every vertex of a part by an offset (models are written in the frame
// of the body that carries them).
inline void translate(part* p, vec3 offset)
{
    for (vertex& v : p->vertices)
        v.p = v.p + offset;
}

} // namespace vxgen
