/*
 * Gives the menu tests a view whose pixels they can measure. open_view derives the projection and
 * menu_view from one window size, and project reads both back to turn menu coordinates into
 * pixels, so it needs open_view first. capture_texts installs an observer that appends to the
 * shared texts list, which drew then searches for an exact match.
 */
#include "ui_fixture.h"

#include <cstring>

namespace ui_test {

std::vector<drawn_text> texts;

namespace {
void record(const char* text, float r, float g, float b, float a, int)
{
    texts.push_back({text, r, g, b, a});
}
} // namespace

bool open_view(int width, int height)
{
    // One context per process, big enough for every view the tests set.
    if (!render_test::gl_context_open(1024, 768))
        return false;
    glViewport(0, 0, width, height);
    // The half height follows the window's shape so that units stay square on screen: 1280x720
    // gives 0.5625.
    float ex = 1.0f, ey = float(height) / float(width);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-ex, ex, -ey, ey, 1, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    menu_view = {width, height, ex, ey, -1, -1};
    return true;
}

void capture_texts()
{
    texts.clear();
    text_draw_observer = record;
}

bool drew(const std::string& text)
{
    for (const drawn_text& t : texts)
        if (t.text == text)
            return true;
    return false;
}

void project(float x, float y, float* px, float* py)
{
    float m[16], p[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    float v[4] = {x, y, 0, 1}, e[4], c[4];
    // OpenGL returns matrices in column-major order, so row i sits at i, 4 + i, 8 + i and 12 + i.
    for (int i = 0; i < 4; i++)
        e[i] = m[i] * v[0] + m[4 + i] * v[1] + m[8 + i] * v[2] + m[12 + i] * v[3];
    for (int i = 0; i < 4; i++)
        c[i] = p[i] * e[0] + p[4 + i] * e[1] + p[8 + i] * e[2] + p[12 + i] * e[3];
    *px = (c[0] / c[3] + 1) / 2 * float(menu_view.width);
    *py = (1 - c[1] / c[3]) / 2 * float(menu_view.height);
}

void set_menu_keys()
{
    for (int i = 0; i < menu_key_count; i++)
        menu_keys[i] = 0x5000 + tovl_event_code(i);
}

} // namespace ui_test
