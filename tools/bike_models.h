// The shipped models and their skins: every bike's frame, forks, swingarm and
// number plates, the two wheels, the rider's helmet, body (jointed on the
// nine bones of the rider's skeleton), first-person body and back plate, the
// start-gate piece and the trackside objects. Built from tubes, boxes, tori
// and rounded blobs in the rest frame of each bike body, so a model sits on
// its body where the simulation puts it.
#pragma once

#include "model_writer.h"
#include "picture_writers.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bikegen {

using namespace vxgen;
using bytes = std::vector<unsigned char>;

struct named_file {
    std::string name;
    bytes data;
};

// ---------------------------------------------------------------------------
// Rest geometry of the bike rows (feet, bike frame: y up, the bike facing -z)
// ---------------------------------------------------------------------------

constexpr vec3 frame_pos{0, 1.98, 3.6};
constexpr vec3 steer_top{0, 2.9, 2.16};
constexpr vec3 steer_bottom{0, 1.77, 1.59};
constexpr vec3 swingarm_pos{0, 1.34, 4.99};
constexpr vec3 swingarm_pivot{0, 1.6, 4.08};
constexpr vec3 front_axle{0, 1.09, 1.11};
constexpr vec3 rear_axle{0, 1.04, 6.0};
constexpr double front_major = 0.8333, front_minor = 0.3333;
constexpr double rear_major = 0.75, rear_minor = 0.3333;
constexpr double fork_half_width = 0.8333 / 2;
constexpr double swingarm_half_width = 0.8333 / 2 - 0.03;

// The rider's bind pose: bone centres in the body model's own coordinates.
constexpr vec3 bind_pose[9] = {{-1.456, 0.875, 0.01}, {1.456, 0.875, 0.01}, {-0.556, 0.875, 0.01},
    {0.556, 0.875, 0.01}, {-0.269, -2.208, 0.01}, {0.269, -2.208, 0.01}, {-0.269, -0.88, 0.01},
    {0.269, -0.88, 0.01}, {0, -0.88, 0.01}};
constexpr double forearm_length = 1.15, shin_length = 1.701;

// ---------------------------------------------------------------------------
// Pictures
// ---------------------------------------------------------------------------

struct rgb {
    int r, g, b;
};

inline uint32_t hash(uint32_t x, uint32_t y, uint32_t seed)
{
    uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x85EBCA6Bu;
    h ^= h >> 16;
    return h;
}

