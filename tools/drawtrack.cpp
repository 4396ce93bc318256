// drawtrack: draws a track's terrain from a camera above its start and
// writes the picture as a PNG, so anyone can look at what the terrain
// renderer makes of a track.
//
//   drawtrack [--method 1|2|3] [--track folder] [--size WxH] [--eye x,y,z] [--look x,y,z] out.png
//
// The method is the texture rendering method (1 software compositing,
// 2 CopyTexSubImage, 3 framebuffer objects; default 3). The track folder is
// a data-relative name (default rabbithill, found beside this program). The
// camera defaults to 25 feet above the start line of the default track,
// looking down the start straight. Runs without a display (a hidden window;
// SDL_VIDEODRIVER=offscreen works).

#include "files/files.h"
#include "game/game.h"
#include "render/render.h"
#include "track/track.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct options {
    int method = 3;
    std::string track = "rabbithill";
    int width = 640, height = 480;
    float eye[3] = {250.0f, 25.0f, 150.0f};
    float look[3] = {1.0f, -1.2f, 0.0f};
    std::string out;
};

bool parse_triple(const char* text, float v[3])
{
    return sscanf(text, "%f,%f,%f", &v[0], &v[1], &v[2]) == 3;
}

bool parse(int argc, char** argv, options* o)
{
    for (int k = 1; k < argc; k++) {
        std::string a = argv[k];
        bool has_value = k + 1 < argc;
        if (a == "--method" && has_value)
            o->method = atoi(argv[++k]);
        else if (a == "--track" && has_value)
            o->track = argv[++k];
        else if (a == "--size" && has_value) {
            if (sscanf(argv[++k], "%dx%d", &o->width, &o->height) != 2)
                return false;
        } else if (a == "--eye" && has_value) {
            if (!parse_triple(argv[++k], o->eye))
                return false;
        } else if (a == "--look" && has_value) {
            if (!parse_triple(argv[++k], o->look))
                return false;
        } else if (a[0] != '-' && o->out.empty())
            o->out = a;
        else
            return false;
    }
    return !o->out.empty() && o->method >= 1 && o->method <= 3 && o->width >= 16 && o->height >= 16 &&
        o->width <= 4096 && o->height <= 4096 && data_name_is_safe(o->track.c_str());
}

// A perspective projection of the given vertical field of view and a view
// from the eye along the direction, y up.
void set_camera(const options& o, float fov_degrees)
{
    float aspect = float(o.width) / float(o.height);
    float near_plane = 0.5f, far_plane = 3000.0f;
    float top = near_plane * tanf(fov_degrees * 0.5f * 3.14159265f / 180.0f);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-top * aspect, top * aspect, -top, top, near_plane, far_plane);

    float f[3] = {o.look[0], o.look[1], o.look[2]};
    float length = sqrtf(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    for (float& c : f)
        c /= length;
    // right = forward x up, then up = right x forward
    float r[3] = {-f[2], 0.0f, f[0]};
    float rl = sqrtf(r[0] * r[0] + r[2] * r[2]);
    r[0] /= rl;
    r[2] /= rl;
    float u[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]};
    // Column-major: the rows of the rotation are right, up and -forward.
    float m[16] = {r[0], u[0], -f[0], 0, r[1], u[1], -f[1], 0, r[2], u[2], -f[2], 0, 0, 0, 0, 1};
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(m);
    glTranslatef(-o.eye[0], -o.eye[1], -o.eye[2]);
}

} // namespace

int main(int argc, char** argv)
{
    options o;
    if (!parse(argc, argv, &o)) {
        fprintf(stderr, "usage: drawtrack [--method 1|2|3] [--track folder] [--size WxH] [--eye x,y,z] "
                        "[--look x,y,z] out.png\n");
        return 2;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "drawtrack: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // Method 2 renders each block into the back buffer before copying it, so
    // the window must hold a whole block.
    int side_w = o.width < ground_block_size ? ground_block_size : o.width;
    int side_h = o.height < ground_block_size ? ground_block_size : o.height;
    SDL_Window* window = SDL_CreateWindow("drawtrack", 0, 0, side_w, side_h, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context) {
        fprintf(stderr, "drawtrack: no GL context: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    SDL_GL_MakeCurrent(window, context);
    gl_init_extensions();

    int status = 1;
    std::string folder = "@" + o.track;
    if (terrain_load(the_terrain, folder.c_str(), o.method, &terrain_render_steps)) {
        terrain* t = the_terrain;
        for (int k = 0; k < 3; k++) {
            t->camera_position[k] = o.eye[k];
            t->camera_direction[k] = o.look[k];
        }
        float length = sqrtf(o.look[0] * o.look[0] + o.look[1] * o.look[1] + o.look[2] * o.look[2]);
        for (float& c : t->camera_direction)
            c /= length;
        // Every block due around the camera, one per call as in the game's
        // frames; a few more calls than there are ring slots.
        for (int frame = 0; frame < 6 * 16 + 64; frame++)
            terrain_update_textures(t);

        glViewport(0, 0, o.width, o.height);
        glClearColor(0.55f, 0.7f, 0.9f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        set_camera(o, 50.0f);
        terrain_draw(t);
        glFinish();

        std::vector<uint8_t> pixels(size_t(o.width) * size_t(o.height) * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, o.width, o.height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        if (png_write_rgb(o.out.c_str(), pixels.data(), o.width, o.height)) {
            printf("%s: %s drawn with method %d\n", o.out.c_str(), o.track.c_str(), t->render_method);
            status = 0;
        } else {
            fprintf(stderr, "drawtrack: can't write %s\n", o.out.c_str());
        }
        terrain_free(t);
    } else {
        fprintf(stderr, "drawtrack: can't load the terrain of %s\n", o.track.c_str());
    }
    // The context and window go with the process: tearing the GL driver
    // down unloads its modules, and what they never freed would then show
    // as leaks of no known library in sanitizer runs.
    return status;
}
