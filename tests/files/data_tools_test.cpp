#include "files/files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

// Runs a program of the build folder; returns its exit status.
int run_tool(const std::string& command)
{
    std::string line = std::string(BRAKMOOR_BUILD_DIR) + "/" + command + " 2>/dev/null";
    int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string archive_bytes(const std::vector<saf_member>& members, int* result = nullptr)
{
    FILE* out = tmpfile();
    const char* why = nullptr;
    int ok = saf_write(out, members.data(), int(members.size()), &why);
    if (result)
        *result = ok;
    std::string bytes;
    rewind(out);
    for (int c; (c = fgetc(out)) != EOF;)
        bytes += char(c);
    fclose(out);
    return bytes;
}

TEST(ArchiveWriter, MemberLinesEndLineThenData)
{
    std::string a = "hello";
    std::string b(300, 'b');
    EXPECT_EQ(archive_bytes({{"textures/a.png", a.data(), 5}, {"b", b.data(), 300}, {"empty", nullptr, 0}}),
              "5 textures/a.png\n300 b\n0 empty\n-\nhello" + b);
    EXPECT_EQ(archive_bytes({}), "-\n");
}

TEST(ArchiveWriter, RefusesNamesTheReaderWouldChange)
{
    std::string long_name(1012, 'n');
    struct {
        const char* name;
        bool ok;
    } cases[] = {
        {"plain/name.txt", true},
        {"with space and\rreturn", true},
        {"", false},
        {"two\nlines", false},
        {"double//slash", false},
        {long_name.c_str(), false},
    };
    for (const auto& c : cases) {
        int result = -1;
        archive_bytes({{c.name, "x", 1}}, &result);
        EXPECT_EQ(result, c.ok ? 1 : 0) << c.name;
        EXPECT_EQ(saf_member_name_problem(c.name) == nullptr, c.ok) << c.name;
    }
    // The longest name that still fits a 1023-byte line with a 10-digit size.
    std::string longest(1011, 'n');
    EXPECT_EQ(saf_member_name_problem(longest.c_str()), nullptr);
}

TEST(DataTools, MksafPacksNamedFilesInOrder)
{
    std::string root = test_support::temp_dir();
    test_support::write_file(root + "/fonts/font.png", "FONT");
    test_support::write_file(root + "/a.txt", "abc\n");
    std::string out = root + "/out.saf";
    ASSERT_EQ(run_tool("mksaf " + out + " " + root + " fonts/font.png a.txt"), 0);
    std::string expected = "4 fonts/font.png\n4 a.txt\n-\nFONTabc\n";
    EXPECT_EQ(test_support::read_file(out), expected);

    // The same files give the same archive; the root's trailing '/' does not matter.
    std::string again = root + "/again.saf";
    ASSERT_EQ(run_tool("mksaf " + again + " " + root + "/ fonts/font.png a.txt"), 0);
    EXPECT_EQ(test_support::read_file(again), expected);
}

TEST(DataTools, MksafFailsWithoutLeavingAnArchive)
{
    std::string root = test_support::temp_dir();
    test_support::write_file(root + "/a.txt", "abc");
    struct {
        const char* what;
        std::string arguments;
    } cases[] = {
        {"missing member", " a.txt missing.txt"},
        {"bad name", " a.txt a//b"},
        {"no root", ""},
    };
    for (const auto& c : cases) {
        std::string out = root + "/out.saf";
        std::string args = c.arguments.empty() ? out : out + " " + root + c.arguments;
        EXPECT_NE(run_tool("mksaf " + args), 0) << c.what;
        EXPECT_FALSE(test_support::file_exists(out)) << c.what;
        EXPECT_FALSE(test_support::file_exists(out + ".part")) << c.what;
    }
}

std::string read_enciphered(const std::string& path, bool* opened)
{
    FILE* in = fopen(path.c_str(), "rb");
    std::string out;
    *opened = false;
    if (!in)
        return out;
    if (scram_reader* reader = scram_open(in)) {
        *opened = true;
        char buffer[100];
        for (int n; (n = scram_read(reader, buffer, 100)) > 0;)
            out.append(buffer, size_t(n));
        scram_close(reader);
    }
    fclose(in);
    return out;
}

TEST(DataTools, MkscramOutputReadsBack)
{
    std::string dir = test_support::temp_dir();
    std::string plain;
    for (int i = 0; i < 1000; i++)
        plain += char(i * 7);
    test_support::write_file(dir + "/in.bin", plain);
    unsetenv("BRAKMOOR_DATA_KEY");
    ASSERT_EQ(run_tool("mkscram " + dir + "/in.bin " + dir + "/out.scram"), 0);
    bool opened;
    EXPECT_EQ(read_enciphered(dir + "/out.scram", &opened), plain);
    EXPECT_TRUE(opened);
    ASSERT_EQ(run_tool("mkscram " + dir + "/in.bin " + dir + "/again.scram"), 0);
    EXPECT_EQ(test_support::read_file(dir + "/again.scram"), test_support::read_file(dir + "/out.scram"));
}

TEST(DataTools, MkscramUsesTheKeySetting)
{
    std::string dir = test_support::temp_dir();
    test_support::write_file(dir + "/in.bin", "secret track data");
    const char* key = "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100";
    setenv("BRAKMOOR_DATA_KEY", key, 1);
    ASSERT_EQ(run_tool("mkscram " + dir + "/in.bin " + dir + "/out.scram"), 0);
    bool opened;
    EXPECT_EQ(read_enciphered(dir + "/out.scram", &opened), "secret track data");
    unsetenv("BRAKMOOR_DATA_KEY");
    read_enciphered(dir + "/out.scram", &opened);
    EXPECT_FALSE(opened);

    setenv("BRAKMOOR_DATA_KEY", "not a key", 1);
    EXPECT_NE(run_tool("mkscram " + dir + "/in.bin " + dir + "/bad.scram"), 0);
    EXPECT_FALSE(test_support::file_exists(dir + "/bad.scram"));
    unsetenv("BRAKMOOR_DATA_KEY");
}

} // namespace
