/*
 * Reads streams whose bytes lie in memory, and data files registered there under '@' names, which
 * are looked up before the data folders. The tests build plain, gzip, enciphered and archive
 * bytes, register them with add, and read them back through the same stream calls that serve files
 * on disk. The registry belongs to the whole process, so the tests that fill it also clear it.
 */
#include "files_fixture.h"

#include <algorithm>
#include <cstring>

using namespace files_test;
using test_support::write_file;

namespace {

// An archive image made with the archive writer into memory.
std::string archive_bytes(const std::vector<std::pair<std::string, std::string>>& members)
{
    std::vector<saf_member> list;
    for (const auto& [name, bytes] : members)
        list.push_back({name.c_str(), bytes.data(), uint32_t(bytes.size())});
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    const char* why = nullptr;
    EXPECT_EQ(saf_write(out, list.data(), int(list.size()), &why), 1) << (why ? why : "");
    // The stream from open_memstream sets buffer and size for good only when it is flushed or
    // closed, so the close must come before the copy. The buffer then belongs to the caller and is
    // freed below.
    fclose(out);
    std::string image(buffer, size);
    free(buffer);
    return image;
}

// Registers bytes that must be accepted. The length is passed along, so zero bytes inside gzip or
// enciphered data are kept. A failed ASSERT leaves only this helper, not the calling test.
void add(const char* name, const std::string& bytes)
{
    ASSERT_EQ(memory_file_add(name, bytes.data(), bytes.size()), 1);
}

// --- streams over bytes --------------------------------------------------------

TEST(MemoryStream, ReadsScansSeeksAndEndsAtTheLastByte)
{
    const std::string text = "P6 # size next\n 12 34 tail\nsecond line\n";
    stream* s = stream_open_memory(text.data(), text.size());
    ASSERT_NE(s, nullptr);
    char token[16] = {};
    int a = 0, b = 0;
    EXPECT_EQ(stream_scanf(s, "%15s", token), 1);
    EXPECT_STREQ(token, "P6");
    // Steps over "# size next", without which the scan for two numbers would stop at the '#'.
    EXPECT_EQ(stream_skip_comments(s), 0);
    EXPECT_EQ(stream_scanf(s, "%d %d", &a, &b), 2);
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, 34);
    char line[64];
    // The scan stopped right after "34", so the line read here begins with the space before
    // "tail".
    ASSERT_NE(stream_gets(s, line, sizeof line), nullptr);
    EXPECT_STREQ(line, " tail\n");

    // Seeks stay inside the bytes; a seek at or past the end is refused.
    ASSERT_EQ(stream_seek(s, 3), 1);
    EXPECT_EQ(stream_getc(s), '#');
    EXPECT_EQ(stream_seek(s, uint32_t(text.size())), 0);
    ASSERT_EQ(stream_seek(s, uint32_t(text.size() - 2)), 1);
    // Two bytes from the end stands the last letter of "line"; a block larger than what is left
    // returns just the remaining two bytes.
    EXPECT_EQ(read_blocks(s, 7), "e\n");
    EXPECT_EQ(stream_getc(s), -1);
    EXPECT_EQ(stream_peekc(s), -1);
    stream_close(s);
}

TEST(MemoryStream, EmptyAndNullBytes)
{
    // Null with length 0 is a valid empty stream, while null with a length, as in the last check,
    // is refused.
    stream* s = stream_open_memory(nullptr, 0);
    ASSERT_NE(s, nullptr);
    int v = 7;
    EXPECT_EQ(stream_getc(s), -1);
    EXPECT_LT(stream_scanf(s, "%d", &v), 1);
    EXPECT_EQ(v, 7);
    stream_close(s);
    EXPECT_EQ(stream_open_memory(nullptr, 5), nullptr);
}

TEST(MemoryStream, GzipAndEncipheredFormsDecode)
{
    dirs d = make_dirs();
    const std::string data = noise(70000, 5) + "end of the data";
    const std::string gz = gzip_bytes(data);
    const std::string scram = scram_bytes(data);
    // Compressed first and enciphered second, so reading has to decipher before it can inflate.
    const std::string both = scram_bytes(gzip_bytes(data));
    struct {
        const std::string* bytes;
        int gzip, enciphered;
    } cases[] = {{&gz, 1, 0}, {&scram, 0, 1}, {&both, 1, 1}};
    for (const auto& c : cases) {
        stream* s = stream_open_memory_stored(c.bytes->data(), c.bytes->size(), c.gzip, c.enciphered);
        ASSERT_NE(s, nullptr) << c.gzip << c.enciphered;
        EXPECT_EQ(read_blocks(s, 1000), data) << c.gzip << c.enciphered;
        stream_close(s);
    }
    // Bytes that are not of the form asked for give no stream.
    EXPECT_EQ(stream_open_memory_stored(data.data(), data.size(), 1, 0), nullptr);
    EXPECT_EQ(stream_open_memory_stored(data.data(), data.size(), 0, 1), nullptr);
    // The first 40 bytes of properly enciphered data: a cut form must be refused at opening, not
    // at a later read.
    const std::string cut = scram.substr(0, 40);
    EXPECT_EQ(stream_open_memory_stored(cut.data(), cut.size(), 0, 1), nullptr);
}

