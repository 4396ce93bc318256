// Running the game's own loop in a test: what each pass drew (its texts and
// the frame read back before the swap) and input pushed into the window's
// queue as a player would give it.
#pragma once

#include "support/key_events.h"

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

namespace game_frames {

extern std::vector<std::string> texts; // drawn since the last pass began
extern std::vector<uint8_t> picture;   // the last frame, bottom row first
extern int picture_width, picture_height;

// The text observer and frame hook that fill the two above.
void record_text(const char* text, float r, float g, float b, float a, int flags);
void read_back();

// The pixel at (x, y) of the last frame, y counted from the top.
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

// A fresh per-user folder (returned) below a fresh home (in *home), holding
// the given configuration, with the log in it; the game is pointed at it and
// at the build's shipped data.
std::string fresh_user_folder(std::string* home, const std::string& config);

// Points the per-user folder at a fresh temporary home (windowed), and the
// text observer and frame hook at the two above; returns the home.
// stop_recording takes the hooks away again.
std::string record_in_fresh_home();
void stop_recording();

// Starts the game on the given arguments (the program name comes first).
// -1 while it runs, as game_startup says.
int start(const std::vector<std::string>& arguments);

// New Race, Start from the main menu: the player lines up on the grid.
// False when a pass of the loop ended the run.
bool start_new_race();

bool drawn(const std::string& text);

// With the environment variable set to a folder, the last frame goes there
// as name.ppm (spaces in the name become '_').
void dump_frame(const char* folder_variable, const char* name);

using test_support::push_key;

// One pass of the loop with what it drew recorded; n passes.
bool pass();
void passes(int n);
// Presses and releases a key in one frame, then lets two more frames draw.
void tap(SDL_Scancode scan);

// Starts the game in a fresh home with --editor on the shipped track in a
// 320 x 240 window at 32 frames a second, closes the menu and Tabs to the
// editor view. The per-user folder, or "" when the start failed (the log
// then says why) or the editor view did not come.
std::string start_editor_on_shipped_track();

} // namespace game_frames
