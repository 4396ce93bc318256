// The track's lighting record and the reader of its lighting file, which
// also gives the sky pictures, the fog and the lens flares.

#include "track/content_local.h"
#include "track/track_local.h"

#include "files/files.h"

#include <cmath>
#include <cstdio>
#include <cstring>

lighting_record lighting = {
    {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, {0.5f, 0.5f, 0.5f}, {0.2f, 0.2f, 0.2f}, 0.25f, 5000.0f, 0,
};

namespace {

constexpr lighting_record lighting_defaults = {
    {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, {0.5f, 0.5f, 0.5f}, {0.2f, 0.2f, 0.2f}, 0.25f, 5000.0f, 0,
};

// Up to three floats of " [ %f %f %f ] " into the field; the values not
// read keep their old value.
void read_vector(const char* value, float out[3])
{
    float v[3] = {out[0], out[1], out[2]};
    int got = sscanf(value, " [ %f %f %f ]", &v[0], &v[1], &v[2]);
    for (int k = 0; k < got && k < 3; k++)
        if (std::isfinite(v[k]))
            out[k] = v[k];
}

void read_scalar(const char* value, float* out)
{
    float v = 0.0f;
    if (sscanf(value, "%f", &v) == 1 && !std::isnan(v))
        *out = v;
}

void lighting_line(flare_builder* flares, char* line)
{
    char* p = line;
    while (*p == ' ' || *p == '\t')
        p++;
    char* keyword = p;
    while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r')
        p++;
    if (p == keyword)
        return;
    char* after = p;
    while (*p == ' ' || *p == '\t')
        p++;
    char* value = p;
    *after = 0;
    size_t n = strlen(value);
    while (n > 0 && (value[n - 1] == ' ' || value[n - 1] == '\t' || value[n - 1] == '\n' || value[n - 1] == '\r' ||
                        value[n - 1] == '\f' || value[n - 1] == '\v'))
        value[--n] = 0;

    struct vector_key {
        const char* name;
        float* field;
    };
    const vector_key vectors[] = {{"sun_vector", lighting.sun_vector}, {"sun_color", lighting.sun_color},
        {"ambient", lighting.ambient}, {"global_ambient", lighting.global_ambient}};
    for (const vector_key& v : vectors)
        if (strcmp(keyword, v.name) == 0) {
            read_vector(value, v.field);
            return;
        }
    if (sky_keyword(keyword, value))
        return;
    if (strcmp(keyword, "flare_element") == 0) {
        flare_element_line(flares, value);
    } else if (strcmp(keyword, "flare_point") == 0) {
        flare_finish_line(flares, value, 0);
    } else if (strcmp(keyword, "flare_vector") == 0) {
        flare_finish_line(flares, value, 1);
    } else if (strcmp(keyword, "fog") == 0) {
        float v[4];
        if (sscanf(value, " [ %f %f %f ] %f", &v[0], &v[1], &v[2], &v[3]) == 4 && content_all_in_range(v, 4)) {
            fog_color[0] = v[0];
            fog_color[1] = v[1];
            fog_color[2] = v[2];
            fog_density = v[3];
        }
    } else if (strcmp(keyword, "dynamic_lighting") == 0) {
        int on = 0;
        if (sscanf(value, "%d", &on) == 1)
            lighting.dynamic_lighting = on > 0 ? 1 : 0;
    } else if (strcmp(keyword, "near_plane") == 0) {
        read_scalar(value, &lighting.near_plane);
    } else if (strcmp(keyword, "far_plane") == 0) {
        read_scalar(value, &lighting.far_plane);
    } else {
        file_warning("Error reading lighting: Unknown identifier '%.950s'\n", keyword);
    }
}

// Clip planes into their ranges and the sun vector to unit length.
void lighting_finish()
{
    float& near_plane = lighting.near_plane;
    float& far_plane = lighting.far_plane;
    near_plane = near_plane < 1.0f / 1024.0f ? 1.0f / 1024.0f : (near_plane > 0.875f ? 0.875f : near_plane);
    far_plane = far_plane < near_plane ? near_plane : (far_plane > 1048576.0f ? 1048576.0f : far_plane);
    float* v = lighting.sun_vector;
    float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector has no direction; the sun then stays overhead.
    if (length > 0.0f && std::isfinite(length)) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    } else {
        v[0] = 0.0f;
        v[1] = 1.0f;
        v[2] = 0.0f;
    }
}

// Every read starts from the defaults, an empty flare list and no sky.
void lighting_reset(flare_builder* flares)
{
    lighting = lighting_defaults;
    flares_reset(flares);
    sky_reset();
}

} // namespace

void read_lighting_from(stream* s)
{
    flare_builder flares;
    lighting_reset(&flares);
    file_warnings warnings("Error reading lighting: ");
    char line[content_line_size];
    while (stream_gets(s, line, sizeof line))
        lighting_line(&flares, line);
    lighting_finish();
    sky_defaults();
    if (track_render.fog_apply)
        track_render.fog_apply(fog_density, fog_color);
}

void read_lighting(const char* path)
{
    stream* s = stream_open(path, "rb");
    if (!s) {
        // No file: the defaults, no sky and no fog set-up.
        flare_builder flares;
        lighting_reset(&flares);
        return;
    }
    read_lighting_from(s);
    stream_close(s);
}
