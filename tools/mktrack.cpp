// mktrack: writes the shipped default track, Rabbit Hill, into a track
// folder.
//
//   mktrack path/rabbithill
//
// The track is a closed loop of about 3000 feet over a 1024-foot field: a
// flat start straight, sweepers and a hairpin with bermed turns, two hills,
// tabletops, doubles, step-ups and rhythm sections on the straighter parts,
// loose sand on the run into every bend, tussocky grass beside the course,
// and a rim round the field, a wall of earth that holds in a rider who leaves
// the course. The files written are desc,
// lighting, terrain.hf (the samples inline after ':'), shadingx2.ppm,
// tileinfo, tilemap and decals; the ground pictures the tile types name are
// generic pictures of the main archive. The track content is timing_gates
// (a start gate of eight pieces and eight gates round the loop), flaggers,
// billboards (trees and banners), statues (hay bales, tyre stacks, banners
// on posts and trees) and cameras, with the track's own pictures in
// pictures/ and sky/ and the statues' collision shapes in shapes/. The
// statues' models and their textures are generic ones of the main archive
// (objects/, and the start gate's own).
//
// Everything is computed from this program alone with the basic IEEE
// operations (+, -, *, /, sqrt, floor), which give the same results on every
// conforming machine, so every build writes the same bytes.

#include "font_glyphs.h"
#include "picture_writers.h"
#include "shape_writer.h"
#include "tool_support.h"

#include "render/render.h"
#include "track/track.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

// ---------------------------------------------------------------------------
// The field
// ---------------------------------------------------------------------------

constexpr int size_log2 = 8;                 // 256 tiles a side
constexpr int tiles = 1 << size_log2;
constexpr int grid = 2 * tiles + 1;          // 513 grid points a side
constexpr double spacing = 2.0;              // feet between grid points
constexpr double field = spacing * (grid - 1); // 1024 feet

constexpr double half_width = 14.0;  // the riding surface is 28 feet wide
constexpr double falloff = 24.0;     // feet over which the track blends into the ground
constexpr double dirt_edge = 16.0;   // dirt reaches this far from the centre line
constexpr double start_flat = 200.0; // the start straight is flat up to here...
constexpr double start_before = 120.0; // ...and from this far before the start line

// The data-file name of the track folder, which names the track's own files.
const char* const folder_name = "@rabbithill";

