// The render settings that start-up derives from the settings table.

#include "render/render.h"

int texture_detail = 1;      // 10 - "Model Texture Detail" (default 9)
int texture_compression = 1; // "Compress Textures" defaults to Yes
int shaders_supported;
int shaders_active;
int no_vertex_arrays = 0;
int ground_block_size = 128;      // the default 128x128 resolution
int ground_mipmaps = 1;           // kept unless "Enable Ground Mipmaps" is No
int terrain_normal_maps = 0;
float terrain_lod_detail = 0.0025f; // 0.125 / the default detail 50
int fugly_mode;
int billboard_optimize_lookahead = 8;

namespace {
const char* const no_yes[] = {"No", "Yes"};
} // namespace
choice_widget setting_enable_lens_flares = {"Enable Lens Flares", no_yes, 2, 1, {-1, -1, -1, -1}};
slider_widget setting_model_geometric_detail = {"Model Geometric Detail", 50, 1, 0, 100, {-1, -1, -1, -1}, 0, 0};
