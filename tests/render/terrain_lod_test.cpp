// The level-of-detail error pass: results, budgets and resuming.

#include "terrain_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using render_test::test_terrain;

namespace {

std::vector<float> errors_in_use(test_terrain& t)
{
    size_t nodes = lod_node_count(t->size_log2);
    return std::vector<float>(t->lod_errors, t->lod_errors + nodes);
}

// Runs passes of the given budget until one completes; the number of calls.
int run_to_completion(test_terrain& t, int budget)
{
    int calls = 0;
    while (true) {
        calls++;
        if (terrain_lod_compute(t.t, budget))
            return calls;
        if (calls > 10000000)
            return -1;
    }
}

// A plain restatement of the node errors: the deviation of every sample from
// the node's two triangles, the node's own error, then the spread to the
// bordering nodes and the children, depth by depth from the finest.
std::vector<double> reference_errors(test_terrain& t)
{
    int n = t->size_log2, N = t->grid_size;
    std::vector<double> e(lod_node_count(n), 0.0);
    double side = t->field_size;
    for (int d = n; d >= 0; d--) {
        int h = 1 << (n - d), nodes = 1 << d;
        for (int z = 0; z < nodes; z++)
            for (int x = 0; x < nodes; x++) {
                int x0 = 2 * h * x, z0 = 2 * h * z, L = 2 * h;
                double worst = 0.0;
                for (int b = 0; b <= L; b++)
                    for (int a = 0; a <= L; a++) {
                        double u = double(a) / L, v = double(b) / L;
                        auto H = [&](int i, int j) { return double(t.height(x0 + i * L, z0 + j * L)); };
                        double p;
                        if (((x ^ z) & 1) == 0) // diagonal (x1, z0)-(x0, z1)
                            p = u + v <= 1.0 ? H(0, 0) + (H(1, 0) - H(0, 0)) * u + (H(0, 1) - H(0, 0)) * v
                                             : H(1, 1) + (H(0, 1) - H(1, 1)) * (1 - u) + (H(1, 0) - H(1, 1)) * (1 - v);
                        else // diagonal (x0, z0)-(x1, z1)
                            p = u >= v ? H(1, 0) + (H(0, 0) - H(1, 0)) * (1 - u) + (H(1, 1) - H(1, 0)) * v
                                       : H(0, 1) + (H(1, 1) - H(0, 1)) * u + (H(0, 0) - H(0, 1)) * (1 - v);
                        double dev = fabs(double(t.height(x0 + a, z0 + b)) - p);
                        worst = dev > worst ? dev : worst;
                    }
                double k = worst / t->lod_detail + 0.7071067811865476 * side / double(nodes);
                double err = k * k;
                if (d < n) {
                    int cn = 2 * nodes;
                    const int border[8][2] = {{0, -1}, {1, -1}, {2, 0}, {2, 1}, {1, 2}, {0, 2}, {-1, 1}, {-1, 0}};
                    double m = 0.0;
                    for (auto& o : border) {
                        int cx = 2 * x + o[0], cz = 2 * z + o[1];
                        if (cx >= 0 && cz >= 0 && cx < cn && cz < cn)
                            m = std::max(m, e[lod_node_index(d + 1, cx, cz)]);
                    }
                    double p = sqrt(m) + 3.1622776985168457 * 0.50048828125 * side / double(cn);
                    err = std::max(err, p * p);
                    for (int c = 0; c < 4; c++)
                        err = std::max(err, e[lod_node_index(d + 1, 2 * x + (c & 1), 2 * z + (c >> 1))]);
                }
                e[lod_node_index(d, x, z)] = err;
            }
    }
    (void)N;
    return e;
}

} // namespace

TEST(TerrainLod, OnePassMatchesThePlainRestatement)
{
    test_terrain t(5, 3.0f, 0.01f);
    t.random_heights(11, 4.0f);
    ASSERT_EQ(terrain_lod_compute(t.t, 2147483647), 1);
    std::vector<double> want = reference_errors(t);
    std::vector<float> got = errors_in_use(t);
    for (size_t k = 0; k < want.size(); k++)
        ASSERT_NEAR(got[k], want[k], want[k] * 1e-5) << "node " << k;
}

