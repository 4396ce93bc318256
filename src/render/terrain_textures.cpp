// Terrain block textures: the camera-centred rings of levels 0..5 and the
// low-detail level 6, moved with the camera and rendered one due block per
// frame; the section textures from which the GPU methods take the shading.

#include "terrain_local.h"

#include "game/game.h"

#include <cstring>

namespace {

int next_power_of_two(int v)
{
    int p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

// Side in texels of the section textures of column or row g.
int section_texels(const terrain* t, int g)
{
    int p = next_power_of_two((t->grid_size - 1) - 384 * g + 128);
    return p > 512 ? 512 : p;
}

inline int clamp_to(int v, int low, int high)
{
    return v < low ? low : (v > high ? high : v);
}

// Fills the staging buffer with section (gx, gz) of the map (shading, or the
// normal map with normal maps) and uploads it into its texture.
void section_rebuild(terrain* t, int gx, int gz)
{
    const uint8_t* map = t->normal_mapping && t->normal_map ? t->normal_map : t->shading;
    texture_id texture = t->lowres_textures[gz * t->lowres_count + gx];
    if (!map || !texture)
        return;
    int width = section_texels(t, gx), height = section_texels(t, gz);
    int last = t->grid_size - 1;
    uint8_t* out = t->scratch;
    for (int j = 0; j < height; j++) {
        int z = clamp_to(384 * gz + j - 64, 0, last);
        for (int k = 0; k < width; k++) {
            int x = clamp_to(384 * gx + k - 64, 0, last);
            const uint8_t* p = map + (size_t(z) * size_t(t->grid_size) + size_t(x)) * 3;
            *out++ = p[0];
            *out++ = p[1];
            *out++ = p[2];
        }
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, t->scratch);
}

} // namespace

void terrain_upload_lowres(terrain* t, int count)
{
    if (t->render_method != 2 && t->render_method != 3)
        return;
    int g = t->lowres_count;
    if (g <= 0 || !t->lowres_dirty || !t->lowres_textures)
        return;
    int sections = g * g;
    int rebuilt = 0;
    int cursor = t->lowres_progress;
    for (int visited = 0; visited < sections; visited++) {
        cursor = (cursor % sections + sections) % sections;
        int bit = cursor;
        cursor++;
        if (!(t->lowres_dirty[bit >> 3] & (1 << (bit & 7))))
            continue;
        t->lowres_dirty[bit >> 3] &= uint8_t(~(1 << (bit & 7)));
        int gx = bit % g, gz = bit / g;
        // The blocks that start in this section take their shading from it.
        terrain_stamp_blocks(t, 384 * gx, 384 * gz, 384 * gx + 383, 384 * gz + 383);
        section_rebuild(t, gx, gz);
        rebuilt++;
        if (count != 0 && rebuilt >= count)
            break;
    }
    t->lowres_progress = cursor % sections;
    glBindTexture(GL_TEXTURE_2D, 0);
}
