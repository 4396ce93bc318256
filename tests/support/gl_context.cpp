/*
 * Keeps one hidden window and its context in two file statics, and answers questions about what
 * was drawn from the state GL currently holds. gl_context_open has to succeed before the other two
 * functions are called, since both ask the current context.
 */
#include "support/gl_context.h"

#include "render/render.h"

#include <SDL.h>

namespace render_test {

namespace {
SDL_Window* window;
SDL_GLContext context;
} // namespace

bool gl_context_open(int width, int height)
{
    // A later call keeps the first window: its width and height are ignored.
    if (context)
        return true;
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return false;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    window = SDL_CreateWindow("render test", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window)
        return false;
    context = SDL_GL_CreateContext(window);
    if (!context)
        return false;
    SDL_GL_MakeCurrent(window, context);
    gl_init_extensions();
    glViewport(0, 0, width, height);
    return true;
}

std::vector<uint8_t> read_pixels(int x, int y, int width, int height)
{
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    glFinish();
    // With an alignment of 8, rows of an odd width would be padded and overrun the buffer, which
    // has exactly width x 4 bytes a row.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

void window_position(float x, float y, float z, float* wx, float* wy)
{
    double m[16], p[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    glGetDoublev(GL_PROJECTION_MATRIX, p);
    int viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    double v[4] = {x, y, z, 1}, e[4], c[4];
    // GL hands matrices over column by column, so row i is made of elements i, 4 + i, 8 + i and 12
    // + i.
    for (int i = 0; i < 4; i++)
        e[i] = m[i] * v[0] + m[4 + i] * v[1] + m[8 + i] * v[2] + m[12 + i] * v[3];
    // Dividing by c[3] brings visible points to -1..1; 0 lands at 32 in a viewport 64 wide that
    // starts at 0.
    for (int i = 0; i < 4; i++)
        c[i] = p[i] * e[0] + p[4 + i] * e[1] + p[8 + i] * e[2] + p[12 + i] * e[3];
    *wx = float(viewport[0] + (c[0] / c[3] + 1) / 2 * viewport[2]);
    *wy = float(viewport[1] + (c[1] / c[3] + 1) / 2 * viewport[3]);
}

} // namespace render_test
