// Loading a track's terrain: the height field, its lighting, tile types and
// tile map, and the decals. The drawing side's GL objects are made by the
// drawing steps the caller hands in, at their place in the load.

#include "track/track_local.h"

#include "files/files.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Longest picture name of a decals line.
constexpr int decal_name_max = 1023;

// The height field's spacing and heights a track may give.
constexpr float terrain_spacing_min = 0.25f, terrain_spacing_max = 64.0f;
constexpr float terrain_height_limit = 100000.0f;

void* zeroed(size_t bytes)
{
    void* p = buffer_take(bytes);
    memset(p, 0, bytes);
    return p;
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
    // Cells much smaller than a wheel make every ground query walk
    // thousands of them; much larger ones, or heights far beyond any hill,
    // put positions where single precision no longer holds a bike.
    if (spacing < terrain_spacing_min || spacing > terrain_spacing_max)
        return "spacing outside 0.25 to 64";
    if (low < -terrain_height_limit || high > terrain_height_limit)
        return "heights outside -100000 to 100000";
    return nullptr;
}

// ---------------------------------------------------------------------------
// Heights
// ---------------------------------------------------------------------------

// The height a 16-bit sample stands for; 65535 gives the maximum exactly.
// The field's range is worked out once, not for every sample.
struct sample_scale {
    double low, range;
    explicit sample_scale(const terrain* t)
        : low(double(t->min_height)), range(double(t->max_height) - double(t->min_height))
    {
    }
    float height(unsigned v) const { return float(low + double(v) * range * (1.0 / 65535.0)); }
};

// The digest of the samples is only logged, at debug level 2 or more: a
// load at a lower level skips it (for a large field it costs as much as
// reading the samples).
void digest_update(ripemd160_ctx* digest, const uint8_t* bytes, size_t count)
{
    if (digest)
        ripemd160_update(digest, bytes, count);
}

// The samples that follow the ':' of terrain.hf, two bytes each, low byte
// first. Bytes past the end of the file read as 255.
void read_inline_samples(terrain* t, stream* s, ripemd160_ctx* digest)
{
    int n = t->grid_size;
    size_t row_bytes = size_t(n) * 2;
    uint8_t* row = static_cast<uint8_t*>(checked_malloc(row_bytes));
    const sample_scale scale(t);
    for (int j = 0; j < n; j++) {
        int got = stream_read(s, row, int(row_bytes));
        if (got < 0)
            got = 0;
        memset(row + got, 0xFF, row_bytes - size_t(got));
        digest_update(digest, row, row_bytes);
        float* out = &t->heights[size_t(j) * size_t(n)];
        for (int i = 0; i < n; i++)
            out[i] = scale.height(unsigned(row[2 * i]) | (unsigned(row[2 * i + 1]) << 8));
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
    int ok = render_png_read_grey16(path, &samples, &w, &h);
    free(path);
    if (!ok || w < 1 || h < 1) {
        free(samples);
        for (size_t k = 0; k < size_t(n) * size_t(n); k++)
            t->heights[k] = t->min_height;
        return;
    }
    uint8_t* row = static_cast<uint8_t*>(checked_malloc(size_t(n) * 2));
    const sample_scale scale(t);
    for (int j = 0; j < n; j++) {
        const uint16_t* source = samples + size_t(j < h ? j : h - 1) * size_t(w);
        float* out = &t->heights[size_t(j) * size_t(n)];
        for (int i = 0; i < n; i++) {
            unsigned v = source[i < w ? i : w - 1];
            row[2 * i] = uint8_t(v & 0xFF);
            row[2 * i + 1] = uint8_t(v >> 8);
            out[i] = scale.height(v);
        }
        digest_update(digest, row, size_t(n) * 2);
    }
    free(row);
    free(samples);
}

// The height field: terrain.hf with its header and the samples (in the file
// or in terrain.png), then the level-of-detail state and its first complete
// error pass. 0 when the height field is missing or its header is bad;
// nothing is allocated then.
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
        console_printf("Height field: %s (size level %d, spacing %g, heights %g to %g)", problem, n, double(spacing),
            double(low), double(high));
        stream_close(s);
        return 0;
    }
    bool inline_samples = stream_getc(s) == ':';

    terrain_set_size(t, n, spacing);
    t->max_height = high;
    t->min_height = low;
    t->height_generation = 1;
    // A size level of 12 already has 67 million points: the count in size_t.
    size_t grid = size_t(t->grid_size);
    t->heights = static_cast<float*>(buffer_take(grid * grid * sizeof(float)));

    ripemd160_ctx digest;
    ripemd160_ctx* logged = debug_level >= 2 ? &digest : nullptr;
    if (logged)
        ripemd160_init(logged);
    if (inline_samples)
        read_inline_samples(t, s, logged);
    else
        read_png_samples(t, folder, logged);
    if (logged) {
        ripemd160_final(logged);
        char hex[41];
        for (int k = 0; k < 20; k++)
            snprintf(hex + 2 * k, 3, "%02x", digest.digest[k]);
        tovl_log("%s\n", hex);
    }

    terrain_tops_build(t);
    if (track_render.terrain_heights_loaded)
        track_render.terrain_heights_loaded(t);
    stream_close(s);
    return 1;
}

