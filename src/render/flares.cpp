// Lens flares: sprites along a line through the screen centre, shown while
// the light's own pixel is bright and nothing nearer covers it.

#include "render/render.h"

#include "track/track.h"

#include <algorithm>
#include <cmath>

// Flares go through two passes over flare_list. The first projects a light to the screen, reads
// back the colour and depth of its pixel and stores an intensity; the second draws sprites where
// that intensity is not 0. The reads see what is in the framebuffer, so the scene has to be drawn
// before, and they finish before the first sprite is added, which would otherwise brighten a later
// light's pixel. Projection and depth use view_extents and the lighting planes, which must match
// those the scene was drawn with.
float linear_depth(float z)
{
    float n = lighting.near_plane, f = lighting.far_plane;
    if (f <= n)
        return 0;
    // Undoes the perspective depth curve. With planes 1 and 101, z = 0.5 is a distance of 1.98 and
    // gives 0.0098, while z = 1 gives 1.
    float distance = n * f / (f - z * (f - n));
    return (distance - n) / (f - n);
}

namespace {

// How far a light at screen coordinate c stands inside an edge of the view
// of half-extent e, as 0..1 over the outer 1/32 of the smaller extent.
float edge_fade(float c, float e, float band)
{
    float fade = 1;
    if (c < band - e)
        fade = (c + e) / band;
    else if (c > e - band)
        fade = (e - c) / band;
    return std::clamp(fade, 0.0f, 1.0f);
}

void flare_visibility(flare* f, const float eye[3], const float r[9], int width, int height)
{
    // Cleared first, so an early return below leaves the flare hidden.
    f->intensity = 0;
    float v[3] = {f->position[0], f->position[1], f->position[2]};
    if (!f->is_direction)
        for (int k = 0; k < 3; k++)
            v[k] -= eye[k];
    // View coordinates: the transposed rotation applied to the direction.
    float x = r[0] * v[0] + r[3] * v[1] + r[6] * v[2];
    float y = r[1] * v[0] + r[4] * v[1] + r[7] * v[2];
    float z = r[2] * v[0] + r[5] * v[1] + r[8] * v[2];
    float hw = view_extents.horizontal, hv = view_extents.vertical, D = -z;
    // The view looks down -z. Comparing against D times the extent puts off the division until D
    // is known to be positive.
    if (D <= 0 || x < -D * hw || x > D * hw || y < -D * hv || y > D * hv)
        return;
    float sx = x / D, sy = y / D;
    f->screen_x = sx;
    f->screen_y = sy;
    int px = int(std::clamp((sx + hw) / (2 * hw), 0.0f, 1.0f) * float(width));
    int py = int(std::clamp((sy + hv) / (2 * hv), 0.0f, 1.0f) * float(height));
    // A light exactly on the right or top edge maps to px == width or py == height, one past the
    // last pixel.
    if (px < 0 || py < 0 || px >= width || py >= height)
        return;
    uint8_t rgb[3] = {};
    glReadPixels(px, py, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    if (rgb[0] <= 223 || rgb[1] <= 223 || rgb[2] <= 223)
        return;
    float depth = 0;
    glReadPixels(px, py, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    float fraction = linear_depth(depth);
    // A directional light has no distance, so a fixed depth fraction decides. For a placed light
    // the limit grows with D: 1000.25 asks for 0.20001.
    int visible = f->is_direction ? fraction >= 0.4f
                                  : fraction >= std::clamp((D - 0.25f) * 0.00020001f, 0.0f, 1.0f);
    if (!visible)
        return;
    // With extents 1 and 0.75 the band is 0.0234, so a light at sx = 0.9883 is half faded.
    float band = std::min(hw, hv) * 0.03125f;
    f->intensity = std::min(edge_fade(sx, hw, band), edge_fade(sy, hv, band));
}

} // namespace

void draw_lens_flares(const float eye[3], const float rotation[9])
{
    if (flare_list.count == 0 || setting_enable_lens_flares.current != 1)
        return;
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    flare* rows = static_cast<flare*>(flare_list.items);
    for (int i = 0; i < flare_list.count; i++)
        flare_visibility(&rows[i], eye, rotation, viewport[2], viewport[3]);

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    for (int i = 0; i < flare_list.count; i++) {
        const flare& f = rows[i];
        if (f.intensity == 0)
            continue;
        int elements = std::clamp(f.element_count, 0, flare_element_limit);
        for (int j = 0; j < elements; j++) {
            float g = f.element_offsets[j][0], h = f.element_offsets[j][1], s = f.element_sizes[j];
            // h moves the sprite along the line through the centre and g moves it at right angles
            // to that line. h = 1, g = 0 sits on the light; h = -1 mirrors it through the centre.
            float cx = f.screen_x * h + f.screen_y * g, cy = f.screen_y * h - f.screen_x * g;
            glBindTexture(GL_TEXTURE_2D, f.element_textures[j]);
            glColor4f(f.element_colors[j][0] * f.intensity, f.element_colors[j][1] * f.intensity,
                f.element_colors[j][2] * f.intensity, 1);
            glBegin(GL_QUADS);
            glTexCoord2f(0, 1);
            glVertex3f(cx - s, cy + s, -1);
            glTexCoord2f(0, 0);
            glVertex3f(cx - s, cy - s, -1);
            glTexCoord2f(1, 0);
            glVertex3f(cx + s, cy - s, -1);
            glTexCoord2f(1, 1);
            glVertex3f(cx + s, cy + s, -1);
            glEnd();
        }
    }
}
