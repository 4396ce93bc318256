// Private declarations of the model reader, the cache and the drawing.
#pragma once

#include "render/render.h"

// Most bones a skinned part may have (the vertex programs hold ten).
constexpr int model_max_bones = 10;

extern grow_array model_cache; // model pointers, in load order

model* model_read(const char* path);
model* model_read_part(stream* s, const char* name, int bone_count);
void model_part_tangents(model* part);
void model_free_parts(model* part);
void model_free_lods(model* m);

// The variant of the model drawn at this world position for view_camera.
const model* model_choose_lod(const model* m, const float position[3]);

void model_part_draw_arrays(const model* part);
void model_part_draw_immediate(const model* part);
void model_part_draw(const model* part);
void model_part_skin(model* part, const float* centres, const float* translations, const float* rotations,
    int bone_count);
void model_part_env_coords(model* part, const float eye[3], const float position[3], const float rotation[9]);
