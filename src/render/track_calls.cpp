// The renderer's side of the track world's calls up: the texture, image and
// model caches, the fog, the picture readers and the renderer's share of the
// terrain record, set into track_render.

#include "render/render.h"

#include "track/track.h"

namespace {

// The level-of-detail state of heights just loaded: the detail the settings
// ask for, then the first complete pass.
void terrain_heights_loaded(terrain* t)
{
    t->lod_detail = terrain_lod_detail;
    terrain_lod_start(t);
}

} // namespace

void render_track_calls_fill()
{
    track_render.texture_load = texture_load;
    track_render.image_load = image_load;
    track_render.texture_name = texture_name;
    track_render.image_name = image_name;
    track_render.texture_memory_used = &texture_memory_used;
    track_render.model_get = model_get;
    track_render.shaders_active = &shaders_active;
    track_render.fog_apply = fog_apply;
    track_render.drawing_steps = &terrain_render_steps;
    track_render.terrain_release = terrain_render_release;
    track_render.terrain_region_changed = terrain_region_changed;
    track_render.terrain_heights_loaded = terrain_heights_loaded;
    track_render.png_read_grey16 = png_read_grey16;
    track_render.pgm_read = pgm_read;
    track_render.image_read_rgb_base = image_read_rgb_base;
    track_render.png_write_grey16 = png_write_grey16;
}
