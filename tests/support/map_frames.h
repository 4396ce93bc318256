// The track map as a player sees it in the game's own frames: a run of the
// real game joined to a race server with every frame it draws read back
// through --record-video, where the map square lies in such a frame, and the
// riders' dots found on it and turned back into world positions by the
// map's own transform.
#pragma once

#include "support/game_process.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace map_frames {

// The map square in frame pixels: the map image covers world (0..extent)
// in x to the right and in z downward from (left, top), `side` pixels wide.
struct map_square {
    double left = 0, top = 0, side = 0, extent = 0;
};

// The map of a frame width x height drawn at the map scale given, for a
// terrain of the given extent: its top-right corner on the frame's, its
// side scale x 0.46680502547313985 of the half height in view units.
map_square track_map(int width, int height, double scale, double extent);

// One rider's dot: the square of a running-order row (white, the leader's
// green) inside the black square every bike gets.
struct rider_dot {
    double x = 0, z = 0; // world, the centre of the row's square
    bool leader = false; // drawn green: the first row of the running order
    int pixels = 0;
};

// Every running-order dot on the map: a patch of pure white or pure green
// pixels, at most 4 x 4, whose every neighbour outside it is pure black.
// The watched rider's own dot lies under its red arrow and is not found.
std::vector<rider_dot> rider_dots(const game_process::frame& f, const map_square& m);

// Feet between a dot and a world position, in the ground plane.
double distance(const rider_dot& d, double x, double z);

// The real game joined to a race server on loopback, drawing frames of the
// size given with the map at the scale given; a thread of the test reads
// every frame as it comes, so the game never waits on its pipe.
class video_game {
public:
    // Options after the usual ones and lines after the usual config.
    video_game(int port, int width, int height, double map_scale, const std::vector<std::string>& options = {},
        const std::string& config = "");
    ~video_game();
    video_game(const video_game&) = delete;
    video_game& operator=(const video_game&) = delete;

    bool started() const { return pid_ > 0; }
    // The newest whole frame and how many had come by then.
    game_process::frame latest(int* count = nullptr);
    int frames() const { return count_; }
    // Ends the run as a user's quit would: its exit status.
    int stop();
    std::string log() const;
    const std::string& user() const { return user_; }

private:
    void read_frames();
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
    std::string home_, user_;
    std::thread reader_;
    std::mutex lock_;
    game_process::frame newest_;
    std::atomic<int> count_{0};
};

} // namespace map_frames
