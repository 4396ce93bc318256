/*
 * Checks that what the data tools write is what the game's readers accept. Some tests call
 * saf_write and scram_write directly, others run mksaf, mkscram and mkgamedata from the build
 * folder, and the results are compared byte for byte or read back through scram_read, libpng or
 * streams. BRAKMOOR_DATA_KEY in the environment is shared by this process and the programs it
 * starts, so a test that enciphers data sets or clears it first.
 */
#include "files/cipher_local.h"
#include "files/files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <png.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

// Runs a program of the build folder; returns its exit status.
int run_tool(const std::string& command)
{
    // The line goes through the shell without quoting, so arguments are split at spaces. Error
    // output is discarded because several tests expect the program to refuse.
    std::string line = std::string(BRAKMOOR_BUILD_DIR) + "/" + command + " 2>/dev/null";
    int status = std::system(line.c_str());
    // A program that did not end by exiting gives -1, which no real exit status can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Returns whatever saf_write put into a temporary file, which is nothing when it refused the
// sizes; a caller that expects a refusal passes result to see the outcome.
std::string archive_bytes(const std::vector<saf_member>& members, int* result = nullptr)
{
    FILE* out = tmpfile();
    const char* why = nullptr;
    int ok = saf_write(out, members.data(), int(members.size()), &why);
    if (result)
        *result = ok;
    std::string bytes;
    // A stream must be repositioned between writing and reading; rewind also sends the buffered
    // bytes out first.
    rewind(out);
    // c is an int so that a data byte of 0xFF is not mistaken for EOF.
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
    // An archive without members still has its end line, which the reader requires.
    EXPECT_EQ(archive_bytes({}), "-\n");
}

TEST(ArchiveWriter, RefusesNamesTheReaderWouldChange)
{
    // A header line may hold 1023 bytes. Ten digits of size, a separator, 1012 name bytes and a
    // line feed make 1024. The size written here has a single digit, yet the name is refused,
    // because the limit does not depend on the actual size.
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
        // The separate name check has to agree with the writer, so both are asked about each name.
        EXPECT_EQ(saf_member_name_problem(c.name) == nullptr, c.ok) << c.name;
    }
    // The longest name that still fits a 1023-byte line with a 10-digit size.
    std::string longest(1011, 'n');
    EXPECT_EQ(saf_member_name_problem(longest.c_str()), nullptr);
}

// The game drops every member of an archive that lists a member of 2^31 - 1
// bytes or more, so the writer must refuse one rather than report success.
// The sizes are checked before any byte is written, so no data is needed.
TEST(ArchiveWriter, RefusesMembersTheReaderWouldReject)
{
    int result = -1;
    EXPECT_EQ(archive_bytes({{"a", "x", 1}, {"huge", nullptr, 0x7FFFFFFFu}}, &result), "");
    EXPECT_EQ(result, 0);
    FILE* out = tmpfile();
    // This size would turn into -16 if it were held in a signed 32-bit number, and so slip under a
    // plain upper limit.
    saf_member huge[] = {{"huge", nullptr, 0xFFFFFFF0u}};
    const char* why = nullptr;
    EXPECT_EQ(saf_write(out, huge, 1, &why), 0);
    EXPECT_STREQ(why, "member of 2 GiB or more");
    fclose(out);
}

TEST(DataTools, MksafPacksNamedFilesInOrder)
{
    std::string root = test_support::temp_dir();
    test_support::write_file(root + "/fonts/font.png", "FONT");
    test_support::write_file(root + "/a.txt", "abc\n");
    std::string out = root + "/out.saf";
    // The arguments are the archive to write, the root folder and then names relative to that
    // root, which are also the member names.
    ASSERT_EQ(run_tool("mksaf " + out + " " + root + " fonts/font.png a.txt"), 0);
    // Members keep the order of the command line; sorting would have put a.txt first.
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
    // In the first two cases a valid member precedes the bad one, so the failure comes after some
    // work could already have been done. The last case passes the output name alone.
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
        // The unfinished .part file must be gone too, not just the archive.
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
    // A null reader means the file was not accepted under the current key. Reporting that through
    // opened keeps it apart from an accepted file with no contents.
    if (scram_reader* reader = scram_open(in)) {
        *opened = true;
        char buffer[100];
        for (int n; (n = scram_read(reader, buffer, 100)) > 0;)
            out.append(buffer, size_t(n));
        scram_close(reader);
    }
    // Closing the reader leaves the file open, so it is closed here, after the reader that uses
    // it.
    fclose(in);
    return out;
}

