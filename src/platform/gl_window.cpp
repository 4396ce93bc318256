// The OpenGL window: a compatibility-profile context on the common window,
// and the frame bracket that holds the window lock while a frame is drawn.

#include "platform/window_local.h"

#include <cstdlib>

// Opens an OpenGL window in a fixed order: attributes, window, record, context, then making the
// context current. The record hangs on window->gl, and its presence marks the window as an OpenGL
// one for the close and frame functions. Closing undoes the steps in reverse and copes with a
// window whose context was never made. A frame that tovl_frame_begin grants must be ended by
// tovl_frame_end on the same window, since that is where the picture is shown and the lock
// released.
struct gl_record {
    SDL_GLContext context;
    int colour_bits; // as asked for: 32 is asked as 24, alpha comes separately
};

namespace {

// The channel sizes asked for a colour depth; 32 bits are 24 of colour plus
// the alpha bits the caller passes separately.
void colour_channels(int bits, int* red, int* green, int* blue)
{
    switch (bits) {
    case 8:
        *red = 3, *green = 3, *blue = 2;
        break;
    case 15:
        *red = 5, *green = 5, *blue = 5;
        break;
    case 16:
        *red = 5, *green = 6, *blue = 5;
        break;
    // Depths without a case of their own, 0 included, end here together with 24.
    default:
        *red = 8, *green = 8, *blue = 8;
        break;
    }
}

} // namespace

tovl_window* tovl_gl_window_open(const char* title, int width, int height, uint32_t flags, int alpha_bits,
                                 int depth_bits, int stencil_bits, int accumulation_bits)
{
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        log_error("Can't create window!\n");
        tovl_log("%s\n", SDL_GetError());
        return nullptr;
    }
    // The pixel format has to be settled before SDL makes the window.
    int bits = int(flags & open_colour_bits_mask);
    if (bits == 32)
        bits = 24;
    int red, green, blue;
    colour_channels(bits, &red, &green, &blue);
    tovl_log("Choosing pixel format\n");
    // SDL keeps these attributes globally between windows, so requests left from an earlier window
    // would otherwise mix with the ones below.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, red);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, green);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, blue);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, alpha_bits);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth_bits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, stencil_bits);
    // The total is shared by four channels: 64 bits ask for 16 each, while zero, a negative total
    // or anything below 4 asks for none.
    int accumulation = accumulation_bits > 0 ? accumulation_bits / 4 : 0;
    SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, accumulation);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, accumulation);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, accumulation);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, accumulation);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The renderer uses the fixed-function pipeline next to its shaders.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);

    tovl_window* window = window_open_with(title, width, height, flags, SDL_WINDOW_OPENGL);
    SDL_QuitSubSystem(SDL_INIT_VIDEO); // the window holds its own reference
    if (!window) {
        tovl_log("No suitable pixel formats found\n");
        return nullptr;
    }

    // The zeroed record has a null context, which lets tovl_gl_window_close skip the context when
    // creating it fails.
    gl_record* gl = static_cast<gl_record*>(calloc(1, sizeof(gl_record)));
    if (!gl) {
        tovl_window_close(window);
        return nullptr;
    }
    gl->colour_bits = bits;
    // Attached before the context exists, so that the failure paths below can hand everything to
    // tovl_gl_window_close.
    window->gl = gl;

    tovl_log("Creating OpenGL context\n");
    gl->context = SDL_GL_CreateContext(window->sdl_window);
    if (!gl->context) {
        tovl_log("Couldn't create OpenGL context\n");
        tovl_log("%s\n", SDL_GetError());
        tovl_gl_window_close(window);
        return nullptr;
    }
    if (SDL_GL_MakeCurrent(window->sdl_window, gl->context) != 0) {
        tovl_log("%s\n", SDL_GetError());
        tovl_gl_window_close(window);
        return nullptr;
    }
    // The sizes set earlier were only requests; the driver may pick another format, so the log
    // gets what was really granted.
    int got_red = 0, got_green = 0, got_blue = 0, got_alpha = 0, got_depth = 0, got_stencil = 0;
    SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &got_red);
    SDL_GL_GetAttribute(SDL_GL_GREEN_SIZE, &got_green);
    SDL_GL_GetAttribute(SDL_GL_BLUE_SIZE, &got_blue);
    SDL_GL_GetAttribute(SDL_GL_ALPHA_SIZE, &got_alpha);
    SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &got_depth);
    SDL_GL_GetAttribute(SDL_GL_STENCIL_SIZE, &got_stencil);
    tovl_log("Pixel format: %d/%d/%d colour, %d alpha, %d depth, %d stencil\n", got_red, got_green, got_blue,
             got_alpha, got_depth, got_stencil);
    return window;
}

void tovl_gl_window_close(tovl_window* window)
{
    if (!window)
        return;
    if (gl_record* gl = window->gl) {
        if (gl->context) {
            tovl_log("Deleting OpenGL context\n");
            // The context is released from this thread before it is deleted, while its SDL window
            // still exists.
            SDL_GL_MakeCurrent(window->sdl_window, nullptr);
            SDL_GL_DeleteContext(gl->context);
        }
        free(gl);
        window->gl = nullptr;
    }
    tovl_window_close(window);
}

tovl_surface* tovl_frame_begin(tovl_window* window)
{
    // The record is tested first, so a window without one never takes the lock. After a null
    // return tovl_frame_end must not be called, as it would swap and unlock for a frame that never
    // began.
    if (!window->gl || !window_lock_for_drawing(window))
        return nullptr;
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(window->sdl_window, &width, &height);
    // Without a usable drawable size the frame falls back to the window's stored client size.
    if (width <= 0 || height <= 0) {
        width = window->client_width;
        height = window->client_height;
    }
    // The surface lives inside the window, so the returned pointer is not the caller's to free and
    // the next frame overwrites its contents.
    window->surface = {nullptr, width, height, 0};
    return &window->surface;
}

int tovl_frame_end(tovl_window* window)
{
    if (!window->gl)
        return 0;
    // The swap comes before the unlock, so that a thread waiting for the window cannot get in
    // before the frame is shown.
    SDL_GL_SwapWindow(window->sdl_window);
    tovl_mutex_unlock(window->window_mutex);
    return 1;
}
