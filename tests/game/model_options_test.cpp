// The model detail options on the command line: a value that does not read
// as a number, or a missing one, is a command-line error with the option's
// own message.

#include "support/test_support.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace {

struct run_result {
    int status;
    std::string errors;
};

run_result run_game(const std::string& arguments)
{
    std::string home = test_support::temp_dir();
    std::string errors = home + "/stderr.txt";
    std::string command = "env -u TOVL_LOGFILE -u TOVL_LOGFILE_FLAGS -u QZ_HOME SDL_VIDEODRIVER=offscreen"
                          " XDG_DATA_HOME='" + home + "/share' PATH=/nonexistent '"
        + std::string(BRAKMOOR_BUILD_DIR) + "/brakmoor' " + arguments + " 2>'" + errors + "' </dev/null";
    int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, test_support::read_file(errors)};
}

TEST(ModelOptions, BadOrMissingValuesAreCommandLineErrors)
{
    struct row {
        const char* arguments;
        const char* message;
    } rows[] = {
        {"--lod-scale far", "Bad arg for --lod-scale\n"},
        {"--lod-scale", "Bad arg for --lod-scale\n"},
        {"--lod-bias x", "Bad arg for --lod-bias\n"},
        {"--lod-bias", "Bad arg for --lod-bias\n"},
    };
    for (const row& r : rows) {
        run_result result = run_game(r.arguments);
        EXPECT_EQ(result.status, 1) << r.arguments;
        EXPECT_EQ(result.errors, r.message) << r.arguments;
    }
}

TEST(ModelOptions, GoodValuesAreTaken)
{
    run_result r = run_game("--lod-scale 0.5 --lod-bias 3 --novertexarrays --open-home");
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.errors, "");
}

} // namespace
