// Names found nowhere are remembered: a second look for the same missing
// file walks no folder again. What the game itself writes, renames or
// registers, and the start of each track, make it look again.

#include "files_fixture.h"

#include <functional>
#include <filesystem>

using namespace files_test;
using test_support::write_file;

namespace {

bool opens(const char* name)
{
    stream* s = stream_open(name, "rb");
    if (!s)
        return false;
    stream_close(s);
    return true;
}

// A file put into a data folder by some other program after the game looked
// for it is not seen: the miss is remembered. Files that were found are
// looked up afresh each time.
TEST(ReadMisses, AMissIsRememberedAndAHitIsNot)
{
    dirs d = make_dirs();
    write_file(d.qz + "there.png", "x");
    EXPECT_TRUE(opens("@there.png"));
    EXPECT_FALSE(opens("@late_norm.png"));
    EXPECT_FALSE(opens("@late_norm.png.gz"));
    write_file(d.qz + "late_norm.png", "x");
    write_file(d.qz + "late_norm.png.gz", gzip_bytes("x"));
    EXPECT_FALSE(opens("@late_norm.png"));
    EXPECT_FALSE(opens("@late_norm.png.gz"));
    std::filesystem::remove(d.qz + "there.png");
    EXPECT_FALSE(opens("@there.png"));
    // Names that are no '@' name are plain paths: never remembered.
    std::string plain = d.root + "/plain.txt";
    EXPECT_FALSE(opens(plain.c_str()));
    write_file(plain, "x");
    EXPECT_TRUE(opens(plain.c_str()));
}

// Each of these makes the next look walk the folders again, and finds the
// file put there meanwhile.
TEST(ReadMisses, ForgottenByWhatTheGameWritesRenamesOrRegisters)
{
    struct forgetting {
        const char* label;
        std::function<void(const dirs&)> act;
    };
    const forgetting cases[] = {
        {"a save", [](const dirs&) {
             stream* s = stream_open("@saved.txt", "wb");
             ASSERT_NE(s, nullptr);
             stream_puts(s, "x");
             EXPECT_EQ(stream_close(s), 1);
         }},
        {"a group of saves", [](const dirs&) {
             save_group_begin();
             stream* s = stream_open("@grouped.txt", "wb");
             ASSERT_NE(s, nullptr);
             stream_puts(s, "x");
             stream_close(s);
             EXPECT_EQ(save_group_end(1), 1);
         }},
        {"a live capture", [](const dirs&) {
             stream* s = stream_open_live("@live.raw");
             ASSERT_NE(s, nullptr);
             stream_close(s);
         }},
        {"a rename", [](const dirs& d) {
             write_file(d.user + "from.txt", "x");
             EXPECT_EQ(user_file_rename("@from.txt", "@to.txt"), 1);
         }},
        {"a file registered in memory", [](const dirs&) { EXPECT_EQ(memory_file_add("other.txt", "x", 1), 1); }},
        {"the index forgotten", [](const dirs&) { data_index_reset(); }},
        {"the start of a track", [](const dirs&) { data_misses_forget(); }},
    };
    dirs d = make_dirs();
    int k = 0;
    for (const forgetting& c : cases) {
        SCOPED_TRACE(c.label);
        std::string name = "later" + std::to_string(k++) + ".png";
        std::string at = "@" + name;
        EXPECT_FALSE(opens(at.c_str()));
        write_file(d.qz + name, "x");
        EXPECT_FALSE(opens(at.c_str()));
        c.act(d);
        EXPECT_TRUE(opens(at.c_str()));
    }
}

// With the folders ignored (the fuzzing harnesses' setting) only what is held
// in memory is found, loose or as an archive member.
TEST(ReadMisses, WithTheFoldersIgnoredOnlyFilesInMemoryAreFound)
{
    dirs d = make_dirs();
    write_file(d.qz + "on_disk.txt", "x");
    make_archive(d.qz + "disk.saf", {{"member.txt", "m"}});
    ASSERT_TRUE(opens("@on_disk.txt"));
    ASSERT_TRUE(opens("@member.txt"));
    data_folders_ignored = 1;
    data_index_reset();
    EXPECT_FALSE(opens("@on_disk.txt"));
    EXPECT_FALSE(opens("@member.txt"));
    EXPECT_EQ(memory_file_add("held.txt", "h", 1), 1);
    std::string archive = test_support::read_file(d.qz + "disk.saf");
    EXPECT_EQ(memory_file_add("held.saf", archive.data(), archive.size()), 1);
    EXPECT_TRUE(opens("@held.txt"));
    EXPECT_TRUE(opens("@member.txt"));
    EXPECT_FALSE(opens("@on_disk.txt"));
    data_folders_ignored = 0;
    memory_files_clear();
    EXPECT_TRUE(opens("@on_disk.txt"));
}

} // namespace
