// The terrain record: emptying and freeing it.

#include "track/track_local.h"

#include "files/files.h"
#include "render/render.h"

#include <GL/gl.h>

#include <cstdlib>
#include <cstring>

namespace {

// Deletes the named textures; a list of only zeros needs no GL call.
void delete_textures(const texture_id* ids, int count)
{
    for (int k = 0; k < count; k++) {
        if (ids[k]) {
            glDeleteTextures(count, ids);
            return;
        }
    }
}

} // namespace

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
    t->render_method = 0;
    t->framebuffer = 0;
    t->normal_mapping = 0;
    t->block_size = 128;
}

void terrain_free(terrain* t)
{
    // Rendering method 3's framebuffer object; the loader only makes one
    // when the driver has the entry points.
    if (t->framebuffer && gl_ext_procs.glDeleteFramebuffersEXT) {
        GLuint name = t->framebuffer;
        gl_ext_procs.glDeleteFramebuffersEXT(1, &name);
    }

    if (t->decals.items) {
        grow_array_free(&t->decals);
        grow_array_free(&t->decal_merge[0]);
        grow_array_free(&t->decal_merge[1]);
        for (auto& row : t->decal_cells)
            for (grow_array& cell : row)
                grow_array_free(&cell);
    }

    constexpr int window_count = terrain_window_levels * terrain_window_blocks * terrain_window_blocks;
    delete_textures(&t->window_textures[0][0][0], window_count);
    if (t->normal_mapping) {
        delete_textures(&t->window_normal_textures[0][0][0], window_count);
        delete_textures(&t->window_spec_textures[0][0][0], window_count);
    }
    memset(t->window_textures, 0, sizeof t->window_textures);
    memset(t->window_normal_textures, 0, sizeof t->window_normal_textures);
    memset(t->window_spec_textures, 0, sizeof t->window_spec_textures);

    if (t->block_textures) {
        // B fine blocks per side; below n = 6 there are none.
        int blocks = t->size_log2 >= 6 ? 1 << (t->size_log2 - 6) : 0;
        delete_textures(t->block_textures, blocks * blocks);
        if (t->normal_mapping) {
            if (t->block_normal_textures)
                delete_textures(t->block_normal_textures, blocks * blocks);
            if (t->block_spec_textures)
                delete_textures(t->block_spec_textures, blocks * blocks);
        }
        // The normal and specular names live in the same allocation.
        free(t->block_textures);
        t->block_textures = nullptr;
        t->block_normal_textures = nullptr;
        t->block_spec_textures = nullptr;
    }

    free(t->shadows);
    free(t->lowres_dirty);
    free(t->block_stamps);
    if (t->lowres_textures) {
        delete_textures(t->lowres_textures, t->lowres_count * t->lowres_count);
        free(t->lowres_textures);
    }
    free(t->tilemap);
    free(t->shading);
    free(t->normal_map);
    free(t->heights);
    free(t->lod_split);
    free(t->lod_errors);
    free(t->lod_errors_next);

    terrain_reset(t);
}