double clamp01(double v)
{
    return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

double smoothstep(double v)
{
    v = clamp01(v);
    return v * v * (3.0 - 2.0 * v);
}

// A round hill: h (1 - r^2/R^2)^2 inside radius R.
struct hill {
    double x, z, radius, height;
};

constexpr hill hills[] = {
    {760.0, 520.0, 250.0, 26.0}, // the hill the track is named after
    {300.0, 680.0, 190.0, 14.0},
    {560.0, 860.0, 140.0, 8.0},
};

// The rim round the field holds the riders in: a bike that leaves the
// course and rides on, however fast, meets a wall of earth it cannot ride up
// or over, and is stopped at its foot. Its inner face rises 50 feet between
// two grid points (a face that turns a bike back, where a sloping one would
// launch it up like a ramp), 36 feet from the field's edge; a flat crest
// follows, and its outer side falls gently (a slope of one in two) to 38
// feet above the ground at the edge itself, so that past the edge, where
// the ground stays level at the edge's height, a bike finds a slope it
// climbs back up onto the field.
constexpr double rim_width = 36.0;      // from the edge to the wall's foot
constexpr double rim_face = 2.0;        // the wall's inner face, across: one grid step
constexpr double rim_crest_width = 10.0;
constexpr double rim_height = 50.0;
constexpr double rim_edge_height = 38.0;

double rim_rise(double edge)
{
    if (edge >= rim_width)
        return 0.0;
    double face_top = rim_width - rim_face;
    if (edge >= face_top)
        return rim_height * (rim_width - edge) / rim_face;
    double crest_end = face_top - rim_crest_width;
    if (edge >= crest_end)
        return rim_height;
    return rim_edge_height + (rim_height - rim_edge_height) * clamp01(edge / crest_end);
}

// The ground away from the track: the hills and the rim.
double ground_height(double x, double z)
{
    double h = 0.0;
    for (const hill& k : hills) {
        double dx = x - k.x, dz = z - k.z;
        double q = (dx * dx + dz * dz) / (k.radius * k.radius);
        if (q < 1.0)
            h += k.height * (1.0 - q) * (1.0 - q);
    }
    double edge = x < z ? x : z;
    double far_edge = field - (x > z ? x : z);
    edge = edge < far_edge ? edge : far_edge;
    h += rim_rise(edge);
    return h;
}

// ---------------------------------------------------------------------------
// The track's centre line: a closed uniform cubic B-spline
// ---------------------------------------------------------------------------

struct point {
    double x, z;
};

// Five equally spaced points in a row make the start straight, from the
// second to the fourth of them: (300, 150) to (660, 150), heading +x. The
// hairpin turns round two points, not one, so that it is round (a radius of
// about 50 feet) rather than pinched to 30 at its apex.
constexpr point controls[] = {
    {120, 150}, {300, 150}, {480, 150}, {660, 150}, {840, 150}, {930, 280}, {900, 420}, {720, 430},
    {520, 400}, {410, 440}, {410, 520}, {500, 560}, {720, 580}, {900, 640}, {920, 820}, {760, 920}, {520, 900},
    {300, 920}, {140, 820}, {120, 600}, {135, 400}, {108, 250},
};
constexpr int control_count = int(sizeof controls / sizeof controls[0]);
constexpr int steps_per_span = 96;

// One point of the path with everything the heights need.
struct path_sample {
    double x, z;
    double s;         // feet along the track from the start line
    double tx, tz;    // unit tangent
    double curvature; // 1/feet, positive turning towards +x x tangent (a right turn seen from above)
    double base;      // height of the track bed
    double feature;   // jumps, rollers and steps on top of the bed
};

point spline_point(int span, double u)
{
    auto at = [](int k) { return controls[((k % control_count) + control_count) % control_count]; };
    point p0 = at(span - 1), p1 = at(span), p2 = at(span + 1), p3 = at(span + 2);
    double u2 = u * u, u3 = u2 * u;
    double b0 = (1.0 - 3.0 * u + 3.0 * u2 - u3) / 6.0;
    double b1 = (4.0 - 6.0 * u2 + 3.0 * u3) / 6.0;
    double b2 = (1.0 + 3.0 * u + 3.0 * u2 - 3.0 * u3) / 6.0;
    double b3 = u3 / 6.0;
    return {b0 * p0.x + b1 * p1.x + b2 * p2.x + b3 * p3.x, b0 * p0.z + b1 * p1.z + b2 * p2.z + b3 * p3.z};
}

// Samples of the loop from the start line (span 1, u = 0, which is the
// control point (300, 150)) once round.
std::vector<path_sample> sample_path()
{
    std::vector<path_sample> path;
    for (int k = 0; k < control_count; k++) {
        int span = 1 + k;
        for (int step = 0; step < steps_per_span; step++) {
            point p = spline_point(span, double(step) / steps_per_span);
            path.push_back({p.x, p.z, 0, 0, 0, 0, 0, 0});
        }
    }
    int n = int(path.size());
    double s = 0.0;
    for (int i = 0; i < n; i++) {
        path_sample& a = path[size_t(i)];
        const path_sample& b = path[size_t((i + 1) % n)];
        a.s = s;
        double dx = b.x - a.x, dz = b.z - a.z;
        double length = std::sqrt(dx * dx + dz * dz);
        a.tx = dx / length;
        a.tz = dz / length;
        s += length;
    }
    // Curvature from the turn of the tangent over the neighbouring samples.
    for (int i = 0; i < n; i++) {
        const path_sample& a = path[size_t((i + n - 4) % n)];
        const path_sample& b = path[size_t((i + 4) % n)];
        double cross = a.tx * b.tz - a.tz * b.tx;
        double ds = b.s - a.s;
        if (ds <= 0.0)
            ds += s;
        path[size_t(i)].curvature = cross / ds;
    }
    return path;
}

double loop_length(const std::vector<path_sample>& path)
{
    const path_sample& last = path.back();
    double dx = path.front().x - last.x, dz = path.front().z - last.z;
    return last.s + std::sqrt(dx * dx + dz * dz);
}

// 1 inside the start area, where the track and the ground beside it are
// kept level.
bool in_start_area(double s, double length)
{
    return s < start_flat || s > length - start_before;
}

// The bed follows the ground under the centre line, averaged over 160 feet
// so that hills become long climbs and descents; the start area is level at
// height 0 and eased into the rest over 100 feet.
void set_base_heights(std::vector<path_sample>& path)
{
    int n = int(path.size());
    double length = loop_length(path);
    std::vector<double> ground(static_cast<size_t>(n));
    for (int i = 0; i < n; i++)
        ground[size_t(i)] = ground_height(path[size_t(i)].x, path[size_t(i)].z);
    for (int i = 0; i < n; i++) {
        double sum = 0.0, weights = 0.0;
        for (int k = -n / 2; k < n / 2; k++) {
            const path_sample& other = path[size_t((i + k + n) % n)];
            double d = other.s - path[size_t(i)].s;
            if (d > length / 2)
                d -= length;
            if (d < -length / 2)
                d += length;
            double w = 1.0 - (d < 0 ? -d : d) / 80.0;
            if (w <= 0.0)
                continue;
            sum += w * ground[size_t((i + k + n) % n)];
            weights += w;
        }
        double bed = sum / weights;
        double s = path[size_t(i)].s;
        double ease = 1.0;
        if (in_start_area(s, length))
            ease = 0.0;
        else if (s < start_flat + 100.0)
            ease = smoothstep((s - start_flat) / 100.0);
        else if (s > length - start_before - 100.0)
            ease = smoothstep((length - start_before - s) / 100.0);
        path[size_t(i)].base = bed * ease;
    }
}

// Sand before the bends: every bend of the centre line (its curvature
// peaking above 1/200 per foot) is run into through loose sand, from where
// its bend begins (the curvature above 1/300) back for `sand_lead` feet and
// on to its apex. Sand holds a bike back the harder the faster it ploughs
// through (its rolling resistance rises with the wheel's speed, see
// tileinfo_file), so a rider coming off a straight on the throttle reaches
// the bend no faster than the bars will take it round.
constexpr double sand_lead = 240.0;

struct sand_run {
    double from, to; // feet along the loop; from may be negative (before the start line)
};

std::vector<sand_run> sand_runs(const std::vector<path_sample>& path)
{
    std::vector<sand_run> runs;
    size_t n = path.size();
    double length = loop_length(path);
    auto bend = [&](size_t i) {
        double k = path[i % n].curvature;
        return k < 0 ? -k : k;
    };
    for (size_t i = 0; i < n; i++) {
        double k = bend(i);
        bool peak = k > 1.0 / 200.0;
        for (size_t d = 1; d <= 40 && peak; d++)
            if (bend(i + n - d) > k || bend(i + d) >= k)
                peak = false;
        if (!peak)
            continue;
        size_t back = 0;
        while (back < n / 2 && bend(i + n - back) >= 1.0 / 300.0)
            back++;
        double apex = path[i].s;
        double into = apex - path[(i + n - back) % n].s;
        if (into < 0.0)
            into += length;
        runs.push_back({apex - into - sand_lead, apex});
    }
    return runs;
}

bool in_sand(const std::vector<sand_run>& runs, double s, double length)
{
    for (const sand_run& r : runs)
        for (double at : {s, s - length, s + length})
            if (at >= r.from && at <= r.to)
                return true;
    return false;
}

// ---------------------------------------------------------------------------
// Riding features along the straighter parts
// ---------------------------------------------------------------------------

// A piecewise-linear profile (feet along, feet up), rounded at its corners
// by the smoothing of the heights across the track below.
struct profile_point {
    double u, h;
};

struct feature_kind {
    const char* name;
    double length;
    std::vector<profile_point> profile;
};

// Rollers: gentle waves a foot high, one every 25 feet. The ground bends
// at most 0.032 per foot, so a bike stays on it up to about 32 ft/s and is
// not thrown by the troughs at racing speed.
double rhythm_height(double u)
{
    double period = 25.0;
    return 0.5 * (1.0 - std::cos(2.0 * 3.14159265358979 * u / period));
}

const std::vector<feature_kind>& feature_kinds()
{
    static const std::vector<feature_kind> kinds = {
        {"tabletop", 62.0, {{0, 0}, {14, 5.0}, {16, 5.2}, {38, 5.2}, {62, 0}}},
        {"rhythm", 90.0, {}},
        // The landing's face is no steeper than the take-off's, so that a
        // rider who comes up short can still ride out of the gap, and its
        // top is 6 feet long, longer than a bike, so that one climbing out
        // slowly has both wheels on it before the back slope and is never
        // left resting on a ridge under its frame.
        {"double", 69.0, {{0, 0}, {12, 4.5}, {13, 4.6}, {21, 0}, {33, 0}, {45, 4.5}, {51, 4.6}, {69, 0}}},
        {"step-up", 54.0, {{0, 0}, {10, 4.0}, {32, 4.0}, {54, 0}}},
    };
    return kinds;
}

double profile_height(const feature_kind& kind, double u)
{
    if (u <= 0.0 || u >= kind.length)
        return 0.0;
    if (kind.profile.empty())
        return rhythm_height(u);
    for (size_t k = 1; k < kind.profile.size(); k++) {
        const profile_point& a = kind.profile[k - 1];
        const profile_point& b = kind.profile[k];
        if (u <= b.u)
            return a.h + (b.h - a.h) * (u - a.u) / (b.u - a.u);
    }
    return 0.0;
}

struct placed_feature {
    int kind;
    double start;
};

// Walks the loop after the start area and places the features in turn
// wherever the track runs straight enough (radius above 160 feet) and out
// of the sand before the bends, for the whole feature and 20 feet either
// side of it.
std::vector<placed_feature> place_features(const std::vector<path_sample>& path)
{
    std::vector<placed_feature> placed;
    double length = loop_length(path);
    const auto& kinds = feature_kinds();
    std::vector<sand_run> sand = sand_runs(path);
    int next = 0;
    double s = start_flat + 60.0;
    auto straight_between = [&](double a, double b) {
        for (const path_sample& p : path)
            if (p.s >= a && p.s <= b &&
                (p.curvature > 1.0 / 160.0 || p.curvature < -1.0 / 160.0 || in_sand(sand, p.s, length)))
                return false;
        return true;
    };
    while (s < length - start_before - 160.0) {
        const feature_kind& kind = kinds[size_t(next)];
        if (straight_between(s - 20.0, s + kind.length + 20.0)) {
            placed.push_back({next, s});
            s += kind.length + 40.0;
            next = (next + 1) % int(kinds.size());
        } else {
            s += 6.0;
        }
    }
    return placed;
}

void set_feature_heights(std::vector<path_sample>& path, const std::vector<placed_feature>& placed)
{
    const auto& kinds = feature_kinds();
    for (path_sample& p : path) {
        p.feature = 0.0;
        for (const placed_feature& f : placed)
            p.feature += profile_height(kinds[size_t(f.kind)], p.s - f.start);
    }
}

// ---------------------------------------------------------------------------
// Heights of the grid
// ---------------------------------------------------------------------------

// The nearest point of the centre line: distance, signed side (positive to
// the right of the direction of travel), and the track values there.
struct nearest {
    double distance;
    double side;
    double s, base, feature, curvature;
};

// Buckets of path segments, 64 feet square, for the nearest-point search.
struct segment_buckets {
    static constexpr double cell = 64.0;
    static constexpr int cells = int(field / cell) + 1;
    std::vector<int> items[cells][cells];
};

void fill_buckets(segment_buckets* b, const std::vector<path_sample>& path)
{
    int n = int(path.size());
    for (int i = 0; i < n; i++) {
        const path_sample& p = path[size_t(i)];
        int cx = int(p.x / segment_buckets::cell), cz = int(p.z / segment_buckets::cell);
        for (int dz = -1; dz <= 1; dz++)
            for (int dx = -1; dx <= 1; dx++) {
                int x = cx + dx, z = cz + dz;
                if (x >= 0 && z >= 0 && x < segment_buckets::cells && z < segment_buckets::cells)
                    b->items[z][x].push_back(i);
            }
    }
}

bool find_nearest(const segment_buckets& b, const std::vector<path_sample>& path, double x, double z, nearest* out)
{
    int cx = int(x / segment_buckets::cell), cz = int(z / segment_buckets::cell);
    if (cx >= segment_buckets::cells)
        cx = segment_buckets::cells - 1;
    if (cz >= segment_buckets::cells)
        cz = segment_buckets::cells - 1;
    int n = int(path.size());
    double best = 1e30;
    bool found = false;
    double length = loop_length(path);
    for (int i : b.items[cz][cx]) {
        const path_sample& a = path[size_t(i)];
        const path_sample& c = path[size_t((i + 1) % n)];
        double ex = c.x - a.x, ez = c.z - a.z;
        double px = x - a.x, pz = z - a.z;
        double t = (px * ex + pz * ez) / (ex * ex + ez * ez);
        t = clamp01(t);
        double qx = px - t * ex, qz = pz - t * ez;
        double d2 = qx * qx + qz * qz;
        if (d2 < best) {
            best = d2;
            found = true;
            double segment_length = std::sqrt(ex * ex + ez * ez);
            out->distance = std::sqrt(d2);
            // Right of travel: the cross product of tangent and offset.
            out->side = a.tx * pz - a.tz * px > 0.0 ? 1.0 : -1.0;
            out->s = a.s + t * segment_length;
            if (out->s >= length)
                out->s -= length;
            out->base = a.base + t * (c.base - a.base);
            out->feature = a.feature + t * (c.feature - a.feature);
            out->curvature = a.curvature + t * (c.curvature - a.curvature);
        }
    }
    return found;
}

// A berm banks the outside of a turn: up to 5 feet at the outer edge of the
// riding surface for the tightest turns, nothing on straights.
double berm_height(const nearest& at)
{
    double k = at.curvature < 0 ? -at.curvature : at.curvature;
    double strength = clamp01((k - 1.0 / 200.0) / (1.0 / 40.0 - 1.0 / 200.0));
    if (strength <= 0.0)
        return 0.0;
    // A right turn (positive curvature) has its outside on the left.
    double outside = at.curvature > 0.0 ? -at.side : at.side;
    if (outside <= 0.0)
        return 0.0;
    double across = at.distance / (half_width + 6.0);
    return 5.0 * strength * smoothstep(across) * (across > 1.6 ? clamp01((2.4 - across) / 0.8) : 1.0);
}

struct field_data {
    std::vector<double> heights;     // grid * grid
    std::vector<double> track_near;  // distance to the centre line (1e30 far away)
    std::vector<char> start_area;    // the point's nearest track position is in the start area
    std::vector<char> sand;          // the point's nearest track position is in a sand run-in
};

field_data compute_heights(const std::vector<path_sample>& path)
{
    std::vector<sand_run> sand = sand_runs(path);
    segment_buckets* buckets = new segment_buckets;
    fill_buckets(buckets, path);
    double length = loop_length(path);
    field_data f;
    f.heights.resize(size_t(grid) * grid);
    f.track_near.resize(size_t(grid) * grid);
    f.start_area.resize(size_t(grid) * grid);
    f.sand.resize(size_t(grid) * grid);
    for (int j = 0; j < grid; j++) {
        for (int i = 0; i < grid; i++) {
            double x = i * spacing, z = j * spacing;
            size_t k = size_t(j) * grid + size_t(i);
            double ground = ground_height(x, z);
            nearest at;
            if (!find_nearest(*buckets, path, x, z, &at) || at.distance > half_width + falloff + 12.0) {
                f.heights[k] = ground;
                f.track_near[k] = 1e30;
                continue;
            }
            bool start = in_start_area(at.s, length);
            // Across the riding surface the features keep their full height
            // to 2 feet from either edge, then fall off over 12 feet: a rider
            // who runs off the side of a jump meets a bank it can ride down
            // or across, not a wall it can't climb.
            double across = clamp01((half_width + 10.0 - at.distance) / 12.0);
            double track = at.base + at.feature * smoothstep(across) + berm_height(at);
            double blend = smoothstep((at.distance - half_width) / falloff);
            if (start) {
                // The start area: level with the track out to the blend's end.
                ground = track;
            }
            f.heights[k] = track + (ground - track) * blend;
            f.track_near[k] = at.distance;
            f.start_area[k] = start ? 1 : 0;
            f.sand[k] = !start && in_sand(sand, at.s, length) ? 1 : 0;
        }
    }
    delete buckets;
    return f;
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

int round_to_int(double v)
{
    return int(std::floor(v + 0.5));
}

bool write_bytes(const std::string& path, const std::string& text)
{
    std::string why;
    bool ok = tool::write_file_whole(
        path, [&](FILE* out, std::string* reason) {
            if (fwrite(text.data(), 1, text.size(), out) == text.size())
                return true;
            *reason = path + ": write error";
            return false;
        },
        &why);
    if (!ok)
        fprintf(stderr, "mktrack: %s\n", why.c_str());
    return ok;
}

// terrain.hf with whole-foot extremes and the samples inline after ':'.
std::string height_file(const field_data& f, int* low_out, int* high_out)
{
    double low = f.heights[0], high = f.heights[0];
    for (double h : f.heights) {
        low = h < low ? h : low;
        high = h > high ? h : high;
    }
    int low_i = int(std::floor(low)), high_i = int(std::ceil(high));
    *low_out = low_i;
    *high_out = high_i;
    char header[128];
    snprintf(header, sizeof header, "%d %d %d %d\n:", size_log2, int(spacing), low_i, high_i);
    std::string out = header;
    double range = double(high_i - low_i);
    for (double h : f.heights) {
        int v = round_to_int((h - low_i) / range * 65535.0);
        v = v < 0 ? 0 : (v > 65535 ? 65535 : v);
        out += char(v & 0xFF);
        out += char(v >> 8);
    }
    return out;
}

// The heights as the game will read them back from the samples, so the
// shading matches the ground that is drawn: the loader's own arithmetic
// (the range in double, the height kept as a float).
std::vector<double> stored_heights(const std::string& hf, int low, int high)
{
    size_t at = hf.find(':') + 1;
    std::vector<double> h(size_t(grid) * grid);
    double range = double(float(high)) - double(float(low));
    for (size_t k = 0; k < h.size(); k++) {
        unsigned v = unsigned((unsigned char)hf[at + 2 * k]) | unsigned((unsigned char)hf[at + 2 * k + 1]) << 8;
        h[k] = double(float(double(float(low)) + double(v) * range * (1.0 / 65535.0)));
    }
    return h;
}

// The sun the track is lit by, towards the sun; the lighting file says the same.
constexpr double sun[3] = {0.48, 0.8, 0.36};
constexpr double ambient = 0.42;

std::string lighting_file();

// The lighting record the game makes of the lighting file: its numbers read
// as floats and the sun vector brought to unit length.
lighting_record track_lighting()
{
    lighting_record light{};
    std::string text = lighting_file();
    float* v = light.sun_vector;
    sscanf(text.c_str(), "sun_vector [ %f %f %f ]\nsun_color [ %f %f %f ]\nambient [ %f %f %f ]", &v[0], &v[1], &v[2],
        &light.sun_color[0], &light.sun_color[1], &light.sun_color[2], &light.ambient[0], &light.ambient[1],
        &light.ambient[2]);
    float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int k = 0; k < 3; k++)
        v[k] /= length;
    return light;
}

// shadingx2.ppm: the light of each grid point at half scale (128 = full
// light), lit by the game's own ground lighting from the stored heights, so
// that ground the editor re-lights without changing its heights keeps its
// bytes. No shadow map is shipped: nothing is shadowed.
std::string shading_file(const std::vector<double>& h)
{
    // The record is large (its decal cells): kept off the stack.
    static terrain t;
    terrain_reset(&t);
    terrain_set_size(&t, size_log2, float(spacing));
    std::vector<float> heights(h.begin(), h.end());
    std::vector<uint8_t> shading(heights.size() * 3);
    t.heights = heights.data();
    t.shading = shading.data();
    terrain_shade_region(&t, track_lighting(), 0, 0, grid - 1, grid - 1);
    t.heights = nullptr;
    t.shading = nullptr;
    std::string out = "P6\n" + std::to_string(grid) + " " + std::to_string(grid) + "\n255\n";
    out.append(reinterpret_cast<const char*>(shading.data()), shading.size());
    return out;
}

// Tile indices of the tile map, in tileinfo order.
enum tile_index : int {
    tile_grass = 0,
    tile_dirt = 1,
    tile_hardpack = 2,
    tile_blend_first = 3, // grass-dirt-MMMM for the masks 1..14
    tile_sand = 17,
};

// A tile corner is grass when it lies outside the dirt of the track.
bool corner_is_grass(const field_data& f, int i, int j)
{
    return f.track_near[size_t(j) * grid + size_t(i)] > dirt_edge;
}

std::string tilemap_file(const field_data& f)
{
    std::string out;
    for (int tz = 0; tz < tiles; tz++) {
        for (int tx = 0; tx < tiles; tx++) {
            int i = 2 * tx, j = 2 * tz;
            // Corner bits: 8 (-x, -z), 4 (+x, -z), 2 (-x, +z), 1 (+x, +z);
            // a set bit shows grass.
            int mask = (corner_is_grass(f, i, j) ? 8 : 0) | (corner_is_grass(f, i + 2, j) ? 4 : 0) |
                (corner_is_grass(f, i, j + 2) ? 2 : 0) | (corner_is_grass(f, i + 2, j + 2) ? 1 : 0);
            int tile;
            if (mask == 15)
                tile = tile_grass;
            else if (mask != 0)
                tile = tile_blend_first + mask - 1;
            else if (f.start_area[size_t(j + 1) * grid + size_t(i + 1)])
                tile = tile_hardpack;
            else if (f.sand[size_t(j + 1) * grid + size_t(i + 1)])
                tile = tile_sand;
            else
                tile = tile_dirt;
            out += char(tile);
        }
    }
    return out;
}

std::string tileinfo_file()
{
    // Grass, loose dirt, the hard-packed start, and grass-to-dirt blend
    // tiles (a set corner bit shows grass). The file has no comment syntax.
    std::string out;
    auto tile = [&](const std::string& texture, const char* friction, const char* roll, const char* roost,
                    const char* erosion) {
        out += "texture " + texture + "\n" + friction + roll + roost + erosion + "addtile\n\n";
    };
    // Friction curves are keyed by the tyre's slip speed in ft/s: a tyre
    // keeps the surface's full grip while it slips up to 2 ft/s (all the
    // slip of hard cornering and of braking under the antilock), and is down
    // to its sliding grip once it slides at 8 ft/s.
    const char* grass_friction = "friction 0.95 2\nfriction 0.7 8\n";
    // Grass off the course is tussocky: a rider who leaves the course is
    // held back harder the faster he crosses it.
    const char* grass_roll = "roll_resist 8 20 22\nroll_resist 60 80 36\nroll_resist 200 240 54\n";
    const char* grass_roost =
        "roost texture=@roost.png count=4 dig=0.5 size=0.2 r=70 g=110 b=45 fade_a=-200\n";
    const char* grass_erosion = "erode_depth 0.3\nerode_radius 3\n";
    const char* dirt_friction = "friction 1.1 2\nfriction 0.85 8\n";
    const char* dirt_roll = "roll_resist 6 16 1\n";
    const char* dirt_roost = "roost texture=@roost.png count=12 dig=1 size=0.25 r=125 g=92 b=62\n"
                             "roost texture=@roost.png count=3 size=0.6 grow=6 r=150 g=125 b=100 a=120 splash=1\n";
    const char* dirt_erosion = "erode_depth 1\nerode_radius 4\n";
    tile("@grass.png", grass_friction, grass_roll, grass_roost, grass_erosion);
    tile("@dirt.png", dirt_friction, dirt_roll, dirt_roost, dirt_erosion);
    tile("@hardpack.png", "friction 1.2 2\nfriction 0.95 8\n", "roll_resist 4 12 1\n",
        "roost texture=@roost.png count=5 dig=0.3 size=0.2 r=160 g=135 b=105\n", "erode_depth 0.2\n");
    for (int mask = 1; mask <= 14; mask++) {
        char name[64];
        snprintf(name, sizeof name, "@grass-dirt-%d%d%d%d.png", (mask >> 3) & 1, (mask >> 2) & 1, (mask >> 1) & 1,
            mask & 1);
        tile(name, dirt_friction, dirt_roll, dirt_roost, dirt_erosion);
    }
    // Loose sand: the dirt's grip, so that the bars turn as far in it, but
    // a rolling resistance that climbs with the wheel's speed from the
    // dirt's own at a walk to many times it at racing speed, as a tyre
    // ploughs deeper and throws more sand the faster it goes.
    tile(std::string(folder_name) + "/pictures/sand.png", dirt_friction,
        "roll_resist 6 16 18\nroll_resist 150 190 36\nroll_resist 300 340 54\n",
        "roost texture=@roost.png count=14 dig=1.2 size=0.3 r=190 g=160 b=110\n", "erode_depth 1.5\nerode_radius 5\n");
    return out;
}

// The angle of the direction (c, s) from the c axis towards the s axis, in
// -pi..pi: a series for atan2 good to a hundredth of a radian, with the basic
// operations only.
double angle_of(double c, double s)
{
    double ax = c < 0 ? -c : c, as = s < 0 ? -s : s;
    if (ax == 0.0 && as == 0.0)
        return 0.0;
    double r = ax > as ? as / ax : ax / as;
    double r2 = r * r;
    double base = r * (0.9998660 + r2 * (-0.3302995 + r2 * (0.1801410 + r2 * (-0.0851330 + r2 * 0.0208351))));
    if (as > ax)
        base = 1.5707963 - base;
    if (c < 0)
        base = 3.1415927 - base;
    return s < 0 ? -base : base;
}

// A start line across the track and arrows before the hairpin and the
// two tightest turns.
std::string decals_file(const std::vector<path_sample>& path)
{
    std::string out = "[300.000000 150.000000] 0.000000 28.000000 0.100000 @decals/startline.png\n";
    // Arrows on the three tightest turns, 60 feet before each, pointing
    // along the track. The angle is whole hundredths of a radian from the
    // tangent quadrant and slope, computed without trigonometry.
    struct turn {
        double k;
        size_t at;
    };
    std::vector<turn> turns;
    size_t n = path.size();
    for (size_t i = 0; i < n; i++) {
        double k = path[i].curvature < 0 ? -path[i].curvature : path[i].curvature;
        bool peak = k > 1.0 / 60.0;
        for (size_t d = 1; d <= 40 && peak; d++) {
            double a = path[(i + n - d) % n].curvature, b = path[(i + d) % n].curvature;
            if ((a < 0 ? -a : a) > k || (b < 0 ? -b : b) >= k)
                peak = false;
        }
        if (peak)
            turns.push_back({k, i});
    }
    for (size_t a = 0; a < turns.size(); a++)
        for (size_t b = a + 1; b < turns.size(); b++)
            if (turns[b].k > turns[a].k)
                std::swap(turns[a], turns[b]);
    for (size_t t = 0; t < turns.size() && t < 3; t++) {
        size_t i = (turns[t].at + n - 30) % n;
        const path_sample& p = path[i];
        // The arrow picture points along its length, (cos a, -sin a); the
        // angle comes from the tangent by a series for atan2 good to a
        // hundredth of a radian.
        double angle = angle_of(p.tx, -p.tz);
        // Whole feet and hundredths of a radian: the file holds short,
        // exactly printed numbers.
        char line[160];
        snprintf(line, sizeof line, "[%d.000000 %d.000000] %.6f 8.000000 2.000000 @decals/arrow.png\n",
            round_to_int(p.x), round_to_int(p.z), round_to_int(angle * 100.0) / 100.0);
        out += line;
    }
    return out;
}

std::string lighting_file()
{
    char text[512];
    snprintf(text, sizeof text,
        "sun_vector [ %.2f %.2f %.2f ]\nsun_color [ 1.0 0.97 0.9 ]\nambient [ %.2f %.2f %.2f ]\n"
        "global_ambient [ 0.2 0.2 0.2 ]\nfog [ 0.75 0.82 0.9 ] 0.0008\nnear_plane 0.25\nfar_plane 5000\n"
        "dynamic_lighting 1\n",
        sun[0], sun[1], sun[2], ambient, ambient, ambient);
    std::string out = text;
    // The sky box of the track's own pictures, and the sun's lens flare:
    // a glow on the sun and rings along the line through the screen centre.
    const char* const keys[5] = {"sky_n", "sky_e", "sky_s", "sky_w", "sky_u"};
    const char* const sides[5] = {"north", "east", "south", "west", "up"};
    for (int k = 0; k < 5; k++)
        out += std::string(keys[k]) + " " + folder_name + "/sky/" + sides[k] + ".png\n";
    out += std::string("sky_env ") + folder_name + "/sky/up.png\n";
    const char* const elements[] = {
        "[ 0 0 ] [ 1 0.95 0.8 ] 3 glow", "[ 0.5 0.5 ] [ 0.6 0.7 1 ] 0.6 ring", "[ 1.2 1.2 ] [ 1 0.8 0.5 ] 0.3 glow",
        "[ 1.6 1.6 ] [ 0.5 1 0.6 ] 1 ring"};
    for (const char* e : elements) {
        std::string element = e;
        std::string kind = element.substr(element.rfind(' ') + 1);
        out += "flare_element " + element.substr(0, element.rfind(' ') + 1) + folder_name + "/pictures/flare-" + kind +
            ".png\n";
    }
    snprintf(text, sizeof text, "flare_vector [ %.2f %.2f %.2f ]\n", sun[0], sun[1], sun[2]);
    return out + text;
}


// ---------------------------------------------------------------------------
// Track content: pictures of the track folder
// ---------------------------------------------------------------------------

// An RGBA picture being painted, rows top first.
// A picture drawn in its own w x h grid and stored at the next power of two
// in each direction (cards without non-power-of-two textures take those
// only), each grid cell covering its share of the stored pixels.
struct canvas {
    int w, h;       // the drawing grid
    int out_w, out_h; // the stored picture
    bytes px;
    static int power_of_two(int n)
    {
        int p = 1;
        while (p < n)
            p *= 2;
        return p;
    }
    canvas(int width, int height)
        : w(width), h(height), out_w(power_of_two(width)), out_h(power_of_two(height)),
          px(size_t(out_w) * size_t(out_h) * 4, 0)
    {
    }
    void set(int x, int y, int r, int g, int b, int a = 255)
    {
        if (x < 0 || y < 0 || x >= w || y >= h)
            return;
        for (int oy = y * out_h / h; oy < (y + 1) * out_h / h; oy++)
            for (int ox = x * out_w / w; ox < (x + 1) * out_w / w; ox++) {
                unsigned char* p = &px[(size_t(oy) * size_t(out_w) + size_t(ox)) * 4];
                p[0] = (unsigned char)r;
                p[1] = (unsigned char)g;
                p[2] = (unsigned char)b;
                p[3] = (unsigned char)a;
            }
    }
};

// A repeatable hash of a pixel position, 0..255.
int grain(int x, int y, uint32_t seed)
{
    uint32_t v = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ seed * 83492791u;
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    v ^= v >> 15;
    return int(v & 255u);
}

int shade(int c, int g, int spread)
{
    int v = c + (g - 128) * spread / 128;
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// The game's 5 x 7 glyphs, each pixel a scale x scale block, centred on cx.
void paint_text(canvas* c, int cx, int top, int scale, const char* text, int r, int g, int b)
{
    int length = int(strlen(text));
    int width = length * 6 * scale - scale;
    int x0 = cx - width / 2;
    for (int k = 0; k < length; k++) {
        int code = (unsigned char)text[k];
        if (code < 33 || code > 126)
            continue;
        const uint8_t* shape = glyph_shapes[code - 33];
        for (int row = 0; row < glyph_rows; row++)
            for (int col = 0; col < glyph_columns; col++)
                if (shape[row] & (0x10 >> col))
                    for (int dy = 0; dy < scale; dy++)
                        for (int dx = 0; dx < scale; dx++)
                            c->set(x0 + (k * 6 + col) * scale + dx, top + row * scale + dy, r, g, b);
    }
}

std::string png_text(const canvas& c)
{
    bytes out;
    if (!picture::png(&out, c.out_w, c.out_h, 4, c.px))
        return std::string();
    return std::string(out.begin(), out.end());
}

// A conifer: stacked tiers of needles over a short trunk, on transparency.
std::string conifer_picture(int tiers, int r, int g, int b, uint32_t seed)
{
    canvas c(64, 128);
    for (int y = 104; y < 128; y++)
        for (int x = 28; x < 36; x++)
            c.set(x, y, shade(92, grain(x, y, seed), 20), shade(64, grain(x, y, seed), 16), 40);
    int top = 4, bottom = 112;
    int tier_height = (bottom - top) / tiers;
    for (int t = 0; t < tiers; t++) {
        int y0 = top + t * tier_height * 3 / 4, y1 = y0 + tier_height + tier_height / 2;
        y1 = y1 > bottom ? bottom : y1;
        double half_base = 10.0 + 21.0 * double(t + 1) / tiers;
        for (int y = y0; y < y1; y++) {
            double half = half_base * double(y - y0) / double(y1 - y0);
            for (int x = 0; x < 64; x++) {
                double dx = double(x) + 0.5 - 32.0;
                if (dx < -half || dx > half)
                    continue;
                int n = grain(x, y, seed + uint32_t(t));
                // Lighter towards the sun side (left) and the tips.
                int lit = dx < 0 ? 12 : -10;
                c.set(x, y, shade(r + lit, n, 28), shade(g + lit, n, 34), shade(b + lit, n, 20));
            }
        }
    }
    return png_text(c);
}

// A broadleaf tree: a round crown of overlapping clumps over a trunk.
std::string broadleaf_picture(uint32_t seed)
{
    canvas c(96, 96);
    for (int y = 56; y < 96; y++)
        for (int x = 44; x < 52; x++)
            c.set(x, y, shade(100, grain(x, y, seed), 20), shade(74, grain(x, y, seed), 16), 46);
    const double clumps[][3] = {{48, 34, 26}, {30, 44, 18}, {66, 44, 18}, {40, 22, 16}, {58, 24, 16}, {48, 52, 16}};
    for (int y = 0; y < 96; y++)
        for (int x = 0; x < 96; x++)
            for (const auto& k : clumps) {
                double dx = x + 0.5 - k[0], dy = y + 0.5 - k[1];
                if (dx * dx + dy * dy > k[2] * k[2])
                    continue;
                int n = grain(x, y, seed);
                int lit = int(-(dx + dy) / k[2] * 14.0);
                c.set(x, y, shade(70 + lit, n, 26), shade(118 + lit, n, 36), shade(44 + lit, n, 18));
                break;
            }
    return png_text(c);
}

// A course banner: a coloured cloth with a light border and the name.
std::string banner_picture(int r, int g, int b, const char* text)
{
    canvas c(128, 32);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 128; x++) {
            bool border = y < 2 || y > 29 || x < 2 || x > 125;
            int n = grain(x, y, 7);
            if (border)
                c.set(x, y, 235, 235, 230);
            else
                c.set(x, y, shade(r, n, 10), shade(g, n, 10), shade(b, n, 10));
        }
    paint_text(&c, 64, 9, 2, text, 250, 250, 245);
    return png_text(c);
}

// A signal board on its pole: the board's colour and what it says.
std::string board_picture(int r, int g, int b, const char* text, bool chequered = false)
{
    canvas c(64, 64);
    for (int y = 36; y < 64; y++)
        for (int x = 30; x < 34; x++)
            c.set(x, y, 200, 200, 200);
    for (int y = 4; y < 38; y++)
        for (int x = 4; x < 60; x++) {
            bool edge = y < 6 || y > 35 || x < 6 || x > 57;
            if (edge)
                c.set(x, y, 30, 30, 30);
            else if (chequered)
                c.set(x, y, ((x / 6 + y / 6) & 1) ? 20 : 240, ((x / 6 + y / 6) & 1) ? 20 : 240,
                    ((x / 6 + y / 6) & 1) ? 20 : 240);
            else
                c.set(x, y, r, g, b);
        }
    if (text[0])
        paint_text(&c, 32, 14, 2, text, 255 - r / 2, 255 - g / 2, 255 - b / 2);
    return png_text(c);
}

// A flag marshal in a high-visibility vest, the flag lowered or waved.
std::string marshal_picture(bool waving)
{
    canvas c(48, 96);
    auto box = [&](int x0, int y0, int x1, int y1, int r, int g, int b) {
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                c.set(x, y, r, g, b);
    };
    box(20, 6, 28, 16, 224, 180, 150);   // head
    box(16, 16, 32, 50, 250, 120, 20);   // vest
    box(18, 30, 30, 33, 230, 230, 220);  // its reflective band
    box(18, 50, 23, 90, 40, 44, 60);     // legs
    box(25, 50, 30, 90, 40, 44, 60);
    box(10, 18, 16, 40, 250, 120, 20);   // the free arm
    if (waving) {
        box(32, 4, 36, 24, 250, 120, 20);  // arm raised
        box(34, 0, 36, 4, 90, 70, 50);     // the stick
        box(36, 0, 47, 14, 250, 220, 20);  // the yellow flag
    } else {
        box(32, 18, 36, 44, 250, 120, 20); // arm down
        box(34, 44, 36, 60, 90, 70, 50);
        box(36, 46, 46, 60, 250, 220, 20);
    }
    return png_text(c);
}

// One side of the sky box: a blue that pales towards the horizon, with
// clouds; the upward side is a deeper blue with thin clouds.
std::string sky_picture(int side)
{
    canvas c(128, 128);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            double up = side == 4 ? 1.0 : 1.0 - double(y) / 127.0; // 1 at the top edge
            int r = int(180.0 - 90.0 * up), g = int(205.0 - 60.0 * up), b = int(235.0 - 15.0 * up);
            // Clouds: a few soft discs whose places depend on the side, each
            // whole inside its side so that no cloud is cut where two sides
            // of the box meet.
            double cloud = 0.0;
            for (int k = 0; k < 6; k++) {
                double rx = 18.0 + grain(k, side, 17) / 16.0, ry = rx / 2.5;
                double span = 126.0 - 2.0 * rx; // room for the centre, a texel clear of each edge
                double cx = rx + 1.0 + span * grain(k, side, 11) / 255.0;
                double cy = side == 4 ? ry + 1.0 + (126.0 - 2.0 * ry) * grain(k, side, 13) / 255.0
                                      : double(30 + grain(k, side, 13) / 6);
                double dx = (x - cx) / rx, dy = (y - cy) / ry;
                double d = dx * dx + dy * dy;
                if (d < 1.0)
                    cloud += (1.0 - d) * 0.8;
            }
            if (side != 4 && y > 110)
                cloud = 0.0; // below the horizon the ground hides the sky
            cloud = cloud > 1.0 ? 1.0 : cloud;
            c.set(x, y, int(r + (250 - r) * cloud), int(g + (250 - g) * cloud), int(b + (252 - b) * cloud));
        }
    return png_text(c);
}

