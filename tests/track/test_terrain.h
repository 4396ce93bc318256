// A small terrain record built in memory for the track tests.
#pragma once

#include "files/files.h"
#include "track/track_local.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace track_test {

// n = 7 gives N = 257 grid points and B = 2 fine blocks per side.
struct test_terrain {
    terrain* t;

    explicit test_terrain(int n = 7, float spacing = 2.0f)
    {
        // The record holds a 4 MiB scratch buffer: keep it off the stack.
        t = static_cast<terrain*>(calloc(1, sizeof(terrain)));
        terrain_reset(t);
        terrain_set_size(t, n, spacing);
        t->height_generation = 1;
        size_t points = size_t(t->grid_size) * size_t(t->grid_size);
        t->heights = static_cast<float*>(checked_malloc(points * sizeof(float)));
        for (size_t k = 0; k < points; k++)
            t->heights[k] = 0.0f;
        int blocks = terrain_fine_blocks(t);
        t->block_stamps = static_cast<int32_t*>(checked_malloc(size_t(blocks * blocks) * sizeof(int32_t)));
        memset(t->block_stamps, 0, size_t(blocks * blocks) * sizeof(int32_t));
        t->render_method = 1;
    }
    ~test_terrain()
    {
        terrain_free(t);
        free(t);
    }
    test_terrain(const test_terrain&) = delete;
    test_terrain& operator=(const test_terrain&) = delete;

    terrain* operator->() { return t; }
    float& height(int i, int j) { return t->heights[size_t(j) * size_t(t->grid_size) + size_t(i)]; }
};

} // namespace track_test
