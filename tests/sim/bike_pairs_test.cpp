// The bike pairs the race tick tests: the sort and sweep along x keeps
// every pair whose bounds are not apart, and drops the pairs far apart
// along x.

#include "sim/sim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

bool marked(const bike_pair_rows& rows, int i, int j)
{
    return (rows.near[i][j >> 6] >> (j & 63)) & 1;
}

// Fields of bounds: a bunch at the gate, a spread field, some just
// overlapping, some holding no number or far too large to sweep.
TEST(BikePairs, TheSweepKeepsEveryPairNotApartAndDropsTheFarOnes)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct field {
        int count;
        float spread; // feet along x and z
        int odd_every; // every n-th bound is odd (0: none)
    } fields[] = {{1, 10, 0}, {2, 5, 0}, {8, 30, 0}, {40, 60, 0}, {160, 40, 0}, {160, 2000, 0}, {160, 600, 7},
        {97, 300, 3}, {160, 0, 0}};
    bike_pair_rows rows;
    for (const field& f : fields) {
        for (int round = 0; round < 20; round++) {
            bike_bound bounds[rider_slot_count];
            for (int i = 0; i < f.count; i++) {
                bounds[i] = {{1000.0f + f.spread * unit(random), 50.0f * unit(random), 1000.0f + f.spread * unit(random)},
                    4.0f + 3.0f * unit(random)};
                if (i % 5 == 1 && i > 0) {
                    // Just overlapping the one before along x.
                    bounds[i] = bounds[i - 1];
                    bounds[i].centre[0] += 0.99f * (bounds[i - 1].radius + bounds[i].radius);
                }
                if (f.odd_every && i % f.odd_every == 0) {
                    const float odd[] = {nan, inf, -inf, 1e30f, 2e5f};
                    int k = (i / f.odd_every + round) % 5;
                    bounds[i].centre[(i + round) % 3] = odd[k];
                    if (k == 4)
                        bounds[i].radius = 1e9f;
                }
                if (f.odd_every && i % (2 * f.odd_every + 1) == 0)
                    bounds[i].radius = nan;
            }
            bike_near_pairs(bounds, f.count, &rows);
            int kept = 0, far = 0;
            for (int i = 0; i < f.count; i++)
                for (int j = 0; j < f.count; j++) {
                    if (j <= i) {
                        ASSERT_FALSE(marked(rows, i, j)) << i << " " << j;
                        continue;
                    }
                    bool apart = bike_bounds_apart(&bounds[i], &bounds[j]);
                    if (!apart) {
                        ASSERT_TRUE(marked(rows, i, j)) << "bounds " << i << " and " << j << " of " << f.count;
                        kept++;
                    }
                    float gap = std::fabs(bounds[i].centre[0] - bounds[j].centre[0]) - bounds[i].radius -
                                bounds[j].radius;
                    bool sweepable = true;
                    for (int k : {i, j})
                        for (float v : {bounds[k].centre[0], bounds[k].centre[1], bounds[k].centre[2], bounds[k].radius})
                            sweepable = sweepable && std::fabs(v) < 1000.0f + f.spread + 100.0f;
                    if (sweepable && gap > 3.0f) {
                        ASSERT_FALSE(marked(rows, i, j)) << "bounds " << i << " and " << j << ", " << gap << " ft apart";
                        far++;
                    }
                }
            if (f.count > 1 && f.spread > 100.0f) {
                EXPECT_GT(far, 0);
                EXPECT_GT(kept, 0);
            }
        }
    }
}

} // namespace
