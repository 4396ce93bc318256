// The physics world a race set-up test runs in: ODE with the game's gravity
// and contact group, and everything a race made in it freed again.
#pragma once

namespace race_test {

// dInitODE2, ode_world with gravity (0, -32, 0) and contact_group; every
// slot kind 0.
void open_world();
// Frees every slot's bike and the loaded track, then the world.
void close_world();

// Lists the tracks of the data folders and makes the track setting name the
// given folder; false when no listed track has that folder.
bool select_track(const char* folder);

// The shipped data as the game finds it: the build folder as the program's
// folder, an empty per-user folder, a GL context, the track list with the
// shipped track `folder` picked for the next race, and the world opened.
// False (and nothing opened) when any of it is missing.
bool open_shipped_world(const char* folder = "rabbithill");

} // namespace race_test
