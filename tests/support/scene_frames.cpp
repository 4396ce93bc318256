/*
 * Turns camera lines of the game's log into views, maps world points through a view to pixels, and
 * finds the largest connected area where two frames differ. A test can thus work out where
 * something should appear and compare that with where the picture changed. project and
 * feet_per_pixel take the view's size from the same extents, so their scales agree.
 */
#include "support/scene_frames.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace scene_frames {

std::vector<view> views_in_log(const std::string& log, double first_person_angle)
{
    std::vector<view> views;
    double a = first_person_angle * M_PI / 180.0, ca = std::cos(a), sa = std::sin(a);
    size_t at = 0;
    while ((at = log.find("t=", at)) != std::string::npos) {
        view v;
        double x[3], z[3];
        int n = sscanf(log.c_str() + at, "t=%lf p0=%lf p1=%lf p2=%lf x0=%lf x1=%lf x2=%lf z0=%lf z1=%lf z2=%lf", &v.t,
            &v.eye[0], &v.eye[1], &v.eye[2], &x[0], &x[1], &x[2], &z[0], &z[1], &z[2]);
        // Moves past this match whether or not it parses, or the search would find it forever. A
        // line without all ten numbers, such as one cut short, gives no view.
        at += 2;
        if (n != 10)
            continue;
        // The body's y axis completes its right-handed frame.
        double y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
        // Tilts the y and z axes about the body's x axis, which stays as it is. At 0 degrees
        // nothing changes; at 90 the view's y is the body's -z and its z is the body's y.
        for (int k = 0; k < 3; k++) {
            v.x[k] = x[k];
            v.y[k] = y[k] * ca - z[k] * sa;
            v.z[k] = y[k] * sa + z[k] * ca;
        }
        views.push_back(v);
    }
    return views;
}

namespace {

// The half extents of the view at distance 1, as the scene's projection
// sets them: wider than 4:3 keeps the 4:3 height.
void extents(double fov, int width, int height, double* h, double* v)
{
    // The angle spans the width up to 4:3. At 90 degrees a is 1: 800x600 gives h 1 and v 0.75,
    // while 1600x900 keeps v at 0.75 and widens h to 1.333.
    double a = std::tan(fov * 0.5 * M_PI / 180.0);
    if (height > 0 && double(width) / height > 4.0 / 3.0) {
        *v = a * 0.75;
        *h = double(width) / height * *v;
    } else {
        *h = a;
        *v = *h * height / width;
    }
}

} // namespace

bool project(const view& v, double fov, int width, int height, const double p[3], double* px, double* py,
    double* depth)
{
    double d[3] = {p[0] - v.eye[0], p[1] - v.eye[1], p[2] - v.eye[2]};
    double cx = d[0] * v.x[0] + d[1] * v.x[1] + d[2] * v.x[2];
    double cy = d[0] * v.y[0] + d[1] * v.y[1] + d[2] * v.y[2];
    double cz = d[0] * v.z[0] + d[1] * v.z[1] + d[2] * v.z[2];
    // The view looks along its -z axis, so a point with z of 0 or more is beside or behind the
    // eye. The outputs are then left unset, and the division below never meets 0.
    if (cz >= 0)
        return false;
    double h, e;
    // A point straight ahead lands in the middle of the picture. Rows count downwards, hence the 1
    // - for y. A point outside the picture still gives true, with coordinates beyond its edges.
    extents(fov, width, height, &h, &e);
    *depth = -cz;
    *px = (cx / -cz / h + 1) / 2 * width;
    *py = (1 - cy / -cz / e) / 2 * height;
    return true;
}

double feet_per_pixel(double fov, int width, int height, double depth)
{
    double h, e;
    extents(fov, width, height, &h, &e);
    // At 90 degrees, 800x600 and depth 100 the view is 200 wide, so a pixel covers 0.25.
    return 2 * h * depth / width;
}

patch largest_difference(const game_process::frame& a, const game_process::frame& b, int threshold)
{
    patch best;
    // Frames of unequal or inconsistent size cannot be compared and give the default patch.
    if (a.width != b.width || a.height != b.height || a.width <= 0 || a.rgb.size() != b.rgb.size() ||
        a.rgb.size() != size_t(a.width) * size_t(a.height) * 3)
        return best;
    int w = a.width, h = a.height;
    // 0 is a pixel that matches, 1 one that differs and is not yet in a patch, 2 one already
    // taken. One colour channel beyond the threshold is enough; a difference equal to it does not
    // count.
    std::vector<uint8_t> differs(size_t(w) * size_t(h), 0);
    for (size_t i = 0; i < differs.size(); i++)
        for (int c = 0; c < 3; c++)
            if (std::abs(int(a.rgb[i * 3 + size_t(c)]) - int(b.rgb[i * 3 + size_t(c)])) > threshold)
                differs[i] = 1;
    std::vector<int> todo;
    for (int y0 = 0; y0 < h; y0++)
        for (int x0 = 0; x0 < w; x0++) {
            if (differs[size_t(y0) * size_t(w) + size_t(x0)] != 1)
                continue;
            patch p;
            p.left = p.right = x0;
            p.top = p.bottom = y0;
            double sx = 0, sy = 0;
            todo.assign(1, y0 * w + x0);
            // Marked when queued, not when taken out, so that no neighbour queues it again and it
            // is counted once.
            differs[size_t(y0) * size_t(w) + size_t(x0)] = 2;
            while (!todo.empty()) {
                int at = todo.back();
                todo.pop_back();
                int x = at % w, y = at / w;
                p.pixels++;
                // Pixel centres are summed: a patch of the single pixel 10 has its middle at 10.5.
                sx += x + 0.5;
                sy += y + 0.5;
                p.left = std::min(p.left, x);
                p.right = std::max(p.right, x);
                p.top = std::min(p.top, y);
                p.bottom = std::max(p.bottom, y);
                // Diagonal neighbours join too, so a thin slanted line stays one patch.
                for (int dy = -1; dy <= 1; dy++)
                    for (int dx = -1; dx <= 1; dx++) {
                        int qx = x + dx, qy = y + dy;
                        if (qx < 0 || qy < 0 || qx >= w || qy >= h)
                            continue;
                        uint8_t& q = differs[size_t(qy) * size_t(w) + size_t(qx)];
                        if (q == 1) {
                            q = 2;
                            todo.push_back(qy * w + qx);
                        }
                    }
            }
            p.x = sx / p.pixels;
            p.y = sy / p.pixels;
            // On a tie the patch met first, from the top row down, is kept.
            if (p.pixels > best.pixels)
                best = p;
        }
    return best;
}

} // namespace scene_frames
