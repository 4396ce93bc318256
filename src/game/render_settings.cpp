// The render settings that start-up derives from the settings table.

#include "game/game.h"

int texture_detail = 1;      // 10 - "Model Texture Detail" (default 9)
int texture_compression = 1; // "Compress Textures" defaults to Yes
int shaders_supported;
int shaders_active;
int ground_block_size = 128;           // "Ground Texture Resolution" defaults to 128x128
int ground_mipmaps = 1;                // "Enable Ground Mipmaps" defaults to Yes
int terrain_normal_maps;
float terrain_lod_detail = 0.125f / 50.0f; // "Ground Geometric Detail" defaults to 50
