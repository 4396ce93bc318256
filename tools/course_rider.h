// A scripted rider for a loaded, timed track: the course traced through the
// tile map from timing gate to timing gate, a speed for every point of it,
// and a rider that rides it through the auto pilot's own riding controller
// while the bike counts as a human one, so that the path it rides is
// recorded and learned as lines. Used by mklines (the shipped lines files)
// and by the tests that race on the shipped track.
#pragma once

#include "ai/ai.h"
#include "files/files.h"
#include "game/game.h"
#include "sim/sim.h"
#include "track/track.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <queue>
#include <vector>

namespace course_rider {

struct course_point {
    double x, z;
};

// How the rider takes the course: feet to the right of the traced line,
// the sideways grip it corners with (ft/s^2), how hard it brakes (ft/s^2)
// and its top speed (ft/s).
struct riding_style {
    double offset;
    double corner_grip;
    double braking;
    double top_speed;
    double lift; // how many g a crest may ask before the rider slows for it
};

// The tiles a rider may use: every tile of the track's own surface, that is
// every tile whose type is not the surrounding ground's. The ground's type is
// the one in the tile map's corner.
inline std::vector<uint8_t> riding_tiles(const terrain* t)
{
    int n = 1 << t->size_log2;
    std::vector<uint8_t> ride(size_t(n) * size_t(n), 0);
    uint8_t ground = t->tilemap[0];
    for (int k = 0; k < n * n; k++)
        ride[size_t(k)] = t->tilemap[k] != ground;
    return ride;
}

// Tiles (8-neighbour steps) from each riding tile to the nearest other tile.
inline std::vector<int> edge_distance(const std::vector<uint8_t>& ride, int n)
{
    std::vector<int> d(ride.size(), -1);
    std::queue<int> open;
    for (int k = 0; k < n * n; k++)
        if (!ride[size_t(k)]) {
            d[size_t(k)] = 0;
            open.push(k);
        }
    while (!open.empty()) {
        int k = open.front();
        open.pop();
        int x = k % n, z = k / n;
        for (int dz = -1; dz <= 1; dz++)
            for (int dx = -1; dx <= 1; dx++) {
                int u = x + dx, v = z + dz;
                if (u < 0 || v < 0 || u >= n || v >= n)
                    continue;
                int m = v * n + u;
                if (d[size_t(m)] < 0) {
                    d[size_t(m)] = d[size_t(k)] + 1;
                    open.push(m);
                }
            }
    }
    return d;
}

// The cheapest way over the riding tiles from one point to another, where a
// tile costs more the nearer it lies to the track's edge, so that the way
// keeps to the middle of the track. Tile centres, from a to b.
inline std::vector<course_point> trace_between(const terrain* t, const std::vector<uint8_t>& ride,
    const std::vector<int>& edge, course_point a, course_point b)
{
    int n = 1 << t->size_log2;
    double size = t->tile_size;
    auto tile_of = [&](course_point p) {
        int x = std::clamp(int(p.x / size), 0, n - 1), z = std::clamp(int(p.z / size), 0, n - 1);
        return z * n + x;
    };
    int from = tile_of(a), to = tile_of(b);
    int widest = 1;
    for (size_t k = 0; k < edge.size(); k++)
        if (ride[k])
            widest = std::max(widest, edge[k]);
    auto cost = [&](int k) {
        double off = 1.0 - double(std::min(edge[size_t(k)], widest)) / double(widest);
        return 1.0 + 40.0 * off * off;
    };
    std::vector<double> best(ride.size(), 1e300);
    std::vector<int> back(ride.size(), -1);
    using entry = std::pair<double, int>;
    std::priority_queue<entry, std::vector<entry>, std::greater<entry>> open;
    best[size_t(from)] = 0;
    open.push({0, from});
    while (!open.empty()) {
        auto [c, k] = open.top();
        open.pop();
        if (c > best[size_t(k)])
            continue;
        if (k == to)
            break;
        int x = k % n, z = k / n;
        for (int dz = -1; dz <= 1; dz++)
            for (int dx = -1; dx <= 1; dx++) {
                int u = x + dx, v = z + dz;
                if ((!dx && !dz) || u < 0 || v < 0 || u >= n || v >= n)
                    continue;
                int m = v * n + u;
                if (!ride[size_t(m)] && m != to)
                    continue;
                double step = (dx && dz) ? 1.41421356 : 1.0;
                double next = c + step * 0.5 * (cost(k) + cost(m));
                if (next < best[size_t(m)]) {
                    best[size_t(m)] = next;
                    back[size_t(m)] = k;
                    open.push({next, m});
                }
            }
    }
    std::vector<course_point> way;
    if (back[size_t(to)] < 0 && to != from)
        return way;
    for (int k = to; k >= 0; k = back[size_t(k)]) {
        way.push_back({(k % n + 0.5) * size, (k / n + 0.5) * size});
        if (k == from)
            break;
    }
    std::reverse(way.begin(), way.end());
    return way;
}

// Points every `step` feet along a polyline.
inline std::vector<course_point> resample(const std::vector<course_point>& line, double step)
{
    std::vector<course_point> out;
    if (line.empty())
        return out;
    out.push_back(line[0]);
    double carry = 0;
    for (size_t i = 1; i < line.size(); i++) {
        double dx = line[i].x - line[i - 1].x, dz = line[i].z - line[i - 1].z;
        double length = std::sqrt(dx * dx + dz * dz);
        double at = step - carry;
        while (at <= length) {
            out.push_back({line[i - 1].x + dx * at / length, line[i - 1].z + dz * at / length});
            at += step;
        }
        carry = length - (at - step);
    }
    return out;
}

// The race's course: from the start spot through every gate of the
// sequence for the given number of laps (the first lap, then normal laps),
// traced over the tiles, smoothed and given as points 2 ft apart. Empty
// when the track is not timed or a gate can't be reached.
inline std::vector<course_point> trace_course(const terrain* t, course_point start, int laps)
{
    std::vector<course_point> course;
    if (!t || !t->tilemap || !gate_records || gate_count <= 0 || !gate_sequence || normal_lap_length <= 0)
        return course;
    std::vector<uint8_t> ride = riding_tiles(t);
    std::vector<int> edge = edge_distance(ride, 1 << t->size_log2);
    int positions = first_lap_length + normal_lap_length * (laps - 1);
    course_point at = start;
    std::vector<course_point> coarse{start};
    for (int p = 0; p < positions; p++) {
        int entry = p < first_lap_length ? gate_sequence[p]
                                         : gate_sequence[first_lap_length + (p - first_lap_length) % normal_lap_length];
        int g = entry % gate_flag;
        if (g < 0 || g >= gate_count)
            return {};
        course_point next = {gate_records[g].x, gate_records[g].z};
        std::vector<course_point> way = trace_between(t, ride, edge, at, next);
        if (way.empty())
            return {};
        coarse.insert(coarse.end(), way.begin() + 1, way.end());
        at = next;
    }
    // On past the last gate, so the last gate is ridden through and not to.
    if (coarse.size() >= 2) {
        course_point a = coarse[coarse.size() - 2], b = coarse.back();
        for (int k = 1; k <= 20; k++)
            coarse.push_back({b.x + (b.x - a.x) * k, b.z + (b.z - a.z) * k});
    }
    course = resample(coarse, 2.0);
    // Smoothing: moving averages over 16 ft, a few passes, the ends held.
    for (int pass = 0; pass < 4; pass++) {
        std::vector<course_point> smooth = course;
        for (size_t i = 8; i + 8 < course.size(); i++) {
            double x = 0, z = 0;
            for (size_t k = i - 8; k <= i + 8; k++) {
                x += course[k].x;
                z += course[k].z;
            }
            smooth[i] = {x / 17, z / 17};
        }
        course = smooth;
    }
    return resample(course, 2.0);
}

// The auto pilot's kind of line for the course ridden in a style: one point
// every quarter second of riding, with the speed the rider wants there and
// a height just above the ground.
inline std::vector<line_point> course_line(const terrain* t, const std::vector<course_point>& course,
    const riding_style& style)
{
    size_t n = course.size();
    std::vector<line_point> line;
    if (n < 10)
        return line;
    // Shifted sideways by the style's offset.
    std::vector<course_point> path(n);
    for (size_t i = 0; i < n; i++) {
        const course_point& a = course[i > 0 ? i - 1 : i];
        const course_point& b = course[i + 1 < n ? i + 1 : i];
        double tx = b.x - a.x, tz = b.z - a.z, l = std::sqrt(tx * tx + tz * tz);
        if (l <= 0)
            l = 1;
        path[i] = {course[i].x - tz / l * style.offset, course[i].z + tx / l * style.offset};
    }
    // The corner speed from the curvature over 16 ft either side, the
    // braking ahead of every corner, and a walk-away start.
    std::vector<double> speed(n, style.top_speed);
    for (size_t i = 8; i + 8 < n; i++) {
        const course_point &a = path[i - 8], &b = path[i], &c = path[i + 8];
        double abx = b.x - a.x, abz = b.z - a.z, bcx = c.x - b.x, bcz = c.z - b.z;
        double cross = abx * bcz - abz * bcx;
        double la = std::sqrt(abx * abx + abz * abz), lb = std::sqrt(bcx * bcx + bcz * bcz);
        double acx = c.x - a.x, acz = c.z - a.z, lc = std::sqrt(acx * acx + acz * acz);
        double curvature = la > 0 && lb > 0 && lc > 0 ? 2 * std::fabs(cross) / (la * lb * lc) : 0;
        if (curvature > 1e-6)
            speed[i] = std::min(speed[i], std::sqrt(style.corner_grip / curvature));
    }
    // Crests: the ground curving down under the wheels throws the bike up
    // once v^2 x curvature exceeds g, so every crest sets a speed at which
    // the bike stays near the ground (rollers, lips, the tops of hills).
    std::vector<double> ground(n);
    for (size_t i = 0; i < n; i++)
        ground[i] = terrain_height_at(t, float(path[i].x), float(path[i].z));
    for (size_t i = 3; i + 3 < n; i++) {
        double bend = (ground[i - 3] - 2 * ground[i] + ground[i + 3]) / 36.0;
        if (bend < -1e-4)
            speed[i] = std::min(speed[i], std::sqrt(style.lift * 32.0 / -bend));
    }
    std::vector<double> ds(n, 0.0);
    for (size_t i = 1; i < n; i++)
        ds[i] = std::hypot(path[i].x - path[i - 1].x, path[i].z - path[i - 1].z);
    for (size_t i = n - 1; i-- > 0;)
        speed[i] = std::min(speed[i], std::sqrt(speed[i + 1] * speed[i + 1] + 2 * style.braking * ds[i + 1]));
    for (double& v : speed)
        v = std::max(v, 10.0);
    // One point a quarter second.
    double time = 0, next = 0;
    for (size_t i = 0; i < n; i++) {
        if (i > 0)
            time += ds[i] / (0.5 * (speed[i] + speed[i - 1]));
        if (time + 1e-9 < next)
            continue;
        float x = float(path[i].x), z = float(path[i].z);
        line.push_back({x, terrain_height_at(t, x, z) + 2.0f, z, float(speed[i]), 0.0f});
        next += 0.25;
    }
    return line;
}

// The rider: a bike that the auto pilot's controller rides along a course
// line while the bike itself counts as a human's (personality 0), so that
// gate passages record and commit its path.
// How far (ft) the bike may wander from its own path before what it
// records there is thrown away.
constexpr double stray_distance = 10.0;

struct rider {
    bike* b = nullptr;
    std::vector<line_point> line;
    int upset_ticks = 0; // ticks the bike has been upset or stalled
    int put_backs = 0;   // times the bike was put back on the course
};

// Puts the bike back on the course, upright and at rest, at the course
// point nearest it, facing along the course, the way a marshal would after
// a fall the crash rules didn't see (a bike turned round or on its side).
// The race state stays; the path recorded so far is marked as crashed, so
// it is never learned.
inline void put_back(rider* r)
{
    bike* b = r->b;
    int n = int(r->line.size());
    const dReal* f = dBodyGetPosition(b->frame);
    int nearest = std::clamp(b->line_target, 0, n - 2);
    double best = 1e300;
    for (int k = std::max(b->line_target - 40, 0); k <= std::min(b->line_target, n - 2); k++) {
        double dx = r->line[size_t(k)].x - f[0], dz = r->line[size_t(k)].z - f[2];
        if (dx * dx + dz * dz < best) {
            best = dx * dx + dz * dz;
            nearest = k;
        }
    }
    const line_point& p = r->line[size_t(nearest)];
    const line_point& q = r->line[size_t(nearest + 1)];
    float yaw = float(std::atan2(-(q.x - p.x), -(q.z - p.z)));
    std::vector<int> times(size_t(b->gate_times.count));
    for (size_t k = 0; k < times.size(); k++)
        times[k] = *grow_array_at<int>(&b->gate_times, int(k));
    int gates = b->gates_passed;
    uint8_t options = b->options;
    bike_drop_from(b, p.x, terrain_height_at(the_terrain, p.x, p.z), p.z, yaw);
    bike_wake(b);
    for (int t : times)
        grow_array_append(&b->gate_times, &t);
    b->gates_passed = gates;
    b->options = options;
    b->recording_cancel = 3;
    b->incident = 1;
    for (const line_point& point : r->line)
        grow_array_append(&b->current_line, &point);
    b->line_target = std::min(nearest + 1, n - 1);
    b->line_timer = race_clock;
    r->upset_ticks = 0;
    r->put_backs++;
}

// Loads the course line into the bike's current line.
inline void rider_start(rider* r)
{
    bike* b = r->b;
    b->current_line.count = 0;
    for (const line_point& p : r->line)
        grow_array_append(&b->current_line, &p);
    b->line_target = 0;
    b->line_timer = race_clock;
    b->line_mode = 0;
    b->options = uint8_t(b->options | option_stop_wheelies_rising | option_stop_wheelies_front |
        option_front_antilock | option_rear_antilock | option_automatic_shifting);
}

// One tick of riding, before the race tick: held at the gate until the
// drop, a clutch launch, then the controller along the line with its target
// kept up to 60 ft ahead.
inline void rider_tick(rider* r)
{
    bike* b = r->b;
    int n = b->current_line.count;
    if (n == 0)
        return;
    if (race_clock < race_start_tick) {
        bike_set_sit_dab(b, 1);
        bike_set_automatic_shifting(b, 0);
        bike_set_gear(b, b->info.gear_ratios[1] > 0 ? 1 : 0);
        bike_set_clutch(b, 0);
        bike_set_front_brake(b, 1);
        bike_set_rear_brake(b, 1);
        bike_set_steer(b, 0);
        bike_set_throttle(b, 0);
        return;
    }
    const dReal* f = dBodyGetPosition(b->frame);
    auto distance_sq = [&](int k) {
        const line_point& p = *grow_array_at<line_point>(&b->current_line, k);
        double dx = p.x - f[0], dz = p.z - f[2];
        return dx * dx + dz * dz;
    };
    // Thrown off the line (a fall, a wide exit): back to the nearest point
    // of the last few seconds of the line, and on from there.
    if (distance_sq(b->line_target) >= 60.0 * 60.0) {
        int nearest = b->line_target;
        for (int k = std::max(b->line_target - 40, 0); k <= b->line_target; k++)
            if (distance_sq(k) < distance_sq(nearest))
                nearest = k;
        b->line_target = std::min(nearest + 2, n - 1);
    }
    // The target never runs onto a step of the line that heads back against
    // the bike, as the auto pilot's own target doesn't: in a hairpin the
    // far leg lies behind the bike, and a target there would put the
    // controller's place on the line past the bend.
    const dReal* heading = dBodyGetRotation(b->frame);
    double hx = -heading[2], hz = -heading[10];
    while (b->line_target < n - 1) {
        const line_point& t = *grow_array_at<line_point>(&b->current_line, b->line_target);
        double dx = t.x - f[0], dz = t.z - f[2];
        double d2 = dx * dx + dz * dz;
        if (d2 >= 60.0 * 60.0)
            break;
        if (d2 > 16 && b->line_target > 0) {
            const line_point& p = *grow_array_at<line_point>(&b->current_line, b->line_target - 1);
            double sx = t.x - p.x, sz = t.z - p.z;
            if (sx * sx + sz * sz > 1 && sx * hx + sz * hz < 0)
                break;
        }
        b->line_target++;
    }
    b->line_timer = race_clock;
    b->line_mode = 0;
    // Strayed: more than 10 ft off its own path over the last few seconds
    // of it (a swerve, a wide exit). The bike rides on, but that stretch is
    // not learned: a line that leaves the riding surface would send every
    // auto pilot rider that picks it the same way.
    if (b->crash_timer <= 0) {
        double nearest_sq = 1e300;
        for (int k = std::max(b->line_target - 40, 1); k <= b->line_target && k < n; k++) {
            const line_point& p = *grow_array_at<line_point>(&b->current_line, k - 1);
            const line_point& q = *grow_array_at<line_point>(&b->current_line, k);
            double sx = q.x - p.x, sz = q.z - p.z, l2 = sx * sx + sz * sz;
            double u = l2 > 0 ? std::clamp(((f[0] - p.x) * sx + (f[2] - p.z) * sz) / l2, 0.0, 1.0) : 0.0;
            double dx = p.x + u * sx - f[0], dz = p.z + u * sz - f[2];
            nearest_sq = std::min(nearest_sq, dx * dx + dz * dz);
        }
        if (nearest_sq > stray_distance * stray_distance) {
            b->recording_cancel = 3;
            b->incident = 1;
        }
    }
    // Upset: travelling backwards against the frame, lying over, or barely
    // moving; half a second of it (three seconds of stalling) and the bike
    // is put back on the course.
    {
        const dReal* v = dBodyGetLinearVel(b->frame);
        const dReal* rot = dBodyGetRotation(b->frame);
        double along = -(rot[2] * v[0] + rot[6] * v[1] + rot[10] * v[2]);
        double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        bool upset = (along < -3 || std::fabs(body_roll_angle(b->frame)) > 1.2) && b->crash_timer <= 0;
        bool stalled = speed < 2 && race_clock > race_start_tick + 256 && b->crash_timer <= 0;
        r->upset_ticks = upset ? r->upset_ticks + 8 : stalled ? r->upset_ticks + 1 : 0;
        if (r->upset_ticks > 384) {
            put_back(r);
            return;
        }
    }
    float since = float((race_clock - race_start_tick) * tick_length);
    if (since < 1.0f) {
        auto_pilot_launch(b, since);
        return;
    }
    auto_pilot_drive(b);
    b->line_mode = 0;
    // Walking pace: counter-steering does nothing this slow, so the bars are
    // turned straight toward the target and the throttle kept gentle.
    const dReal* v = dBodyGetLinearVel(b->frame);
    double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (speed < 12 && b->crash_timer <= 0) {
        const dReal* r = dBodyGetRotation(b->frame);
        double fx = -r[2], fz = -r[10];
        const line_point& t = *grow_array_at<line_point>(&b->current_line, b->line_target);
        double dx = t.x - f[0], dz = t.z - f[2];
        double left = dx * fz - dz * fx, ahead = dx * fx + dz * fz;
        double error = std::atan2(left, ahead);
        bike_set_steer(b, float(std::clamp(1.5 * error, -1.0, 1.0)));
        bike_set_sit_dab(b, speed < 4 ? 1.0f : 0.0f);
        bike_set_front_brake(b, 0);
        bike_set_rear_brake(b, 0);
        bike_set_throttle(b, std::fabs(error) > 1.0 ? 0.4f : 0.7f);
    }
}

} // namespace course_rider
