// Shared steps of the track content readers and writers: the name check, the
// picture loads and the saving of a track file.

#include "track/content_local.h"
#include "track/track_local.h"

#include "files/files.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Guards what passes between track files and the rest of the program: names are checked before
// they are opened or kept, and numbers before they are used. A save runs as a pair,
// content_save_open building the path in the user's track folder and content_save_close either
// completing or discarding the stream. The ground height and yaw helpers serve the code that
// places objects.
int content_name_usable(const char* name)
{
    if (!name)
        return 0;
    const char* checked = name[0] == '!' ? name + 1 : name;
    if (data_name_is_safe(checked))
        return 1;
    console_printf("Warning: unsafe file name '%.900s' ignored", name);
    return 0;
}

texture_id content_texture_load(const char* name)
{
    if (!name || !content_name_usable(name))
        return 0;
    return render_texture_load(name);
}

const char* content_name_keep(const char* name)
{
    if (!name || strcmp(name, "null") == 0 || !content_name_usable(name))
        return nullptr;
    return intern_string(name);
}

// The finite test is needed because a NaN would pass the size comparison; a value exactly at the
// limit is accepted.
int content_all_in_range(const float* values, int count)
{
    for (int k = 0; k < count; k++)
        if (!std::isfinite(values[k]) || std::fabs(values[k]) > content_value_limit)
            return 0;
    return 1;
}

int content_save_open(content_save_file* f, const char* file)
{
    f->s = nullptr;
    f->file = file;
    f->path.clear();
    const char* user = data_dir(0);
    char* folder = nullptr;
    // A save lands in the per-user folder or fails, never elsewhere.
    if (track_name && data_name_is_safe(track_name) && user)
        folder = path_join(user, track_name[0] == '@' ? track_name + 1 : track_name);
    if (folder) {
        f->path = std::string(folder) + "/" + file;
        free(folder);
        // A path that is too long leaves f->s null, so the caller sees the same failure as when
        // the file cannot be opened.
        if (f->path.size() <= size_t(data_path_max))
            f->s = stream_open(f->path.c_str(), "wb");
        else
            console_printf("Can't write '%s'", file);
    } else {
        console_printf("Can't write '%s'", file);
    }
    return f->s != nullptr;
}

// Call this only after content_save_open gave 1. ok tells whether every write succeeded, and the
// result is that of the whole save.
int content_save_close(content_save_file* f, int ok)
{
    stream* s = f->s;
    f->s = nullptr;
    if (!ok) {
        stream_discard(s);
        return 0;
    }
    return stream_close(s);
}

float content_ground_height(float x, float z)
{
    if (!the_terrain || !the_terrain->heights)
        return 0.0f;
    return terrain_height_at(the_terrain, x, z);
}

float content_wrap_yaw(float yaw)
{
    const float pi = float(M_PI);
    if (yaw >= -pi && yaw <= pi)
        return yaw;
    float a = yaw + pi;
    float turns = a / (2.0f * pi);
    // Keeps the fraction of a full turn counted from -pi. A yaw of 4 gives about 1.137 turns,
    // fraction 0.137, result -2.283; floor rather than truncation makes -4 come out as 2.283.
    return 2.0f * pi * (turns - std::floor(turns)) - pi;
}
