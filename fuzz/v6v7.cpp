// The game's predictive V6/V7 pictures, stored as 3 and as 4 channels, and
// through the RGBA picture reader that tries PNG first.

#include "fuzz_support.h"
#include "render/render.h"
#include "render/render_local.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::environment_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t* pixels = nullptr;
    int width = 0, height = 0;
    for (int channels : {3, 4}) {
        stream* s = stream_open_memory(data, size);
        if (!s)
            return 0;
        char token[16] = {};
        if (stream_scanf(s, "%15s", token) == 1 && delta_image_read(token, s, channels, &pixels, &width, &height))
            free(pixels);
        stream_close(s);
    }
    fuzz::register_parts(fuzz::split(data, size, "fuzz/picture.v7"));
    if (image_read_rgba("@fuzz/picture.v7", &pixels, &width, &height))
        free(pixels);
    return 0;
}
