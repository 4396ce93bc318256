// The program itself at the start, as a person at a terminal meets it: what
// it answers to --help and --version, what it says of a bad option or a
// track it cannot find or load, a log file name that holds no plain file, a
// display that cannot be reached, and a termination signal before the window
// opens. Each case runs build/brakmoor and reads its exit status, its
// standard output and standard error, and the files it leaves.

#include "support/terrain_files.h"
#include "support/test_support.h"

#include "game/game.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <regex>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string build_dir = BRAKMOOR_BUILD_DIR;

struct run_result {
    int status = -1; // exit status; -1 when it ended by a signal or was cut off
    std::string out, errors;
};

// Runs the game headless with its per-user folder below `home` ("share"
// is XDG_DATA_HOME), no file manager on the PATH, and the given
// environment changes ("NAME=value" sets, "-NAME" removes). A run that
// should have ended at start-up but goes on is cut off after two minutes.
run_result run_game(const std::string& home, const std::vector<std::string>& arguments,
    const std::vector<std::string>& environment = {})
{
    std::string command = "timeout -s KILL 120 env -u TOVL_LOGFILE -u TOVL_LOGFILE_FLAGS -u QZ_HOME";
    std::vector<std::string> settings = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "ALSOFT_DRIVERS=null",
        "XDG_DATA_HOME=" + home + "/share", "PATH=/nonexistent"};
    for (const std::string& e : environment) {
        if (e[0] != '-') {
            settings.push_back(e);
            continue;
        }
        command += " -u " + e.substr(1);
        std::string removed = e.substr(1) + "=";
        std::erase_if(settings, [&](const std::string& s) { return s.compare(0, removed.size(), removed) == 0; });
    }
    for (const std::string& e : settings)
        command += " '" + e + "'";
    command += " '" + build_dir + "/brakmoor'";
    for (const std::string& a : arguments)
        command += " '" + a + "'";
    command += " >'" + home + "/stdout.txt' 2>'" + home + "/stderr.txt' </dev/null";
    int status = std::system(command.c_str());
    run_result r;
    r.status = WIFEXITED(status) && WEXITSTATUS(status) != 137 ? WEXITSTATUS(status) : -1;
    r.out = test_support::read_file(home + "/stdout.txt");
    r.errors = test_support::read_file(home + "/stderr.txt");
    return r;
}

using test_support::lines_of;

