// The texture cache: every texture by file name, loaded once. Also the
// image cache for pictures kept in memory, LINK aliases, ANIM1 animations
// and the clean-up of what the current track no longer uses.
//
// Both caches load through one pipeline: the name is resolved once (a '!'
// prefix, then the alias table, then the cache), the file is opened once and
// its first token picks the reader. LINK files work the same for both: the
// alias they leave serves textures and images alike, so a track picture
// that is a link shows whichever way the ground is drawn.

#include "render_local.h"

#include "files/files.h"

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

// Appends to one of the cache lists, made on first use.
template <typename T> void cache_list_append(grow_array* list, const T& value)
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

// Exact match, else the first match ignoring case; warns on the latter.
template <typename T> T* cache_find(grow_array* list, const char* name)
{
    for (int i = 0; i < list->count; i++) {
        T* r = record_at<T>(list, i);
        if (strcmp(r->name, name) == 0)
            return r;
        if (strcasecmp(r->name, name) == 0) {
            console_printf("Warning: case mismatch on '%.900s'", name);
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
// that stay inside the data folders; any other is treated as a missing file.
int data_name_ok(const char* name)
{
    return name[0] == '@' && data_name_is_safe(name);
}

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

// A requested name after the '!' prefix and the alias table.
struct picture_request {
    const char* name; // the cache key
    int drop;         // mip levels to drop (texture_detail, 0 for '!')
};

// The one name step of both caches: the '!' prefix, the alias table (once:
// an alias's target is not looked up again), then the cache itself. The
// cached entry, or null with the request filled in for loading.
template <typename T> T* resolve_name(grow_array* cache, const char* requested, picture_request* request)
{
    *request = {requested, texture_detail};
    if (request->name[0] == '!') {
        request->drop = 0;
        request->name++;
    }
    for (int i = 0; i < alias_list.count; i++) {
        const texture_alias* alias = grow_array_at<texture_alias>(&alias_list, i);
        if (strcmp(alias->name, request->name) == 0) {
            request->name = alias->target;
            break;
        }
    }
    ensure(cache, int(sizeof(T*)));
    return cache_find<T>(cache, request->name);
}

// A cache hit takes the current generation; 1 when it was stale (0 marks
// what was loaded before the first track and is never stale).
int stamp_generation(int32_t* generation)
{
    if (*generation == 0 || *generation == texture_generation)
        return 0;
    *generation = texture_generation;
    return 1;
}

// Opens a picture file and reads its first token; null when it does not
// open (said only when debugging).
stream* picture_open(const char* name, picture_format* format, char token[16])
{
    stream* s = stream_open(name, "rb");
    if (!s) {
        if (debug_level > 0)
            console_printf("Can't open texture \"%.900s\"", name);
        return nullptr;
    }
    *format = picture_sniff(s, token);
    return s;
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

// Follows a LINK file (the stream behind its token; closed here) with the
// cache's own loader, and returns the loader's entry for the target.
template <typename T> T* load_link(stream* s, const char* name, T* (*load)(const char*))
{
    char target[1024];
    int got = stream_read(s, target, sizeof target - 1);
    target[got > 0 ? got : 0] = 0;
    stream_close(s);
    trim(target);

    // Until the target is known the name stands for the placeholder, so a
    // chain of links that comes back here ends at white.
    cache_list_append(&alias_list, texture_alias{intern_string(name), intern_string("@colors/white.png")});
    int alias_index = alias_list.count - 1;
    if (!data_name_ok(target)) {
        console_printf("Warning: bad LINK target in '%.900s'", name);
        return nullptr;
    }
    T* entry = load(target);
    if (entry)
        grow_array_at<texture_alias>(&alias_list, alias_index)->target = intern_string(entry->name);
    return entry;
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
                console_printf("Error reading .seq frame %d", i);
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
            bool safe = data_name_ok(line);
            if (!safe)
                console_printf("Warning: bad frame name in '%.900s'", name);
            char* info = nullptr;
            if (!safe || !png_read_texture(line, &image.pixels, &image.width, &image.height, &image.channels, &info)) {
                console_printf("Can't read %.900s", line);
                break;
            }
            free(info);
        } else {
            console_printf("Error reading .seq frame %d", i);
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
        console_printf("Can't read animation '%.900s'", name);
        return 0;
    }
    return 1;
}

texture_id load_anim(stream* s, const char* name, int flags, int* width, int* height)
{
    int length = 0, image_total = 0, frame_time = 0, loop = 0;
    if (stream_scanf(s, "%d %d %d %d", &length, &image_total, &frame_time, &loop) != 4 || length <= 0
        || image_total <= 0 || length > anim_max_length || image_total > anim_max_images || frame_time <= 0) {
        console_printf("Bad animation header in '%.900s'", name);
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
            console_printf("Bad animation sequence in '%.900s'", name);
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
    cache_list_append(&anim_list, anim);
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

namespace {

// The texture of a picture read from a file; 0 when GL refused it.
texture_id texture_from_picture(const loaded_picture& p, picture_format format, int drop, int flags)
{
    if (format == picture_png) {
        if (p.info && strstr(p.info, "[compress]"))
            flags |= texture_compress;
        if (texture_compression == 0)
            flags &= ~texture_compress;
        else if (texture_compression == 2)
            flags |= texture_compress;
    }
    return texture_create_scaled(p.pixels, p.width, p.height, p.channels, drop, flags);
}

texture_record* texture_entry(const char* requested)
{
    uint32_t memory_before = texture_memory_used;
    picture_request request;
    if (texture_record* hit = resolve_name<texture_record>(&texture_list, requested, &request)) {
        // The new track uses it: its memory counts again.
        if (stamp_generation(&hit->generation))
            texture_memory_used += uint32_t(hit->bytes);
        return hit;
    }
    const char* name = request.name;

    picture_format format;
    char token[16];
    stream* s = picture_open(name, &format, token);
    if (!s)
        return nullptr;
    if (format == picture_link)
        return load_link(s, name, texture_entry);

    int flags = wrap_flags_from_name(name);
    texture_id id = 0;
    loaded_picture p = {};
    if (format == picture_anim) {
        id = load_anim(s, name, flags, &p.width, &p.height);
    } else if (picture_read_format(format, token, s, name, 0, &p)) {
        id = texture_from_picture(p, format, request.drop, flags);
        free(p.pixels);
    }
    stream_close(s);
    if (!id) {
        free(p.info);
        return nullptr;
    }
    if (!is_power_of_two(p.width) || !is_power_of_two(p.height))
        console_printf("Warning: Non power of 2 texture '%.950s'", name);

    size_t header = sizeof(texture_record);
    texture_record* r = static_cast<texture_record*>(checked_malloc(header + strlen(name) + 1));
    r->id = id;
    r->generation = texture_generation;
    r->bytes = int32_t(texture_memory_used - memory_before);
    r->info = p.info;
    r->name = copy_name_after(r, header, name);
    cache_list_append(&texture_list, r);
    return r;
}

texture_record* texture_entry_of(texture_id id)
{
    for (int i = 0; i < texture_list.count; i++) {
        texture_record* r = record_at<texture_record>(&texture_list, i);
        if (r->id == id)
            return r;
    }
    return nullptr;
}

} // namespace

texture_id texture_load(const char* requested)
{
    texture_record* r = texture_entry(requested);
    return r ? r->id : 0;
}

const char* texture_name(texture_id id)
{
    texture_record* r = texture_entry_of(id);
    return r ? r->name : nullptr;
}

const char* texture_info(texture_id id)
{
    texture_record* r = texture_entry_of(id);
    return r ? r->info : nullptr;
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

namespace {

image_record* image_entry(const char* requested)
{
    picture_request request;
    if (image_record* hit = resolve_name<image_record>(&image_list, requested, &request)) {
        stamp_generation(&hit->generation); // images count no texture memory
        return hit;
    }
    const char* name = request.name;

    picture_format format;
    char token[16];
    stream* s = picture_open(name, &format, token);
    if (!s)
        return nullptr;
    if (format == picture_link)
        return load_link(s, name, image_entry);
    loaded_picture p = {};
    int ok = picture_read_format(format, token, s, name, 0, &p);
    stream_close(s);
    if (!ok)
        return nullptr;
    free(p.info);
    uint8_t* pixels = image_reduce(p.pixels, &p.width, &p.height, p.channels, request.drop);
    if (p.channels == 3) {
        uint8_t* rgba = image_widen_rgba_chain(pixels, p.width, p.height);
        free(pixels);
        pixels = rgba;
    }

    size_t header = sizeof(image_record);
    image_record* r = static_cast<image_record*>(checked_malloc(header + strlen(name) + 1));
    r->width = p.width;
    r->height = p.height;
    r->channels = 4;
    r->pixels = pixels;
    r->generation = texture_generation;
    r->bytes = int32_t(size_t(p.width) * size_t(p.height) * 4);
    r->name = copy_name_after(r, header, name);
    cache_list_append(&image_list, r);
    return r;
}

} // namespace

int image_load(const char* requested, uint8_t** pixels, int* width, int* height)
{
    image_record* r = image_entry(requested);
    if (!r)
        return 0;
    *pixels = r->pixels;
    *width = r->width;
    *height = r->height;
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
    for (int i = texture_list.count - 1; i >= 0; i--) {
        texture_record* r = record_at<texture_record>(&texture_list, i);
        if (r->generation == 0 || r->generation == texture_generation)
            continue;
        if (debug_level > 0)
            console_printf("deleting tid %d (%.900s)", int(r->id), r->name);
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
            console_printf("deleting image %.900s", r->name);
        free(r->pixels);
        free(r);
        list_remove(&image_list, i);
    }
    for (int i = anim_list.count - 1; i >= 0; i--) {
        texture_anim* anim = record_at<texture_anim>(&anim_list, i);
        if (texture_entry_of(anim->id))
            continue;
        if (debug_level > 0)
            console_printf("deleting anim %d for tid %d", i, int(anim->id));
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

namespace {

// The track world loads its pictures through the texture and image caches
// even where no GL is set up (its readers and writers, and their tests):
// wherever the caches are part of the program, the renderer's calls up are
// filled as it starts.
struct track_calls_filler {
    track_calls_filler() { render_track_calls_fill(); }
} track_calls_filled;

} // namespace
