// Runs of the real game joined to the test race server on loopback: the
// game started with --connect and a pipe for its standard input (a line
// written there is a line typed on its terminal), its console read from
// its log, and the server run in the test's own process.
#pragma once

#include "support/udp_race_server.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace online_game {

struct game_run {
    pid_t pid = -1;
    int terminal = -1; // the write end of the game's standard input
    std::string home, user;
};

// Starts the game headless, connecting to 127.0.0.1 at the port; `config`
// is its per-user configuration file, `password` (when not empty) comes
// through BRAKMOOR_PASSWORD as a player would give it.
game_run start_client(int port, const std::string& config = "video_mode=Windowed\nrecord=Yes\n",
    const std::string& password = "");
// One line typed into the game's standard input.
bool type_line(const game_run& r, const std::string& line);
// What its console wrote to its log so far (written in blocks while it
// runs, whole once it has ended).
std::string log_of(const game_run& r);
// Ends the run as a user's quit would; its exit status.
int stop(game_run& r);
double seconds_now();

// Runs the server until done() or the time is up; true when done.
template <typename Done> bool serve(race_test::udp_race_server& s, double seconds, Done done)
{
    double start = seconds_now(), last = start;
    while (seconds_now() - start < seconds) {
        double now = seconds_now();
        s.poll(now - last);
        last = now;
        if (done())
            return true;
        usleep(1000);
    }
    return false;
}

inline void serve_for(race_test::udp_race_server& s, double seconds)
{
    serve(s, seconds, [] { return false; });
}

// Seconds since the server last heard from its client k (its newest datagram).
double quiet_for(const race_test::udp_race_server& s, int k);

// The shipped Rabbit Hill's digest, taken by loading it as the game does:
// a server of these tests announces it.
class OnlineGame : public ::testing::Test {
protected:
    void SetUp() override;
    uint8_t digest[20];
    double box_size = 0, box_floor = 0; // the terrain's box, for packed positions
};

} // namespace online_game