// ---------------------------------------------------------------------------
// Shading, shadows, tiles, tile map
// ---------------------------------------------------------------------------

// The light: shadingx2.ppm holds the light at the record's half scale;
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
    int ok = render_image_read_rgb_base(s, &pixels, &w, &h);
    stream_close(s);
    if (!ok) {
        console_print("Error reading shading");
        return 0;
    }
    if (w != t->grid_size || h != t->grid_size) {
        console_printf("Bad shading dimensions (%dx%d)", w, h);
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

// The shadows: shadows.pgm stores the light reaching each point; the record keeps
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
    int ok = render_pgm_read(s, &pixels, &w, &h);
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

// The tile types: tileinfo, else the older texturelist. A track must define at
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
        console_printf("No tile types in '%.*s/%s'", track_message_name_max, folder, source);
        return 0;
    }
    return 1;
}

// The tile map: one byte per tile; values past the last tile type become the last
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

// The normal map for normal-mapped drawing: per grid point the normal's x and z as bytes around 128 and the
// light the shadows let through.
void build_normal_map(terrain* t)
{
    int n = t->grid_size;
    t->normal_map = static_cast<uint8_t*>(buffer_take(size_t(n) * size_t(n) * 3));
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

// Every fine texture block waits to be rendered.
void mark_blocks_unrendered(terrain* t)
{
    int blocks = terrain_fine_blocks(t);
    size_t count = size_t(blocks) * size_t(blocks);
    t->block_stamps = static_cast<int32_t*>(buffer_take(count * sizeof(int32_t)));
    for (size_t k = 0; k < count; k++)
        t->block_stamps[k] = -1;
}

// The decals file, one decal a line, read until a line does not
// scan; then the index over all of them.
void load_decals(terrain* t, const char* folder)
{
    stream* s = track_file_open(folder, "decals", "rb", 0);
    if (!s)
        return;
    decal_lists_init(t);
    float x, z, angle, width, length;
    // The picture name of a line: at most decal_name_max characters (the
    // width in the format below).
    static char name[decal_name_max + 1];
    static_assert(decal_name_max == 1023, "the scan width of the decal name");
    file_warnings warnings("Warning: decals: ");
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
        console_printf("Can't open '%.*s'", track_message_path_max, path);
    free(path);
    return s;
}

int terrain_load(terrain* t, const char* folder, int method, const terrain_drawing_steps* drawing)
{
    terrain_reset(t);
    if (!load_heights(t, folder))
        return 0;

    // The method decides how the tile and decal pictures are loaded.
    if (drawing)
        drawing->choose_method(t, method);

    if (!load_shading(t, folder) || !load_shadows(t, folder)) {
        terrain_free(t);
        return 0;
    }
    if (debug_level >= 1)
        tovl_log("%lu bytes texture memory used before ground tiles loaded\n", (unsigned long)render_texture_memory());
    if (!load_tile_types(t, folder)) {
        terrain_free(t);
        return 0;
    }
    if (debug_level >= 1)
        tovl_log("%lu bytes texture memory used after ground tiles loaded\n", (unsigned long)render_texture_memory());
    if (!load_tilemap(t, folder)) {
        terrain_free(t);
        return 0;
    }
    if (t->normal_mapping)
        build_normal_map(t);
    if (drawing)
        drawing->make_textures(t);
    mark_blocks_unrendered(t);
    load_decals(t, folder);
    return 1;
}
