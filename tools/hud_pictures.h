// The in-race instrument pictures, drawn by code: the tachometer dial, the
// 3 x 3 atlas of gear digits that sits in the dial's centre, and the pit
// board that the rider's number, lap, gap and lap times are written on; and
// the title picture of the loading screen.
//
// Each is laid out for how the HUD draws it:
//  - tach.png fills a square whose centre is the needle's pivot; the needle
//    runs from 0.25 to 0.75 of the half-side out, turning clockwise from
//    -135 degrees at 0 RPM (lower left) through the top to +135 degrees at
//    16000 RPM (lower right); the square of a third of the side round the
//    centre shows the gear digit.
//  - shifter.png: cell g (column g mod 3, row g div 3) holds the digit of
//    gear index g, gear g + 1; the three cells of the last row are unused.
//  - pitboard.png: only the rows from 0.1875 to 0.875 of its height show,
//    on a rectangle 1 wide and 0.6875 high; the text is written in black,
//    so the board is light where it goes.
//  - title.png is 2:1 and drawn over a black screen as wide as the screen
//    allows, cut at the sides on a narrow screen or at the top and bottom on
//    a wide one, with the loading message in white across its middle; so it
//    fades to black at every edge and stays dark across the middle.
//
// Pictures are RGBA with straight alpha, 256 x 256 (the title 512 x 256),
// supersampled 4 x 4 per pixel so edges are smooth; the same program writes
// the same bytes.
#pragma once

#include "font_glyphs.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace hudpic {

using bytes = std::vector<unsigned char>;

constexpr int side = 256;
constexpr int samples = 4; // per pixel along each axis

struct rgba {
    double r, g, b, a; // 0..1, straight alpha
};

// Paints c over d with coverage k (0..1).
inline rgba over(rgba d, rgba c, double k)
{
    double a = c.a * k;
    double out_a = a + d.a * (1 - a);
    if (out_a <= 0)
        return {0, 0, 0, 0};
    auto ch = [&](double sc, double dc) { return (sc * a + dc * d.a * (1 - a)) / out_a; };
    return {ch(c.r, d.r), ch(c.g, d.g), ch(c.b, d.b), out_a};
}

// The picture: for each pixel, paint(x, y) returns the colour at a sample
// point (pixel units, y down); the samples are averaged with their alpha.
template <typename Paint> bytes render(Paint paint, int width = side, int height = side)
{
    bytes out(size_t(width * height * 4));
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < samples; sy++)
                for (int sx = 0; sx < samples; sx++) {
                    rgba c = paint(x + (sx + 0.5) / samples, y + (sy + 0.5) / samples);
                    r += c.r * c.a;
                    g += c.g * c.a;
                    b += c.b * c.a;
                    a += c.a;
                }
            uint8_t* p = &out[size_t((y * width + x) * 4)];
            auto byte = [](double v) { return uint8_t(v <= 0 ? 0 : v >= 1 ? 255 : int(v * 255 + 0.5)); };
            p[0] = byte(a > 0 ? r / a : 0);
            p[1] = byte(a > 0 ? g / a : 0);
            p[2] = byte(a > 0 ? b / a : 0);
            p[3] = byte(a / (samples * samples));
        }
    return out;
}

// ---------------------------------------------------------------------------
// Strokes: digits as round-capped pen lines, for large clean numerals
// ---------------------------------------------------------------------------

struct point {
    double x, y;
};

inline double segment_distance(point p, point a, point b)
{
    double dx = b.x - a.x, dy = b.y - a.y;
    double l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    double ex = p.x - (a.x + t * dx), ey = p.y - (a.y + t * dy);
    return std::sqrt(ex * ex + ey * ey);
}

using polyline = std::vector<point>;

// An arc of the ellipse round (cx, cy), from angle a0 to a1 in degrees
// (counter-clockwise from +x, y up).
inline polyline arc(double cx, double cy, double rx, double ry, double a0, double a1)
{
    polyline out;
    int steps = 24;
    for (int i = 0; i <= steps; i++) {
        double t = (a0 + (a1 - a0) * i / steps) * M_PI / 180;
        out.push_back({cx + rx * std::cos(t), cy + ry * std::sin(t)});
    }
    return out;
}

