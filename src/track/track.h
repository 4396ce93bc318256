// The track world: the terrain (height field, lighting, tile types and tile
// map, decals, the renderer's per-terrain state) and the track content.
// What other subsystems may use of it is declared here.
#pragma once

#include "platform/platform.h"

#include <cstdint>

// The renderer's texture name (0 = none). The renderer's header declares the
// same alias; repeating an alias of the same type is allowed, so the terrain
// record does not need the renderer's header.
using texture_id = uint32_t;

// ---------------------------------------------------------------------------
// Tile types
// ---------------------------------------------------------------------------

constexpr int tile_type_limit = 256;  // tile indices are bytes
constexpr int tile_curve_points = 8;  // points of a friction or rolling-resistance curve
constexpr int tile_roost_types = 4;   // roost types per tile type
constexpr int tile_erosion_values = 8;

// The dirt a spinning wheel throws from one kind of ground. mode 0 marks a
// free slot (all fields 0).
struct roost_type {
    int32_t mode;          // 0 free, 1 in use, 2 in use with splash
    texture_id texture;    // particle picture
    float count;
    float dig;
    float slip_threshold;
    float slow_angle;      // radians
    float fast_angle;      // radians
    float slow_speed;
    float fast_speed;
    float size;
    float grow;
    float drag;
    float vscale;
    float randomize;
    uint8_t r, g, b, a;
    int8_t fade_r, fade_g, fade_b, fade_a; // change per tick
};

// Order of the erosion values of a tile type.
enum tile_erosion_index : int {
    erode_depth = 0,
    erode_lower = 1,
    erode_upper = 2,
    erode_displacement = 3,
    erode_radius = 4,
    erode_max_slope = 5,
    erode_off_speed = 6,
    erode_on_speed = 7,
};

// ---------------------------------------------------------------------------
// Decals
// ---------------------------------------------------------------------------

// A textured rectangle laid on the ground texture: width feet across (along
// (sin, cos) of the angle) and width x length feet along (cos, -sin).
struct decal {
    uint8_t* pixels;         // RGBA image of the image cache (software compositing only), else null
    int32_t image_width;
    int32_t image_height;
    texture_id texture;      // GPU compositing only, else 0
    texture_id normal_texture; // "_tnorm" picture with normal mapping, else 0
    texture_id spec_texture;   // "_tspec" picture with normal mapping, else 0
    float x, z;              // centre, feet
    float angle;             // radians
    float width;             // feet
    float length;            // the length as a multiple of the width
    float sin_angle, cos_angle;
};

constexpr int decal_index_cells = 8; // the decal index is 8 x 8 cells over the field

// ---------------------------------------------------------------------------
// The terrain record
// ---------------------------------------------------------------------------

constexpr int terrain_window_levels = 6;
constexpr int terrain_window_blocks = 4;
constexpr int terrain_scratch_bytes = 4194304;

// How the ground texture blocks are rendered.
enum terrain_render_method : int32_t {
    terrain_method_none = 0,        // loaded without drawing steps: no GL object, pictures as images only
    terrain_method_software = 1,    // composited on the CPU, uploaded with TexSubImage
    terrain_method_copy = 2,        // drawn by GL, copied with CopyTexSubImage
    terrain_method_framebuffer = 3, // drawn by GL straight into the texture (framebuffer objects)
};

