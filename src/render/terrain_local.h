// Private declarations of the terrain renderer: the level-of-detail pass
// state, the quadtree numbering, the block-texture rings and the software
// compositor with its span routines.
#pragma once

#include "render/render.h"

#include "track/track.h"

#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstring>

// ---------------------------------------------------------------------------
// The resumable error pass: words of terrain::lod_state
// ---------------------------------------------------------------------------

enum lod_state_word : int {
    lod_computed = 0,     // version of the errors in use (>= 0), or -v while a pass for v runs
    lod_budget = 1,       // budget left when the pass last stopped
    lod_column = 2,       // resume column
    lod_depth = 3,        // resume depth (n when no pass runs)
    lod_row = 4,          // resume row
    lod_phase = 5,        // 0 first triangle of the node, 1 second
    lod_triangle_row = 6, // next row to scan within the triangle
    lod_max_deviation = 7 // running maximum deviation of the node (float bits)
};

inline float lod_state_float(const terrain* t, int word)
{
    float v;
    memcpy(&v, &t->lod_state[word], sizeof v);
    return v;
}

inline void lod_state_set_float(terrain* t, int word, float v)
{
    memcpy(&t->lod_state[word], &v, sizeof v);
}

// ---------------------------------------------------------------------------
// The quadtree
// ---------------------------------------------------------------------------

// Index of the first node of depth d: (4^d - 1) / 3.
inline int lod_node_offset(int d)
{
    return int(((uint64_t(1) << (2 * d)) - 1) / 3);
}

// Nodes of the whole tree for depths 0..n.
inline size_t lod_node_count(int n)
{
    return size_t(lod_node_offset(n + 1));
}

inline int lod_node_index(int d, int x, int z)
{
    return lod_node_offset(d) + (z << d) + x;
}

inline bool lod_refined(const terrain* t, int d, int x, int z)
{
    int k = lod_node_index(d, x, z);
    return (t->lod_split[k >> 3] >> (k & 7)) & 1;
}

inline void lod_refine(terrain* t, int d, int x, int z)
{
    int k = lod_node_index(d, x, z);
    t->lod_split[k >> 3] |= uint8_t(1 << (k & 7));
}

// ---------------------------------------------------------------------------
// Renderer state in the terrain record
// ---------------------------------------------------------------------------

// Words of terrain::view_state.
enum view_state_word : int {
    view_octant = 0,        // bit 0 direction.x >= 0, bit 1 direction.y >= 0, bit 2 direction.z >= 0
    view_ground_polygons = 1, // border vertices emitted by the last terrain_draw
    view_blocks_drawn = 2,  // tiles and decals rendered into blocks by the last texture update
};

// Ring levels 0..5 hold 4 x 4 camera-centred blocks; level 6 is the
// low-detail grid of 64 x 64-tile blocks over the whole terrain.
constexpr int ring_levels = 6;
constexpr int lowres_level = 6;

// The smallest depth the drawing and texturing handle: below it there is no
// low-detail level.
constexpr int terrain_draw_min_levels = 6;

// 1 when the 4 x 4 ring of level L fits inside the terrain (2^(n-L) >= 4);
// a ring that does not fit is never rendered nor drawn.
inline bool ring_level_fits(const terrain* t, int level)
{
    return t->size_log2 - level >= 2;
}

// The ring origin (in blocks) of level L for a camera sample cell.
inline int ring_origin(const terrain* t, int level, int cell)
{
    int o = ((cell - (1 << level)) >> (level + 1)) - 1;
    int last = (1 << (t->size_log2 - level)) - 4;
    if (o > last)
        o = last;
    return o < 0 ? 0 : o;
}

// Each low-detail section texture covers this many grid cells, with a
// margin of section_margin cells on each side, in at most
// section_max_texels texels a side.
constexpr int section_cells = 384;
constexpr int section_margin = 64;
constexpr int section_max_texels = 512;

// Low-detail section textures per side: V = ((2S) / 128 + 2) / 3.
inline int terrain_section_count(const terrain* t)
{
    return ((t->grid_size - 1) / 128 + 2) / 3;
}

// Side in texels of the section textures of column or row g: its cells and
// margins in a power of two of at most section_max_texels.
inline int terrain_section_texels(const terrain* t, int g)
{
    int cells = (t->grid_size - 1) - section_cells * g + 2 * section_margin;
    int p = 1;
    while (p < cells && p < section_max_texels)
        p <<= 1;
    return p;
}

// Low-detail blocks per side: 2^(n-6).
inline int lowres_blocks(const terrain* t)
{
    return t->size_log2 >= 6 ? 1 << (t->size_log2 - 6) : 0;
}

// The camera sample cell of one eye coordinate: floor(eye / spacing), kept
// within int range for cameras far outside the terrain.
inline int terrain_camera_cell(float eye, float spacing)
{
    double v = floor(double(eye) / double(spacing));
    if (!(v > -1e9))
        return -1000000000;
    return v > 1e9 ? 1000000000 : int(v);
}

