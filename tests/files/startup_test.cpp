#include "files/files.h"
#include "files/startup_local.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The data directories for a test: the per-user folder below a fresh
// XDG_DATA_HOME, and QZ_HOME standing in for the program's folder.
struct data_folders {
    std::string user;    // ends in '/'
    std::string shipped; // ends in '/'
};

data_folders set_up_folders()
{
    std::string root = test_support::temp_dir();
    unsetenv("TOVL_LOGFILE");
    unsetenv("TOVL_LOGFILE_FLAGS");
    setenv("XDG_DATA_HOME", (root + "/home/share").c_str(), 1);
    setenv("QZ_HOME", (root + "/install").c_str(), 1);
    return {root + "/home/share/Brakmoor/", root + "/install/"};
}

std::string shipped_archive()
{
    std::string bytes = test_support::read_file(std::string(BRAKMOOR_BUILD_DIR) + "/zzzz.saf");
    EXPECT_FALSE(bytes.empty()) << "the build writes zzzz.saf into its folder";
    return bytes;
}

TEST(StartupFindGameData, WrongArchiveInUserFolderRightOneShipped)
{
    data_folders folders = set_up_folders();
    std::string right = shipped_archive();
    std::string wrong = right;
    wrong[wrong.size() / 2] ^= 0x40;
    test_support::write_file(folders.user + "zzzz.saf", wrong);
    test_support::write_file(folders.shipped + "zzzz.saf", right);
    EXPECT_EQ(startup_find_game_data(), 1);
}

TEST(StartupFindGameData, RightArchiveInUserFolderIsEnough)
{
    data_folders folders = set_up_folders();
    test_support::write_file(folders.user + "zzzz.saf", shipped_archive());
    EXPECT_EQ(startup_find_game_data(), 1);
}

// The data directories are fixed at their first use, so every case runs as a
// test of its own (each test is a process of its own).
struct failing_case {
    const char* id;
    const char* what;
    const char* user;    // contents of the per-user zzzz.saf; null for none
    const char* shipped; // the same for the shipped folder; "cut" for the real archive less one byte
};

void PrintTo(const failing_case& c, std::ostream* os)
{
    *os << c.what;
}

class StartupWithoutGameData : public testing::TestWithParam<failing_case> {};

TEST_P(StartupWithoutGameData, Fails)
{
    const failing_case& c = GetParam();
    data_folders folders = set_up_folders();
    if (c.user)
        test_support::write_file(folders.user + "zzzz.saf", c.user);
    if (c.shipped) {
        std::string right = shipped_archive();
        std::string bytes = !strcmp(c.shipped, "cut") ? right.substr(0, right.size() - 1) : c.shipped;
        test_support::write_file(folders.shipped + "zzzz.saf", bytes);
    }
    EXPECT_EQ(startup_find_game_data(), 0) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, StartupWithoutGameData,
                         testing::Values(failing_case{"None", "none anywhere", nullptr, nullptr},
                                         failing_case{"WrongInBoth", "wrong in both", "not an archive", "-\n"},
                                         failing_case{"CutShort", "shipped one cut short", nullptr, "cut"},
                                         failing_case{"Empty", "empty shipped one", nullptr, ""}),
                         [](const testing::TestParamInfo<failing_case>& info) { return std::string(info.param.id); });

TEST(StartupFindGameData, FolderWithTheNameIsNotAnArchive)
{
    data_folders folders = set_up_folders();
    test_support::write_file(folders.user + "zzzz.saf/inside", "x");
    test_support::write_file(folders.shipped + "zzzz.saf", shipped_archive());
    EXPECT_EQ(startup_find_game_data(), 1);
}

TEST(StartupFindGameData, CreatesUserFolderAndLogsThere)
{
    data_folders folders = set_up_folders();
    EXPECT_FALSE(test_support::file_exists(folders.user));
    EXPECT_EQ(startup_find_game_data(), 0);
    EXPECT_TRUE(test_support::file_exists(folders.user));
    tovl_log("after the check\n");
    tovl_log(nullptr);

    std::string log = test_support::read_file(folders.user + "lastlog.txt");
    EXPECT_NE(log.find("Logfile \"" + folders.user + "lastlog.txt\" opened"), std::string::npos) << log;
    EXPECT_NE(log.find("after the check\n"), std::string::npos) << log;
    // The naming message is not itself a line of the log.
    EXPECT_EQ(log.find("TOVL_LOGFILE="), std::string::npos) << log;
}

TEST(StartupFindGameData, LogFileSettingWinsOverUserFolder)
{
    data_folders folders = set_up_folders();
    std::string elsewhere = test_support::temp_dir() + "/elsewhere.txt";
    setenv("TOVL_LOGFILE", elsewhere.c_str(), 1);
    startup_find_game_data();
    tovl_log("line\n");
    tovl_log(nullptr);
    EXPECT_NE(test_support::read_file(elsewhere).find("line\n"), std::string::npos);
    EXPECT_FALSE(test_support::file_exists(folders.user + "lastlog.txt"));
    unsetenv("TOVL_LOGFILE");
}

} // namespace