TEST(DataTools, MkscramOutputReadsBack)
{
    std::string dir = test_support::temp_dir();
    std::string plain;
    // 7 has no factor in common with 256, so the bytes run through all 256 values, zero and line
    // feed included, before repeating.
    for (int i = 0; i < 1000; i++)
        plain += char(i * 7);
    test_support::write_file(dir + "/in.bin", plain);
    unsetenv("BRAKMOOR_DATA_KEY");
    ASSERT_EQ(run_tool("mkscram " + dir + "/in.bin " + dir + "/out.scram"), 0);
    bool opened;
    EXPECT_EQ(read_enciphered(dir + "/out.scram", &opened), plain);
    EXPECT_TRUE(opened);
    // Enciphering the same input with the same key twice must give identical files, so nothing
    // random or time-based may enter the output.
    ASSERT_EQ(run_tool("mkscram " + dir + "/in.bin " + dir + "/again.scram"), 0);
    EXPECT_EQ(test_support::read_file(dir + "/again.scram"), test_support::read_file(dir + "/out.scram"));
}

TEST(DataTools, MkscramUsesTheKeySetting)
{
    std::string dir = test_support::temp_dir();
    test_support::write_file(dir + "/in.bin", "secret track data");
    const char* key = "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100";
    // The setting is inherited by mkscram and also read by scram_open in this process, so both
    // sides use the same key.
    setenv("BRAKMOOR_DATA_KEY", key, 1);
    ASSERT_EQ(run_tool("mkscram " + dir + "/in.bin " + dir + "/out.scram"), 0);
    bool opened;
    EXPECT_EQ(read_enciphered(dir + "/out.scram", &opened), "secret track data");
    unsetenv("BRAKMOOR_DATA_KEY");
    // With another key in force the file must be refused when it is opened, rather than yield
    // garbled bytes.
    read_enciphered(dir + "/out.scram", &opened);
    EXPECT_FALSE(opened);

    // A malformed key is an error; falling back to the default key would leave a file that its
    // maker could not tell from a properly keyed one.
    setenv("BRAKMOOR_DATA_KEY", "not a key", 1);
    EXPECT_NE(run_tool("mkscram " + dir + "/in.bin " + dir + "/bad.scram"), 0);
    EXPECT_FALSE(test_support::file_exists(dir + "/bad.scram"));
    unsetenv("BRAKMOOR_DATA_KEY");
}

} // namespace

namespace {

// The members of an archive, parsed by the rules of the format.
std::vector<std::pair<std::string, std::string>> archive_members(const std::string& bytes)
{
    // The header gives all names and sizes before any data, so they are collected first and the
    // data is then cut up in the same order. For "4 a", "2 b" and the end line, the header takes
    // 10 bytes: a is bytes 10 to 13 and b is bytes 14 and 15.
    std::vector<std::pair<std::string, size_t>> lines;
    size_t at = 0;
    for (;;) {
        size_t end = bytes.find('\n', at);
        // Running out of lines before the end line gives an empty result, which the caller treats
        // as a failure.
        if (end == std::string::npos)
            return {};
        std::string line = bytes.substr(at, end - at);
        at = end + 1;
        if (line == "-")
            break;
        size_t space = line.find(' ');
        lines.push_back({line.substr(space + 1), size_t(std::stoul(line.substr(0, space)))});
    }
    std::vector<std::pair<std::string, std::string>> members;
    for (const auto& [name, size] : lines) {
        members.push_back({name, bytes.substr(at, size)});
        at += size;
    }
    // The sizes must account for the file exactly; both cut-off data and extra bytes at the end
    // show up here.
    EXPECT_EQ(at, bytes.size());
    return members;
}

TEST(GameDataGenerator, SameBytesEveryRun)
{
    std::string dir = test_support::temp_dir();
    ASSERT_EQ(run_tool("mkgamedata " + dir + "/a.saf"), 0);
    ASSERT_EQ(run_tool("mkgamedata " + dir + "/b.saf"), 0);
    std::string a = test_support::read_file(dir + "/a.saf");
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, test_support::read_file(dir + "/b.saf"));
    // The archive in the build folder must match a fresh run too, since the built-in digest is
    // checked against that file.
    EXPECT_EQ(a, test_support::read_file(std::string(BRAKMOOR_BUILD_DIR) + "/zzzz.saf"));
}

