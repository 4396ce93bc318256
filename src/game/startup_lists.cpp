// What start-up builds from the data files: the track list, the demo list
// and the render parameters that come from the settings.

#include "game/game.h"

#include "files/files.h"
#include "render/render.h"
#include "ui/ui.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool ends_with(const char* text, const char* tail)
{
    size_t n = strlen(text), m = strlen(tail);
    return n >= m && !strcmp(text + n - m, tail);
}

int compare_lower(const char* a, const char* b)
{
    for (;; a++, b++) {
        int ca = tolower(static_cast<unsigned char>(*a)), cb = tolower(static_cast<unsigned char>(*b));
        if (ca != cb || !ca)
            return ca - cb;
    }
}

// The first line of the track's desc file, or null when it does not open.
char* read_display_name(const char* folder)
{
    char path[data_path_max + 2];
    if (snprintf(path, sizeof path, "@%s/desc", folder) >= int(sizeof path))
        return nullptr;
    stream* s = stream_open(path, "rb");
    if (!s)
        return nullptr;
    grow_array text;
    grow_array_init(&text, 1);
    for (int c; (c = stream_getc(s)) >= 0 && c != '\r' && c != '\n' && c != 0;) {
        char ch = char(c);
        grow_array_append(&text, &ch);
    }
    stream_close(s);
    char* name = static_cast<char*>(checked_malloc(text.count + 1));
    memcpy(name, text.items, text.count);
    name[text.count] = 0;
    grow_array_free(&text);
    return name;
}

char* copy_text(const char* text, size_t n)
{
    char* copy = static_cast<char*>(checked_malloc(n + 1));
    memcpy(copy, text, n);
    copy[n] = 0;
    return copy;
}

} // namespace

int build_track_list(const char* const* files)
{
    static const char* const forms[] = {"/terrain.hf", "/terrain.hf.gz", "/terrain.hf.scram", "/terrain.hf.gz.scram"};
    int n = 0, capacity = 0;
    const char** folders = nullptr;
    const char** names = nullptr;
    for (int i = 0; files && files[i]; i++) {
        const char* name = files[i];
        bool track = false;
        for (const char* form : forms)
            track = track || ends_with(name, form);
        if (!track)
            continue;
        const char* slash = strrchr(name, '/');
        char* folder = copy_text(name, size_t(slash - name));
        // A folder holding more than one stored form of its terrain is still one track.
        bool seen = !data_name_is_safe(folder);
        for (int k = 0; k < n && !seen; k++)
            seen = !strcmp(folders[k], folder);
        if (seen) {
            free(folder);
            continue;
        }
        if (n == capacity) {
            capacity = capacity ? capacity * 2 : 16;
            folders = static_cast<const char**>(checked_realloc(folders, sizeof(char*) * (capacity + 1)));
            names = static_cast<const char**>(checked_realloc(names, sizeof(char*) * (capacity + 1)));
        }
        char* display = read_display_name(folder);
        folders[n] = folder;
        names[n] = display ? display : copy_text(folder, strlen(folder));
        n++;
    }
    // Exchange sort: equal names keep their order.
    for (int i = 0; i + 1 < n; i++)
        for (int j = i + 1; j < n; j++)
            if (compare_lower(names[i], names[j]) > 0) {
                std::swap(names[i], names[j]);
                std::swap(folders[i], folders[j]);
            }
    if (folders) {
        folders[n] = nullptr;
        names[n] = nullptr;
    }
    for (int i = 0; i < n && debug_level; i++)
        tovl_log("%s -> %s\n", folders[i], names[i]);
    // A list built here before is replaced: free it (a list set by other
    // code is not ours to free).
    static const char** built_folders = nullptr;
    static const char** built_names = nullptr;
    static int built_count = 0;
    for (int i = 0; i < built_count; i++) {
        free(const_cast<char*>(built_folders[i]));
        free(const_cast<char*>(built_names[i]));
    }
    free(built_folders);
    free(built_names);
    built_folders = folders;
    built_names = names;
    built_count = n;
    track_folders = folders;
    track_display_names = names;
    track_count = n;
    setting_track.options = names;
    setting_track.option_count = n;
    if (setting_track.current >= n || setting_track.current < 0)
        setting_track.current = 0;
    return n;
}

