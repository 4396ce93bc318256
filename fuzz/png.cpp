// PNG pictures with their side files: the texture reader (text chunks, the
// ".info" file, hand-made mip levels) and the 16-bit grey height reader. The
// input's first file is the picture; a part named "picture.png.info" is its
// side file.

#include "fuzz_support.h"
#include "render/render.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::environment_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::register_parts(fuzz::split(data, size, "fuzz/picture.png"));
    uint8_t* pixels = nullptr;
    int width = 0, height = 0, channels = 0;
    char* info = nullptr;
    if (png_read_texture("@fuzz/picture.png", &pixels, &width, &height, &channels, &info)) {
        free(pixels);
        free(info);
    }
    uint16_t* samples = nullptr;
    if (png_read_grey16("@fuzz/picture.png", &samples, &width, &height))
        free(samples);
    return 0;
}
