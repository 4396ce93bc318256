// The texture cache: every texture by file name, loaded once. Also the
// image cache for pictures kept in memory, LINK aliases, ANIM1 animations
// and the clean-up of what the current track no longer uses.

#include "render_local.h"

#include "files/files.h"
#include "game/game.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

int texture_generation;

namespace {

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

struct texture_record {
    texture_id id;
    int32_t generation; // 0: loaded before the first track, kept for the run
    int32_t bytes;      // growth of texture_memory_used while it loaded
    char* info;         // PNG text chunks and ".info" side file, or null
    char* name;         // the cache key, stored in the same block
};

struct texture_alias {
    const char* name;   // interned
    const char* target; // interned
};

struct anim_image {
    int width;
    int height;
    int channels;
    uint8_t* pixels; // with its chain
};

struct texture_anim {
    texture_id id;
    int length;     // sequence entries
    int shown;      // index into images
    int frame_time; // ticks per sequence entry
    int loop;
    int start_tick;
    int stopped;
    int image_count;
    anim_image* images;
    int* sequence;
};

struct image_record {
    int width;
    int height;
    int channels; // always 4
    uint8_t* pixels;
    int32_t generation;
    int32_t bytes; // level 0
    char* name;
};

grow_array texture_list;   // texture_record*
grow_array alias_list;     // texture_alias
grow_array anim_list;      // texture_anim*
grow_array image_list;     // image_record*

void ensure(grow_array* list, int element_size)
{
    if (!list->items)
        grow_array_init(list, element_size);
}

template <typename T> void list_append(grow_array* list, const T& value)
{
    ensure(list, int(sizeof(T)));
    if (!grow_array_append(list, &value))
        out_of_memory();
}

void list_remove(grow_array* list, int index)
{
    char* items = static_cast<char*>(list->items);
    size_t size = size_t(list->element_size);
    memmove(items + size_t(index) * size, items + size_t(index + 1) * size, size_t(list->count - index - 1) * size);
    list->count--;
}

template <typename T> T* record_at(const grow_array* list, int index)
{
    return *grow_array_at<T*>(list, index);
}

char* copy_name_after(void* block, size_t header, const char* name)
{
    char* copy = static_cast<char*>(block) + header;
    strcpy(copy, name);
    return copy;
}

void print(const char* format, const char* a)
{
    char message[1024];
    snprintf(message, sizeof message, format, a);
    console_print(message);
}

void print_int(const char* format, int a)
{
    char message[1024];
    snprintf(message, sizeof message, format, a);
    console_print(message);
}

// Exact match, else the first match ignoring case; warns on the latter.
template <typename T> T* cache_find(grow_array* list, const char* name)
{
    for (int i = 0; i < list->count; i++) {
        T* r = record_at<T>(list, i);
        if (strcmp(r->name, name) == 0)
            return r;
        if (strcasecmp(r->name, name) == 0) {
            print("Warning: case mismatch on '%.900s'", name);
            return r;
        }
    }
    return nullptr;
}

int wrap_flags_from_name(const char* name)
{
    int flags = 0;
    if (strstr(name, "-hrepeat."))
        flags |= texture_repeat_s;
    if (strstr(name, "-vrepeat."))
        flags |= texture_repeat_t;
    if (strstr(name, "-repeat."))
        flags |= texture_repeat_s | texture_repeat_t;
    return flags;
}

// Names inside data files (LINK targets, ANIM1 pictures) must be '@' names
// that stay inside the data folders.
int data_name_ok(const char* name)
{
    return name[0] == '@' && data_name_is_safe(name);
}

void trim(char* text)
{
    size_t length = strlen(text);
    while (length && (text[length - 1] == ' ' || text[length - 1] == '\t' || text[length - 1] == '\n'
               || text[length - 1] == '\r'))
        text[--length] = 0;
    size_t start = strspn(text, " \t\r\n");
    memmove(text, text + start, length - start + 1);
}

// ---------------------------------------------------------------------------
// LINK files
// ---------------------------------------------------------------------------

texture_id load_link(stream* s, const char* name)
{
    char target[1024];
    int got = stream_read(s, target, sizeof target - 1);
    target[got > 0 ? got : 0] = 0;
    stream_close(s);
    trim(target);

    // Until the target is known the name stands for the placeholder, so a
    // chain of links that comes back here ends at white.
    list_append(&alias_list, texture_alias{intern_string(name), intern_string("@colors/white.png")});
    int alias_index = alias_list.count - 1;
    if (!data_name_ok(target)) {
        print("Warning: bad LINK target in '%.900s'", name);
        return 0;
    }
    texture_id id = texture_load(target);
    if (!id)
        return 0;
    for (int i = 0; i < texture_list.count; i++) {
        texture_record* r = record_at<texture_record>(&texture_list, i);
        if (r->id == id) {
            grow_array_at<texture_alias>(&alias_list, alias_index)->target = intern_string(r->name);
            break;
        }
    }
    return id;
}

// ---------------------------------------------------------------------------
// ANIM1 files
// ---------------------------------------------------------------------------

constexpr int anim_max_images = 1024;
constexpr int anim_max_length = 65536;

void anim_free(texture_anim* anim)
{
    for (int i = 0; i < anim->image_count; i++)
        free(anim->images[i].pixels);
    free(anim->images);
    free(anim->sequence);
    free(anim);
}

// Reads the frames of the sequence; 0 when the file is rejected.
int anim_read_frames(stream* s, texture_anim* anim, int image_total, const char* name)
{
    for (int i = 0; i < image_total; i++) {
        char token[16] = {};
        if (stream_scanf(s, "%15s", token) != 1)
            break;
        anim_image image = {};
        if (strcmp(token, "V7") == 0) {
            if (!delta_image_read(token, s, 4, &image.pixels, &image.width, &image.height)) {
                print_int("Error reading .seq frame %d", i);
                break;
            }
            image.channels = 4;
        } else if (strcmp(token, "PNG") == 0) {
            char line[1024];
            if (!stream_gets(s, line, sizeof line)) {
                console_print("EOF while reading .seq");
                break;
            }
            trim(line);
            char* info = nullptr;
            if (!data_name_ok(line)
                || !png_read_texture(line, &image.pixels, &image.width, &image.height, &image.channels, &info)) {
                print("Can't read %.900s", line);
                break;
            }
            free(info);
        } else {
            print_int("Error reading .seq frame %d", i);
            break;
        }
        if (anim->image_count > 0) {
            const anim_image& first = anim->images[0];
            const char* problem = nullptr;
            if (image.width != first.width || image.height != first.height)
                problem = "Width/height mismatch reading .seq";
            else if (image.channels != first.channels)
                problem = "Depth mismatch reading .seq";
            if (problem) {
                console_print(problem);
                free(image.pixels);
                return 0;
            }
        }
        anim->images[anim->image_count++] = image;
    }
    if (anim->image_count < image_total) {
        print("Can't read animation '%.900s'", name);
        return 0;
    }
    return 1;
}

texture_id load_anim(stream* s, const char* name, int flags, int* width, int* height)
{
    int length = 0, image_total = 0, frame_time = 0, loop = 0;
    if (stream_scanf(s, "%d %d %d %d", &length, &image_total, &frame_time, &loop) != 4 || length <= 0
        || image_total <= 0 || length > anim_max_length || image_total > anim_max_images || frame_time <= 0) {
        print("Bad animation header in '%.900s'", name);
        return 0;
    }
    texture_anim* anim = static_cast<texture_anim*>(checked_malloc(sizeof(texture_anim)));
    *anim = {};
    anim->length = length;
    anim->frame_time = frame_time;
    anim->loop = loop != 0;
    anim->images = static_cast<anim_image*>(checked_malloc(sizeof(anim_image) * size_t(image_total)));
    anim->sequence = static_cast<int*>(checked_malloc(sizeof(int) * size_t(length)));
    for (int i = 0; i < length; i++) {
        if (stream_scanf(s, "%d ", &anim->sequence[i]) != 1 || anim->sequence[i] < 0
            || anim->sequence[i] >= image_total) {
            print("Bad animation sequence in '%.900s'", name);
            anim_free(anim);
            return 0;
        }
    }
    if (!anim_read_frames(s, anim, image_total, name)) {
        anim_free(anim);
        return 0;
    }
    anim->shown = anim->sequence[0];
    const anim_image& shown = anim->images[anim->shown];
    anim->id = texture_create(shown.pixels, shown.width, shown.height, shown.channels, flags);
    list_append(&anim_list, anim);
    *width = shown.width;
    *height = shown.height;
    return anim->id;
}

texture_anim* anim_find(texture_id id)
{
    for (int i = 0; i < anim_list.count; i++) {
        texture_anim* anim = record_at<texture_anim>(&anim_list, i);
        if (anim->id == id)
            return anim;
    }
    return nullptr;
}

void anim_show(texture_anim* anim, int image_index)
{
    const anim_image& image = anim->images[image_index];
    GLenum format = image.channels == 4 ? GL_RGBA : GL_RGB;
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, anim->id);
    // Every level the texture was made with, as texture_create uploaded them.
    const uint8_t* level = image.pixels;
    for (int i = 0; (image.width >> i) || (image.height >> i); i++) {
        int w = (image.width >> i) ? image.width >> i : 1;
        int h = (image.height >> i) ? image.height >> i : 1;
        glTexSubImage2D(GL_TEXTURE_2D, i, 0, 0, w, h, format, GL_UNSIGNED_BYTE, level);
        level += size_t(w) * size_t(h) * size_t(image.channels);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    anim->shown = image_index;
}

} // namespace