TEST(TerrainLod, FlatLeafErrorIsTheSquaredHalfDiagonal)
{
    test_terrain t(6, 2.0f);
    ASSERT_EQ(terrain_lod_compute(t.t, 2147483647), 1);
    double r = 0.7071067811865476 * t->field_size / 64.0;
    EXPECT_FLOAT_EQ(t->lod_errors[lod_node_index(6, 10, 20)], float(r * r));
    // Errors nest: no node's error is below any of its children's.
    for (int d = 0; d < 6; d++)
        for (int z = 0; z < (1 << d); z++)
            for (int x = 0; x < (1 << d); x++)
                for (int c = 0; c < 4; c++)
                    ASSERT_GE(t->lod_errors[lod_node_index(d, x, z)],
                        t->lod_errors[lod_node_index(d + 1, 2 * x + (c & 1), 2 * z + (c >> 1))]);
}

// Small budgets stop and resume at every kind of place (inside a row run,
// between the triangles, between nodes and depths); the errors come out
// bit for bit as from one unbounded call.
TEST(TerrainLod, BudgetedPassesGiveTheUnboundedErrors)
{
    test_terrain whole(7);
    whole.random_heights(5, 3.0f);
    ASSERT_EQ(terrain_lod_compute(whole.t, 2147483647), 1);
    std::vector<float> want = errors_in_use(whole);

    for (int budget : {1, 7, 10, 37, 8000}) {
        test_terrain t(7);
        t.random_heights(5, 3.0f);
        int calls = run_to_completion(t, budget);
        EXPECT_GT(calls, 1) << "budget " << budget;
        std::vector<float> got = errors_in_use(t);
        ASSERT_EQ(0, memcmp(got.data(), want.data(), got.size() * sizeof(float))) << "budget " << budget;
        // Complete and current: further calls do nothing and say so.
        EXPECT_EQ(terrain_lod_compute(t.t, 1), 1);
        EXPECT_EQ(t->lod_state[lod_depth], 7);
    }
}

TEST(TerrainLod, ErrorsInUseStayUntilThePassCompletes)
{
    test_terrain t(7);
    ASSERT_EQ(terrain_lod_compute(t.t, 2147483647), 1);
    std::vector<float> flat = errors_in_use(t);

    t.random_heights(9, 5.0f);
    t->height_generation++;
    ASSERT_EQ(terrain_lod_compute(t.t, 8000), 0);
    EXPECT_EQ(t->lod_state[lod_computed], -2); // a pass for version 2 runs
    EXPECT_EQ(errors_in_use(t), flat);
    int calls = run_to_completion(t, 8000);
    EXPECT_GT(calls, 2);
    EXPECT_EQ(t->lod_state[lod_computed], 2);
    EXPECT_NE(errors_in_use(t), flat);
}

// Heights changed while a pass runs raise the wanted version only: that pass
// completes for its own version, and the next call starts a new one.
TEST(TerrainLod, AChangeDuringAPassStartsAnotherAfterIt)
{
    test_terrain t(7);
    t.random_heights(3, 2.0f);
    ASSERT_EQ(terrain_lod_compute(t.t, 100), 0);
    t.height(100, 100) += 50.0f;
    t->height_generation = 2;
    run_to_completion(t, 100000);
    EXPECT_EQ(t->lod_state[lod_computed], 1);
    EXPECT_EQ(terrain_lod_compute(t.t, 100), 0);
    EXPECT_EQ(t->lod_state[lod_computed], -2);
    run_to_completion(t, 100000);
    EXPECT_EQ(t->lod_state[lod_computed], 2);

    test_terrain fresh(7);
    fresh.random_heights(3, 2.0f);
    fresh.height(100, 100) += 50.0f;
    ASSERT_EQ(terrain_lod_compute(fresh.t, 2147483647), 1);
    EXPECT_EQ(errors_in_use(t), errors_in_use(fresh));
}