void build_demo_list(const char* const* files)
{
    int n = 0;
    for (int i = 0; files && files[i]; i++)
        if (!strncmp(files[i], "demos/", 6) && ends_with(files[i], ".qzdemo"))
            n++;
    // A start-up after an earlier one in the same process (the game started
    // again) drops the list it made before; the names point into the data
    // file list, the display names are our own copies.
    for (int i = 0; demo_list_names && demo_list_names[i]; i++)
        free(const_cast<char*>(demo_list_names[i]));
    free(demo_list);
    free(demo_list_names);
    demo_list = static_cast<const char**>(checked_malloc(sizeof(char*) * (n + 1)));
    demo_list_names = static_cast<const char**>(checked_malloc(sizeof(char*) * (n + 1)));
    int k = 0;
    for (int i = 0; files && files[i]; i++) {
        const char* name = files[i];
        if (strncmp(name, "demos/", 6) || !ends_with(name, ".qzdemo"))
            continue;
        const char* base = strrchr(name, '/') + 1;
        const char* dot = strrchr(base, '.');
        size_t length = size_t(dot - base);
        demo_list[k] = name;
        demo_list_names[k] = length ? copy_text(base, length) : copy_text(name, strlen(name));
        if (debug_level)
            tovl_log("%s -> %s\n", demo_list[k], demo_list_names[k]);
        k++;
    }
    demo_list[n] = nullptr;
    demo_list_names[n] = nullptr;
    demo_count = n;
    // The Playback Race screen opens on the first page of the list.
    playback_page = 0;
    playback_fill_rows();
}

void derive_render_parameters()
{
    terrain_lod_detail = float(0.125 / setting_ground_geometric_detail.value);
    ground_texture_drop = int(std::clamp(10.0 - setting_ground_texture_levels.value, 0.0, 10.0));
    ground_block_size = 32 << std::clamp(setting_ground_texture_resolution.current, 0, 5);
    model_detail_lod(setting_model_geometric_detail.value, &lod_scale, &lod_bias);
    texture_detail = int(std::clamp(10.0 - setting_model_texture_detail.value, 0.0, 10.0));
    roost_density = int(setting_roost_density.value);
    texture_compression = setting_compress_textures.current;
    reflections_enabled = setting_enable_reflections.current;
}

void refresh_demo_list()
{
    std::vector<const char*> names;
    const char* const* files = data_file_list();
    for (int i = 0; files && files[i]; i++)
        if (!strncmp(files[i], "demos/", 6) && ends_with(files[i], ".qzdemo"))
            names.push_back(files[i]);
    // The index was built at start-up: a demo recorded since is found in
    // the per-user folder itself.
    if (const char* user = data_dir(0)) {
        std::string folder = std::string(user) + "demos";
        if (DIR* dir = opendir(folder.c_str())) {
            while (dirent* item = readdir(dir)) {
                std::string name = std::string("demos/") + item->d_name;
                struct stat info;
                if (!ends_with(name.c_str(), ".qzdemo") || !data_name_is_safe(name.c_str()) ||
                    stat((folder + "/" + item->d_name).c_str(), &info) != 0 || !S_ISREG(info.st_mode))
                    continue;
                bool listed = false;
                for (const char* known : names)
                    listed = listed || compare_lower(known, name.c_str()) == 0;
                if (!listed)
                    names.push_back(intern_string(name.c_str()));
            }
            closedir(dir);
        }
    }
    // In the index's order: case-insensitive.
    std::stable_sort(names.begin(), names.end(), [](const char* a, const char* b) { return compare_lower(a, b) < 0; });
    names.push_back(nullptr);
    build_demo_list(names.data());
}

namespace {
// The Playback Race screen lists the demos again each time it opens.
const bool menu_demos_filled = (menu_game_steps.refresh_demo_list = refresh_demo_list, true);
} // namespace