TEST(GameDataGenerator, MembersSortedWithWhiteTexture)
{
    auto members = archive_members(test_support::read_file(std::string(BRAKMOOR_BUILD_DIR) + "/zzzz.saf"));
    ASSERT_FALSE(members.empty());
    // The strict comparison rules out duplicate names as well as wrong order.
    for (size_t i = 1; i < members.size(); i++)
        EXPECT_LT(members[i - 1].first, members[i].first);
    const std::string* white = nullptr;
    for (const auto& m : members)
        if (m.first == "colors/white.png")
            white = &m.second;
    ASSERT_TRUE(white);

    // Only the image chunks: nothing that carries a time or the host.
    std::vector<std::string> chunks;
    // Chunks start after the 8-byte PNG signature. Each has 4 bytes of length, 4 of type, its data
    // and a 4-byte checksum, hence the step of 12 + length: IHDR with its 13 data bytes takes the
    // walk from 8 to 33.
    for (size_t at = 8; at + 8 <= white->size();) {
        // Lengths are stored high byte first. The uint8_t casts keep bytes of 0x80 and above from
        // being sign-extended where char is signed.
        uint32_t length = uint32_t(uint8_t((*white)[at])) << 24 | uint32_t(uint8_t((*white)[at + 1])) << 16 |
                          uint32_t(uint8_t((*white)[at + 2])) << 8 | uint32_t(uint8_t((*white)[at + 3]));
        chunks.push_back(white->substr(at + 4, 4));
        at += 12 + length;
    }
    EXPECT_EQ(chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));

    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, white->data(), white->size()));
    // The output format has to be chosen between the two libpng calls, because PNG_IMAGE_SIZE and
    // the final read both depend on it. Here it gives 8 * 8 * 4 = 256 bytes.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    EXPECT_EQ(image.width, 8u);
    EXPECT_EQ(image.height, 8u);
    // Alpha is among these bytes, so the texture must be opaque as well as white.
    for (uint8_t p : pixels)
        ASSERT_EQ(p, 255);
}

} // namespace

namespace {

TEST(DataTools, WrittenArchiveAndEncipheredMemberOpenThroughStreams)
{
    // An archive made by the writer, holding a plain and an enciphered member,
    // read back by name through the data directories.
    std::string shipped = test_support::temp_dir();
    setenv("XDG_DATA_HOME", (test_support::temp_dir() + "/share").c_str(), 1);
    setenv("QZ_HOME", shipped.c_str(), 1);
    unsetenv("BRAKMOOR_DATA_KEY");

    std::string secret;
    for (int i = 0; i < 300; i++)
        secret += char('a' + i % 26);
    FILE* scratch = tmpfile();
    ASSERT_EQ(scram_write(scratch, secret.data(), secret.size()), 1);
    // The length is taken from the write position, so ftell has to come before the rewind.
    std::string enciphered(size_t(ftell(scratch)), '\0');
    rewind(scratch);
    ASSERT_EQ(fread(enciphered.data(), 1, enciphered.size(), scratch), enciphered.size());
    fclose(scratch);

    std::string plain = "plain member\n";
    // The second member carries the .scram ending but is opened below as docs/secret.txt, so the
    // lookup must find the enciphered form and decipher it on the way.
    std::vector<saf_member> members = {
        {"docs/plain.txt", plain.data(), uint32_t(plain.size())},
        {"docs/secret.txt.scram", enciphered.data(), uint32_t(enciphered.size())},
    };
    FILE* out = fopen((shipped + "/pack.saf").c_str(), "wb");
    ASSERT_EQ(saf_write(out, members.data(), 2, nullptr), 1);
    // The archive must be closed before it is opened by name; until then part of it may still sit
    // in the write buffer.
    fclose(out);

    struct {
        const char* name;
        std::string expected;
    } cases[] = {{"@docs/plain.txt", plain}, {"@docs/secret.txt", secret}};
    for (const auto& c : cases) {
        // The test never builds the index itself, so opening a member by name has to bring that
        // about.
        stream* s = stream_open(c.name, "rb");
        ASSERT_TRUE(s) << c.name;
        std::string got;
        char buffer[64];
        // The 64-byte buffer is smaller than the 300-byte secret, so deciphering has to carry on
        // correctly across several reads.
        for (int n; (n = stream_read(s, buffer, sizeof buffer)) > 0;)
            got.append(buffer, size_t(n));
        stream_close(s);
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

} // namespace
