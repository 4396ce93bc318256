// The height brushes (Raise, Lower, Smooth, Smudge and the four gradient
// brushes) and Snap. Every change is measured against the working copy, the
// heights as of the last commit: holding a brush on one spot changes it by
// at most one full application until the release commits the stroke.

#include "editor/editor.h"

#include "render/render.h"
#include "track/track.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Reshapes the terrain under the cursor, computing target heights from the working copy and
// writing them to the live heights. A brush step sweeps from the last cursor position to the
// present one, blends each cell towards its target by distance and writes only changes that go
// further than the stroke already has. Snap instead lays the planes of a coarser grid over one
// block of cells. Both write through write_height and end with finish_step, which reports the
// touched region. Reads of the working copy clamp to the grid, so places beyond the edge repeat
// the border height.
float work_at(const terrain* t, const float* work, int i, int j)
{
    int last = t->grid_size - 1;
    i = std::clamp(i, 0, last);
    j = std::clamp(j, 0, last);
    return work[size_t(j) * size_t(t->grid_size) + size_t(i)];
}

// The plane of the coarse triangle holding the offsets (u, v) of the cell
// at (x0, z0) of c grid steps.
float coarse_plane(const terrain* t, int level, int x0, int z0, float u, float v)
{
    const float* w = editor_state.work_heights;
    // The cell size is a power of two and at least 1: a size_log2 of 10 at level 7 gives 8 grid
    // steps.
    int c = 1 << std::max(0, t->size_log2 - level);
    float fc = float(c);
    auto h = [&](int di, int dj) { return work_at(t, w, x0 + di, z0 + dj); };
    // The diagonals alternate like a chessboard. x0 and z0 must be multiples of c; a negative odd
    // sum gives -1, which still counts as odd.
    bool same_parity = ((x0 / c) + (z0 / c)) % 2 == 0;
    if (same_parity) {
        // Split from (0, 0) to (c, c).
        if (u >= v) {
            // The plane is built from the corner at the right angle, adding a share of the rise to
            // each of the other two. With c = 4, u = 3 and v = 1, both shares are a quarter.
            float a = h(c, 0);
            return a + (h(0, 0) - a) * (fc - u) / fc + (h(c, c) - a) * v / fc;
        }
        float a = h(0, c);
        return a + (h(c, c) - a) * u / fc + (h(0, 0) - a) * (fc - v) / fc;
    }
    // Split from (c, 0) to (0, c).
    if (u + v <= fc) {
        float a = h(0, 0);
        return a + (h(c, 0) - a) * u / fc + (h(0, c) - a) * v / fc;
    }
    float a = h(c, c);
    return a + (h(0, c) - a) * (fc - u) / fc + (h(c, 0) - a) * (fc - v) / fc;
}

// Writes one height under the lock, the flags and the extremes.
void write_height(terrain* t, int i, int j, float value)
{
    if (t->heights_locked)
        return;
    t->changes = 3;
    // The extremes only widen here. After a peak is lowered they still enclose all heights but may
    // be wider than needed.
    t->max_height = std::max(t->max_height, value);
    t->min_height = std::min(t->min_height, value);
    t->heights[size_t(j) * size_t(t->grid_size) + size_t(i)] = value;
    terrain_tops_raise(t, i, j, value);
}

void finish_step(terrain* t, int i0, int j0, int i1, int j1)
{
    editor_state.dirty = 1;
    editor_state.status = "Update needed!";
    terrain_region_changed(t, i0, j0, i1, j1);
    t->height_generation++;
}

} // namespace

// Hands back the previous cursor position and stores the present one, so it must run once per
// step. A negative ref_x means there is no previous position, and the segment shrinks to a point.
void editor_stroke_start(float wx, float wz, float* ax, float* az)
{
    editor_state_record& e = editor_state;
    *ax = e.ref_x >= 0 ? e.ref_x : wx;
    *az = e.ref_x >= 0 ? e.ref_z : wz;
    e.ref_x = wx;
    e.ref_z = wz;
}

float editor_segment_distance(float px, float pz, float ax, float az, float bx, float bz)
{
    float ux = bx - ax, uz = bz - az;
    float dot = ux * (px - ax) + uz * (pz - az);
    float length2 = ux * ux + uz * uz;
    // Also catches a segment of no length, which would otherwise divide by zero below.
    if (dot <= 0 || length2 <= 0)
        return std::hypot(px - ax, pz - az);
    if (dot >= length2)
        return std::hypot(px - bx, pz - bz);
    // The nearest point lies inside the segment. From (0, 0) to (10, 0) with the point (4, 3), f
    // is 40 / 100, the nearest point is (4, 0) and the distance 3.
    float f = dot / length2;
    return std::hypot(px - (ax + ux * f), pz - (az + uz * f));
}

