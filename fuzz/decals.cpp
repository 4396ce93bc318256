// A track's decals file over a 256-tile field drawn with software
// compositing (pictures from the image cache, no GL): the lines are read the
// way the terrain loader reads them, each decal's picture is loaded from the
// input's other files, and the decal index is built, queried and edited.

#include "fuzz_support.h"
#include "render/render.h"
#include "track/track_local.h"

#include <cstdlib>

namespace {

terrain* record;
int32_t stamps[4];

void field_init(terrain* t)
{
    terrain_reset(t);
    t->size_log2 = 7;
    t->grid_size = 257;
    t->spacing = 2.0f;
    t->tile_size = 4.0f;
    t->field_size = 512.0f;
    t->render_method = 1;
    t->block_stamps = stamps;
    t->texture_stamp = 1;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::environment_init();
    record = static_cast<terrain*>(calloc(1, sizeof(terrain)));
    texture_generation = 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<fuzz::part> parts = fuzz::split(data, size, "fuzz/decals");
    fuzz::register_parts(parts);
    terrain* t = record;
    field_init(t);
    decal_lists_init(t);
    if (stream* s = stream_open("@fuzz/decals", "rb")) {
        float x, z, angle, width, length;
        static char name[1024];
        while (stream_scanf(s, "[ %f %f ] %f %f %f %1023s ", &x, &z, &angle, &width, &length, name) == 6)
            decal_append(t, x, z, angle, width, length, name);
        stream_close(s);
    }
    decal_index_rebuild(t);
    for (float step : {512.0f, 100.0f, 63.0f, 1.0f})
        for (float at = -64.0f; at < 600.0f; at += step)
            decal_index_query(t, at, at * 0.5f, at + step, at * 0.5f + step);
    if (t->decals.count > 1) {
        decal_index_remove(t, 0);
        decal_index_shift(t, 1, -1);
        decal_index_add(t, t->decals.count - 2);
    }

    grow_array_free(&t->decals);
    for (auto& row : t->decal_cells)
        for (grow_array& cell : row)
            grow_array_free(&cell);
    grow_array_free(&t->decal_merge[0]);
    grow_array_free(&t->decal_merge[1]);
    // The pictures of this input are not this run's any more.
    texture_generation++;
    textures_delete_unused();
    return 0;
}