// Loose sand: a pale yellow-brown, grained grain by grain, in ridges
// thrown up by the tyres and darker where it lies deeper.
std::string sand_picture()
{
    canvas c(64, 64);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            int patch = grain(x / 8, y / 8, 31) - 128;
            int ridge = ((x + y / 2) / 3) % 4 == 0 ? -10 : 0;
            int g = grain(x, y, 29);
            int r = shade(196 + patch / 10 + ridge, g, 26), gr = shade(168 + patch / 10 + ridge, g, 24),
                b = shade(118 + patch / 12 + ridge, g, 20);
            c.set(x, y, r, gr, b);
        }
    return png_text(c);
}

// A lens-flare element: a soft glow or a thin ring, white on transparency.
std::string flare_picture(bool ring)
{
    canvas c(64, 64);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            double dx = (x + 0.5 - 32.0) / 32.0, dy = (y + 0.5 - 32.0) / 32.0;
            double d = std::sqrt(dx * dx + dy * dy);
            double a = ring ? 1.0 - (d > 0.85 ? d - 0.85 : 0.85 - d) / 0.12 : 1.0 - d;
            a = a < 0.0 ? 0.0 : a;
            c.set(x, y, 255, 255, 255, int(255.0 * a * a));
        }
    return png_text(c);
}

