// The 3D scene as a player sees it in the game's own frames: the rider
// view's camera read back from the log lines of --print-orientation, world
// points projected through it as the scene's projection does, and what
// changed between two frames found as a patch of pixels.
#pragma once

#include "support/game_process.h"

#include <string>
#include <vector>

namespace scene_frames {

// One frame's camera: the eye and the camera's axes in the world (it looks
// along -z), and the race time the line gave.
struct view {
    double t = 0;
    double eye[3] = {}, x[3] = {}, y[3] = {}, z[3] = {};
};

// Every orientation line of a log ("t=... p0=... x0=... z0=..."), turned
// into the view it was drawn with: the body's axes tipped by the first-person
// angle (degrees) about the body's x axis, as the rider view does.
std::vector<view> views_in_log(const std::string& log, double first_person_angle);

// Where a world point falls in a frame width x height drawn through the view
// with the field of view (degrees): pixels from the left and from the top,
// and its distance ahead of the eye. False behind the eye.
bool project(const view& v, double fov, int width, int height, const double p[3], double* px, double* py,
    double* depth);

// Feet across one pixel at that distance ahead of the eye.
double feet_per_pixel(double fov, int width, int height, double depth);

// The largest patch (pixels joined side by side or corner to corner) where
// the frames differ by more than `threshold` in some colour channel.
struct patch {
    int pixels = 0;
    double x = 0, y = 0; // the centre of its pixels
    int left = 0, top = 0, right = -1, bottom = -1;
};
patch largest_difference(const game_process::frame& a, const game_process::frame& b, int threshold);

} // namespace scene_frames
