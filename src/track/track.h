// The track world: the terrain (height field, lighting, tile types and tile
// map, decals, the renderer's per-terrain state) and the track content.
// What other subsystems may use of it is declared here.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <string>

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
    uint8_t* lod_flat;        // one bit per quadtree node: its square holds one height (error pass)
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
    // The ground tops: for each block of terrain_top_cells x terrain_top_cells
    // cells, the highest of its grid points and the largest height magnitude
    // among them (edge points counted in every block they border), as
    // top_blocks^2 pairs, row-major. Every height written raises them; null
    // when none are kept (a record not loaded from a track).
    float* ground_tops;
    int32_t top_blocks;       // blocks a side: ceil((N - 1) / terrain_top_cells)
    int32_t top_grid;         // the grid size the tops were made for
};

extern terrain* the_terrain; // the one terrain record, refilled by each track load
extern const char* track_name; // the track folder to race on, null for none

// Cells a side of one block of the ground tops.
constexpr int terrain_top_cells = 8;

// Sets the size fields of a height field of size level n (2^n tiles a side)
// and the given spacing: size_log2, grid_size, spacing, tile_size and
// field_size.
void terrain_set_size(terrain* t, int n, float spacing);

// Fine texture blocks per side: 2^(n-6), none below n = 6.
int terrain_fine_blocks(const terrain* t);

// The height at grid point (i, j), the indices clamped to the grid.
float terrain_height_clamped(const terrain* t, int i, int j);

// The unit normal of the height field at a grid point: the average of the
// unit normals of the eight triangles around it (heights read clamped to the
// grid).
void terrain_cell_normal(const terrain* t, int x, int z, float out[3]);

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

// The first window level whose blocks are rendered ("Ground Texture Drop");
// levels below it are never drawn, so nothing there needs re-rendering.
extern int ground_texture_drop;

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

// Makes the ground tops anew from every height (the first time, or after the
// heights were replaced whole); nothing for a grid under 2 points a side.
void terrain_tops_build(terrain* t);

// Grid point (i, j) now holds height h: raises the tops of the blocks it
// borders. Every writer of single heights calls it.
void terrain_tops_raise(terrain* t, int i, int j, float h);

// The ground height in feet under world (x, z). Each grid cell is split into
// two triangles, the diagonal alternating like a chequerboard: a cell with
// i + j even is split from (i, j) to (i + 1, j + 1), an odd one from
// (i + 1, j) to (i, j + 1); the contact tests build the same triangles.
// Outside the grid the surface continues level from the border heights.
float terrain_height_at(const terrain* t, float x, float z);

// 1 when height y is above terrain_height_at (t, x, z) for certain, told by
// the ground tops alone (the highest ground of the block under (x, z), with
// room for the rounding of the height between grid points); 0 when they
// cannot tell: y is not so high, or the record keeps no tops.
int terrain_clearly_above(const terrain* t, float x, float y, float z);

// The orientation (3 x 3, row-major, columns = the object's local axes in
// world terms) of an object standing on the loaded terrain at (x, z), turned
// by yaw about the vertical. yaw >= 3.25 gives the identity; yaw <= -2 pi
// gives an upright object that ignores the slope, as does a missing terrain.
void terrain_orientation(float out[9], float x, float z, float yaw);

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

// ---------------------------------------------------------------------------
// Track content: billboards, statues, flaggers, timing gates, sky, flares
// and track cameras. The track loader empties everything with
// track_content_free, then reads lighting, timing gates, flaggers,
// billboards, statues and cameras in that order. Every name read from a
// track file passes data_name_is_safe before anything opens it; an unsafe
// name is treated as a missing file, with a warning.
// ---------------------------------------------------------------------------

struct model;
struct collision_shape;

// A camera-facing textured square: trees, banners, flaggers, roost dirt.
struct billboard {
    float x;
    float y;        // ground height at (x, z) + offset, when added
    float z;
    float size;
    float offset;   // height above the ground, as in the file
    float scale;    // the drawn square's side is size * scale
    int32_t sort_key; // the renderer's per-frame depth key
    texture_id texture; // 0 = not drawn
    uint8_t r, g, b, a; // 255 each by default; a = 0 is not drawn
    const char* picture; // interned picture name without its colour prefix; null = none
};

