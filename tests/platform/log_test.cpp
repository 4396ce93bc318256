/*
 * Drives the log through its public calls and then reads back the file it wrote. The log is one
 * shared state for the process: the first message settles whether and where it is written, from
 * the environment or from a message that names the file, and a null message or log_close ends it.
 * The tests that use it therefore clear the two environment variables, set up the file and its
 * mode, and only then log anything. They count on a log for which nothing has been settled yet.
 * Written lines are compared after their time stamp has been checked and cut off.
 */
#include "platform/platform.h"
#include "platform/platform_local.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

// A newline at the end does not add an empty last line, so "a\nb\n" gives two lines. The exact
// line counts in the tests rely on this.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Removes the "[h:mm:ss.cc] " stamp, checking that it is there.
std::string unstamped(const std::string& line)
{
    // One index runs through all the steps, so that at the end it stands on the first character
    // after the stamp.
    size_t i = 0;
    bool ok = line.size() > 1 && line[i++] == '[';
    // Hours may have one digit or more, so they are counted apart from the fixed pattern that
    // follows.
    size_t digits = 0;
    while (ok && i < line.size() && isdigit((unsigned char)line[i]))
        i++, digits++;
    ok = ok && digits > 0;
    // In the pattern 'd' stands for any digit and every other character for itself. The loop ends
    // at the first mismatch or at the end of the line.
    for (const char* rest = ":dd:dd.dd] "; ok && *rest; rest++, i++)
        ok = i < line.size() && (*rest == 'd' ? isdigit((unsigned char)line[i]) != 0 : line[i] == *rest);
    EXPECT_TRUE(ok) << line;
    // A line with a bad stamp is returned whole, so the caller's comparison shows it too.
    return ok ? line.substr(i) : line;
}

// Either variable may be set in the shell that runs the tests, and would then decide the file or
// its mode in place of the test.
void clear_log_environment()
{
    unsetenv("TOVL_LOGFILE");
    unsetenv("TOVL_LOGFILE_FLAGS");
}

TEST(Log, StampLayout)
{
    char buffer[64];
    // Hundredths are cut off, not rounded: 3723.456 seconds is 1:02:03.45, and 59.999999 seconds
    // stays at 59.99 and does not become a full minute. Hours are not padded and do not start
    // again after a day.
    struct {
        int64_t us;
        const char* text;
    } cases[] = {
        {int64_t(3723456000), "[1:02:03.45] "},
        {0, "[0:00:00.00] "},
        {int64_t(59999999), "[0:00:59.99] "},
        {int64_t(100) * 3600 * 1000000 + 60 * 1000000, "[100:01:00.00] "},
    };
    for (const auto& c : cases) {
        log_format_stamp(buffer, sizeof buffer, c.us);
        EXPECT_STREQ(buffer, c.text);
    }
}

TEST(Log, FileFromEnvironmentGetsBannerAndStampedLines)
{
    clear_log_environment();
    std::string path = test_support::temp_dir() + "/run.log";
    setenv("TOVL_LOGFILE", path.c_str(), 1);
    tovl_log("first %d\n", 1);
    tovl_log("second %s\n", "line");
    log_close();
    // A message after the close must not open the file again; the count of four lines below would
    // show it.
    tovl_log("after close\n");

    auto lines = lines_of(test_support::read_file(path));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(unstamped(lines[0]), "Logfile \"" + path + "\" opened");
    EXPECT_EQ(unstamped(lines[1]), "TOVL 0.31");
    EXPECT_EQ(unstamped(lines[2]), "first 1");
    EXPECT_EQ(unstamped(lines[3]), "second line");
}

TEST(Log, NamingMessageIsTakenLiterallyAndNotLogged)
{
    clear_log_environment();
    // A '%' in the folder must not be read as a format.
    std::string dir = test_support::temp_dir() + "/100%s%n";
    ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
    std::string path = dir + "/lastlog.txt";
    std::string naming = "TOVL_LOGFILE=" + path;
    // The whole string goes in as the format, so the log has to recognise it before any
    // formatting, or the %s and %n in the path would be acted on.
    tovl_log(naming.c_str(), 0); // the format attribute wants an argument list
    tovl_log("hello\n");
    tovl_log(nullptr);

    auto lines = lines_of(test_support::read_file(path));
    // Two banner lines and "hello": the naming message leaves no line of its own.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(unstamped(lines[0]), "Logfile \"" + path + "\" opened");
    EXPECT_EQ(unstamped(lines[1]), "TOVL 0.31");
    EXPECT_EQ(unstamped(lines[2]), "hello");
}

