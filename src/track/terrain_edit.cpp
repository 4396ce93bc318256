// Height edits (the bumps that ruts are dug with) and the normal of the
// terrain triangle under a point.

#include "track/track_local.h"


#include <cmath>
#include <cstdint>
#include <utility>

namespace {

int clamp_to_int(int64_t v, int low, int high)
{
    return v < low ? low : (v > high ? high : int(v));
}

} // namespace

void terrain_bump(terrain* t, float x, float z, float radius, float amount)
{
    if (amount == 0.0f)
        return;
    // A bump that is not a number anywhere would poison every height it touches.
    if (!std::isfinite(amount) || !std::isfinite(x) || !std::isfinite(z) || !std::isfinite(radius))
        return;

    float r = radius / t->spacing;
    float fx = x / t->spacing, fz = z / t->spacing;
    int64_t reach = grid_trunc(std::ceil(double(r)));
    int64_t cx = grid_floor(fx), cz = grid_floor(fz);
    int n = t->grid_size;

    // The square of 2R x 2R points from (cx - R + 1, cz - R + 1); only the
    // points inside the grid change, so only those are visited.
    int64_t i0 = cx - reach + 1, i1 = cx + reach;
    int64_t j0 = cz - reach + 1, j1 = cz + reach;
    int64_t first_i = i0 < 0 ? 0 : i0, last_i = i1 > n - 1 ? n - 1 : i1;
    int64_t first_j = j0 < 0 ? 0 : j0, last_j = j1 > n - 1 ? n - 1 : j1;
    for (int64_t j = first_j; j <= last_j; j++) {
        for (int64_t i = first_i; i <= last_i; i++) {
            float dx = fx - float(i), dz = fz - float(j);
            float d = sqrtf(dx * dx + dz * dz);
            float w = 0.0f;
            if (d <= r) {
                float s = d / r;
                w = 2.0f * s * s * s - 3.0f * s * s + 1.0f;
            }
            float* height = &t->heights[size_t(j) * size_t(n) + size_t(i)];
            float h = *height + amount * w;
            if (t->heights_locked == 0) {
                t->changes = 3;
                if (h > t->max_height)
                    t->max_height = h;
                if (h < t->min_height)
                    t->min_height = h;
                *height = h;
                terrain_tops_raise(t, int(i), int(j), h);
            }
        }
    }

    if (track_render.terrain_region_changed)
        track_render.terrain_region_changed(t, clamp_to_int(i0, -1, n), clamp_to_int(j0, -1, n),
            clamp_to_int(i1, -1, n), clamp_to_int(j1, -1, n));
    t->height_generation++;
}

void terrain_normal_at(const terrain* t, float x, float z, float out[3])
{
    float s = t->spacing;
    float fx = x / s, fz = z / s;
    int cx = grid_floor(fx), cz = grid_floor(fz);
    float u = fx - float(cx), v = fz - float(cz);

    // Cells alternate their diagonal like a checkerboard, as the height
    // query splits them.
    int xa, xb;
    float u_along;
    if (((cx ^ cz) & 1) == 0) {
        xa = cx + 1;
        xb = cx;
        u_along = 1.0f - u;
    } else {
        xa = cx;
        xb = cx + 1;
        u_along = u;
    }
    int za = cz, zb = cz + 1;
    if (u_along + v > 1.0f) {
        std::swap(xa, xb);
        std::swap(za, zb);
    }

    float p0[3] = {float(xa) * s, terrain_height_clamped(t, xa, za), float(za) * s};
    float p1[3] = {float(xb) * s, terrain_height_clamped(t, xb, za), float(za) * s};
    float p2[3] = {float(xa) * s, terrain_height_clamped(t, xa, zb), float(zb) * s};
    float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    out[0] = e1[1] * e2[2] - e1[2] * e2[1];
    out[1] = e1[2] * e2[0] - e1[0] * e2[2];
    out[2] = e1[0] * e2[1] - e1[1] * e2[0];
    if (out[1] < 0.0f) {
        out[0] = -out[0];
        out[1] = -out[1];
        out[2] = -out[2];
    }
}
