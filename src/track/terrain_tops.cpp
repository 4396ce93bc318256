// The ground tops: the highest ground of each block of the height field, so
// that a point well above a block is known to be above the ground there
// without looking the height up. Kept true by every height writer: a written
// height only ever raises a block's top (a lowered point leaves a top that
// is still above the ground), and heights replaced whole make them anew.

#include "track/track_local.h"

#include "files/files.h"

#include <cmath>
#include <cstdlib>

namespace {

// Raises one block's pair by height h. A height that is not a number is
// left out: a ground triangle touching it has no height to be under.
inline void raise_pair(float* pair, float h)
{
    if (h > pair[0])
        pair[0] = h;
    float a = std::fabs(h);
    if (a > pair[1])
        pair[1] = a;
}

} // namespace

void terrain_tops_build(terrain* t)
{
    int n = t->grid_size;
    if (!t->heights || n < 2) {
        free(t->ground_tops);
        t->ground_tops = nullptr;
        t->top_blocks = 0;
        t->top_grid = 0;
        return;
    }
    int blocks = (n - 1 + terrain_top_cells - 1) / terrain_top_cells;
    if (!t->ground_tops || t->top_blocks != blocks) {
        free(t->ground_tops);
        t->ground_tops = static_cast<float*>(checked_malloc(size_t(blocks) * size_t(blocks) * 2 * sizeof(float)));
    }
    t->top_blocks = blocks;
    t->top_grid = n;
    for (size_t k = 0; k < size_t(blocks) * size_t(blocks); k++) {
        t->ground_tops[2 * k] = -INFINITY;
        t->ground_tops[2 * k + 1] = 0.0f;
    }
    // Block b holds the points b * cells .. (b + 1) * cells of its axis.
    for (int bj = 0; bj < blocks; bj++) {
        int j0 = bj * terrain_top_cells, j1 = j0 + terrain_top_cells < n - 1 ? j0 + terrain_top_cells : n - 1;
        for (int bi = 0; bi < blocks; bi++) {
            int i0 = bi * terrain_top_cells, i1 = i0 + terrain_top_cells < n - 1 ? i0 + terrain_top_cells : n - 1;
            float* pair = &t->ground_tops[2 * (size_t(bj) * size_t(blocks) + size_t(bi))];
            for (int j = j0; j <= j1; j++) {
                const float* row = &t->heights[size_t(j) * size_t(n)];
                for (int i = i0; i <= i1; i++)
                    raise_pair(pair, row[i]);
            }
        }
    }
}

void terrain_tops_raise(terrain* t, int i, int j, float h)
{
    if (!t->ground_tops || t->top_grid != t->grid_size || i < 0 || j < 0 || i >= t->grid_size ||
        j >= t->grid_size)
        return;
    int blocks = t->top_blocks;
    // A point on a block edge borders the block before it too.
    int bi = i / terrain_top_cells, bj = j / terrain_top_cells;
    for (int y = bj - (j % terrain_top_cells == 0 ? 1 : 0); y <= bj; y++)
        for (int x = bi - (i % terrain_top_cells == 0 ? 1 : 0); x <= bi; x++)
            if (x >= 0 && y >= 0 && x < blocks && y < blocks)
                raise_pair(&t->ground_tops[2 * (size_t(y) * size_t(blocks) + size_t(x))], h);
}
