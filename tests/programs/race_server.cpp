// The test race server on loopback, for joining with the real game by hand:
//   build/tests/race_server [--track rabbithill] [--digest <40 hex digits>]
//       [--port N] [--password P] [--laps N] [--max-clients N]
// Without --digest it loads the track from the build's data (as the game
// does) and takes its digest; with it, the digest is the "hash=" line of
// the game's /savetrackinfo. It prints the port it listens on and runs
// until interrupted.

#include "files/files.h"
#include "game/game.h"
#include "support/gl_context.h"
#include "support/race_world.h"
#include "support/udp_race_server.h"
#include "track/track.h"
#include "ui/ui.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t stopping;

void on_signal(int)
{
    stopping = 1;
}

bool read_digest(const char* hex, uint8_t out[20])
{
    if (strlen(hex) != 40)
        return false;
    for (int i = 0; i < 20; i++) {
        unsigned v;
        if (sscanf(hex + 2 * i, "%2x", &v) != 1)
            return false;
        out[i] = uint8_t(v);
    }
    return true;
}

// The digest of a track folder of the build's data, loaded as a race.
bool track_digest_of(const std::string& track, uint8_t out[20])
{
    setenv("QZ_HOME", BRAKMOOR_BUILD_DIR, 0);
    if (!render_test::gl_context_open() || build_track_list(data_file_list()) < 1)
        return false;
    setting_track.current = -1;
    for (int i = 0; i < track_count; i++)
        if (track == track_folders[i])
            setting_track.current = i;
    if (setting_track.current < 0)
        return false;
    race_test::open_world();
    slot_kind[0] = 1;
    reset_race(slot_kind, 0, 0, 0, 3, 0);
    bool ok = track_loaded();
    memcpy(out, track_digest, 20);
    race_test::close_world();
    return ok;
}

double seconds_now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

int main(int argc, char** argv)
{
    race_test::udp_race_server s;
    s.server.track = "rabbithill";
    int port = 0;
    bool digest_given = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string o = argv[i];
        const char* v = argv[i + 1];
        if (o == "--track")
            s.server.track = v;
        else if (o == "--digest") {
            if (!read_digest(v, s.server.digest)) {
                fprintf(stderr, "race_server: the digest is 40 hexadecimal digits\n");
                return 1;
            }
            digest_given = true;
        } else if (o == "--port")
            port = atoi(v);
        else if (o == "--password")
            s.server.password = v;
        else if (o == "--laps")
            s.server.laps = atoi(v);
        else if (o == "--max-clients")
            s.server.max_clients = atoi(v);
        else {
            fprintf(stderr, "race_server: unknown option %s\n", o.c_str());
            return 1;
        }
    }
    if (!digest_given && !track_digest_of(s.server.track, s.server.digest)) {
        fprintf(stderr, "race_server: cannot load the track %s\n", s.server.track.c_str());
        return 1;
    }
    if (!s.open(port)) {
        fprintf(stderr, "race_server: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    printf("listening on 127.0.0.1:%d\n", s.port);
    fflush(stdout);
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    double last = seconds_now();
    int racing = 0;
    while (!stopping) {
        double now = seconds_now();
        s.poll(now - last);
        last = now;
        if (s.server.racing_count() != racing) {
            racing = s.server.racing_count();
            printf("%d racing\n", racing);
            fflush(stdout);
        }
        usleep(1000);
    }
    s.close();
    return 0;
}