// --- registered data files ------------------------------------------------------

TEST(MemoryFiles, RegisteredNameComesBeforeTheFoldersInEveryStoredForm)
{
    dirs d = make_dirs();
    write_file(d.user + "cfg", "from the user folder");
    write_file(d.qz + "other", "from the program folder");
    // Names are stored without regard to a leading '@', to upper or lower case, or to the ".gz"
    // and ".scram" endings: "Key.scram" below is opened as "@key". The "cfg" in the user folder
    // holds other text, which shows that memory comes first.
    add("@cfg", "from memory");
    add("tracks/hill/terrain.hf.gz", gzip_bytes("7 2 0 10 :"));
    add("Key.scram", scram_bytes("enciphered"));
    EXPECT_EQ(read_all("@cfg"), "from memory");
    EXPECT_EQ(read_all("@tracks/hill/terrain.hf"), "7 2 0 10 :");
    EXPECT_EQ(read_all("@key"), "enciphered");
    EXPECT_EQ(read_all("@other"), "from the program folder");
    // Only '@' names and read modes reach the registry.
    EXPECT_EQ(read_all("cfg"), "<no stream>");
    // The write goes past the registry to the disk and leaves an empty file. That is why "@cfg"
    // reads as "" once the registry is cleared, and not as the text first written to the user
    // folder.
    stream* w = stream_open("@cfg", "wb");
    ASSERT_NE(w, nullptr);
    stream_close(w);
    EXPECT_EQ(stream_open("@key", "r+b"), nullptr);
    memory_files_clear();
    EXPECT_EQ(read_all("@cfg"), "");
    EXPECT_EQ(read_all("@key"), "<no stream>");
}

TEST(MemoryFiles, ReplacingKeepsAnOpenStreamOnItsBytes)
{
    dirs d = make_dirs();
    add("x", "first bytes");
    stream* s = stream_open("@x", "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(stream_getc(s), 'f');
    // "X" replaces "x", since case does not count, and the clear then drops the new entry as well.
    // The open stream must still deliver its old bytes, so they have to live until it is closed.
    add("X", "second");
    memory_files_clear();
    EXPECT_EQ(read_blocks(s, 3), "irst bytes");
    stream_close(s);
    // An empty name, a bare '@' and null bytes with a length are refused.
    EXPECT_EQ(memory_file_add("", "a", 1), 0);
    EXPECT_EQ(memory_file_add("@", "a", 1), 0);
    EXPECT_EQ(memory_file_add("y", nullptr, 1), 0);
}

TEST(MemoryFiles, ArchiveInMemoryIsIndexedAndItsMembersOpen)
{
    dirs d = make_dirs();
    add("pack.saf", archive_bytes({{"decals/a.txt", "member a"}, {"b.gz", gzip_bytes("member b")}, {"c", "c!"}}));
    add("loose/name", "loose");
    EXPECT_EQ(read_all("@decals/a.txt"), "member a");
    EXPECT_EQ(read_all("@b"), "member b");
    EXPECT_EQ(read_all("@c", 1), "c!");
    std::vector<std::string> names;
    // The list ends with a null pointer. It names archive members, loose files and the archive
    // itself.
    for (const char* const* p = data_file_list(); *p; p++)
        names.push_back(*p);
    EXPECT_NE(std::find(names.begin(), names.end(), "decals/a.txt"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "loose/name"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "pack.saf"), names.end());

    // A new image under the same name is read afresh: its members at their
    // new offsets, the old members gone.
    add("pack.saf", archive_bytes({{"long-first-member", std::string(300, 'z')}, {"c", "new c"}}));
    EXPECT_EQ(read_all("@c"), "new c");
    EXPECT_EQ(read_all("@b"), "<no stream>");

    // A header that does not end takes every member out.
    add("pack.saf", "5 c\n");
    EXPECT_EQ(read_all("@c"), "<no stream>");
    memory_files_clear();
    EXPECT_EQ(read_all("@loose/name"), "<no stream>");
}

TEST(MemoryFiles, FoldersAreScannedAgainAfterIndexReset)
{
    dirs d = make_dirs();
    make_archive(d.qz + "a.saf", {{"m1", "one"}});
    // This first lookup indexes the folders, so the archive made next stays unseen.
    EXPECT_EQ(read_all("@m1"), "one");
    make_archive(d.qz + "b.saf", {{"m2", "two"}});
    EXPECT_EQ(read_all("@m2"), "<no stream>");
    // The reset has to drop both the archive index and the remembered miss of "@m2"; with either
    // one kept, the next read would fail.
    data_index_reset();
    EXPECT_EQ(read_all("@m2"), "two");
    EXPECT_EQ(read_all("@m1"), "one");
}

} // namespace