extern grow_array billboard_list;  // billboard rows; rows before first_file_billboard are not saved
extern grow_array billboard_order; // two uint32 per billboard row: the renderer's draw order
extern int first_file_billboard;

// A placed model with its own collision shape.
struct statue {
    struct model* model;       // null = none
    collision_shape* shape;    // the statue's own shape instance (owned); null = none
    texture_id texture;        // 0 = none
    texture_id normal_texture;
    texture_id spec_texture;
    float x, y, z;             // y = ground height + offset
    float offset;
    float yaw;                 // radians; 3.25 or more: no fixed heading
    float orientation[9];      // row-major, the model's axes as columns
    float face_camera;         // 2^yaw when yaw >= 3.25, else 0: turn towards the camera
    int32_t touch_tick;        // race_clock of the latest tick a bike touched it
    const char* model_file;    // interned names as given (null = none), written back by the savers
    const char* texture_file;
    const char* shape_file;
};

extern grow_array statue_list; // statue rows; rows before first_file_statue belong to the start gate
extern int first_file_statue;

// A billboard whose picture follows the race: texture_active while any of
// its gates is some racing rider's next gate.
struct flagger {
    int32_t billboard;         // index of its billboard row
    texture_id texture_idle;
    texture_id texture_active;
    int32_t gates[4];          // gate indices, -1 = none
};

struct start_flagger_record {
    int32_t billboard;         // -1 = none
    texture_id textures[5];
    float start[3];            // x, height offset, z
    float end[3];
    float duration;            // seconds from start to end, default 1
};

struct lap_flagger_record {
    int32_t billboard;         // -1 = none
    texture_id textures[4];
};

extern grow_array flagger_list;
extern start_flagger_record start_flagger;
extern lap_flagger_record lap_flagger;

// Appends a billboard at ground height + offset. A picture name may start
// with "#rrggbb#", the row's colour. The index of the new row; when a list
// cannot grow, the index of the last row.
int add_billboard(float x, float offset, float z, float size, float scale, const char* picture);

// Appends a statue standing on the ground, loading its texture (with its
// normal and specular maps when shaders are on) and its shape instance. Any
// name may be null. The index of the new row.
int add_statue(float x, float offset, float z, float yaw, const char* model_name, const char* texture_name,
    const char* shape_name);

// Sets the statue's y and orientation again from the current terrain.
void place_statue(statue* s);

// The picture of name with its last characters tail (a pointer into name)
// replaced by new_tail; 0 when name does not end with tail or nothing loads.
texture_id load_texture_variant(const char* name, const char* tail, const char* new_tail);

// The readers of the track's billboards, statues and flaggers files (a
// missing file adds nothing). The stream forms read an open file and leave
// it open.
void read_billboards(const char* path);
void read_billboards_from(stream* s);
void read_statues(const char* path);
void read_statues_from(stream* s);
void read_flaggers(const char* path);
void read_flaggers_from(stream* s);

// A file being saved in the loaded track's folder in the per-user folder (a
// safe save of the file layer): the track writers' and the editor's.
struct content_save_file {
    stream* s;
    const char* file;      // "billboards", ...
    std::string path;      // the real name, a plain path
};

// 1 with the file open; 0 with "Can't write '<name>'" on the console.
int content_save_open(content_save_file* f, const char* file);

// Closes the save: it replaces the old file when ok and every byte reached
// the disk; 1 when saved, else 0 with one "Can't write" line on the console.
int content_save_close(content_save_file* f, int ok);

// Write billboards / statues into the track's folder in the per-user folder.
// Each is a safe save: 1 when written; else 0, the old file kept and one
// "Can't write '<track>/billboards'" (or statues) line on the console.
int save_billboards();
int save_statues();

// Timing gates: the rider passes gate g within radius (horizontally) of its
// centre, on the side its direction (nx, nz) points to.
struct timing_gate {
    float x, y, z;
    float nx, ny, nz;
    float radius;
    int32_t next_flag;         // renderer's per-frame flag
};

