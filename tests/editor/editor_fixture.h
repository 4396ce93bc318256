// A small ground for the editor tests, the editor set up on it, and the
// input events its tests send.
#pragma once

#include "editor/editor.h"
#include "track/track.h"

#include <functional>
#include <vector>

namespace editor_test {

// A 257 x 257 grid at spacing 1 (256 feet a side) with the given heights,
// shading and optionally a normal map. The view is 256 x 256 pixels, so at
// Zoom 0 one pixel is one foot and the cursor at (128, 128) lies over the
// field's centre.
struct ground {
    terrain* t;
    explicit ground(std::function<float(int i, int j)> height = nullptr, bool normals = false);
    ~ground();
    size_t points() const { return size_t(t->grid_size) * size_t(t->grid_size); }
    float& at(int i, int j) { return t->heights[size_t(j) * size_t(t->grid_size) + size_t(i)]; }
    std::vector<float> heights() const { return std::vector<float>(t->heights, t->heights + points()); }
};

// Menu keys 0x5000 + index, the panel defaults, the view and the editor set
// up on the ground (then freed by the fixture's owner).
void set_up_editor(ground& g);

// Puts the cursor on a world point (at the current view and zoom).
void cursor_to_world(float x, float z);

// A left press or release, a key press, a number of ticks.
int left(int pressed);
int press(tovl_event_code code);
void ticks(int count);

} // namespace editor_test
