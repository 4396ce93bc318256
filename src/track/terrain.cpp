// The terrain record: its size, emptying and freeing it.

#include "track/track_local.h"

#include "files/files.h"
#include "render/render.h"

#include <cstdlib>
#include <cstring>

void terrain_reset(terrain* t)
{
    t->heights = nullptr;
    t->lod_errors = nullptr;
    t->lod_errors_next = nullptr;
    t->lowres_textures = nullptr;
    t->shading = nullptr;
    t->normal_map = nullptr;
    t->shadows = nullptr;
    t->tilemap = nullptr;
    t->lod_split = nullptr;
    t->lod_flat = nullptr;
    t->lowres_dirty = nullptr;
    t->block_stamps = nullptr;
    t->decals.items = nullptr;
    t->decals.capacity = 0;
    t->decals.count = 0;
    for (texture_id& id : t->tile_textures)
        id = 0;
    t->camera_cell_x = -1000000;
    t->camera_cell_z = -1000000;
    t->texture_stamp = 0;
    t->changes = 0;
    t->heights_locked = 0;
    t->ground_tops = nullptr;
    t->top_blocks = 0;
    t->top_grid = 0;
    t->render_method = 0;
    t->framebuffer = 0;
    t->normal_mapping = 0;
    t->block_size = 128;
}

void terrain_set_size(terrain* t, int n, float spacing)
{
    int tiles = 1 << n;
    t->size_log2 = n;
    t->grid_size = 2 * tiles + 1;
    t->spacing = spacing;
    t->tile_size = 2.0f * spacing;
    t->field_size = float(2 * tiles) * spacing;
}

float terrain_height_clamped(const terrain* t, int i, int j)
{
    int last = t->grid_size - 1;
    i = i < 0 ? 0 : (i > last ? last : i);
    j = j < 0 ? 0 : (j > last ? last : j);
    return t->heights[size_t(j) * size_t(t->grid_size) + size_t(i)];
}

void terrain_free(terrain* t)
{
    // The framebuffer object and every texture the renderer made for the
    // record; a record loaded without drawing steps has none.
    terrain_render_release(t);

    if (t->decals.items) {
        grow_array_free(&t->decals);
        grow_array_free(&t->decal_merge[0]);
        grow_array_free(&t->decal_merge[1]);
        for (auto& row : t->decal_cells)
            for (grow_array& cell : row)
                grow_array_free(&cell);
    }

    // The large arrays are kept for the next load of a field of the same
    // size (every race reset loads its track again).
    buffer_keep(t->shadows);
    buffer_keep(t->block_stamps);
    buffer_keep(t->tilemap);
    free(t->shading);
    buffer_keep(t->normal_map);
    buffer_keep(t->heights);
    free(t->ground_tops);
    buffer_keep(t->lod_split);
    buffer_keep(t->lod_flat);
    buffer_keep(t->lod_errors);
    buffer_keep(t->lod_errors_next);

    terrain_reset(t);
}
