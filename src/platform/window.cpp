// The game window and its GL context.

#include "platform/platform.h"

struct tovl_window {
    int open;
};

void tovl_gl_window_close(tovl_window* window)
{
    if (window)
        window->open = 0;
}
