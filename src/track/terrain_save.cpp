// Writing the terrain back into its track folder: the height field header,
// the 16-bit height image, both shading images, the tile map and the decals.
//
// The files go into the track's folder in the per-user folder, where the
// loader finds them before the shipped ones. They are one group of safe saves:
// only when every file has been written completely are they renamed into
// place, so a save that fails (a full disk, a folder that cannot be written)
// leaves the track exactly as it was.

#include "track/track_local.h"

#include "files/files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The files of a save, in the order they are written.
enum saved_file : int { file_hf, file_png, file_shading, file_shadingx2, file_tilemap, file_decals, file_count };

constexpr const char* saved_names[file_count] = {
    "terrain.hf", "terrain.png", "shading.ppm", "shadingx2.ppm", "tilemap", "decals",
};

struct save_job {
    std::string folder; // the track's folder in the per-user folder, a plain path
};

std::string real_name(const save_job& job, int f)
{
    return job.folder + "/" + saved_names[f];
}

// Closes a written stream: 1 when every write reached the file; a failure is
// reported by the file layer.
int finish_file(stream* s, int ok)
{
    if (!ok) {
        stream_discard(s);
        return 0;
    }
    return stream_close(s);
}

stream* open_file(save_job* job, int f)
{
    return stream_open(real_name(*job, f).c_str(), "wb");
}

int write_header(save_job* job, const terrain* t)
{
    stream* s = open_file(job, file_hf);
    if (!s)
        return 0;
    // Nine significant digits bring every float back exactly, so the
    // extreme heights survive a save and a load unchanged.
    int ok = stream_printf(s, "%d %.9g %.9g %.9g\n", t->size_log2, double(t->spacing), double(t->min_height),
        double(t->max_height)) > 0;
    return finish_file(s, ok);
}

// The heights as 16-bit samples between the extremes, rounded to the
// nearest step; a flat field is all 0.
int write_samples(save_job* job, const terrain* t)
{
    int n = t->grid_size;
    size_t points = size_t(n) * size_t(n);
    uint16_t* samples = static_cast<uint16_t*>(checked_malloc(points * sizeof(uint16_t)));
    double low = t->min_height, range = double(t->max_height) - low;
    double scale = range > 0.0 ? 1.0 / range : 0.0;
    for (size_t k = 0; k < points; k++) {
        double v = (double(t->heights[k]) - low) * scale * 65535.0 + 0.5;
        samples[k] = uint16_t(v >= 65535.0 ? 65535 : (v > 0.0 ? unsigned(v) : 0));
    }
    int ok = render_png_write_grey16(real_name(*job, file_png).c_str(), samples, n, n);
    free(samples);
    return ok;
}

// A P6 image of the shading, at full scale (each byte doubled, capped) or
// at the record's half scale.
int write_shading(save_job* job, const terrain* t, int f, bool doubled)
{
    stream* s = open_file(job, f);
    if (!s)
        return 0;
    int n = t->grid_size;
    int ok = stream_printf(s, "P6\n%d %d\n255\n", n, n) > 0;
    size_t row_bytes = size_t(n) * 3;
    uint8_t* row = static_cast<uint8_t*>(checked_malloc(row_bytes));
    for (int j = 0; j < n && ok; j++) {
        const uint8_t* source = t->shading + size_t(j) * row_bytes;
        for (size_t k = 0; k < row_bytes; k++)
            row[k] = doubled ? uint8_t(source[k] >= 128 ? 255 : 2 * source[k]) : source[k];
        ok = stream_write(s, row, int(row_bytes)) == int(row_bytes);
    }
    free(row);
    return finish_file(s, ok);
}

int write_tilemap(save_job* job, const terrain* t)
{
    stream* s = open_file(job, file_tilemap);
    if (!s)
        return 0;
    int tiles = 1 << t->size_log2;
    int ok = 1;
    for (int row = 0; row < tiles && ok; row++)
        ok = stream_write(s, t->tilemap + size_t(row) * size_t(tiles), tiles) == tiles;
    return finish_file(s, ok);
}

int write_decals(save_job* job, const terrain* t)
{
    stream* s = open_file(job, file_decals);
    if (!s)
        return 0;
    int ok = 1;
    for (int i = 0; i < t->decals.count && ok; i++) {
        const decal* d = grow_array_at<decal>(&t->decals, i);
        const char* name =
            d->pixels ? render_image_name(d->pixels) : render_texture_name(d->texture);
        if (!name) {
            // A decal whose picture has no name could not be read back.
            tovl_log("decal %d has no picture name; not saved\n", i);
            continue;
        }
        ok = stream_printf(s, "[%f %f] %f %f %f %s\n", double(d->x), double(d->z), double(d->angle),
            double(d->width), double(d->length), name) > 0;
    }
    return finish_file(s, ok);
}

} // namespace

int terrain_save(terrain* t)
{
    if (!track_name || !data_name_is_safe(track_name)) {
        console_print("No track folder to save the terrain in");
        return 0;
    }
    if (!t->heights || !t->shading || !t->tilemap) {
        console_print("No terrain to save");
        return 0;
    }

    // The extremes the samples are scaled between.
    size_t points = size_t(t->grid_size) * size_t(t->grid_size);
    float lowest = t->heights[0], highest = t->heights[0];
    for (size_t k = 1; k < points; k++) {
        lowest = t->heights[k] < lowest ? t->heights[k] : lowest;
        highest = t->heights[k] > highest ? t->heights[k] : highest;
    }
    t->min_height = lowest;
    t->max_height = highest;

    // Plain paths in the per-user folder: a save must land there or fail,
    // never in another data directory.
    const char* user = data_dir(0);
    char* folder = user ? path_join(user, track_name[0] == '@' ? track_name + 1 : track_name) : nullptr;
    if (!folder) {
        console_print("No per-user folder to save the terrain in");
        return 0;
    }
    save_job job;
    job.folder = folder;
    free(folder);
    bool has_decals = t->decals.items != nullptr;
    save_group_begin();
    int ok = write_header(&job, t) && write_samples(&job, t) && write_shading(&job, t, file_shading, true) &&
        write_shading(&job, t, file_shadingx2, false) && write_tilemap(&job, t) &&
        (!has_decals || write_decals(&job, t));
    // Files renamed before a failing rename are in place; the rest keep their
    // old content.
    return save_group_end(ok);
}

