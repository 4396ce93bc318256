// Keys and typed text pushed into the window's event queue, as a player's
// keyboard would put them there.
#pragma once

#include <SDL.h>

#include <cstdio>

namespace test_support {

inline void push_key(SDL_Scancode scan, bool down)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = scan;
    e.key.keysym.sym = SDL_GetKeyFromScancode(scan);
    SDL_PushEvent(&e);
}

inline void push_text(const char* text)
{
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    snprintf(e.text.text, sizeof e.text.text, "%s", text);
    SDL_PushEvent(&e);
}

} // namespace test_support
