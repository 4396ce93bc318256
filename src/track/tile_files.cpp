// Reading a track's tile types from its tileinfo or texturelist file and
// loading the pictures they name.

#include "track/track_local.h"

#include "files/files.h"

void tile_picture_load(terrain* t, tile_builder* b, const char* name)
{
    b->picture = 0;
    b->pixels = nullptr;
    b->pixels_width = 0;
    b->pixels_height = 0;
    if (!name)
        return;
    if (t->render_method == terrain_method_software || t->render_method == terrain_method_none) {
        uint8_t* pixels = nullptr;
        int width = 0, height = 0;
        if (track_image_load(name, &pixels, &width, &height)) {
            b->pixels = pixels;
            b->pixels_width = width;
            b->pixels_height = height;
        }
    } else {
        b->picture = track_texture_load(name);
    }
}

texture_id roost_picture_load(const terrain* t, const char* name)
{
    // Particles are only ever drawn by GL: no texture for a record without it.
    return t->render_method == terrain_method_none ? 0 : track_texture_load(name);
}

int tileinfo_read(terrain* t, stream* s)
{
    static tile_pictures pictures;
    return tileinfo_scan(t, s, &pictures);
}

int texturelist_read(terrain* t, stream* s)
{
    static tile_pictures pictures;
    return texturelist_scan(t, s, &pictures);
}
