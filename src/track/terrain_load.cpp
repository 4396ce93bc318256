// Loading a track's terrain: the height field, its lighting, tile types and
// tile map, the renderer's per-terrain state and placeholder textures, and
// the decals.

#include "track/track_local.h"

#include "files/files.h"
#include "files/int_math.h"
#include "game/game.h"
#include "render/render.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <climits>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A message line through the console, formatted.
void report(const char* format, ...) __attribute__((format(printf, 1, 2)));
void report(const char* format, ...)
{
    char text[1100];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    console_print(text);
}

void* zeroed(size_t bytes)
{
    void* p = checked_malloc(bytes);
    memset(p, 0, bytes);
    return p;
}

// Side of the low-detail texture of section row or column c: the 384 grid
// cells it covers plus a margin of 64 on each side, in a power of two of at
// most 512 texels.
int lowres_side(const terrain* t, int c)
{
    int side = next_power_of_two(2 * (1 << t->size_log2) - 384 * c + 128);
    return side < 512 ? side : 512;
}

// The fixed part of the header check: the values a height field must have
// before anything is sized from them. Null when they are sound.
const char* header_problem(int n, float spacing, float low, float high)
{
    if (n < terrain_min_size_log2 || n > terrain_max_size_log2)
        return "size level outside 7 to 12";
    if (!std::isfinite(spacing) || !(spacing > 0.0f))
        return "spacing not a finite number above 0";
    if (!std::isfinite(low) || !std::isfinite(high))
        return "height range not finite";
    if (low > high)
        return "minimum height above maximum";
    return nullptr;
}

// ---------------------------------------------------------------------------
// Heights
// ---------------------------------------------------------------------------

// The height a 16-bit sample stands for; 65535 gives the maximum exactly.
float sample_height(const terrain* t, unsigned v)
{
    double range = double(t->max_height) - double(t->min_height);
    return float(double(t->min_height) + double(v) * range * (1.0 / 65535.0));
}

// The samples that follow the ':' of terrain.hf, two bytes each, low byte
// first. Bytes past the end of the file read as 255.
void read_inline_samples(terrain* t, stream* s, ripemd160_ctx* digest)
{
    int n = t->grid_size;
    size_t row_bytes = size_t(n) * 2;
    uint8_t* row = static_cast<uint8_t*>(checked_malloc(row_bytes));
    for (int j = 0; j < n; j++) {
        int got = stream_read(s, row, int(row_bytes));
        if (got < 0)
            got = 0;
        memset(row + got, 0xFF, row_bytes - size_t(got));
        ripemd160_update(digest, row, row_bytes);
        float* out = &t->heights[size_t(j) * size_t(n)];
        for (int i = 0; i < n; i++)
            out[i] = sample_height(t, unsigned(row[2 * i]) | (unsigned(row[2 * i + 1]) << 8));
    }
    free(row);
}

// The samples of terrain.png; a smaller image repeats its last column and
// row. An image that cannot be read leaves the field flat at the minimum.
void read_png_samples(terrain* t, const char* folder, ripemd160_ctx* digest)
{
    int n = t->grid_size;
    char* path = path_join(folder, "/terrain.png");
    if (!path)
        out_of_memory();
    uint16_t* samples = nullptr;
    int w = 0, h = 0;
    int ok = png_read_grey16(path, &samples, &w, &h);
    free(path);
    if (!ok || w < 1 || h < 1) {
        free(samples);
        for (size_t k = 0; k < size_t(n) * size_t(n); k++)
            t->heights[k] = t->min_height;
        return;
    }
    uint8_t* row = static_cast<uint8_t*>(checked_malloc(size_t(n) * 2));
    for (int j = 0; j < n; j++) {
        const uint16_t* source = samples + size_t(j < h ? j : h - 1) * size_t(w);
        float* out = &t->heights[size_t(j) * size_t(n)];
        for (int i = 0; i < n; i++) {
            unsigned v = source[i < w ? i : w - 1];
            row[2 * i] = uint8_t(v & 0xFF);
            row[2 * i + 1] = uint8_t(v >> 8);
            out[i] = sample_height(t, v);
        }
        ripemd160_update(digest, row, size_t(n) * 2);
    }
    free(row);
    free(samples);
}

