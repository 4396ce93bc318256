// Names of other files read from a track's own files (tile and roost
// pictures, decal pictures): they come from outside, so each is checked by
// the file layer's name check and opened as a data-file name, never as a
// path of its own.

#include "track/track_local.h"

#include "files/files.h"

#include <cstdio>
#include <cstring>

static_assert(track_data_name_size >= data_path_max + 3, "room for '!', '@', the name and its end");

const char* track_data_name(const char* name, char* buffer, size_t size)
{
    // A leading '!' asks the texture cache for full detail; it stays in front.
    const char* bang = name[0] == '!' ? "!" : "";
    const char* rest = name + strlen(bang);
    if (!data_name_is_safe(rest)) {
        // The name may hold control characters: shown as '?'.
        char shown[track_message_name_max + 1];
        size_t n = 0;
        for (; rest[n] && n < sizeof shown - 1; n++)
            shown[n] = static_cast<unsigned char>(rest[n]) < 32 ? '?' : rest[n];
        shown[n] = 0;
        console_printf("Warning: file name '%s' in a track file is not a data file name; not opened", shown);
        return nullptr;
    }
    int written = snprintf(buffer, size, "%s%s%s", bang, rest[0] == '@' ? "" : "@", rest);
    if (written < 0 || size_t(written) >= size)
        return nullptr;
    return buffer;
}

texture_id track_texture_load(const char* name)
{
    char buffer[track_data_name_size];
    const char* checked = track_data_name(name, buffer, sizeof buffer);
    return checked ? render_texture_load(checked) : 0;
}

int track_image_load(const char* name, uint8_t** pixels, int* width, int* height)
{
    char buffer[track_data_name_size];
    const char* checked = track_data_name(name, buffer, sizeof buffer);
    return checked ? render_image_load(checked, pixels, width, height) : 0;
}