// ---------------------------------------------------------------------------
// Texture cache
// ---------------------------------------------------------------------------

texture_id texture_load(const char* requested)
{
    uint32_t memory_before = texture_memory_used;
    int drop = texture_detail;
    const char* name = requested;
    if (name[0] == '!') {
        drop = 0;
        name++;
    }
    for (int i = 0; i < alias_list.count; i++) {
        const texture_alias* alias = grow_array_at<texture_alias>(&alias_list, i);
        if (strcmp(alias->name, name) == 0) {
            name = alias->target;
            break;
        }
    }
    ensure(&texture_list, int(sizeof(texture_record*)));
    if (texture_record* hit = cache_find<texture_record>(&texture_list, name)) {
        if (hit->generation != 0 && hit->generation != texture_generation) {
            hit->generation = texture_generation;
            texture_memory_used += uint32_t(hit->bytes);
        }
        return hit->id;
    }

    stream* s = stream_open(name, "rb");
    if (!s) {
        if (debug_level > 0)
            print("Can't open texture \"%.900s\"", name);
        return 0;
    }
    char token[16] = {};
    if (stream_scanf(s, "%15s", token) != 1) {
        stream_close(s);
        return 0;
    }
    int flags = wrap_flags_from_name(name);
    texture_id id = 0;
    int width = 0, height = 0;
    uint8_t* pixels = nullptr;
    if (!strcmp(token, "V7") || !strcmp(token, "V6")) {
        int channels = token[1] == '7' ? 4 : 3;
        if (delta_image_read(token, s, channels, &pixels, &width, &height))
            id = texture_create_scaled(pixels, width, height, channels, drop, flags);
    } else if (!strcmp(token, "P3") || !strcmp(token, "P6")) {
        if (ppm_read(token, s, &pixels, &width, &height))
            id = texture_create_scaled(pixels, width, height, 3, drop, flags);
    } else if (!strcmp(token, "ANIM1")) {
        id = load_anim(s, name, flags, &width, &height);
    } else if (!strcmp(token, "LINK")) {
        return load_link(s, name);
    }
    free(pixels);
    stream_close(s);

    char* info = nullptr;
    if (!id) {
        int channels = 0;
        if (!png_read_texture(name, &pixels, &width, &height, &channels, &info))
            return 0;
        if (info && strstr(info, "[compress]"))
            flags |= texture_compress;
        if (texture_compression == 0)
            flags &= ~texture_compress;
        else if (texture_compression == 2)
            flags |= texture_compress;
        id = texture_create_scaled(pixels, width, height, channels, drop, flags);
        free(pixels);
        if (!id) {
            free(info);
            return 0;
        }
    }
    if (!is_power_of_two(width) || !is_power_of_two(height))
        print("Warning: Non power of 2 texture '%.950s'", name);

    size_t header = sizeof(texture_record);
    texture_record* r = static_cast<texture_record*>(checked_malloc(header + strlen(name) + 1));
    r->id = id;
    r->generation = texture_generation;
    r->bytes = int32_t(texture_memory_used - memory_before);
    r->info = info;
    r->name = copy_name_after(r, header, name);
    list_append(&texture_list, r);
    return id;
}