// The loaded track's ground. With n = size_log2, S = 2^n tiles per side and
// N = 2S + 1 grid points per side; grid point (i, j) lies at world
// (i * spacing, height, j * spacing). B = 2^(n-6) fine texture blocks per
// side (128 grid cells each); V = ((2S) / 128 + 2) / 3 low-detail textures per
// side. Pointers own what they point to unless said otherwise. The fields
// from lod_errors to texture_stamp that concern drawing belong to the terrain
// renderer, which sets them up (terrain_lod_start, the drawing steps of
// terrain_load) and deletes its GL objects (terrain_render_release); the
// track world frees the rest.
struct terrain {
    float* heights;           // N*N, row j = z index
    float* lod_errors;        // per quadtree node, used for drawing
    float* lod_errors_next;   // the same, being recomputed
    texture_id* lowres_textures; // V*V, row-major; none with software compositing
    uint8_t* shading;         // N*N*3 RGB light at half scale (128 = full light)
    uint8_t* normal_map;      // N*N*3 (normal x, unshadowed light, normal z); normal mapping only
    uint8_t* shadows;         // N*N, 0 lit .. 255 fully shadowed
    uint8_t* tilemap;         // S*S tile indices, row-major; always below tile_count
    uint8_t* lod_split;       // one bit per quadtree node
    uint8_t* lowres_dirty;    // one bit per low-detail texture
    int32_t* block_stamps;    // B*B re-render stamps; -1 after loading, 0 nothing pending
    grow_array decals;        // decal rows in drawing order
    grow_array decal_cells[decal_index_cells][decal_index_cells]; // [cz][cx], ascending int32 decal indices
    grow_array decal_merge[2]; // results of multi-cell decal queries
    texture_id window_textures[terrain_window_levels][terrain_window_blocks][terrain_window_blocks];
    texture_id window_normal_textures[terrain_window_levels][terrain_window_blocks][terrain_window_blocks];
    texture_id window_spec_textures[terrain_window_levels][terrain_window_blocks][terrain_window_blocks];
    texture_id* block_textures;      // B*B; one allocation that also holds the next two
    texture_id* block_normal_textures; // B*B with normal mapping, else null
    texture_id* block_spec_textures;   // B*B with normal mapping, else null
    int32_t window_state[terrain_window_levels][terrain_window_blocks][terrain_window_blocks];
    int32_t window_stamps[terrain_window_levels][terrain_window_blocks][terrain_window_blocks];
    int32_t block_size;       // ground texture block size in pixels
    int32_t render_method;    // a terrain_render_method; none while empty
    uint32_t framebuffer;     // the framebuffer object of terrain_method_framebuffer, 0 = none
    int32_t normal_mapping;   // 1 when drawn with normal and specular maps
    float field_size;         // 2 * S * spacing
    float spacing;            // feet between neighbouring grid points
    float tile_size;          // 2 * spacing
    float camera_position[3];
    float camera_direction[3];
    float lod_detail;
    float max_height;         // raised by edits
    float min_height;         // lowered by edits

    // The tile table: one tile type per tile index, as parallel arrays.
    float tile_friction[tile_type_limit][tile_curve_points];       // curve values
    float tile_friction_keys[tile_type_limit][tile_curve_points];  // ascending; a key of 0 ends the curve
    float tile_roll_resist[tile_type_limit][tile_curve_points][2]; // value pairs (a, b)
    float tile_roll_resist_keys[tile_type_limit][tile_curve_points];
    roost_type tile_roost[tile_type_limit][tile_roost_types];
    float tile_erosion[tile_type_limit][tile_erosion_values];      // by tile_erosion_index

    float lowres_scale;       // 1 / pixel size of the last low-detail texture row and column
    int32_t size_log2;        // n
    int32_t grid_size;        // N
    int32_t camera_cell_x;    // -1000000 after loading
    int32_t camera_cell_z;
    texture_id tile_textures[tile_type_limit]; // GPU compositing
    uint8_t* tile_pixels[tile_type_limit];     // software compositing; owned by the image cache
    int32_t tile_widths[tile_type_limit];
    int32_t tile_heights[tile_type_limit];
    int32_t tile_transitions[tile_type_limit]; // (base tile << 16) | (other tile << 8) | corner mask
    int32_t tile_count;       // 0..256
    int32_t view_state[3];
    int32_t lowres_count;     // V
    int32_t height_generation; // 1 after loading, raised by every height edit
    int32_t lod_state[8];     // resumable level-of-detail pass; word 3 holds n after loading
    uint8_t scratch[terrain_scratch_bytes];
    int32_t lowres_progress;
    int32_t texture_stamp;    // stamp given to blocks that become dirty
    int32_t changes;          // bit 0 modified since loaded, bit 1 unsaved
    int32_t heights_locked;   // 1 while a network race uses the track: heights stay
};

// Sets the size fields of a height field of size level n (2^n tiles a side)
// and the given spacing: size_log2, grid_size, spacing, tile_size and
// field_size.
void terrain_set_size(terrain* t, int n, float spacing);

// Fine texture blocks per side: 2^(n-6), none below n = 6.
int terrain_fine_blocks(const terrain* t);

// The height at grid point (i, j), the indices clamped to the grid.
float terrain_height_clamped(const terrain* t, int i, int j);

// Deletes the record's textures, frees its arrays and decal lists and leaves
// it empty. Tile, decal and roost pictures belong to the texture and image
// caches and stay.
void terrain_free(terrain* t);

// Empties the record without freeing anything: the array pointers and the
// decal list become null, tile textures 0, the camera cell -1000000, the
// stamps, flags and method 0, the block size 128.
void terrain_reset(terrain* t);

// ---------------------------------------------------------------------------
// Tile types
// ---------------------------------------------------------------------------

// The transition word of a tile whose match name is name, against the match
// names of every tile type: (base << 16) | (other << 8) | corner mask; -1 when
// the name's base part names no tile, -256 when it has no usable other part.
int tile_name_match(const char* name, const char* const* names, int count);

