// race_hash: a seeded race on the shipped Rabbit Hill, boiled down to one
// line of hex a second, so that two builds (or two runs) can be compared.
//
//   race_hash <seed> <riders> <seconds> [per-user folder]
//
// Races `riders` auto pilot riders (crashes and re-mounts and all) the way
// the game sets a race up, from the data in this program's folder, without
// a visible window. For every second of racing after the gate drops it
// prints the second and a 64-bit FNV-1a hash of every bike's packed state
// (in slot order); at the end each rider's laps, gates and crashes. The
// output holds nothing but the race: the same seed gives the same text in
// every build that computes the same bits.
//
// With a per-user folder (a player's ~/.local/share/Brakmoor, or any folder
// laid out like it) the race is on the Rabbit Hill edited and saved there,
// with the shipped files for whatever the editor did not save; a first line
// names the folder and the track's files that came from it. Without one,
// only the shipped data is raced.

#include "shipped_race.h"

#include "render/render.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A whole number from lo to hi, or false.
bool read_number(const char* text, long lo, long hi, long* out)
{
    char* end = nullptr;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (errno || end == text || *end || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

struct fnv1a {
    uint64_t h = 14695981039346656037ull;
    void add(const uint8_t* p, size_t n)
    {
        for (size_t i = 0; i < n; i++) {
            h ^= p[i];
            h *= 1099511628211ull;
        }
    }
};

uint64_t hash_riders(int riders)
{
    fnv1a f;
    for (int s = 0; s < riders; s++) {
        uint8_t state[bike_state_bytes];
        bike_state_pack(slot_bike[s], state);
        f.add(state, sizeof state);
    }
    return f.h;
}

// The files of the edited track in a per-user folder, sorted, or false
// when it holds no folder of the track.
bool edited_track_files(const std::string& folder, std::vector<std::string>* files)
{
    std::error_code error;
    std::filesystem::path track = std::filesystem::path(folder) / "rabbithill";
    if (!std::filesystem::is_directory(track, error))
        return false;
    for (const auto& entry : std::filesystem::directory_iterator(track, error))
        if (entry.is_regular_file(error))
            files->push_back(entry.path().filename().string());
    std::sort(files->begin(), files->end());
    return !error;
}

} // namespace

int main(int argc, char** argv)
{
    long seed = 0, riders = 0, seconds = 0;
    if ((argc != 4 && argc != 5) || !read_number(argv[1], 0, 0x7fffffff, &seed) ||
        !read_number(argv[2], 1, rider_slot_count, &riders) || !read_number(argv[3], 1, 24 * 3600, &seconds)) {
        fprintf(stderr,
            "usage: race_hash <seed 0..2147483647> <riders 1..%d> <seconds 1..86400> [per-user folder]\n",
            rider_slot_count);
        return 2;
    }
    std::string edited;
    std::vector<std::string> edited_files;
    if (argc == 5) {
        std::error_code error;
        std::filesystem::path absolute = std::filesystem::absolute(argv[4], error);
        edited = error ? std::string(argv[4]) : absolute.lexically_normal().string();
        while (edited.size() > 1 && edited.back() == '/')
            edited.pop_back();
        if (error || !edited_track_files(edited, &edited_files)) {
            fprintf(stderr, "race_hash: %s holds no rabbithill folder (a per-user folder holds one per saved track)\n",
                argv[4]);
            return 2;
        }
    }

    // No display and no sound: the hidden window is only there because the
    // track loads its textures into GL.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The shipped data only: an empty per-user folder of our own, so that no
    // changed track or learned lines of this machine's player come in.
    char user[] = "/tmp/race_hash-XXXXXX";
    if (!mkdtemp(user)) {
        fprintf(stderr, "race_hash: can't make a temporary folder\n");
        return 1;
    }
    if (!edited.empty()) {
        // The game reads the per-user folder as $XDG_DATA_HOME/Brakmoor: our
        // own empty folder gets a link of that name to the folder given.
        std::error_code error;
        std::filesystem::create_directory_symlink(edited, std::string(user) + "/Brakmoor", error);
        if (error) {
            fprintf(stderr, "race_hash: can't link to %s\n", edited.c_str());
            std::filesystem::remove_all(user, error);
            return 1;
        }
    }
    shipped_race::use_folders(nullptr, user);
    int status = 1;
    if (!tovl_gl_window_open("race hash", 64, 64, 32, 8, 24, 0, 0)) {
        fprintf(stderr, "race_hash: no GL context\n");
    } else if (!shipped_race::choose_track("rabbithill")) {
        fprintf(stderr, "race_hash: the data beside this program has no rabbithill\n");
    } else {
        gl_init_extensions();
        texture_compression = 0;
        shipped_race::open_world();
        // Laps enough that nobody finishes within the time (a lap takes
        // more than 30 s), on the expert lines.
        int laps = int(seconds / 30 + 1);
        shipped_race::start_race(int(riders), uint32_t(seed), laps, robot_skill_count - 1);
        bool ready = track_loaded() && track_name && !strcmp(track_name, "rabbithill");
        for (int s = 0; ready && s < riders; s++)
            ready = slot_bike[s] != nullptr;
        if (!ready) {
            fprintf(stderr, "race_hash: the race could not be set up\n");
        } else {
            if (!edited.empty()) {
                printf("edited track: %s/rabbithill (", edited.c_str());
                for (size_t k = 0; k < edited_files.size(); k++)
                    printf("%s%s", k ? " " : "", edited_files[k].c_str());
                printf(")\n");
            }
            printf("race on rabbithill: seed %ld, %ld riders, %ld s, %d laps, gate drops at tick %d\n", seed, riders,
                seconds, laps, race_start_tick);
            const int end = race_start_tick + int(seconds) * 128;
            while (race_clock < end) {
                race_tick();
                int since = race_clock - race_start_tick;
                if (since > 0 && since % 128 == 0)
                    printf("%4d %016" PRIx64 "\n", since / 128, hash_riders(int(riders)));
            }
            for (int s = 0; s < riders; s++) {
                const bike* b = slot_bike[s];
                printf("rider %d %s: laps %d, gates %d, crashes %d%s\n", s, bike_model_name(b), bike_lap_and_gate(b),
                    b->gates_passed, b->crash_count, b->finished ? ", finished" : "");
            }
            status = fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1;
        }
        shipped_race::close_world();
    }
    // The link goes, never what it points at.
    std::error_code ignored;
    std::filesystem::remove(std::string(user) + "/Brakmoor", ignored);
    std::filesystem::remove_all(user, ignored);
    return status;
}
