#include "files/files.h"
#include "files/startup_local.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <cstdio>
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

// ---------------------------------------------------------------------------
// The models archive: its member list and length checked at start-up, each
// member's bytes when it is first opened.
// ---------------------------------------------------------------------------

std::string shipped_models()
{
    std::string bytes = test_support::read_file(std::string(BRAKMOOR_BUILD_DIR) + "/models.saf");
    EXPECT_GT(bytes.size(), 100000u) << "the build writes models.saf into its folder";
    return bytes;
}

struct saf_member {
    std::string name;
    size_t offset, size;
};

// The members an archive's list names, where they lie.
std::vector<saf_member> members_of(const std::string& saf)
{
    std::vector<saf_member> out;
    size_t at = 0;
    std::vector<std::pair<std::string, size_t>> listed;
    for (;;) {
        size_t end = saf.find('\n', at);
        if (end == std::string::npos)
            return {};
        std::string line = saf.substr(at, end - at);
        at = end + 1;
        if (line == "-")
            break;
        size_t space = line.find(' ');
        listed.push_back({line.substr(space + 1), size_t(std::stoul(line.substr(0, space)))});
    }
    for (auto& [name, size] : listed) {
        out.push_back({name, at, size});
        at += size;
    }
    return out;
}

// The bytes of "@name" through the stream layer; false when it does not open.
bool read_member(const std::string& name, std::string* out)
{
    stream* s = stream_open(("@" + name).c_str(), "rb");
    if (!s)
        return false;
    out->clear();
    char block[4096];
    for (int n; (n = stream_read(s, block, int(sizeof block))) > 0;)
        out->append(block, size_t(n));
    stream_close(s);
    return true;
}

TEST(StartupFindModels, TheShippedArchiveIsAcceptedAndEveryMemberReadsAsShipped)
{
    data_folders folders = set_up_folders();
    std::string models = shipped_models();
    test_support::write_file(folders.shipped + "zzzz.saf", shipped_archive());
    test_support::write_file(folders.shipped + "models.saf", models);
    ASSERT_EQ(startup_find_game_data(), 1);
    ASSERT_EQ(startup_find_models(), 1);
    data_index_reset();
    std::vector<saf_member> members = members_of(models);
    ASSERT_EQ(int(members.size()), models_member_count);
    for (const saf_member& m : members) {
        // Names that gzip or encipherment stand behind read as their plain
        // form; the stored bytes are what is compared here.
        if (m.name.ends_with(".gz") || m.name.ends_with(".scram"))
            continue;
        std::string bytes;
        ASSERT_TRUE(read_member(m.name, &bytes)) << m.name;
        EXPECT_EQ(bytes, models.substr(m.offset, m.size)) << m.name;
    }
}

TEST(StartupFindModels, AChangedMemberIsRefusedWhenItOpensAndOnlyIt)
{
    data_folders folders = set_up_folders();
    std::string models = shipped_models();
    std::vector<saf_member> members = members_of(models);
    ASSERT_GE(members.size(), 3u);
    // The last plain member, one byte near its end changed.
    const saf_member* changed = nullptr;
    for (const saf_member& m : members)
        if (!m.name.ends_with(".gz") && !m.name.ends_with(".scram") && m.size > 2)
            changed = &m;
    ASSERT_NE(changed, nullptr);
    std::string damaged = models;
    damaged[changed->offset + changed->size - 2] ^= 1;
    test_support::write_file(folders.shipped + "zzzz.saf", shipped_archive());
    test_support::write_file(folders.shipped + "models.saf", damaged);
    ASSERT_EQ(startup_find_game_data(), 1);
    // The list and the length are the shipped ones: the start goes on.
    ASSERT_EQ(startup_find_models(), 1);
    data_index_reset();
    std::string bytes;
    EXPECT_FALSE(read_member(changed->name, &bytes)) << changed->name;
    // Refused every time, not only the first.
    EXPECT_FALSE(read_member(changed->name, &bytes)) << changed->name;
    const saf_member& first = members.front();
    ASSERT_TRUE(read_member(first.name, &bytes)) << first.name;
    EXPECT_EQ(bytes, models.substr(first.offset, first.size));
    tovl_log(nullptr);
    std::string log = test_support::read_file(folders.user + "lastlog.txt");
    EXPECT_NE(log.find("The models archive's member " + changed->name + " is damaged"), std::string::npos) << log;
}

TEST(StartupFindModels, AMissingArchiveOrAChangedListOrLengthIsRefusedAtTheStart)
{
    data_folders folders = set_up_folders();
    std::string models = shipped_models();
    std::string renamed = models;
    renamed[renamed.find(' ') + 1] ^= 0x20; // the first member's name
    std::string resized = models;
    resized[0] = resized[0] == '9' ? '8' : char(resized[0] + 1); // the first member's size
    struct models_case {
        const char* what;
        bool present;
        std::string bytes;
    } cases[] = {
        {"missing", false, ""},
        {"a member renamed", true, renamed},
        {"a member's size changed", true, resized},
        {"cut short", true, models.substr(0, models.size() - 1)},
        {"one byte longer", true, models + "x"},
        {"only the list", true, models.substr(0, members_of(models).front().offset)},
        {"no end to the list", true, std::string(2 << 20, 'a')},
        {"the shipped archive", true, models},
    };
    test_support::write_file(folders.shipped + "zzzz.saf", shipped_archive());
    for (const models_case& c : cases) {
        std::string path = folders.shipped + "models.saf";
        if (c.present)
            test_support::write_file(path, c.bytes);
        else
            std::remove(path.c_str());
        EXPECT_EQ(startup_find_models(), c.bytes == models ? 1 : 0) << c.what;
    }
}

} // namespace
