// The number plate: the rider's number drawn in the digit font onto a
// clamped RGBA texture in the bike's two plate colours, transparent at its
// edge on every level.

#include "render_local.h"

#include "files/files.h"

#include <cstdlib>
#include <cstring>

texture_id texture_create_number_plate(const char* number, int width, int height, const uint8_t colour_a[3],
    const uint8_t colour_b[3])
{
    if (width < 1 || height < 1)
        return 0;
    uint8_t* pixels = static_cast<uint8_t*>(checked_malloc(mip_chain_bytes(width, height, 4)));
    size_t count = size_t(width) * size_t(height);
    for (size_t i = 0; i < count; i++) {
        pixels[i * 4 + 0] = 255;
        pixels[i * 4 + 1] = 255;
        pixels[i * 4 + 2] = 255;
        pixels[i * 4 + 3] = 0;
    }
    draw_text_to_image(pixels, width, height, 1, 1, 1, 1, number);
    texture_id id = number_plate_upload(pixels, width, height, colour_a, colour_b);
    free(pixels);
    return id;
}
