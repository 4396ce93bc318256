// Rendering: what other subsystems may use of the renderer.
#pragma once

#include "platform/platform.h"

#include <cstdint>

struct terrain;

// ---------------------------------------------------------------------------
// Terrain rendering
// ---------------------------------------------------------------------------

using texture_id = uint32_t;

// A texture by file name through the texture cache, 0 when it cannot be loaded.
texture_id texture_load(const char* name);

// An image kept in memory as RGBA with its mip chain, owned by the image
// cache; 1 when loaded.
int image_load(const char* name, uint8_t** pixels, int* width, int* height);

// The first window level whose blocks are rendered ("Ground Texture Drop");
// levels below it are never drawn, so nothing there needs re-rendering.
extern int ground_texture_drop;

// The unit normal of the height field at a grid point: the average of the
// unit normals of the eight triangles around it (heights read clamped to the
// grid).
void terrain_cell_normal(const terrain* t, int x, int z, float out[3]);

// After a change of the heights in the grid rectangle (inclusive, clamped to
// the grid): refreshes the lighting of those points and flags their texture
// blocks for re-rendering.
void terrain_region_changed(terrain* t, int x0, int z0, int x1, int z1);

// Flags the texture blocks over the grid rectangle (inclusive) for
// re-rendering: with software compositing the fine blocks and the window
// blocks get the current stamp where nothing is pending; with the GPU methods
// the low-detail textures over it are marked for a rebuild.
void terrain_mark_region(terrain* t, int x0, int z0, int x1, int z1);