// ---------------------------------------------------------------------------
// Track content: timing gates, flaggers, billboards, statues, cameras
// ---------------------------------------------------------------------------

std::string in_folder(const char* file)
{
    return std::string(folder_name) + "/" + file;
}

// A repeatable stream of numbers in [0, 1).
struct number_stream {
    uint32_t state;
    double next()
    {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / 16777216.0;
    }
};

// The sample of the loop nearest to s feet along it.
const path_sample& sample_at(const std::vector<path_sample>& path, double s)
{
    double length = loop_length(path);
    s -= std::floor(s / length) * length;
    size_t best = 0;
    for (size_t i = 0; i < path.size(); i++)
        if (path[i].s <= s)
            best = i;
    return path[best];
}

// Feet from (x, z) to the nearest sample of the loop farther than `skip`
// feet along it from s.
double clearance(const std::vector<path_sample>& path, double x, double z, double s, double skip)
{
    double length = loop_length(path);
    double best = 1e30;
    for (const path_sample& p : path) {
        double d = p.s - s;
        d = d < 0 ? -d : d;
        d = d > length / 2 ? length - d : d;
        if (d < skip)
            continue;
        double dx = p.x - x, dz = p.z - z;
        double dist = std::sqrt(dx * dx + dz * dz);
        best = dist < best ? dist : best;
    }
    return best;
}

