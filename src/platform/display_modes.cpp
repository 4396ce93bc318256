// Display modes and the switches between fullscreen and a window. The mode
// list is built once per process; a fullscreen request takes the smallest
// listed mode that holds the requested size. Switches run on the window's
// thread, from its event pump, with the busy flag set so that no frame
// begins in the middle of one.

#include "platform/window_local.h"

#include <cstdlib>

namespace {

tovl_display_mode* mode_list; // ended by an all-zero entry; built on first request

bool usable_depth(int bits)
{
    return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

// SDL reports 8-8-8 formats with a padding byte as 24 bits per pixel; the
// depth the display runs at is the stored size.
int mode_bits(uint32_t format)
{
    int bits = int(SDL_BITSPERPIXEL(format));
    if (bits == 24 && SDL_BYTESPERPIXEL(format) == 4)
        return 32;
    return bits;
}

display_mode_report report_of(const SDL_DisplayMode& mode)
{
    return {mode.w, mode.h, mode_bits(mode.format), mode.refresh_rate};
}

} // namespace

tovl_display_mode* display_mode_list_build(const display_mode_report* registry, const display_mode_report* modes,
                                           int count)
{
    if (count < 0)
        count = 0;
    tovl_display_mode* list = static_cast<tovl_display_mode*>(calloc(size_t(count) + 2, sizeof(tovl_display_mode)));
    if (!list)
        return nullptr;
    int listed = 0;
    if (registry) {
        if (usable_depth(registry->bits)) {
            list[listed++] = {registry->width, registry->height, registry->bits};
            tovl_log("Registry mode is %dx%dx%d@%dhz\n", registry->width, registry->height, registry->bits,
                     registry->refresh);
        } else {
            tovl_log("Registry mode is %dx%dx%d@%dhz (ignored)\n", registry->width, registry->height,
                     registry->bits, registry->refresh);
        }
    }
    for (int i = 0; i < count; i++) {
        const display_mode_report& mode = modes[i];
        if (!usable_depth(mode.bits)) {
            tovl_log("Found mode %dx%dx%d@%dhz (ignored)\n", mode.width, mode.height, mode.bits, mode.refresh);
            continue;
        }
        bool seen = false;
        for (int j = 0; j < listed && !seen; j++)
            seen = list[j].width == mode.width && list[j].height == mode.height && list[j].bits == mode.bits;
        if (seen)
            continue; // the same mode at another refresh rate
        list[listed++] = {mode.width, mode.height, mode.bits};
        tovl_log("Found mode %dx%dx%d@%dhz\n", mode.width, mode.height, mode.bits, mode.refresh);
    }
    list[listed] = {0, 0, 0};
    return list;
}

void display_mode_choose(const tovl_display_mode* list, int width, int height, int desktop_width,
                         int desktop_height, int* chosen_width, int* chosen_height)
{
    *chosen_width = desktop_width;
    *chosen_height = desktop_height;
    if (!list)
        return;
    long best = -1;
    for (const tovl_display_mode* mode = list; mode->width || mode->height || mode->bits; mode++) {
        if (mode->width < width || mode->height < height)
            continue;
        long sum = long(mode->width) + long(mode->height);
        if (best < 0 || sum < best) {
            best = sum;
            *chosen_width = mode->width;
            *chosen_height = mode->height;
        }
    }
}

void display_modes_replace(tovl_display_mode* list)
{
    free(mode_list);
    mode_list = list;
}

const tovl_display_mode* tovl_list_display_modes()
{
    if (mode_list)
        return mode_list;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        tovl_log("%s\n", SDL_GetError());
        return nullptr;
    }
    int count = SDL_GetNumDisplayModes(0);
    if (count < 0)
        count = 0;
    display_mode_report* reports =
        static_cast<display_mode_report*>(calloc(size_t(count) + 1, sizeof(display_mode_report)));
    if (reports) {
        for (int i = 0; i < count; i++) {
            SDL_DisplayMode mode;
            if (SDL_GetDisplayMode(0, i, &mode) != 0) {
                count = i;
                break;
            }
            reports[i] = report_of(mode);
        }
        SDL_DisplayMode desktop;
        display_mode_report registry;
        bool have_registry = SDL_GetDesktopDisplayMode(0, &desktop) == 0;
        if (have_registry)
            registry = report_of(desktop);
        mode_list = display_mode_list_build(have_registry ? &registry : nullptr, reports, count);
        free(reports);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return mode_list;
}

int desktop_size(int* width, int* height)
{
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(0, &desktop) != 0) {
        *width = 640;
        *height = 480;
        return 0;
    }
    *width = desktop.w;
    *height = desktop.h;
    return 1;
}