// A 1024 x 1024-tile terrain takes many frames at the per-frame budget.
TEST(TerrainLod, LargeTerrainAtThePerFrameBudgetTakesManyFrames)
{
    test_terrain t(10, 1.0f);
    int frames = 0;
    while (!terrain_lod_compute(t.t, 8000))
        frames++;
    EXPECT_GT(frames, 100);
    t->height_generation++;
    EXPECT_EQ(terrain_lod_compute(t.t, 2147483647), 1);
}

TEST(TerrainLod, NoTerrainLoadedDoesNothing)
{
    terrain* t = static_cast<terrain*>(calloc(1, sizeof(terrain)));
    terrain_reset(t);
    EXPECT_EQ(terrain_lod_compute(t, 2147483647), 0);
    free(t);
}

namespace {

// A field of plateaus (squares of one height, one of them at +0 beside -0)
// over bumps: nodes inside a plateau deviate by 0 and skip their scan when
// the record keeps its flatness bits, as a loaded terrain's does.
void plateau_heights(test_terrain& t, uint32_t seed)
{
    t.random_heights(seed, 3.0f);
    int N = t->grid_size;
    for (int j = 0; j < N; j++)
        for (int i = 0; i < N; i++) {
            if ((i / 37 + j / 23) % 3 != 0)
                t.height(i, j) = 7.5f;
            if (i > 150 && j > 150)
                t.height(i, j) = (i + j) % 2 ? 0.0f : -0.0f;
        }
}

void keep_flatness(test_terrain& t)
{
    size_t bytes = (lod_node_count(t->size_log2) + 7) / 8;
    t->lod_flat = static_cast<uint8_t*>(checked_malloc(bytes));
    memset(t->lod_flat, 0, bytes);
}

// Every call of a budgeted pass: where it stopped and the budget it had left.
std::vector<int32_t> stops_of(test_terrain& t, int budget)
{
    std::vector<int32_t> stops;
    while (!terrain_lod_compute(t.t, budget)) {
        stops.insert(stops.end(), t->lod_state, t->lod_state + 8);
        if (stops.size() > 8 * 1000000)
            break;
    }
    return stops;
}

} // namespace

// The scans skipped over flat nodes change nothing: the same errors bit for
// bit, and a budgeted pass stops at the same places with the same budget
// left, whether or not the record keeps flatness bits.
TEST(TerrainLod, FlatNodesGiveTheSameErrorsAndStopsAsAScan)
{
    for (int budget : {2147483647, 1, 37, 8000}) {
        test_terrain scanned(7), skipped(7);
        plateau_heights(scanned, 4);
        plateau_heights(skipped, 4);
        keep_flatness(skipped);
        std::vector<int32_t> want = stops_of(scanned, budget), got = stops_of(skipped, budget);
        EXPECT_EQ(got, want) << "budget " << budget;
        std::vector<float> a = errors_in_use(scanned), b = errors_in_use(skipped);
        ASSERT_EQ(0, memcmp(a.data(), b.data(), a.size() * sizeof(float))) << "budget " << budget;
    }
}

// Heights changed while a pass runs: the flatness bits of the old heights
// are no longer trusted, and the pass and the next come out as a scan's.
TEST(TerrainLod, FlatnessBitsAreNotTrustedAfterAChangeDuringAPass)
{
    test_terrain scanned(7), skipped(7);
    keep_flatness(skipped);
    for (test_terrain* t : {&scanned, &skipped}) {
        plateau_heights(*t, 8);
        ASSERT_EQ(terrain_lod_compute(t->t, 2147483647), 1);
        t->t->height_generation = 2;
        for (int call = 0; call < 40; call++)
            ASSERT_EQ(terrain_lod_compute(t->t, 1000), 0);
        // A bump inside a plateau, off the corners, where the pass has already
        // flagged the finest nodes.
        t->height(41, 11) += 2.0f;
        t->t->height_generation = 3;
    }
    for (int pass = 0; pass < 2; pass++) {
        std::vector<int32_t> want = stops_of(scanned, 1000), got = stops_of(skipped, 1000);
        EXPECT_EQ(got, want) << "pass " << pass;
        std::vector<float> a = errors_in_use(scanned), b = errors_in_use(skipped);
        ASSERT_EQ(0, memcmp(a.data(), b.data(), a.size() * sizeof(float))) << "pass " << pass;
    }
    EXPECT_EQ(skipped->lod_state[lod_computed], 3);
}

