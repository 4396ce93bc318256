// Reading a track's tile types from its tileinfo or texturelist file and
// loading the pictures they name.

#include "track/track_local.h"

#include "files/files.h"
#include "render/render.h"

void tile_pictures_load(terrain* t, const tile_pictures* pictures)
{
    for (int k = 0; k < t->tile_count; k++) {
        if (const char* name = pictures->texture[k]) {
            if (t->render_method == 1) {
                uint8_t* pixels = nullptr;
                int width = 0, height = 0;
                if (image_load(name, &pixels, &width, &height)) {
                    t->tile_pixels[k] = pixels;
                    t->tile_widths[k] = width;
                    t->tile_heights[k] = height;
                }
            } else {
                t->tile_textures[k] = texture_load(name);
            }
        }
        for (int r = 0; r < tile_roost_types; r++)
            if (t->tile_roost[k][r].mode && pictures->roost_texture[k][r])
                t->tile_roost[k][r].texture = texture_load(pictures->roost_texture[k][r]);
    }
}

int tileinfo_read(terrain* t, stream* s)
{
    static tile_pictures pictures;
    int defined = tileinfo_scan(t, s, &pictures);
    tile_pictures_load(t, &pictures);
    return defined;
}

int texturelist_read(terrain* t, stream* s)
{
    static tile_pictures pictures;
    int defined = texturelist_scan(t, s, &pictures);
    tile_pictures_load(t, &pictures);
    return defined;
}
