// Terrain rendering: keeping the terrain's lighting and texture blocks in
// step with changes of its heights.

#include "render/render.h"

#include "track/track.h"

int ground_texture_drop = 0;

void terrain_mark_region(terrain* t, int x0, int z0, int x1, int z1)
{
    if (t->render_method == 2 || t->render_method == 3) {
        // The GPU methods take the shading from the low-detail textures of
        // 384 grid cells each; the blocks over them are stamped once those
        // have been rebuilt.
        int count = t->lowres_count;
        if (!t->lowres_dirty || count <= 0)
            return;
        auto section = [count](int v) {
            int s = v / 384;
            return s < 0 ? 0 : (s > count - 1 ? count - 1 : s);
        };
        for (int gz = section(z0); gz <= section(z1); gz++) {
            for (int gx = section(x0); gx <= section(x1); gx++) {
                int bit = gz * count + gx;
                t->lowres_dirty[bit >> 3] |= uint8_t(1 << (bit & 7));
            }
        }
        return;
    }
    terrain_stamp_blocks(t, x0, z0, x1, z1);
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
    // The shading and normal map follow the track's lighting, which is not
    // read yet; until then only the texture blocks are flagged.
    terrain_mark_region(t, x0, z0, x1, z1);
}
