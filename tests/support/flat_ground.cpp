/*
 * Fills a zeroed terrain record whose height and tile pointers lead into the object's own vectors,
 * so what height() or shape() writes is what the terrain holds.
 */
#include "support/flat_ground.h"

#include <cstdlib>

namespace test_support {

flat_ground::flat_ground(int n, float spacing, float level)
{
    // The record holds a 4 MiB scratch area: keep it off the stack.
    t = static_cast<terrain*>(calloc(1, sizeof(terrain)));
    int s = 1 << n;
    t->size_log2 = n;
    // With n = 3, s is 8: 17 grid points a side, 16 spacings across the field and 8 x 8 tiles of
    // two spacings each.
    t->grid_size = 2 * s + 1;
    t->spacing = spacing;
    t->tile_size = 2.0f * spacing;
    t->field_size = 2.0f * float(s) * spacing;
    heights.assign(size_t(t->grid_size) * size_t(t->grid_size), level);
    tiles.assign(size_t(s) * size_t(s), 0);
    t->heights = heights.data();
    t->tilemap = tiles.data();
    t->tile_count = 1;
    t->tile_friction_keys[0][0] = 1.0f;
    t->tile_friction[0][0] = 1.0f;
    t->tile_roll_resist_keys[0][0] = 1.0f;
}

flat_ground::~flat_ground()
{
    free(t);
}

void flat_ground::shape(const std::function<float(int, int)>& f)
{
    for (int j = 0; j < size(); j++)
        for (int i = 0; i < size(); i++)
            height(i, j) = f(i, j);
}

} // namespace test_support
