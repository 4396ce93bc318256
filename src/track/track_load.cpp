// The track loader: turns the track folder named by track_name into the
// loaded track, frees it again, and takes the digest of the files that decide
// the racing (the multiplayer client compares it with the server's).

#include "track/content_local.h"
#include "track/track_local.h"

#include "files/files.h"

#include <cstdio>
#include <cstring>
#include <vector>

const char* track_display_name = nullptr;
uint8_t track_digest[20] = {};
texture_id map_texture = 0;

namespace {

// The folder's data-file name: '@' and at most data_path_max characters.
constexpr int track_folder_size = data_path_max + 2;
// A track file's: the folder, '/' and a file name of the loader's own.
constexpr int track_path_size = track_folder_size + 32;
using folder_name = char[track_folder_size];

// "@<track_name>/<file>".
void track_file_name(char* out, const folder_name& folder, const char* file)
{
    snprintf(out, track_path_size, "%s/%s", folder, file);
}

// Feeds the whole decoded content of a data file to the digest, 1024 bytes
// at a time; a file that does not open adds nothing.
void digest_file(ripemd160_ctx* digest, const char* name)
{
    stream* s = stream_open(name, "rb");
    if (!s)
        return;
    uint8_t chunk[1024];
    for (;;) {
        int n = stream_read(s, chunk, int(sizeof chunk));
        if (n <= 0)
            break;
        ripemd160_update(digest, chunk, size_t(n));
    }
    stream_close(s);
}

void digest_track_file(ripemd160_ctx* digest, const folder_name& folder, const char* file)
{
    char name[track_path_size];
    track_file_name(name, folder, file);
    digest_file(digest, name);
}

// The display name of a track folder from the track list, else the folder
// name itself.
const char* display_name_of(const char* folder)
{
    if (track_folders && track_display_names)
        for (int i = 0; i < track_count; i++)
            if (track_folders[i] && strcmp(track_folders[i], folder) == 0 && track_display_names[i])
                return track_display_names[i];
    return folder;
}

// The texture rendering method the settings ask for.
int terrain_method_setting()
{
    return track_loading.terrain_method ? track_loading.terrain_method() : 1;
}

void show_loading_screen(const char* message)
{
    if (track_loading.loading_screen)
        track_loading.loading_screen(message);
}

void log_texture_memory(const char* after)
{
    if (debug_level >= 1)
        tovl_log("%lu bytes texture memory used after %s creation\n", (unsigned long)render_texture_memory(), after);
}

// Every content list empty and ready for rows.
void content_lists_start()
{
    track_content_free();
    grow_array_init(&billboard_order, int(2 * sizeof(uint32_t)));
    grow_array_init(&billboard_list, int(sizeof(billboard)));
    grow_array_init(&statue_list, int(sizeof(statue)));
    grow_array_init(&flagger_list, int(sizeof(flagger)));
    if (track_sim.object_grid_init)
        track_sim.object_grid_init();
}

} // namespace

void hash_statue_shapes(ripemd160_ctx* digest)
{
    std::vector<const char*> seen;
    for (int i = 0; i < statue_list.count; i++) {
        const statue* s = grow_array_at<statue>(&statue_list, i);
        if (!s->shape)
            continue;
        const char* name = track_sim.shape_name ? track_sim.shape_name(s->shape) : nullptr;
        if (!name)
            continue;
        bool repeated = false;
        for (const char* earlier : seen)
            if (strcmp(earlier, name) == 0)
                repeated = true;
        if (repeated)
            continue;
        // A file that no longer opens still counts as seen.
        seen.push_back(name);
        digest_file(digest, name);
    }
}

int load_track()
{
    // The folder name comes from the track list, the configuration, a demo
    // or a server: it must be a data-file name before anything opens it.
    if (!track_name || !data_name_is_safe(track_name)) {
        if (track_name)
            console_print("Track folder name is not a data file name; not loaded");
        track_name = nullptr;
        track_display_name = nullptr;
        return 0;
    }
    track_display_name = display_name_of(track_name);
    // Files put into the data folders since the last track are found.
    data_misses_forget();

    ripemd160_ctx digest;
    ripemd160_init(&digest);
    content_lists_start();
    show_loading_screen("Loading track...");

    folder_name folder;
    snprintf(folder, sizeof folder, "@%s", track_name);
    char name[track_path_size];

    for (const char* file : {"terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo"})
        digest_track_file(&digest, folder, file);
    if (debug_level >= 1)
        tovl_log("Loading '%s'\n", folder);

    // The lighting decides the terrain's normal mapping, so it comes first.
    track_file_name(name, folder, "lighting");
    read_lighting(name);

    if (!terrain_load(the_terrain, folder, terrain_method_setting(), track_render.drawing_steps)) {
        track_name = nullptr;
        track_display_name = nullptr;
        return 0;
    }
    if (debug_level >= 1)
        tovl_log("%lu bytes texture memory used after hf creation\n", (unsigned long)render_texture_memory());

    // The gates come before the flaggers, whose gate numbers are clamped to
    // them, and bring the start gate statue.
    digest_track_file(&digest, folder, "timing_gates");
    track_file_name(name, folder, "timing_gates");
    read_timing_gates(name);

    // The roost particles draw through the first rows, reserved once per
    // track so that dirt never grows the billboard list during a race.
    for (int i = 0; i < roost_billboard_rows; i++) {
        int row = add_billboard(0, 0, 0, 1, 1, nullptr);
        if (track_sim.roost_set_row)
            track_sim.roost_set_row(i, row);
    }

    track_file_name(name, folder, "flaggers");
    read_flaggers(name);
    log_texture_memory("flagger");

    first_file_statue = statue_list.count;
    first_file_billboard = billboard_list.count;

    track_file_name(name, folder, "billboards");
    read_billboards(name);
    log_texture_memory("billboard");

    digest_track_file(&digest, folder, "statues");
    track_file_name(name, folder, "statues");
    read_statues(name);
    log_texture_memory("statue");

    track_file_name(name, folder, "map.png");
    map_texture = render_texture_load(name);

    // Every statue is in the list now, the start gate's first.
    if (track_sim.object_grid_rebuild)
        track_sim.object_grid_rebuild();

    if (track_loading.track_loaded)
        track_loading.track_loaded(the_terrain);

    hash_statue_shapes(&digest);
    ripemd160_final(&digest);

    track_file_name(name, folder, "cameras");
    read_cameras(name);

    memcpy(track_digest, digest.digest, sizeof track_digest);
    return 1;
}

void free_track()
{
    tovl_log("Deallocating track\n");
    if (track_loading.track_freeing)
        track_loading.track_freeing();
    // Gates, sequence, line store and plan; each statue's shape instance; the
    // flares, statues, billboards, draw-order words and flaggers.
    if (track_sim.object_grid_free)
        track_sim.object_grid_free();
    track_content_free();
    map_texture = 0;
    if (the_terrain)
        terrain_free(the_terrain);
    tovl_log("Finished deallocating track\n");
}
