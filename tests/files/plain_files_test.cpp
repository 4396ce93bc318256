// Only plain files are read or saved: a FIFO or a device named by a path or
// by a '@' name is refused at once instead of blocking the game, while a live
// capture may still go to a device.

#include "files_fixture.h"

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace files_test;
using test_support::write_file;

namespace {

// Opens the name for reading in a child process that is killed when the
// open blocks; exits 0 when the open was refused, 1 when it gave a stream.
void open_refused_or_exit(const std::string& name)
{
    alarm(5);
    stream* s = stream_open(name.c_str(), "rb");
    std::_Exit(s ? 1 : 0);
}

TEST(PlainFilesOnly, FifoIsRefusedWithoutWaiting)
{
    dirs d = make_dirs();
    std::string fifo = d.qz + "pipe.ppm";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // No writer ever opens the FIFO: an ordinary open for reading would wait
    // for one forever.
    EXPECT_EXIT(open_refused_or_exit(fifo), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(open_refused_or_exit("@pipe.ppm"), testing::ExitedWithCode(0), "");
}

TEST(PlainFilesOnly, DevicesAndFoldersAreNotRead)
{
    dirs d = make_dirs();
    write_file(d.qz + "folder/inside", "x");
    for (const char* name : {"/dev/zero", "/dev/null", "@folder"})
        EXPECT_EQ(stream_open(name, "rb"), nullptr) << name;
    // A plain file next to them still opens.
    write_file(d.qz + "plain", "bytes");
    EXPECT_EQ(read_all("@plain"), "bytes");
}

TEST(PlainFilesOnly, ADeviceIsNeverSavedOverButTakesALiveCapture)
{
    // A save replaces a file; a device is no file to replace.
    EXPECT_EQ(stream_open("/dev/null", "wb"), nullptr);
    // A capture written as it goes may go to one.
    stream* s = stream_open_live("/dev/null");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(stream_write(s, "gone", 4), 4);
    EXPECT_EQ(stream_close(s), 1);
}

} // namespace
