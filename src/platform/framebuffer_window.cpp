// The framebuffer window: a window whose client area is a software
// framebuffer that the caller draws into with the processor and then copies
// to the screen. Rows run top-down, each padded to a multiple of 4 bytes
// (except at 32 bits, where a row is exactly 4 bytes a pixel). 8-bit framebuffers hold palette indices;
// the palette is applied in software when the frame is copied out.

#include "platform/window_local.h"

#include <cstdlib>
#include <cstring>

struct framebuffer_state {
    void* pixels;
    int pitch;
    SDL_Surface* surface; // over pixels, in the framebuffer's own format
};

namespace {

// The SDL format whose memory layout matches the framebuffer's: 5-5-5 and
// 5-6-5 in 16-bit words, 24 bits stored blue, green, red, and 32 bits stored
// blue, green, red, unused.
uint32_t framebuffer_format(int bits)
{
    switch (bits) {
    case 8:
        return SDL_PIXELFORMAT_INDEX8;
    case 15:
        return SDL_PIXELFORMAT_RGB555;
    case 16:
        return SDL_PIXELFORMAT_RGB565;
    case 24:
        return SDL_PIXELFORMAT_BGR24;
    case 32:
        return SDL_PIXELFORMAT_RGB888;
    default:
        return SDL_PIXELFORMAT_UNKNOWN;
    }
}

// Copies the whole framebuffer to the window.
int framebuffer_copy(tovl_window* window)
{
    framebuffer_state* framebuffer = window->framebuffer;
    SDL_Surface* screen = SDL_GetWindowSurface(window->sdl_window);
    if (!screen)
        return 0;
    SDL_SetSurfaceBlendMode(framebuffer->surface, SDL_BLENDMODE_NONE);
    if (SDL_BlitSurface(framebuffer->surface, nullptr, screen, nullptr) != 0)
        return 0;
    return SDL_UpdateWindowSurface(window->sdl_window) == 0;
}

void palette_load(tovl_window* window, const tovl_palette* palette)
{
    framebuffer_state* framebuffer = window->framebuffer;
    SDL_Palette* colours = framebuffer->surface->format->palette;
    if (!colours)
        return;
    SDL_Color table[256];
    for (int i = 0; i < 256; i++)
        table[i] = {palette->entries[i].red, palette->entries[i].green, palette->entries[i].blue, 255};
    SDL_SetPaletteColors(colours, table, 0, 256);
}

} // namespace

int framebuffer_pitch(int bits, int width)
{
    switch (bits) {
    case 8:
        return (width + 3) & ~3;
    case 15:
    case 16:
        return (2 * width + 3) & ~3;
    case 24:
        return (3 * width + 3) & ~3;
    case 32:
        return 4 * width;
    default:
        return 0;
    }
}

tovl_window* tovl_framebuffer_open(const char* title, int width, int height, uint32_t flags)
{
    int bits = int(flags & open_colour_bits_mask);
    uint32_t format = framebuffer_format(bits);
    if (format == SDL_PIXELFORMAT_UNKNOWN) {
        tovl_log("Can't make a %d-bit framebuffer\n", bits);
        return nullptr;
    }
    tovl_window* window = tovl_window_open(title, width, height, flags | open_framebuffer);
    if (!window)
        return nullptr;

    framebuffer_state* framebuffer = static_cast<framebuffer_state*>(calloc(1, sizeof(framebuffer_state)));
    if (!framebuffer) {
        log_error("Can't create DC\n");
        tovl_window_close(window);
        return nullptr;
    }
    window->framebuffer = framebuffer;
    int w = window->client_width, h = window->client_height;
    framebuffer->pitch = framebuffer_pitch(bits, w);
    framebuffer->pixels = calloc(size_t(framebuffer->pitch) * size_t(h) + 1, 1);
    if (framebuffer->pixels)
        framebuffer->surface =
            SDL_CreateRGBSurfaceWithFormatFrom(framebuffer->pixels, w, h, bits == 15 ? 16 : bits,
                                               framebuffer->pitch, format);
    if (!framebuffer->surface) {
        log_error("Can't create DC\n");
        tovl_window_close(window);
        return nullptr;
    }
    if (bits == 8) {
        // Until a palette is set every index shows black.
        tovl_palette black = {};
        palette_load(window, &black);
    }
    window->surface = {framebuffer->pixels, w, h, framebuffer->pitch};
    if (window->palette)
        window_set_palette(window, window->palette);
    return window;
}

void framebuffer_free(tovl_window* window)
{
    framebuffer_state* framebuffer = window->framebuffer;
    if (!framebuffer)
        return;
    if (framebuffer->surface)
        SDL_FreeSurface(framebuffer->surface);
    free(framebuffer->pixels);
    free(framebuffer);
    window->framebuffer = nullptr;
}

tovl_surface* framebuffer_lock(tovl_window* window)
{
    if (window->gl || !window->framebuffer || !window_lock_for_drawing(window))
        return nullptr;
    framebuffer_state* framebuffer = window->framebuffer;
    window->surface = {framebuffer->pixels, framebuffer->surface->w, framebuffer->surface->h, framebuffer->pitch};
    return &window->surface;
}

int framebuffer_unlock(tovl_window* window, tovl_surface* surface)
{
    if (window->gl)
        return 0;
    int result = 0;
    if (surface == &window->surface && window->framebuffer)
        result = framebuffer_copy(window);
    tovl_mutex_unlock(window->window_mutex);
    return result;
}

int framebuffer_blit(tovl_window* window)
{
    if (!window->framebuffer)
        return 0;
    return framebuffer_copy(window);
}

SDL_Surface* framebuffer_record(tovl_window* window)
{
    return window->framebuffer ? window->framebuffer->surface : nullptr;
}

tovl_palette* palette_from_system(tovl_window* window, const tovl_palette_entry* entries)
{
    tovl_palette* palette = static_cast<tovl_palette*>(calloc(1, sizeof(tovl_palette)));
    if (!palette)
        return nullptr;
    palette->references = 1;
    // The host has no shared system palette; the window's current colours
    // stand in for it (black before any palette was set). Entries flagged
    // with bit 0 keep those colours, the others take the caller's.
    if (window && window->palette)
        memcpy(palette->entries, window->palette->entries, sizeof palette->entries);
    for (int i = 0; i < 256; i++)
        if (!(entries[i].flags & 1))
            palette->entries[i] = {entries[i].red, entries[i].green, entries[i].blue, palette_no_collapse};
    return palette;
}

void palette_release(tovl_palette* palette)
{
    if (palette && --palette->references <= 0)
        free(palette);
}

int window_set_palette(tovl_window* window, tovl_palette* palette)
{
    if (palette)
        palette->references++;
    if (window->palette)
        palette_release(window->palette);
    window->palette = palette;
    if (!window->framebuffer)
        return 0;
    if (palette)
        palette_load(window, palette);
    return 1;
}