int display_mode_set(tovl_window* window, int width, int height)
{
    int desktop_width, desktop_height;
    int have_desktop = desktop_size(&desktop_width, &desktop_height);
    int chosen_width = desktop_width, chosen_height = desktop_height;
    if (width != 0 && height != 0)
        display_mode_choose(tovl_list_display_modes(), width, height, desktop_width, desktop_height,
                            &chosen_width, &chosen_height);
    window->mode_width = chosen_width;
    window->mode_height = chosen_height;

    // The desktop's own size needs no mode change: fullscreen on the desktop.
    if (width == 0 || height == 0 || (have_desktop && chosen_width == desktop_width && chosen_height == desktop_height))
        return SDL_SetWindowFullscreen(window->sdl_window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;

    // Only the size changes; SDL keeps the depth and picks the refresh rate.
    SDL_DisplayMode mode = {};
    mode.w = chosen_width;
    mode.h = chosen_height;
    SDL_DisplayMode closest;
    if (SDL_GetClosestDisplayMode(0, &mode, &closest))
        mode = closest;
    if (SDL_SetWindowDisplayMode(window->sdl_window, &mode) != 0)
        return 0;
    return SDL_SetWindowFullscreen(window->sdl_window, SDL_WINDOW_FULLSCREEN) == 0;
}

int window_go_fullscreen(tovl_window* window, int width, int height)
{
    if (!(window->flags & window_flag_mode_switching))
        return 0;
    window->flags &= uint8_t(~window_flag_fullscreen);
    // A refused change leaves the size stored, as asked. SDL places the
    // fullscreen window over the whole display without a frame.
    display_mode_set(window, width, height);
    SDL_ShowWindow(window->sdl_window);
    window->flags |= window_flag_fullscreen;
    return 1;
}

void window_go_windowed(tovl_window* window, int width, int height)
{
    window->flags &= uint8_t(~window_flag_fullscreen);
    if (!(window->flags & window_flag_mode_switching))
        return;
    SDL_SetWindowFullscreen(window->sdl_window, 0); // gives the desktop its own mode back
    SDL_SetWindowBordered(window->sdl_window, SDL_TRUE);
    if (width == 0 || height == 0)
        desktop_size(&width, &height);
    SDL_SetWindowSize(window->sdl_window, width, height);
    SDL_SetWindowPosition(window->sdl_window, 0, 0);
    SDL_SetWindowAlwaysOnTop(window->sdl_window, SDL_FALSE);
    SDL_ShowWindow(window->sdl_window);
}

void window_activation(tovl_window* window, int active)
{
    if (!(window->flags & window_flag_fullscreen))
        return;
    if (active) {
        window_go_fullscreen(window, window->mode_width, window->mode_height);
    } else {
        SDL_SetWindowFullscreen(window->sdl_window, 0);
        SDL_MinimizeWindow(window->sdl_window);
        window->flags |= window_flag_fullscreen; // it comes back fullscreen on activation
    }
}

int tovl_set_video_mode(tovl_window* window, int width, int height, uint32_t flags)
{
    SDL_Event event = {};
    event.type = window_mode_event_type();
    if (!event.type)
        return 0;
    event.user.code = (flags & open_fullscreen) ? mode_message_fullscreen : mode_message_windowed;
    event.user.data1 = window;
    event.user.data2 = reinterpret_cast<void*>(uintptr_t((uint32_t(width) & 0xFFFF) << 16 | (uint32_t(height) & 0xFFFF)));
    SDL_PushEvent(&event);
    return 1;
}
