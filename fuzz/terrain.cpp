// A whole track folder held in memory, loaded as a terrain: terrain.hf (its
// samples inline or in terrain.png), shadingx2.ppm or shading.ppm,
// shadows.pgm, tileinfo or texturelist with the pictures they name, tilemap
// and decals. The input's first file is "@fuzz/terrain.hf"; the others are
// "@fuzz/<name>". The last byte picks the texture rendering method: none
// (the files read and checked, no GL object), or one of the three drawing
// methods through the renderer's loading steps.

#include "fuzz_gl.h"
#include "fuzz_support.h"
#include "game/game.h"
#include "track/track.h"

#include <cstdlib>

namespace {
terrain* record;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::environment_init();
    fuzz::gl_open();
    record = static_cast<terrain*>(calloc(1, sizeof(terrain)));
    // Small ground blocks: the placeholders made for every block are the
    // load's largest cost, and their size does not change what is read.
    ground_block_size = 32;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    std::vector<fuzz::part> parts = fuzz::split(data, size - 1, "fuzz/terrain.hf");
    int method = data[size - 1] % 4;
    // Every size level is read; above 256 tiles a side only without the
    // drawing, whose textures for a 4096-tile field take gigabytes.
    if (stream* s = stream_open_memory(parts[0].bytes.data(), parts[0].bytes.size())) {
        int n = 0;
        int got = stream_scanf(s, "%d", &n);
        stream_close(s);
        if (got == 1 && n > 8)
            method = 0;
    }
    fuzz::register_parts(parts);
    const terrain_drawing_steps* steps = method ? &terrain_render_steps : nullptr;
    if (terrain_load(record, "@fuzz", method, steps))
        terrain_free(record);
    texture_caches_forget();
    return 0;
}