// ---------------------------------------------------------------------------
// Block rendering
// ---------------------------------------------------------------------------

// Renders one block (tiles x0, z0, size square) into its colour texture by
// the terrain's method, and with normal maps into its normal-map and
// specular-map textures as well.
void terrain_render_block(terrain* t, texture_id colour, texture_id normal, texture_id spec, int x0, int z0,
    int size);

// Method 1: composes the block on the CPU and uploads it into T.
void terrain_render_block_cpu(terrain* t, texture_id texture, int x0, int z0, int size);

// Methods 2 and 3: prepares drawing one block into T.
void terrain_fbo_begin(terrain* t, texture_id texture);

// Draws a block's colour, normal map or specular map into the square
// x, y in [-1, 1] at z = -1.
void terrain_render_block_gpu(terrain* t, int x0, int z0, int size);
void terrain_render_block_normals(terrain* t, int x0, int z0, int size);
void terrain_render_block_spec(terrain* t, int x0, int z0, int size);

// Which of a decal's pictures a block pass draws.
enum decal_picture_kind : int {
    decal_colour = 0,   // the decal's own picture
    decal_normal = 1,   // its "_tnorm" normal-map picture
    decal_specular = 2, // its "_tspec" specular picture
};

// Draws the decals of a block with their pictures of the given kind.
void terrain_draw_block_decals(terrain* t, int x0, int z0, int size, decal_picture_kind kind);

// Binds the section texture of the block at samples (x0, z0) of size k and
// makes the current matrix map -1..1 onto its samples.
void terrain_block_setup(terrain* t, int x0, int z0, int k);

// 1 when the workaround for one graphics chip is on (set by the first
// update from the renderer string; terrain_workaround_set overrides it).
int terrain_workaround_active();
void terrain_workaround_set(int on);

// Pieces per side in which a decal of that width (feet) is drawn into a
// block: 1, or with the workaround the smallest power of two that makes
// each piece at most 256 feet wide.
int terrain_decal_pieces(float width);

// ---------------------------------------------------------------------------
// The software compositor
// ---------------------------------------------------------------------------

struct composite_point {
    float x, y;
};

// Rasterises the parallelogram p[0..3] of an RGBA image onto the B x B RGB
// block buffer: image texel (0, 0) at p[0], the image position of a block
// texel following (du/dx, dv/dx) per texel along x and (du/dy, dv/dy) along y
// (in image texels).
void terrain_composite_image(uint8_t* block, int block_texels, const uint8_t* image, int width, int height,
    const composite_point p[4], float du_dx, float dv_dx, float du_dy, float dv_dy);

// Which implementation of the span routines the compositor calls: 1 the
// SIMD one (the default when the processor has MMX), 0 the scalar one.
extern int span_use_simd;

// The span routines. Each writes count RGB destination pixels, stepping
// 16.16 source positions (u, v) by (du, dv) per pixel.
void span_blend_rgba_nearest_mmx(uint8_t* dest, int count, const uint8_t* image, int width, int height,
    int32_t u, int32_t v, int32_t du, int32_t dv);
void span_blend_rgba_bilinear_mmx(uint8_t* dest, int count, const uint8_t* image, int width, int height,
    int32_t u, int32_t v, int32_t du, int32_t dv);
void span_modulate_rgb_bilinear_mmx(uint8_t* dest, int count, const uint8_t* map, int map_width, int32_t x,
    int32_t z, int32_t dx);

// The same results computed without SIMD instructions.
void span_blend_rgba_nearest_scalar(uint8_t* dest, int count, const uint8_t* image, int width, int height,
    int32_t u, int32_t v, int32_t du, int32_t dv);
void span_blend_rgba_bilinear_scalar(uint8_t* dest, int count, const uint8_t* image, int width, int height,
    int32_t u, int32_t v, int32_t du, int32_t dv);
void span_modulate_rgb_bilinear_scalar(uint8_t* dest, int count, const uint8_t* map, int map_width, int32_t x,
    int32_t z, int32_t dx);

// One fan of node (x, z) at depth d around its centre: `count` border
// directions from `first` (0 = -z, counter-clockwise seen from above: -x-z,
// -x, ...), texture coordinates for ring level `level`. The immediate-mode
// and the vertex-array forms draw the same fan; no_vertex_arrays chooses.
void terrain_fan_immediate(terrain* t, int d, int x, int z, int first, int count, int level);
void terrain_fan_arrays(terrain* t, int d, int x, int z, int first, int count, int level);

// Binds the block texture of texture level `level` (0..5 ring, 6 low
// detail) that covers the node, unless it is bound already.
void terrain_bind_patch_textures(terrain* t, int d, int x, int z, int level);