constexpr int gate_total = 8;
constexpr double gate_radius = 24.0;

// The places of the timing gates, spread round the loop where no other part
// of the track passes within reach of a gate, each on the dirt, out of the
// sand before a bend, and well apart.
std::vector<double> gate_places(const std::vector<path_sample>& path)
{
    double length = loop_length(path);
    std::vector<double> places;
    std::vector<sand_run> sand = sand_runs(path);
    for (int k = 0; k < gate_total; k++) {
        // Forward from its share of the loop to where it is clear, on the
        // dirt and more than 120 feet from the gate before.
        double s = k * length / gate_total;
        for (int tries = 0; k > 0 && tries < 60; tries++, s += 10.0) {
            const path_sample& p = sample_at(path, s);
            const path_sample& before = sample_at(path, places.back());
            double dx = p.x - before.x, dz = p.z - before.z;
            if (clearance(path, p.x, p.z, p.s, 80.0) > gate_radius + half_width + 8.0 && !in_sand(sand, p.s, length) &&
                dx * dx + dz * dz > 120.0 * 120.0)
                break;
        }
        places.push_back(sample_at(path, s).s);
    }
    return places;
}

double height_at(const field_data& f, double x, double z)
{
    int i = round_to_int(x / spacing), j = round_to_int(z / spacing);
    i = i < 0 ? 0 : (i >= grid ? grid - 1 : i);
    j = j < 0 ? 0 : (j >= grid ? grid - 1 : j);
    return f.heights[size_t(j) * grid + size_t(i)];
}

