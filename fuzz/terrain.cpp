// A whole track folder held in memory, loaded as a terrain: terrain.hf (its
// samples inline or in terrain.png), shadingx2.ppm or shading.ppm,
// shadows.pgm, tileinfo or texturelist with the pictures they name, tilemap
// and decals. The input's first file is "@fuzz/terrain.hf"; the others are
// "@fuzz/<name>". The last byte picks the texture rendering method: none
// (the files read and checked, no GL object), or one of the three drawing
// methods through the renderer's loading steps (drawn in one of 4 inputs
// that name one; see below).

#include "fuzz_gl.h"
#include "fuzz_support.h"
#include "terrain_sampling.h"
#include "game/game.h"
#include "track/track.h"

#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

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

// The size level of terrain.hf's header, and where its digits lie in the
// header's text; 0 when the header does not start with a number.
int header_level(std::string_view header, size_t* start, size_t* end)
{
    size_t at = 0;
    while (at < header.size() && isspace(static_cast<unsigned char>(header[at])))
        at++;
    size_t digits = at;
    while (digits < header.size() && digits - at < 3 && isdigit(static_cast<unsigned char>(header[digits])))
        digits++;
    if (digits == at || (digits < header.size() && isdigit(static_cast<unsigned char>(header[digits]))))
        return 0;
    *start = at;
    *end = digits;
    return atoi(std::string(header.substr(at, digits - at)).c_str());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    std::vector<fuzz::part> parts = fuzz::split(data, size - 1, "fuzz/terrain.hf");
    int method = data[size - 1] % 4;

    // Every size level is read, but a load costs about its field's point
    // count: under the sanitizers a level-7 field (257 x 257 points) takes
    // a few milliseconds and each level above it four times as long (a
    // level-12 field about seven seconds), while the code it runs is the same
    // at every level. So an input of level n above 7 is loaded at its own
    // level once in 4^(n-7) inputs, picked by the input's hash (a saved
    // input replays the same way); the others are read with the same files
    // as a level-7 field. On average a level then costs at most twice a
    // level 7.
    std::string resized;
    size_t start = 0, end = 0;
    int n = header_level(parts[0].bytes, &start, &end);
    if (n > terrain_min_size_log2 && n <= terrain_max_size_log2) {
        uint64_t share = uint64_t(1) << (2 * (n - terrain_min_size_log2));
        if (fuzz::input_hash(data, size) % share != 0) {
            resized = std::string(parts[0].bytes.substr(0, start)) + std::to_string(terrain_min_size_log2) +
                std::string(parts[0].bytes.substr(end));
            parts[0].bytes = resized;
            n = terrain_min_size_log2;
        }
    }
    // Above 256 tiles a side only without the drawing, whose textures for a
    // 4096-tile field take gigabytes.
    if (n > 8)
        method = 0;
    // The drawing methods make the renderer's textures with software GL:
    // under the sanitizers an input drawn costs two to four times one only
    // read (method 0), which reads and checks the same files. So of the
    // inputs naming a drawing method one in 4 is drawn, picked by its hash
    // (terrain_sampling.h; the seeds of each method are drawn); the others
    // are read as method 0.
    if (method != 0 && !fuzz::terrain_input_drawn(data, size))
        method = 0;
    fuzz::register_parts(parts);
    const terrain_drawing_steps* steps = method ? &terrain_render_steps : nullptr;
    if (terrain_load(record, "@fuzz", method, steps))
        terrain_free(record);
    texture_caches_forget();
    // Nothing of this input is kept for the next (libFuzzer runs an input
    // again under the leak checker when it allocated more than it freed):
    // neither its files nor the picture names its tile lists pooled.
    memory_files_clear();
    intern_strings_forget();
    return 0;
}
