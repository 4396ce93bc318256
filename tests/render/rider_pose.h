// A bike at rest with its rider seated, drawn from the shipped models: the
// bodies at their rest positions, the rider's nine bones posed from the
// shoulders to the grips and the hips to the pegs as the bike drawing does.
#pragma once

#include "render/render.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rider_pose {

constexpr int picture_width = 480, picture_height = 320;

// Bone pose arrays in the layout the model drawing takes.
struct bones {
    float centres[9][3];
    float positions[9][3];
    float rotations[9][9]; // rows of each bone's rotation; the first row is its first column
};

// Poses the rider seated at rest, the body at its rest position.
void seated_pose(bones* b);
// The same with the feet at the given world points, each weighted (0 on
// the peg, 1 put down) as the bike drawing turns the shins.
void posed_feet(bones* b, const float feet[2][3], const float weights[2]);

struct scene {
    model* frame = nullptr;
    model* fork_upper = nullptr;
    model* fork_lower = nullptr;
    model* swingarm = nullptr;
    model* side_plates = nullptr;
    model* front_plate = nullptr;
    model* front_wheel = nullptr;
    model* rear_wheel = nullptr;
    model* head = nullptr;
    model* body = nullptr;
    model* plate = nullptr;
    texture_id bike_skin = 0, wheels_skin = 0, helmet_skin = 0, rider_skin = 0, number_plate = 0;
};

bool load_scene(scene* s, const std::string& prefix);

// Draws the scene on a sky-blue (100, 140, 190) clear and returns the RGBA
// pixels, row 0 at the bottom.
std::vector<uint8_t> draw_scene(const scene& s);

void save_picture(const std::vector<uint8_t>& rgba, const std::string& path);

} // namespace rider_pose