double track_distance(const field_data& f, double x, double z)
{
    int i = round_to_int(x / spacing), j = round_to_int(z / spacing);
    if (i < 0 || j < 0 || i >= grid || j >= grid)
        return 0.0;
    return f.track_near[size_t(j) * grid + size_t(i)];
}

// map.png, the overhead map of the HUD: the whole field at 4 feet a pixel,
// row 0 at z = 0. The riding surface is opaque sand with a dark rim, the
// hard-packed start lighter; the grass around it is a faint see-through green
// so that the map reads over any scene.
std::string map_picture(const field_data& f)
{
    constexpr int side = 256;
    canvas c(side, side);
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
            double wx = (x + 0.5) * field / side, wz = (y + 0.5) * field / side;
            double d = track_distance(f, wx, wz);
            int i = round_to_int(wx / spacing), j = round_to_int(wz / spacing);
            bool start = f.start_area[size_t(j) * grid + size_t(i)] != 0;
            if (d > half_width + 2.0)
                c.set(x, y, 30, 70, 30, 96);
            else if (d > half_width - 2.0)
                c.set(x, y, 50, 34, 20);
            else if (start)
                c.set(x, y, 228, 214, 180);
            else
                c.set(x, y, 200, 160, 105);
        }
    return png_text(c);
}

// A yaw whose local +z axis points along (tx, tz), in hundredths.
double yaw_along(double tx, double tz)
{
    return round_to_int(angle_of(tz, tx) * 100.0) / 100.0;
}

// The start gate: eight pieces side by side across the start straight, 60
// feet before the start line, the riders facing +x (yaw -pi/2: a bike
// points along its local -z); each piece's statue stands 3 feet ahead of its
// pivot. Then the gates round the loop and both laps through all of them,
// ending at the start line.
std::string timing_gates_file(const std::vector<path_sample>& path, const field_data& f)
{
    std::string out = "startinggate:\n";
    char line[256];
    for (int k = 0; k < 8; k++) {
        snprintf(line, sizeof line, "[ 240.00 0.00 %.2f ] -1.570796 @startgate.vx @startgate.ppm %s\n",
            150.0 + (k - 3.5) * 3.5, in_folder("shapes/startgate.shp").c_str());
        out += line;
    }
    out += "checkpoints:\n";
    for (double s : gate_places(path)) {
        const path_sample& p = sample_at(path, s);
        snprintf(line, sizeof line, "%.1f [ %.2f %.2f %.2f ] [ %.4f 0 %.4f ]\n", gate_radius, p.x,
            height_at(f, p.x, p.z), p.z, p.tx, p.tz);
        out += line;
    }
    std::string lap;
    for (int k = 1; k <= gate_total; k++)
        lap += std::to_string(k % gate_total) + " ";
    out += "firstlap:\n" + lap + "\nnormallap:\n" + lap + "\n";
    return out;
}

// A point `side` feet to the right of the direction of travel at s.
point beside(const std::vector<path_sample>& path, double s, double side)
{
    const path_sample& p = sample_at(path, s);
    // Right of travel (+x x tangent seen from above) is (-tz, tx).
    return {p.x - p.tz * side, p.z + p.tx * side};
}

// The start board beside the start gate, rising as the start comes; the lap
// board at the start line; a marshal at three of the gates.
std::string flaggers_file(const std::vector<path_sample>& path)
{
    std::string out = "[ 262 1 128 ] [ 262 6 128 ] 4 1 1.5";
    for (int k = 0; k < 5; k++)
        out += " " + in_folder(("pictures/start" + std::to_string(k) + ".png").c_str());
    out += "\n[ 300 2 126 ] 4 1";
    for (int k = 0; k < 4; k++)
        out += " " + in_folder(("pictures/lap" + std::to_string(k) + ".png").c_str());
    out += "\n";
    std::vector<double> gates = gate_places(path);
    char line[256];
    for (int g : {2, 4, 6}) {
        point p = beside(path, gates[size_t(g)] - 25.0, -(half_width + 9.0));
        snprintf(line, sizeof line, "[ %.2f 0 %.2f ] 6 0.5 %d -1 -1 -1 %s %s\n", p.x, p.z, g,
            in_folder("pictures/marshal.png").c_str(), in_folder("pictures/marshal-flag.png").c_str());
        out += line;
    }
    return out;
}

std::vector<point> camera_places(const std::vector<path_sample>& path, const field_data& f);

