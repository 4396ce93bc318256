// A height field made in memory for tests that need ground under a wheel or
// a bike: 2 x 2^n + 1 grid points a side, spacing feet apart, level at a
// height, every tile of type 0 (grip 1.0 at every slip speed, no rolling
// resistance) until a test gives the tile curves of its own.
#pragma once

#include "track/track.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace test_support {

struct flat_ground {
    terrain* t;
    std::vector<float> heights;
    std::vector<uint8_t> tiles;

    flat_ground(int n, float spacing, float level);
    ~flat_ground();
    flat_ground(const flat_ground&) = delete;
    flat_ground& operator=(const flat_ground&) = delete;

    int size() const { return t->grid_size; }
    float& height(int i, int j) { return heights[size_t(j) * size_t(t->grid_size) + size_t(i)]; }
    // Every height from a function of the grid indices.
    void shape(const std::function<float(int, int)>& f);
};

} // namespace test_support
