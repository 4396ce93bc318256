// The second half of a number plate: the drawn digits take the plate's two
// colours, the chain is built, and every level's outer ring is made
// transparent so the clamped plate fades out at its edge.

#include "render_local.h"

#include <cmath>

texture_id number_plate_upload(uint8_t* pixels, int width, int height, const uint8_t colour_a[3],
    const uint8_t colour_b[3])
{
    // White takes colour A, black takes colour B.
    size_t count = size_t(width) * size_t(height);
    for (size_t i = 0; i < count; i++)
        for (int k = 0; k < 3; k++) {
            float v = pixels[i * 4 + size_t(k)];
            float a = colour_a[k], b = colour_b[k];
            pixels[i * 4 + size_t(k)] = uint8_t(std::trunc(b + (a - b) * v / 255.0f));
        }
    mip_chain_rgba(pixels, width, height);

    uint8_t* level = pixels;
    int w = width, h = height;
    for (;;) {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                if (x == 0 || y == 0 || x == w - 1 || y == h - 1) {
                    uint8_t* p = level + (size_t(y) * size_t(w) + size_t(x)) * 4;
                    p[0] = p[1] = p[2] = 255;
                    p[3] = 0;
                }
        if (w == 1 && h == 1)
            break;
        level += size_t(w) * size_t(h) * 4;
        w = w / 2 ? w / 2 : 1;
        h = h / 2 ? h / 2 : 1;
    }
    return texture_create(pixels, width, height, 4, 0);
}