// The banners on posts along both sides of the start straight: their
// middles, each 10 feet wide along x.
std::vector<point> banner_posts()
{
    std::vector<point> posts;
    for (int k = 0; k < 10; k++)
        for (double z : {150.0 - 22.0, 150.0 + 22.0})
            posts.push_back({184.0 + 46.0 * k, z});
    return posts;
}

// Whether (x, z) is within 20 feet of a trackside camera, where a tree would
// fill its picture.
bool near_camera(const std::vector<point>& cameras, double x, double z)
{
    for (const point& c : cameras)
        if ((c.x - x) * (c.x - x) + (c.z - z) * (c.z - z) < 20.0 * 20.0)
            return true;
    return false;
}

// Trees over the field away from the track and off the rim, and banners
// beside the track before every gate but the start line's.
std::string billboards_file(const std::vector<path_sample>& path, const field_data& f)
{
    std::vector<point> cameras = camera_places(path, f);
    std::string out;
    char line[256];
    number_stream n{20261218u};
    const char* const trees[] = {"pictures/pine.png", "pictures/fir.png", "pictures/oak.png"};
    int placed = 0;
    for (int tries = 0; tries < 4000 && placed < 160; tries++) {
        double x = 40.0 + n.next() * (field - 80.0), z = 40.0 + n.next() * (field - 80.0);
        double kind = n.next(), size = 18.0 + n.next() * 14.0, tint = n.next();
        if (track_distance(f, x, z) < 45.0 || near_camera(cameras, x, z))
            continue;
        int t = kind < 0.45 ? 0 : (kind < 0.8 ? 1 : 2);
        double aspect = t == 2 ? 1.0 : 0.5;
        // Every third tree a little lighter or yellower, for variety.
        const char* colour = tint < 0.2 ? "#e8f0d8#" : (tint < 0.33 ? "#f0e8c8#" : "");
        snprintf(line, sizeof line, "[ %.2f 0 %.2f ] %.1f %.2f %s%s\n", x, z, t == 2 ? size * 0.8 : size, aspect,
            colour, in_folder(trees[t]).c_str());
        out += line;
        placed++;
    }
    std::vector<double> gates = gate_places(path);
    for (size_t g = 1; g < gates.size(); g++) {
        const char* banner = (g & 1) ? "pictures/banner-blue.png" : "pictures/banner-red.png";
        for (double side : {-1.0, 1.0}) {
            point p = beside(path, gates[g] - 40.0, side * (half_width + 14.0));
            if (clearance(path, p.x, p.z, gates[g] - 40.0, 60.0) < half_width + 10.0)
                continue;
            snprintf(line, sizeof line, "[ %.2f 0 %.2f ] 3 3 %s\n", p.x, p.z, in_folder(banner).c_str());
            out += line;
        }
    }
    return out;
}

// Hay bales along the outside of the tightest turns, tyre stacks at the
// inside of their apexes, banners on posts along both sides of the start
// straight, and trees near the track. The models and their textures are the
// generic trackside objects of the main archive; their shapes are the
// track's own.
std::string statues_file(const std::vector<path_sample>& path, const field_data& f)
{
    std::vector<point> cameras = camera_places(path, f);
    std::string out;
    char line[320];
    auto statue = [&](double x, double z, double yaw, const char* name) {
        std::string shape = in_folder((std::string("shapes/") + name + ".shp").c_str());
        snprintf(line, sizeof line, "[ %.2f 0 %.2f ] %.2f @objects/%s.vx @objects/%s.png %s\n", x, z, yaw, name, name,
            shape.c_str());
        out += line;
    };
    size_t n = path.size();
    double length = loop_length(path);
    for (size_t i = 0; i < n; i += 6) {
        const path_sample& p = path[i];
        double k = p.curvature < 0 ? -p.curvature : p.curvature;
        if (k < 1.0 / 70.0 || in_start_area(p.s, length))
            continue;
        // The outside of a right turn (positive curvature) is on the left.
        double outside = p.curvature > 0 ? -1.0 : 1.0;
        point q = beside(path, p.s, outside * (half_width + 12.0));
        if (clearance(path, q.x, q.z, p.s, 60.0) < half_width + 10.0)
            continue;
        // A bale lies along its local x: along the track.
        statue(q.x, q.z, yaw_along(-p.tz, p.tx), "hay_bale");
    }
    // Tyres at the apex of every tight turn: where the curvature peaks.
    for (size_t i = 0; i < n; i++) {
        const path_sample& p = path[i];
        double k = p.curvature < 0 ? -p.curvature : p.curvature;
        bool peak = k > 1.0 / 70.0 && !in_start_area(p.s, length);
        for (size_t d = 1; d <= 40 && peak; d++) {
            double a = path[(i + n - d) % n].curvature, b = path[(i + d) % n].curvature;
            if ((a < 0 ? -a : a) > k || (b < 0 ? -b : b) >= k)
                peak = false;
        }
        if (!peak)
            continue;
        double inside = p.curvature > 0 ? 1.0 : -1.0;
        for (double along : {-10.0, 0.0, 10.0}) {
            point q = beside(path, p.s + along, inside * (half_width + 6.0));
            if (clearance(path, q.x, q.z, p.s + along, 60.0) > half_width + 6.0)
                statue(q.x, q.z, 0.0, "tyre_stack");
        }
    }
    // The banner spans its local x, the start straight's direction.
    for (const point& b : banner_posts())
        statue(b.x, b.z, 0.0, "banner_post");
    number_stream r{7u};
    int trees = 0;
    for (int tries = 0; tries < 2000 && trees < 24; tries++) {
        double x = 60.0 + r.next() * (field - 120.0), z = 60.0 + r.next() * (field - 120.0);
        double yaw = round_to_int((r.next() * 6.0 - 3.0) * 100.0) / 100.0;
        double d = track_distance(f, x, z);
        if (d < 32.0 || d > 70.0 || near_camera(cameras, x, z))
            continue;
        statue(x, z, yaw, "tree");
        trees++;
    }
    return out;
}

// Collision shapes of the statues: spheres in each model's own frame (feet;
// x, y, z, radius, friction, stiffness, damping).
struct shape_file {
    const char* name;
    std::string text;
};

std::vector<shape_file> shape_files()
{
    using shapegen::shape_text;
    // A hay bale lies along its local x: 4 feet long, 2 high and 2 deep; soft.
    std::vector<shapegen::sphere> bale, tyres, tree, post;
    for (double x : {-1.0, 0.0, 1.0})
        bale.push_back({x, 1.0, 0.0, 1.0, 0.9, 4000, 300});
    // Four tyres stacked 2.8 feet high, 2.7 across.
    for (double y : {0.7, 1.6})
        tyres.push_back({0.0, y, 0.0, 1.3, 0.8, 9000, 400});
    // A tree: its trunk, up to where the branches begin.
    for (double y : {0.6, 1.8, 3.0, 4.2})
        tree.push_back({0.0, y, 0.0, 0.6, 0.6, 40000, 2000});
    // A banner on two posts 10 feet apart; the cloth hangs above a rider.
    for (double x : {-5.0, 5.0})
        for (double y : {0.3, 0.9, 1.5, 2.1, 2.7, 3.3, 3.9, 4.5})
            post.push_back({x, y, 0.0, 0.3, 0.5, 30000, 1500});
    return {{"hay_bale", shape_text(bale)}, {"tyre_stack", shape_text(tyres)}, {"tree", shape_text(tree)},
        {"banner_post", shape_text(post)}, {"startgate", shape_text(shapegen::start_gate_piece())}};
}

// Where the six trackside cameras stand. A camera starts out looking along
// +z, level, until it is aimed at a rider, so each stands 40 feet on the -z
// side of a stretch of track that runs across that view (along x), with the
// track in the middle of its picture and nothing but the track's own banks
// between: no other part of the loop within 30 feet, clear of the rim, and
// the ground below the line of sight from its eye to the track, and no
// banner in front of it. Each is looked for near one sixth of the loop, the
// nearest fitting place first.
constexpr double camera_back = 40.0;

double camera_eye_height(const field_data& f, double x, double z)
{
    return 9.0 + (height_at(f, x, z) > 10.0 ? 0.0 : 3.0);
}

bool camera_sees(const field_data& f, double x, double z, const path_sample& p)
{
    double eye = height_at(f, x, z) + camera_eye_height(f, x, z);
    double target = height_at(f, p.x, p.z) + 1.0;
    for (int k = 1; k < 20; k++) {
        double u = k / 20.0;
        double gx = x + (p.x - x) * u, gz = z + (p.z - z) * u;
        if (height_at(f, gx, gz) > eye + (target - eye) * u)
            return false;
    }
    return true;
}