namespace {

// The load's first pass over the record's heights, as the track loader
// starts it (the arrays made afresh).
void start_as_loaded(test_terrain& t)
{
    free(t->lod_errors);
    free(t->lod_errors_next);
    free(t->lod_split);
    free(t->lod_flat);
    t->lod_errors = t->lod_errors_next = nullptr;
    t->lod_split = t->lod_flat = nullptr;
    terrain_lod_start(t.t);
}

struct lod_result {
    std::vector<float> errors, errors_next;
    std::vector<uint8_t> split, flat;
    std::vector<int32_t> state;
    bool operator==(const lod_result&) const = default;
};

lod_result result_of(test_terrain& t)
{
    size_t nodes = lod_node_count(t->size_log2), bytes = (nodes + 7) / 8;
    return {std::vector<float>(t->lod_errors, t->lod_errors + nodes),
        std::vector<float>(t->lod_errors_next, t->lod_errors_next + nodes),
        std::vector<uint8_t>(t->lod_split, t->lod_split + bytes), std::vector<uint8_t>(t->lod_flat, t->lod_flat + bytes),
        std::vector<int32_t>(t->lod_state, t->lod_state + 8)};
}

} // namespace

// A load of the same heights as a recent load (a race reset loads its track
// again) takes that pass's result instead of scanning again; it must be bit
// for bit what the pass gives. Any other heights, size or detail get a pass
// of their own.
TEST(TerrainLod, TheSameHeightsAgainGiveTheSameStartWithoutAPass)
{
    test_terrain first(7);
    plateau_heights(first, 5);
    start_as_loaded(first);
    lod_result passed = result_of(first);
    EXPECT_EQ(passed.state[lod_computed], 1);

    test_terrain again(7);
    plateau_heights(again, 5);
    start_as_loaded(again);
    EXPECT_EQ(result_of(again), passed);

    // One height changed, another detail, another spacing: each start is the
    // pass's own, compared with a pass run on a record of its own.
    struct change {
        const char* label;
        int n;
        float spacing, detail;
        int i, j; // the height raised by 50, or -1
    };
    const change changes[] = {
        {"one height", 7, 2.0f, 0.0025f, 200, 31},
        {"detail", 7, 2.0f, 0.004f, -1, -1},
        {"spacing", 7, 3.0f, 0.0025f, -1, -1},
        {"size", 8, 2.0f, 0.0025f, -1, -1},
    };
    for (const change& c : changes) {
        SCOPED_TRACE(c.label);
        test_terrain started(c.n, c.spacing, c.detail), scanned(c.n, c.spacing, c.detail);
        for (test_terrain* t : {&started, &scanned}) {
            plateau_heights(*t, 5);
            if (c.i >= 0)
                t->height(c.i, c.j) += 50.0f;
        }
        start_as_loaded(started);
        keep_flatness(scanned);
        ASSERT_EQ(terrain_lod_compute(scanned.t, 2147483647), 1);
        lod_result want = result_of(scanned);
        lod_result got = result_of(started);
        EXPECT_EQ(got.errors, want.errors);
        EXPECT_EQ(got.flat, want.flat);
        EXPECT_EQ(got.state, want.state);
        EXPECT_NE(got.errors, passed.errors);
    }

    // After those four other fields the first comes back: still its own.
    test_terrain back(7);
    plateau_heights(back, 5);
    start_as_loaded(back);
    EXPECT_EQ(result_of(back), passed);
}
