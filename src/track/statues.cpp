// Statues: placed models with their own collision shapes, their reader and
// their writer.

#include "track/content_local.h"
#include "track/track_local.h"

#include "files/files.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

grow_array statue_list = {};
int first_file_statue = 0;

namespace {

void statue_list_ensure()
{
    if (!statue_list.items)
        grow_array_init(&statue_list, int(sizeof(statue)));
}

// A statue's model from the model cache; the model's name is kept in the
// row and saved back whether it loads or not.
struct model* statue_model_lookup(const char* name)
{
    return track_render.model_get ? track_render.model_get(name) : nullptr;
}

// The first of the three variants of name (tail replaced by each new tail)
// that loads.
texture_id first_variant(const char* name, const char* tail, const char* const tails[3])
{
    for (int k = 0; k < 3; k++)
        if (texture_id id = load_texture_variant(name, tail, tails[k]))
            return id;
    return 0;
}

// The normal or specular map of a statue texture (kind "_norm" or "_spec"):
// the texture's own variant, else the model's.
texture_id statue_map(const char* texture, const char* model_name, const char* kind)
{
    size_t length = strlen(texture);
    bool repeating = false;
    for (const char* ending : {"-repeat.png", "-repeat.ppm", "-repeat.seq"}) {
        size_t n = strlen(ending);
        if (length >= n && strcmp(texture + length - n, ending) == 0)
            repeating = true;
    }
    const char* tail = strrchr(texture, repeating ? '-' : '.');
    if (!tail)
        return 0;

    char tails[3][32];
    const char* const forms[3] = {"seq", "png", "ppm"};
    const char* pointers[3];
    for (int k = 0; k < 3; k++) {
        snprintf(tails[k], sizeof tails[k], "%s%s.%s", kind, repeating ? "-repeat" : "", forms[k]);
        pointers[k] = tails[k];
    }
    if (texture_id id = first_variant(texture, tail, pointers))
        return id;

    const char* model_tail = model_name ? strrchr(model_name, '.') : nullptr;
    if (!model_tail)
        return 0;
    for (int k = 0; k < 3; k++)
        snprintf(tails[k], sizeof tails[k], "%s.%s", kind, forms[k]);
    return first_variant(model_name, model_tail, pointers);
}

// What a statue's model and texture names gave: while a statues file is
// read, later lines with the same two names take it from here instead of
// asking the caches again (with its maps, that is fourteen lookups, most of
// them for pictures that do not exist). Names are interned, so the pair of
// pointers is the key.
struct statue_pictures {
    struct model* model;
    texture_id texture, normal_texture, spec_texture;
};
using picture_key = std::pair<const char*, const char*>;
std::map<picture_key, statue_pictures>* file_pictures = nullptr;

statue_pictures look_up_pictures(const char* model_file, const char* texture_file)
{
    statue_pictures p = {};
    if (model_file)
        p.model = statue_model_lookup(model_file);
    // A texture is for a model: a statue whose model did not load has none.
    if (p.model && texture_file) {
        p.texture = render_texture_load(texture_file);
        if (track_render.shaders_active && *track_render.shaders_active) {
            p.normal_texture = statue_map(texture_file, model_file, "_norm");
            p.spec_texture = statue_map(texture_file, model_file, "_spec");
        }
    }
    return p;
}

statue_pictures statue_pictures_of(const char* model_file, const char* texture_file)
{
    if (!file_pictures)
        return look_up_pictures(model_file, texture_file);
    picture_key key{model_file, texture_file};
    auto known = file_pictures->find(key);
    if (known != file_pictures->end())
        return known->second;
    statue_pictures p = look_up_pictures(model_file, texture_file);
    file_pictures->emplace(key, p);
    return p;
}

void read_statue_lines(stream* s);

} // namespace

texture_id load_texture_variant(const char* name, const char* tail, const char* new_tail)
{
    char* joined = replace_suffix(name, tail, new_tail);
    if (!joined)
        return 0;
    texture_id id = render_texture_load(joined);
    free(joined);
    return id;
}

void place_statue(statue* s)
{
    s->y = content_ground_height(s->x, s->z) + s->offset;
    terrain_orientation(s->orientation, s->x, s->z, s->yaw);
}

int add_statue(float x, float offset, float z, float yaw, const char* model_name, const char* texture_name,
    const char* shape_name)
{
    statue_list_ensure();
    statue s = {};
    s.x = x;
    s.z = z;
    s.offset = offset;
    s.yaw = yaw;
    s.face_camera = yaw >= 3.25f ? std::exp2(yaw) : 0.0f;
    s.model_file = content_name_keep(model_name);
    s.texture_file = content_name_keep(texture_name);
    s.shape_file = content_name_keep(shape_name);

    statue_pictures pictures = statue_pictures_of(s.model_file, s.texture_file);
    s.model = pictures.model;
    s.texture = pictures.texture;
    s.normal_texture = pictures.normal_texture;
    s.spec_texture = pictures.spec_texture;
    if (s.shape_file) {
        s.shape = track_sim.shape_instance ? track_sim.shape_instance(s.shape_file) : nullptr;
        if (!s.shape)
            console_printf("Warning: missing shape file %.900s", s.shape_file);
    } else if (shape_name && strcmp(shape_name, "null") != 0) {
        // An unsafe name: warned about, and no shape, like a missing file.
        console_printf("Warning: missing shape file %.900s", shape_name);
    }
    place_statue(&s);

    if (!grow_array_append(&statue_list, &s)) {
        free(s.shape);
        return statue_list.count - 1;
    }
    return statue_list.count - 1;
}

void read_statues_from(stream* s)
{
    std::map<picture_key, statue_pictures> pictures;
    file_pictures = &pictures;
    read_statue_lines(s);
    file_pictures = nullptr;
}

namespace {

void read_statue_lines(stream* s)
{
    statue_list_ensure();
    first_file_statue = statue_list.count;
    file_warnings warnings("Warning: statues: ");
    for (;;) {
        float v[4];
        char model_name[content_line_size], texture_name[content_line_size], shape_name[content_line_size];
        if (stream_scanf(s, "[ %f %f %f ] %f %1023s %1023s %1023s ", &v[0], &v[1], &v[2], &v[3], model_name,
                texture_name, shape_name) != 7)
            break;
        if (!content_all_in_range(v, 4)) {
            file_warning("Warning: statue '%.900s' has a bad position or heading; skipped", model_name);
            continue;
        }
        add_statue(v[0], v[1], v[2], v[3], model_name, texture_name, shape_name);
    }
}

} // namespace

void read_statues(const char* path)
{
    statue_list_ensure();
    first_file_statue = statue_list.count;
    stream* s = stream_open(path, "rb");
    if (!s)
        return;
    read_statues_from(s);
    stream_close(s);
}

int save_statues()
{
    content_save_file f;
    if (!content_save_open(&f, "statues"))
        return 0;
    int ok = 1;
    auto or_null = [](const char* name) { return name ? name : "null"; };
    for (int i = first_file_statue > 0 ? first_file_statue : 0; i < statue_list.count && ok; i++) {
        const statue* s = grow_array_at<statue>(&statue_list, i);
        ok = stream_printf(f.s, "[%f %f %f] %f %s %s %s\n", double(s->x), double(s->offset), double(s->z),
                 double(s->yaw), or_null(s->model_file), or_null(s->texture_file), or_null(s->shape_file)) > 0;
    }
    return content_save_close(&f, ok);
}