// Steps 2 to 8: terrain.hf and the samples, the level-of-detail arrays and
// their first complete error pass. 0 when the height field is missing or its
// header is bad; nothing is allocated then.
int load_heights(terrain* t, const char* folder)
{
    stream* s = track_file_open(folder, "terrain.hf", "rb", 1);
    if (!s)
        return 0;
    int n = 0;
    float spacing = 0.0f, low = 0.0f, high = 0.0f;
    if (stream_scanf(s, "%d %f %f %f ", &n, &spacing, &low, &high) != 4) {
        console_print("Bad height field parameters");
        console_print("Error reading heights");
        stream_close(s);
        return 0;
    }
    if (const char* problem = header_problem(n, spacing, low, high)) {
        console_print("Bad height field parameters");
        report("Height field: %s (size level %d, spacing %g, heights %g to %g)", problem, n, double(spacing),
            double(low), double(high));
        stream_close(s);
        return 0;
    }
    bool inline_samples = stream_getc(s) == ':';

    // Sizes in 64 bits: a size level of 12 already has 67 million points.
    int64_t tiles = int64_t(1) << n;
    int64_t grid = 2 * tiles + 1;
    int64_t nodes = 4 * tiles * tiles / 3;
    t->spacing = spacing;
    t->size_log2 = n;
    t->grid_size = int32_t(grid);
    t->field_size = float(2 * tiles) * spacing;
    t->tile_size = 2.0f * spacing;
    t->lod_detail = terrain_lod_detail;
    t->max_height = high;
    t->min_height = low;
    t->height_generation = 1;
    for (int32_t& word : t->lod_state)
        word = 0;
    t->lod_state[3] = n;
    t->lod_split = static_cast<uint8_t*>(zeroed(size_t((nodes + 7) / 8)));
    t->heights = static_cast<float*>(checked_malloc(size_t(grid * grid) * sizeof(float)));

    ripemd160_ctx digest;
    ripemd160_init(&digest);
    if (inline_samples)
        read_inline_samples(t, s, &digest);
    else
        read_png_samples(t, folder, &digest);
    ripemd160_final(&digest);
    if (debug_level >= 2) {
        char hex[41];
        for (int k = 0; k < 20; k++)
            snprintf(hex + 2 * k, 3, "%02x", digest.digest[k]);
        tovl_log("%s\n", hex);
    }

    t->lod_errors = static_cast<float*>(zeroed(size_t(nodes) * sizeof(float)));
    t->lod_errors_next = static_cast<float*>(zeroed(size_t(nodes) * sizeof(float)));
    terrain_lod_compute(t, INT_MAX);
    stream_close(s);
    return 1;
}

// ---------------------------------------------------------------------------
// Rendering method
// ---------------------------------------------------------------------------

// Step 9: framebuffer objects when asked for and the driver gives one;
// CopyTexSubImage when asked for; TexSubImage otherwise. Only framebuffer
// objects take blocks above 256 texels.
void choose_render_method(terrain* t, int method)
{
    int capped = ground_block_size < 256 ? ground_block_size : 256;
    if (method == 3 && gl_caps.has_framebuffer_object && gl_ext_procs.glGenFramebuffersEXT) {
        GLuint name = 0;
        gl_ext_procs.glGenFramebuffersEXT(1, &name);
        if (name) {
            t->framebuffer = name;
            t->block_size = ground_block_size;
            t->render_method = 3;
        }
    }
    if (t->render_method != 3) {
        t->block_size = capped;
        t->render_method = method == 2 ? 2 : 1;
    }
    static const char* const messages[] = {
        "Terrain texture rendering with TexSubImage",
        "Terrain texture rendering with CopyTexSubImage",
        "Terrain texture rendering with framebuffer objects",
    };
    console_print(messages[t->render_method - 1]);
}