const char* texture_name(texture_id id)
{
    for (int i = 0; i < texture_list.count; i++) {
        texture_record* r = record_at<texture_record>(&texture_list, i);
        if (r->id == id)
            return r->name;
    }
    return nullptr;
}

const char* texture_info(texture_id id)
{
    for (int i = 0; i < texture_list.count; i++) {
        texture_record* r = record_at<texture_record>(&texture_list, i);
        if (r->id == id)
            return r->info;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Animations
// ---------------------------------------------------------------------------

void texture_anim_start(texture_id id, int tick)
{
    if (texture_anim* anim = anim_find(id)) {
        anim->start_tick = tick;
        anim->stopped = 0;
    }
}

void texture_anim_stop(texture_id id)
{
    if (texture_anim* anim = anim_find(id))
        anim->stopped = 1;
}

void texture_anims_update(int tick)
{
    if (tick < 0)
        return;
    for (int i = 0; i < anim_list.count; i++) {
        texture_anim* anim = record_at<texture_anim>(&anim_list, i);
        if (anim->stopped)
            continue;
        int elapsed = tick - anim->start_tick;
        int step = (elapsed > 0 ? elapsed : 0) / anim->frame_time;
        step = anim->loop ? step % anim->length : (step < anim->length - 1 ? step : anim->length - 1);
        int image = anim->sequence[step];
        if (image != anim->shown)
            anim_show(anim, image);
    }
}

// ---------------------------------------------------------------------------
// Image cache
// ---------------------------------------------------------------------------

int image_load(const char* requested, uint8_t** out_pixels, int* out_width, int* out_height)
{
    int drop = texture_detail;
    const char* name = requested;
    if (name[0] == '!') {
        drop = 0;
        name++;
    }
    ensure(&image_list, int(sizeof(image_record*)));
    if (image_record* hit = cache_find<image_record>(&image_list, name)) {
        if (hit->generation != 0 && hit->generation != texture_generation)
            hit->generation = texture_generation;
        *out_pixels = hit->pixels;
        *out_width = hit->width;
        *out_height = hit->height;
        return 1;
    }

    stream* s = stream_open(name, "rb");
    if (!s) {
        if (debug_level > 0)
            print("Can't open texture \"%.900s\"", name);
        return 0;
    }
    char token[16] = {};
    uint8_t* pixels = nullptr;
    int width = 0, height = 0, channels = 0, ok = 0;
    if (stream_scanf(s, "%15s", token) == 1) {
        if (!strcmp(token, "V7") || !strcmp(token, "V6")) {
            channels = token[1] == '7' ? 4 : 3;
            ok = delta_image_read(token, s, channels, &pixels, &width, &height);
        } else if (!strcmp(token, "P3") || !strcmp(token, "P6")) {
            channels = 3;
            ok = ppm_read(token, s, &pixels, &width, &height);
        }
    }
    stream_close(s);
    if (!ok) {
        char* info = nullptr;
        if (!png_read_texture(name, &pixels, &width, &height, &channels, &info))
            return 0;
        free(info);
    }
    pixels = image_reduce(pixels, &width, &height, channels, drop);
    if (channels == 3) {
        uint8_t* rgba = image_widen_rgba_chain(pixels, width, height);
        free(pixels);
        pixels = rgba;
    }

    size_t header = sizeof(image_record);
    image_record* r = static_cast<image_record*>(checked_malloc(header + strlen(name) + 1));
    r->width = width;
    r->height = height;
    r->channels = 4;
    r->pixels = pixels;
    r->generation = texture_generation;
    r->bytes = int32_t(size_t(width) * size_t(height) * 4);
    r->name = copy_name_after(r, header, name);
    list_append(&image_list, r);
    *out_pixels = pixels;
    *out_width = width;
    *out_height = height;
    return 1;
}

const char* image_name(const uint8_t* pixels)
{
    for (int i = 0; i < image_list.count; i++) {
        image_record* r = record_at<image_record>(&image_list, i);
        if (r->pixels == pixels)
            return r->name;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Clean-up at a track change
// ---------------------------------------------------------------------------

void textures_delete_unused()
{
    char message[1024];
    for (int i = texture_list.count - 1; i >= 0; i--) {
        texture_record* r = record_at<texture_record>(&texture_list, i);
        if (r->generation == 0 || r->generation == texture_generation)
            continue;
        if (debug_level > 0) {
            snprintf(message, sizeof message, "deleting tid %d (%.900s)", int(r->id), r->name);
            console_print(message);
        }
        GLuint id = r->id;
        glDeleteTextures(1, &id);
        free(r->info);
        free(r);
        list_remove(&texture_list, i);
    }
    for (int i = image_list.count - 1; i >= 0; i--) {
        image_record* r = record_at<image_record>(&image_list, i);
        if (r->generation == 0 || r->generation == texture_generation)
            continue;
        if (debug_level > 0)
            print("deleting image %.900s", r->name);
        free(r->pixels);
        free(r);
        list_remove(&image_list, i);
    }
    for (int i = anim_list.count - 1; i >= 0; i--) {
        texture_anim* anim = record_at<texture_anim>(&anim_list, i);
        if (texture_name(anim->id))
            continue;
        if (debug_level > 0) {
            snprintf(message, sizeof message, "deleting anim %d for tid %d", i, int(anim->id));
            console_print(message);
        }
        anim_free(anim);
        list_remove(&anim_list, i);
    }
}

void texture_caches_forget()
{
    for (int i = 0; i < texture_list.count; i++) {
        texture_record* r = record_at<texture_record>(&texture_list, i);
        GLuint id = r->id;
        glDeleteTextures(1, &id);
        free(r->info);
        free(r);
    }
    texture_list.count = 0;
    for (int i = 0; i < image_list.count; i++) {
        image_record* r = record_at<image_record>(&image_list, i);
        free(r->pixels);
        free(r);
    }
    image_list.count = 0;
    for (int i = 0; i < anim_list.count; i++)
        anim_free(record_at<texture_anim>(&anim_list, i));
    anim_list.count = 0;
    alias_list.count = 0;
}
