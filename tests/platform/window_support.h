// Shared helpers of the window and input tests: a log file to read back,
// SDL events pushed as if the host had sent them, and draining the queue.
#pragma once

#include "platform/platform.h"
#include "platform/window_local.h"
#include "support/test_support.h"

#include <SDL.h>
#include <cstdlib>
#include <string>
#include <vector>

namespace window_test {

// Points the log at a fresh file (before the first log line of the process)
// and makes sure a video driver without a screen is used.
inline std::string start_log()
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    std::string path = test_support::temp_dir() + "/log.txt";
    setenv("TOVL_LOGFILE", path.c_str(), 1);
    return path;
}

inline std::string log_text(const std::string& path)
{
    tovl_log("\x13" "FLUSH");
    return test_support::read_file(path);
}

struct event {
    uint32_t code;
    int pressed;
    bool operator==(const event& other) const { return code == other.code && pressed == other.pressed; }
};

inline std::vector<event> drain(tovl_window* window)
{
    std::vector<event> events;
    tovl_event_code code;
    int pressed;
    while (tovl_event_get(window, &code, &pressed))
        events.push_back({code, pressed});
    return events;
}

inline void push_key(SDL_Scancode scancode, SDL_Keycode sym, uint16_t mod, bool down, bool repeat = false)
{
    SDL_Event e = {};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
}

inline void push_text(const char* utf8)
{
    SDL_Event e = {};
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
    SDL_PushEvent(&e);
}

inline void push_window_event(tovl_window* window, uint8_t what, int data1 = 0, int data2 = 0)
{
    SDL_Event e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(tovl_window_hwnd(window));
    e.window.event = what;
    e.window.data1 = data1;
    e.window.data2 = data2;
    SDL_PushEvent(&e);
}

inline void push_mouse_button(uint8_t button, bool down)
{
    SDL_Event e = {};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&e);
}

inline void push_mouse_motion(int x, int y, int dx, int dy)
{
    SDL_Event e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    SDL_PushEvent(&e);
}

} // namespace window_test
