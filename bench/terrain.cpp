// The terrain renderer's CPU work: the level-of-detail error pass (a whole
// pass, and the per-frame budget) and the software compositor's decal and
// shading rows, with the SIMD and the scalar span routines.

#include "files/files.h"
#include "render/terrain_local.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

terrain* make_terrain(int n)
{
    terrain* t = static_cast<terrain*>(calloc(1, sizeof(terrain)));
    terrain_reset(t);
    int N = 2 * (1 << n) + 1;
    t->size_log2 = n;
    t->grid_size = N;
    t->spacing = 2.0f;
    t->field_size = 2.0f * float(N - 1);
    t->lod_detail = 0.0025f;
    t->height_generation = 1;
    t->lod_state[lod_depth] = n;
    t->heights = static_cast<float*>(checked_malloc(size_t(N) * size_t(N) * sizeof(float)));
    std::mt19937 rng(5);
    for (size_t k = 0; k < size_t(N) * size_t(N); k++)
        t->heights[k] = float(rng() % 1000) * 0.01f;
    size_t nodes = lod_node_count(n);
    t->lod_errors = static_cast<float*>(checked_malloc(nodes * sizeof(float)));
    t->lod_errors_next = static_cast<float*>(checked_malloc(nodes * sizeof(float)));
    return t;
}

void drop_terrain(terrain* t)
{
    free(t->heights);
    free(t->lod_errors);
    free(t->lod_errors_next);
    free(t);
}

void error_pass_whole(benchmark::State& state)
{
    terrain* t = make_terrain(int(state.range(0)));
    for (auto _ : state) {
        t->height_generation++;
        benchmark::DoNotOptimize(terrain_lod_compute(t, 2147483647));
    }
    drop_terrain(t);
}
BENCHMARK(error_pass_whole)->Arg(7)->Arg(9)->Unit(benchmark::kMillisecond);

// One frame's share of a pass on a 1024 x 1024-tile terrain.
void error_pass_frame(benchmark::State& state)
{
    terrain* t = make_terrain(10);
    for (auto _ : state) {
        if (terrain_lod_compute(t, 8000))
            t->height_generation++;
    }
    drop_terrain(t);
}
BENCHMARK(error_pass_frame)->Unit(benchmark::kMicrosecond);

// A 256 x 256 block: a turned decal over it, bilinear or nearest, then the
// shading rows.
void compose_block(benchmark::State& state)
{
    cpu_check_mmx();
    span_use_simd = int(state.range(0));
    bool nearest = state.range(1) != 0;
    const int B = 256, side = 64;
    std::vector<uint8_t> block(B * B * 3, 100);
    std::vector<uint8_t> image(side * side * 4);
    std::mt19937 rng(3);
    for (auto& b : image)
        b = uint8_t(rng());
    std::vector<uint8_t> map(257 * 257 * 3, 140);
    composite_point p[4] = {{128.3f, 10.1f}, {246.2f, 128.4f}, {128.3f, 246.2f}, {10.4f, 128.4f}};
    float k = nearest ? 0.8f : 0.3f;
    for (auto _ : state) {
        terrain_composite_image(block.data(), B, image.data(), side, side, p, k, k, -k, k);
        for (int y = 0; y < B; y++)
            span_modulate_rgb_bilinear_mmx(&block[size_t(y) * B * 3], B, map.data(), 257, 0, y << 15, 1 << 15);
        benchmark::DoNotOptimize(block.data());
    }
    span_use_simd = 1;
}
BENCHMARK(compose_block)
    ->ArgNames({"simd", "nearest"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Unit(benchmark::kMicrosecond);

} // namespace
