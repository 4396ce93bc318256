// A hidden window with a compatibility-profile GL context for the render
// tests, with the extension entry points fetched.
#pragma once

#include <cstdint>
#include <vector>

namespace render_test {

// Makes the context current (once per process) and runs gl_init_extensions.
// Returns false when no GL context can be made.
bool gl_context_open(int width = 64, int height = 64);

// The RGBA bytes of the back buffer, row 0 at the bottom.
std::vector<uint8_t> read_pixels(int x, int y, int width, int height);

// Where a point of the current modelview lands in the viewport, through the
// current projection: window pixels, x to the right, y up from the bottom.
void window_position(float x, float y, float z, float* wx, float* wy);

} // namespace render_test
