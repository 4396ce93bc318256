// Ground height under a point and the orientation of an object standing on
// the ground.

#include "track/track.h"

#include <cmath>

// Height of grid point (i, j), each index clamped into the grid, so the
// surface continues level beyond the border.
static float grid_height(const terrain* t, int i, int j)
{
    int n = t->grid_size;
    i = i < 0 ? 0 : (i > n - 1 ? n - 1 : i);
    j = j < 0 ? 0 : (j > n - 1 ? n - 1 : j);
    return t->heights[size_t(j) * size_t(n) + size_t(i)];
}

// A grid coordinate held within one cell beyond the border: further out the
// surface is level anyway, and the cell index stays a small integer even for
// huge or non-finite positions (fmax/fmin turn a NaN into the bound).
static float grid_coordinate(float c, int n)
{
    return std::fmin(std::fmax(c, -1.0f), float(n));
}

float terrain_height_at(const terrain* t, float x, float z)
{
    float inv = 1.0f / t->spacing;
    float fx = grid_coordinate(x * inv, t->grid_size);
    float fz = grid_coordinate(z * inv, t->grid_size);
    float ci = std::floor(fx), cj = std::floor(fz);
    int i = int(ci), j = int(cj);
    float u = fx - ci, v = fz - cj;

    if ((i + j) & 1) {
        // Diagonal from (i + 1, j) to (i, j + 1).
        if (u + v <= 1.0f) {
            float h = grid_height(t, i, j);
            return h + u * (grid_height(t, i + 1, j) - h) + v * (grid_height(t, i, j + 1) - h);
        }
        float h = grid_height(t, i + 1, j + 1);
        return h + (1.0f - u) * (grid_height(t, i, j + 1) - h) + (1.0f - v) * (grid_height(t, i + 1, j) - h);
    }
    // Diagonal from (i, j) to (i + 1, j + 1).
    if (v <= u) {
        float h = grid_height(t, i + 1, j);
        return h + (1.0f - u) * (grid_height(t, i, j) - h) + v * (grid_height(t, i + 1, j + 1) - h);
    }
    float h = grid_height(t, i, j + 1);
    return h + u * (grid_height(t, i + 1, j + 1) - h) + (1.0f - v) * (grid_height(t, i, j) - h);
}

// Room above a block's highest point for the rounding of the heights between
// grid points: a few units in the last place of the largest height among
// them (far more than the three products and sums can lose), and a little
// over in feet.
constexpr float top_room_feet = 1.0f / 16.0f;
constexpr float top_room_relative = 1.0f / 65536.0f;

int terrain_clearly_above(const terrain* t, float x, float y, float z)
{
    const float* tops = t->ground_tops;
    int n = t->grid_size;
    if (!tops || t->top_grid != n || n < 2)
        return 0;
    // The block of the cell terrain_height_at takes its triangle from, without
    // its floor and clamps: the same grid coordinate (x times the same
    // inverse), scaled by the block's power of two (exactly), truncated once
    // held within the blocks. A coordinate before the grid or holding no
    // number is the first block's, as its cell is the first cell's; one past
    // the last cell is the last block's.
    float inv = 1.0f / t->spacing;
    const float per_block = 1.0f / float(terrain_top_cells);
    const float last = float(t->top_blocks - 1);
    float bx = (x * inv) * per_block, bz = (z * inv) * per_block;
    bx = bx >= 0.0f ? (bx < last ? bx : last) : 0.0f;
    bz = bz >= 0.0f ? (bz < last ? bz : last) : 0.0f;
    const float* pair = &tops[2 * (size_t(int(bz)) * size_t(t->top_blocks) + size_t(int(bx)))];
    return y > pair[0] + (top_room_feet + pair[1] * top_room_relative);
}

static void cross(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

static void normalise(float v[3])
{
    float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0.0f) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
}

void terrain_orientation(float out[9], float x, float z, float yaw)
{
    if (yaw >= 3.25f) {
        for (int k = 0; k < 9; k++)
            out[k] = (k % 4 == 0) ? 1.0f : 0.0f;
        return;
    }
    float x_axis0[3] = {std::cos(yaw), 0.0f, -std::sin(yaw)};
    float up[3] = {0.0f, 1.0f, 0.0f};
    // Without a loaded terrain the ground counts as level.
    if (yaw > -2.0f * float(M_PI) && the_terrain && the_terrain->heights) {
        // The upward normal of the plane through three ground samples one
        // foot apart, using the offsets that single precision really gives.
        float x1 = x + 1.0f, z1 = z + 1.0f;
        float dx = x1 - x, dz = z1 - z;
        float h0 = terrain_height_at(the_terrain, x, z);
        float h1 = terrain_height_at(the_terrain, x1, z);
        float h2 = terrain_height_at(the_terrain, x, z1);
        up[0] = -(h1 - h0) * dz;
        up[1] = dx * dz;
        up[2] = -(h2 - h0) * dx;
        normalise(up);
    }
    float z_axis[3], x_axis[3];
    cross(x_axis0, up, z_axis);
    normalise(z_axis);
    cross(up, z_axis, x_axis);
    normalise(up);
    for (int r = 0; r < 3; r++) {
        out[r * 3 + 0] = x_axis[r];
        out[r * 3 + 1] = up[r];
        out[r * 3 + 2] = z_axis[r];
    }
}
