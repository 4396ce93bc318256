// The game's own predictive image format: V6 (RGB) and V7 (RGBA) store each
// channel as its difference, modulo 256, from a prediction made of the
// neighbours already decoded (the gradient up + left - upper-left).

#include "render_local.h"

#include <cstddef>

void delta_image_decode(const uint8_t* data, size_t data_bytes, int file_channels, int width, int height,
    int channels, uint8_t* pixels)
{
    const size_t fc = size_t(file_channels);
    const size_t c = size_t(channels);
    const size_t row = size_t(width) * c;
    const int kept = file_channels < channels ? file_channels : channels;
    const ptrdiff_t up = -ptrdiff_t(row), left = -ptrdiff_t(c);
    size_t at = 0;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            uint8_t* p = pixels + size_t(y) * row + size_t(x) * c;
            for (size_t k = 0; k < fc; k++, at++) {
                // A file that ends early reads as 255 (end of file, -1, modulo 256).
                uint8_t delta = at < data_bytes ? data[at] : 255;
                if (int(k) >= kept)
                    continue;
                int prediction;
                if (x == 0 && y == 0)
                    prediction = 0;
                else if (x == 0)
                    prediction = p[ptrdiff_t(k) + up];
                else if (y == 0)
                    prediction = p[ptrdiff_t(k) + left];
                else {
                    prediction = p[ptrdiff_t(k) + up] + p[ptrdiff_t(k) + left] - p[ptrdiff_t(k) + up + left];
                    prediction = prediction < 0 ? 0 : prediction > 255 ? 255 : prediction;
                }
                p[k] = uint8_t(prediction + delta);
            }
            if (file_channels == 3 && channels == 4)
                p[3] = 255;
        }
    }
}
