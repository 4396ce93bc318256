/*
 * Forks the game as a child process with a pipe as its standard input, reads its log, ends it, and
 * takes from the shipped track what a test's server must announce. start_client fills a game_run,
 * which type_line, log_of and stop then work on. stop leaves pid and terminal at -1, so a second
 * stop returns -1 and signals nothing. SetUp loads the track in the test's own process, copies its
 * values and closes the world again.
 */
#include "support/online_game.h"

#include "files/files.h"
#include "game/game.h"
#include "support/gl_context.h"
#include "support/race_world.h"
#include "support/test_support.h"
#include "track/track.h"
#include "ui/ui.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace online_game {

namespace {
const std::string build_dir = BRAKMOOR_BUILD_DIR;
}

game_run start_client(int port, const std::string& config, const std::string& password)
{
    game_run r;
    r.home = test_support::temp_dir();
    r.user = r.home + "/share/Brakmoor";
    test_support::write_file(r.user + "/config", config);
    std::string server = "127.0.0.1:" + std::to_string(port);
    int input[2];
    if (pipe(input) != 0)
        return r;
    r.pid = fork();
    if (r.pid == 0) {
        // The child keeps the pipe only as descriptor 0. A write end left open here would keep its
        // input from ever reaching end of file.
        dup2(input[0], 0);
        close(input[0]);
        close(input[1]);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("LP_NUM_THREADS", "0", 1);
        setenv("XDG_DATA_HOME", (r.home + "/share").c_str(), 1);
        // SetUp puts QZ_HOME into the test's own environment and the child inherits that, so it is
        // taken out again here.
        unsetenv("QZ_HOME");
        unsetenv("TOVL_LOGFILE");
        unsetenv("BRAKMOOR_PASSWORD");
        if (!password.empty())
            setenv("BRAKMOOR_PASSWORD", password.c_str(), 1);
        std::string program = build_dir + "/brakmoor";
        execl(program.c_str(), program.c_str(), "--connect", server.c_str(), "--nosound", "--width", "160",
            "--height", "120", static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit skips the exit handlers and the buffered output
        // copied from the test process by fork.
        _exit(127);
    }
    close(input[0]);
    r.terminal = input[1];
    return r;
}

bool type_line(const game_run& r, const std::string& line)
{
    std::string bytes = line + "\n";
    // A short write counts as failure. With SIGPIPE ignored by SetUp, a game that has ended gives
    // -1 here, thus false.
    return write(r.terminal, bytes.data(), bytes.size()) == ssize_t(bytes.size());
}

std::string log_of(const game_run& r)
{
    return test_support::file_exists(r.user + "/lastlog.txt") ? test_support::read_file(r.user + "/lastlog.txt")
                                                                 : std::string();
}

int stop(game_run& r)
{
    if (r.pid <= 0)
        return -1;
    kill(r.pid, SIGTERM);
    int status = 0;
    waitpid(r.pid, &status, 0);
    r.pid = -1;
    close(r.terminal);
    r.terminal = -1;
    // A game ended by the signal itself has no exit status and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double seconds_now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double quiet_for(const race_test::udp_race_server& s, int k)
{
    // A client number the server has not met reads as 0, the same as one heard this instant.
    if (k < 0 || size_t(k) >= s.heard.size())
        return 0;
    return seconds_now() - s.heard[size_t(k)];
}

void OnlineGame::SetUp()
{
    // A game that has ended must not end the test with SIGPIPE when a line
    // is typed into it.
    signal(SIGPIPE, SIG_IGN);
    setenv("QZ_HOME", build_dir.c_str(), 1);
    setenv("XDG_DATA_HOME", test_support::temp_dir().c_str(), 1);
    ASSERT_TRUE(render_test::gl_context_open());
    ASSERT_GE(build_track_list(data_file_list()), 1);
    setting_track.current = -1;
    for (int i = 0; i < track_count; i++)
        if (!strcmp(track_folders[i], "rabbithill"))
            setting_track.current = i;
    ASSERT_GE(setting_track.current, 0);
    race_test::open_world();
    slot_kind[0] = 1;
    reset_race(slot_kind, 0, 0, 0, 3, 0);
    ASSERT_STREQ(track_name, "rabbithill");
    // Copied before close_world, which frees the track these values come from.
    memcpy(digest, track_digest, 20);
    box_size = the_terrain->field_size;
    box_floor = the_terrain->min_height;
    race_test::close_world();
}

} // namespace online_game
