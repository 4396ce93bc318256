// Decal rows from the lines of a track's decals file, with their pictures.

#include "track/track_local.h"

#include "files/files.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// The picture of name with its suffix from the last '.' replaced by each
// tail in turn; 0 when none loads.
texture_id load_variant(const char* name, const char* dot, const char* first_tail, const char* second_tail)
{
    texture_id id = 0;
    for (const char* tail : {first_tail, second_tail}) {
        char* variant = replace_suffix(name, dot, tail);
        if (variant) {
            id = render_texture_load(variant);
            free(variant);
        }
        if (id)
            break;
    }
    return id;
}

} // namespace

int decal_append(terrain* t, float x, float z, float angle, float width, float length, const char* name)
{
    if (!decal_values_valid(x, z, angle, width, length)) {
        file_warning("Warning: decal '%.*s' has a bad position or size; skipped\n", track_message_name_max, name);
        return 0;
    }
    // A name that may not be opened counts as a missing picture.
    char checked[track_data_name_size];
    name = track_data_name(name, checked, sizeof checked);
    if (!name)
        return 0;

    decal d = {};
    d.x = x;
    d.z = z;
    d.angle = angle;
    d.width = width;
    d.length = length;
    if (t->render_method == terrain_method_software || t->render_method == terrain_method_none) {
        if (!render_image_load(name, &d.pixels, &d.image_width, &d.image_height))
            d.pixels = nullptr;
    } else {
        d.texture = render_texture_load(name);
    }
    if (t->normal_mapping) {
        if (const char* dot = strrchr(name, '.')) {
            d.normal_texture = load_variant(name, dot, "_tnorm.png", "_tnorm.ppm");
            d.spec_texture = load_variant(name, dot, "_tspec.png", "_tspec.ppm");
        }
    }
    d.sin_angle = sinf(angle);
    d.cos_angle = cosf(angle);

    // A decal with no picture cannot be drawn; the loader has said why.
    if (!d.texture && !d.pixels)
        return 0;
    terrain_list_append(&t->decals, &d);
    return 1;
}