// ---------------------------------------------------------------------------
// Shading, shadows, tiles, tile map
// ---------------------------------------------------------------------------

// Step 11: shadingx2.ppm holds the light at the record's half scale;
// shading.ppm at full scale, halved here.
int load_shading(terrain* t, const char* folder)
{
    bool halve = false;
    stream* s = track_file_open(folder, "shadingx2.ppm", "rb", 0);
    if (!s) {
        s = track_file_open(folder, "shading.ppm", "rb", 1);
        if (!s)
            return 0;
        halve = true;
    }
    uint8_t* pixels = nullptr;
    int w = 0, h = 0;
    int ok = image_read_rgb(s, &pixels, &w, &h);
    stream_close(s);
    if (!ok) {
        console_print("Error reading shading");
        return 0;
    }
    if (w != t->grid_size || h != t->grid_size) {
        report("Bad shading dimensions (%dx%d)", w, h);
        free(pixels);
        return 0;
    }
    t->shading = pixels;
    if (halve) {
        size_t bytes = size_t(w) * size_t(h) * 3;
        for (size_t k = 0; k < bytes; k++)
            t->shading[k] >>= 1;
    }
    return 1;
}

// Step 12: shadows.pgm stores the light reaching each point; the record keeps
// its inverse, the shadow. No file: nothing is shadowed.
int load_shadows(terrain* t, const char* folder)
{
    size_t points = size_t(t->grid_size) * size_t(t->grid_size);
    stream* s = track_file_open(folder, "shadows.pgm", "rb", 0);
    if (!s) {
        t->shadows = static_cast<uint8_t*>(zeroed(points));
        return 1;
    }
    uint8_t* pixels = nullptr;
    int w = 0, h = 0;
    int ok = pgm_read(s, &pixels, &w, &h);
    stream_close(s);
    if (!ok) {
        console_print("Error reading shadows");
        return 0;
    }
    if (w != t->grid_size || h != t->grid_size) {
        tovl_log("Bad shadow dimensions (%dx%d)\n", w, h);
        free(pixels);
        return 0;
    }
    for (size_t k = 0; k < points; k++)
        pixels[k] = uint8_t(255 - pixels[k]);
    t->shadows = pixels;
    return 1;
}

// Step 14: tileinfo, else the older texturelist. A track must define at
// least one tile type for its tile map to point at.
int load_tile_types(terrain* t, const char* folder)
{
    int defined = 0;
    const char* source = "tileinfo";
    if (stream* s = track_file_open(folder, "tileinfo", "rb", 0)) {
        defined = tileinfo_read(t, s);
        stream_close(s);
    } else {
        source = "texturelist";
        stream* list = track_file_open(folder, "texturelist", "rb", 1);
        if (!list)
            return 0;
        defined = texturelist_read(t, list);
        stream_close(list);
    }
    if (!defined) {
        report("No tile types in '%.900s/%s'", folder, source);
        return 0;
    }
    return 1;
}

// Step 15: one byte per tile; values past the last tile type become the last
// one, and tiles past the end of a short file are tile 0.
int load_tilemap(terrain* t, const char* folder)
{
    stream* s = track_file_open(folder, "tilemap", "rb", 1);
    if (!s)
        return 0;
    int tiles = 1 << t->size_log2;
    size_t bytes = size_t(tiles) * size_t(tiles);
    t->tilemap = static_cast<uint8_t*>(zeroed(bytes));
    int got = stream_read(s, t->tilemap, int(bytes));
    stream_close(s);
    if (got < int(bytes))
        tovl_log("tilemap holds %d of %d tiles; the rest are tile 0\n", got < 0 ? 0 : got, int(bytes));
    uint8_t last = uint8_t(t->tile_count - 1);
    for (size_t k = 0; k < bytes; k++)
        if (t->tilemap[k] > last)
            t->tilemap[k] = last;
    return 1;
}

