// The modal message box, on SDL when there is a display; its text always goes
// to standard error and the log too.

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

    // The text goes to standard error and the log as well as into the box, so
    // that a run started from a script or a terminal says why it ended.
    size_t length = strlen(text);
    const char* end = length && text[length - 1] == '\n' ? "" : "\n";
    fprintf(stderr, "%s: %s%s", caption, text, end);
    tovl_log("%s: %s%s", caption, text, end);
    if (display_available())
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption, text, nullptr);
}