inline int clamp_byte(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// An RGB picture cut into 4 x 4 cells; each cell holds one surface.
struct atlas {
    int side = 256;
    bytes pixels = bytes(size_t(256 * 256 * 3), 0);

    void set(int x, int y, rgb c)
    {
        uint8_t* p = &pixels[size_t((y * side + x) * 3)];
        p[0] = uint8_t(clamp_byte(c.r));
        p[1] = uint8_t(clamp_byte(c.g));
        p[2] = uint8_t(clamp_byte(c.b));
    }

    // Fills cell k with f(x, y) over 0..1 inside the cell.
    template <typename F> void cell(int k, F f)
    {
        int cs = side / 4, x0 = (k % 4) * cs, y0 = (k / 4) * cs;
        for (int y = 0; y < cs; y++)
            for (int x = 0; x < cs; x++)
                set(x0 + x, y0 + y, f((x + 0.5) / cs, (y + 0.5) / cs, x0 + x, y0 + y));
    }
};

// The texture rectangle of cell k, kept clear of its neighbours.
inline uv_rect cell_uv(int k)
{
    double c = 0.25, inset = 4.0 / 256;
    double u0 = (k % 4) * c, v0 = (k / 4) * c;
    return {u0 + inset, v0 + inset, u0 + c - inset, v0 + c - inset};
}

inline rgb shade(rgb c, double k)
{
    return {int(c.r * k), int(c.g * k), int(c.b * k)};
}

inline rgb mix(rgb a, rgb b, double t)
{
    return {int(a.r + (b.r - a.r) * t), int(a.g + (b.g - a.g) * t), int(a.b + (b.b - a.b) * t)};
}

// A little grain so flat colours do not look printed.
inline rgb grain(rgb c, int x, int y, uint32_t seed, int amount)
{
    int n = int(hash(uint32_t(x), uint32_t(y), seed) & 0xFF) - 128;
    return {c.r + n * amount / 128, c.g + n * amount / 128, c.b + n * amount / 128};
}

inline bytes png_bytes(const atlas& a)
{
    bytes out;
    picture::png(&out, a.side, a.side, 3, a.pixels);
    return out;
}

// ---------------------------------------------------------------------------
// Bike skins
// ---------------------------------------------------------------------------

// Cells of a bike skin.
enum bike_cell {
    c_plastic = 0,  // main plastic colour
    c_plastic2 = 1, // second plastic colour (fenders, guards)
    c_frame = 2,
    c_seat = 3,
    c_engine = 4,
    c_black = 5,
    c_chrome = 6,
    c_fork = 7,
    c_radiator = 8,
    c_graphic = 9, // shroud and tank graphics
    c_spring = 10,
    c_alloy = 11,
};

struct bike_colours {
    rgb plastic, plastic2, frame, spring, graphic_stripe;
    float plate_background[3], plate_digits[3];
};

inline void bike_skin_cells(atlas* a, const bike_colours& k, uint32_t seed)
{
    a->cell(c_plastic, [&](double, double v, int x, int y) { return grain(shade(k.plastic, 1.05 - 0.1 * v), x, y, seed, 4); });
    a->cell(c_plastic2, [&](double, double v, int x, int y) { return grain(shade(k.plastic2, 1.0 - 0.08 * v), x, y, seed + 1, 4); });
    a->cell(c_frame, [&](double u, double, int x, int y) {
        return grain(shade(k.frame, 0.85 + 0.2 * std::sin(u * M_PI)), x, y, seed + 2, 6);
    });
    a->cell(c_seat, [&](double, double v, int x, int y) {
        rgb base = v > 0.82 ? k.plastic : rgb{34, 34, 38};
        return grain(base, x / 2, y / 2, seed + 3, 14);
    });
    a->cell(c_engine, [&](double, double v, int x, int y) {
        double fin = std::fabs(std::sin(v * M_PI * 10)) > 0.75 ? 0.75 : 1.0;
        return grain(shade({120, 122, 128}, fin), x, y, seed + 4, 10);
    });
    a->cell(c_black, [&](double, double, int x, int y) { return grain({28, 28, 30}, x, y, seed + 5, 6); });
    a->cell(c_chrome, [&](double u, double, int x, int y) {
        double g = 0.55 + 0.45 * std::fabs(std::cos(u * M_PI * 2));
        return grain(shade({235, 235, 240}, g), x, y, seed + 6, 3);
    });
    a->cell(c_fork, [&](double u, double, int x, int y) {
        double g = 0.7 + 0.3 * std::fabs(std::cos(u * M_PI * 2));
        return grain(shade({222, 176, 70}, g), x, y, seed + 7, 3);
    });
    a->cell(c_radiator, [&](double u, double v, int x, int y) {
        bool line = (x % 4) == 0 || std::fmod(v * 24, 1.0) < 0.15;
        (void)u;
        return grain(line ? rgb{30, 30, 30} : rgb{95, 95, 100}, x, y, seed + 8, 8);
    });
    a->cell(c_graphic, [&](double u, double v, int x, int y) {
        // A slanted stripe pair across the plastic, brand colour around it.
        double d = u * 0.8 + v;
        rgb c = k.plastic;
        if (std::fabs(d - 0.75) < 0.09)
            c = k.graphic_stripe;
        else if (std::fabs(d - 1.0) < 0.05)
            c = k.plastic2;
        return grain(c, x, y, seed + 9, 4);
    });
    a->cell(c_spring, [&](double, double, int x, int y) { return grain(k.spring, x, y, seed + 10, 5); });
    a->cell(c_alloy, [&](double u, double, int x, int y) {
        return grain(shade({190, 192, 198}, 0.8 + 0.2 * std::sin(u * M_PI)), x, y, seed + 11, 8);
    });
}

inline std::string plate_info(const bike_colours& k)
{
    char text[160];
    snprintf(text, sizeof text, "[numberbackground:%.2f,%.2f,%.2f] [numberforeground:%.2f,%.2f,%.2f]\n",
        k.plate_background[0], k.plate_background[1], k.plate_background[2], k.plate_digits[0], k.plate_digits[1],
        k.plate_digits[2]);
    return text;
}

// ---------------------------------------------------------------------------
// Bike models
// ---------------------------------------------------------------------------

struct bike_style {
    bool two_stroke;
    double tank_scale; // the tank and shrouds of smaller bikes are a little smaller
    double exhaust_radius;
};

// An ordinary lit part: its colour is its specular colour.
inline part lit_part(double exponent = 24, double gloss = 0.5)
{
    part p;
    p.material = exponent;
    p.r = p.g = p.b = gloss;
    return p;
}

// A reflective copy of the given parts' chrome: drawn additively in the
// reflection pass.
inline part mirror_part(double reflectivity)
{
    part p;
    p.material = -1;
    p.alpha = reflectivity;
    return p;
}

inline vec3 steer_axis()
{
    return normalize(steer_top - steer_bottom);
}

// Forward and perpendicular to the steering axis.
inline vec3 steer_forward()
{
    vec3 a = steer_axis();
    return normalize(cross(a, vec3{1, 0, 0}));
}

// A thin curved sheet with some thickness, given by its middle surface.
inline void sheet(part* p, int cols, int rows, const surface_fn& f, vec3 up_hint, double thickness, uv_rect uv)
{
    for (int side = 0; side < 2; side++) {
        double offset = side ? -thickness * 0.5 : thickness * 0.5;
        surface(
            p, cols, rows, false, [&](double u, double v) { return f(u, v) + up_hint * offset; }, uv,
            [&](double u, double v) { return f(u, v) - up_hint * offset; });
    }
}

inline mesh bike_frame(const bike_style& st)
{
    part body = lit_part(28);
    part chrome = mirror_part(0.3);
    vec3 a = steer_axis();
    auto P = [&](double t) { return lerp(steer_bottom, steer_top, t); };

    // Head tube and the twin main spars round to the swingarm pivot.
    tube(&body, P(0.5), P(0.93), 0.13, 0.13, 16, cell_uv(c_frame));
    for (double sx : {-1.0, 1.0}) {
        bent_tube(&body, {{sx * 0.1, 2.74, 2.18}, {sx * 0.32, 2.6, 2.9}, {sx * 0.36, 2.44, 3.72},
            {sx * 0.34, 1.98, 4.08}, {sx * 0.3, 1.3, 4.18}}, 0.09, 12, cell_uv(c_frame));
        // Cradle under the engine.
        bent_tube(&body, {{0, 1.0, 2.68}, {sx * 0.2, 1.02, 2.92}, {sx * 0.22, 0.98, 3.6}, {sx * 0.27, 1.26, 4.15}},
            0.075, 10, cell_uv(c_frame));
        // Subframe under the seat.
        bent_tube(&body, {{sx * 0.34, 2.56, 3.7}, {sx * 0.24, 2.9, 5.2}, {sx * 0.22, 2.98, 6.0}}, 0.055, 10,
            cell_uv(c_alloy));
        tube(&body, {sx * 0.33, 1.98, 4.35}, {sx * 0.24, 2.86, 5.5}, 0.045, 0.045, 8, cell_uv(c_alloy));
        // Pivot plates.
        box(&body, {sx * 0.34, 1.6, 4.1}, 0.045, 0.3, 0.2, cell_uv(c_frame));
        // Foot pegs.
        box(&body, {sx * 0.58, 1.42, 4.18}, 0.18, 0.035, 0.08, cell_uv(c_alloy));
        // Radiators with their shrouds outside them.
        box(&body, {sx * 0.3, 2.12, 2.5}, {0.06, 0, 0}, {0, 0.34, 0.11}, {0, -0.07, 0.2}, cell_uv(c_radiator));
        blob(&body, {sx * 0.42 * st.tank_scale, 2.5, 2.62}, {1, 0, 0}, normalize({0, 1, 0.35}), normalize({0, -0.35, 1}),
            0.07, 0.42 * st.tank_scale, 0.46 * st.tank_scale, 0.35, 16, cell_uv(c_graphic));
    }
    tube(&body, P(0.48), {0, 1.0, 2.68}, 0.09, 0.08, 12, cell_uv(c_frame));
    box(&body, {0, 0.9, 3.25}, 0.22, 0.03, 0.45, cell_uv(c_black)); // skid plate

    // Engine: crankcase, side cover, cylinder with fins, head.
    blob(&body, {0, 1.36, 3.45}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0.26, 0.36, 0.52, 0.4, 24, cell_uv(c_engine));
    blob(&body, {0.25, 1.3, 3.5}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0.07, 0.3, 0.32, 0.6, 16, cell_uv(c_engine));
    vec3 cyl0{0, 1.62, 3.12}, cyl1{0, 2.22, 2.88};
    tube(&body, cyl0, cyl1, 0.2, 0.2, 16, cell_uv(c_engine));
    int fins = full_detail() ? (st.two_stroke ? 8 : 5) : 2;
    for (int i = 0; i < fins; i++) {
        vec3 c = lerp(cyl0, cyl1, (i + 0.7) / (fins + 0.4));
        torus(&body, c, cyl1 - cyl0, 0.22, st.two_stroke ? 0.05 : 0.035, 16, 3, cell_uv(c_engine));
    }
    blob(&body, {0, 2.3, 2.86}, {1, 0, 0}, normalize(cyl1 - cyl0), normalize(cross({1, 0, 0}, cyl1 - cyl0)),
        0.27, st.two_stroke ? 0.1 : 0.15, 0.27, 0.5, 20, cell_uv(c_engine));

    // Fuel tank and seat.
    blob(&body, {0, 2.84, 3.1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0.34 * st.tank_scale, 0.25, 0.55 * st.tank_scale, 0.5,
        24, cell_uv(c_plastic));
    tube(&body, {0, 3.04, 2.9}, {0, 3.12, 2.88}, 0.07, 0.07, 12, cell_uv(c_black));
    // A tall seat: the rider's hips ride about 3.9 ft up.
    blob(&body, {0, 3.16, 4.72}, {1, 0, 0}, normalize({0, 1, -0.07}), normalize({0, 0.07, 1}), 0.26, 0.22, 1.38, 0.35,
        24, cell_uv(c_seat));
    // Side covers under the seat, where the number plates sit.
    for (double sx : {-1.0, 1.0})
        // Their outer faces are behind the number plates.
        blob(&body, {sx * 0.28, 2.7, 5.15}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0.08, 0.32, 0.6, 0.4, 14,
            cell_uv(c_plastic));
    // Rear fender, rising to the tail.
    sheet(&body, 6, 16,
        [](double u, double v) {
            double x = (u - 0.5) * 0.6;
            double z = 5.3 + v * 1.9;
            double y = 3.0 + 0.1 * v + 0.2 * v * v - 0.25 * x * x;
            return vec3{x, y, z};
        },
        {0, 1, 0}, 0.03, cell_uv(c_plastic2));

    // Rear shock with its spring.
    vec3 s0{0, 2.55, 4.3}, s1{0, 1.45, 4.55};
    tube(&body, s0, s1, 0.07, 0.07, 12, cell_uv(c_alloy));
    for (int i = 0; i < (full_detail() ? 9 : 0); i++)
        torus(&body, lerp(s0, s1, 0.12 + i * 0.09), s1 - s0, 0.14, 0.025, 10, 3, cell_uv(c_spring));
    tube(&body, {0.16, 2.5, 4.25}, {0.16, 2.1, 4.35}, 0.06, 0.06, 10, cell_uv(c_alloy));

    // Levers by the pegs: gear lever left, brake pedal right.
    if (full_detail()) {
        tube(&body, {-0.42, 1.56, 3.78}, {-0.5, 1.5, 3.36}, 0.03, 0.03, 6, cell_uv(c_alloy));
        tube(&body, {0.42, 1.38, 4.05}, {0.5, 1.33, 3.56}, 0.03, 0.03, 6, cell_uv(c_alloy));
    }

    // Exhaust on the right.
    std::vector<vec3> pipe;
    double silencer_r = st.exhaust_radius;
    if (st.two_stroke) {
        pipe = {{0, 2.12, 2.68}, {0.12, 1.85, 2.4}, {0.3, 1.35, 2.6}, {0.34, 1.3, 3.0}};
        part* targets[2] = {&body, &chrome};
        for (part* t : targets) {
            bent_tube(t, pipe, 0.075, 12, cell_uv(c_chrome));
            blob(t, {0.36, 1.62, 3.55}, {1, 0, 0}, normalize({0, 0.45, 1}), normalize(cross({1, 0, 0}, {0, 0.45, 1})),
                0.17, 0.65, 0.17, 1.0, 20, cell_uv(c_chrome));
            bent_tube(t, {{0.36, 1.9, 4.1}, {0.36, 2.3, 4.7}}, 0.05, 10, cell_uv(c_chrome));
        }
        tube(&body, {0.36, 2.3, 4.7}, {0.38, 2.75, 6.0}, silencer_r, silencer_r * 0.9, 16, cell_uv(c_alloy));
    } else {
        pipe = {{0.08, 2.22, 2.66}, {0.28, 1.95, 2.55}, {0.38, 1.6, 3.0}, {0.38, 1.78, 3.9}, {0.36, 2.3, 4.62}};
        bent_tube(&body, pipe, 0.07, 12, cell_uv(c_chrome));
        bent_tube(&chrome, pipe, 0.07, 12, cell_uv(c_chrome));
        tube(&body, {0.36, 2.32, 4.6}, {0.38, 2.85, 6.2}, silencer_r, silencer_r, 18, cell_uv(c_alloy));
        tube(&chrome, {0.36, 2.32, 4.6}, {0.38, 2.85, 6.2}, silencer_r, silencer_r, 18, cell_uv(c_chrome));
    }
    (void)a;

    mesh m;
    translate(&body, frame_pos * -1.0);
    translate(&chrome, frame_pos * -1.0);
    m.parts = {body, chrome};
    return m;
}

inline mesh bike_fork_upper()
{
    part body = lit_part(32);
    part chrome = mirror_part(0.35);
    vec3 a = steer_axis(), f = steer_forward(), d = a * -1.0;
    vec3 perp_back = f * -1.0;
    // Triple clamps.
    for (double along : {0.0, 0.55})
        box(&body, steer_top + d * along + f * 0.06, {0.56, 0, 0}, a * 0.06, perp_back * 0.2, cell_uv(c_alloy));
    tube(&body, steer_top, steer_top + d * 0.55, 0.07, 0.07, 10, cell_uv(c_alloy));
    // Stanchions (their lower ends run into the lower legs).
    for (double sx : {-1.0, 1.0}) {
        vec3 x{sx * fork_half_width, 0, 0};
        vec3 top = steer_top + x + f * 0.1 + a * 0.12, bottom = steer_top + x + f * 0.1 + d * 1.4;
        tube(&body, top + a * 0.05, top, 0.12, 0.12, 14, cell_uv(c_alloy));
        tube(&body, top, bottom, 0.1, 0.1, 14, cell_uv(c_fork), false);
        tube(&chrome, top, bottom, 0.1, 0.1, 14, cell_uv(c_fork), false);
    }
    // Handlebar on its risers, the grips at the rider's grip points.
    std::vector<vec3> half;
    for (double sx : {-1.0, 1.0}) {
        std::vector<vec3> bar = {{sx * 0.2, 0.08, 0.06}, {sx * 0.24, 0.36, 0.16}, {sx * 0.55, 0.78, 0.47},
            {sx * 0.86, 1.1, 0.7}, {sx * 1.22, 1.16, 0.78}};
        for (vec3& q : bar)
            q = q + steer_top;
        bent_tube(&body, bar, 0.045, 10, cell_uv(c_alloy));
        vec3 g0 = steer_top + vec3{sx * 0.86, 1.1, 0.7}, g1 = steer_top + vec3{sx * 1.25, 1.165, 0.785};
        tube(&body, g0 + (g1 - g0) * 0.05, g1, 0.07, 0.07, 12, cell_uv(c_black));
        // Levers reaching forward and down from the bar.
        vec3 l0 = steer_top + vec3{sx * 0.78, 1.08, 0.68};
        if (full_detail()) {
            tube(&body, l0, l0 + vec3{sx * 0.4, -0.1, -0.3}, 0.025, 0.02, 6, cell_uv(c_alloy));
            box(&body, l0 + vec3{-sx * 0.05, 0.02, 0.0}, 0.06, 0.05, 0.05, cell_uv(c_black));
        }
    }
    // Cross-bar pad.
    blob(&body, steer_top + vec3{0, 0.62, 0.36}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0.4, 0.07, 0.07, 0.6, 16,
        cell_uv(c_black));
    // Front fender under the lower clamp, high over the tyre.
    vec3 centre{0, 1.42, 1.22};
    sheet(&body, 6, 16,
        [&](double u, double v) {
            double x = (u - 0.5) * 0.56;
            double theta = (-30 + v * 88) * M_PI / 180;
            double r = 1.13 - 0.3 * x * x;
            return centre + vec3{x, std::cos(theta) * r, -std::sin(theta) * r};
        },
        {0, 1, 0}, 0.03, cell_uv(c_plastic2));

    mesh m;
    translate(&body, steer_top * -1.0);
    translate(&chrome, steer_top * -1.0);
    m.parts = {body, chrome};
    return m;
}

inline mesh bike_fork_lower()
{
    part body = lit_part(24);
    vec3 a = steer_axis(), f = steer_forward(), d = a * -1.0;
    for (double sx : {-1.0, 1.0}) {
        vec3 x{sx * fork_half_width, 0, 0};
        vec3 top = steer_bottom + x + f * 0.1 + a * 0.3, bottom = steer_bottom + x + f * 0.1 + d * 0.72;
        tube(&body, top, bottom, 0.135, 0.13, 16, cell_uv(c_black));
        if (full_detail())
            torus(&body, top, a, 0.12, 0.03, 16, 6, cell_uv(c_alloy));
        // Axle lug down to the axle.
        box(&body, {x.x, front_axle.y + 0.03, (bottom.z + front_axle.z) * 0.5}, {0.075, 0, 0}, {0, 0.11, 0},
            {0, 0, 0.13}, cell_uv(c_alloy));
        // Guard over the front of the leg.
        vec3 mid = lerp(top, bottom, 0.45) + f * 0.12 + vec3{sx * 0.02, 0, 0};
        blob(&body, mid, {1, 0, 0}, a, f, 0.11, 0.5, 0.07, 0.5, 16, cell_uv(c_plastic2));
    }
    tube(&body, front_axle + vec3{-0.5, 0, 0}, front_axle + vec3{0.5, 0, 0}, 0.045, 0.045, 10, cell_uv(c_alloy));
    // Brake caliper on the left, behind the axle.
    box(&body, front_axle + vec3{-0.3, 0.3, 0.25}, {0.05, 0, 0}, {0, 0.15, 0.05}, {0, -0.04, 0.1}, cell_uv(c_spring));
    mesh m;
    translate(&body, steer_bottom * -1.0);
    m.parts = {body};
    return m;
}

inline mesh bike_swingarm()
{
    part body = lit_part(28);
    vec3 along = rear_axle - swingarm_pivot;
    vec3 dir = normalize(along);
    vec3 up = normalize(cross(dir, {1, 0, 0})) * -1.0;
    if (up.y < 0)
        up = up * -1.0;
    for (double sx : {-1.0, 1.0}) {
        vec3 mid = lerp(swingarm_pivot, rear_axle, 0.5) + vec3{sx * swingarm_half_width, 0, 0};
        blob(&body, mid, {1, 0, 0}, up, dir, 0.055, 0.12, length(along) * 0.55, 0.3, 24, cell_uv(c_alloy));
        box(&body, rear_axle + vec3{sx * swingarm_half_width, 0, 0.02}, 0.06, 0.09, 0.13, cell_uv(c_alloy));
    }
    tube(&body, swingarm_pivot + vec3{-0.44, 0, 0}, swingarm_pivot + vec3{0.44, 0, 0}, 0.09, 0.09, 14, cell_uv(c_alloy));
    vec3 brace = lerp(swingarm_pivot, rear_axle, 0.22);
    tube(&body, brace + vec3{-swingarm_half_width, 0, 0}, brace + vec3{swingarm_half_width, 0, 0}, 0.07, 0.07, 12,
        cell_uv(c_alloy));
    tube(&body, rear_axle + vec3{-0.48, 0, 0}, rear_axle + vec3{0.48, 0, 0}, 0.045, 0.045, 10, cell_uv(c_alloy));
    // Linkage under the pivot.
    box(&body, {0, 1.22, 4.45}, {0.1, 0, 0}, {0, 0.07, 0.02}, {0, -0.05, 0.25}, cell_uv(c_alloy));
    // Chain runs on the left from the countershaft to the rear sprocket.
    double cx = -0.3;
    vec3 front_top{cx, 1.52, 3.95}, front_bottom{cx, 1.28, 3.95};
    vec3 rear_top = rear_axle + vec3{cx, 0.37, 0}, rear_bottom = rear_axle + vec3{cx, -0.37, 0};
    if (full_detail()) {
        tube(&body, front_top, rear_top, 0.03, 0.03, 6, cell_uv(c_black));
        tube(&body, front_bottom, rear_bottom, 0.03, 0.03, 6, cell_uv(c_black));
    }
    blob(&body, lerp(swingarm_pivot, rear_axle, 0.2) + vec3{-swingarm_half_width, 0.12, 0}, {1, 0, 0}, up, dir, 0.05,
        0.04, 0.45, 0.5, 12, cell_uv(c_black));
    // Rear brake caliper on the right.
    box(&body, rear_axle + vec3{0.42, 0.25, 0.15}, 0.05, 0.12, 0.1, cell_uv(c_spring));
    mesh m;
    translate(&body, swingarm_pos * -1.0);
    m.parts = {body};
    return m;
}

// The number-plate panels: the whole plate picture on each face.
inline mesh bike_side_plates()
{
    part body = lit_part(12);
    uv_rect all{0, 0, 1, 1};
    plate(&body, {-0.36, 2.62, 5.2}, {0, 0.05, 0.5}, {0, 0.3, -0.03}, 0.03, all);
    plate(&body, {0.36, 2.62, 5.2}, {0, -0.05, -0.5}, {0, 0.3, -0.03}, 0.03, all);
    mesh m;
    translate(&body, frame_pos * -1.0);
    m.parts = {body};
    return m;
}

inline mesh bike_front_plate()
{
    part body = lit_part(12);
    vec3 a = steer_axis(), f = steer_forward();
    plate(&body, steer_top + f * 0.3 + a * 0.02, {-0.38, 0, 0}, a * 0.36, 0.03, {0, 0, 1, 1});
    mesh m;
    translate(&body, steer_top * -1.0);
    m.parts = {body};
    return m;
}

// ---------------------------------------------------------------------------
// Wheels
// ---------------------------------------------------------------------------

enum wheel_cell { w_tyre = 0, w_sidewall = 1, w_rim = 2, w_spoke = 3, w_hub = 4, w_disc = 5, w_sprocket = 6 };

inline bytes wheels_skin(rgb rim, rgb hub)
{
    atlas a;
    a.cell(w_tyre, [&](double, double, int x, int y) { return grain({30, 30, 32}, x, y, 71, 8); });
    a.cell(w_sidewall, [&](double u, double, int x, int y) {
        rgb c = std::fmod(u * 6, 1.0) < 0.5 ? rgb{40, 40, 42} : rgb{26, 26, 28};
        return grain(c, x, y, 72, 6);
    });
    a.cell(w_rim, [&](double u, double, int x, int y) {
        return grain(shade(rim, 0.8 + 0.2 * std::sin(u * M_PI)), x, y, 73, 5);
    });
    a.cell(w_spoke, [&](double, double, int x, int y) { return grain({205, 205, 210}, x, y, 74, 4); });
    a.cell(w_hub, [&](double u, double, int x, int y) {
        return grain(shade(hub, 0.8 + 0.2 * std::sin(u * M_PI)), x, y, 75, 6);
    });
    a.cell(w_disc, [&](double u, double v, int x, int y) {
        double du = u - 0.5, dv = v - 0.5;
        double r = std::sqrt(du * du + dv * dv);
        bool hole = r > 0.3 && r < 0.45 && std::fmod(std::atan2(dv, du) * 12 / M_PI + 12, 1.0) < 0.3;
        return grain(hole ? rgb{40, 40, 40} : rgb{165, 165, 170}, x, y, 76, 6);
    });
    a.cell(w_sprocket, [&](double, double, int x, int y) { return grain({60, 60, 66}, x, y, 77, 6); });
    return png_bytes(a);
}

// A knobby tyre whose outer radius is major + minor: an elliptical
// cross-section (narrower than it is tall) with blocks on the tread.
inline void knobby_tyre(part* p, double major, double minor, double width_ratio)
{
    // Two rows of the ring per block give each knob a flat top; a coarser
    // copy, too coarse for the blocks, rounds the tread to their mean.
    // The section is swept round from one bead to the other, 150 degrees
    // each way from the tread: what lies beyond is inside the rim.
    int ring = 144, sides = 10;
    bool knobs = detail >= 1;
    const double bead = 150 * M_PI / 180;
    surface(
        p, ring, sides, true,
        [&](double s, double t) {
            double a = 2 * M_PI * s, b = (2 * t - 1) * bead;
            double cb = std::cos(b), sb = std::sin(b);
            double knob = 1.0;
            if (!knobs && cb > 0.35) {
                knob = 0.95;
            } else if (cb > 0.35) {
                // Staggered blocks: 36 rows round the tyre, two lanes across it.
                int row = int(s * 36 * 2);
                bool lane = sb > 0;
                bool on = ((row % 2) == 0) == lane;
                knob = on ? 1.0 : 0.9;
            }
            double lateral = minor * width_ratio * sb * (cb >= 0 ? 1.0 : 0.9);
            double r = major + minor * cb * (cb >= 0 ? knob : 0.8);
            return vec3{lateral, std::sin(a) * r, std::cos(a) * r};
        },
        cell_uv(w_tyre), [&](double s, double) {
            double a = 2 * M_PI * s;
            return vec3{0, std::sin(a) * major, std::cos(a) * major};
        });
}

inline mesh wheel(double major, double minor, double width_ratio, double disc_side, double disc_radius, bool rear)
{
    part body = lit_part(20, 0.3);
    vec3 x{1, 0, 0};
    knobby_tyre(&body, major, minor, width_ratio);
    double rim_r = major - minor * 0.65;
    tube(&body, {-0.16, 0, 0}, {0.16, 0, 0}, rim_r, rim_r, 48, cell_uv(w_rim), false);
    // The rim's beads and the sprocket's edge are thinner than a pixel from
    // the chase camera and barely two from the nearest it goes (5 ft): a
    // three-sided section of 24 facets round shows the same.
    for (double sx : {-0.16, 0.16})
        torus(&body, {sx, 0, 0}, x, rim_r + 0.01, 0.025, 24, 3, cell_uv(w_rim));
    // Hub and its flanges.
    tube(&body, {-0.22, 0, 0}, {0.22, 0, 0}, 0.1, 0.1, 16, cell_uv(w_hub));
    for (double sx : {-0.12, 0.12})
        tube(&body, {sx - 0.015, 0, 0}, {sx + 0.015, 0, 0}, 0.16, 0.16, 20, cell_uv(w_hub));
    // 32 crossed spokes.
    for (int i = 0; i < (full_detail() ? 32 : 0); i++) {
        double side = (i % 2) ? 0.12 : -0.12;
        double a0 = 2 * M_PI * i / 32, a1 = a0 + ((i / 2) % 2 ? 0.45 : -0.45);
        vec3 h{side, std::sin(a0) * 0.15, std::cos(a0) * 0.15};
        vec3 r{side * 0.3, std::sin(a1) * (rim_r - 0.02), std::cos(a1) * (rim_r - 0.02)};
        tube(&body, h, r, 0.012, 0.012, 4, cell_uv(w_spoke), false);
    }
    // Brake disc, and on the rear wheel the sprocket on the chain side.
    for (double off : {-0.006, 0.006})
        disc(&body, {disc_side + off, 0, 0}, {off < 0 ? -1.0 : 1.0, 0, 0}, 0.16, disc_radius, 36, cell_uv(w_disc));
    if (rear) {
        for (double off : {-0.01, 0.01})
            disc(&body, {-0.3 + off, 0, 0}, {off < 0 ? -1.0 : 1.0, 0, 0}, 0.16, 0.37, 48, cell_uv(w_sprocket));
        torus(&body, {-0.3, 0, 0}, x, 0.37, 0.02, 24, 3, cell_uv(w_sprocket));
    }
    mesh m;
    m.parts = {body};
    return m;
}

// ---------------------------------------------------------------------------
// Rider: helmet, jointed body, first-person body, back plate
// ---------------------------------------------------------------------------

enum rider_cell {
    r_jersey = 0, r_jersey2 = 1, r_pants = 2, r_pants2 = 3, r_boots = 4, r_gloves = 5, r_belt = 6, r_neck = 7,
    r_sole = 8,
};

struct gear_colours {
    rgb jersey, jersey2, pants, pants2, boots, gloves;
};

inline bytes rider_body_skin(const gear_colours& k)
{
    atlas a;
    a.cell(r_jersey, [&](double u, double v, int x, int y) {
        // Sleeve stripes run round the arms (v along the arm).
        rgb c = std::fabs(v - 0.55) < 0.07 ? k.jersey2 : k.jersey;
        (void)u;
        return grain(c, x, y, 81, 7);
    });
    a.cell(r_jersey2, [&](double, double, int x, int y) { return grain(k.jersey2, x, y, 82, 7); });
    a.cell(r_pants, [&](double u, double, int x, int y) {
        rgb c = std::fabs(u - 0.5) < 0.06 ? k.pants2 : k.pants;
        return grain(c, x, y, 83, 9);
    });
    a.cell(r_pants2, [&](double, double, int x, int y) { return grain(k.pants2, x, y, 84, 7); });
    a.cell(r_boots, [&](double, double v, int x, int y) {
        rgb c = std::fmod(v * 4, 1.0) < 0.15 ? rgb{60, 60, 60} : k.boots;
        return grain(c, x, y, 85, 6);
    });
    a.cell(r_gloves, [&](double, double, int x, int y) { return grain(k.gloves, x, y, 86, 8); });
    a.cell(r_belt, [&](double, double, int x, int y) { return grain({35, 35, 35}, x, y, 87, 6); });
    a.cell(r_neck, [&](double, double, int x, int y) { return grain({40, 40, 44}, x, y, 88, 6); });
    a.cell(r_sole, [&](double, double, int x, int y) { return grain({50, 45, 40}, x, y, 89, 10); });
    return png_bytes(a);
}

// Weights: a vertex within `blend` of a joint on the joint's far side shares
// itself with the neighbouring bone, so elbows and knees bend softly.
inline influence blend_along(vec3 p, vec3 joint, vec3 dir, int near_bone, int far_bone, double blend)
{
    double t = dot(p - joint, normalize(dir));
    influence w;
    if (t >= blend) {
        w.bone_a = far_bone;
        w.weight_a = 1;
    } else if (t <= -blend) {
        w.bone_a = near_bone;
        w.weight_a = 1;
    } else {
        double k = (t + blend) / (2 * blend);
        w.bone_a = far_bone;
        w.weight_a = k;
        w.bone_b = near_bone;
        w.weight_b = 1 - k;
    }
    return w;
}

inline influence only(int bone)
{
    influence w;
    w.bone_a = bone;
    w.weight_a = 1;
    return w;
}

// Arms and legs: the parts the first-person body keeps.
inline void rider_limbs(part* p)
{
    for (int side = 0; side < 2; side++) {
        double sx = side ? 1.0 : -1.0;
        int forearm = side, upper = 2 + side, shin = 4 + side, thigh = 6 + side, torso = 8;
        vec3 shoulder = bind_pose[upper], elbow = bind_pose[forearm];
        vec3 wrist = elbow + vec3{sx * forearm_length, 0, 0};
        vec3 hip = bind_pose[thigh], knee = bind_pose[shin];
        vec3 ankle = knee + vec3{0, -shin_length, 0};
        vec3 out{sx, 0, 0};

        size_t first = p->vertices.size();
        tube(p, shoulder, elbow, 0.17, 0.14, 12, cell_uv(r_jersey), false, 6);
        sphere(p, shoulder, 0.2, 10, cell_uv(r_jersey));
        weight_from(p, first, [&](vec3 q) {
            influence w = blend_along(q, elbow, out, upper, forearm, 0.12);
            if (w.bone_a == upper && w.weight_a == 1 && dot(q - shoulder, out) < 0.05)
                w = blend_along(q, shoulder, out, torso, upper, 0.12);
            return w;
        });
        first = p->vertices.size();
        tube(p, elbow, wrist - out * 0.12, 0.14, 0.11, 12, cell_uv(r_jersey), false, 6);
        sphere(p, elbow, 0.15, 8, cell_uv(r_jersey2));
        weight_from(p, first, [&](vec3 q) { return blend_along(q, elbow, out, upper, forearm, 0.1); });
        first = p->vertices.size();
        blob(p, wrist, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0.19, 0.11, 0.14, 0.7, 14, cell_uv(r_gloves));
        tube(p, wrist - out * 0.14, wrist - out * 0.02, 0.125, 0.125, 12, cell_uv(r_gloves));
        weight_from(p, first, [&](vec3) { return only(forearm); });

        vec3 down{0, -1, 0};
        first = p->vertices.size();
        tube(p, hip + vec3{0, 0.1, 0}, knee, 0.25, 0.19, 14, cell_uv(r_pants), false, 8);
        weight_from(p, first, [&](vec3 q) {
            influence w = blend_along(q, knee, down, thigh, shin, 0.15);
            if (w.bone_a == thigh && w.weight_a == 1 && dot(q - hip, down) < 0.1)
                w = blend_along(q, hip, down, torso, thigh, 0.1);
            return w;
        });
        first = p->vertices.size();
        blob(p, knee + vec3{0, 0, -0.06}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0.2, 0.24, 0.2, 0.8, 14, cell_uv(r_pants2));
        weight_from(p, first, [&](vec3 q) { return blend_along(q, knee, down, thigh, shin, 0.12); });
        first = p->vertices.size();
        tube(p, knee + vec3{0, -0.1, 0}, ankle, 0.2, 0.17, 16, cell_uv(r_boots), true, 4);
        blob(p, ankle + vec3{0, -0.02, -0.22}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0.16, 0.14, 0.42, 0.5, 16,
            cell_uv(r_boots));
        box(p, ankle + vec3{0, -0.15, -0.2}, 0.15, 0.03, 0.4, cell_uv(r_sole));
        weight_from(p, first, [&](vec3) { return only(shin); });
    }
}

inline mesh rider_body(bool first_person)
{
    part p = lit_part(8, 0.15);
    rider_limbs(&p);
    if (!first_person) {
        size_t first = p.vertices.size();
        // Torso leaning on the hips, shoulders at the arms' roots.
        blob(&p, {0, 0.05, 0.01}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0.56, 0.95, 0.34, 0.7, 24, cell_uv(r_jersey2));
        blob(&p, {0, 0.3, -0.05}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0.5, 0.6, 0.34, 0.8, 24, cell_uv(r_jersey));
        tube(&p, {0, 0.75, 0.01}, {0, 1.02, 0.01}, 0.17, 0.15, 14, cell_uv(r_neck));
        weight_from(&p, first, [&](vec3 q) {
            // The tops of the shoulders follow the upper arms a little.
            if (q.y > 0.55 && std::fabs(q.x) > 0.42) {
                influence w;
                w.bone_a = 8;
                w.weight_a = 0.65;
                w.bone_b = q.x < 0 ? 2 : 3;
                w.weight_b = 0.35;
                return w;
            }
            return only(8);
        });
        first = p.vertices.size();
        blob(&p, {0, -0.86, 0.05}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0.45, 0.42, 0.36, 0.6, 24, cell_uv(r_pants));
        torus(&p, {0, -0.52, 0.01}, {0, 1, 0}, 0.42, 0.06, 24, 4, cell_uv(r_belt));
        weight_from(&p, first, [&](vec3 q) {
            if (q.y < -0.95) {
                influence w;
                w.bone_a = 8;
                w.weight_a = 0.5;
                w.bone_b = q.x < 0 ? 6 : 7;
                w.weight_b = 0.5;
                return w;
            }
            return only(8);
        });
    }
    mesh m;
    m.bone_count = 9;
    m.parts = {p};
    return m;
}

// The number on the rider's back, carried by the torso.
inline mesh rider_plate()
{
    part p = lit_part(12);
    plate(&p, {0, 0.28, 0.37}, {0.28, 0, 0}, {0, 0.24, 0}, 0.02, {0, 0, 1, 1});
    weight_from(&p, 0, [](vec3) { return only(8); });
    mesh m;
    m.bone_count = 9;
    m.parts = {p};
    return m;
}

enum helmet_cell { h_shell = 0, h_shell2 = 1, h_visor = 2, h_lens = 3, h_strap = 4, h_chin = 5 };

inline bytes helmet_skin(rgb shell, rgb shell2, rgb strap)
{
    atlas a;
    a.cell(h_shell, [&](double u, double v, int x, int y) {
        // A stripe over the crown from front to back.
        rgb c = std::fabs(u - 0.75) < 0.04 || std::fabs(u - 0.25) < 0.04 ? shell2 : shell;
        (void)v;
        return grain(c, x, y, 91, 4);
    });
    a.cell(h_shell2, [&](double, double, int x, int y) { return grain(shell2, x, y, 92, 4); });
    a.cell(h_visor, [&](double, double v, int x, int y) { return grain(mix(shell, shell2, v), x, y, 93, 4); });
    a.cell(h_lens, [&](double, double v, int x, int y) {
        return grain(mix({25, 35, 60}, {120, 80, 40}, v), x, y, 94, 5);
    });
    a.cell(h_strap, [&](double u, double, int x, int y) {
        rgb c = std::fmod(u * 8, 1.0) < 0.5 ? strap : shade(strap, 0.6);
        return grain(c, x, y, 95, 5);
    });
    a.cell(h_chin, [&](double u, double v, int x, int y) {
        bool vent = std::fmod(u * 6, 1.0) < 0.3 && v > 0.3 && v < 0.7;
        return grain(vent ? rgb{20, 20, 20} : shell2, x, y, 96, 5);
    });
    return png_bytes(a);
}

inline mesh rider_head()
{
    part p = lit_part(40);
    part lens = mirror_part(0.18);
    blob(&p, {0, 0.04, 0.04}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0.42, 0.47, 0.52, 0.9, 24, cell_uv(h_shell));
    // Chin bar, grown out of the shell's lower front.
    blob(&p, {0, -0.25, -0.33}, {1, 0, 0}, normalize({0, 1, 0.35}), normalize({0, -0.35, 1}), 0.33, 0.17, 0.24, 0.6,
        16, cell_uv(h_chin));
    // Peak over the goggles.
    blob(&p, {0, 0.33, -0.5}, {1, 0, 0}, normalize({0, 1, 0.45}), normalize({0, -0.45, 1}), 0.34, 0.025, 0.26, 0.5, 14,
        cell_uv(h_visor));
    // Goggles: lens and frame in the eye port, the strap round the shell.
    blob(&p, {0, 0.03, -0.45}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0.31, 0.12, 0.1, 0.5, 16, cell_uv(h_lens));
    blob(&lens, {0, 0.03, -0.455}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0.31, 0.12, 0.1, 0.5, 16, cell_uv(h_lens));
    blob(&p, {0, 0.03, 0.04}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0.45, 0.065, 0.555, 1.0, 20, cell_uv(h_strap));
    mesh m;
    m.parts = {p, lens};
    return m;
}

// ---------------------------------------------------------------------------
// Track objects and the start gate
// ---------------------------------------------------------------------------

inline bytes object_skin(int kind)
{
    atlas a;
    a.side = 128;
    a.pixels.assign(size_t(128 * 128 * 3), 0);
    for (int k = 0; k < 16; k++)
        a.cell(k, [&](double u, double v, int x, int y) -> rgb {
            switch (kind) {
            case 0: { // hay: streaky straw, twine in cell 1
                if (k == 1)
                    return grain({150, 110, 60}, x, y, 101, 10);
                int streak = int(hash(uint32_t(x), uint32_t(y / 3), 102) & 0x3F);
                return grain({200 - streak, 170 - streak, 90 - streak / 2}, x, y, 103, 12);
            }
            case 1: // tyres: rubber, white paint in cell 1
                return k == 1 ? grain({225, 225, 225}, x, y, 104, 6) : grain({32, 32, 34}, x, y, 105, 8);
            case 2: // tree: bark in cell 0, needles elsewhere
                if (k == 0)
                    return grain(std::fmod(u * 7, 1.0) < 0.3 ? rgb{70, 50, 35} : rgb{100, 75, 50}, x, y, 106, 12);
                return grain(mix({30, 80, 35}, {55, 115, 45}, v), x, y, 107, 22);
            case 3: // banner: post paint in cell 0, the banner elsewhere
                if (k == 0)
                    return grain({200, 200, 205}, x, y, 108, 6);
                return (int(u * 6) + int(v * 2)) % 2 ? rgb{220, 30, 30} : rgb{245, 245, 245};
            default: // start gate: metal, with hazard stripes in cell 1
                if (k == 1)
                    return std::fmod((u + v) * 4, 1.0) < 0.5 ? rgb{235, 200, 20} : rgb{25, 25, 25};
                return grain({150, 152, 158}, x, y, 109, 10);
            }
        });
    return a.pixels;
}

inline mesh hay_bale(bool coarse)
{
    part p = lit_part(4);
    blob(&p, {0, 1.0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 2.0, 1.0, 1.0, coarse ? 0.1 : 0.2, coarse ? 8 : 20,
        cell_uv(0));
    if (!coarse)
        for (double x : {-1.0, 1.0})
            box(&p, {x, 1.0, 0}, {0.04, 0, 0}, {0, 1.02, 0}, {0, 0, 1.02}, cell_uv(1));
    mesh m;
    m.parts = {p};
    return m;
}

inline mesh tyre_stack(bool coarse)
{
    part p = lit_part(10);
    for (int i = 0; i < 4; i++)
        torus(&p, {0, 0.35 + i * 0.7, 0}, {0, 1, 0}, 1.0, 0.35, coarse ? 10 : 32, coarse ? 5 : 12,
            cell_uv(i == 3 ? 1 : 0));
    mesh m;
    m.parts = {p};
    return m;
}

inline mesh tree(bool coarse)
{
    part p = lit_part(2);
    int sides = coarse ? 6 : 16;
    tube(&p, {0, 0, 0}, {0, 6, 0}, 0.6, 0.35, sides, cell_uv(0));
    tube(&p, {0, 4, 0}, {0, 12, 0}, 4.5, 0.05, sides, cell_uv(5));
    tube(&p, {0, 8, 0}, {0, 16, 0}, 3.6, 0.05, sides, cell_uv(6));
    tube(&p, {0, 12, 0}, {0, 20, 0}, 2.6, 0.05, sides, cell_uv(9));
    mesh m;
    m.parts = {p};
    return m;
}

inline mesh banner_post()
{
    part p = lit_part(16);
    for (double x : {-5.0, 5.0})
        tube(&p, {x, 0, 0}, {x, 8, 0}, 0.15, 0.15, 10, cell_uv(0));
    plate(&p, {0, 6.2, 0}, {4.9, 0, 0}, {0, 1.3, 0}, 0.05, {0.25, 0, 1, 1});
    mesh m;
    m.parts = {p};
    return m;
}

// One piece of the start gate: a short striped lip hinged at the origin,
// lying flat toward the riders (+z) once the race has started. The race
// lifts it by 33.75 degrees about the hinge until the drop, so that its
// edge stands in front of the front tyres; flat, the riders roll over it.
inline mesh start_gate()
{
    part p = lit_part(20);
    const double length = 0.75;
    plate(&p, {0, 0.06, length / 2}, {1.6, 0, 0}, {0, 0, length / 2}, 0.06, cell_uv(1));
    tube(&p, {-1.8, 0.06, 0}, {1.8, 0.06, 0}, 0.06, 0.06, 10, cell_uv(0));
    for (double x : {-1.65, 1.65})
        tube(&p, {x, 0.06, 0}, {x, 0.06, length}, 0.05, 0.05, 8, cell_uv(0));
    tube(&p, {-1.7, 0.06, length}, {1.7, 0.06, length}, 0.05, 0.05, 8, cell_uv(0));
    mesh m;
    m.parts = {p};
    return m;
}

// ---------------------------------------------------------------------------
// The whole set
// ---------------------------------------------------------------------------

struct prefix_row {
    const char* prefix;
    bool two_stroke;
    double size; // 1 for the big bikes, smaller for the small ones
};

// Every asset prefix of the bike table, once each.
constexpr prefix_row bike_prefixes[] = {
    {"vrf450v2013", false, 1.0}, {"zk450f", false, 1.0}, {"ewz450", false, 1.0}, {"jy450f", false, 1.0},
    {"450qxfv2013", false, 1.0}, {"350qxfv2013", false, 1.0}, {"vrf450", false, 1.0}, {"450qxf", false, 1.0},
    {"350qxf", false, 1.0}, {"250qx", true, 0.97}, {"vr250", true, 0.97}, {"zk250", true, 0.97},
    {"ew250", true, 0.97}, {"jy250", true, 0.97}, {"vrf250v2010", false, 0.97}, {"zk250fv2013", false, 0.97},
    {"ewz250v2010", false, 0.97}, {"jy250fv2010", false, 0.97}, {"250qxfv2013", false, 0.97}, {"vrf250", false, 0.97},
    {"zk250f", false, 0.97}, {"ewz250", false, 0.97}, {"jy250f", false, 0.97}, {"250qxf", false, 0.97},
    {"vr125", true, 0.93}, {"zk125", true, 0.93}, {"ew125", true, 0.93}, {"jy125", true, 0.93},
    {"125qx", true, 0.93},
};

// The maker's colours, from the letters of the prefix.
inline bike_colours brand_colours(const std::string& prefix)
{
    auto has = [&](const char* s) { return prefix.find(s) != std::string::npos; };
    if (has("qx"))
        return {{235, 110, 15}, {245, 245, 245}, {235, 110, 15}, {240, 130, 20}, {30, 30, 30}, {1, 1, 1}, {0, 0, 0}};
    if (has("zk"))
        return {{110, 200, 30}, {20, 20, 20}, {30, 110, 30}, {110, 200, 30}, {245, 245, 245}, {0.1f, 0.1f, 0.1f},
            {1, 1, 1}};
    if (has("ew"))
        return {{30, 70, 200}, {245, 245, 245}, {150, 150, 160}, {230, 200, 20}, {245, 245, 245}, {0.15f, 0.3f, 0.8f},
            {1, 1, 1}};
    if (has("jy"))
        return {{240, 200, 20}, {245, 245, 245}, {60, 70, 160}, {60, 70, 160}, {30, 30, 30}, {1, 1, 1}, {0, 0, 0}};
    return {{205, 25, 25}, {245, 245, 245}, {200, 30, 30}, {200, 30, 30}, {245, 245, 245}, {1, 1, 1}, {0, 0, 0}};
}

inline void add(std::vector<named_file>* out, const std::string& name, bytes data)
{
    out->push_back({name, std::move(data)});
}

inline void add_text(std::vector<named_file>* out, const std::string& name, const std::string& text)
{
    out->push_back({name, bytes(text.begin(), text.end())});
}

inline void add_mesh(std::vector<named_file>* out, const std::string& name, mesh m)
{
    for (part& p : m.parts) {
        drop_flat_triangles(&p);
        order_for_vertex_cache(&p);
    }
    add_text(out, name, vx_text(m));
}

// The coarser copies each bike and rider model carries, read by the game as
// the model's "_lod" variants: the one named _lodN is drawn from 2^N ft on.
// About a quarter of the triangles from 16 ft, a sixteenth from 32 ft.
//
// The distances come from the size on screen at the default view (110
// degrees across 640 pixels: 224 / d pixels a foot at d ft). The full model
// stays out past the chase camera (about 11 ft), where its spokes and tread
// blocks are still half a pixel wide. The quarter's facets (a 0.13 ft tube on
// 7 sides, a 0.5 ft tank on 11) stray from the true outline by 0.013 to 0.02
// ft: under a third of a pixel from 16 ft. The sixteenth's, by up to 0.1 ft,
// stay under about two thirds of a pixel from 32 ft, where a bike is some 50
// pixels long; at 64 ft the quarter spent four times the triangles on a
// bike of 25 pixels.
struct lod_level {
    int exponent;
    double detail;
};
constexpr lod_level model_lods[] = {{4, 0.45}, {5, 0.2}};

// The model `stem`.vx and its coarser copies, each built by `make` at its
// level's detail.
template <typename Make> void add_mesh_with_lods(std::vector<named_file>* out, const std::string& stem, Make make)
{
    add_mesh(out, stem + ".vx", make());
    for (const lod_level& level : model_lods) {
        detail_scope scope(level.detail);
        add_mesh(out, stem + "_lod" + std::to_string(level.exponent) + ".vx", make());
    }
}

inline void add_bike_skin(std::vector<named_file>* out, const std::string& name, const bike_colours& k, uint32_t seed)
{
    atlas a;
    bike_skin_cells(&a, k, seed);
    add(out, name, png_bytes(a));
    add_text(out, name + ".info", plate_info(k));
}

inline std::vector<named_file> all_models()
{
    std::vector<named_file> out;
    for (const prefix_row& row : bike_prefixes) {
        std::string p = row.prefix;
        bike_style style{row.two_stroke, row.size, row.two_stroke ? 0.15 : 0.19};
        add_mesh_with_lods(&out, p + "_frame", [&] { return bike_frame(style); });
        add_mesh_with_lods(&out, p + "_fork_upper", bike_fork_upper);
        add_mesh_with_lods(&out, p + "_fork_lower", bike_fork_lower);
        add_mesh_with_lods(&out, p + "_swingarm", bike_swingarm);
        add_mesh(&out, p + "_side_plates.vx", bike_side_plates());
        add_mesh(&out, p + "_front_plate.vx", bike_front_plate());
        uint32_t seed = uint32_t(p.size() * 131 + uint32_t(p[0]) * 7);
        bike_colours k = brand_colours(p);
        add_bike_skin(&out, p + ".png", k, seed);
        // A black variant with the maker's colour kept for the graphics.
        bike_colours dark = k;
        dark.plastic = {30, 30, 34};
        dark.graphic_stripe = k.plastic;
        dark.plastic2 = {30, 30, 34};
        dark.plate_background[0] = dark.plate_background[1] = dark.plate_background[2] = 0.1f;
        dark.plate_digits[0] = dark.plate_digits[1] = dark.plate_digits[2] = 1.0f;
        add_bike_skin(&out, p + "-black.png", dark, seed + 1);
    }
    // The special edition wears the yellow maker's colours inverted.
    bike_colours se = brand_colours("jy250f");
    se.plastic = {30, 70, 200};
    se.graphic_stripe = {240, 200, 20};
    add_bike_skin(&out, "jy250f_se.png", se, 999);

    add_mesh_with_lods(&out, "front_wheel", [] { return wheel(front_major, front_minor, 0.55, -0.23, 0.45, false); });
    add_mesh_with_lods(&out, "rear_wheel", [] { return wheel(rear_major, rear_minor, 0.7, 0.23, 0.36, true); });
    add(&out, "wheels.png", wheels_skin({30, 30, 32}, {190, 190, 196}));
    add(&out, "wheels-gold.png", wheels_skin({215, 170, 50}, {60, 60, 66}));
    add(&out, "wheels-silver.png", wheels_skin({200, 200, 206}, {200, 50, 40}));

    add_mesh_with_lods(&out, "rider_head", rider_head);
    add(&out, "rider_head.png", helmet_skin({240, 240, 240}, {200, 30, 30}, {30, 30, 30}));
    add(&out, "rider_head-blue.png", helmet_skin({30, 70, 200}, {245, 245, 245}, {240, 200, 20}));
    add(&out, "rider_head-black.png", helmet_skin({25, 25, 28}, {240, 120, 20}, {240, 120, 20}));
    add_mesh_with_lods(&out, "rider_body", [] { return rider_body(false); });
    add_mesh(&out, "rider_body_fp.vx", rider_body(true));
    add_mesh(&out, "rider_plate.vx", rider_plate());
    add(&out, "rider_body.png",
        rider_body_skin({{200, 30, 30}, {245, 245, 245}, {40, 40, 46}, {200, 30, 30}, {240, 240, 240}, {30, 30, 30}}));
    add(&out, "rider_body-blue.png",
        rider_body_skin({{30, 70, 200}, {240, 200, 20}, {245, 245, 245}, {30, 70, 200}, {30, 30, 30}, {240, 200, 20}}));
    add(&out, "rider_body-green.png",
        rider_body_skin({{110, 200, 30}, {20, 20, 20}, {20, 20, 20}, {110, 200, 30}, {20, 20, 20}, {110, 200, 30}}));

    auto object_png = [](int kind) {
        bytes out;
        picture::png(&out, 128, 128, 3, object_skin(kind));
        return out;
    };
    add_mesh(&out, "objects/hay_bale.vx", hay_bale(false));
    add_mesh(&out, "objects/hay_bale_lod6.vx", hay_bale(true));
    add(&out, "objects/hay_bale.png", object_png(0));
    add_mesh(&out, "objects/tyre_stack.vx", tyre_stack(false));
    add_mesh(&out, "objects/tyre_stack_lod6.vx", tyre_stack(true));
    add(&out, "objects/tyre_stack.png", object_png(1));
    add_mesh(&out, "objects/tree.vx", tree(false));
    add_mesh(&out, "objects/tree_lod7.vx", tree(true));
    add(&out, "objects/tree.png", object_png(2));
    add_mesh(&out, "objects/banner_post.vx", banner_post());
    add(&out, "objects/banner_post.png", object_png(3));
    add_mesh(&out, "startgate.vx", start_gate());
    add(&out, "startgate.ppm", picture::ppm(128, 128, object_skin(4)));
    return out;
}

} // namespace bikegen
