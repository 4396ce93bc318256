// libFuzzer harness of the model reader: any bytes as a model file, read
// through the game's streams as a VX file (versions 1 and 2) or a plain
// mesh. No GL context exists, so no display list is made.
//
//   clang++ -fsanitize=fuzzer,address ... fuzz/vx_model.cpp -lbrakmoor_core

#include "files/files.h"
#include "game/game.h"
#include "render/model_local.h"
#include "render/render.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static char path[] = "/tmp/brakmoor_fuzz_vxXXXXXX";
    static int fd = mkstemp(path);
    if (fd < 0)
        return 0;
    FILE* out = fopen(path, "wb");
    if (!out)
        return 0;
    fwrite(data, 1, size, out);
    fclose(out);
    shaders_active = 0;
    model* m = model_read(path);
    for (model* part = m; part; part = part->next_part) {
        // Every index the drawing would follow stays inside its arrays.
        for (int i = 0; i < part->triangle_count * 3; i++)
            if (part->triangles[i] < 0 || part->triangles[i] >= part->vertex_count)
                abort();
        if (part->bone_indices)
            for (int i = 0; i < part->vertex_count * 4; i++)
                if (part->bone_indices[i] < 0 || part->bone_indices[i] >= part->bone_count)
                    abort();
    }
    model_free_parts(m);
    return 0;
}
