// The editor's edinfo file: the gradient list read into the editor set up on
// a small ground, then every kept gradient's heights asked for along and
// around it, and painted onto the ground with the gradient brushes, whose
// heights must come out as real numbers.

#include "fuzz_support.h"
#include "editor/editor.h"
#include "track/track.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

terrain* ground;

void ground_init()
{
    ground = static_cast<terrain*>(calloc(1, sizeof(terrain)));
    terrain_reset(ground);
    terrain_set_size(ground, 7, 1.0f);
    size_t n = size_t(ground->grid_size) * size_t(ground->grid_size);
    ground->heights = static_cast<float*>(calloc(n, sizeof(float)));
    ground->shading = static_cast<uint8_t*>(calloc(n, 3));
    for (size_t k = 0; k < n; k++)
        ground->heights[k] = float(k % 37) * 0.5f;
    editor_view = {256, 256, 128, 128};
    editor_init(nullptr, ground);
    editor_zoom.value = 0;
    editor_radius.value = 6;
}

void check(float v)
{
    if (!std::isfinite(v))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::environment_init();
    ground_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    stream* s = stream_open_memory(data, size);
    if (!s)
        return 0;
    int kept = editor_read_edinfo(s);
    stream_close(s);
    size_t n = size_t(ground->grid_size) * size_t(ground->grid_size);
    for (int i = 0; i < kept && i < 8; i++) {
        editor_state.selected_gradient = i;
        const gradient* g = editor_gradient(i);
        for (float d : {-10.0f, 0.0f, 0.5f, 5.0f, 15.0f, 1000.0f})
            check(gradient_height(d));
        for (int k = 0; k < gradient_point_count(g); k++)
            check(gradient_slope(k));
        for (float x : {0.0f, 64.0f, 128.0f, 250.0f})
            for (float z : {0.0f, 100.0f, 256.0f}) {
                check(linear_gradient_height(x, z));
                check(radial_gradient_height(x, z));
            }
        // Painted at the gradient's start and around the field's centre.
        for (int mode : {int(mode_linear_paint), int(mode_radial_add)}) {
            editor_state.mode = mode;
            editor_state.ref_x = editor_state.ref_z = -1;
            editor_view.cursor_x = 128 + (i % 3) * 20;
            editor_view.cursor_y = 128 - (i % 2) * 30;
            editor_brush_step();
        }
        for (size_t k = 0; k < n; k++)
            check(ground->heights[k]);
        memcpy(ground->heights, editor_state.work_heights, n * sizeof(float));
    }
    editor_gradients_clear();
    return 0;
}
