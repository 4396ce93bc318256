// Texture and image names: whatever a name's file holds (V6/V7, P3/P6, PNG,
// a LINK to another name, an ANIM1 animation of V7 frames and PNG names),
// through the texture cache (uploaded with GL) and the image cache. The
// input's first file is "@fuzz/main"; LINK targets and animation frames name
// its other files as "@fuzz/<name>".

#include "fuzz_gl.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::environment_init();
    fuzz::gl_open();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<fuzz::part> parts = fuzz::split(data, size, "fuzz/main");
    fuzz::register_parts(parts);
    if (texture_id id = texture_load("@fuzz/main")) {
        texture_name(id);
        texture_info(id);
        // An animation shows its frames as the ticks go by.
        texture_anim_start(id, 0);
        for (int tick = 0; tick < 64; tick += 7)
            texture_anims_update(tick);
        texture_anim_stop(id);
    }
    texture_load("!@fuzz/main");
    uint8_t* pixels = nullptr;
    int width = 0, height = 0;
    for (const fuzz::part& p : parts) {
        std::string name = "@" + p.name;
        if (image_load(name.c_str(), &pixels, &width, &height))
            image_name(pixels);
    }
    texture_caches_forget();
    return 0;
}
