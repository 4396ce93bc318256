#include "support/test_support.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

struct run_result {
    int status;
    std::string errors; // standard error
};

// Runs the game from the build folder with its own per-user folder below
// `home`. `shipped` is QZ_HOME, or empty to use the program's folder. PATH
// holds no file manager, so "--open-home" opens nothing on the test machine.
run_result run_game(const std::string& home, const std::string& shipped, const std::string& arguments,
    const std::string& environment = "")
{
    std::string errors = home + "/stderr.txt";
    // A run that should have ended at start-up but goes on is cut off.
    std::string command = "timeout 120 env -u TOVL_LOGFILE -u TOVL_LOGFILE_FLAGS -u QZ_HOME SDL_VIDEODRIVER=offscreen"
                          " XDG_DATA_HOME='" + home + "/share' PATH=/nonexistent";
    if (!shipped.empty())
        command += " QZ_HOME='" + shipped + "'";
    command += " " + environment;
    command += " '" + std::string(BRAKMOOR_BUILD_DIR) + "/brakmoor' " + arguments + " 2>'" + errors + "' </dev/null";
    int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, test_support::read_file(errors)};
}

// Without game data the run fails: the message goes to standard error and
// the log, and the exit status says it failed.
TEST(MainStartup, WithoutGameDataShowsProblemAndFails)
{
    std::string home = test_support::temp_dir();
    std::string empty = test_support::temp_dir();
    run_result r = run_game(home, empty, "--open-home");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.errors, "Problem starting Brakmoor: Can't find game data\n");
    std::string log = test_support::read_file(home + "/share/Brakmoor/lastlog.txt");
    EXPECT_NE(log.find("Can't find game data"), std::string::npos) << log;
}

// The program copied alone into an empty folder finds no data beside it.
TEST(MainStartup, TheProgramAloneInAFolderFails)
{
    std::string home = test_support::temp_dir();
    std::string alone = test_support::temp_dir();
    test_support::write_file(alone + "/brakmoor", test_support::read_file(std::string(BRAKMOOR_BUILD_DIR) + "/brakmoor"));
    ASSERT_EQ(chmod((alone + "/brakmoor").c_str(), 0755), 0);
    std::string errors = home + "/stderr.txt";
    std::string command = "timeout 120 env -u TOVL_LOGFILE -u QZ_HOME SDL_VIDEODRIVER=offscreen XDG_DATA_HOME='" +
                          home + "/share' '" + alone + "/brakmoor' 2>'" + errors + "' </dev/null";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(test_support::read_file(errors).find("Can't find game data"), std::string::npos)
        << test_support::read_file(errors);
}

// The models archive is checked like the main archive: one missing, cut, or
// with a changed member list stops the start with the same message. (A
// member's bytes are checked when that member is opened.)
TEST(MainStartup, AMissingOrDamagedModelsArchiveIsRefused)
{
    std::string build = BRAKMOOR_BUILD_DIR;
    std::string models = test_support::read_file(build + "/models.saf");
    ASSERT_GT(models.size(), 2000000u);
    std::string changed = models;
    changed[models.find('\n') - 1] ^= 1; // the first member's name
    struct models_case {
        const char* what;
        const std::string* bytes; // null: no models archive
        std::string cut;
    } cases[] = {
        {"missing", nullptr, ""},
        {"cut short", nullptr, models.substr(0, models.size() - 4096)},
        {"a member renamed", &changed, ""},
    };
    for (const auto& c : cases) {
        std::string home = test_support::temp_dir();
        std::string shipped = test_support::temp_dir();
        test_support::write_file(shipped + "/zzzz.saf", test_support::read_file(build + "/zzzz.saf"));
        if (c.bytes)
            test_support::write_file(shipped + "/models.saf", *c.bytes);
        else if (!c.cut.empty())
            test_support::write_file(shipped + "/models.saf", c.cut);
        run_result r = run_game(home, shipped, "--open-home");
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.errors, "Problem starting Brakmoor: Can't find game data\n") << c.what;
    }
    // The same folder with the shipped models archive starts.
    std::string home = test_support::temp_dir();
    std::string shipped = test_support::temp_dir();
    test_support::write_file(shipped + "/zzzz.saf", test_support::read_file(build + "/zzzz.saf"));
    test_support::write_file(shipped + "/models.saf", models);
    run_result r = run_game(home, shipped, "--open-home");
    EXPECT_EQ(r.status, 0) << r.errors;
}

