// PPM (P3, P6) and PGM (P2, P5) pictures, through the RGB picture reader and
// the grey one.

#include "fuzz_support.h"
#include "render/render.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::environment_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t* pixels = nullptr;
    int width = 0, height = 0;
    if (stream* s = stream_open_memory(data, size)) {
        if (image_read_rgb(s, &pixels, &width, &height))
            free(pixels);
        stream_close(s);
    }
    if (stream* s = stream_open_memory(data, size)) {
        if (pgm_read(s, &pixels, &width, &height))
            free(pixels);
        stream_close(s);
    }
    return 0;
}
