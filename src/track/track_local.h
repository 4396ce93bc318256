// Private declarations of the track world.
#pragma once

#include "track/track.h"

struct stream;

// ---------------------------------------------------------------------------
// Names read from track files
// ---------------------------------------------------------------------------

// Room for a checked name: '!', '@' and a name of up to data_path_max.
constexpr int track_data_name_size = 520;
// Longest part of a refused name shown in its warning.
constexpr int track_message_name_max = 900;
// Longest part of a path (or other text read from a file) shown in a
// loader's message.
constexpr int track_message_path_max = 950;

// ---------------------------------------------------------------------------
// Warnings about the lines of a track file
// ---------------------------------------------------------------------------

// A file of many bad lines costs no more than reading it: while one of these
// lives, the first file_warning_cap warnings are given and the rest only
// counted, then "<prefix>... N more" closes them. Outside any, every warning
// is given.
constexpr int file_warning_cap = 20;
class file_warnings {
public:
    explicit file_warnings(const char* prefix);
    ~file_warnings();
    file_warnings(const file_warnings&) = delete;
    file_warnings& operator=(const file_warnings&) = delete;

private:
    friend void file_warning(const char* format, ...);
    const char* prefix;
    int given = 0, dropped = 0;
    file_warnings* outer;
};
// A console line about the file being read.
void file_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The name to open for a file name read from a track file: it must pass
// data_name_is_safe and is opened as a data-file name ('@' added when
// missing; a leading '!' stays in front). Null, with a warning on the
// console, for a name that may not be opened; the caller treats it as a
// missing file.
const char* track_data_name(const char* name, char* buffer, size_t size);

// texture_load and image_load of a checked name; 0 for a refused one.
texture_id track_texture_load(const char* name);
int track_image_load(const char* name, uint8_t** pixels, int* width, int* height);

// ---------------------------------------------------------------------------
// Tile types: the readers of tileinfo and texturelist
// ---------------------------------------------------------------------------

// Lines of the text files are read into buffers of this size.
constexpr int tile_line_size = 1024;

// The picture names the tile readers collect, for the match names of the
// transition words (interned names, null = none).
struct tile_pictures {
    const char* texture[tile_type_limit];                      // ground picture of each type
    const char* roost_texture[tile_type_limit][tile_roost_types]; // particle picture of each roost type in use
};

// The tile type a tileinfo file is describing, before addtile stores it.
struct tile_builder {
    float friction[tile_curve_points];
    float friction_keys[tile_curve_points];
    int friction_count;       // points given so far
    float roll_resist[tile_curve_points][2];
    float roll_resist_keys[tile_curve_points];
    int roll_resist_count;
    roost_type roost[tile_roost_types];
    const char* roost_texture[tile_roost_types];
    int roost_count;
    float erosion[tile_erosion_values];
    const char* texture;      // picture name, null for none
    texture_id picture;       // its texture (GPU methods), else 0
    uint8_t* pixels;          // its image (software compositing), else null
    int pixels_width, pixels_height;
};

// Starts a tile type with the tileinfo defaults.
void tile_builder_reset(tile_builder* b);

// The default roost type (in use, mode 1); the picture is "@roost.png".
roost_type roost_type_default();
extern const char* const roost_default_texture;

// Handles one line of a tileinfo file; warnings go to the console. A
// texture line loads its picture there and then (an image for software
// compositing, a texture otherwise), and a roost line its particle
// pictures. When the line is addtile and there is room, the type is stored
// as tile tile_count and the builder starts again. Returns 1 while more types fit.
int tileinfo_statement(terrain* t, tile_pictures* pictures, tile_builder* b, const char* line);

// Fills the roost type from the tokens of a roost line's value; a texture=
// token names its picture, which tileinfo_statement loads.
void roost_parse(roost_type* r, const char** texture, const char* value);

// Stores the type of one texturelist line as tile tile_count, with its
// picture and the default roost picture loaded; a blank line does nothing. Returns 1 when a type was stored.
int texturelist_line(terrain* t, tile_pictures* pictures, const char* line);

// Empties the tile table and the picture names before a reader starts.
void tile_table_clear(terrain* t, tile_pictures* pictures);

// The match name of a picture name: from its last '/' on (a leading '@' is
// skipped first), or the whole name.
const char* tile_match_name(const char* picture);