// --help and -h print every option on a line of its own with what it does,
// and --version the version; both end at once with status 0, also where no
// game data is to be found, and open nothing.
TEST(StartAnswers, HelpListsEveryOptionAndVersionPrintsTheVersion)
{
    for (const char* help : {"--help", "-h"}) {
        SCOPED_TRACE(help);
        std::string home = test_support::temp_dir();
        run_result r = run_game(home, {"--nosound", help}, {"QZ_HOME=" + test_support::temp_dir()});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.errors, "");
        std::vector<std::string> lines = lines_of(r.out);
        ASSERT_GT(lines.size(), size_t(command_option_count));
        for (int i = 0; i < command_option_count; i++) {
            const command_option& o = command_options[i];
            std::string start = std::string("  --") + o.name + (o.value ? std::string(" ") + o.value : "") + " ";
            int found = 0;
            for (const std::string& line : lines)
                if (line.compare(0, start.size(), start) == 0) {
                    found++;
                    EXPECT_NE(line.find(o.words), std::string::npos) << line;
                }
            EXPECT_EQ(found, 1) << "--" << o.name;
        }
        // The options the README and the reader know are all there.
        for (const char* name : {"--track", "--connect", "--password", "--nosound", "--lock-fps", "--editor",
                 "--physics-threads", "--record-video", "--record-audio", "--open-home", "--version", "--help"})
            EXPECT_NE(r.out.find(std::string("  ") + name + " "), std::string::npos) << name;
        EXPECT_FALSE(test_support::file_exists(home + "/share/Brakmoor/lastlog.txt")) << "the answer started the game";
    }

    std::string home = test_support::temp_dir();
    run_result r = run_game(home, {"--version"});
    EXPECT_EQ(r.status, 0);
    // The version the build was given, as "Brakmoor major.minor.patch".
    FILE* expected = tmpfile();
    ASSERT_NE(expected, nullptr);
    print_command_version(expected);
    rewind(expected);
    char version[64] = {};
    ASSERT_NE(fgets(version, sizeof version, expected), nullptr);
    fclose(expected);
    EXPECT_EQ(r.out, version);
    EXPECT_TRUE(std::regex_match(r.out, std::regex("Brakmoor [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << r.out;
    EXPECT_EQ(r.errors, "");

    // A value is not an option, and after "--" every argument is a file.
    r = run_game(home, {"--track", "--help"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.errors, "Can't find track '--help'\n");
    r = run_game(home, {"--open-home", "--", "--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

// A bad option, a track that is not installed and a track whose files
// cannot be loaded each end the start with the reason on standard error and
// status 1; none of them writes the configuration.
TEST(StartAnswers, BadOptionsAndTracksSayWhyAndFail)
{
    struct fault_case {
        const char* what;
        std::vector<std::string> arguments;
        std::string errors; // standard error begins with it
        bool window;        // the window had opened before the fault
        bool logged;        // the message is in the log as well
    };
    const fault_case cases[] = {
        {"a bad option", {"--nosound", "--bogus"}, "bad option '--bogus' (--help lists the options)\n", false, false},
        {"a single-dash one", {"-x"}, "bad option '-x' (--help lists the options)\n", false, false},
        {"a missing track", {"--nosound", "--track", "nosuch"}, "Can't find track 'nosuch'\n", false, true},
        {"its = form", {"--nosound", "--track=nosuch"}, "Can't find track 'nosuch'\n", false, true},
        {"an empty height field", {"--nosound", "--track", "broken"}, "Can't load track 'broken'\n", true, true},
    };
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string home = test_support::temp_dir();
        std::string user = home + "/share/Brakmoor";
        // A track folder whose height field is empty: it is listed, but
        // nothing of it loads.
        test_support::write_file(user + "/broken/terrain.hf", "");
        test_support::write_file(user + "/broken/desc", "Broken\n");
        test_support::write_file(user + "/config", "video_mode=Windowed\nxres=160\nyres=120\n");
        run_result r = run_game(home, c.arguments);
        EXPECT_EQ(r.status, 1);
        ASSERT_GE(r.errors.size(), c.errors.size()) << r.errors;
        EXPECT_EQ(r.errors.substr(0, c.errors.size()), c.errors);
        std::string log = test_support::read_file(user + "/lastlog.txt");
        EXPECT_EQ(log.find("Creating window") != std::string::npos, c.window) << log;
        EXPECT_EQ(test_support::read_file(user + "/config"), "video_mode=Windowed\nxres=160\nyres=120\n");
        if (c.window) {
            // The loader's reason follows, as the console and the log have it.
            std::string reason = r.errors.substr(c.errors.size());
            EXPECT_FALSE(reason.empty());
            for (const std::string& line : lines_of(reason))
                EXPECT_NE(log.find(line), std::string::npos) << line;
            EXPECT_EQ(log.find("Loading bikes"), std::string::npos) << "a race was set up";
        }
        if (c.logged) {
            EXPECT_NE(log.find(c.errors), std::string::npos) << log;
        }
    }
}

// A FIFO, a device or a folder where the log file goes: the start neither
// waits for a reader nor writes into a device; it says once that it runs
// without a log, and goes on.
TEST(StartAnswers, ALogNameThatIsNoPlainFileRunsWithoutALog)
{
    struct log_case {
        const char* what;
        int (*make)(const char* path);
    };
    const log_case cases[] = {
        {"a FIFO", [](const char* path) { return mkfifo(path, 0600); }},
        {"a device", [](const char* path) { return symlink("/dev/null", path); }},
        {"a folder", [](const char* path) { return mkdir(path, 0700); }},
    };
    for (const log_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string home = test_support::temp_dir();
        std::string user = home + "/share/Brakmoor";
        test_support::write_file(user + "/config", "video_mode=Windowed\n");
        std::string log = user + "/lastlog.txt";
        ASSERT_EQ(c.make(log.c_str()), 0);
        // --open-home ends the run once the options are read (no file
        // manager is on the PATH); a missing track gets as far as the lists.
        run_result r = run_game(home, {"--nosound", "--open-home"});
        EXPECT_EQ(r.status, 0) << "the start did not go on";
        EXPECT_EQ(r.errors, "Can't open the log file " + log + " (not a regular file): running without a log\n");
        r = run_game(home, {"--nosound", "--track", "nosuch"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.errors, "Can't open the log file " + log + " (not a regular file): running without a log\n"
                            "Can't find track 'nosuch'\n");
        struct stat info;
        ASSERT_EQ(lstat(log.c_str(), &info), 0);
        EXPECT_FALSE(S_ISREG(info.st_mode)) << "the log was put in its place";
    }
    // A plain file there is the log, as always.
    std::string home = test_support::temp_dir();
    test_support::write_file(home + "/share/Brakmoor/lastlog.txt", "an old run's lines\n");
    run_result r = run_game(home, {"--nosound", "--open-home"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errors, "");
    std::string log = test_support::read_file(home + "/share/Brakmoor/lastlog.txt");
    EXPECT_NE(log.find("Brakmoor starting"), std::string::npos) << log;
    EXPECT_EQ(log.find("an old run's lines"), std::string::npos) << "the old log was not replaced";
}

// No display to open a window on (an X server that cannot be reached, as
// one that has just reset, and no Wayland): SDL would fall back to a video
// driver that draws into memory, and the game would race for nobody. It
// fails to open the window instead.
TEST(StartAnswers, NoReachableDisplayFailsToOpenTheWindow)
{
    std::string home = test_support::temp_dir();
    std::string runtime = test_support::temp_dir();
    ASSERT_EQ(chmod(runtime.c_str(), 0700), 0);
    // A display number nobody serves: no socket of that number exists.
    int display = 90;
    while (display < 200 && (test_support::file_exists("/tmp/.X11-unix/X" + std::to_string(display)) ||
                                test_support::file_exists("/tmp/.X" + std::to_string(display) + "-lock")))
        display++;
    run_result r = run_game(home, {"--nosound", "--track", "rabbithill"},
        {"-SDL_VIDEODRIVER", "-WAYLAND_DISPLAY", "DISPLAY=:" + std::to_string(display), "XDG_RUNTIME_DIR=" + runtime});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.errors, "Can't open the window\n");
    std::string log = test_support::read_file(home + "/share/Brakmoor/lastlog.txt");
    EXPECT_NE(log.find("Can't open the window"), std::string::npos) << log;
    EXPECT_EQ(log.find("GL_RENDERER"), std::string::npos) << "it drew somewhere";
    EXPECT_FALSE(test_support::file_exists(home + "/share/Brakmoor/config")) << "no configuration is written";
}

// SIGTERM or SIGINT while the game is starting, before its window opens,
// ends it as one after does: status 0, the log closed with what happened.
TEST(StartAnswers, ATerminationSignalBeforeTheWindowEndsCleanly)
{
    for (int signal_number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal_number == SIGTERM ? "SIGTERM" : "SIGINT");
        bool before_window = false;
        // The signal goes as soon as the log shows the start under way; on a
        // machine so slow that the window still came first, try again.
        for (int attempt = 0; attempt < 5 && !before_window; attempt++) {
            std::string home = test_support::temp_dir();
            std::string user = home + "/share/Brakmoor";
            test_support::write_file(user + "/config", "video_mode=Windowed\nxres=160\nyres=120\n");
            std::string log_path = user + "/lastlog.txt";
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                int nothing = open("/dev/null", O_RDWR);
                dup2(nothing, 0);
                dup2(nothing, 1);
                setenv("SDL_VIDEODRIVER", "offscreen", 1);
                setenv("SDL_AUDIODRIVER", "dummy", 1);
                setenv("ALSOFT_DRIVERS", "null", 1);
                setenv("XDG_DATA_HOME", (home + "/share").c_str(), 1);
                unsetenv("QZ_HOME");
                unsetenv("TOVL_LOGFILE");
                std::string program = build_dir + "/brakmoor";
                execl(program.c_str(), program.c_str(), "--nosound", "--track", "rabbithill", nullptr);
                _exit(127);
            }
            for (int i = 0; i < 20000; i++) {
                if (test_support::read_file(log_path).find("Brakmoor starting") != std::string::npos)
                    break;
                usleep(500);
            }
            kill(pid, signal_number);
            int status = 0;
            for (int i = 0; i < 1200 && waitpid(pid, &status, WNOHANG) == 0; i++)
                usleep(100000);
            if (waitpid(pid, &status, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                FAIL() << "the run did not end";
            }
            ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
            EXPECT_EQ(WEXITSTATUS(status), 0);
            std::string log = test_support::read_file(log_path);
            before_window = log.find("Creating window") == std::string::npos;
            if (before_window) {
                EXPECT_NE(log.find("Ended by a termination signal during the start"), std::string::npos) << log;
                EXPECT_EQ(test_support::read_file(user + "/config"), "video_mode=Windowed\nxres=160\nyres=120\n");
            }
        }
        EXPECT_TRUE(before_window) << "every signal came after the window had opened";
    }
}

} // namespace
