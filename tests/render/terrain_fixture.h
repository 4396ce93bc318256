// A small terrain record built in memory for the terrain renderer tests,
// prepared as the track loader leaves it for the level-of-detail pass and
// the drawing.
#pragma once

#include "files/files.h"
#include "render/terrain_local.h"
#include "track/track.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>

namespace render_test {

struct test_terrain {
    terrain* t;

    explicit test_terrain(int n = 7, float spacing = 2.0f, float detail = 0.0025f)
    {
        // The record holds a 4 MiB scratch buffer: keep it off the stack.
        t = static_cast<terrain*>(calloc(1, sizeof(terrain)));
        terrain_reset(t);
        int tiles = 1 << n;
        t->size_log2 = n;
        t->grid_size = 2 * tiles + 1;
        t->spacing = spacing;
        t->tile_size = 2.0f * spacing;
        t->field_size = 2.0f * float(tiles) * spacing;
        t->lod_detail = detail;
        t->height_generation = 1;
        t->lod_state[lod_depth] = n;
        size_t points = size_t(t->grid_size) * size_t(t->grid_size);
        t->heights = static_cast<float*>(checked_malloc(points * sizeof(float)));
        for (size_t k = 0; k < points; k++)
            t->heights[k] = 0.0f;
        size_t nodes = lod_node_count(n);
        t->lod_errors = static_cast<float*>(checked_malloc(nodes * sizeof(float)));
        t->lod_errors_next = static_cast<float*>(checked_malloc(nodes * sizeof(float)));
        memset(t->lod_errors, 0, nodes * sizeof(float));
        memset(t->lod_errors_next, 0, nodes * sizeof(float));
        t->lod_split = static_cast<uint8_t*>(checked_malloc((nodes + 7) / 8));
        memset(t->lod_split, 0, (nodes + 7) / 8);
        t->max_height = 0.0f;
        t->min_height = 0.0f;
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

    // Random bumps of up to `amplitude` feet over a smooth slope.
    void random_heights(uint32_t seed, float amplitude)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> noise(-amplitude, amplitude);
        int N = t->grid_size;
        t->min_height = 1e30f;
        t->max_height = -1e30f;
        for (int j = 0; j < N; j++)
            for (int i = 0; i < N; i++) {
                float h = 0.05f * float(i) + 0.02f * float(j) + noise(rng);
                height(i, j) = h;
                t->min_height = h < t->min_height ? h : t->min_height;
                t->max_height = h > t->max_height ? h : t->max_height;
            }
    }
};

} // namespace render_test
