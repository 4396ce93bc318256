// The whole game against a per-user folder that fights back: a FIFO where the
// configuration should be, and a file system that is nearly full. The game
// starts, runs and quits normally, says which file it could not write, and
// every file that was there before is whole afterwards.

#include "support/game_process.h"
#include "support/terrain_files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using game_process::end_game;
using game_process::frame;
using game_process::read_frame;
using game_process::start_game;

// Runs the game on the test track until it has drawn three frames, then asks
// it to quit. The exit status (-2 when it hung).
int run_and_quit(const std::string& home, const std::vector<std::string>& environment = {})
{
    FILE* in = nullptr;
    pid_t pid = start_game(home,
        {"--nosound", "--lock-fps", "30", "--record-video", "--width", "64", "--height", "48", "--track",
            "testtrack"},
        &in, environment);
    if (pid <= 0 || !in)
        return -3;
    frame f;
    int got = 0;
    while (got < 3 && read_frame(in, &f))
        got++;
    int status = end_game(pid, in);
    return got == 3 ? status : -4;
}

TEST(UserFolderFaults, AFifoForTheConfigurationDoesNotHangTheGame)
{
    std::string home = test_support::temp_dir();
    std::string user = home + "/share/Brakmoor";
    track_test::write_track(user + "/testtrack", track_test::track_folder{});
    std::string config = user + "/config";
    ASSERT_EQ(mkfifo(config.c_str(), 0600), 0);

    EXPECT_EQ(run_and_quit(home), 0) << test_support::read_file(user + "/lastlog.txt");
    std::string log = test_support::read_file(user + "/lastlog.txt");
    EXPECT_NE(log.find("Finished deallocating bikes"), std::string::npos) << "a normal shutdown";
    EXPECT_NE(log.find("Can't write 'config'"), std::string::npos) << log;
    struct stat info;
    ASSERT_EQ(lstat(config.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// Every regular file below the folder, by path.
std::map<std::string, std::string> files_below(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            files[e.path().string()] = test_support::read_file(e.path().string());
    return files;
}

// Fills the file system under `folder` until it refuses, then gives back
// `room` bytes.
void fill_up(const std::string& folder, off_t room)
{
    std::string path = folder + "/filler";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    std::vector<char> block(65536, 'f');
    off_t size = 0;
    for (;;) {
        ssize_t n = write(fd, block.data(), block.size());
        if (n <= 0)
            break;
        size += n;
    }
    ASSERT_EQ(errno, ENOSPC);
    ASSERT_EQ(ftruncate(fd, size > room ? size - room : 0), 0);
    close(fd);
}

// A small tmpfs mounted for the test and always unmounted again.
struct small_file_system {
    std::string at;
    bool mounted = false;
    explicit small_file_system(const std::string& folder, const char* size) : at(folder)
    {
        std::filesystem::create_directories(at);
        mounted = mount("tmpfs", at.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    }
    ~small_file_system()
    {
        if (mounted)
            umount2(at.c_str(), MNT_DETACH);
    }
};

// The per-user folder on a small tmpfs of its own, with the test track in
// it; the test is skipped where no file system can be mounted.
class SmallDisk : public testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "mounting a small tmpfs for the per-user folder needs root";
        home = test_support::temp_dir();
        disk = std::make_unique<small_file_system>(home + "/share", "4m");
        if (!disk->mounted)
            GTEST_SKIP() << "can't mount a tmpfs here: " << strerror(errno);
        user = home + "/share/Brakmoor";
        track_test::write_track(user + "/testtrack", track_test::track_folder{});
        log_path = home + "/log.txt";
    }
    void TearDown() override { disk.reset(); }

    std::string home, user;
    std::string log_path; // outside the small disk, so that it says what happened
    std::unique_ptr<small_file_system> disk;
};

TEST_F(SmallDisk, ANearlyFullDiskLeavesEveryFileWhole)
{
    // A configuration whose rewrite at the quit needs two pages of the file
    // system where only one is left: sixteen long server names are kept.
    std::string config = "video_mode=Windowed\nxres=64\nyres=48\n";
    for (int k = 0; k < 16; k++)
        config += "server_name_hist" + std::string(k < 10 ? "0" : "") + std::to_string(k) + "=" +
                  std::string(100, char('a' + k)) + ".example\n";
    test_support::write_file(user + "/config", config);
    test_support::write_file(user + "/setups/mine", "bike=450qxf(2013)\nname=Kept Rider\n");
    test_support::write_file(user + "/demos/default.qzdemo", std::string(20000, 'd'));
    test_support::write_file(user + "/testtrack/lines_amateur", "ct03 0\n");
    fill_up(home + "/share", 4096);
    std::map<std::string, std::string> before = files_below(user);
    before.erase(home + "/share/filler");

    EXPECT_EQ(run_and_quit(home, {"TOVL_LOGFILE=" + log_path}), 0) << test_support::read_file(log_path);

    std::map<std::string, std::string> after = files_below(user);
    for (const auto& [path, bytes] : before) {
        ASSERT_TRUE(after.count(path)) << path << " is gone";
        EXPECT_TRUE(after[path] == bytes) << path << " changed: " << after[path].size() << " bytes, was "
                                          << bytes.size();
    }
    for (const auto& [path, bytes] : after)
        EXPECT_EQ(path.find(".saving"), std::string::npos) << path << " left behind";
    std::string log = test_support::read_file(log_path);
    EXPECT_NE(log.find("Finished deallocating bikes"), std::string::npos) << "a normal shutdown";
    EXPECT_NE(log.find("Can't write 'config'"), std::string::npos) << log;
}

// A per-user folder on a file system mounted read-only: the game runs, each
// file it cannot write gets its one line, and nothing there changes.
TEST_F(SmallDisk, AReadOnlyPerUserFolderOnlyCostsTheWrites)
{
    test_support::write_file(user + "/config", "video_mode=Windowed\nxres=64\nyres=48\n");
    std::map<std::string, std::string> before = files_below(user);
    ASSERT_EQ(mount("tmpfs", disk->at.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0) << strerror(errno);

    EXPECT_EQ(run_and_quit(home, {"TOVL_LOGFILE=" + log_path}), 0) << test_support::read_file(log_path);
    EXPECT_TRUE(files_below(user) == before);
    std::string log = test_support::read_file(log_path);
    EXPECT_NE(log.find("Finished deallocating bikes"), std::string::npos) << "a normal shutdown";
    size_t first = log.find("Can't write 'config'");
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("Can't write 'config'", first + 1), std::string::npos) << "one line for the one file";
}

} // namespace