float editor_coarse_height_at_cell(const terrain* t, int level, int i, int j)
{
    int c = 1 << std::max(0, t->size_log2 - level);
    // Clearing the low bits rounds down to the cell's corner: with c = 4, 13 gives 12 and an
    // offset of 1.
    int x0 = i & ~(c - 1), z0 = j & ~(c - 1);
    return coarse_plane(t, level, x0, z0, float(i - x0), float(j - z0));
}

float editor_coarse_height_at(const terrain* t, int level, float x, float z)
{
    int c = 1 << std::max(0, t->size_log2 - level);
    float fi = x / t->spacing, fj = z / t->spacing;
    // Turning nan or a huge float into an int is undefined, so both are dealt with before the
    // floor.
    if (!std::isfinite(fi) || !std::isfinite(fj))
        return 0.0f;
    float limit = float(t->grid_size);
    fi = std::clamp(fi, -limit, 2 * limit);
    fj = std::clamp(fj, -limit, 2 * limit);
    int i = int(std::floor(fi)), j = int(std::floor(fj));
    int x0 = i & ~(c - 1), z0 = j & ~(c - 1);
    return coarse_plane(t, level, x0, z0, fi - float(x0), fj - float(z0));
}

void editor_brush_step()
{
    editor_state_record& e = editor_state;
    terrain* t = e.terrain;
    const float* work = e.work_heights;
    if (!t || !t->heights || !work)
        return;
    const int mode = e.mode;
    float wx, wz;
    editor_cursor_world(&wx, &wz);
    // One setting serves several brushes: a strength of 3 gives 8, which is a height for Raise and
    // Lower, a disc radius in cells for Smooth and a reach in cells for Smudge.
    float amount = std::exp2(float(editor_strength.value));
    float ux = 0.0f, uz = 0.0f;
    if (mode == mode_smudge) {
        float vx = e.smudge_x - wx, vz = e.smudge_z - wz;
        float v2 = vx * vx + vz * vz;
        // Too short a move gives no steady direction. Returning before editor_stroke_start keeps
        // the old reference, so the next step still covers this stretch.
        if (v2 < 1.0f)
            return;
        float v = std::sqrt(v2);
        ux = vx / v;
        uz = vz / v;
        // The anchor trails one unit behind the cursor. From (0, 0) with the cursor at (5, 0) it
        // moves to (4, 0), and (ux, uz) points back along the stroke.
        e.smudge_x = wx + ux;
        e.smudge_z = wz + uz;
    }
    float ax, az;
    editor_stroke_start(wx, wz, &ax, &az);

    float s = editor_pixel_size();
    float outer = float(editor_radius.value) * s;
    float inner = float(editor_radius.value * editor_focus.value) * s;
    const float spacing = t->spacing;
    const int last = t->grid_size - 1;
    // The inner clamp keeps the value within int range before the conversion, the outer one within
    // the grid.
    auto cell_floor = [&](float v) { return std::clamp(int(std::floor(std::clamp(v / spacing, -1e7f, 1e7f))), 0, last); };
    auto cell_ceil = [&](float v) { return std::clamp(int(std::ceil(std::clamp(v / spacing, -1e7f, 1e7f))), 0, last); };
    int i0 = cell_floor(std::min(ax, wx) - outer), i1 = cell_ceil(std::max(ax, wx) + outer);
    int j0 = cell_floor(std::min(az, wz) - outer), j1 = cell_ceil(std::max(az, wz) + outer);

    // Smooth: the disc of radius r as half-widths per row.
    int r = std::clamp(int(amount), 1, 1024);
    std::vector<int> half_width;
    if (mode == mode_smooth) {
        half_width.resize(size_t(r));
        // For r = 2 the half-widths are 2 and 1, so the disc has rows of 3, 5 and 3 cells.
        for (int k = 0; k < r; k++)
            half_width[size_t(k)] = int(std::sqrt(double(r) * r - double(k) * k));
    }
    auto disc_sum = [&](int i, int j, int* count) {
        double sum = 0;
        int n = 0;
        for (int dz = -(r - 1); dz <= r - 1; dz++) {
            int hw = half_width[size_t(std::abs(dz))];
            for (int di = -hw; di <= hw; di++, n++)
                sum += work_at(t, work, i + di, j + dz);
        }
        *count = n;
        return sum;
    };
    // Reads two heights per row instead of the whole disc. The cell count stays as it was, since
    // cells beyond the edge are counted too.
    auto disc_slide = [&](int i, int j, double sum) {
        // From the cell left of i to i: each disc row loses its old leftmost
        // column and gains its new rightmost one.
        for (int dz = -(r - 1); dz <= r - 1; dz++) {
            int hw = half_width[size_t(std::abs(dz))];
            sum -= work_at(t, work, i - 1 - hw, j + dz);
            sum += work_at(t, work, i + hw, j + dz);
        }
        return sum;
    };

    const bool gradient_brush = mode >= mode_linear_paint && mode <= mode_radial_add;
    const int submode = editor_submode.current;
    for (int j = j0; j <= j1; j++) {
        double sum = 0;
        // Starting at -2 makes even column 0 begin with a full sum, as -1 would pass for its left
        // neighbour.
        int count = 0, summed_at = -2;
        for (int i = i0; i <= i1; i++) {
            float px = float(i) * spacing, pz = float(j) * spacing;
            float d = editor_segment_distance(px, pz, ax, az, wx, wz);
            if (d >= outer)
                continue;
            float f = 1.0f;
            if (d >= inner) {
                // Can't divide by zero: if inner equals outer, a cell this far out was already
                // skipped.
                float u = (d - inner) / (outer - inner);
                // A smooth fall from 1 at the inner radius through 0.5 halfway to 0 at the outer
                // one.
                f = 1 - 3 * u * u + 2 * u * u * u;
            }
            float h0 = work_at(t, work, i, j);
            float target = h0;
            switch (mode) {
            case mode_raise:
                target = h0 + amount;
                break;
            case mode_lower:
                target = h0 - amount;
                break;
            case mode_smooth:
                // Sliding works only from the cell just before. After a gap of skipped cells the
                // disc is summed afresh.
                if (summed_at == i - 1)
                    sum = disc_slide(i, j, sum);
                else
                    sum = disc_sum(i, j, &count);
                summed_at = i;
                target = float(sum / count);
                break;
            case mode_smudge: {
                double total = 0;
                int n = 0;
                // Averages samples half a cell apart back along the stroke, which drags those
                // heights forward. An amount of 4 takes 8 samples.
                for (float step = 0; step < amount * spacing; step += 0.5f * spacing, n++)
                    total += editor_coarse_height_at(t, t->size_log2, px + step * ux, pz + step * uz);
                target = n ? float(total / n) : h0;
                break;
            }
            case mode_linear_paint:
                target = linear_gradient_height(px, pz);
                break;
            case mode_linear_add:
                target = h0 + linear_gradient_height(px, pz);
                break;
            case mode_radial_paint:
                target = radial_gradient_height(px, pz);
                break;
            case mode_radial_add:
                target = h0 + radial_gradient_height(px, pz);
                break;
            default:
                break;
            }
            float next = h0 + (target - h0) * f;
            float cur = t->heights[size_t(j) * size_t(t->grid_size) + size_t(i)];
            // Overlapping steps don't add up. From a committed 10 with the live height at 14, a
            // result of 12 is skipped and 15 is written. The negated test also skips nan.
            if (!(std::fabs(next - h0) > std::fabs(cur - h0)))
                continue;
            if (gradient_brush) {
                // Here the amount is the share applied per step. From 10 towards 18 at 0.25 the
                // height goes 12, 14, 16, 18 and stops there.
                float step = std::clamp(amount, 0.0f, 1.0f) * (next - h0);
                next = step >= 0 ? std::min(next, cur + step) : std::max(next, cur + step);
            }
            // Submode 1 lets a cell end no lower than its committed height, submode 2 no higher.
            if (submode == 1)
                next = std::max(next, h0);
            else if (submode == 2)
                next = std::min(next, h0);
            write_height(t, i, j, next);
        }
    }
    finish_step(t, i0, j0, i1, j1);
}