std::vector<point> camera_places(const std::vector<path_sample>& path, const field_data& f)
{
    double length = loop_length(path);
    std::vector<point> cameras;
    for (int k = 0; k < 6; k++) {
        double middle = (k + 0.5) * length / 6.0;
        point place = beside(path, middle, 45.0);
        for (int step = 0; step < 2 * int(length / 6.0 / 10.0); step++) {
            // 0, +10, -10, +20, -20 ... feet from the middle of its sixth.
            double s = middle + (step % 2 ? 1.0 : -1.0) * double((step + 1) / 2) * 10.0;
            const path_sample& p = sample_at(path, s);
            double across = p.tx < 0 ? -p.tx : p.tx;
            point q = {p.x, p.z - camera_back};
            if (across < 0.9 || q.z < rim_width || clearance(path, q.x, q.z, p.s, 0.0) < 30.0)
                continue;
            // No banner across the picture: none between the camera and the
            // track within 14 feet of its line of sight.
            bool banner = false;
            for (const point& b : banner_posts())
                if (b.z > q.z && b.z < p.z && (b.x - q.x) * (b.x - q.x) < 14.0 * 14.0)
                    banner = true;
            if (banner)
                continue;
            if (camera_sees(f, q.x, q.z, p)) {
                place = q;
                break;
            }
        }
        cameras.push_back(place);
    }
    return cameras;
}

// The trackside cameras; heading for a gate shows the camera nearest to it.
std::string cameras_file(const std::vector<path_sample>& path, const field_data& f)
{
    std::vector<point> cameras = camera_places(path, f);
    std::vector<double> gates = gate_places(path);
    std::string out;
    char line[160];
    for (size_t c = 0; c < cameras.size(); c++) {
        std::string gate_line = "gate";
        for (size_t g = 0; g < gates.size(); g++) {
            const path_sample& p = sample_at(path, gates[g]);
            size_t nearest = 0;
            double best = 1e30;
            for (size_t k = 0; k < cameras.size(); k++) {
                double dx = cameras[k].x - p.x, dz = cameras[k].z - p.z;
                double d = dx * dx + dz * dz;
                if (d < best) {
                    best = d;
                    nearest = k;
                }
            }
            if (nearest == c)
                gate_line += " " + std::to_string(g);
        }
        if (gate_line != "gate")
            out += gate_line + "\n";
        snprintf(line, sizeof line, "fov %d\nautofovsize %d\naddcamera %.2f %.1f %.2f\n", c % 2 ? 50 : 65,
            c % 2 ? 24 : 0, cameras[c].x, camera_eye_height(f, cameras[c].x, cameras[c].z), cameras[c].z);
        out += line;
    }
    return out;
}

// Every picture of the track folder, by file name.
struct picture_file {
    std::string name;
    std::string bytes;
};

std::vector<picture_file> picture_files()
{
    std::vector<picture_file> files = {
        {"pictures/pine.png", conifer_picture(4, 44, 84, 44, 3)},
        {"pictures/fir.png", conifer_picture(5, 36, 72, 58, 5)},
        {"pictures/oak.png", broadleaf_picture(9)},
        {"pictures/banner-red.png", banner_picture(196, 30, 36, "BRAKMOOR")},
        {"pictures/banner-blue.png", banner_picture(28, 60, 170, "RABBIT HILL")},
        {"pictures/start0.png", board_picture(30, 30, 30, "")},
        {"pictures/start1.png", board_picture(200, 30, 30, "30")},
        {"pictures/start2.png", board_picture(230, 200, 20, "15")},
        {"pictures/start3.png", board_picture(230, 120, 20, "5")},
        {"pictures/start4.png", board_picture(30, 170, 60, "GO")},
        {"pictures/lap0.png", board_picture(240, 240, 240, "2")},
        {"pictures/lap1.png", board_picture(240, 240, 240, "1")},
        {"pictures/lap2.png", board_picture(250, 250, 250, "LAST")},
        {"pictures/lap3.png", board_picture(0, 0, 0, "", true)},
        {"pictures/marshal.png", marshal_picture(false)},
        {"pictures/marshal-flag.png", marshal_picture(true)},
        {"pictures/flare-glow.png", flare_picture(false)},
        {"pictures/flare-ring.png", flare_picture(true)},
        {"pictures/sand.png", sand_picture()},
    };
    const char* const sides[5] = {"north", "east", "south", "west", "up"};
    for (int k = 0; k < 5; k++)
        files.push_back({std::string("sky/") + sides[k] + ".png", sky_picture(k)});
    return files;
}

// ---------------------------------------------------------------------------
// Points series over the track
// ---------------------------------------------------------------------------

struct series_file {
    std::string name;
    std::string text;
};

// Forty points by finishing position: the table given, then nothing.
std::string points_list(std::initializer_list<int> points)
{
    std::string out;
    int n = 0;
    for (int p : points) {
        out += (n ? " " : "") + std::to_string(p);
        n++;
    }
    for (; n < 40; n++)
        out += " 0";
    return out;
}

// Two championships on Rabbit Hill, each a fixed field of the robot roster
// by bike number: a club series of short motos for novices and amateurs,
// and an experts' series with longer motos and a timed final. An event
// whose round points start with 0 adds its moto points to the next round.
std::vector<series_file> series_files()
{
    const std::string moto = points_list({25, 22, 20, 18, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1});
    const std::string round = points_list({50, 44, 40, 36, 32, 30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2});
    const std::string no_round = points_list({});
    auto event = [&](const char* name, int minutes, int laps, bool closes_round) {
        return std::string("\"") + name + "\" rabbithill " + std::to_string(minutes) + " " + std::to_string(laps) +
            "\n" + moto + "\n" + (closes_round ? round : no_round) + "\n";
    };
    std::vector<series_file> out;
    out.push_back({"rabbithill-club.series",
        "\"Rabbit Hill Club Series\"\n5 Amateur\n20 24 33 41 56\n3\n" + event("Club Moto 1", 0, 2, false) +
            event("Club Moto 2", 0, 2, true) + event("Club Final", 0, 3, true)});
    out.push_back({"rabbithill-masters.series",
        "\"Rabbit Hill Masters\"\n9 Expert\n21 27 35 44 52 63 68 77 90\n4\n" + event("Masters Moto 1", 0, 3, false) +
            event("Masters Moto 2", 0, 4, true) + event("Masters Moto 3", 0, 3, false) +
            event("Masters Final", 6, 1, true)});
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        fprintf(stderr, "usage: mktrack path/rabbithill [folder for the track's series files]\n");
        return 2;
    }
    std::string folder = argv[1];
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        fprintf(stderr, "mktrack: can't make %s\n", folder.c_str());
        return 1;
    }

    std::vector<path_sample> path = sample_path();
    set_base_heights(path);
    std::vector<placed_feature> placed = place_features(path);
    set_feature_heights(path, placed);
    field_data f = compute_heights(path);

    int low = 0, high = 0;
    std::string hf = height_file(f, &low, &high);
    std::vector<double> stored = stored_heights(hf, low, high);

    bool ok = write_bytes(folder + "/desc", "Rabbit Hill\nA loop over the hill: berms, tabletops, doubles and rhythm.\n") &&
        write_bytes(folder + "/lighting", lighting_file()) && write_bytes(folder + "/terrain.hf", hf) &&
        write_bytes(folder + "/shadingx2.ppm", shading_file(stored)) &&
        write_bytes(folder + "/tileinfo", tileinfo_file()) && write_bytes(folder + "/tilemap", tilemap_file(f)) &&
        write_bytes(folder + "/decals", decals_file(path));

    // The track content and the pictures and shapes it names.
    for (const char* sub : {"/pictures", "/sky", "/shapes"})
        if (ok && mkdir((folder + sub).c_str(), 0755) != 0 && errno != EEXIST) {
            fprintf(stderr, "mktrack: can't make %s%s\n", folder.c_str(), sub);
            ok = false;
        }
    ok = ok && write_bytes(folder + "/timing_gates", timing_gates_file(path, f)) &&
        write_bytes(folder + "/flaggers", flaggers_file(path)) && write_bytes(folder + "/billboards", billboards_file(path, f)) &&
        write_bytes(folder + "/statues", statues_file(path, f)) && write_bytes(folder + "/cameras", cameras_file(path, f)) &&
        write_bytes(folder + "/map.png", map_picture(f));
    for (const shape_file& s : shape_files())
        ok = ok && write_bytes(folder + "/shapes/" + s.name + ".shp", s.text);
    for (const picture_file& p : picture_files())
        ok = ok && !p.bytes.empty() && write_bytes(folder + "/" + p.name, p.bytes);
    if (argc == 3)
        for (const series_file& sf : series_files())
            ok = ok && write_bytes(std::string(argv[2]) + "/" + sf.name, sf.text);
    return ok ? 0 : 1;
}
