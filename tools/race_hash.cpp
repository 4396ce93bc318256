// race_hash: a seeded race on the shipped Rabbit Hill, boiled down to one
// line of hex a second, so that two builds (or two runs) can be compared.
//
//   race_hash <seed> <riders> <seconds>
//
// Races `riders` auto pilot riders (crashes and re-mounts and all) the way
// the game sets a race up, from the data in this program's folder, without
// a visible window. For every second of racing after the gate drops it
// prints the second and a 64-bit FNV-1a hash of every bike's packed state
// (in slot order); at the end each rider's laps, gates and crashes. The
// output holds nothing but the race: the same seed gives the same text in
// every build that computes the same bits.

#include "shipped_race.h"

#include "render/render.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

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

} // namespace

int main(int argc, char** argv)
{
    long seed = 0, riders = 0, seconds = 0;
    if (argc != 4 || !read_number(argv[1], 0, 0x7fffffff, &seed) ||
        !read_number(argv[2], 1, rider_slot_count, &riders) || !read_number(argv[3], 1, 24 * 3600, &seconds)) {
        fprintf(stderr, "usage: race_hash <seed 0..2147483647> <riders 1..%d> <seconds 1..86400>\n", rider_slot_count);
        return 2;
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
    std::error_code ignored;
    std::filesystem::remove_all(user, ignored);
    return status;
}