void editor_snap_step()
{
    editor_state_record& e = editor_state;
    terrain* t = e.terrain;
    if (!t || !t->heights || !e.work_heights)
        return;
    float wx, wz;
    editor_cursor_world(&wx, &wz);
    float amount = std::exp2(float(editor_strength.value));
    const float spacing = t->spacing;
    const int last = t->grid_size - 1;
    int k = 0;
    // Finds the first power of two whose cell is at least the amount wide: spacing 1 and amount 8
    // give k = 3 and cells of 8 steps.
    while (spacing * std::exp2(float(k)) < amount && k < t->size_log2 + 1)
        k++;
    int c = 1 << k;
    int level = t->size_log2 - k;
    auto origin = [&](float v) {
        int cell = int(std::floor(std::clamp(v / spacing, -1e7f, 1e7f)));
        // Negative cells are rounded down as well, -3 to -8 with c = 8, before the clamp brings
        // them to 0.
        cell = cell >= 0 ? cell & ~(c - 1) : -((-cell + c - 1) & ~(c - 1));
        return std::clamp(cell, 0, last);
    };
    int i0 = origin(wx), j0 = origin(wz);
    int i1 = std::min(i0 + c, last), j1 = std::min(j0 + c, last);
    // Both ends are included so that the block's far edges are set too. Heights are read from the
    // working copy, so those already written don't affect the next ones.
    for (int j = j0; j <= j1; j++)
        for (int i = i0; i <= i1; i++)
            write_height(t, i, j, editor_coarse_height_at_cell(t, level, i, j));
    finish_step(t, i0 - 1, j0 - 1, i1 + 1, j1 + 1);
}
