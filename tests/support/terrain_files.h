// Track folders written by the terrain loading tests, and the data folder
// for the pictures their files name.
#pragma once

#include "track/track.h"

#include <cstdint>
#include <string>
#include <vector>

namespace track_test {

// The contents of a small track folder; empty strings are not written.
struct track_folder {
    int n = 7;
    std::string header;           // terrain.hf text before the samples ("7 2 0 10" by default)
    bool inline_samples = true;   // ':' and the samples follow the header
    std::vector<uint16_t> samples; // N x N, row by row; all 0 when empty
    std::string shading;          // shading.ppm
    std::string shadingx2;        // shadingx2.ppm (N x N of value 100 by default)
    std::string shadows;          // shadows.pgm
    std::string tileinfo;         // (two tile types by default)
    std::string texturelist;
    std::string tilemap;          // (all tile 1 by default)
    std::string decals;
    bool png_samples = false;     // also write the samples as terrain.png
    int png_width = 0, png_height = 0; // its size (N x N when 0)
};

int grid_of(int n);

// Every pointer the loader fills is null again and nothing is left behind.
void expect_terrain_empty(terrain* t);

// A data folder for pictures that track files name: sets the program's data
// folder and the per-user folder to fresh temporary folders the first time
// (before the file layer first looks) and returns the program's data folder;
// a picture written there as "x.ppm" is named "@x.ppm".
std::string data_folder();

// A P6 image of w x h pixels, every byte `value`.
std::string ppm(int w, int h, int value);
// A P5 image of w x h pixels, every byte `value`.
std::string pgm(int w, int h, int value);

// Writes the folder into dir (made when missing) and returns dir.
std::string write_track(const std::string& dir, const track_folder& f);

// A 16-bit grey PNG of the samples, written with libpng directly.
void write_grey16_png(const std::string& path, const std::vector<uint16_t>& samples, int w, int h);

// A terrain record off the stack (it holds a 4 MiB buffer), empty.
terrain* new_terrain();
void delete_terrain(terrain* t);

// The newest console lines, newest first.
std::vector<std::string> console_lines(int count);
bool console_has(const std::string& text, int lines = 20);

} // namespace track_test