// Sets every tile type's transition word from the picture names.
void tile_transitions_compute(terrain* t, const tile_pictures* pictures);

// Reads a whole tileinfo or texturelist file into the tile table and the
// picture names, loading each picture as its line is read, and sets the
// transition words. 1 when the file defined at least one tile type.
int tileinfo_scan(terrain* t, stream* s, tile_pictures* pictures);
int texturelist_scan(terrain* t, stream* s, tile_pictures* pictures);

// Loads the picture of a tile type being built into the builder: an image
// for software compositing (or a record without drawing), a texture otherwise; none for a null name or a
// picture that cannot be loaded.
void tile_picture_load(terrain* t, tile_builder* b, const char* name);

// The particle texture of a roost type; 0 for a record without drawing.
texture_id roost_picture_load(const terrain* t, const char* name);

// Reads the tile types of an open tileinfo or texturelist file with their
// pictures and sets the transition words. 1 when the file defined at least
// one tile type; 0 when it defined none (the caller reports it: a tile map
// needs a tile type to point at).
int tileinfo_read(terrain* t, stream* s);
int texturelist_read(terrain* t, stream* s);

// ---------------------------------------------------------------------------
// Decals
// ---------------------------------------------------------------------------

// Appends the decal of one decals line (centre, angle, width, length factor,
// picture name) with its pictures; 1 when appended. A decal whose numbers are
// not finite, beyond a million feet or whose sizes are not above 0 is skipped
// with a warning, and one whose picture cannot be loaded is dropped.
int decal_append(terrain* t, float x, float z, float angle, float width, float length, const char* name);

// 1 when the decal's numbers can be placed: all finite and no further from 0
// than content_value_limit (as every content value), sizes above 0.
int decal_values_valid(float x, float z, float angle, float width, float length);

// The decal's axis-aligned bounding half-extents along x and z.
void decal_extents(const decal* d, float* ex, float* ez);

// The index cell of a world coordinate: floor(8 v / field size) clamped to 0..7.
int decal_cell(const terrain* t, float v);

// Sets up the decal list, the index cells and the merge lists (capacity 16 each).
void decal_lists_init(terrain* t);

// Appends to one of the terrain's lists (the decal rows, an index cell, a
// merge list), ending the program when it cannot grow.
void terrain_list_append(grow_array* array, const void* element);

// ---------------------------------------------------------------------------
// Grid arithmetic
// ---------------------------------------------------------------------------

// floor(v) and trunc(v) as grid indices. Positions far outside any field (or
// not numbers) come out as a large out-of-field index instead of overflowing.
int grid_floor(double v);
int grid_trunc(double v);


// ---------------------------------------------------------------------------
// The calls up through track_render, each safe without the renderer
// ---------------------------------------------------------------------------

inline texture_id render_texture_load(const char* name)
{
    return track_render.texture_load ? track_render.texture_load(name) : 0;
}
inline int render_image_load(const char* name, uint8_t** pixels, int* width, int* height)
{
    return track_render.image_load ? track_render.image_load(name, pixels, width, height) : 0;
}
inline const char* render_texture_name(texture_id id)
{
    return track_render.texture_name ? track_render.texture_name(id) : nullptr;
}
inline const char* render_image_name(const uint8_t* pixels)
{
    return track_render.image_name ? track_render.image_name(pixels) : nullptr;
}
inline uint32_t render_texture_memory()
{
    return track_render.texture_memory_used ? *track_render.texture_memory_used : 0;
}
inline int render_png_read_grey16(const char* name, uint16_t** samples, int* width, int* height)
{
    return track_render.png_read_grey16 ? track_render.png_read_grey16(name, samples, width, height) : 0;
}
inline int render_pgm_read(stream* s, uint8_t** pixels, int* width, int* height)
{
    return track_render.pgm_read ? track_render.pgm_read(s, pixels, width, height) : 0;
}
inline int render_image_read_rgb_base(stream* s, uint8_t** pixels, int* width, int* height)
{
    return track_render.image_read_rgb_base ? track_render.image_read_rgb_base(s, pixels, width, height) : 0;
}
inline int render_png_write_grey16(const char* name, const uint16_t* samples, int width, int height)
{
    return track_render.png_write_grey16 ? track_render.png_write_grey16(name, samples, width, height) : 0;
}
