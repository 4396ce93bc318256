// The sky box pictures and the fog of the loaded track.

#include "track/content_local.h"
#include "track/track_local.h"


#include <cstring>

// Holds the track's sky textures, where id 0 means not set: sky_reset clears the ids, sky_keyword
// fills them from keyword and value pairs, and sky_defaults, called after those, loads a default
// picture for each id still 0.
texture_id sky_textures[sky_sides] = {};
texture_id sky_env_texture = 0;
float fog_color[3] = {1.0f, 1.0f, 1.0f};
float fog_density = 0.0f;

namespace {

// Index k is the same side here, in sky_default_pictures and in sky_textures, so the three orders
// must match.
const char* const sky_keys[sky_sides] = {"sky_n", "sky_e", "sky_s", "sky_w", "sky_u"};
const char* const sky_default_pictures[sky_sides] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm", "@sky-w.ppm",
    "@sky-u.ppm"};

} // namespace

void sky_reset()
{
    for (texture_id& id : sky_textures)
        id = 0;
    sky_env_texture = 0;
    fog_density = 0.0f;
}

void sky_defaults()
{
    for (int k = 0; k < sky_sides; k++)
        if (!sky_textures[k])
            sky_textures[k] = render_texture_load(sky_default_pictures[k]);
    if (!sky_env_texture)
        sky_env_texture = render_texture_load("@sky-env.ppm");
}

int sky_keyword(const char* keyword, const char* value)
{
    for (int k = 0; k < sky_sides; k++)
        if (strcmp(keyword, sky_keys[k]) == 0) {
            // If this load gives 0 the keyword still counts as handled, and sky_defaults later
            // fills the side.
            sky_textures[k] = content_texture_load(value);
            return 1;
        }
    if (strcmp(keyword, "sky_env") == 0) {
        sky_env_texture = content_texture_load(value);
        return 1;
    }
    return 0;
}
