// The safe save behind every written file: a failed write anywhere, a failed
// close, a full device, a target that is no plain file, left-over temporary
// files, links and permissions, and groups of saves that land together.

#include "files_fixture.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class SafeSave : public testing::Test {
protected:
    void SetUp() override
    {
        d = files_test::make_dirs();
        test_support::write_file(d.user + ".keep", "");
        message_ring_clear();
        file_fault_set(0, 0);
    }
    void TearDown() override { file_fault_set(0, 0); }

    // Writes five lines through a save of `name`; the close's result.
    int save_lines(const char* name)
    {
        stream* s = stream_open(name, "wb");
        if (!s)
            return -1;
        for (int k = 0; k < 5; k++)
            stream_printf(s, "line %d\n", k);
        return stream_close(s);
    }

    bool console_has(const std::string& text)
    {
        for (int k = 1; k <= 5; k++)
            if (text == message_ring_line(k))
                return true;
        return false;
    }

    // The console lines printed since the test began.
    int console_lines()
    {
        int n = 0;
        while (n < 20 && message_ring_line(n + 1)[0])
            n++;
        return n;
    }

    bool temporaries_left(const std::string& folder)
    {
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
            if (e.path().string().find(".saving") != std::string::npos)
                return true;
        return false;
    }

    files_test::dirs d;
};

TEST_F(SafeSave, AFailedWriteOrCloseKeepsTheOldFileAndSaysSo)
{
    test_support::write_file(d.user + "notes", "the old notes\n");
    // Five writes: the first, a middle one, the last, then the close.
    struct fault {
        int write;
        int close;
    } faults[] = {{1, 0}, {3, 0}, {5, 0}, {0, 1}};
    for (const fault& f : faults) {
        message_ring_clear();
        file_fault_set(f.write, f.close);
        EXPECT_EQ(save_lines("@notes"), 0) << f.write << " " << f.close;
        EXPECT_EQ(test_support::read_file(d.user + "notes"), "the old notes\n");
        EXPECT_TRUE(console_has("Can't write 'notes'")) << message_ring_line(1);
        EXPECT_EQ(console_lines(), 1);
        EXPECT_FALSE(temporaries_left(d.user));
    }
    file_fault_set(0, 0);
    message_ring_clear();
    EXPECT_EQ(save_lines("@notes"), 1);
    EXPECT_EQ(file_fault_write_count(), 5);
    EXPECT_EQ(test_support::read_file(d.user + "notes"), "line 0\nline 1\nline 2\nline 3\nline 4\n");
    EXPECT_EQ(console_lines(), 0);
    EXPECT_FALSE(temporaries_left(d.user));
}

// The close of a stream reports a write the device refused, though the
// C library's own close of it succeeds.
TEST_F(SafeSave, CloseReportsWhatTheDeviceRefused)
{
    ASSERT_TRUE(std::filesystem::exists("/dev/full"));
    stream* s = stream_open_live("/dev/full");
    ASSERT_TRUE(s);
    std::string block(100000, 'x');
    stream_write(s, block.data(), int(block.size()));
    EXPECT_EQ(stream_close(s), 0);

    // A small write that only fails when the buffer is flushed at the close.
    s = stream_open_live("/dev/full");
    ASSERT_TRUE(s);
    stream_puts(s, "short");
    EXPECT_EQ(stream_close(s), 0);
}

TEST_F(SafeSave, TargetsThatAreNoPlainFileAreRefusedWithoutWaiting)
{
    std::string fifo = d.user + "config";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directories(d.user + "folder");
    for (const char* name : {"@config", "@folder"}) {
        message_ring_clear();
        // Without the refusal the FIFO open would wait for a reader for ever.
        EXPECT_EQ(stream_open(name, "wb"), nullptr) << name;
        EXPECT_EQ(stream_open(name, "ab"), nullptr) << name;
        EXPECT_TRUE(console_has(std::string("Can't write '") + (name + 1) + "'")) << message_ring_line(1);
    }
    struct stat info;
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_FALSE(temporaries_left(d.user));
    // The '@' search did not go on to write the file into the next folder.
    EXPECT_FALSE(test_support::file_exists(d.qz + "config"));
}

TEST_F(SafeSave, ALeftOverTemporaryIsReplacedAndAFolderInItsWayFails)
{
    test_support::write_file(d.user + "a.saving", "left by a crash");
    EXPECT_EQ(save_lines("@a"), 1);
    EXPECT_EQ(test_support::read_file(d.user + "a"), "line 0\nline 1\nline 2\nline 3\nline 4\n");
    EXPECT_FALSE(test_support::file_exists(d.user + "a.saving"));

    test_support::write_file(d.user + "b", "old b");
    std::filesystem::create_directories(d.user + "b.saving");
    std::string b = d.user + "b";
    EXPECT_EQ(stream_open(b.c_str(), "wb"), nullptr);
    EXPECT_EQ(test_support::read_file(d.user + "b"), "old b");
    EXPECT_TRUE(console_has("Can't write 'b'")) << message_ring_line(1);
}

TEST_F(SafeSave, ALinkKeepsPointingAtTheSavedFileAndPermissionsStay)
{
    std::string real = d.root + "/elsewhere/real.txt";
    test_support::write_file(real, "old");
    chmod(real.c_str(), 0640);
    std::filesystem::create_symlink(real, d.user + "linked");
    EXPECT_EQ(save_lines("@linked"), 1);
    EXPECT_TRUE(std::filesystem::is_symlink(d.user + "linked"));
    EXPECT_EQ(test_support::read_file(real), "line 0\nline 1\nline 2\nline 3\nline 4\n");
    struct stat info;
    ASSERT_EQ(stat(real.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(SafeSave, AGroupLandsWholeOrNotAtAll)
{
    test_support::write_file(d.user + "one", "old one");
    test_support::write_file(d.user + "two", "old two");
    // The second file fails: neither changes, though the first closed well.
    save_group_begin();
    EXPECT_EQ(save_lines("@one"), 1);
    EXPECT_EQ(test_support::read_file(d.user + "one"), "old one") << "renamed before the group ended";
    file_fault_set(2, 0);
    EXPECT_EQ(save_lines("@two"), 0);
    EXPECT_EQ(save_group_end(0), 0);
    EXPECT_EQ(test_support::read_file(d.user + "one"), "old one");
    EXPECT_EQ(test_support::read_file(d.user + "two"), "old two");
    EXPECT_FALSE(temporaries_left(d.user));

    file_fault_set(0, 0);
    save_group_begin();
    EXPECT_EQ(save_lines("@one"), 1);
    EXPECT_EQ(save_lines("@two"), 1);
    EXPECT_EQ(save_group_end(1), 1);
    EXPECT_EQ(test_support::read_file(d.user + "one"), "line 0\nline 1\nline 2\nline 3\nline 4\n");
    EXPECT_EQ(test_support::read_file(d.user + "two"), "line 0\nline 1\nline 2\nline 3\nline 4\n");
    EXPECT_FALSE(temporaries_left(d.user));
}

TEST_F(SafeSave, DiscardingKeepsTheOldFile)
{
    test_support::write_file(d.user + "pic", "old picture");
    stream* s = stream_open("@pic", "wb");
    ASSERT_TRUE(s);
    stream_puts(s, "half a picture");
    stream_discard(s);
    EXPECT_EQ(test_support::read_file(d.user + "pic"), "old picture");
    EXPECT_TRUE(console_has("Can't write 'pic'"));
    EXPECT_FALSE(temporaries_left(d.user));
}

} // namespace
