// The program as a child process of a test.

#include "support/game_process.h"

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace game_process {

bool read_frame(FILE* in, frame* f)
{
    int w, h, max;
    // The scan stops right behind the 255, so exactly one newline is taken by hand: pixel data
    // begins after it, and a first pixel byte that looks like white space must not be skipped.
    if (fscanf(in, "P6\n%d %d\n%d", &w, &h, &max) != 3 || fgetc(in) != '\n' || w <= 0 || h <= 0 || max != 255)
        return false;
    f->width = w;
    f->height = h;
    f->rgb.resize(size_t(w) * h * 3);
    return fread(f->rgb.data(), 1, f->rgb.size(), in) == f->rgb.size();
}

pid_t start_game(const std::string& home, const std::vector<const char*>& arguments, FILE** out,
    const std::vector<std::string>& environment)
{
    int pipe_ends[2] = {-1, -1};
    if (out && pipe(pipe_ends) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        // Nothing is typed into a game a test starts.
        int nothing = open("/dev/null", O_RDONLY);
        if (nothing >= 0) {
            dup2(nothing, 0);
            close(nothing);
        }
        // Descriptor 1 stays open across execv; both original pipe ends are closed so that the
        // child holds the pipe through its standard output alone.
        if (out) {
            dup2(pipe_ends[1], 1);
            close(pipe_ends[0]);
            close(pipe_ends[1]);
        }
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("XDG_DATA_HOME", (home + "/share").c_str(), 1);
        unsetenv("QZ_HOME");
        unsetenv("TOVL_LOGFILE");
        // Applied last, so a caller's pair replaces any setting above. The split is at the first
        // '=': "A=b=c" sets A to "b=c", and a pair without one is skipped.
        for (const std::string& pair : environment) {
            size_t equals = pair.find('=');
            if (equals != std::string::npos)
                setenv(pair.substr(0, equals).c_str(), pair.substr(equals + 1).c_str(), 1);
        }
        std::string program = std::string(BRAKMOOR_BUILD_DIR) + "/brakmoor";
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const char* a : arguments)
            argv.push_back(const_cast<char*>(a));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. The caller already has a valid pid by then, so the
        // failure shows later, as exit status 127.
        _exit(127);
    }
    if (out) {
        // While the parent kept this end open, reading the pipe would never come to an end of
        // file.
        close(pipe_ends[1]);
        *out = pid > 0 ? fdopen(pipe_ends[0], "rb") : nullptr;
        if (pid < 0)
            close(pipe_ends[0]);
    }
    return pid;
}

int end_game(pid_t pid, FILE* in)
{
    kill(pid, SIGTERM);
    if (in) {
        std::vector<char> sink(65536);
        while (fread(sink.data(), 1, sink.size(), in) > 0) {
        }
        fclose(in);
    }
    // A run that does not end within two minutes hangs: it is killed.
    int status = 0;
    // 2400 polls 50 ms apart make the 120 seconds.
    for (int waited = 0; waited < 2400; waited++) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0)
            return -1;
        usleep(50000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -2;
}

} // namespace game_process
