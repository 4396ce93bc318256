// Skinning the shipped rider body on the processor: whole bodies per second
// in the seated pose, the work the fixed-function path does for every rider
// drawn in a frame.

#include "../tools/bike_models.h"

#include "files/files.h"
#include "game/game.h"
#include "render/model_local.h"
#include "render/render.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The rider body as the data generator writes it, read back through the
// game's own reader from a temporary file.
model* rider_body()
{
    std::string text = vxgen::vx_text(bikegen::rider_body(false));
    char path[] = "/tmp/brakmoor_bench_riderXXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return nullptr;
    FILE* out = fdopen(fd, "wb");
    fwrite(text.data(), 1, text.size(), out);
    fclose(out);
    shaders_active = 0;
    model* m = model_read(path);
    remove(path);
    return m;
}

// Nine bones turned a little away from the bind pose.
void pose(float centres[27], float translations[27], float rotations[81])
{
    for (int b = 0; b < 9; b++) {
        for (int k = 0; k < 3; k++) {
            centres[b * 3 + k] = float(bikegen::bind_pose[b].x * (k == 0) + bikegen::bind_pose[b].y * (k == 1)
                + bikegen::bind_pose[b].z * (k == 2));
            translations[b * 3 + k] = centres[b * 3 + k] + (k == 1 ? 4.5f : 0.0f);
        }
        float a = 0.1f * float(b + 1), c = std::cos(a), s = std::sin(a);
        const float r[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
        for (int k = 0; k < 9; k++)
            rotations[b * 9 + k] = r[k];
    }
}

void skin_rider_body(benchmark::State& state)
{
    model* body = rider_body();
    if (!body) {
        state.SkipWithError("the rider body did not load");
        return;
    }
    float centres[27], translations[27], rotations[81];
    pose(centres, translations, rotations);
    int64_t vertices = 0;
    for (auto _ : state) {
        for (model* part = body; part; part = part->next_part) {
            model_part_skin(part, centres, translations, rotations, 9);
            vertices += part->vertex_count;
        }
        benchmark::DoNotOptimize(body->positions[0]);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["vertices"] = double(body->vertex_count);
    state.counters["vertices_per_second"] = benchmark::Counter(double(vertices), benchmark::Counter::kIsRate);
    model_free_parts(body);
}
BENCHMARK(skin_rider_body);

} // namespace