// A window that cannot be opened (a video driver without GL) ends the start
// with status 1 and says why on standard error and in the log.
TEST(MainStartup, NoWindowFailsWithItsMessage)
{
    std::string home = test_support::temp_dir();
    run_result r = run_game(home, "", "--nosound --track rabbithill", "SDL_VIDEODRIVER=dummy");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.errors, "Can't open the window\n");
    std::string log = test_support::read_file(home + "/share/Brakmoor/lastlog.txt");
    EXPECT_NE(log.find("Can't open the window"), std::string::npos) << log;
    EXPECT_FALSE(test_support::file_exists(home + "/share/Brakmoor/config")) << "no configuration is written";
}

// No track to race on: the message on standard error and in the log.
TEST(MainStartup, NoTrackFailsWithItsMessage)
{
    std::string home = test_support::temp_dir();
    std::string shipped = test_support::temp_dir();
    std::string build = BRAKMOOR_BUILD_DIR;
    test_support::write_file(shipped + "/zzzz.saf", test_support::read_file(build + "/zzzz.saf"));
    test_support::write_file(shipped + "/models.saf", test_support::read_file(build + "/models.saf"));
    run_result r = run_game(home, shipped, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.errors, "No tracks found\n");
    std::string log = test_support::read_file(home + "/share/Brakmoor/lastlog.txt");
    EXPECT_NE(log.find("No tracks found"), std::string::npos) << log;
}

TEST(MainStartup, WrongUserArchiveShippedOneStarts)
{
    std::string home = test_support::temp_dir();
    test_support::write_file(home + "/share/Brakmoor/zzzz.saf", "-\n");
    // The program's own folder (the build folder) holds the shipped archive.
    run_result r = run_game(home, "", "--open-home");
    EXPECT_EQ(r.status, 0) << r.errors;
    std::string log = test_support::read_file(home + "/share/Brakmoor/lastlog.txt");
    EXPECT_NE(log.find("Brakmoor starting\n"), std::string::npos) << log;
}

TEST(MainStartup, NoMmxOptionIsLoggedWhenTheCpuHasMmx)
{
    std::string home = test_support::temp_dir();
    run_result r = run_game(home, "", "--nommx --open-home");
    EXPECT_EQ(r.status, 0) << r.errors;
    std::string log = test_support::read_file(home + "/share/Brakmoor/lastlog.txt");
#if defined(__x86_64__)
    // Every 64-bit x86 processor has MMX.
    EXPECT_EQ(log.find("This CPU does not have MMX!\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Ignoring MMX\n"), std::string::npos) << log;
#endif
    // Without the option nothing is ignored.
    std::string other = test_support::temp_dir();
    run_game(other, "", "--open-home");
    EXPECT_EQ(test_support::read_file(other + "/share/Brakmoor/lastlog.txt").find("Ignoring MMX"), std::string::npos);
}

// A capture file that cannot be made ends the run with an error, before any
// race, instead of running with the sound going nowhere.
TEST(MainStartup, RecordAudioIntoAFileThatCannotBeMadeFails)
{
    std::string home = test_support::temp_dir();
    // A folder cannot be made where a plain file stands.
    test_support::write_file(home + "/plain", "x");
    run_result r = run_game(home, "", "--track rabbithill --record-audio '" + home + "/plain/capture.raw'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.errors.find("Can't create the audio capture file"), std::string::npos) << r.errors;
    std::string log = test_support::read_file(home + "/share/Brakmoor/lastlog.txt");
    EXPECT_EQ(log.find("Loading bikes"), std::string::npos) << "no race was set up";
}

} // namespace
