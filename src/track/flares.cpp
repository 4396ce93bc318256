// Lens flares of the track's lights, read with the lighting.

#include "track/content_local.h"

#include "files/files.h"

#include <cstdio>

// Builds flares line by line: element lines fill the builder, and a point or vector line gives the
// flare its place, appends it to the list and clears the builder. Elements must therefore come
// before the line that completes their flare, and flares_reset must run before either.
grow_array flare_list = {};

namespace {

void flare_start(flare* f)
{
    *f = {};
    for (int k = 0; k < flare_element_limit; k++) {
        f->element_colors[k][0] = f->element_colors[k][1] = f->element_colors[k][2] = 1.0f;
        f->element_sizes[k] = 1.0f;
    }
}

} // namespace

void flares_reset(flare_builder* b)
{
    grow_array_free(&flare_list);
    grow_array_init(&flare_list, int(sizeof(flare)));
    flare_start(&b->f);
}

void flare_element_line(flare_builder* b, const char* value)
{
    float v[6];
    char name[content_line_size];
    if (sscanf(value, " [ %f %f ] [ %f %f %f ] %f %1023s", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], name) != 7)
        return;
    // Checked before the count is raised, so a rejected element uses no slot.
    if (b->f.element_count >= flare_element_limit || !content_all_in_range(v, 6))
        return;
    int k = b->f.element_count++;
    b->f.element_offsets[k][0] = v[0];
    b->f.element_offsets[k][1] = v[1];
    b->f.element_colors[k][0] = v[2];
    b->f.element_colors[k][1] = v[3];
    b->f.element_colors[k][2] = v[4];
    b->f.element_sizes[k] = v[5];
    b->f.element_textures[k] = content_texture_load(name);
}

void flare_finish_line(flare_builder* b, const char* value, int is_direction)
{
    float v[3];
    // A bad line leaves the builder alone, so its elements go to the next flare that is completed.
    if (sscanf(value, " [ %f %f %f ]", &v[0], &v[1], &v[2]) != 3 || !content_all_in_range(v, 3))
        return;
    b->f.position[0] = v[0];
    b->f.position[1] = v[1];
    b->f.position[2] = v[2];
    b->f.is_direction = is_direction;
    b->f.intensity = 0.0f;
    grow_array_append(&flare_list, &b->f);
    // Without this restart the next flare would inherit these elements.
    flare_start(&b->f);
}
