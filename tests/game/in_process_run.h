// The program's own start-up, loop and shutdown run inside a test: keys are
// pushed into the window's queue as a player presses them, and each frame is
// read back just before its buffer swap.
#pragma once

#include "game/game.h"
#include "render/render.h"

#include "support/test_support.h"

#include <SDL.h>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace in_process {

// The last frame drawn, bottom row first as GL reads it.
inline std::vector<uint8_t> picture;
inline int picture_width, picture_height;

inline void read_back()
{
    picture_width = view_width;
    picture_height = view_height;
    picture.assign(size_t(view_width) * view_height * 3, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, view_width, view_height, GL_RGB, GL_UNSIGNED_BYTE, picture.data());
}

// The pixel at (x, y) with y counted from the top of the view.
inline const uint8_t* pixel_at(int x, int y)
{
    return &picture[(size_t(picture_height - 1 - y) * picture_width + x) * 3];
}

// Pixels of the last frame in the rectangle (fractions of the view, y from
// the top) whose colour passes the test.
template <typename Colour> int pixels(float x0, float y0, float x1, float y1, Colour colour)
{
    int n = 0;
    for (int y = int(y0 * picture_height); y < int(y1 * picture_height); y++)
        for (int x = int(x0 * picture_width); x < int(x1 * picture_width); x++)
            n += colour(pixel_at(x, y));
    return n;
}

inline void push_key(SDL_Scancode scan, bool down)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = scan;
    e.key.keysym.sym = SDL_GetKeyFromScancode(scan);
    SDL_PushEvent(&e);
}

// A fresh per-user folder (returned) below a fresh home, holding the given
// configuration; the game is pointed at it and at the build's shipped data.
inline std::string fresh_user_folder(std::string* home, const std::string& config)
{
    *home = test_support::temp_dir();
    std::string user = *home + "/share/Brakmoor";
    test_support::write_file(user + "/config", config);
    setenv("XDG_DATA_HOME", (*home + "/share").c_str(), 1);
    setenv("QZ_HOME", BRAKMOOR_BUILD_DIR, 1);
    unsetenv("TOVL_LOGFILE");
    return user;
}

// New Race, Start from the main menu: the player lines up on the grid.
// False when a pass of the loop ended the run.
inline bool start_new_race()
{
    for (SDL_Scancode key : {SDL_SCANCODE_RETURN, SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN}) {
        push_key(key, true);
        push_key(key, false);
        for (int i = 0; i < 3; i++)
            if (!main_loop_pass())
                return false;
    }
    return true;
}

// Starts the game on the given arguments (the program name comes first).
// -1 while it runs, as game_startup says.
inline int start(const std::vector<std::string>& arguments)
{
    static std::vector<std::string> kept;
    static std::vector<char*> argv;
    kept = arguments;
    kept.insert(kept.begin(), "brakmoor");
    argv.clear();
    for (std::string& a : kept)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return game_startup(int(kept.size()), argv.data());
}

} // namespace in_process
