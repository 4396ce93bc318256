/*
 * Checks how game data is found by name: which directories are searched, how paths are joined and
 * names vetted, and how loose files and archive members end up in one index. An index test lays
 * out folders with make_dirs, writes files and archives into them, calls data_index_build and then
 * asks by name through find, file_list or read_all. The files have to be in place before the
 * build, because the index does not pick up later ones. Environment variables steer the
 * directories, and they are read once, so each test sets them before its first lookup.
 */
#include "files_fixture.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <chrono>
#include <unistd.h>

using namespace files_test;
using test_support::write_file;

namespace {

std::vector<std::string> file_list()
{
    // The list ends with a null pointer. A null list also comes back as an empty vector, so tests
    // that must tell an unbuilt index from an empty one look at data_file_list() directly.
    std::vector<std::string> names;
    const char* const* list = data_file_list();
    for (int i = 0; list && list[i]; i++)
        names.emplace_back(list[i]);
    return names;
}

// For an unknown name the -1 from data_index_find goes straight into data_index_entry_at, and the
// tests count on a null entry coming back.
const data_index_entry* find(const char* name)
{
    return data_index_entry_at(data_index_find(name));
}

// --- data directories -------------------------------------------------------

TEST(DataDirs, PerUserFolderThenQzHomeInSlashForm)
{
    dirs d = make_dirs(false);
    // The text ends in one backslash before qz and two after it; all of them must come out as
    // single forward slashes, with one at the end.
    std::string qz = d.root + "\\qz\\\\";
    setenv("QZ_HOME", qz.c_str(), 1);
    EXPECT_EQ(std::string(data_dir(0)), d.user);
    EXPECT_EQ(std::string(data_dir(1)), d.root + "/qz/");
    // An index outside the range on either side gives null, which lets a caller walk the
    // directories until the first null.
    EXPECT_EQ(data_dir(2), nullptr);
    EXPECT_EQ(data_dir(-1), nullptr);
    // Read once: a later change of the environment changes nothing.
    setenv("QZ_HOME", "/elsewhere", 1);
    EXPECT_EQ(std::string(data_dir(1)), d.root + "/qz/");
}

TEST(DataDirs, HomeFallbackAndProgramFolder)
{
    dirs d = make_dirs(false);
    unsetenv("XDG_DATA_HOME");
    char exe[4096];
    // readlink does not end its text with a zero byte, so one byte of the buffer is held back for
    // the terminator, which strrchr needs to find the last slash.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    *strrchr(exe, '/') = 0;
    EXPECT_EQ(std::string(data_dir(0)), d.home + "/.local/share/Brakmoor/");
    EXPECT_EQ(std::string(data_dir(1)), std::string(exe) + "/");
    EXPECT_EQ(data_dir(2), nullptr);
}

TEST(DataDirs, EmptyQzHomeIsNotTheRootFolder)
{
    dirs d = make_dirs(false);
    // Adding the closing slash to an empty setting would give "/", and the whole file system would
    // then count as game data.
    setenv("QZ_HOME", "", 1);
    EXPECT_EQ(std::string(data_dir(0)), d.user);
    ASSERT_NE(data_dir(1), nullptr);
    EXPECT_NE(std::string(data_dir(1)), "/");
}

TEST(PathJoin, SlashesTurnedAndCollapsed)
{
    // No separator is put between the two parts, so "a" and "b" give "ab". Runs of slashes
    // collapse across the seam as well: "C:\games\" and "\x" meet in two backslashes, which become
    // one forward slash.
    struct {
        const char *a, *b, *joined;
    } cases[] = {
        {"a", "b", "ab"},
        {"C:\\games\\", "\\x", "C:/games/x"},
        {"/data//", "//tracks///t1", "/data/tracks/t1"},
        {"", "", ""},
        {"dir", "/", "dir/"},
        {"\\\\", "", "/"},
    };
    for (const auto& c : cases) {
        char* joined = path_join(c.a, c.b);
        ASSERT_NE(joined, nullptr);
        EXPECT_STREQ(joined, c.joined) << c.a << " + " << c.b;
        // The joined path is allocated for the caller, who releases it with free.
        free(joined);
    }
    EXPECT_EQ(path_join(nullptr, "x"), nullptr);
    EXPECT_EQ(path_join("x", nullptr), nullptr);
}

TEST(DataNameIsSafe, RelativeNamesWithoutParentSteps)
{
    // A leading '@' is passed over before the rules apply, so "@" alone counts as empty and
    // "@/etc/passwd" as absolute. Two dots are refused as a whole path step, with either kind of
    // slash around them; "my..demo" and "..." are ordinary names.
    struct {
        const char* name;
        int safe;
    } cases[] = {
        {"tracks/dunes/terrain.hf", 1},
        {"@config", 1},
        {"demos/my..demo.qzdemo", 1},
        {"a/.../b", 1},
        {"./x", 1},
        {"", 0},
        {"@", 0},
        {"/etc/passwd", 0},
        {"@/etc/passwd", 0},
        {"\\windows", 0},
        {"..", 0},
        {"../x", 0},
        {"tracks/../../x", 0},
        {"tracks\\..\\x", 0},
        {"tracks/..", 0},
        {"bad\nname", 0},
        {nullptr, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(data_name_is_safe(c.name), c.safe) << (c.name ? c.name : "(null)");
    // 511 characters is the longest name accepted; one more is refused even though every character
    // is harmless.
    EXPECT_EQ(data_name_is_safe(std::string(511, 'a').c_str()), 1);
    EXPECT_EQ(data_name_is_safe(std::string(512, 'a').c_str()), 0);
}

TEST(OpenUserFolder, CreatesFolderAndStartsOpener)
{
    dirs d = make_dirs();
    // A stand-in opener on the search path records its arguments.
    std::string bin = d.root + "/bin";
    std::string record = d.root + "/opened.txt";
    // The script writes to a .part file and renames it when finished, so the waiting loop below
    // cannot see a half-written record. Each argument is followed by '|', which shows how many
    // there were and where each ended.
    write_file(bin + "/xdg-open", "#!/bin/sh\nprintf '%s|' \"$@\" > '" + record + ".part'\nmv '" + record + ".part' '" +
                                      record + "'\n");
    std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
    setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);

    open_user_folder();
    EXPECT_TRUE(std::filesystem::is_directory(d.user));
    // The opener may still be running when the call returns, so this waits for its record, for
    // about 5 seconds at the longest (500 times 10 ms).
    for (int i = 0; i < 500 && !test_support::file_exists(record); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // One argument is expected: the folder without its closing slash.
    EXPECT_EQ(test_support::read_file(record), d.root + "/xdg/Brakmoor|");
}

// --- the index --------------------------------------------------------------

TEST(DataIndex, ArchiveMemberOffsetsFollowHeader)
{
    dirs d = make_dirs();
    // 18 bytes of member line and 2 of end line: the member starts at 20.
    write_file(d.qz + "one.saf", "12 textures/a.png\n-\n" + std::string("abcdefghijkl"));
    make_archive(d.qz + "packs/tools.saf", {{"m/first", "1111"}, {"m/second", "22"}, {"m/empty", ""}});
    ASSERT_EQ(data_index_build(), 1);

    const data_index_entry* e = find("textures/a.png");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->offset, 20u);
    EXPECT_EQ(e->size, 12u);
    EXPECT_EQ(std::string(e->path), d.qz + "one.saf");
    EXPECT_EQ(read_all("@textures/a.png"), "abcdefghijkl");

    EXPECT_EQ(read_all("@m/first"), "1111");
    EXPECT_EQ(read_all("@m/second"), "22");
    EXPECT_EQ(read_all("@m/empty"), "");
    const data_index_entry* first = find("m/first");
    const data_index_entry* second = find("m/second");
    ASSERT_TRUE(first && second);
    // Member data lies in header order without gaps, so the second member starts right after the
    // four bytes "1111".
    EXPECT_EQ(second->offset, first->offset + 4);
    // Both archives stay in the index as loose files, and their sources are
    // ordered after every data directory.
    EXPECT_EQ(find("one.saf")->source, 1);
    EXPECT_EQ(find("packs/tools.saf")->source, 1);
    EXPECT_GE(e->source, 2);
    EXPECT_GE(first->source, 2);
    EXPECT_NE(e->source, first->source);
}

// A game run from the folder it was built in: the build's own files beside
// the data are not listed as game data; the data itself all is, an
// executable file that is not a program among it.
TEST(DataIndex, TheBuildsOwnFilesBesideTheDataAreLeftOut)
{
    dirs d = make_dirs();
    write_file(d.qz + "zzzz.saf", "4 fonts/a.png\n-\nabcd");
    write_file(d.qz + "rabbithill/terrain.hf", "ground");
    write_file(d.qz + "demos/race.qzdemo", "QZ06 0 0 1 0\n");
    write_file(d.qz + "rabbithill.series", "series");
    write_file(d.qz + "tools.sh", "#!/bin/sh\n");
    // The build's files: its work folder with the objects, its scripts and
    // caches, a library and two programs (one of them in a folder of its own).
    write_file(d.qz + "CMakeFiles/brakmoor_core.dir/src/game/demo_play.cpp.o", "\x7f" "ELF object");
    write_file(d.qz + "CMakeFiles/Makefile2", "all:\n");
    write_file(d.qz + "CMakeCache.txt", "CMAKE_BUILD_TYPE:STRING=Release\n");
    write_file(d.qz + "Makefile", "all:\n");
    write_file(d.qz + "cmake_install.cmake", "# install\n");
    write_file(d.qz + "tests/CTestTestfile.cmake", "# tests\n");
    write_file(d.qz + "libbrakmoor_core.a", "!<arch>\n");
    write_file(d.qz + "generated/game_data_digest.h", "#pragma once\n");
    write_file(d.qz + "Testing/Temporary/LastTest.log", "tests run\n");
    // A folder that is only called so is data.
    write_file(d.user + "Testing/terrain.hf", "ground");
    // The literal is in two pieces because the E of ELF is a hex digit and would otherwise be
    // taken into the \x escape.
    write_file(d.qz + "brakmoor", "\x7f" "ELF program");
    write_file(d.qz + "tests/test_files", "\x7f" "ELF program");
    // The execute bit is added to all three, but tools.sh does not begin with the ELF mark and
    // must stay listed. It takes both the bit and the mark for a file to be left out as a program.
    for (const char* exe : {"brakmoor", "tests/test_files", "tools.sh"})
        std::filesystem::permissions(d.qz + exe, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
    // A data file whose copy made it executable stays data.
    write_file(d.qz + "rabbithill/desc", "Rabbit Hill\n");
    std::filesystem::permissions(d.qz + "rabbithill/desc", std::filesystem::perms::owner_exec,
        std::filesystem::perm_options::add);
    ASSERT_EQ(data_index_build(), 1);

    std::vector<std::string> names = file_list();
    std::vector<std::string> data = {".keep", "demos/race.qzdemo", "fonts/a.png", "rabbithill.series", "rabbithill/desc",
        "rabbithill/terrain.hf", "Testing/terrain.hf", "tools.sh", "zzzz.saf"};
    // Comparing in both directions, name by name, makes a failure say which file was wrongly
    // listed or wrongly dropped.
    for (const std::string& name : names)
        EXPECT_NE(std::find(data.begin(), data.end(), name), data.end()) << name << " is not game data";
    for (const std::string& name : data)
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name << " is game data";
    EXPECT_EQ(read_all("@rabbithill/desc"), "Rabbit Hill\n");
}

TEST(DataIndex, MemberNameSlashesCollapsedAndSeparatorAnyByte)
{
    dirs d = make_dirs();
    // The first name is stored with its runs of slashes collapsed. In the second line the tab
    // after the size is the separator, so the later space belongs to the name. The data "abcxy"
    // then splits by size into "abc" and "xy".
    write_file(d.qz + "a.saf", "3 tracks//t1///desc\n2\tsp ace\r\n-\nabcxy");
    ASSERT_EQ(data_index_build(), 1);
    EXPECT_NE(find("tracks/t1/desc"), nullptr);
    // Collapsing is done when the header is read, not when a name is looked up, so the spelling
    // from the header finds nothing.
    EXPECT_EQ(find("tracks//t1///desc"), nullptr);
    // The separator is any one byte; the carriage return stays in the name.
    EXPECT_NE(find("sp ace\r"), nullptr);
    EXPECT_EQ(read_all("@tracks/t1/desc"), "abc");
    EXPECT_EQ(read_all("@sp ace\r"), "xy");
}

TEST(DataIndex, BadHeaderDropsWholeArchive)
{
    // Nearly all cases begin with a valid member line, which shows that members read before the
    // bad line are dropped along with the rest. The line of 1024 bytes is 2 for "1 ", 1021 for the
    // name and 1 for the line feed. The three large members each stay under 2147483647 but add up
    // to 6442450938 bytes, past 4 GiB.
    struct {
        const char* what;
        std::string header;
    } cases[] = {
        {"second line not a number", "1 good\nx bad\n-\n"},
        {"end line with carriage return", "1 good\n-\r\n"},
        {"no end line", "1 good\n"},
        {"last line without line feed", "1 good\n-"},
        {"line of 1024 bytes", "1 good\n1 " + std::string(1021, 'n') + "\n-\n"},
        {"zero byte in a line", "1 good\n1 a" + std::string(1, '\0') + "b\n-\n"},
        {"negative size", "1 good\n-1 neg\n-\n"},
        {"size 2^31-1", "1 good\n2147483647 huge\n-\n"},
        {"size past 64 bits", "1 good\n99999999999999999999999 huge\n-\n"},
        {"members past 4 GiB", "1 good\n2147483646 a\n2147483646 b\n2147483646 c\n-\n"},
        {"no separator", "1 good\n5\n-\n"},
        {"no name", "1 good\n5 \n-\n"},
        {"empty file", ""},
    };
    dirs d = make_dirs();
    int k = 0;
    for (const auto& c : cases) {
        std::string header = c.header;
        // Every archive names its good member apart, so each case is checked
        // on its own within the one index.
        size_t at = header.find(" good");
        // Replaces the five characters of " good" with a numbered name, such as " good3" for the
        // fourth case. A header without that text is left as it is.
        if (at != std::string::npos)
            header.replace(at, 5, " good" + std::to_string(k));
        write_file(d.qz + "bad" + std::to_string(k) + ".saf", header + "g");
        k++;
    }
    // One good archive next to them still counts.
    write_file(d.qz + "fine.saf", "1 fine\n-\nf");
    // A refused archive does not fail the build, which still returns 1 and indexes everything
    // else.
    ASSERT_EQ(data_index_build(), 1);
    for (int i = 0; i < k; i++) {
        std::string good = "good" + std::to_string(i);
        EXPECT_EQ(find(good.c_str()), nullptr) << cases[i].what;
        std::string saf = "bad" + std::to_string(i) + ".saf";
        EXPECT_NE(find(saf.c_str()), nullptr) << cases[i].what; // still a loose file
    }
    for (const char* name : {"bad", "neg", "huge", "a", "b", "c"})
        EXPECT_EQ(find(name), nullptr) << name;
    EXPECT_NE(find("fine"), nullptr);
    EXPECT_EQ(read_all("@fine"), "f");
}

TEST(DataIndex, LongestAcceptedHeaderLine)
{
    dirs d = make_dirs();
    // This is the other side of the 1024-byte case above: 1020 name bytes, 2 for the size and
    // separator and 1 for the line feed still fit.
    std::string name(1023 - 3, 'n'); // "1 " + name + "\n" = 1023 bytes
    write_file(d.qz + "a.saf", "1 " + name + "\n-\nq");
    ASSERT_EQ(data_index_build(), 1);
    EXPECT_NE(find(name.c_str()), nullptr);
}

TEST(DataIndex, LooseFileBeatsMemberAndKeepsItsSpelling)
{
    dirs d = make_dirs();
    write_file(d.qz + "Data/Foo.PNG", "loose");
    make_archive(d.qz + "zzzz.saf", {{"data/foo.png", "member"}});
    ASSERT_EQ(data_index_build(), 1);
    const data_index_entry* e = find("DATA/FOO.png");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::string(e->path), d.qz + "Data/Foo.PNG");
    std::vector<std::string> names = file_list();
    // Names that differ only in case share one entry, and the list shows the spelling of the
    // winner, not that of the member it hid.
    EXPECT_EQ(std::count(names.begin(), names.end(), "Data/Foo.PNG"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "data/foo.png"), 0);
    // Found through the index in another spelling, the loose file opens under
    // its own name on this case-sensitive file system.
    EXPECT_EQ(read_all("@data/FOO.png"), "loose");
}

TEST(DataIndex, FirstArchiveWinsAndListIsSortedCaseFolded)
{
    dirs d = make_dirs();
    make_archive(d.qz + "a.saf", {{"same", "from a"}, {"B", "b"}});
    make_archive(d.qz + "b.saf", {{"same", "from b"}, {"c", "c"}});
    ASSERT_EQ(data_index_build(), 1);
    EXPECT_EQ(read_all("@same"), "from a");
    EXPECT_EQ(std::string(find("same")->path), d.qz + "a.saf");
    std::vector<std::string> names = file_list();
    // Ordering ignores case: "B" falls between "a.saf" and "b.saf", whereas plain byte order would
    // put it ahead of "a.saf".
    std::vector<std::string> expected = {".keep", "a.saf", "B", "b.saf", "c", "same"};
    EXPECT_EQ(names, expected);
}

TEST(DataIndex, PerUserFolderBeatsLaterDirectory)
{
    dirs d = make_dirs();
    write_file(d.user + "x", "user");
    write_file(d.qz + "x", "qz");
    ASSERT_EQ(data_index_build(), 1);
    // Source 0 is data_dir(0), the per-user folder, so a player's own file replaces a shipped one
    // of the same name.
    EXPECT_EQ(find("x")->source, 0);
    EXPECT_EQ(read_all("@x"), "user");
}

TEST(DataIndex, DescribeCutsToBuffer)
{
    dirs d = make_dirs();
    write_file(d.qz + "abcdefgh.txt", "");
    ASSERT_EQ(data_index_build(), 1);
    int i = data_index_find("abcdefgh.txt");
    ASSERT_GE(i, 0);
    char line[10];
    // Filling the buffer beforehand proves that the call writes the terminator itself. Ten bytes
    // hold nine characters and the zero, and a cut description still returns 1.
    memset(line, 'X', sizeof line);
    EXPECT_EQ(data_index_describe(i, line, sizeof line), 1);
    EXPECT_STREQ(line, "abcdefgh.");
    char full[512];
    EXPECT_EQ(data_index_describe(i, full, sizeof full), 1);
    EXPECT_EQ(std::string(full), "abcdefgh.txt -> " + d.qz + "abcdefgh.txt");
    EXPECT_EQ(data_index_describe(-1, full, sizeof full), 0);
    EXPECT_EQ(data_index_describe(1000, full, sizeof full), 0);
}

TEST(DataIndex, FindOnEmptyIndexAndPastLastName)
{
    dirs d = make_dirs();
    // make_dirs leaves this file behind, and with it gone there is nothing to index.
    std::filesystem::remove(d.qz + ".keep");
    ASSERT_EQ(data_index_build(), 1);
    EXPECT_EQ(data_index_find("anything"), -1);
    // An empty index is still a built one: its list exists and holds just the closing null,
    // whereas a failed build gives no list at all.
    ASSERT_NE(data_file_list(), nullptr);
    EXPECT_EQ(data_file_list()[0], nullptr);
}

TEST(DataIndex, FindPastLastNameAndPrefixes)
{
    dirs d = make_dirs();
    write_file(d.qz + "m/ab", "");
    ASSERT_EQ(data_index_build(), 1);
    // The names tried are one past the end of the order, one that is a prefix of an entry and one
    // that extends it; a search comparing only part of a name would accept one of the last two.
    EXPECT_EQ(data_index_find("zzz"), -1);
    EXPECT_EQ(data_index_find("m/a"), -1);
    EXPECT_EQ(data_index_find("m/abc"), -1);
    EXPECT_GE(data_index_find("M/AB"), 0);
}

TEST(DataIndex, SymbolicLinkLoopIsWalkedOnce)
{
    dirs d = make_dirs();
    write_file(d.qz + "t/sub/file", "x");
    // The link leads back to its own grandparent, so a walk that followed it blindly would go on
    // through t/sub/back/sub/back without end.
    std::filesystem::create_directory_symlink(d.qz + "t", d.qz + "t/sub/back");
    std::filesystem::create_symlink(d.qz + "t/sub/file", d.qz + "t/alias");
    ASSERT_EQ(data_index_build(), 1);
    std::vector<std::string> names = file_list();
    EXPECT_EQ(std::count(names.begin(), names.end(), "t/sub/file"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "t/alias"), 1); // links to files are files
    for (const std::string& n : names)
        EXPECT_EQ(n.find("back/"), std::string::npos) << n;
}

TEST(DataIndex, MembersNamedSafAreNotOpened)
{
    dirs d = make_dirs();
    std::string inner = "1 deep\n-\nd";
    // The member's bytes form a valid archive of their own, so "deep" would turn up if archives
    // were opened inside archives.
    make_archive(d.qz + "outer.saf", {{"inner.saf", inner}});
    ASSERT_EQ(data_index_build(), 1);
    EXPECT_NE(find("inner.saf"), nullptr);
    EXPECT_EQ(find("deep"), nullptr);
    EXPECT_EQ(read_all("@inner.saf"), inner);
}

TEST(DataIndex, FilesMadeLaterOpenButAreNotListed)
{
    dirs d = make_dirs();
    ASSERT_EQ(data_index_build(), 1);
    stream* s = stream_open("@later.txt", "wb");
    ASSERT_NE(s, nullptr);
    stream_puts(s, "new");
    stream_close(s);
    // Opening by name also tries the directories themselves, so the new file can be read back
    // although the index does not know it.
    EXPECT_EQ(data_index_find("later.txt"), -1);
    EXPECT_EQ(read_all("@later.txt"), "new");
}

// An index whose list of names cannot be allocated is not half built: until a
// build succeeds there is nothing to find, list or describe, and the failure
// is logged. The build that then succeeds holds every file once.
TEST(DataIndex, BuildThatFailsStaysUnbuiltAndLogsWhy)
{
    dirs d = make_dirs();
    write_file(d.qz + "tracks/t1/terrain.hf", "hf");
    write_file(d.user + "config", "cfg");
    make_archive(d.qz + "pack.saf", {{"models/bike.txt", "bike"}});

    // Swaps the allocation hook for one that always fails. The checks up to its restoration are
    // EXPECTs, which do not leave the test early; an ASSERT there could leave the failing hook in
    // place for whatever runs next in this process.
    data_index_names_alloc = [](size_t) -> void* { return nullptr; };
    EXPECT_EQ(data_index_build(), 0);
    EXPECT_EQ(data_index_build(), 0); // still unbuilt: tried again, failed again
    EXPECT_EQ(data_file_list(), nullptr);
    EXPECT_EQ(data_index_find("config"), -1);
    char line[256];
    EXPECT_EQ(data_index_describe(0, line, sizeof line), 0);
    // Loose files still open through the directories; archive members need
    // the index.
    EXPECT_EQ(read_all("@config"), "cfg");
    EXPECT_EQ(read_all("@models/bike.txt"), "<no stream>");
    std::string log = test_support::read_file(d.root + "/log.txt");
    // The five names are .keep, config, pack.saf, tracks/t1/terrain.hf and the archive's member
    // models/bike.txt, so members are counted before the list is allocated.
    EXPECT_NE(log.find("Can't allocate the list of 5 data file names; the data-file index is not built\n"),
              std::string::npos)
        << log;

    data_index_names_alloc = malloc;
    EXPECT_EQ(data_index_build(), 1);
    EXPECT_EQ(file_list(),
              (std::vector<std::string>{".keep", "config", "models/bike.txt", "pack.saf", "tracks/t1/terrain.hf"}));
    // With five entries the last index is 4 and 5 is one past the end. Entries left over from the
    // failed builds would make index 5 valid.
    EXPECT_EQ(data_index_describe(4, line, sizeof line), 1);
    EXPECT_EQ(data_index_describe(5, line, sizeof line), 0);
    EXPECT_EQ(read_all("@models/bike.txt"), "bike");
}

} // namespace
