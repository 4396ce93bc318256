// Shared set-up of the menu and HUD tests: a GL context with a projection of
// the given view extents, the menu keys resolved, and a record of every text
// the text drawing was asked to draw.
#pragma once

#include "render/render.h"
#include "support/gl_context.h"
#include "ui/ui.h"

#include <GL/gl.h>

#include <string>
#include <vector>

namespace ui_test {

struct drawn_text {
    std::string text;
    float r, g, b, a;
};
extern std::vector<drawn_text> texts;

// Opens the context, sets the viewport and a frustum of half extents
// (ex, ey) at distance 1, and tells the toolkit the window's size.
bool open_view(int width, int height);
// Starts recording drawn texts (cleared).
void capture_texts();
bool drew(const std::string& text);
// Projects a point of the current modelview to window pixels (y down).
void project(float x, float y, float* px, float* py);
// Distinct event codes for the twelve menu keys.
void set_menu_keys();

} // namespace ui_test