// A sequence entry of gate_flag + g is gate g passed as a flag gate.
constexpr int gate_flag = 100000;
constexpr int start_gate_piece_limit = 160;
constexpr int gate_row_limit = 256;
constexpr int gate_sequence_limit = 256;

struct start_gate_piece {
    float pivot[3];
    float yaw;                 // radians, -pi..pi
    int32_t statue;            // its statue row
};

extern timing_gate* gate_records; // null while the track is not timed
extern int gate_count;
extern int* gate_sequence;        // first lap, then the normal lap
extern int first_lap_length;
extern int normal_lap_length;
extern int first_lap_segments;    // real gates of the first lap
extern int normal_lap_segments;
extern start_gate_piece start_gate_pieces[start_gate_piece_limit];
extern int start_gate_piece_count;

void read_timing_gates(const char* path);
void read_timing_gates_from(stream* s);
int save_timing_gates();

// Sky, fog and lens flares, read with the lighting.
constexpr int sky_sides = 5;         // north, east, south, west, up
constexpr int flare_element_limit = 8;

struct flare {
    float position[3];         // the light's point, or its direction when is_direction is 1
    float screen_x, screen_y;  // renderer, per frame
    float element_offsets[flare_element_limit][2];
    float element_colors[flare_element_limit][3];
    float element_sizes[flare_element_limit];
    texture_id element_textures[flare_element_limit];
    int32_t element_count;
    int32_t is_direction;
    float intensity;           // renderer, per frame
};

extern texture_id sky_textures[sky_sides];
extern texture_id sky_env_texture;
extern float fog_color[3];           // keeps its value from track to track
extern float fog_density;
extern grow_array flare_list;

// Restores the lighting defaults and reads the track's lighting file: light,
// clip planes, sky pictures, fog and flares; then sets the fog.
void read_lighting(const char* path);
void read_lighting_from(stream* s);

// Trackside cameras.
struct track_camera {
    float x, y, z;             // y = ground height + the given height
    float yaw, pitch, yaw_rate, pitch_rate; // aiming state of the camera view; 0 when read
    float fov;                 // degrees, default 90
    float autofovsize;         // default 0
};

constexpr int gate_camera_limit = 256;
extern grow_array camera_list;
extern int gate_cameras[gate_camera_limit]; // camera to show for a rider heading for gate g, -1 = none

void read_cameras(const char* path);
void read_cameras_from(stream* s);

// Frees every content list, each statue's shape instance, the gate records
// and sequence, the line store and the flares, and resets the counts.
void track_content_free();

// ---------------------------------------------------------------------------
// The track loader: everything of the track folder named by track_name
// ---------------------------------------------------------------------------

struct ripemd160_ctx;

constexpr int roost_billboard_rows = 2000; // billboard rows 0..1999 carry the roost particles

extern const char* track_display_name; // the track list's name of track_name, else track_name; null = none
extern uint8_t track_digest[20];       // RIPEMD-160 over the track files that decide the racing
extern texture_id map_texture;         // the track's map.png for the HUD map, 0 = none

// Loads the track folder "@" + track_name: lighting, terrain, timing gates,
// the roost rows, flaggers, billboards, statues, the map picture, the object
// grid, the editor (with --editor) and the cameras, and the digest over
// terrain.hf, terrain.png, texturelist, tilemap, tileinfo, timing_gates,
// statues and each statue shape file once. 1 when loaded; 0 when the terrain
// could not be loaded, with track_name and track_display_name null.
int load_track();

// Frees everything load_track built, the terrain last.
void free_track();

// Feeds the collision shape file of each statue to the digest, each file
// name once, in statue order.
void hash_statue_shapes(ripemd160_ctx* digest);

// The track list: data-relative folders and their display names, sorted.
extern const char** track_folders;
extern const char** track_display_names;
extern int track_count;

// ---------------------------------------------------------------------------
// Calls up: what the track world asks of the subsystems above it
// ---------------------------------------------------------------------------

