// A track's content files over a small level field: the input's first file
// is its timing_gates; further files named lighting, flaggers, billboards,
// statues and cameras are read after it in the track loader's order, and any
// other files (pictures, shapes) are what those name as "@fuzz/<name>". The
// statues are placed again, the writers' lists walked, and all is freed.

#include "fuzz_gl.h"
#include "fuzz_support.h"
#include "game/game.h"
#include "sim/sim.h"
#include "track/track.h"

#include <cstdlib>

namespace {

terrain* field;
float heights[33 * 33];

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::environment_init();
    fuzz::gl_open();
    field = static_cast<terrain*>(calloc(1, sizeof(terrain)));
    terrain_reset(field);
    field->size_log2 = 4;
    field->grid_size = 33;
    field->spacing = 2.0f;
    field->tile_size = 4.0f;
    field->field_size = 64.0f;
    for (int k = 0; k < 33 * 33; k++)
        heights[k] = float(k % 7) * 0.5f;
    field->heights = heights;
    the_terrain = field;
    texture_generation = 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<fuzz::part> parts = fuzz::split(data, size, "fuzz/timing_gates");
    fuzz::register_parts(parts);
    track_content_free();
    read_lighting("@fuzz/lighting");
    read_timing_gates("@fuzz/timing_gates");
    read_flaggers("@fuzz/flaggers");
    read_billboards("@fuzz/billboards");
    read_statues("@fuzz/statues");
    read_cameras("@fuzz/cameras");

    for (int i = 0; i < statue_list.count; i++)
        place_statue(grow_array_at<statue>(&statue_list, i));
    for (int i = 0; i < first_lap_length + normal_lap_length; i++)
        if (gate_sequence[i] % gate_flag >= gate_count)
            abort(); // every entry names a gate of the list
    for (int i = 0; i < flagger_list.count; i++) {
        const flagger* f = grow_array_at<flagger>(&flagger_list, i);
        for (int g : f->gates)
            if (g < -1 || g >= (gate_count > 0 ? gate_count : 0))
                abort();
        if (f->billboard < 0 || f->billboard >= billboard_list.count)
            abort();
    }
    if (billboard_order.count != billboard_list.count)
        abort();

    track_content_free();
    collision_shape_cache_free();
    texture_generation++;
    textures_delete_unused();
    return 0;
}
