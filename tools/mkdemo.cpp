// mkdemo: the demo shipped with the game, a race on Rabbit Hill recorded the
// way the game records one.
//
//   mkdemo <data folder> <demo file> <results file>
//
// Races the shipped field of auto pilot riders over the shipped track from
// the data folder (its archives, the track and its lines), with the game's
// own race reset and recording, until every rider is done; then writes the
// recording to <demo file> and the race's own results (the results file the
// game writes at a race's end) to <results file>, which is not game data:
// the tests replay the demo against it. The race is seeded and the physics
// is the same bit for bit on any number of threads, so every build makes
// the same bytes from the same track.

#include "shipped_race.h"

#include "render/render.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The race: eight riders, three laps, on the expert lines, from this clock
// (which seeds the start order and every draw of the race).
constexpr int demo_riders = 8;
constexpr int demo_laps = 3;
constexpr uint32_t demo_seed = 4501;
// The recording runs on this long after the race is over, so that the
// replay ends with the riders rolling past the line, not on it.
constexpr int after_the_race = 3 * 128;
// Far more than three laps take: a race that is not over by then is not
// shipped.
constexpr int longest_race = 20 * 60 * 128;

bool copy_file(const std::string& from, const std::string& to)
{
    std::error_code failed;
    std::filesystem::path target(to);
    if (target.has_parent_path())
        std::filesystem::create_directories(target.parent_path(), failed);
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, failed);
    return !failed;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: mkdemo <data folder> <demo file> <results file>\n");
        return 2;
    }
    // No display and no sound: the hidden window is only there because the
    // track loads its textures into GL.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The shipped data only: an empty per-user folder of our own, which
    // also takes the recording and the results.
    char user[] = "/tmp/mkdemo-XXXXXX";
    if (!mkdtemp(user)) {
        fprintf(stderr, "mkdemo: can't make a temporary folder\n");
        return 1;
    }
    shipped_race::use_folders(argv[1], user);
    int status = 1;
    if (!tovl_gl_window_open("mkdemo", 64, 64, 32, 8, 24, 0, 0)) {
        fprintf(stderr, "mkdemo: no GL context\n");
    } else if (!shipped_race::choose_track("rabbithill")) {
        fprintf(stderr, "mkdemo: %s has no rabbithill\n", argv[1]);
    } else {
        gl_init_extensions();
        texture_compression = 0;
        shipped_race::open_world();
        for (int i = 0; i < rider_slot_count; i++)
            slot_kind[i] = i < demo_riders ? 2 : 0;
        learn_lines = 0;
        race_clock = int(demo_seed);
        reset_race(slot_kind, 0, 1, 0, demo_laps, robot_skill_count - 1);
        bool ready = track_loaded() && track_name && !strcmp(track_name, "rabbithill") && demo_record_stream;
        for (int s = 0; ready && s < demo_riders; s++)
            ready = slot_bike[s] != nullptr;
        if (!ready) {
            fprintf(stderr, "mkdemo: the race could not be set up\n");
        } else {
            int over_at = -1;
            while (race_clock < longest_race && (over_at < 0 || race_clock < over_at + after_the_race)) {
                race_tick();
                if (race_over && over_at < 0)
                    over_at = race_clock;
            }
            demo_record_stop();
            std::string folder = std::string(user) + "/Brakmoor/";
            if (over_at < 0)
                fprintf(stderr, "mkdemo: the race was not over after %d s\n", longest_race / 128);
            else if (!copy_file(folder + "demos/default.qzdemo", argv[2]) ||
                     !copy_file(folder + "results.txt", argv[3]))
                fprintf(stderr, "mkdemo: can't write %s or %s\n", argv[2], argv[3]);
            else
                status = 0;
        }
        shipped_race::close_world();
    }
    std::error_code ignored;
    std::filesystem::remove_all(user, ignored);
    return status;
}