// ---------------------------------------------------------------------------
// Decals and the decal index
// ---------------------------------------------------------------------------

// Flags the texture blocks under decal i, then enters i into every index cell
// its bounding box overlaps, after any equal index already there.
void decal_index_add(terrain* t, int i);

// Flags the blocks under decal i and removes one occurrence of i from every
// cell its bounding box overlaps.
void decal_index_remove(terrain* t, int i);

// Adds delta to every decal index at or above first, in all cells.
void decal_index_shift(terrain* t, int first, int delta);

// Empties every cell and enters every decal from index 0 up.
void decal_index_rebuild(terrain* t);

// The ascending, duplicate-free indices (int32) of the decals whose cells meet
// the world rectangle; valid until the next query. A rectangle inside one cell
// gets that cell's own list.
const grow_array* decal_index_query(terrain* t, float x0, float z0, float x1, float z1);

// Stamps the fine texture blocks and window blocks under decal i's bounding
// box with texture_stamp where nothing is pending.
void decal_mark_dirty(terrain* t, int i);

// Stamps the fine texture blocks and the window blocks of levels
// ground_texture_drop..5 that overlap the grid-cell rectangle (inclusive) with
// texture_stamp where nothing is pending.
void terrain_stamp_blocks(terrain* t, int xa, int za, int xb, int zb);

// A new copy of name with its last characters, tail, replaced by new_tail
// (the caller frees it), or null when name does not end with tail.
char* replace_suffix(const char* name, const char* tail, const char* new_tail);

// ---------------------------------------------------------------------------
// Height edits and normal queries
// ---------------------------------------------------------------------------

// Adds amount times a smooth weight (1 at the centre, 0 at the radius) to the
// heights within radius of world (x, z), unless the heights are locked; then
// refreshes that rectangle's lighting and texture blocks and raises
// height_generation.
void terrain_bump(terrain* t, float x, float z, float radius, float amount);

// The upward (y > 0), unnormalised normal of the terrain triangle under world
// (x, z); its length is twice the triangle's area.
void terrain_normal_at(const terrain* t, float x, float z, float out[3]);

// ---------------------------------------------------------------------------
// Lighting
// ---------------------------------------------------------------------------

// The track's light, from its lighting file; the defaults stand until a
// track's file is read.
struct lighting_record {
    float sun_vector[3];     // towards the sun
    float sun_color[3];
    float ambient[3];
    float global_ambient[3];
    float near_plane;
    float far_plane;
    int32_t dynamic_lighting; // 1 when the file's dynamic_lighting value is above 0
};

extern lighting_record lighting;

// ---------------------------------------------------------------------------
// Terrain loading and saving
// ---------------------------------------------------------------------------

struct stream;

// Size levels a height field may have: N = 2 * 2^n + 1 grid points a side.
constexpr int terrain_min_size_log2 = 7;
constexpr int terrain_max_size_log2 = 12;

// The drawing side's share of loading a terrain: the GL objects the record
// needs. terrain_load calls each step at its place among the file reads.
struct terrain_drawing_steps {
    // After the height field: settles render_method, block_size, framebuffer
    // and normal_mapping from the method asked for (the method used may be
    // lower) and says on the console which method is used.
    void (*choose_method)(terrain* t, int method);
    // After the tile map (and normal map): the low-detail section textures
    // of the GPU methods and the placeholder block textures.
    void (*make_textures)(terrain* t);
};

// Fills an empty record from the track folder (a data-file name such as
// "@rabbithill" or a path). With drawing steps (the renderer's are
// terrain_render_steps in render.h) the record is made drawable with the
// texture rendering method asked for; without them only the files are read
// and checked, render_method stays terrain_method_none and no GL object is
// made (tile and decal pictures are loaded as images, roost pictures not at
// all). 1 when loaded; 0 with the record empty and the reason on
// the console.
int terrain_load(terrain* t, const char* folder, int method, const terrain_drawing_steps* drawing = nullptr);

// Writes the terrain back into the folder of track_name (in the per-user
// folder): terrain.hf, terrain.png, shading.ppm, shadingx2.ppm, tilemap and
// decals. Every file is written under a temporary name first and all are
// renamed into place only when all were written, so a failed save leaves
// the track as it was. Sets min_height and max_height to the heights'
// extremes. 1 when saved, 0 with the reason on the console.
int terrain_save(terrain* t);

// Opens folder/name with stream_open; when that fails and report is set,
// prints "Can't open '<folder/name>'".
stream* track_file_open(const char* folder, const char* name, const char* mode, int report);