// Step 16: per grid point the normal's x and z as bytes around 128 and the
// light the shadows let through.
void build_normal_map(terrain* t)
{
    int n = t->grid_size;
    t->normal_map = static_cast<uint8_t*>(checked_malloc(size_t(n) * size_t(n) * 3));
    auto to_byte = [](float v) {
        float scaled = 127.0f * v;
        int k = scaled >= 127.0f ? 127 : (scaled <= -127.0f ? -127 : int(scaled));
        return uint8_t(k + 128);
    };
    for (int j = 0; j < n; j++) {
        for (int i = 0; i < n; i++) {
            size_t point = size_t(j) * size_t(n) + size_t(i);
            float normal[3];
            terrain_cell_normal(t, i, j, normal);
            uint8_t* bytes = &t->normal_map[point * 3];
            bytes[0] = to_byte(normal[0]);
            bytes[1] = uint8_t(255 - t->shadows[point]);
            bytes[2] = to_byte(normal[2]);
        }
    }
}

// ---------------------------------------------------------------------------
// Textures of the GPU methods and the placeholders
// ---------------------------------------------------------------------------

// Step 17: one texture per low-detail section, sized for its 384 cells and
// margins, its texels filled by the renderer's own rebuild of a dirty
// section so that the two never differ.
void make_lowres_textures(terrain* t)
{
    int v = ((2 << t->size_log2) / 128 + 2) / 3;
    t->lowres_count = v;
    size_t count = size_t(v) * size_t(v);
    t->lowres_textures = static_cast<texture_id*>(zeroed(count * sizeof(texture_id)));
    t->lowres_dirty = static_cast<uint8_t*>(zeroed((count + 7) / 8));
    t->lowres_scale = 1.0f / float(lowres_side(t, v - 1));
    if (debug_level >= 1)
        tovl_log("%dx%d low detail textures needed for %dx%d field\n", v, v, t->grid_size, t->grid_size);
    memset(t->scratch, 0, size_t(512) * 512 * 3);
    for (int r = 0; r < v; r++)
        for (int c = 0; c < v; c++)
            t->lowres_textures[r * v + c] = texture_create_nomip(t->scratch, lowres_side(t, c), lowres_side(t, r), 3);
    for (size_t k = 0; k < count; k++)
        t->lowres_dirty[k >> 3] |= uint8_t(1 << (k & 7));
    terrain_upload_lowres(t, 0);
    memset(t->lowres_dirty, 0, (count + 7) / 8);
    t->lowres_progress = 0;
}

// Steps 19 and 20: checkerboards in every window block (coarser and darker
// for the finer levels) and black in every fine block.
void make_placeholders(terrain* t)
{
    for (int m = 0; m < terrain_window_levels; m++) {
        int square = 64 >> m, brightness = (1530 - 255 * m) / 6;
        for (int k = 0; k < terrain_window_blocks; k++) {
            for (int l = 0; l < terrain_window_blocks; l++) {
                t->window_textures[m][k][l] = checker_texture(t, square, brightness);
                if (t->normal_mapping) {
                    t->window_normal_textures[m][k][l] = checker_texture(t, square, brightness);
                    t->window_spec_textures[m][k][l] = checker_texture(t, square, brightness);
                } else {
                    t->window_normal_textures[m][k][l] = 0;
                    t->window_spec_textures[m][k][l] = 0;
                }
            }
        }
    }
    memset(t->window_state, 0, sizeof t->window_state);
    memset(t->view_state, 0, sizeof t->view_state);
    memset(t->window_stamps, 0, sizeof t->window_stamps);

    int blocks = terrain_fine_blocks(t);
    size_t count = size_t(blocks) * size_t(blocks);
    size_t names = t->normal_mapping ? 3 * count : count;
    t->block_textures = static_cast<texture_id*>(zeroed(names * sizeof(texture_id)));
    if (t->normal_mapping) {
        t->block_normal_textures = t->block_textures + count;
        t->block_spec_textures = t->block_textures + 2 * count;
    }
    for (size_t k = 0; k < names; k++)
        t->block_textures[k] = checker_texture(t, 16, 0);
    t->block_stamps = static_cast<int32_t*>(checked_malloc(count * sizeof(int32_t)));
    for (size_t k = 0; k < count; k++)
        t->block_stamps[k] = -1;
}

