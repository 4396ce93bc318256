// Loading the track folder named by track_name into the terrain and the
// track content.

#include "track/track.h"

#include "files/files.h"
#include "game/game.h"
#include "render/render.h"
#include "ui/ui.h"

#include <cstdio>
#include <string>

namespace {

// Terrain Rendering Method options: Software, Hardware/Copy,
// Hardware/Direct, Shaders/Copy, Shaders/Direct.
int rendering_method()
{
    static const int methods[] = {1, 2, 3, 2, 3};
    int i = setting_terrain_rendering_method.current;
    return i >= 0 && i < 5 ? methods[i] : 1;
}

} // namespace

int load_track()
{
    if (!track_name || !data_name_is_safe(track_name) || !the_terrain) {
        track_name = nullptr;
        return 0;
    }
    char folder[data_path_max + 2];
    snprintf(folder, sizeof folder, "@%s", track_name);
    read_lighting((std::string(folder) + "/lighting").c_str());
    if (!terrain_load(the_terrain, folder, rendering_method(), &terrain_render_steps)) {
        track_name = nullptr;
        return 0;
    }
    auto file = [&](const char* name) { return std::string(folder) + "/" + name; };
    read_timing_gates(file("timing_gates").c_str());
    read_flaggers(file("flaggers").c_str());
    read_billboards(file("billboards").c_str());
    read_statues(file("statues").c_str());
    read_cameras(file("cameras").c_str());
    return 1;
}

void free_track()
{
    track_content_free();
    if (the_terrain)
        terrain_free(the_terrain);
    track_name = nullptr;
}
