// Bitmap fonts: a font picture (PNG or V6/V7) cut into glyph cells at its
// divider colour, for the main font's characters and the digits.

#include "fuzz_support.h"
#include "render/render.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::environment_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::register_parts(fuzz::split(data, size, "fuzz/font.png"));
    static const char printable[] = "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
                                    "abcdefghijklmnopqrstuvwxyz{|}~";
    static font_record font;
    for (const char* characters : {printable, "0123456789"}) {
        if (load_font(&font, "@fuzz/font.png", characters)) {
            free(font.pixels);
            font.pixels = nullptr;
        }
    }
    font_clear(&font);
    return 0;
}
