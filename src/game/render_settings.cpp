// The render settings that start-up derives from the settings table.

#include "game/game.h"

int texture_detail = 1;      // 10 - "Model Texture Detail" (default 9)
int texture_compression = 1; // "Compress Textures" defaults to Yes
int shaders_supported;
int shaders_active;