inline polyline join(polyline a, const polyline& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The pen lines of a digit in a box 1 wide and 1.6 high (y up from the
// baseline).
inline std::vector<polyline> digit_strokes(int d)
{
    switch (d) {
    case 0: return {arc(0.5, 0.8, 0.5, 0.8, 0, 360)};
    case 1: return {{{0.22, 1.25}, {0.6, 1.6}, {0.6, 0}}};
    case 2: return {join(arc(0.5, 1.12, 0.48, 0.48, 165, -30), {{0.0, 0.0}, {1.0, 0.0}})};
    case 3: return {arc(0.5, 1.2, 0.42, 0.4, 155, -90), arc(0.5, 0.42, 0.5, 0.42, 90, -155)};
    case 4: return {{{0.78, 0}, {0.78, 1.6}, {0.0, 0.45}, {1.0, 0.45}}};
    case 5: return {join({{0.95, 1.6}, {0.12, 1.6}, {0.06, 0.88}}, arc(0.5, 0.5, 0.5, 0.5, 128, -150))};
    case 6: return {join(arc(0.95, 0.62, 0.95, 0.98, 90, 180), arc(0.5, 0.5, 0.5, 0.5, 180, 540))};
    case 7: return {{{0.0, 1.6}, {1.0, 1.6}, {0.35, 0}}};
    case 8: return {arc(0.5, 1.2, 0.4, 0.4, 0, 360), arc(0.5, 0.43, 0.5, 0.43, 0, 360)};
    default: return {join(arc(0.5, 1.1, 0.5, 0.5, 0, 360), {{1.0, 1.1}, {0.95, 0.6}, {0.45, 0.0}})};
    }
}

// The pen lines of the capitals of the game's name, in the digits' box.
inline std::vector<polyline> make_letter_strokes(char c)
{
    polyline stem{{0, 0}, {0, 1.6}};
    polyline upper_bowl = join({{0, 1.6}, {0.5, 1.6}}, join(arc(0.5, 1.2, 0.42, 0.4, 90, -90), {{0, 0.8}}));
    switch (c) {
    case 'A': return {{{0, 0}, {0.5, 1.6}, {1, 0}}, {{0.18, 0.55}, {0.82, 0.55}}};
    case 'B':
        return {stem, upper_bowl, join({{0, 0.8}, {0.55, 0.8}}, join(arc(0.55, 0.4, 0.45, 0.4, 90, -90), {{0, 0}}))};
    case 'K': return {stem, {{1, 1.6}, {0, 0.55}}, {{0.32, 0.9}, {1, 0}}};
    case 'M': return {{{0, 0}, {0, 1.6}, {0.5, 0.7}, {1, 1.6}, {1, 0}}};
    case 'O': return {arc(0.5, 0.8, 0.5, 0.8, 0, 360)};
    case 'R': return {stem, upper_bowl, {{0.42, 0.8}, {1, 0}}};
    default:
        if (c >= '0' && c <= '9')
            return digit_strokes(c - '0');
        return {};
    }
}

// The same, made once per character and kept.
inline const std::vector<polyline>& letter_strokes(char c)
{
    static std::vector<polyline> made[128];
    static bool ready[128] = {};
    int k = static_cast<unsigned char>(c) & 127;
    if (!ready[k]) {
        made[k] = make_letter_strokes(char(k));
        ready[k] = true;
    }
    return made[k];
}

// Distance from p to the pen line of a text drawn with its box's baseline
// centre at (x, y) (pixel units, y down), each character `height` pixels
// tall and `advance` heights apart.
inline double text_distance(point p, const char* text, double x, double y, double height, double advance = 0.9)
{
    int n = 0;
    while (text[n])
        n++;
    double scale = height / 1.6, step = advance * height;
    double left = x - ((n - 1) * step + scale) / 2;
    double best = 1e9;
    for (int i = 0; i < n; i++) {
        point local{(p.x - (left + i * step)) / scale, (y - p.y) / scale};
        // Only characters near the point can be nearest.
        if (local.x < -1 || local.x > 2 || local.y < -1 || local.y > 2.6)
            continue;
        for (const polyline& line : letter_strokes(text[i]))
            for (size_t k = 1; k < line.size(); k++) {
                double d = segment_distance(local, line[k - 1], line[k]) * scale;
                best = d < best ? d : best;
            }
    }
    return best;
}

// The same for a whole number.
inline double number_distance(point p, int value, double x, double y, double height)
{
    char text[12];
    snprintf(text, sizeof text, "%d", value);
    return text_distance(p, text, x, y, height);
}

// 1 inside a glyph pixel of the small 5 x 7 font, for short labels: text
// centred on x with its top at y, `pixel` units to a glyph pixel.
inline bool label_ink(point p, const char* text, double x, double y, double pixel)
{
    int n = 0;
    while (text[n])
        n++;
    double left = x - (n * 6 - 1) * pixel / 2;
    int column = int(std::floor((p.x - left) / pixel)), row = int(std::floor((p.y - y) / pixel));
    if (row < 0 || row >= glyph_rows || column < 0)
        return false;
    int k = column / 6, c = column % 6;
    if (k >= n || c >= glyph_columns)
        return false;
    int ch = static_cast<unsigned char>(text[k]);
    if (ch < '!' || ch > '~')
        return false;
    return (glyph_shapes[ch - '!'][row] >> (glyph_columns - 1 - c)) & 1;
}

// ---------------------------------------------------------------------------
// Tachometer
// ---------------------------------------------------------------------------

constexpr double tach_full_scale = 16000; // RPM at +135 degrees
constexpr double tach_red_line = 12500;

// Clockwise angle from straight up, in radians, of the needle at an RPM.
inline double tach_angle(double rpm)
{
    return (rpm / tach_full_scale * 270.0 - 135.0) * M_PI / 180;
}

inline bytes tach()
{
    const double half = side / 2.0;
    return render([&](double px, double py) {
        // Dial units: the half-side is 1, y up.
        double x = (px - half) / half, y = (half - py) / half;
        double r = std::sqrt(x * x + y * y);
        rgba c{0, 0, 0, 0};
        if (r > 0.985)
            return c;
        // Bezel: brushed metal lit from the upper left.
        double light = 0.5 + 0.35 * (-x + y) / (r > 0 ? r : 1) * 0.7071;
        c = {0.55 * light + 0.2, 0.56 * light + 0.2, 0.6 * light + 0.2, 1};
        if (r > 0.905)
            return c;
        if (r > 0.885)
            return rgba{0.05, 0.05, 0.06, 1};
        // Face: near black, a touch lighter toward the middle.
        double glow = 0.07 + 0.05 * (1 - r);
        c = {glow, glow, glow * 1.1, 0.96};

        // Clockwise angle from up of this point, and the RPM it stands for.
        double angle = std::atan2(x, y);
        double rpm = (angle * 180 / M_PI + 135.0) / 270.0 * tach_full_scale;
        bool on_scale = rpm >= -150 && rpm <= tach_full_scale + 150;

        // The red band past the red line, under the ticks.
        if (r > 0.8 && r < 0.87 && rpm >= tach_red_line && rpm <= tach_full_scale)
            c = over(c, {0.85, 0.08, 0.05, 1}, 1);

        // Ticks every 500 RPM, long ones at each thousand.
        if (on_scale) {
            double step = std::round(rpm / 500) * 500;
            step = step < 0 ? 0 : (step > tach_full_scale ? tach_full_scale : step);
            double t = tach_angle(step);
            // Distance across the tick's ray, in dial units.
            double across = std::fabs(x * std::cos(t) - y * std::sin(t));
            bool major = std::fmod(step, 1000) == 0;
            double inner = major ? 0.7 : 0.78, width = major ? 0.022 : 0.012;
            if (r > inner && r < 0.87 && across < width) {
                rgba ink = step >= tach_red_line ? rgba{1, 0.3, 0.25, 1} : rgba{0.95, 0.95, 0.92, 1};
                c = over(c, ink, 1);
            }
        }

        // Numbers in thousands every 2000 RPM, upright, inside the ticks.
        for (int k = 0; k <= 16; k += 2) {
            double t = tach_angle(k * 1000.0);
            double cx = half + 0.55 * std::sin(t) * half, cy = half - 0.55 * std::cos(t) * half;
            double height = 0.13 * half;
            if (std::fabs(px - cx) > height * 1.6 || std::fabs(py - cy) > height)
                continue;
            double d = number_distance({px, py}, k, cx, cy + height / 2, height);
            if (d < 0.018 * half) {
                rgba ink = k * 1000 >= tach_red_line ? rgba{1, 0.3, 0.25, 1} : rgba{0.95, 0.95, 0.92, 1};
                c = over(c, ink, 1);
            }
        }

        // The scale's name in the lower gap, which the needle never sweeps.
        if (label_ink({px, py}, "x1000", half, half + 0.46 * half, 0.02 * half) ||
            label_ink({px, py}, "RPM", half, half + 0.64 * half, 0.02 * half))
            c = over(c, {0.7, 0.7, 0.68, 1}, 1);

        // The gear window round the centre, inside the needle's foot.
        if (r < 0.235)
            c = over(c, {0.02, 0.02, 0.03, 1}, 1);
        else if (r < 0.25)
            c = over(c, {0.45, 0.46, 0.5, 1}, 1);
        return c;
    });
}

// ---------------------------------------------------------------------------
// Gear digits
// ---------------------------------------------------------------------------

inline bytes shifter()
{
    const double cell = side / 3.0;
    return render([&](double px, double py) {
        rgba c{0, 0, 0, 0};
        int column = int(px / cell), row = int(py / cell);
        column = column > 2 ? 2 : column;
        row = row > 2 ? 2 : row;
        int gear_index = row * 3 + column;
        if (gear_index > 5)
            return c;
        // The cell covers a third of the dial's width and the window is a
        // quarter of it, so the digit stays within the middle 60% or so.
        double cx = (column + 0.5) * cell, cy = (row + 0.5) * cell;
        double height = 0.42 * cell;
        double d = number_distance({px, py}, gear_index + 1, cx, cy + height / 2, height);
        double pen = 0.05 * cell, edge = pen + 0.035 * cell;
        if (d < edge)
            c = {0.0, 0.0, 0.0, 0.85}; // a dark edge keeps it readable over anything
        if (d < pen)
            c = {1.0, 0.82, 0.2, 1}; // amber, like a lit display
        return c;
    });
}

// ---------------------------------------------------------------------------
// Pit board
// ---------------------------------------------------------------------------

// Rows of the picture that the HUD shows.
constexpr double pitboard_top = 0.1875 * side, pitboard_bottom = 0.875 * side;

// Distance outside a rounded rectangle (negative inside).
inline double rounded_box_distance(double x, double y, double x0, double y0, double x1, double y1, double radius)
{
    double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    double hx = (x1 - x0) / 2 - radius, hy = (y1 - y0) / 2 - radius;
    double qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
    double ox = qx > 0 ? qx : 0, oy = qy > 0 ? qy : 0;
    double inside = qx > qy ? qx : qy;
    return std::sqrt(ox * ox + oy * oy) + (inside < 0 ? inside : 0) - radius;
}

inline bytes pitboard()
{
    const double x0 = 2, x1 = side - 2, y0 = pitboard_top + 2, y1 = pitboard_bottom - 2;
    return render([&](double px, double py) {
        rgba c{0, 0, 0, 0};
        double outer = rounded_box_distance(px, py, x0, y0, x1, y1, 14);
        if (outer > 0)
            return c;
        // The frame: dark anodised aluminium, its top edge catching light.
        double shine = 0.22 + 0.12 * (1 - (py - y0) / (y1 - y0));
        c = {shine, shine, shine * 1.08, 1};
        if (outer > -1.5)
            c = {0.08, 0.08, 0.09, 1};
        // The writing board inside it: off-white, a faint fall of light.
        double inner = rounded_box_distance(px, py, x0 + 9, y0 + 9, x1 - 9, y1 - 9, 7);
        if (inner < 0) {
            double v = 0.95 - 0.06 * (py - y0) / (y1 - y0);
            c = {v, v, v * 0.96, 1};
            // A narrow shadow under the frame's top and left edges.
            double shade = (py - (y0 + 9)) < 3 || (px - (x0 + 9)) < 3 ? 0.85 : 1.0;
            c = {c.r * shade, c.g * shade, c.b * shade, 1};
        } else if (inner < 1.2) {
            c = {0.1, 0.1, 0.11, 1};
        }
        // Rivets along the frame's top and bottom edges.
        const double inset = 4.5;
        for (double rx : {x0 + 40, x1 - 40})
            for (double ry : {y0 + inset, y1 - inset}) {
                double d = std::hypot(px - rx, py - ry);
                if (d < 2.6) {
                    double l = 0.75 - 0.25 * ((px - rx) + (py - ry)) / 2.6;
                    c = {l, l, l, 1};
                }
            }
        return c;
    });
}

// ---------------------------------------------------------------------------
// Title
// ---------------------------------------------------------------------------

constexpr int title_width = 512, title_height = 256;

// A rider in the air over a jump at dusk under the game's name: a sky from
// night blue to a low orange sun, far hills across the middle (where the
// loading message goes), the dark ground with the jump's face, the bike
// and rider black against the sky.
inline bytes title()
{
    const double w = title_width, h = title_height;
    return render(
        [&](double px, double py) {
            double u = px / w, v = py / h; // 0..1, v down
            // Sky: night blue overhead, orange low down, a soft sun.
            double t = (v - 0.08) / 0.5;
            t = t < 0 ? 0 : (t > 1 ? 1 : t);
            rgba c{0.05 + 0.85 * t * t, 0.06 + 0.38 * t * t, 0.2 - 0.05 * t, 1};
            double sun = std::hypot((u - 0.7) * 2, v - 0.5);
            if (sun < 0.3)
                c = over(c, {1.0, 0.78, 0.4, 1}, (0.3 - sun) / 0.3 * 0.8);

            // Far hills, a purple band across the middle.
            double far = 0.45 + 0.03 * std::sin(u * 9.0 + 1.0) + 0.02 * std::sin(u * 23.0);
            if (v > far)
                c = {0.16, 0.08, 0.16, 1};
            // The near ground, and a jump on the left: its face rises to a
            // lip, then the landing falls away.
            double ground = 0.7 + 0.02 * std::sin(u * 13.0);
            if (u > 0.2 && u < 0.38)
                ground -= 0.16 * (u - 0.2) / 0.18;
            else if (u >= 0.38 && u < 0.5)
                ground -= 0.16 * (0.5 - u) / 0.12;
            if (v > ground)
                c = {0.07, 0.04, 0.03, 1};

            // Bike and rider in the air past the lip, nose a little up.
            auto rotated = [&](double x, double y) {
                double a = -0.25, cx = 0.66 * w, cy = 0.5 * h;
                return point{cx + (x * std::cos(a) - y * std::sin(a)) * h, cy + (x * std::sin(a) + y * std::cos(a)) * h};
            };
            point p{px, py};
            double ink = 1e9;
            auto line = [&](point a, point b, double r) { ink = std::fmin(ink, segment_distance(p, a, b) - r * h); };
            point front = rotated(-0.11, 0.05), rear = rotated(0.1, 0.05);
            for (point wheel : {front, rear}) {
                double d = std::fabs(std::hypot(px - wheel.x, py - wheel.y) - 0.045 * h) - 0.012 * h;
                ink = std::fmin(ink, d);
            }
            line(front, rotated(-0.07, -0.06), 0.008);              // fork
            line(rotated(-0.07, -0.05), rotated(0.05, -0.04), 0.024); // tank and seat
            line(rotated(0.0, -0.02), rear, 0.008);                  // swingarm
            line(rotated(0.02, -0.07), rotated(-0.03, -0.14), 0.028); // rider's back
            line(rotated(-0.03, -0.13), rotated(-0.07, -0.08), 0.012); // arm to the bars
            line(rotated(0.02, -0.07), rotated(-0.02, -0.02), 0.017); // leg to the peg
            point head = rotated(-0.045, -0.17);
            ink = std::fmin(ink, std::hypot(px - head.x, py - head.y) - 0.033 * h);
            if (ink < 0)
                c = {0.02, 0.01, 0.02, 1};

            // The name across the top: warm white letters with a dark edge
            // and a shadow below them, inside the middle half of the width
            // (a 4:3 screen shows only the middle two thirds of the picture).
            double size = 0.13 * h, y = 0.27 * h;
            double shadow = text_distance({px - 3, py - 4}, "BRAKMOOR", w / 2, y, size, 1.05);
            if (shadow < 0.075 * size)
                c = over(c, {0, 0, 0, 1}, 0.5);
            double d = text_distance(p, "BRAKMOOR", w / 2, y, size, 1.05);
            if (d < 0.1 * size)
                c = {0.08, 0.03, 0.02, 1};
            if (d < 0.065 * size) {
                double g = (py - (y - size)) / size; // down the letters
                c = {1.0, 0.95 - 0.25 * g, 0.8 - 0.5 * g, 1};
            }

            // Every edge fades to the black of the screen round it.
            double edge = (std::fmin(u, 1 - u) * 2 - 0.02) / 0.1;
            edge = edge < 0 ? 0 : (edge > 1 ? 1 : edge);
            if (v < 0.06 || v > 0.94)
                edge = 0;
            else
                edge = std::fmin(edge, std::fmin(v - 0.06, 0.94 - v) / 0.06);
            return rgba{c.r * edge, c.g * edge, c.b * edge, 1};
        },
        title_width, title_height);
}

} // namespace hudpic
