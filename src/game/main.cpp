// Brakmoor: start-up, the main loop and shutdown.

#include "files/files.h"
#include "game/game.h"
#include "platform/platform.h"
#include "render/render.h"
#include "ui/ui.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// A float option's value as "%f" reads it; false (after the option's
// message) when it is missing or does not read.
bool float_option_value(const char* value, const char* message, float* out)
{
    float v;
    if (!value || sscanf(value, "%f", &v) != 1) {
        fputs(message, stderr);
        return false;
    }
    *out = v;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    message_ring_clear();

    // The per-user folder and its log come first, then the main archive:
    // without it there is nothing to run.
    if (!startup_find_game_data()) {
        tovl_message_box("Problem starting Brakmoor", "Can't find game data\n");
        return 1;
    }
    tovl_log("Brakmoor starting\n");

    roost_frequency = int(setting_roost_density.value);
    cpu_check_mmx();
    if (!mmx_available)
        tovl_log("This CPU does not have MMX!\n");

    // "Model Geometric Detail" at its default until the settings are read.
    model_detail_lod(50.0, &lod_scale, &lod_bias);

    for (int i = 1; i < argc; i++) {
        const char* option = argv[i];
        if (!strcmp(option, "--"))
            break;
        if (!strcmp(option, "--nommx")) {
            if (mmx_available)
                tovl_log("Ignoring MMX\n");
            mmx_available = 0;
        } else if (!strcmp(option, "--novertexarrays")) {
            no_vertex_arrays = 1;
        } else if (!strcmp(option, "--lod-scale")) {
            const char* value = i + 1 < argc ? argv[++i] : nullptr;
            if (!float_option_value(value, "Bad arg for --lod-scale\n", &lod_scale))
                return 1;
            lod_scale = std::clamp(lod_scale, 0.000001f, 1000000.0f);
        } else if (!strcmp(option, "--lod-bias")) {
            const char* value = i + 1 < argc ? argv[++i] : nullptr;
            if (!float_option_value(value, "Bad arg for --lod-bias\n", &lod_bias))
                return 1;
        } else if (!strcmp(option, "--open-home")) {
            open_user_folder();
            tovl_log(nullptr);
            return 0;
        }
    }

    tovl_log(nullptr);
    return 0;
}
