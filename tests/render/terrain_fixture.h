// A small terrain record built in memory for the terrain renderer tests,
// prepared as the track loader leaves it for the level-of-detail pass and
// the drawing.
#pragma once

#include "files/files.h"
#include "render/render.h"
#include "render/terrain_local.h"
#include "track/track.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace render_test {

// Builds a heap-allocated terrain record that is flat at height zero and usable straight after
// construction, with its level-of-detail arrays cleared. A test may then call random_heights to
// shape the ground, and prepare_textures to add the tile map, shading and textures for one render
// method. Both work on the single record behind t, sized by the constructor's grid, and the
// overloaded arrow hands that record to the code under test. The destructor releases the record
// together with the tile images the fixture keeps for itself, so a GL context must still be
// current if textures were prepared.
struct test_terrain {
    terrain* t;

    explicit test_terrain(int n = 7, float spacing = 2.0f, float detail = 0.0025f)
    {
        // The record holds a 4 MiB scratch buffer: keep it off the stack.
        t = static_cast<terrain*>(calloc(1, sizeof(terrain)));
        terrain_reset(t);
        terrain_set_size(t, n, spacing);
        t->lod_detail = detail;
        t->height_generation = 1;
        t->lod_state[lod_depth] = n;
        size_t points = size_t(t->grid_size) * size_t(t->grid_size);
        t->heights = static_cast<float*>(checked_malloc(points * sizeof(float)));
        for (size_t k = 0; k < points; k++)
            t->heights[k] = 0.0f;
        size_t nodes = lod_node_count(n);
        t->lod_errors = static_cast<float*>(checked_malloc(nodes * sizeof(float)));
        t->lod_errors_next = static_cast<float*>(checked_malloc(nodes * sizeof(float)));
        memset(t->lod_errors, 0, nodes * sizeof(float));
        memset(t->lod_errors_next, 0, nodes * sizeof(float));
        // One bit per node, rounded up to whole bytes: 9 nodes take (9 + 7) / 8 = 2 bytes.
        t->lod_split = static_cast<uint8_t*>(checked_malloc((nodes + 7) / 8));
        memset(t->lod_split, 0, (nodes + 7) / 8);
        t->max_height = 0.0f;
        t->min_height = 0.0f;
        t->render_method = 1;
    }
    ~test_terrain()
    {
        // Zero means no framebuffer was made, which is the case unless prepare_textures ran with
        // method 3. This has to come before the record is freed, as the name lives in it.
        if (t->framebuffer)
            gl_ext_procs.glDeleteFramebuffersEXT(1, &t->framebuffer);
        t->framebuffer = 0;
        terrain_free(t);
        // Still null if prepare_textures was not called, which free accepts.
        free(tile_images[0]);
        free(tile_images[1]);
        free(t);
    }
    // The destructor frees raw pointers, so a copy would free the same record twice.
    test_terrain(const test_terrain&) = delete;
    test_terrain& operator=(const test_terrain&) = delete;

    terrain* operator->() { return t; }
    terrain* t_ptr() { return t; }
    // Owned here, not by the record: under method 1 the record's tile_pixels point into these same
    // buffers, so they must outlive its use.
    uint8_t* tile_images[2] = {nullptr, nullptr};
    // Rows run along i, one row per j; neither index is checked, so both must lie in 0 to
    // grid_size - 1.
    float& height(int i, int j) { return t->heights[size_t(j) * size_t(t->grid_size) + size_t(i)]; }