TEST(Log, EnvironmentNameWinsOverNamingMessage)
{
    clear_log_environment();
    std::string dir = test_support::temp_dir();
    setenv("TOVL_LOGFILE", (dir + "/env.log").c_str(), 1);
    std::string naming = "TOVL_LOGFILE=" + dir + "/other.log";
    // This is the first message, yet it neither opens its file nor appears in the one from the
    // environment, where "kept" follows straight after the banner.
    tovl_log(naming.c_str(), 0);
    tovl_log("kept\n");
    tovl_log(nullptr);
    EXPECT_FALSE(test_support::file_exists(dir + "/other.log"));
    auto lines = lines_of(test_support::read_file(dir + "/env.log"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(unstamped(lines[2]), "kept");
}

TEST(Log, OrdinaryFirstLineMeansNoLogForTheRun)
{
    clear_log_environment();
    std::string path = test_support::temp_dir() + "/late.log";
    // With no name in the environment, this first message settles that there is no log. The naming
    // message after it comes too late.
    tovl_log("nobody hears this\n");
    std::string naming = "TOVL_LOGFILE=" + path;
    tovl_log(naming.c_str(), 0);
    tovl_log("nor this\n");
    EXPECT_FALSE(test_support::file_exists(path));
}

// The prefix goes in front of the path in TOVL_LOGFILE, and the flags into TOVL_LOGFILE_FLAGS.
struct mode_case {
    const char* prefix;
    const char* flags; // null: unset
    bool keeps_old_text;
};

class LogMode : public ::testing::TestWithParam<mode_case> {};

TEST_P(LogMode, PrefixAndFlagsChooseAppendOrTruncate)
{
    clear_log_environment();
    const mode_case& c = GetParam();
    std::string path = test_support::temp_dir() + "/run.log";
    test_support::write_file(path, "old text\n");
    setenv("TOVL_LOGFILE", (std::string(c.prefix) + path).c_str(), 1);
    if (c.flags)
        setenv("TOVL_LOGFILE_FLAGS", c.flags, 1);
    tovl_log("new\n");
    tovl_log(nullptr);
    std::string text = test_support::read_file(path);
    // Looking for the text at position 0 only asks whether the file still begins with it, which is
    // so after appending and not after truncating.
    EXPECT_EQ(text.rfind("old text\n", 0) == 0, c.keeps_old_text) << text;
    // The banner must show the bare path, with the prefix taken off.
    EXPECT_NE(text.find("Logfile \"" + path + "\" opened\n"), std::string::npos);
    EXPECT_NE(text.find("] new\n"), std::string::npos);
}

// Accepted flags win over the prefix: ">>" with "w" truncates, and no prefix with "a" appends.
// With neither, the file is truncated.
INSTANTIATE_TEST_SUITE_P(Modes, LogMode,
                         ::testing::Values(mode_case{">>", nullptr, true}, mode_case{">>", "w", false},
                                           mode_case{">", nullptr, false}, mode_case{"", nullptr, false},
                                           mode_case{"", "a", true},
                                           // not an fopen mode the log accepts: the prefix's mode stands
                                           mode_case{">>", "w; rm -rf", true}),
                         [](const ::testing::TestParamInfo<mode_case>& info) { return std::to_string(info.index); });

// What stands at the log's name instead of a plain file, and the mode it is
// opened in: the open neither waits (a FIFO nobody reads would hold it for
// ever) nor writes into a device; the log says once on standard error that
// the run goes on without it.
struct not_a_file_case {
    const char* what;
    const char* flags;
};

class LogNotAFile : public ::testing::TestWithParam<not_a_file_case> {};

TEST_P(LogNotAFile, IsRefusedWithoutWaitingAndSaidOnce)
{
    clear_log_environment();
    const not_a_file_case& c = GetParam();
    std::string path = test_support::temp_dir() + "/lastlog.txt";
    std::string what = c.what;
    // The device is reached through a link to /dev/null, so the check has to look at what the name
    // leads to and not at the link.
    if (what == "fifo")
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    else if (what == "folder")
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    else
        ASSERT_EQ(symlink("/dev/null", path.c_str()), 0);
    if (c.flags)
        setenv("TOVL_LOGFILE_FLAGS", c.flags, 1);
    // A blocked open would stop this test here; the alarm ends it instead.
    alarm(20);
    // The capture starts before the first message, because that is the one that tries to open the
    // file.
    testing::internal::CaptureStderr();
    std::string naming = "TOVL_LOGFILE=" + path;
    tovl_log(naming.c_str(), 0);
    tovl_log("one\n");
    tovl_log("two\n");
    tovl_log(nullptr);
    std::string errors = testing::internal::GetCapturedStderr();
    alarm(0);
    // The exact comparison also covers "said once": the two messages and the close after the
    // failed open must add nothing.
    EXPECT_EQ(errors, "Can't open the log file " + path + " (not a regular file): running without a log\n");
    struct stat info;
    // lstat does not follow the link, so this shows that what stood at the name was not replaced
    // by a plain file.
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_FALSE(S_ISREG(info.st_mode));
}

// The modes matter because these kinds fail in different ways: a folder cannot be opened for
// writing, while on Linux a FIFO opened for both reading and writing opens at once. The message
// has to be the same for all.
INSTANTIATE_TEST_SUITE_P(Kinds, LogNotAFile,
    ::testing::Values(not_a_file_case{"fifo", nullptr}, not_a_file_case{"fifo", "a"}, not_a_file_case{"fifo", "r+"},
        not_a_file_case{"folder", nullptr}, not_a_file_case{"folder", "a+"}, not_a_file_case{"device", nullptr},
        not_a_file_case{"device", "w+"}),
    [](const ::testing::TestParamInfo<not_a_file_case>& info) { return std::to_string(info.index); });

TEST(Log, ControlMessagesSwitchFlushingAndAreNeverWritten)
{
    clear_log_environment();
    std::string path = test_support::temp_dir() + "/run.log";
    setenv("TOVL_LOGFILE", path.c_str(), 1);
    tovl_log("start\n");
    EXPECT_EQ(log_flush_enabled(), 1);
    tovl_log("\x13NOFLUSH");
    EXPECT_EQ(log_flush_enabled(), 0);
    // The literal is split because F is a hexadecimal digit and would otherwise be read as part of
    // the \x escape. "\x13NOFLUSH" needs no split, since N is not one.
    tovl_log("\x13" "FLUSHX"); // not an exact control text: ignored
    EXPECT_EQ(log_flush_enabled(), 0);
    tovl_log("buffered\n");
    tovl_log("\x13" "FLUSH");
    EXPECT_EQ(log_flush_enabled(), 1);
    // Any message that begins with this byte is swallowed, even one that is no known control text
    // and ends in a newline.
    tovl_log("\x13whatever\n");
    tovl_log("end\n");
    tovl_log(nullptr);

    std::string text = test_support::read_file(path);
    EXPECT_EQ(text.find('\x13'), std::string::npos);
    EXPECT_EQ(text.find("FLUSH"), std::string::npos);
    auto lines = lines_of(text);
    // Two banner lines, "start", "buffered" and "end". Lines logged while flushing is off are
    // delayed at most, not lost.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(unstamped(lines[3]), "buffered");
    EXPECT_EQ(unstamped(lines[4]), "end");
}

// A track file that warns on each of 100,000 lines once cost a disk commit a
// line (over 20 s of loading): the lines still reach the file at once, but
// the disk is asked to commit them a few times a second.
TEST(Log, ManyLinesReachTheFileWithFewDiskCommits)
{
    clear_log_environment();
    std::string path = test_support::temp_dir() + "/run.log";
    setenv("TOVL_LOGFILE", path.c_str(), 1);
    tovl_log("start\n");
    // Counted after the first message, so that commits made while opening the log are left out.
    int before = log_sync_count();
    int64_t start = tovl_clock_us();
    for (int k = 0; k < 20000; k++)
        tovl_log("tileinfo warning: line %d\n", k);
    double seconds = double(tovl_clock_us() - start) / 1e6;
    int commits = log_sync_count() - before;
    // The allowance grows with the time taken: 0.3 seconds allow 3 commits and 2 seconds allow 10,
    // where one for each line would be 20000.
    EXPECT_LE(commits, 2 + int(seconds * 4.0)) << seconds << " s";
    // Every line is in the file without a close or a flush message.
    std::string text = test_support::read_file(path);
    EXPECT_NE(text.find("] tileinfo warning: line 19999\n"), std::string::npos);
    // An error, and the close, commit at once.
    log_error("disk full");
    // Exactly one more, although other commits may have been made just before: an error does not
    // wait for its turn, and neither does the close below.
    EXPECT_EQ(log_sync_count(), before + commits + 1);
    tovl_log(nullptr);
    EXPECT_EQ(log_sync_count(), before + commits + 2);
}

TEST(Log, ErrorsAreLoggedAndRemembered)
{
    clear_log_environment();
    std::string path = test_support::temp_dir() + "/run.log";
    setenv("TOVL_LOGFILE", path.c_str(), 1);
    // The text given before any error has been logged, so this has to come before log_error.
    EXPECT_STREQ(tovl_last_error(), "Unknown");
    static const char text[] = "Can't create window!\n";
    log_error(text);
    // This compares pointers, not text: the log remembers the string it was given without copying
    // it. A string passed to log_error must therefore outlive the call, which is why this one is
    // static.
    EXPECT_EQ(tovl_last_error(), text);
    tovl_log(nullptr);
    // The text brings its own newline and log_error adds another, hence the two at the end.
    EXPECT_NE(test_support::read_file(path).find("] Error: Can't create window!\n\n"), std::string::npos);
}

} // namespace
