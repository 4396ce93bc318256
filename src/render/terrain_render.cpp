// Terrain rendering: keeping the terrain's lighting, normal map and texture
// blocks in step with changes of its heights.

#include "render/render.h"

#include "track/track.h"

#include <cmath>
#include <cstddef>

namespace {

// One byte of the normal map from a normal component: 128 + 127 v, the
// product truncated and kept within -127..127.
uint8_t normal_byte(float v)
{
    float scaled = 127.0f * v;
    int k = scaled >= 127.0f ? 127 : (scaled <= -127.0f ? -127 : int(scaled));
    return uint8_t(128 + k);
}

} // namespace

void terrain_mark_region(terrain* t, int x0, int z0, int x1, int z1)
{
    if (t->render_method == terrain_method_copy || t->render_method == terrain_method_framebuffer) {
        // The GPU methods take the shading from the section textures; the
        // sections are rebuilt first (terrain_upload_lowres) and stamp their
        // blocks then. A section holds its 384 samples and a margin of 64 on
        // each side, so every section whose margin meets the rectangle is
        // flagged, not only the one the rectangle starts in.
        int count = t->lowres_count;
        if (!t->lowres_dirty || count <= 0)
            return;
        auto first = [count](int v) {
            int g = v - 448 <= 0 ? 0 : (v - 448 + 383) / 384;
            return g < 0 ? 0 : (g > count - 1 ? count - 1 : g);
        };
        auto last = [count](int v) {
            int g = v + 64 < 0 ? -1 : (v + 64) / 384;
            return g > count - 1 ? count - 1 : g;
        };
        for (int gz = first(z0); gz <= last(z1); gz++) {
            for (int gx = first(x0); gx <= last(x1); gx++) {
                int bit = gz * count + gx;
                t->lowres_dirty[bit >> 3] |= uint8_t(1 << (bit & 7));
            }
        }
        return;
    }
    terrain_stamp_blocks(t, x0, z0, x1, z1);
}

void terrain_shade_region(terrain* t, const lighting_record& light, int x0, int z0, int x1, int z1)
{
    int last = t->grid_size - 1;
    x0 = x0 < 0 ? 0 : x0;
    z0 = z0 < 0 ? 0 : z0;
    x1 = x1 > last ? last : x1;
    z1 = z1 > last ? last : z1;
    // Sun and ambient light of each point, with its shadow, at half scale;
    // with normal maps the normal's x and z and the unshadowed light.
    const float* sun = light.sun_vector;
    for (int j = z0; j <= z1; j++) {
        for (int i = x0; i <= x1; i++) {
            size_t point = size_t(j) * size_t(t->grid_size) + size_t(i);
            float n[3];
            terrain_cell_normal(t, i, j, n);
            int shadow = t->shadows ? t->shadows[point] : 0;
            if (t->shading) {
                float facing = sun[0] * n[0] + sun[1] * n[1] + sun[2] * n[2];
                facing = facing < 0.0f ? 0.0f : (facing > 1.0f ? 1.0f : facing);
                float lit = facing * (1.0f - float(shadow) / 255.0f);
                uint8_t* rgb = &t->shading[point * 3];
                for (int c = 0; c < 3; c++) {
                    float v = (light.sun_color[c] * lit + light.ambient[c]) * 0.5f * 255.0f;
                    rgb[c] = uint8_t(v <= 0.0f ? 0 : (v >= 255.0f ? 255 : int(v)));
                }
            }
            if (t->normal_mapping && t->normal_map) {
                uint8_t* bytes = &t->normal_map[point * 3];
                bytes[0] = normal_byte(n[0]);
                bytes[1] = uint8_t(255 - shadow);
                bytes[2] = normal_byte(n[2]);
            }
        }
    }
}

void terrain_region_changed(terrain* t, int x0, int z0, int x1, int z1)
{
    int last = t->grid_size - 1;
    x0 = x0 < 0 ? 0 : x0;
    z0 = z0 < 0 ? 0 : z0;
    x1 = x1 > last ? last : x1;
    z1 = z1 > last ? last : z1;
    if (x0 > x1 || z0 > z1)
        return;
    terrain_shade_region(t, lighting, x0, z0, x1, z1);
    terrain_mark_region(t, x0, z0, x1, z1);
}
