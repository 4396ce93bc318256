// The terrain record: its size, emptying and freeing it.

#include "track/track_local.h"

#include "files/files.h"

#include <cmath>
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

void terrain_cell_normal(const terrain* t, int x, int z, float out[3])
{
    // The eight neighbours in turn around the point; each pair of neighbours
    // spans a triangle with the point, and the unit normals of the eight
    // triangles are averaged.
    static constexpr int ring[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
    float s = t->spacing;
    float p[3] = {float(x) * s, terrain_height_clamped(t, x, z), float(z) * s};
    float q[8][3];
    for (int k = 0; k < 8; k++) {
        int i = x + ring[k][0], j = z + ring[k][1];
        q[k][0] = float(i) * s - p[0];
        q[k][1] = terrain_height_clamped(t, i, j) - p[1];
        q[k][2] = float(j) * s - p[2];
    }
    float sum[3] = {0.0f, 0.0f, 0.0f};
    for (int k = 0; k < 8; k++) {
        const float* a = q[(k + 1) & 7];
        const float* b = q[k];
        float c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        float length = sqrtf(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        if (length > 0.0f)
            for (int c_index = 0; c_index < 3; c_index++)
                sum[c_index] += c[c_index] / length;
    }
    float length = sqrtf(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    for (int k = 0; k < 3; k++)
        out[k] = length > 0.0f ? sum[k] / length : (k == 1 ? 1.0f : 0.0f);
}

void terrain_free(terrain* t)
{
    // The framebuffer object and every texture the renderer made for the
    // record; a record loaded without drawing steps has none.
    if (track_render.terrain_release)
        track_render.terrain_release(t);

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
