// The modal message box, on SDL when there is a display, else standard error.

#include "platform/platform.h"
#include "platform/platform_local.h"

#include <SDL.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A display is there to show a box on: an X or Wayland session, and the
// video driver not forced to one that has no screen.
int display_available()
{
    const char* driver = getenv("SDL_VIDEODRIVER");
    if (driver && (!strcmp(driver, "offscreen") || !strcmp(driver, "dummy")))
        return 0;
    return getenv("DISPLAY") || getenv("WAYLAND_DISPLAY");
}

} // namespace

void tovl_message_box(const char* caption, const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);

    if (display_available() && SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption, text, nullptr) == 0)
        return;
    size_t length = strlen(text);
    fprintf(stderr, "%s: %s%s", caption, text, length && text[length - 1] == '\n' ? "" : "\n");
}