    // The texture state as the track loader leaves it: a tile map of two
    // tile types (each a flat colour, as images and as textures), shading,
    // placeholder textures for every ring slot and low-detail block (stamps
    // -1), and for the GPU methods the section textures and, for method 3,
    // a framebuffer object.
    void prepare_textures(int method, int block_texels, bool normal_maps = false)
    {
        if (normal_maps) {
            size_t N = size_t(t->grid_size);
            t->normal_mapping = 1;
            t->normal_map = static_cast<uint8_t*>(checked_malloc(N * N * 3));
            for (size_t k = 0; k < N * N; k++) {
                t->normal_map[k * 3 + 0] = 128;
                t->normal_map[k * 3 + 1] = 200;
                t->normal_map[k * 3 + 2] = 128;
            }
        }
        int n = t->size_log2, S = 1 << n, N = t->grid_size;
        t->render_method = method;
        t->block_size = block_texels;
        t->tilemap = static_cast<uint8_t*>(checked_malloc(size_t(S) * size_t(S)));
        // Patches 4 cells wide in x and 8 deep in z alternate between the two types: x = 5, z = 0
        // gives 1, while x = 5, z = 9 gives (1 + 1) & 1 = 0.
        for (int z = 0; z < S; z++)
            for (int x = 0; x < S; x++)
                t->tilemap[size_t(z) * size_t(S) + size_t(x)] = uint8_t(((x >> 2) + (z >> 3)) & 1);
        t->tile_count = 2;
        static const uint8_t colours[2][3] = {{200, 120, 40}, {60, 160, 220}};
        for (int k = 0; k < 2; k++) {
            // Room for the whole mip chain, though the loop below fills just the 256 texels of the
            // 16 by 16 base.
            size_t bytes = mip_chain_bytes(16, 16, 4);
            tile_images[k] = static_cast<uint8_t*>(checked_malloc(bytes));
            for (int p = 0; p < 256; p++) {
                memcpy(tile_images[k] + p * 4, colours[k], 3);
                tile_images[k][p * 4 + 3] = 255;
            }
            mip_chain_rgba(tile_images[k], 16, 16);
            if (method == 1) {
                t->tile_pixels[k] = tile_images[k];
                t->tile_widths[k] = 16;
                t->tile_heights[k] = 16;
            } else {
                t->tile_textures[k] = texture_create_plain(tile_images[k], 16, 16, 4);
            }
        }
        size_t points = size_t(N) * size_t(N);
        t->shading = static_cast<uint8_t*>(checked_malloc(points * 3));
        for (int j = 0; j < N; j++)
            for (int i = 0; i < N; i++) {
                uint8_t* p = t->shading + (size_t(j) * size_t(N) + size_t(i)) * 3;
                // As i stays below N, red runs from 80 to at most 179; blue likewise falls from
                // 180 to no less than 91, so neither leaves the byte range.
                p[0] = uint8_t(80 + (i * 100) / N);
                p[1] = uint8_t(128);
                p[2] = uint8_t(180 - (j * 90) / N);
            }
        t->shadows = static_cast<uint8_t*>(checked_malloc(points));
        memset(t->shadows, 0, points);

        int blocks = lowres_blocks(t_ptr());
        size_t chain = mip_chain_bytes(block_texels, block_texels, 3);
        uint8_t* grey = static_cast<uint8_t*>(checked_malloc(chain));
        memset(grey, 7, chain);
        auto placeholder = [&]() { return texture_create_plain(grey, block_texels, block_texels, 3); };
        for (int level = 0; level < 6; level++)
            for (int r = 0; r < 4; r++)
                for (int c = 0; c < 4; c++) {
                    t->window_textures[level][r][c] = placeholder();
                    if (normal_maps) {
                        t->window_normal_textures[level][r][c] = placeholder();
                        t->window_spec_textures[level][r][c] = placeholder();
                    }
                }
        int maps = normal_maps ? 3 : 1;
        // One allocation holds the colour, normal and specular ids in three equal runs. With
        // blocks = 4 and normal maps there are 48 ids, the normals from 16 and the speculars from
        // 32; those two pointers lie inside the array and must not be freed on their own.
        t->block_textures =
            static_cast<texture_id*>(checked_malloc(size_t(maps * blocks * blocks) * sizeof(texture_id)));
        for (int k = 0; k < maps * blocks * blocks; k++)
            t->block_textures[k] = placeholder();
        if (normal_maps) {
            t->block_normal_textures = t->block_textures + blocks * blocks;
            t->block_spec_textures = t->block_textures + 2 * blocks * blocks;
        }
        free(grey);
        free(t->block_stamps);
        t->block_stamps = static_cast<int32_t*>(checked_malloc(size_t(blocks * blocks) * sizeof(int32_t)));
        for (int k = 0; k < blocks * blocks; k++)
            t->block_stamps[k] = -1;

        if (method >= 2) {
            // Blocks divided by three, rounded up: 4 blocks give g = 2.
            int g = (blocks + 2) / 3;
            t->lowres_count = g;
            t->lowres_textures = static_cast<texture_id*>(checked_malloc(size_t(g * g) * sizeof(texture_id)));
            int last = 1;
            // Smallest power of two that covers what is left for the last texture of a row, capped
            // at 512 below. With S = 256 and g = 2 that is 512 - 384 + 128 = 256, so the scale is
            // 1/256.
            while (last < 2 * S - 384 * (g - 1) + 128)
                last <<= 1;
            last = last > 512 ? 512 : last;
            t->lowres_scale = 1.0f / float(last);
            // Sized for the largest side, so smaller textures read only its beginning.
            std::vector<uint8_t> zero(512 * 512 * 3, 0);
            for (int gz = 0; gz < g; gz++)
                for (int gx = 0; gx < g; gx++) {
                    // Same rule as for last, applied to column or row v, so side(g - 1) equals
                    // last. With S = 256, side(0) needs 640, rounds up to 1024 and is capped to
                    // 512.
                    auto side = [&](int v) {
                        int p = 1;
                        while (p < 2 * S - 384 * v + 128)
                            p <<= 1;
                        return p > 512 ? 512 : p;
                    };
                    t->lowres_textures[gz * g + gx] = texture_create_nomip(zero.data(), side(gx), side(gz), 3);
                }
            t->lowres_dirty = static_cast<uint8_t*>(checked_malloc(size_t(g * g + 7) / 8));
            memset(t->lowres_dirty, 0, size_t(g * g + 7) / 8);
            // Marks each texture as needing an upload before the call below; k = 10 sets bit 2 of
            // byte 1.
            for (int k = 0; k < g * g; k++)
                t->lowres_dirty[k >> 3] |= uint8_t(1 << (k & 7));
            terrain_upload_lowres(t_ptr(), 0);
            // Set again so that the stamps are -1 whatever the upload did to them.
            for (int k = 0; k < blocks * blocks; k++)
                t->block_stamps[k] = -1;
        }
        if (method == 3)
            gl_ext_procs.glGenFramebuffersEXT(1, &t->framebuffer);
    }

    // Random bumps of up to `amplitude` feet over a smooth slope.
    void random_heights(uint32_t seed, float amplitude)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> noise(-amplitude, amplitude);
        int N = t->grid_size;
        // Start beyond any height produced here, so the first point replaces both bounds.
        t->min_height = 1e30f;
        t->max_height = -1e30f;
        for (int j = 0; j < N; j++)
            for (int i = 0; i < N; i++) {
                float h = 0.05f * float(i) + 0.02f * float(j) + noise(rng);
                height(i, j) = h;
                t->min_height = h < t->min_height ? h : t->min_height;
                t->max_height = h > t->max_height ? h : t->max_height;
            }
    }
};

} // namespace render_test
