// A hidden window with a compatibility-profile GL context for the harnesses
// whose readers upload textures, made once at start-up with SDL's offscreen
// video driver (Mesa's software renderer: no display needed).
#pragma once

#include "render/render.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline void gl_open()
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "fuzz: no video: %s\n", SDL_GetError());
        exit(1);
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window = SDL_CreateWindow("fuzz", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context) {
        fprintf(stderr, "fuzz: no GL context: %s\n", SDL_GetError());
        exit(1);
    }
    SDL_GL_MakeCurrent(window, context);
    gl_init_extensions();
}

} // namespace fuzz