// Step 21: the decals file, one decal a line, read until a line does not
// scan; then the index over all of them.
void load_decals(terrain* t, const char* folder)
{
    stream* s = track_file_open(folder, "decals", "rb", 0);
    if (!s)
        return;
    decal_lists_init(t);
    float x, z, angle, width, length;
    static char name[1024];
    while (stream_scanf(s, "[ %f %f ] %f %f %f %1023s ", &x, &z, &angle, &width, &length, name) == 6)
        decal_append(t, x, z, angle, width, length, name);
    decal_index_rebuild(t);
    stream_close(s);
}

} // namespace

// ---------------------------------------------------------------------------
// Public
// ---------------------------------------------------------------------------

stream* track_file_open(const char* folder, const char* name, const char* mode, int report_failure)
{
    size_t length = strlen(folder) + 1 + strlen(name) + 1;
    char* path = static_cast<char*>(checked_malloc(length));
    snprintf(path, length, "%s/%s", folder, name);
    stream* s = stream_open(path, mode);
    if (!s && report_failure)
        report("Can't open '%.950s'", path);
    free(path);
    return s;
}

texture_id checker_texture(terrain* t, int square, int brightness)
{
    int b = t->block_size;
    if (square < 1)
        square = 1;
    uint8_t* pixels = static_cast<uint8_t*>(checked_malloc(mip_chain_bytes(b, b, 3)));
    brightness = brightness < 0 ? 0 : (brightness > 255 ? 255 : brightness);
    uint8_t grey = uint8_t(255 * brightness / 255);
    for (int y = 0; y < b; y++) {
        uint8_t* row = pixels + size_t(y) * size_t(b) * 3;
        for (int x = 0; x < b; x++) {
            uint8_t v = ((x / square) ^ (y / square)) & 1 ? grey : 0;
            row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
        }
    }
    mip_chain_rgb(pixels, b, b);
    texture_id id = texture_create_plain(pixels, b, b, 3);
    free(pixels);
    if (!id)
        return 0;

    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    if (ground_mipmaps) {
        if (t->render_method == 3) {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
            if (gl_ext_procs.glGenerateMipmapEXT)
                gl_ext_procs.glGenerateMipmapEXT(GL_TEXTURE_2D);
        } else if (t->render_method == 2) {
            // The blocks are copied into level 0 only; the driver remakes
            // the other levels when it can.
            if (gl_caps.has_generate_mipmap) {
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
                glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
            }
        } else {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
        }
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return id;
}

int terrain_load(terrain* t, const char* folder, int method)
{
    terrain_reset(t);
    if (!load_heights(t, folder))
        return 0;

    choose_render_method(t, method);
    t->normal_mapping = terrain_normal_maps && lighting.dynamic_lighting && t->render_method >= 2 ? 1 : 0;

    if (!load_shading(t, folder) || !load_shadows(t, folder)) {
        terrain_free(t);
        return 0;
    }
    if (debug_level >= 1)
        tovl_log("%lu bytes texture memory used before ground tiles loaded\n", (unsigned long)texture_memory_used);
    if (!load_tile_types(t, folder)) {
        terrain_free(t);
        return 0;
    }
    if (debug_level >= 1)
        tovl_log("%lu bytes texture memory used after ground tiles loaded\n", (unsigned long)texture_memory_used);
    if (!load_tilemap(t, folder)) {
        terrain_free(t);
        return 0;
    }
    if (t->normal_mapping)
        build_normal_map(t);
    if (t->render_method >= 2)
        make_lowres_textures(t);
    if (debug_level >= 1)
        tovl_log("%lu bytes texture memory used after low detail ground textures\n",
            (unsigned long)texture_memory_used);
    make_placeholders(t);
    load_decals(t, folder);
    return 1;
}