// The track world stands below the renderer, the simulation, the auto pilot
// and the game, but loading a track makes work for each of them. It asks
// through these tables, which the higher subsystems fill as they start: the
// renderer in gl_init_extensions, and as the program starts wherever its
// texture cache is part of it (render_track_calls_fill); the simulation, the
// auto pilot and the game as the program starts, from the file that defines
// what an entry names (a static initializer beside the definition), so the
// entry is set in every program that has it. A program without the higher
// subsystem (a tool that only reads and writes track files, a bench of the
// track world alone) keeps the entries null, and the track world does
// without, as said for each.

// The renderer's caches, its fog and its share of the terrain record.
struct track_render_calls {
    // The texture and image caches (texture_load, image_load, texture_name,
    // image_name). Null: no texture (0), no image (0), no name (null).
    texture_id (*texture_load)(const char* name);
    int (*image_load)(const char* name, uint8_t** pixels, int* width, int* height);
    const char* (*texture_name)(texture_id id);
    const char* (*image_name)(const uint8_t* pixels);
    const uint32_t* texture_memory_used; // bytes uploaded so far, for the log; null: 0
    // The model cache (model_get). Null: no model.
    struct model* (*model_get)(const char* name);
    const int* shaders_active;           // the GLSL programs are in use; null: not
    // Sets the scene's fog (fog_apply). Null: no fog to set.
    void (*fog_apply)(float density, const float color[3]);
    // The drawing steps terrain_load takes for the loaded track
    // (terrain_render_steps). Null: the track is loaded without drawing.
    const terrain_drawing_steps* drawing_steps;
    // Deletes what the renderer made for the record (terrain_render_release).
    // Null: it made nothing.
    void (*terrain_release)(terrain* t);
    // The heights of the grid rectangle changed: the light and texture
    // blocks there are refreshed (terrain_region_changed). Null: nothing
    // to refresh.
    void (*terrain_region_changed)(terrain* t, int x0, int z0, int x1, int z1);
    // The heights are loaded: the level of detail the settings ask for and
    // the first complete pass of the error terms (terrain_lod_detail,
    // terrain_lod_start).
    // Null: no level-of-detail state.
    void (*terrain_heights_loaded)(terrain* t);
    // The picture readers and the writer the terrain files need
    // (png_read_grey16, pgm_read, image_read_rgb_base, png_write_grey16).
    // Null: nothing read or written (0).
    int (*png_read_grey16)(const char* name, uint16_t** samples, int* width, int* height);
    int (*pgm_read)(stream* s, uint8_t** pixels, int* width, int* height);
    int (*image_read_rgb_base)(stream* s, uint8_t** pixels, int* width, int* height);
    int (*png_write_grey16)(const char* name, const uint16_t* samples, int width, int height);
};
extern track_render_calls track_render;

// The simulation's collision shapes, object grid and roost particles.
struct track_sim_calls {
    // A statue's own copy of a shape file (collision_shape_instance) and the
    // file name of a shape (collision_shape_name). Null: no shape, no name.
    collision_shape* (*shape_instance)(const char* name);
    const char* (*shape_name)(const collision_shape* shape);
    // The grid of statues the contacts search (object_grid_init before the
    // content is read, object_grid_rebuild once every statue is in,
    // object_grid_free). Null: no grid.
    void (*object_grid_init)();
    void (*object_grid_rebuild)();
    void (*object_grid_free)();
    // Roost particle i draws through billboard row `row` (roost_set_row).
    // Null: no particles; the rows are reserved all the same.
    void (*roost_set_row)(int particle, int row);
};
extern track_sim_calls track_sim;

// The auto pilot's line store, sized by the timing gates.
struct track_ai_calls {
    // An empty store and plan for this many segments (line_store_start), and
    // freeing them (line_store_free). Null: no store.
    void (*lines_start)(int segments);
    void (*lines_free)(int segments);
};
extern track_ai_calls track_ai;

// What load_track and free_track ask of the game program.
struct track_load_calls {
    // The texture rendering method the settings ask for. Null: software (1).
    int (*terrain_method)();
    // One frame of the loading screen with the message. Null: none shown.
    void (*loading_screen)(const char* message);
    // The track is loaded (the editor starts, with --editor), and is about to
    // be freed (the editor stops). Null: nothing to do.
    void (*track_loaded)(terrain* t);
    void (*track_freeing)();
};
extern track_load_calls track_loading;
